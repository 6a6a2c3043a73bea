#include "engine/draw/blit_table.h"

// Palettised sources draw nothing until their family is built; it plugs in here and in
// DrawExFromPal, which then builds the palette table in the destination's format and calls the
// family's member for the choice.
constinit const img_BlitFamily* const img_PaletteFamily = nullptr;

void imgCTy::DrawExFromPal(imgCTy*, const rectCTy*, const imgDrawPrmCTy*) {}
