// Blitters from palettised sources into R5G6B5: 35 of the family's own (its keyed copies compare
// all 16 bits of the entry), the 10 fast members of group B (field blend at the 5-6-5 widths,
// pel_Subtract_R5G6B5_R5G6B5) and, in slots 1, 7 and 9, the unkeyed X1R5G5B5 copies, which move
// the 16-bit entries unchanged.
#include "engine/draw/blit_p8.h"

namespace {

constexpr img_BlitBlock<img_PalSig> Block() {
  using C = pel::R5G6B5;
  namespace c = blit::cell;
  namespace pal = blit::pal;
  constexpr int kOwner = img_PAL_COL_X1R5G5B5;
  using P = pal::Pel<kOwner>;
  using OwnerScaledCopy = pal::FamilyP8::ScaledCopy::Cell<kOwner, P, P>;  // the X1R5G5B5 column's cells
  using OwnerCopy = pal::FamilyP8::Copy::Cell<kOwner, P, P>;
  auto b = pal::MakeBlock<img_PAL_COL_R5G6B5>();
  pal::PutFast<img_PAL_COL_R5G6B5, c::FastFieldBlend<C, C>, void, c::FastSubtract565<C, C>>(b);
  b.scaledCopy.plain = pal::kScaledNoKey<kOwner, OwnerScaledCopy>;
  b.copy.plain = pal::kPlainNoKey<kOwner, OwnerCopy>;
  b.copyDepth.plain = pal::kDepthNoKey<kOwner, OwnerCopy>;
  return b;
}

}  // namespace

constinit const img_BlitBlock<img_PalSig> img_Blits_P8_R5G6B5 = Block();
