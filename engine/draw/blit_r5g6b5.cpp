#include "engine/draw/blit_r5g6b5.h"

#include "engine/draw/blit_shared.h"

namespace {

namespace c = blit::cell;
using blit::Row;

// The per-pixel work of each slot kind by destination, from a 5-6-5 word widened by shifts
// (0xFFFF gives 248, 252, 248). Copies: into R8G8B8 bytes 0-2; into X8R8G8B8 byte 3 = 255; into
// R5G6B5 the word unchanged; into X1R5G5B5 green >> 1 with bit 15 kept; into A1R5G5B5 the same
// with bit 15 set. Modulate into 8-bit channels is the inline rule; the other cells are the
// pel_<Op>_R5G6B5_<Dst> operators (R8G8B8 class for the 4-byte column, bytes 0-2 only). The Fast
// cells are the fast members of R5G6B5 -> R5G6B5.
struct FamilyR5G6B5 {
  using Sig = img_Sig16;
  using Src = pel::R5G6B5;
  //                            R8G8B8          X8R8G8B8        R5G6B5              X1R5G5B5        A1R5G5B5
  using ScaledCopy       = Row<c::Copy,        c::Copy,        c::RawCopy,         c::CopyKeepTop, c::Copy>;
  using ScaledAlphaConst = Row<c::Alpha,       c::Alpha,       c::FastFieldBlend,  c::Alpha,       c::Alpha>;
  using ScaledAdd        = Row<c::Add,         c::Add,         c::Add,             c::Add,         c::Add>;
  using Copy             = Row<c::Copy,        c::Copy,        c::RawCopy,         c::CopyKeepTop, c::Copy>;
  using AlphaConst       = Row<c::Alpha,       c::Alpha,       c::FastFieldBlend,  c::Alpha,       c::Alpha>;
  using FadeAdd          = Row<c::FadeAdd,     c::FadeAdd,     c::FadeAdd,         c::FadeAdd,     c::FadeAdd>;
  using AlphaMask        = Row<c::Alpha,       c::Alpha,       c::FastFieldBlend,  c::Alpha,       c::Alpha>;
  using Op4              = Row<c::Modulate,    c::Modulate,    c::Modulate,        c::Modulate,    c::Modulate>;
  using Op5              = Row<c::Modulate2x,  c::Modulate2x,  c::Modulate2x,      c::Modulate2x,  c::Modulate2x>;
  using Op6              = Row<c::Modulate4x,  c::Modulate4x,  c::Modulate4x,      c::Modulate4x,  c::Modulate4x>;
  using Op7              = Row<c::Add,         c::Add,         c::Add,             c::Add,         c::Add>;
  using Op8              = Row<c::AddSigned,   c::AddSigned,   c::AddSigned,       c::AddSigned,   c::AddSigned>;
  using Op9              = Row<c::AddSigned2x, c::AddSigned2x, c::AddSigned2x,     c::AddSigned2x, c::AddSigned2x>;
  using Op10             = Row<c::Subtract,    c::Subtract,    c::FastSubtract565, c::Subtract,    c::Subtract>;
  using Op11             = Row<c::AddSmooth,   c::AddSmooth,   c::AddSmooth,       c::AddSmooth,   c::AddSmooth>;
  template <std::size_t I>
  using Op = blit::TypeAt<I, Op4, Op5, Op6, Op7, Op8, Op9, Op10, Op11>;
};

// R5G6B5 -> R5G6B5: 37 members of its own; the fast members in slots 2, 3, 10, 11, 14, 15 and
// 40-43; slot 1 the scaled word copy of X1R5G5B5 -> X1R5G5B5.
constexpr img_BlitBlock<img_Sig16> OwnPairBlock() {
  auto b = blit::MakeDirectBlock<FamilyR5G6B5, img_COL_R5G6B5>();
  blit::shared::PutFast(b, blit::shared::Fast_R5G6B5_R5G6B5);
  b.scaledCopy.plain = blit::shared::ScaledCopy_X1R5G5B5_X1R5G5B5;
  return b;
}
constexpr img_BlitBlock<img_Sig16> kOwnPair = OwnPairBlock();
// The word copies that also serve X1R5G5B5 and A1R5G5B5 into themselves.
static_assert(kOwnPair.copy.plain == blit::shared::Copy_R5G6B5_R5G6B5);
static_assert(kOwnPair.copyDepth.plain == blit::shared::CopyDepth_R5G6B5_R5G6B5);

// The key colour narrowed to 5-6-5 (pel_Conv_R8G8B8_R5G6B5); all 16 bits are compared.
pel_KeyArg16 KeyOf(const imgCTy* src) {
  std::uint8_t word[2] = {0, 0};
  pel_Conv_R8G8B8_R5G6B5(word, src->keyColor);
  return pel_KeyArg16(word);
}

}  // namespace

constinit const img_BlitBlock<img_Sig16> img_Blits_R5G6B5[img_DIRECT_COLUMNS] = {
    blit::MakeDirectBlock<FamilyR5G6B5, img_COL_R8G8B8>(), blit::MakeDirectBlock<FamilyR5G6B5, img_COL_X8R8G8B8>(),
    kOwnPair,                                              blit::MakeDirectBlock<FamilyR5G6B5, img_COL_X1R5G5B5>(),
    blit::MakeDirectBlock<FamilyR5G6B5, img_COL_A1R5G5B5>(),
};

constinit const img_BlitFamily img_Family_R5G6B5 = img_BlitFamilyOf<img_Sig16, img_Blits_R5G6B5, &KeyOf>::kEntry;
