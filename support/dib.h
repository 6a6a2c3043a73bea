// Packed device-independent bitmaps (DIBs): a 40-byte header, its colour table or bit masks and
// the pixel rows in one block. Creation, the parts of a block, copying a rectangle between DIBs
// (converting 8 to 16, 8 to 24 and 24 to 16 bits on the way), and loading a rectangle of a BMP
// file into a new DIB through a mapped file.
#pragma once

#include <cstdint>

// The Win32 BITMAPINFOHEADER layout.
struct sup_DibHeader {
  std::uint32_t biSize;
  std::int32_t biWidth;
  std::int32_t biHeight;  // negative: rows top-down
  std::uint16_t biPlanes;
  std::uint16_t biBitCount;
  std::uint32_t biCompression;  // 0 plain, 3 bit fields
  std::uint32_t biSizeImage;
  std::int32_t biXPelsPerMeter;
  std::int32_t biYPelsPerMeter;
  std::uint32_t biClrUsed;
  std::uint32_t biClrImportant;
};
static_assert(sizeof(sup_DibHeader) == 40);

inline constexpr std::uint32_t sup_BI_RGB = 0;
inline constexpr std::uint32_t sup_BI_BITFIELDS = 3;

// Bytes of one row: rows are padded to whole 32-bit words.
constexpr std::int64_t sup_DibStride(std::int64_t width, int bits) { return (width * bits + 31) / 32 * 4; }

// A new DIB (free with sup_Free): header and zeroed colour table of colours entries (above 256:
// none; none at 1 to 8 bits: the full table of that depth), and the pixel rows (not cleared) when
// withPixels is non-zero. 3 colours at 16 or 32 bits
// make bit fields with the 5-6-5 or 8-8-8 masks. Null (raised) when memory runs out or the size is
// impossible.
sup_DibHeader* sup_DibCreate(int width, int height, int bits, int colours, int withPixels);
// Entries of the colour table.
std::uint32_t sup_DibColors(const sup_DibHeader* header);
// Bytes between the header and the pixels.
std::uint32_t sup_DibColorBytes(const sup_DibHeader* header);
// The pixels of a packed DIB.
std::uint8_t* sup_DibBits(sup_DibHeader* header);

// Copies the rectangle (sx, sy, width, height) of the source picture to (dx, dy) of the
// destination, both clipped; coordinates count from the top row. Without a destination a new DIB
// of the clipped size is made, with the source's table and a header that tells it as the source's
// does (a source of more than 256 colours is a bad argument). Null pixel pointers mean the block's
// own pixels. Returns the destination (or the new DIB; the given destination, possibly null, when
// nothing is left after clipping), or null after a raised failure.
sup_DibHeader* sup_DibCopy(sup_DibHeader* dst, std::uint8_t* dstPixels, int dx, int dy, const sup_DibHeader* src,
                           const std::uint8_t* srcPixels, int sx, int sy, int width, int height);

// A new DIB holding the rectangle (x, y, width, height) of a BMP file's picture; null when the
// rectangle misses the picture or on a raised failure (sup_ERR_DATA for a file we do not read).
sup_DibHeader* sup_LoadBmpFile(const char* path, int x, int y, int width, int height);
// The same from a BMP file already in memory; the mapping's checks and the copy.
sup_DibHeader* sup_LoadBmpMemory(const std::uint8_t* file, std::uint64_t length, int x, int y, int width, int height);
