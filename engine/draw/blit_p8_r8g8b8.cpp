// Blitters from palettised sources into R8G8B8: all 48 slots the family's own. Entries are 3
// bytes blue, green, red; the key compares them.
#include "engine/draw/blit_p8.h"

constinit const img_BlitBlock<img_PalSig> img_Blits_P8_R8G8B8 = blit::pal::MakeBlock<img_PAL_COL_R8G8B8>();
