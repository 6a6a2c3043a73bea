// Blitters from palettised sources into X8R8G8B8 and A8R8G8B8: 34 of the family's own and the 14
// fast members of group A (one-shift byte blend, modulate x2, subtract on bytes 0-2). Entries are
// the palette entries' 4 bytes; the key compares all four, so a key colour whose alpha byte
// differs from the entries' fourth byte keys out nothing.
#include "engine/draw/blit_p8.h"

namespace {

constexpr img_BlitBlock<img_PalSig> Block() {
  using C = pel::X8R8G8B8;
  namespace c = blit::cell;
  auto b = blit::pal::MakeBlock<img_PAL_COL_X8R8G8B8>();
  blit::pal::PutFast<img_PAL_COL_X8R8G8B8, c::FastBlend<C, C>, c::FastModulate2x<C, C>, c::FastSubtract<C, C>>(b);
  return b;
}

}  // namespace

constinit const img_BlitBlock<img_PalSig> img_Blits_P8_X8R8G8B8 = Block();
