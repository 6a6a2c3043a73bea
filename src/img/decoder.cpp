/*
 * Runs the decoder's public calls over the subclass hooks, turning std::bad_alloc from them into
 * the decoder's own failure and checking rectangles before any read. load opens, asks the size and
 * format, then either takes the subclass's whole buffer or creates out and reads the whole
 * picture, and closes. PictureMemory grows one block toward a fixed claimed size, keeping the
 * filled bytes, until release hands it out.
 */
#include "img/decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/debug.h"
#include "tavol/exception.h"
#include "tavol/report.h"

namespace tavol::g {

namespace {

// The first block of a picture that grows with its data.
constexpr std::size_t kFirstPictureBlock = std::size_t{1} << 20;

// Refuses negative corners, reversed edges and edges past the image; an empty rectangle inside
// passes, e.g. {3, 3, 3, 3} in a 10x10 image.
bool inside(const Rect& r, int width, int height) {
  return r.left >= 0 && r.top >= 0 && r.left <= r.right && r.top <= r.bottom && r.right <= width &&
         r.bottom <= height;
}

}  // namespace

ImageDecoderI::~ImageDecoderI() = default;

template <class Step>
void ImageDecoderI::within_memory(const char* function, Step&& step) {
  try {
    step();
  } catch (const std::bad_alloc&) {
    fail({"ImageDecoder", __LINE__, function}, "Not enough memory for the picture");
  }
}

void ImageDecoderI::open(io::IStream& stream) {
  within_memory("tavol::g::ImageDecoderI::open", [&] { do_open(stream); });
  // Set only after do_open returns; a throw leaves opened as it was.
  opened = true;
}

void ImageDecoderI::get_info(Info& info) { do_get_info(info); }

void ImageDecoderI::close() {
  do_close();
  opened = false;
}

void ImageDecoderI::read_rect(const Rect* src, Image& dst, const Rect* dstRect, int scaleMode) {
  Info info;
  do_get_info(info);
  const Rect s = src ? *src : Rect{0, 0, info.width, info.height};
  const Rect r = dstRect ? *dstRect : Rect{0, 0, dst.width, dst.height};
  // The direct path writes through a lock that is not checked, and both paths read the picture:
  // rectangles outside either image would reach memory that is not theirs.
  if (!inside(s, info.width, info.height)) {
    fail({"ImageDecoder", __LINE__, "tavol::g::ImageDecoderI::read_rect"}, "Source rectangle outside the image");
  }
  if (!inside(r, dst.width, dst.height)) {
    fail({"ImageDecoder", __LINE__, "tavol::g::ImageDecoderI::read_rect"},
         "Destination rectangle outside the image");
  }
  within_memory("tavol::g::ImageDecoderI::read_rect", [&] { do_read(s, dst, r, scaleMode); });
}

void ImageDecoderI::read(Image& dst, int scaleMode) { read_rect(nullptr, dst, nullptr, scaleMode); }

void ImageDecoderI::load(io::IStream& stream, ImageRow& out) {
  open(stream);
  Info info;
  do_get_info(info);
  bool taken = false;
  within_memory("tavol::g::ImageDecoderI::load", [&] {
    taken = do_take_picture(out);
    // out is created only when the subclass did not hand over its buffer, so a taken picture is
    // never replaced.
    if (!taken) out.create(info.width, info.height, info.format);
  });
  // Both rectangles null: the whole picture into the whole of out, at the same size, so nothing is
  // scaled.
  if (!taken) read_rect(nullptr, out, nullptr, 1);
  do_close();
  opened = false;
}

void ImageDecoderI::load_file(const char* path, ImageRow& out) {
  io::IArcStream stream;
  stream.set_flags(stream.flags() | io::StreamFlags::raw);
  // The state mask makes the stream throw on bad or fail, which is how a missing file or a short
  // read ends load.
  stream.open(path, io::OpenMode::in, io::StreamState::bad | io::StreamState::fail);
  load(stream, out);
}

bool ImageDecoderI::do_take_picture(ImageRow&) { return false; }

bool ImageDecoderI::is_direct(const Rect& src, const Image& dst, const Rect& dstRect, int formatId) {
  return src.width() == dstRect.width() && src.height() == dstRect.height() && dst.fmt.id == formatId;
}

void ImageDecoderI::convert_into(ImageRow& picture, Image& dst, const Rect& dstRect, int scaleMode) {
  if (picture.width != dstRect.width() || picture.height != dstRect.height()) {
    picture.resize(dstRect.width(), dstRect.height(), scaleMode);
  }
  dst.assign(dstRect.left, dstRect.top, &picture, nullptr);
}

void ImageDecoderI::fail(const SourceLocation& where, const char* text) {
  Exception failure(text);
  // The hook only decides whether to break into the debugger; the exception is thrown either way.
  if (t::on_failure(where, failure)) plat::DebugBreak();
  throw failure;
}

// ---- PictureMemory ----

PictureMemory::PictureMemory(std::size_t size, bool whole) : size_(size) {
  // whole: the full claim is allocated at once, so later reach calls return it without copying.
  if (whole) reach(size);
}

u8* PictureMemory::reach(std::size_t n) {
  // Requests past the claim are clamped, so the block never grows beyond size_.
  n = std::min(n, size_);
  if (n <= usable_ && block_) return block_.get();
  // At least n, 1 MiB and twice the current block, capped at the claim: with a 3 MiB claim,
  // reach(10) gives 1 MiB, reach(1 MiB + 1) gives 2 MiB, and reach(2 MiB + 1) gives 3 MiB.
  const std::size_t grown = std::min(size_, std::max({n, kFirstPictureBlock, usable_ * 2}));
  // A zero claim still gets a one-byte block, so block_ is set and the next reach(0) returns
  // early.
  std::unique_ptr<u8[]> block(new u8[grown > 0 ? grown : 1]);
  // Only the filled part moves; the first block has nothing to copy.
  if (usable_ > 0) std::memcpy(block.get(), block_.get(), usable_);
  block_ = std::move(block);
  usable_ = grown;
  return block_.get();
}

std::unique_ptr<u8[]> PictureMemory::release() {
  // Grows to the full claim first, so the caller always receives size_ bytes; usable_ drops to 0
  // as the block leaves.
  reach(size_);
  usable_ = 0;
  return std::move(block_);
}

}  // namespace tavol::g
