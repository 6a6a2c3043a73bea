// Packed DIBs (support/dib.h) drawn straight into a surface: 8-bit pictures as palette indices
// into an 8-bit surface or through a table of native 16-bit pixels into a 16-bit one, and the
// rest (24-bit pictures, 8-bit ones on 3- and 4-byte surfaces) through the surface's device
// context. Parts are rectangles of the picture in top-down coordinates; they are cut to the
// picture, and their places to the surface, before anything is read or written.
#pragma once

#include <cstdint>

#include "support/dib.h"

class gSurfDxdCTy;
struct rectCTy;

// The whole picture at (x, y): 8-bit pictures under a whole-surface lock (unlocked afterwards),
// 24-bit ones through the device context (none on 8-bit displays); other depths draw nothing.
void gfx_DrawDib(gSurfDxdCTy* surface, int x, int y, sup_DibHeader* dib);
// The part r of the picture at (x + r.x, y + r.y); key is an index left out (-1: none). An 8-bit
// picture locks the surface and leaves the lock to the caller.
void gfx_DrawDibRect(sup_DibHeader* dib, int key, int x, int y, const rectCTy* r, gSurfDxdCTy* surface);
// The part r of an 8-bit picture at dst + (y + r.y) * pitch + x + r.x (pitch in pixels); the part
// is cut to the picture and the caller keeps the cut part inside the target.
void gfx_DrawDib8To8(const sup_DibHeader* dib, int key, std::uint8_t* dst, int pitch, int x, int y, const rectCTy* r);
// The same through a table of the picture's colours in the native 16-bit layout, built at each call.
void gfx_DrawDib8To16(const sup_DibHeader* dib, int key, std::uint16_t* dst, int pitch, int x, int y, const rectCTy* r);

// Refill of a surface whose restore source is a BMP file: the recorded region of the file drawn
// at the surface's top-left corner.
void gfx_RefillFromBmp(gSurfDxdCTy* surface);
