// Clipping of a draw before any blitter runs: the rectangle is cut to the destination, to the
// source and to the mask and depth images that the chosen member reads, so no draw reads or
// writes outside an image. Every pixel left is drawn exactly as the unclipped draw would draw it.
#pragma once

#include "engine/draw/blit_table.h"
#include "engine/image/img.h"

struct img_DrawPlan {
  // The rectangle handed to the dispatcher: source coordinates for unscaled draws; for scaled
  // draws the coordinates in the scaled image, so sample positions stay (j*stepX>>16, i*stepY>>16).
  rectCTy rect{0, 0, 0, 0};
  rectCTy target{0, 0, 0, 0};  // where rect lands in the destination: rect moved by (x, y)
};

// Clips the draw of srcRect of src at (x, y) into dst as choice describes. Returns false, with an
// empty plan at the origin, when nothing is left: the rectangle lies outside an image, or a
// scaled draw's scale is not a finite positive number with a step that fits 32 bits. Scaled
// positions are kept where j*stepX and i*stepY (exact) fall inside the source, which keeps the
// 32-bit products of the loop exact.
bool img_ClipDraw(const imgCTy* src, const imgCTy* dst, int x, int y, const rectCTy& srcRect, const imgDrawPrmCTy* prm,
                  const img_BlitChoice& choice, img_DrawPlan* plan);

// rect cut to img's bounds; an empty rectangle at the origin when nothing is left.
rectCTy img_WithinImage(const rectCTy& rect, const imgCTy* img);
