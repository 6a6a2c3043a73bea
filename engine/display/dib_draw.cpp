/*
 * Draws packed 8- and 24-bit DIBs onto surfaces. RowsOf checks a header and describes its rows,
 * and DrawIndices walks the cut part of an 8-bit picture row by row, skipping the key index. Each
 * pixel it keeps goes to a writer that stores the index itself or its native 16-bit colour.
 * gfx_DrawDibRect writes 8-bit pictures into locked memory on 1- or 2-byte displays and sends
 * other cases through the device context. gfx_DrawDib and gfx_RefillFromBmp draw whole pictures
 * through the same paths.
 */
#include "engine/display/dib_draw.h"

#include <cstring>

#include "engine/display/display.h"
#include "engine/display/draw_target.h"
#include "engine/display/surface.h"
#include "support/memory.h"

namespace {

using u8 = std::uint8_t;

// Rows of a picture: its height as a count, and the address of a row counted from the top.
struct DibRows {
  const u8* bits = nullptr;
  std::int64_t stride = 0;
  int width = 0, height = 0;
  bool bottomUp = true;
  // Maps a top-down row number to storage: a bottom-up picture keeps its top row last, so with
  // height 4 row 0 is stored row 3.
  const u8* Row(std::int64_t top) const { return bits + (bottomUp ? height - 1 - top : top) * stride; }
};

// The rows of a picture of the given depth with a sound header; false for anything else.
bool RowsOf(const sup_DibHeader* dib, int bits, DibRows* out) {
  // INT32_MIN is refused because its height could not be negated below; a header of another size
  // or depth, a width of 0 or less, or more than 256 colours also gives false.
  if (!dib || dib->biSize != sizeof(sup_DibHeader) || dib->biBitCount != bits || dib->biWidth <= 0 ||
      dib->biHeight == 0 || dib->biHeight == INT32_MIN || sup_DibColors(dib) > 256)
    return false;
  out->bits = sup_DibBits(const_cast<sup_DibHeader*>(dib));
  out->stride = sup_DibStride(dib->biWidth, bits);
  out->width = dib->biWidth;
  out->height = dib->biHeight < 0 ? -dib->biHeight : dib->biHeight;
  out->bottomUp = dib->biHeight > 0;
  return true;
}

// The part r, cut to the picture, from dst + (y + r.y) * pitch + x + r.x: each index other than
// key goes through put(target pixel, index).
template <class T, class Put>
void DrawIndices(const sup_DibHeader* dib, int key, T* dst, int pitch, int x, int y, const rectCTy* r, Put put) {
  DibRows rows;
  if (!dst || !r || !RowsOf(dib, 8, &rows)) return;
  rectCTy part = *r;
  if (!gfx_ClipPart(&part, rows.width, rows.height)) return;
  // The target offset is formed in ptrdiff_t, so (y + part.y) * pitch does not overflow int.
  T* out = dst + (std::ptrdiff_t{y} + part.y) * pitch + std::ptrdiff_t{x} + part.x;
  for (int i = 0; i < part.h; ++i, out += pitch) {
    const u8* src = rows.Row(part.y + i) + part.x;
    for (int j = 0; j < part.w; ++j) {
      // A key of -1 never equals a byte value, so with it every pixel is written.
      if (src[j] != key) put(out + j, src[j]);
    }
  }
}

// Through the device context: the part r at (x + r.x, y + r.y), rows counted from the bottom.
void DrawThroughDc(const sup_DibHeader* dib, int x, int y, const rectCTy& r, gSurfDxdCTy* surface) {
  // The place is summed in 64 bits, and the draw is dropped when it does not fit the int arguments
  // of the call.
  const std::int64_t at[2] = {std::int64_t{x} + r.x, std::int64_t{y} + r.y};
  if (at[0] < INT32_MIN || at[0] > INT32_MAX || at[1] < INT32_MIN || at[1] > INT32_MAX) return;
  plat::dd::DeviceContext* dc = surface->GetDC();
  if (!dc) return;
  const int height = dib->biHeight < 0 ? -dib->biHeight : dib->biHeight;
  // The source y counts from the bottom: with height 100 and a part at y 10, 20 rows high, the
  // call reads from row 70; all height scan lines are passed, starting at 0.
  dc->SetDIBitsToDevice(static_cast<int>(at[0]), static_cast<int>(at[1]), r.w, r.h, r.x, height - r.y - r.h, 0, height,
                        sup_DibBits(const_cast<sup_DibHeader*>(dib)), dib);
  surface->ReleaseDC(dc);
}

}  // namespace

void gfx_DrawDib8To8(const sup_DibHeader* dib, int key, std::uint8_t* dst, int pitch, int x, int y, const rectCTy* r) {
  DrawIndices(dib, key, dst, pitch, x, y, r, [](u8* at, u8 index) { *at = index; });
}

void gfx_DrawDib8To16(const sup_DibHeader* dib, int key, std::uint16_t* dst, int pitch, int x, int y, const rectCTy* r) {
  if (!dib || !dst) return;
  // Indices past the picture's colour count keep 0 in this table.
  std::uint16_t native[256] = {};
  const std::uint32_t colours = sup_DibColors(dib);
  const auto* table = reinterpret_cast<const u8*>(dib + 1);
  for (std::uint32_t i = 0; i < colours && i < 256; ++i) {
    const u8* q = table + 4 * i;  // blue, green, red, 0
    // Reassembled as a COLORREF, red in the low byte, as gfx_RgbToNative expects.
    native[i] = gfx_RgbToNative(q[2] | q[1] << 8 | q[0] << 16);
  }
  DrawIndices(dib, key, dst, pitch, x, y, r, [&native](std::uint16_t* at, u8 index) { *at = native[index]; });
}

void gfx_DrawDibRect(sup_DibHeader* dib, int key, int x, int y, const rectCTy* r, gSurfDxdCTy* surface) {
  if (!dib || !r || !surface) return;
  DibRows rows;
  const bool eight = RowsOf(dib, 8, &rows);
  if (!eight && !RowsOf(dib, 24, &rows)) return;
  rectCTy part = *r;
  if (!gfx_ClipPart(&part, rows.width, rows.height)) return;
  // 8-bit pictures on 1- or 2-byte displays go into locked memory, and everything else on 2- to
  // 4-byte displays goes through the device context; a 24-bit picture on a 1-byte display draws
  // nothing.
  if (eight && (gfx_BytesPerPel == 1 || gfx_BytesPerPel == 2)) {
    surface->Lock(nullptr, img_LOCK_READ_WRITE);
    gfx_Target target;
    // The part, already cut to the picture, is cut again so that its place lies inside the locked
    // area; the lock stays for the caller.
    if (!gfx_LockedTarget(surface, &target) || !gfx_ClipPlaced(&part, x, y, target)) return;
    if (target.bytesPerPel == 1) {
      gfx_DrawDib8To8(dib, key, target.pixels, target.pitch, x, y, &part);
    } else {
      gfx_DrawDib8To16(dib, key, reinterpret_cast<std::uint16_t*>(target.pixels), target.pitch, x, y, &part);
    }
    return;
  }
  if (gfx_BytesPerPel >= 2 && gfx_BytesPerPel <= 4) DrawThroughDc(dib, x, y, part, surface);
}

void gfx_DrawDib(gSurfDxdCTy* surface, int x, int y, sup_DibHeader* dib) {
  if (!dib || !surface) return;
  const int height = dib->biHeight < 0 ? -dib->biHeight : dib->biHeight;
  const rectCTy whole{0, 0, dib->biWidth, height};
  if (dib->biBitCount == 8) {
    surface->Lock(nullptr, img_LOCK_READ_WRITE);
    // Key -1 leaves no index out.
    gfx_DrawDibRect(dib, -1, x, y, &whole, surface);
    surface->Unlock();
  } else if (dib->biBitCount == 24) {
    // 8-bit surfaces have no device context here.
    DibRows rows;
    if (RowsOf(dib, 24, &rows) && gfx_BytesPerPel >= 2) DrawThroughDc(dib, x, y, whole, surface);
  }
}

void gfx_RefillFromBmp(gSurfDxdCTy* surface) {
  if (!surface || !surface->srcPath) return;
  const std::int32_t* p = surface->srcPrm;
  // The four recorded values go to the loader unchanged, and the picture is freed once drawn.
  sup_DibHeader* dib = sup_LoadBmpFile(surface->srcPath, p[0], p[1], p[2], p[3]);
  if (!dib) return;
  gfx_DrawDib(surface, 0, 0, dib);
  sup_Free(dib);
}
