// The drawing entry of plain images, imgCTy::DrawEx.
//
// PLACEHOLDER: the entry (placing and locking the rectangles) and its two dispatchers with the
// blitter families come next and replace this body. Until then a draw changes nothing.
#include "engine/image/img.h"

void imgCTy::DrawEx(imgCTy*, int, int, const rectCTy*, const imgDrawPrmCTy*) {}
