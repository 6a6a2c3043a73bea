#include "support/dib.h"

#include <cstring>

#include "support/errors.h"
#include "support/files.h"
#include "support/memory.h"

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

constexpr std::int64_t kMaxDibBytes = 0x7FFFFFFF;

int Rows(const sup_DibHeader* h) { return h->biHeight < 0 ? -h->biHeight : h->biHeight; }

// Address of row y counted from the top of the picture.
template <class P>
P RowAt(P pixels, const sup_DibHeader* h, int y) {
  const int row = h->biHeight < 0 ? y : Rows(h) - 1 - y;
  return pixels + static_cast<std::ptrdiff_t>(row) * sup_DibStride(h->biWidth, h->biBitCount);
}

// Clips (x, y, w, h) to a picture of size (pw, ph); the amounts cut at the left and top are added
// to the partner position. False when nothing is left.
bool Clip(int& x, int& y, int& w, int& h, int pw, int ph, int& partnerX, int& partnerY) {
  if (x < 0) {
    w += x;
    partnerX -= x;
    x = 0;
  }
  if (y < 0) {
    h += y;
    partnerY -= y;
    y = 0;
  }
  if (w > pw - x) w = pw - x;
  if (h > ph - y) h = ph - y;
  return w > 0 && h > 0;
}

// Pixel value of sub-byte depth at index x of a row (most significant bits first).
// Bit offsets in 64 bits: a row of 4-bit pixels may be wider than 2^29.
u32 GetBits(const u8* row, int x, int bits) {
  const std::int64_t bit = std::int64_t{x} * bits;
  return (row[bit >> 3] >> (8 - bits - (bit & 7))) & ((1u << bits) - 1);
}
void SetBits(u8* row, int x, int bits, u32 v) {
  const std::int64_t bit = std::int64_t{x} * bits;
  const int shift = 8 - bits - static_cast<int>(bit & 7);
  const u32 mask = ((1u << bits) - 1) << shift;
  row[bit >> 3] = static_cast<u8>((row[bit >> 3] & ~mask) | ((v << shift) & mask));
}

// The shift that brings an 8-bit channel (times 256) under a 16-bit mask: its leading zeros. A
// zero mask takes no bits of the channel.
int MaskShift(u32 mask) {
  mask &= 0xFFFF;
  if (!mask) return 16;
  int n = 0;
  while (!(mask & 0x8000)) {
    mask <<= 1;
    ++n;
  }
  return n;
}

struct Packer {
  u32 r, g, b;
  int rs, gs, bs;
  Packer(u32 red, u32 green, u32 blue)
      : r(red & 0xFFFF), g(green & 0xFFFF), b(blue & 0xFFFF), rs(MaskShift(red)), gs(MaskShift(green)), bs(MaskShift(blue)) {}
  std::uint16_t operator()(u32 red, u32 green, u32 blue) const {
    auto part = [](u32 c, int s, u32 m) { return s >= 16 ? 0u : ((c * 256) >> s) & m; };
    return static_cast<std::uint16_t>(part(red, rs, r) | part(green, gs, g) | part(blue, bs, b));
  }
};

// Masks of a 16-bit destination: its own with bit fields, else the defaults given. Masks are read
// only from a table that holds all three.
Packer DestinationPacker(const sup_DibHeader* dst, u32 red, u32 green, u32 blue) {
  if (dst->biCompression == sup_BI_BITFIELDS && sup_DibColorBytes(dst) >= 12) {
    u32 masks[3];
    std::memcpy(masks, reinterpret_cast<const u8*>(dst) + sizeof(sup_DibHeader), sizeof masks);
    return Packer(masks[0], masks[1], masks[2]);
  }
  return Packer(red, green, blue);
}

void Put16(u8* p, std::uint16_t v) { std::memcpy(p, &v, 2); }

sup_DibHeader* ConvertingCopy(sup_DibHeader* dst, u8* dstPixels, int dx, int dy, const sup_DibHeader* src,
                              const u8* srcPixels, int sx, int sy, int w, int h) {
  const int from = src->biBitCount, to = dst->biBitCount;
  if (!((from == 8 && (to == 16 || to == 24)) || (from == 24 && to == 16))) {
    sup_BreakOnRetry(sup_Raise(sup_ERR_BAD_ARGUMENT));
    return nullptr;
  }
  if (!Clip(sx, sy, w, h, src->biWidth, Rows(src), dx, dy)) return dst;
  if (!Clip(dx, dy, w, h, dst->biWidth, Rows(dst), sx, sy)) return dst;
  if (!dstPixels) dstPixels = sup_DibBits(dst);

  // The source table; entries beyond its end read as black.
  u8 table[256][4] = {};
  if (from == 8) {
    const u32 n = sup_DibColors(src) < 256 ? sup_DibColors(src) : 256;
    std::memcpy(table, reinterpret_cast<const u8*>(src) + sizeof(sup_DibHeader), 4 * n);
  }
  std::uint16_t table16[256];
  if (from == 8 && to == 16) {
    const Packer pack = DestinationPacker(dst, 0x7C00, 0x03E0, 0x001F);
    for (int i = 0; i < 256; ++i) table16[i] = pack(table[i][2], table[i][1], table[i][0]);
  }
  const Packer pack24 = DestinationPacker(dst, 0xF800, 0x07E0, 0x001F);
  for (int y = 0; y < h; ++y) {
    const u8* s = RowAt(srcPixels, src, sy + y) + static_cast<std::ptrdiff_t>(sx) * (from / 8);
    u8* d = RowAt(dstPixels, dst, dy + y) + static_cast<std::ptrdiff_t>(dx) * (to / 8);
    if (from == 8 && to == 24) {
      for (int x = 0; x < w; ++x, d += 3) std::memcpy(d, table[s[x]], 3);
    } else if (from == 8) {
      for (int x = 0; x < w; ++x, d += 2) Put16(d, table16[s[x]]);
    } else {
      for (int x = 0; x < w; ++x, s += 3, d += 2) Put16(d, pack24(s[2], s[1], s[0]));
    }
  }
  return dst;
}

}  // namespace

sup_DibHeader* sup_DibCreate(int width, int height, int bits, int colours, int withPixels) {
  if (colours > 256 || colours < 0) colours = 0;
  // Without a count a table of 1 to 8 bits has its full size, as readers of the block assume.
  int tableEntries = colours;
  if (colours == 0 && bits >= 1 && bits <= 8) tableEntries = 1 << bits;
  const std::int64_t rows = height < 0 ? -static_cast<std::int64_t>(height) : height;
  const std::int64_t imageBytes = width < 0 || bits <= 0 || bits > 32 ? -1 : sup_DibStride(width, bits) * rows;
  const std::int64_t total = static_cast<std::int64_t>(sizeof(sup_DibHeader)) + 4 * tableEntries + (withPixels ? imageBytes : 0);
  if (imageBytes < 0 || imageBytes > kMaxDibBytes || total > kMaxDibBytes) {
    sup_BreakOnRetry(sup_Raise(sup_ERR_BAD_ARGUMENT));
    return nullptr;
  }
  auto* h = static_cast<sup_DibHeader*>(sup_AllocRaw(static_cast<std::size_t>(total)));
  if (!h) return nullptr;
  std::memset(h, 0, sizeof(sup_DibHeader) + 4 * static_cast<std::size_t>(tableEntries));
  h->biSize = sizeof(sup_DibHeader);
  h->biWidth = width;
  h->biHeight = height;
  h->biPlanes = 1;
  h->biBitCount = static_cast<std::uint16_t>(bits);
  h->biSizeImage = static_cast<u32>(imageBytes);
  h->biClrUsed = bits < 16 ? static_cast<u32>(colours) : 0;
  if (colours == 3 && (bits == 16 || bits == 32)) {
    h->biCompression = sup_BI_BITFIELDS;
    const u32 masks[3] = {bits == 16 ? 0xF800u : 0xFF0000u, bits == 16 ? 0x07E0u : 0xFF00u, bits == 16 ? 0x001Fu : 0xFFu};
    std::memcpy(h + 1, masks, sizeof masks);
  }
  return h;
}

std::uint32_t sup_DibColors(const sup_DibHeader* h) {
  if (h->biClrUsed) return h->biClrUsed;
  return h->biBitCount >= 1 && h->biBitCount <= 8 ? 1u << h->biBitCount : 0;
}

std::uint32_t sup_DibColorBytes(const sup_DibHeader* h) {
  if (h->biClrUsed) return 4 * h->biClrUsed;
  if (h->biBitCount >= 1 && h->biBitCount <= 8) return 4u << h->biBitCount;
  return h->biBitCount && h->biCompression == sup_BI_BITFIELDS ? 12 : 0;
}

std::uint8_t* sup_DibBits(sup_DibHeader* h) { return reinterpret_cast<u8*>(h) + sizeof(sup_DibHeader) + sup_DibColorBytes(h); }

sup_DibHeader* sup_DibCopy(sup_DibHeader* dst, std::uint8_t* dstPixels, int dx, int dy, const sup_DibHeader* src,
                           const std::uint8_t* srcPixels, int sx, int sy, int w, int h) {
  if (w <= 0 || h <= 0) return dst;
  if (!srcPixels) srcPixels = sup_DibBits(const_cast<sup_DibHeader*>(src));
  if (dst && dst->biBitCount != src->biBitCount) {
    const int from = src->biBitCount, to = dst->biBitCount;
    if ((from == 8 && (to == 16 || to == 24)) || (from == 24 && to == 16)) {
      return ConvertingCopy(dst, dstPixels, dx, dy, src, srcPixels, sx, sy, w, h);
    }
    sup_BreakOnRetry(sup_Raise(sup_ERR_NOT_IMPLEMENTED));
    return nullptr;
  }
  if (!Clip(sx, sy, w, h, src->biWidth, Rows(src), dx, dy)) return dst;
  if (!dst) {
    // The new block is made for the source's table, and its header tells that same table (the
    // compression, and at 16 bits and more the count that creation leaves at 0), so that its rows
    // begin where the block has room for them.
    if (src->biClrUsed > 256) {
      sup_BreakOnRetry(sup_Raise(sup_ERR_BAD_ARGUMENT));
      return nullptr;
    }
    const u32 tableBytes = sup_DibColorBytes(src);
    dst = sup_DibCreate(w, h, src->biBitCount, static_cast<int>(tableBytes / 4), 1);
    if (!dst) return nullptr;
    dst->biCompression = src->biCompression;
    if (dst->biBitCount >= 16) dst->biClrUsed = src->biClrUsed;
    std::memcpy(dst + 1, src + 1, tableBytes);
    dstPixels = nullptr;
    dx = dy = 0;
  }
  if (!Clip(dx, dy, w, h, dst->biWidth, Rows(dst), sx, sy)) return dst;
  if (!dstPixels) dstPixels = sup_DibBits(dst);

  const int bits = src->biBitCount;
  // When both are one block, rows go in the order that reads each row before it is overwritten.
  // Rows that move to higher addresses are copied from the highest address down.
  const bool backwards = (RowAt(dstPixels, dst, dy) > RowAt(srcPixels, src, sy)) == (dst->biHeight < 0);
  for (int i = 0; i < h; ++i) {
    const int y = backwards ? h - 1 - i : i;
    const u8* s = RowAt(srcPixels, src, sy + y);
    u8* d = RowAt(dstPixels, dst, dy + y);
    if (bits >= 8) {
      std::memmove(d + static_cast<std::ptrdiff_t>(dx) * (bits / 8), s + static_cast<std::ptrdiff_t>(sx) * (bits / 8),
                   static_cast<std::size_t>(w) * static_cast<std::size_t>(bits / 8));
    } else if (s == d && dx > sx) {
      for (int x = w; x-- > 0;) SetBits(d, dx + x, bits, GetBits(s, sx + x, bits));
    } else {
      for (int x = 0; x < w; ++x) SetBits(d, dx + x, bits, GetBits(s, sx + x, bits));
    }
  }
  return dst;
}

sup_DibHeader* sup_LoadBmpMemory(const std::uint8_t* file, std::uint64_t length, int x, int y, int width, int height) {
  // The header and table are copied out of the file, which need not be aligned.
  alignas(8) u8 head[sizeof(sup_DibHeader) + 4 * 256];
  auto* info = reinterpret_cast<sup_DibHeader*>(head);
  constexpr std::uint64_t kInfoAt = 14;
  bool ok = file && length >= kInfoAt + sizeof(sup_DibHeader) && file[0] == 'B' && file[1] == 'M';
  if (ok) {
    std::memcpy(info, file + kInfoAt, sizeof(sup_DibHeader));
    const int bits = info->biBitCount;
    const u32 comp = info->biCompression;
    ok = info->biSize == sizeof(sup_DibHeader) && sup_DibColors(info) <= 256 &&
         (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32) &&
         (comp == sup_BI_RGB || (comp == sup_BI_BITFIELDS && (bits == 16 || bits == 32))) && info->biWidth > 0 &&
         info->biHeight != 0 && info->biHeight != INT32_MIN;
  }
  std::uint64_t tableEnd = 0, dataAt = 0;
  if (ok) {
    tableEnd = kInfoAt + sizeof(sup_DibHeader) + sup_DibColorBytes(info);
    std::uint32_t offset;
    std::memcpy(&offset, file + 10, 4);
    dataAt = offset;
    const std::uint64_t imageBytes = static_cast<std::uint64_t>(sup_DibStride(info->biWidth, info->biBitCount)) *
                                     static_cast<std::uint64_t>(Rows(info));
    // The table, then the pixels at the data offset, all inside the file.
    ok = tableEnd <= length && dataAt >= tableEnd && dataAt <= length && imageBytes <= length - dataAt;
  }
  if (!ok) {
    sup_BreakOnRetry(sup_Raise(sup_ERR_DATA));
    return nullptr;
  }
  std::memcpy(info + 1, file + kInfoAt + sizeof(sup_DibHeader), sup_DibColorBytes(info));
  sup_DibHeader* result = nullptr;
  const int code = sup_Catch([&] { result = sup_DibCopy(nullptr, nullptr, 0, 0, info, file + dataAt, x, y, width, height); });
  if (code) {
    sup_ClearError();
    sup_BreakOnRetry(sup_Raise(code));
    return nullptr;
  }
  return result;
}

sup_DibHeader* sup_LoadBmpFile(const char* path, int x, int y, int width, int height) {
  sup_MappedFile context;
  if (!sup_OpenMapped(&context, path)) return nullptr;
  // The error is raised after the mapping is closed.
  sup_DibHeader* result = nullptr;
  const int code = sup_Catch([&] { result = sup_LoadBmpMemory(context.view, context.size(), x, y, width, height); });
  if (code) sup_ClearError();
  sup_CloseMapped(&context, 0);
  if (code) sup_BreakOnRetry(sup_Raise(code));
  return code ? nullptr : result;
}
