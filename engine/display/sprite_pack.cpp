/*
 * Loads packs of run-length-coded frames from a mapped file and draws frames into locked surfaces.
 * pak_Load maps the file, copies its head and builds a 256-entry native 16-bit palette.
 * pak_GetFrame checks a frame's record, its row-offset table and every row against the file size,
 * then fills a pakFrame that points into the mapping, so the pack must outlive its frames. Drawing
 * cuts the requested part to the frame and its place to the surface, then walks each row's runs
 * through a sink that writes indices or native pixels.
 */
#include "engine/display/sprite_pack.h"

#include <algorithm>
#include <cstring>

#include "engine/display/display.h"
#include "engine/display/draw_target.h"
#include "engine/image/img.h"
#include "engine/rle8/rle8_blit.h"
#include "support/errors.h"
#include "support/memory.h"

namespace {

using u8 = std::uint8_t;

std::uint32_t Le32(const u8* p) {
  std::uint32_t v;
  // Copied with memcpy, so offsets in the mapping need no alignment.
  std::memcpy(&v, p, 4);
  return v;
}

// Receives a frame row's runs and writes their indices (or the indices' 16-bit pixels) at d + x.
struct To8Sink {
  u8* d;
  void Literal(int x, const u8* p, int n) { std::memcpy(d + x, p, static_cast<std::size_t>(n)); }
  void Fill(int x, unsigned index, int n) { std::memset(d + x, static_cast<int>(index), static_cast<std::size_t>(n)); }
};
struct To16Sink {
  std::uint16_t* d;
  const std::uint16_t* native;
  void Literal(int x, const u8* p, int n) {
    for (int i = 0; i < n; ++i) d[x + i] = native[p[i]];
  }
  void Fill(int x, unsigned index, int n) {
    // A fill run stores the palette colour n times.
    rle8::StoreRepeated<pel::R5G6B5>(reinterpret_cast<u8*>(d + x), native[index], n);
  }
};

// Draws the part r, cut to the frame, row by row through the sink made for each target row.
template <class T, class MakeSink>
void DrawRows(const pakFrame* frame, T* dst, int pitch, int x, int y, const rectCTy* r, MakeSink make) {
  if (!frame || !dst || !r) return;
  rectCTy part = *r;
  if (!gfx_ClipPart(&part, frame->width, frame->height)) return;
  // The frame's own offsets move its picture relative to (x, y); the offset is formed in
  // ptrdiff_t.
  T* row = dst + (std::ptrdiff_t{y} + frame->yOffset + part.y) * pitch + std::ptrdiff_t{x} + frame->xOffset + part.x;
  for (int i = part.y; i < part.y + part.h; ++i, row += pitch) {
    auto sink = make(row);
    // Each row's offset counts from the start of the row data; WalkRow emits only the runs between
    // columns part.x and part.x + part.w.
    rle8::WalkRow(frame->rows + Le32(frame->rowOffsets + 4 * static_cast<std::size_t>(i)), part.x, part.w, sink);
  }
}

void EmptyFrame(pakFrame* out) { std::memset(out, 0, sizeof *out); }

}  // namespace

pakFile* pak_Load(const char* path) {
  // Owns the pack until it is handed out: every other way out frees it, a raise that unwinds to a
  // handler frame (a failed open's, a failed allocation's) among them.
  struct Pending {
    pakFile* pack;
    bool mapped = false;
    ~Pending() {
      if (mapped) {
        pak_Free(pack);
      } else {
        sup_Free(pack);
      }
    }
  } pending{static_cast<pakFile*>(sup_Calloc(sizeof(pakFile)))};
  pakFile* pack = pending.pack;
  if (!pack) return nullptr;
  // A failed open returns through Pending, which frees the unmapped pack.
  if (!sup_OpenMapped(&pack->map, path)) return nullptr;
  pending.mapped = true;
  // A file shorter than the head is closed here and raised as bad data.
  if (pack->map.size() < pak_HEAD_BYTES) {
    sup_CloseFile(&pack->map, 0);
    pending.mapped = false;
    sup_BreakOnRetry(sup_RaiseFile(sup_ERR_DATA, path));
    return nullptr;
  }
  std::memcpy(pack->head, pack->map.view, pak_HEAD_BYTES);
  pack->native = static_cast<std::uint16_t*>(sup_Malloc(256 * sizeof(std::uint16_t)));
  if (!pack->native) return nullptr;
  for (int i = 0; i < 256; ++i) {
    const u8* e = pack->head + pak_PALETTE_AT + 4 * i;
    // Palette entries are read red, green, blue and packed as a COLORREF.
    pack->native[i] = gfx_RgbToNative(e[0] | e[1] << 8 | e[2] << 16);
  }
  pack->frameTable = pack->map.view + pak_HEAD_BYTES;
  // Clearing pending hands ownership to the caller.
  pending.pack = nullptr;
  pending.mapped = false;
  return pack;
}

void pak_Free(pakFile* pack) {
  if (!pack) return;
  sup_CloseFile(&pack->map, 0);
  sup_Free(pack->native);
  sup_Free(pack);
}

void pak_GetFrame(pakFile* pack, int index, pakFrame* out) {
  if (!out) return;
  // The frame is zeroed first, so after any failure it has no size and draws nothing.
  EmptyFrame(out);
  if (!pack) return;
  const std::int64_t size = pack->map.size();
  const u8* view = pack->map.view;
  // The index is accepted only when its 4-byte table entry lies inside the file.
  if (index < 0 || pak_HEAD_BYTES + 4 * (std::int64_t{index} + 1) > size) {
    sup_BreakOnRetry(sup_RaiseFile(sup_ERR_BAD_RANGE, pack->map.name));
    return;
  }
  const std::int64_t at = Le32(pack->frameTable + 4 * static_cast<std::size_t>(index));
  // The record holds the x and y offsets at bytes 8 and 12 and the width and height at 16 and 20;
  // negative sizes are refused.
  bool ok = at + pak_RECORD_BYTES <= size;
  std::int32_t w = 0, h = 0;
  if (ok) {
    std::memcpy(&w, view + at + 16, 4);
    std::memcpy(&h, view + at + 20, 4);
    ok = w >= 0 && h >= 0;
  }
  const std::int64_t offsetsAt = at + pak_RECORD_BYTES;
  // The row-offset table, 4 bytes per row, follows the record, and the row data follows the table:
  // with h = 3 the rows start 12 bytes after the record.
  const std::int64_t rowsAt = offsetsAt + 4 * std::int64_t{h};
  ok = ok && rowsAt <= size;
  // Every row must cover the width before the file ends: the draws then read inside the mapping.
  for (std::int32_t i = 0; ok && w > 0 && i < h; ++i) {
    const std::int64_t rowAt = rowsAt + Le32(view + offsetsAt + 4 * std::int64_t{i});
    // A negative length from rle8_RowLength, given the bytes left in the file, rejects the frame.
    ok = rowAt < size && rle8_RowLength(view + rowAt, w, size - rowAt) >= 0;
  }
  if (!ok) {
    sup_BreakOnRetry(sup_RaiseFile(sup_ERR_DATA, pack->map.name));
    return;
  }
  std::memcpy(out->record, view + at, pak_RECORD_BYTES);
  std::memcpy(&out->xOffset, view + at + 8, 4);
  std::memcpy(&out->yOffset, view + at + 12, 4);
  out->width = w;
  out->height = h;
  out->native = pack->native;
  out->rowOffsets = view + offsetsAt;
  out->rows = view + rowsAt;
}

void pak_DrawFrameTo8(const pakFrame* frame, std::uint8_t* dst, int pitch, int x, int y, const rectCTy* r) {
  DrawRows(frame, dst, pitch, x, y, r, [](u8* row) { return To8Sink{row}; });
}

void pak_DrawFrameTo16(const pakFrame* frame, std::uint16_t* dst, int pitch, int x, int y, const rectCTy* r) {
  if (!frame || !frame->native) return;
  DrawRows(frame, dst, pitch, x, y, r, [frame](std::uint16_t* row) { return To16Sink{row, frame->native}; });
}

void pak_DrawFrameRect(const pakFrame* frame, int x, int y, const rectCTy* r, imgCTy* surface) {
  if (!frame || !r || !surface) return;
  surface->Lock(nullptr, img_LOCK_READ_WRITE);
  gfx_Target target;
  if (!gfx_LockedTarget(surface, &target)) return;
  // The part is cut to the frame, then its place to the locked area.
  rectCTy part = *r;
  if (!gfx_ClipPart(&part, frame->width, frame->height)) return;
  // The place includes the frame's offsets; the draw functions add them again themselves, so they
  // are passed the plain x and y.
  if (!gfx_ClipPlaced(&part, std::int64_t{x} + frame->xOffset, std::int64_t{y} + frame->yOffset, target)) return;
  if (target.bytesPerPel == 1) {
    // Other pixel sizes draw nothing, and the lock is left for the caller.
    pak_DrawFrameTo8(frame, target.pixels, target.pitch, x, y, &part);
  } else if (target.bytesPerPel == 2) {
    pak_DrawFrameTo16(frame, reinterpret_cast<std::uint16_t*>(target.pixels), target.pitch, x, y, &part);
  }
}

void pak_DrawFrame(imgCTy* surface, const pakFrame* frame, int x, int y) {
  if (!frame || !surface) return;
  surface->Lock(nullptr, img_LOCK_READ_WRITE);
  const rectCTy whole{0, 0, frame->width, frame->height};
  pak_DrawFrameRect(frame, x, y, &whole, surface);
  // The surface is unlocked once the frame is drawn.
  surface->Unlock();
}

void pak_RefillSurface(gSurfDxdCTy* surface) {
  if (!surface || !surface->srcPath) return;
  pakFile* pack = pak_Load(surface->srcPath);
  if (!pack) return;
  pakFrame frame;
  // srcPrm[0] is the frame index; a failed lookup leaves an empty frame that draws nothing.
  pak_GetFrame(pack, surface->srcPrm[0], &frame);
  // An offset of -2^31 has no opposite; such a frame cannot start at the corner.
  if (frame.xOffset != INT32_MIN && frame.yOffset != INT32_MIN) pak_DrawFrame(surface, &frame, -frame.xOffset, -frame.yOffset);
  pak_Free(pack);
}
