#include "img/tga_decoder.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "tavol/exception.h"

namespace tavol::g {

namespace {

constexpr std::size_t kChunk = 1 << 14;
// Descriptor bit 5: the first stored row is the top of the picture.
constexpr u8 kTopLeftOrigin = 0x20;

SourceLocation at_open(int line) { return {"TgaDecoder", line, "tavol::g::TgaDecoder::do_open"}; }

u16 le16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }

}  // namespace

// Reads the file through the stream in chunks, so packets of a byte or a pixel cost no call into
// the stream each. A short read is the end of the data: the caller refuses the file.
class TgaDecoder::Reader {
 public:
  explicit Reader(io::IStream& stream) : stream_(stream), chunk_(new u8[kChunk]) {}

  bool read(void* out, std::size_t n) {
    u8* to = static_cast<u8*>(out);
    while (n > 0) {
      if (at_ == end_) {
        // Large reads skip the chunk.
        if (n >= kChunk) {
          const std::size_t got = stream_.read_some(to, n);
          if (got < n) return false;
          return true;
        }
        if (!refill()) return false;
      }
      const std::size_t take = std::min(n, end_ - at_);
      std::memcpy(to, chunk_.get() + at_, take);
      at_ += take;
      to += take;
      n -= take;
    }
    return true;
  }
  bool byte(u8& out) {
    if (at_ == end_ && !refill()) return false;
    out = chunk_[at_++];
    return true;
  }
  // The bytes left in the file, or -1 when the stream cannot tell.
  std::int64_t available() {
    const std::int64_t rest = stream_.remaining();
    return rest < 0 ? -1 : rest + static_cast<std::int64_t>(end_ - at_);
  }
  // The file ends before the picture does: the stream fails as a short read makes it fail (so a
  // stream whose mask asks for failures throws io::Failure), else the decoder's own error.
  [[noreturn]] void truncated(int line) {
    stream_.setstate(io::StreamState::eof | io::StreamState::fail);
    fail(at_open(line), "Truncated TGA file");
  }
  bool skip(std::size_t n) {
    u8 scratch[256];
    while (n > 0) {
      const std::size_t take = std::min(n, sizeof scratch);
      if (!read(scratch, take)) return false;
      n -= take;
    }
    return true;
  }

 private:
  bool refill() {
    at_ = 0;
    end_ = stream_.read_some(chunk_.get(), kChunk);
    return end_ > 0;
  }

  io::IStream& stream_;
  std::unique_ptr<u8[]> chunk_;
  std::size_t at_ = 0, end_ = 0;
};

bool read_byte(io::IStream& stream, u8& byte) { return stream.read(&byte, 1) == 1; }

TgaDecoder::~TgaDecoder() = default;

void TgaDecoder::do_open(io::IStream& stream) {
  do_close();
  Reader in(stream);

  u8 raw[Header::kSize];
  if (!in.read(raw, sizeof raw)) in.truncated(__LINE__);
  Header h;
  h.idLength = raw[0];
  h.colourMapType = raw[1];
  h.imageType = raw[2];
  h.firstEntry = le16(raw + 3);
  h.mapLength = le16(raw + 5);
  h.mapEntrySize = raw[7];
  h.xOrigin = le16(raw + 8);
  h.yOrigin = le16(raw + 10);
  h.width = le16(raw + 12);
  h.height = le16(raw + 14);
  h.depth = raw[16];
  h.descriptor = raw[17];

  const int type = h.imageType;
  if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10) fail(at_open(41), "Unknown TGA Image Type");
  // Depths other than these would give stored pixels of another size than the format's.
  const bool indexed = type == 1 || type == 9;
  if ((h.depth != 8 && h.depth != 16 && h.depth != 24 && h.depth != 32) || (indexed && h.depth != 8)) {
    fail(at_open(__LINE__), "Unsupported TGA pixel depth");
  }
  if (!in.skip(h.idLength)) in.truncated(__LINE__);

  if (h.depth == 8) {
    read_colour_map(in, h);
  } else {
    // A colour map in a true-colour file is not used, but its bytes come before the pixels.
    if (!in.skip(static_cast<std::size_t>(h.mapLength) * ((h.mapEntrySize + 7) / 8))) in.truncated(__LINE__);
    format = PelFmt(h.depth == 32 ? kFmtRgba8888 : kFmtRgb888);
  }

  width = h.width;
  height = h.height;
  pixelBytes = h.depth / 8;
  rowBytes = width * pixelBytes;
  // The same bound as for images: rows addressed with 32-bit offsets (16-bit rows widen to 3).
  const long long size = static_cast<long long>(rowBytes) * height;
  if (static_cast<long long>(width) * std::max(pixelBytes, 3) * height > INT_MAX) {
    fail(at_open(__LINE__), "TGA image too large");
  }
  // The header alone never sizes the buffer: an uncompressed picture needs all its bytes, and a
  // run-length packet gives at most 128 pixels for its byte and at least one pixel value. A
  // stream that cannot tell its length gets memory only as its pixels come.
  const std::int64_t available = in.available();
  if (available >= 0) {
    const long long packets = (static_cast<long long>(width) * height + 127) / 128;
    const long long least = type < 9 ? size : packets * (1 + pixelBytes);
    if (least > available) in.truncated(__LINE__);
  }
  PictureMemory memory(static_cast<std::size_t>(size), available >= 0);
  if (type < 9) {
    read_plain(in, memory, static_cast<std::size_t>(size));
  } else {
    read_rle(in, memory, static_cast<std::size_t>(size));
  }
  pixels = memory.release();
  if (h.depth == 16) widen_16bit();
  if (h.descriptor & kTopLeftOrigin) flip_rows();
}

void TgaDecoder::read_colour_map(Reader& in, const Header& h) {
  std::vector<u32> entries(h.mapLength == 0 ? 256 : h.mapLength);
  if (h.mapLength == 0) {
    for (u32 i = 0; i < 256; ++i) entries[i] = 0xFF000000u | i * 0x010101u;
  } else {
    const int size = h.mapEntrySize;
    if (size != 15 && size != 16 && size != 24 && size != 32) {
      fail(at_open(__LINE__), "Unsupported TGA colour map entry size");
    }
    const std::size_t entryBytes = static_cast<std::size_t>((size + 7) / 8);
    for (int i = 0; i < h.mapLength; ++i) {
      u8 e[4];
      if (!in.read(e, entryBytes)) in.truncated(__LINE__);
      u32 bgr;
      if (entryBytes == 2) {
        // 5-5-5 entries widen as 16-bit pixels do.
        const u32 v = le16(e);
        bgr = ((v & 0x1F) << 3) | (((v >> 5) & 0x1F) << 11) | (((v >> 10) & 0x1F) << 19);
      } else {
        bgr = e[0] | (static_cast<u32>(e[1]) << 8) | (static_cast<u32>(e[2]) << 16);
      }
      entries[i] = 0xFF000000u | bgr;
    }
  }
  Palette palette;
  palette.set_rgba(entries.data(), static_cast<int>(entries.size()));
  format = PelFmt(kFmtIndex8, &palette);  // a copy that owns its palette
}

void TgaDecoder::read_plain(Reader& in, PictureMemory& memory, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    u8* block = memory.reach(done + 1);
    const std::size_t step = memory.usable() - done;
    if (!in.read(block + done, step)) in.truncated(__LINE__);
    done += step;
  }
}

void TgaDecoder::read_rle(Reader& in, PictureMemory& memory, std::size_t size) {
  std::size_t at = 0;
  const std::size_t step = static_cast<std::size_t>(pixelBytes);
  while (at < size) {
    u8 h;
    if (!in.byte(h)) in.truncated(__LINE__);
    const std::size_t count = (h & 0x7Fu) + 1;
    // A packet that runs past the end of the picture is cut there.
    const std::size_t n = std::min(count, (size - at) / step);
    u8* to = memory.reach(at + n * step) + at;
    if (h & 0x80) {
      u8 pixel[4];
      if (!in.read(pixel, step)) in.truncated(__LINE__);
      for (std::size_t i = 0; i < n; ++i, to += step) std::memcpy(to, pixel, step);
    } else {
      if (!in.read(to, n * step)) in.truncated(__LINE__);
    }
    at += n * step;
    if (n < count) break;
  }
}

void TgaDecoder::widen_16bit() {
  const std::size_t count = static_cast<std::size_t>(width) * height;
  std::unique_ptr<u8[]> wide(new u8[count * 3]);
  const u8* from = pixels.get();
  u8* to = wide.get();
  for (std::size_t i = 0; i < count; ++i, from += 2, to += 3) {
    const u32 v = le16(from);
    to[0] = static_cast<u8>((v & 0x1F) << 3);
    to[1] = static_cast<u8>(((v >> 5) & 0x1F) << 3);
    to[2] = static_cast<u8>(((v >> 10) & 0x1F) << 3);
  }
  pixels = std::move(wide);
  rowBytes = width * 3;
  pixelBytes = 3;
}

void TgaDecoder::flip_rows() {
  const std::size_t bytes = static_cast<std::size_t>(rowBytes);
  for (int y = 0; y < height / 2; ++y) {
    u8* a = pixels.get() + static_cast<std::size_t>(y) * bytes;
    std::swap_ranges(a, a + bytes, pixels.get() + static_cast<std::size_t>(height - 1 - y) * bytes);
  }
}

bool TgaDecoder::do_take_picture(ImageRow& out) {
  if (!pixels) return false;
  flip_rows();
  out.adopt(width, height, format, pixels.release(), rowBytes);
  return true;
}

void TgaDecoder::do_close() {
  pixels.reset();
  width = height = rowBytes = pixelBytes = 0;
  format = PelFmt();
}

void TgaDecoder::do_get_info(Info& info) {
  info.width = width;
  info.height = height;
  info.format.assign(format);
}

void TgaDecoder::do_read(const Rect& s, Image& dst, const Rect& r, int scaleMode) {
  // Row y of the picture lies rowBytes x (height - y - 1) into the bottom-up buffer.
  u8* top = pixels.get();
  if (s.width() > 0 && s.height() > 0) {
    top += static_cast<std::ptrdiff_t>(s.left) * pixelBytes + static_cast<std::ptrdiff_t>(rowBytes) * (height - s.top - 1);
  }
  if (is_direct(s, dst, r, format.id)) {
    Image::Lock lock(dst, Image::Lock::kDecoderWrite);
    dst.lock(lock, &r, Image::Lock::kDecoderWrite);
    const std::size_t bytes = static_cast<std::size_t>(s.width()) * pixelBytes;
    if (!lock.pixels || bytes == 0) return;
    for (int y = 0; y < s.height(); ++y) {
      std::memcpy(lock.pixels + static_cast<std::ptrdiff_t>(y) * lock.pitch,
                  top - static_cast<std::ptrdiff_t>(y) * rowBytes, bytes);
    }
    return;
  }
  ImageRow picture(s.width(), s.height(), format, top, -rowBytes);
  convert_into(picture, dst, r, scaleMode);
}

}  // namespace tavol::g
