// Loading and saving engine images through files: BMP read and write, text depth maps, and TGA
// and JPEG through the house decoders.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "engine/image/img_files.h"
#include "img/image.h"
#include "img/jpg_decoder.h"
#include "img/tga_decoder.h"
#include "platform/file.h"
#include "support/dib.h"
#include "support/errors.h"
#include "tavol/file.h"
#include "tavol/istream.h"
#include "tavol/log.h"

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

constexpr int kFileHeaderBytes = 14;
constexpr int kInfoHeaderBytes = 40;
constexpr int kHeadersBytes = kFileHeaderBytes + kInfoHeaderBytes;
constexpr int kMaskBytes = 12;
constexpr int kMaxColours = 256;
constexpr u32 kBiRgb = 0;
constexpr u32 kBiBitfields = 3;

// Pixel data up to this size is read straight into the image; a larger claim is first read into
// memory piece by piece, so a header alone never sizes a large allocation.
constexpr std::int64_t kDirectReadLimit = 4 << 20;

u32 Le16(const u8* p) { return p[0] | (p[1] << 8); }
u32 Le32(const u8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<u32>(p[3]) << 24); }
void Put16(u8* p, u32 v) {
  p[0] = static_cast<u8>(v);
  p[1] = static_cast<u8>(v >> 8);
}
void Put32(u8* p, u32 v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

// The layout of a BMP file that ReadBMP accepts, from its headers.
struct BmpLayout {
  int width = 0;
  int height = 0;  // rows, always positive
  bool topDown = false;
  int bits = 0;
  u32 id = 0;             // pel format of the image
  u32 colours = 0;        // palette entries to read (8-bit files only)
  std::int64_t tableEnd = 0;  // file offset after the headers, masks and the kept table
  std::int64_t dataOffset = 0;
  std::int64_t stride = 0;
};

// The format id for the masks of a bit-field file, 0 when they name a layout we do not read.
u32 BitfieldFormat(int bits, u32 red, u32 green, u32 blue) {
  if (bits == 16 && red == 0xF800 && green == 0x07E0 && blue == 0x001F) return pel_FMT_R5G6B5;
  if (bits == 16 && red == 0x7C00 && green == 0x03E0 && blue == 0x001F) return pel_FMT_X1R5G5B5;
  if (bits == 32 && red == 0xFF0000 && green == 0xFF00 && blue == 0xFF) return pel_FMT_A8R8G8B8;
  return 0;
}

bool HeaderSizeKnown(u32 size) {
  // BITMAPINFOHEADER and its V2, V3, V4 and V5 extensions, which all begin alike.
  return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// Reads and checks everything before the colour table; false for a file we refuse.
bool ReadLayout(tavol::io::IStream& in, BmpLayout& out) {
  u8 head[kHeadersBytes];
  if (in.read(head, sizeof head) != sizeof head || in.failed()) return false;
  if (head[0] != 'B' || head[1] != 'M') return false;
  const u32 headerSize = Le32(head + 14);
  if (!HeaderSizeKnown(headerSize)) return false;
  const auto width = static_cast<std::int32_t>(Le32(head + 18));
  const auto height = static_cast<std::int32_t>(Le32(head + 22));
  const int bits = static_cast<int>(Le16(head + 28));
  const u32 compression = Le32(head + 30);
  const u32 coloursUsed = Le32(head + 46);

  // The rest of a longer header, or the masks after a 40-byte one; the masks lead either.
  u8 extra[124 - kInfoHeaderBytes] = {};
  std::size_t extraBytes = headerSize - kInfoHeaderBytes;
  if (headerSize == kInfoHeaderBytes && compression == kBiBitfields) extraBytes = kMaskBytes;
  if (extraBytes && (in.read(extra, extraBytes) != extraBytes || in.failed())) return false;

  if (coloursUsed > kMaxColours) return false;
  switch (bits) {
    case 8:
      if (compression != kBiRgb) return false;
      out.id = pel_FMT_P8;
      out.colours = coloursUsed ? coloursUsed : kMaxColours;
      break;
    case 16:
    case 32:
      if (compression == kBiRgb) {
        out.id = bits == 16 ? pel_FMT_X1R5G5B5 : pel_FMT_A8R8G8B8;
      } else if (compression == kBiBitfields) {
        out.id = BitfieldFormat(bits, Le32(extra), Le32(extra + 4), Le32(extra + 8));
        if (!out.id) return false;
      } else {
        return false;
      }
      break;
    case 24:
      if (compression != kBiRgb) return false;
      out.id = pel_FMT_R8G8B8;
      break;
    default:  // 1 and 4 bits among them
      return false;
  }

  if (width <= 0 || height == 0 || height == INT32_MIN) return false;
  out.width = width;
  out.height = height < 0 ? -height : height;
  out.topDown = height < 0;
  out.bits = bits;
  if (imgCTy::PixelBytes(out.width, out.height, out.id) < 0) return false;
  out.stride = sup_DibStride(width, bits);
  out.tableEnd = kHeadersBytes + static_cast<std::int64_t>(extraBytes) + 4 * static_cast<std::int64_t>(out.colours);
  out.dataOffset = Le32(head + 10);
  // The pixels must not overlap what comes before them.
  return out.dataOffset >= out.tableEnd;
}

// Reads and drops n bytes; false when the stream ends first.
bool Skip(tavol::io::IStream& in, std::int64_t n) {
  u8 scratch[4096];
  while (n > 0) {
    const std::size_t step = n < static_cast<std::int64_t>(sizeof scratch) ? static_cast<std::size_t>(n) : sizeof scratch;
    if (in.read(scratch, step) != step) return false;
    n -= static_cast<std::int64_t>(step);
  }
  return true;
}

bool ReadsDirectly(const BmpLayout& l) { return l.stride * l.height <= kDirectReadLimit; }

// The file row g's place in the image.
u8* RowAt(const BmpLayout& l, u8* data, std::ptrdiff_t rowStep, int g) {
  return data + (l.topDown ? g : l.height - 1 - g) * rowStep;
}

std::size_t RowBytes(const BmpLayout& l) { return static_cast<std::size_t>(l.width) * static_cast<std::size_t>(l.bits / 8); }

// The pixel data of a large picture, read piece by piece (so that a header alone never sizes a
// large allocation); false on a short file. The last row's padding may be missing.
bool Stage(tavol::io::IStream& in, const BmpLayout& l, std::vector<u8>& staged) {
  const auto total = static_cast<std::size_t>(l.stride * l.height) - (static_cast<std::size_t>(l.stride) - RowBytes(l));
  // Pieces grow from 64 KB, doubling up to 4 MB, so a short file costs little.
  std::size_t piece = 64 << 10;
  while (staged.size() < total) {
    const std::size_t at = staged.size();
    const std::size_t step = total - at < piece ? total - at : piece;
    staged.resize(at + step);
    if (in.read(staged.data() + at, step) != step) return false;
    if (piece < (4u << 20)) piece *= 2;
  }
  return true;
}

// Reads the rows of a small picture straight into the locked image; false on a short file. The
// last row's padding may be missing: some writers cut the file there.
bool ReadRows(tavol::io::IStream& in, const BmpLayout& l, u8* data, std::ptrdiff_t rowStep) {
  const std::size_t rowBytes = RowBytes(l);
  const std::size_t padding = static_cast<std::size_t>(l.stride) - rowBytes;
  u8 pad[4];
  for (int g = 0; g < l.height; ++g) {
    if (in.read(RowAt(l, data, rowStep, g), rowBytes) != rowBytes) return false;
    if (padding && g + 1 < l.height && in.read(pad, padding) != padding) return false;
  }
  return true;
}

void CopyRows(const BmpLayout& l, const std::vector<u8>& staged, u8* data, std::ptrdiff_t rowStep) {
  for (int g = 0; g < l.height; ++g) {
    std::memcpy(RowAt(l, data, rowStep, g), staged.data() + static_cast<std::size_t>(g) * static_cast<std::size_t>(l.stride),
                RowBytes(l));
  }
}

// A BMP that cannot be read: the reason goes to the log on the house library's i/o channel, as
// its own read failures do, and "Data error" is raised naming the file the stream reads, when it
// reads one.
int RaiseData(tavol::io::IStream& in, const char* why) {
  const tavol::io::StreamBufEx* source = in.described_buffer();
  const char* name = source && *source->name() ? source->name() : nullptr;
  if (name) {
    tavol::io::error_log << "'" << name << "' reading failed: " << why << std::endl;
  } else {
    tavol::io::error_log << "BMP data reading failed: " << why << std::endl;
  }
  return sup_BreakOnRetry(sup_RaiseFile(sup_ERR_DATA, name));
}

constexpr const char* kNotBmp = "not a BMP picture of a kind that is read";
constexpr const char* kEndsEarly = "the file ends before its picture does";

}  // namespace

void imgCTy::LoadBMP(const char* path) {
  tavol::io::IArcStream in;
  in.open(path, tavol::io::OpenMode::in | tavol::io::OpenMode::untranslated, 0);
  if (!in.buffer() || !in.buffer()->is_open()) sup_BreakOnRetry(sup_RaiseFile(sup_ERR_OPEN, path));
  ReadBMP(in);
}

void imgCTy::ReadBMP(tavol::io::IStream& in) {
  BmpLayout l;
  if (!ReadLayout(in, l)) {
    RaiseData(in, (in.state() & tavol::io::StreamState::eof) ? kEndsEarly : kNotBmp);
    return;
  }
  palCTy palette;
  if (l.colours) {
    u8 table[4 * kMaxColours];
    if (in.read(table, 4 * l.colours) != 4 * l.colours) {
      RaiseData(in, kEndsEarly);
      return;
    }
    palette.SetEntries(table, l.colours);
  }
  if (!Skip(in, l.dataOffset - l.tableEnd)) {
    RaiseData(in, kEndsEarly);
    return;
  }

  const pelFmtCTy format(l.id, l.colours ? &palette : nullptr);
  std::vector<u8> staged;
  bool complete = false;
  try {
    if (ReadsDirectly(l) || Stage(in, l, staged)) {
      SetSize(l.width, l.height, &format);
      if (width != l.width || height != l.height) return;  // no memory: SetSize has reported it
      const imgLockScope lock(this, nullptr, img_LOCK_READ_WRITE);
      if (!data) return;
      const std::ptrdiff_t rowStep = static_cast<std::ptrdiff_t>(pitch) * pel_BytesOf(fmt.id);
      if (ReadsDirectly(l)) {
        complete = ReadRows(in, l, data, rowStep);
      } else {
        CopyRows(l, staged, data, rowStep);
        complete = true;
      }
    }
  } catch (const std::bad_alloc&) {  // the staging of a picture whose data is really there
    FreeData();
    width = height = 0;
    sup_BreakOnRetry(sup_Raise(sup_ERR_NO_MEMORY));
    return;
  } catch (...) {  // the stream's failure under its exception mask: nothing half-read stays
    FreeData();
    width = height = 0;
    throw;
  }
  if (!complete) {
    FreeData();
    width = height = 0;
    RaiseData(in, kEndsEarly);
  }
}

void imgCTy::SaveBMP(const char* path) {
  const u32 id = fmt.id;
  const int bytes = pel_BytesOf(id);
  if (!bytes || width < 0 || height < 0) {
    sup_BreakOnRetry(sup_Raise(sup_ERR_BAD_ARGUMENT));
    return;
  }
  const int bits = 8 * bytes;
  const u32 compression = (id == pel_FMT_X8R8G8B8 || id == pel_FMT_R5G6B5) ? kBiBitfields : kBiRgb;
  // Only an 8-bit file carries a table: its entries are the palette's, or a grey ramp.
  const palCTy* palette = fmt.HasStoredPalette() && fmt.palette->count > 0 ? fmt.palette : nullptr;
  u32 colours = 0;
  if (bits == 8) colours = palette ? (palette->count < kMaxColours ? palette->count : kMaxColours) : kMaxColours;
  const std::int64_t stride = sup_DibStride(width, bits);
  const std::int64_t imageBytes = stride * height;
  const std::int64_t tableBytes = (compression == kBiBitfields ? kMaskBytes : 0) + 4 * static_cast<std::int64_t>(colours);
  if (kHeadersBytes + tableBytes + imageBytes > UINT32_MAX) {
    sup_BreakOnRetry(sup_Raise(sup_ERR_BAD_ARGUMENT));
    return;
  }

  std::vector<u8> head(static_cast<std::size_t>(kHeadersBytes + tableBytes), 0);
  head[0] = 'B';
  head[1] = 'M';
  Put32(&head[2], static_cast<u32>(kHeadersBytes + tableBytes + imageBytes));
  Put32(&head[10], static_cast<u32>(kHeadersBytes + tableBytes));
  Put32(&head[14], kInfoHeaderBytes);
  Put32(&head[18], static_cast<u32>(width));
  Put32(&head[22], static_cast<u32>(height));
  Put16(&head[26], 1);
  Put16(&head[28], static_cast<u32>(bits));
  Put32(&head[30], compression);
  Put32(&head[34], static_cast<u32>(imageBytes));
  Put32(&head[46], colours);
  u8* table = &head[kHeadersBytes];
  if (compression == kBiBitfields) {
    const bool r565 = id == pel_FMT_R5G6B5;
    Put32(table, r565 ? 0xF800 : 0xFF0000);
    Put32(table + 4, r565 ? 0x07E0 : 0xFF00);
    Put32(table + 8, r565 ? 0x001F : 0xFF);
    table += kMaskBytes;
  }
  for (u32 i = 0; i < colours; ++i, table += 4) {
    if (palette) {
      std::memcpy(table, palette->Entry(i), 3);
    } else {
      table[0] = table[1] = table[2] = static_cast<u8>(i);
    }
  }

  // The picture is written whole or not at all (a failed save leaves the old file as it was).
  plat::ReplacingFile file;
  if (!path || !*path || !file.Open(path)) {
    sup_BreakOnRetry(sup_RaiseFile(sup_ERR_CREATE, path ? path : ""));
    return;
  }
  const plat::FileHandle fd = file.handle();
  bool ok = plat::WriteFile(fd, head.data(), head.size()) == static_cast<std::int64_t>(head.size());
  if (ok && height > 0 && width > 0) {
    const imgLockScope lock(this, nullptr, img_LOCK_READ);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(bytes);
    std::vector<u8> rows;
    // Rows go out in batches of about 256 KB, each row padded with zeros to the stride.
    const int batch = static_cast<int>(std::max<std::int64_t>(1, (256 << 10) / stride));
    rows.resize(static_cast<std::size_t>(stride) * static_cast<std::size_t>(std::min(batch, height)), 0);
    ok = data != nullptr;
    const std::ptrdiff_t rowStep = static_cast<std::ptrdiff_t>(pitch) * bytes;
    for (int y = height - 1; ok && y >= 0;) {
      int n = 0;
      for (; n < batch && y >= 0; ++n, --y) {
        std::memcpy(&rows[static_cast<std::size_t>(n) * static_cast<std::size_t>(stride)], data + y * rowStep, rowBytes);
      }
      const std::size_t out = static_cast<std::size_t>(n) * static_cast<std::size_t>(stride);
      ok = plat::WriteFile(fd, rows.data(), out) == static_cast<std::int64_t>(out);
    }
  }
  if (!ok || !file.Commit()) sup_BreakOnRetry(sup_RaiseFile(sup_ERR_WRITE, path));
}

void imgCTy::LoadDepthMap(const char* path) {
  FILE* file = path ? plat::OpenStream(path, "r") : nullptr;
  if (!file) {
    sup_BreakOnRetry(sup_RaiseFile(sup_ERR_OPEN, path ? path : ""));
    return;
  }
  const int outcome = img_ReadDepthMap(*this, file);
  std::fclose(file);
  if (outcome) sup_BreakOnRetry(sup_RaiseFile(outcome, path));
}

int img_ReadDepthMap(imgCTy& img, std::FILE* file) {
  int w = 0, h = 0;
  if (std::fscanf(file, "%d\n", &w) != 1 || std::fscanf(file, "%d\n", &h) != 1) return sup_ERR_DATA;
  if (w <= 0 || h <= 0 || imgCTy::PixelBytes(w, h, pel_FMT_D32) < 0) return sup_ERR_DATA;
  // Every value takes at least one character and a separator: a file too short for its size is
  // refused before the image is sized (a stream that cannot tell its length is read as it comes).
  const long here = std::ftell(file);
  if (here >= 0 && std::fseek(file, 0, SEEK_END) == 0) {
    const long end = std::ftell(file);
    std::fseek(file, here, SEEK_SET);
    if (end >= here && std::int64_t{w} * h * 2 - 1 > end - here) return sup_ERR_DATA;
  }
  const pelFmtCTy format(pel_FMT_D32, nullptr);
  img.SetSize(w, h, &format);
  if (img.width != w || img.height != h) return 0;  // no memory: SetSize has reported it
  bool complete = true;
  {
    const imgLockScope lock(&img, nullptr, img_LOCK_READ_WRITE);
    if (!img.data) return 0;
    // 16.16 fixed point; zero (also what a tiny value truncates to) means "no depth".
    constexpr double kLimit = 2147483647.0 / 65536.0;
    for (int y = 0; complete && y < h; ++y) {
      u8* row = img.data + static_cast<std::ptrdiff_t>(y) * img.pitch * 4;
      for (int x = 0; x < w; ++x) {
        float value = 0;
        if (std::fscanf(file, "%f\n", &value) != 1 || !std::isfinite(value) || std::fabs(value) > kLimit) {
          complete = false;
          break;
        }
        auto fixed = static_cast<std::int32_t>(static_cast<double>(value) * 65536.0);
        if (fixed == 0) fixed = -30000 * 65536;
        Put32(row + 4 * x, static_cast<u32>(fixed));
      }
    }
  }
  if (complete) return 0;
  img.FreeData();
  img.width = img.height = 0;
  return sup_ERR_DATA;
}

namespace {

// Copies a decoded house image into img: its size and format id, no palette (an indexed picture
// becomes a P8 image without one). A format without an engine layout is a data error.
void TakeDecoded(imgCTy& img, tavol::g::ImageRow& row) {
  const tavol::g::Image::Lock lock(row, nullptr, tavol::g::Image::Lock::kRead);
  const auto id = static_cast<u32>(row.fmt.id);
  if (id < pel_FMT_R8G8B8 || id > pel_FMT_P8 || !lock.pixels) {
    sup_BreakOnRetry(sup_Raise(sup_ERR_DATA));
    return;
  }
  const pelFmtCTy format(id, nullptr);
  img.SetSize(row.width, row.height, &format);
  if (img.width != row.width || img.height != row.height) return;  // no memory: reported
  const imgLockScope engineLock(&img, nullptr, img_LOCK_READ_WRITE);
  if (!img.data) return;
  const auto rowBytes = static_cast<std::size_t>(row.width) * static_cast<std::size_t>(pel_BytesOf(id));
  const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(img.pitch) * pel_BytesOf(id);
  for (int y = 0; y < row.height; ++y) std::memcpy(img.data + y * step, lock.at(0, y), rowBytes);
}

}  // namespace

void imgCTy::LoadTGA(const char* path) {
  tavol::g::TgaDecoder decoder;
  tavol::g::ImageRow row;
  decoder.load_file(path, row);
  TakeDecoded(*this, row);
}

void imgCTy::ReadTGA(tavol::io::IStream& in) {
  tavol::g::TgaDecoder decoder;
  tavol::g::ImageRow row;
  decoder.load(in, row);
  TakeDecoded(*this, row);
}

void imgCTy::LoadJPG(const char* path) {
  tavol::g::JpgDecoder decoder;
  tavol::g::ImageRow row;
  decoder.load_file(path, row);
  TakeDecoded(*this, row);
}
