// Blitters from palettised sources into X1R5G5B5 and A1R5G5B5: all 48 slots the family's own.
// Entries are 1-5-5-5 words; the key compares bits 0-14; copies store bit 15 of the entry. The
// unkeyed copies (slots 1, 7, 9) also serve R5G6B5 (blit_p8_r5g6b5.cpp).
#include "engine/draw/blit_p8.h"

constinit const img_BlitBlock<img_PalSig> img_Blits_P8_X1R5G5B5 = blit::pal::MakeBlock<img_PAL_COL_X1R5G5B5>();
