// Sprite-pack files: 8-bit run-length frames drawn straight into a locked surface, as palette
// indices into an 8-bit surface or through the pack's table of native 16-bit pixels into a 16-bit
// one (other depths draw nothing). The file is read through a read-only mapping.
//
// File (little-endian): 16 reserved bytes, the palette (256 x red, green, blue, reserved), 12
// reserved bytes, then at 1052 the 32-bit file offset of each frame record (no count is stored).
// Frame record, 48 bytes: 8 reserved, x and y offset of the frame's left and top edge (signed),
// width, height, 24 reserved; then height 32-bit row offsets relative to the row data, which
// follows the offset table. Rows are run-length row codes (rle8_codec.h).
#pragma once

#include <cstdint>

#include "support/files.h"

class imgCTy;
struct rectCTy;

inline constexpr std::uint32_t pak_HEAD_BYTES = 1052;
inline constexpr std::uint32_t pak_PALETTE_AT = 16;
inline constexpr std::uint32_t pak_RECORD_BYTES = 48;

struct pakFile {
  std::uint8_t head[pak_HEAD_BYTES];  // the file's first bytes
  std::uint16_t* native;              // 256 native 16-bit pixels of the palette, owned
  sup_MappedFile map;                 // the whole file, read-only
  const std::uint8_t* frameTable;     // the frame offset table in the mapping
};

struct pakFrame {
  std::uint8_t record[pak_RECORD_BYTES];
  std::int32_t xOffset, yOffset;  // from the record
  std::int32_t width, height;     // from the record; 0 x 0 for a frame that could not be taken
  const std::uint16_t* native;    // the pack's table
  const std::uint8_t* rowOffsets;  // height 32-bit offsets, each relative to rows
  const std::uint8_t* rows;        // the row data
};

// Opens and maps a pack; null after a raised failure (sup_ERR_OPEN with the path for a file that
// cannot be opened, sup_ERR_DATA for one shorter than its fixed head).
pakFile* pak_Load(const char* path);
void pak_Free(pakFile* pack);
// Takes frame index of the pack into out (nothing when out is null). The index, the record, its
// row offsets and every row's codes are checked against the file first: an index past the
// offset table raises sup_ERR_BAD_RANGE, a damaged frame sup_ERR_DATA, and out is then an
// empty frame that draws nothing.
void pak_GetFrame(pakFile* pack, int index, pakFrame* out);

// The whole frame with its offsets applied at (x, y): locks the whole surface, draws, unlocks.
void pak_DrawFrame(imgCTy* surface, const pakFrame* frame, int x, int y);
// The part r of the frame (frame coordinates), placed as the whole frame would be at (x, y).
// Locks the surface (a locked surface stays as it is) and leaves the lock to the caller. The part
// is cut to the frame and to the locked area; a surface whose own pixel size is not
// gfx_BytesPerPel draws nothing.
void pak_DrawFrameRect(const pakFrame* frame, int x, int y, const rectCTy* r, imgCTy* surface);
// The part r at dst + (y + y offset + r.y) * pitch + x + x offset + r.x (pitch in pixels); the part
// is cut to the frame, and the caller keeps the cut part inside the target.
void pak_DrawFrameTo8(const pakFrame* frame, std::uint8_t* dst, int pitch, int x, int y, const rectCTy* r);
void pak_DrawFrameTo16(const pakFrame* frame, std::uint16_t* dst, int pitch, int x, int y, const rectCTy* r);

// Refill of a surface whose restore source is a sprite-pack frame: the frame drawn so that its
// content starts at the surface's top-left corner.
void pak_RefillSurface(class gSurfDxdCTy* surface);
