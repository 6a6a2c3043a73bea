#include "engine/draw/blit_x1r5g5b5.h"

#include "engine/draw/blit_shared.h"

namespace {

namespace c = blit::cell;
namespace sh = blit::shared;
using blit::Row;

// The per-pixel work of each slot kind by destination, from an X1R5G5B5 word (bit 15 carries
// nothing; the fields widen by << 3, green into R5G6B5 by << 1). Copies: into R8G8B8 bytes 0-2;
// into X8R8G8B8 byte 3 = 255; into R5G6B5 the narrowed word; into X1R5G5B5 the word unchanged,
// bit 15 included; into A1R5G5B5 bits 0-14 with bit 15 set. Modulate into 8-bit channels is the
// inline rule; the other cells are the pel_<Op>_X1R5G5B5_<Dst> operators (R8G8B8 class for the
// 4-byte column).
struct FamilyX1R5G5B5 {
  using Sig = img_Sig16;
  using Src = pel::X1R5G5B5;
  //                            R8G8B8          X8R8G8B8        R5G6B5          X1R5G5B5        A1R5G5B5
  using ScaledCopy       = Row<c::Copy,        c::Copy,        c::Copy,        c::RawCopy,     c::Copy>;
  using ScaledAlphaConst = Row<c::Alpha,       c::Alpha,       c::Alpha,       c::Alpha,       c::Alpha>;
  using ScaledAdd        = Row<c::Add,         c::Add,         c::Add,         c::Add,         c::Add>;
  using Copy             = Row<c::Copy,        c::Copy,        c::Copy,        c::RawCopy,     c::Copy>;
  using AlphaConst       = Row<c::Alpha,       c::Alpha,       c::Alpha,       c::Alpha,       c::Alpha>;
  using FadeAdd          = Row<c::FadeAdd,     c::FadeAdd,     c::FadeAdd,     c::FadeAdd,     c::FadeAdd>;
  using AlphaMask        = Row<c::Alpha,       c::Alpha,       c::Alpha,       c::Alpha,       c::Alpha>;
  using Op4              = Row<c::Modulate,    c::Modulate,    c::Modulate,    c::Modulate,    c::Modulate>;
  using Op5              = Row<c::Modulate2x,  c::Modulate2x,  c::Modulate2x,  c::Modulate2x,  c::Modulate2x>;
  using Op6              = Row<c::Modulate4x,  c::Modulate4x,  c::Modulate4x,  c::Modulate4x,  c::Modulate4x>;
  using Op7              = Row<c::Add,         c::Add,         c::Add,         c::Add,         c::Add>;
  using Op8              = Row<c::AddSigned,   c::AddSigned,   c::AddSigned,   c::AddSigned,   c::AddSigned>;
  using Op9              = Row<c::AddSigned2x, c::AddSigned2x, c::AddSigned2x, c::AddSigned2x, c::AddSigned2x>;
  using Op10             = Row<c::Subtract,    c::Subtract,    c::Subtract,    c::Subtract,    c::Subtract>;
  using Op11             = Row<c::AddSmooth,   c::AddSmooth,   c::AddSmooth,   c::AddSmooth,   c::AddSmooth>;
  template <std::size_t I>
  using Op = blit::TypeAt<I, Op4, Op5, Op6, Op7, Op8, Op9, Op10, Op11>;
};

// X1R5G5B5 -> R5G6B5: the unkeyed copy, copy with depth, constant alpha and mask alpha are
// A1R5G5B5 -> R5G6B5's; its own unkeyed scaled copy and scaled constant alpha serve that pair.
constexpr img_BlitBlock<img_Sig16> ToR5G6B5() {
  auto b = blit::MakeDirectBlock<FamilyX1R5G5B5, img_COL_R5G6B5>();
  b.copy.plain = sh::Copy_A1R5G5B5_R5G6B5;
  b.copyDepth.plain = sh::CopyDepth_A1R5G5B5_R5G6B5;
  b.alphaConst.plain = sh::AlphaConst_A1R5G5B5_R5G6B5;
  b.alphaMask.plain = sh::AlphaMask_A1R5G5B5_R5G6B5;
  return b;
}
// X1R5G5B5 -> X1R5G5B5: the unkeyed scaled constant alpha is A1R5G5B5 -> A1R5G5B5's, the
// unkeyed copies the R5G6B5 word moves; its own unkeyed scaled copy, constant alpha and mask
// alpha serve A1R5G5B5 -> A1R5G5B5 (and the scaled copy R5G6B5 -> R5G6B5).
constexpr img_BlitBlock<img_Sig16> ToX1R5G5B5() {
  auto b = blit::MakeDirectBlock<FamilyX1R5G5B5, img_COL_X1R5G5B5>();
  b.scaledAlphaConst.plain = sh::ScaledAlphaConst_A1R5G5B5_A1R5G5B5;
  b.copy.plain = sh::Copy_R5G6B5_R5G6B5;
  b.copyDepth.plain = sh::CopyDepth_R5G6B5_R5G6B5;
  return b;
}
constexpr img_BlitBlock<img_Sig16> kToR5G6B5 = ToR5G6B5();
constexpr img_BlitBlock<img_Sig16> kToX1R5G5B5 = ToX1R5G5B5();
static_assert(kToR5G6B5.scaledCopy.plain == sh::ScaledCopy_X1R5G5B5_R5G6B5);
static_assert(kToR5G6B5.scaledAlphaConst.plain == sh::ScaledAlphaConst_X1R5G5B5_R5G6B5);
static_assert(kToX1R5G5B5.scaledCopy.plain == sh::ScaledCopy_X1R5G5B5_X1R5G5B5);
static_assert(kToX1R5G5B5.alphaConst.plain == sh::AlphaConst_X1R5G5B5_X1R5G5B5);
static_assert(kToX1R5G5B5.alphaMask.plain == sh::AlphaMask_X1R5G5B5_X1R5G5B5);

// The key colour narrowed to 1-5-5-5 (pel_Conv_R8G8B8_X1R5G5B5); bits 0-14 are compared.
pel_KeyArg16 KeyOf(const imgCTy* src) {
  std::uint8_t word[2] = {0, 0};
  pel_Conv_R8G8B8_X1R5G5B5(word, src->keyColor);
  return pel_KeyArg16(word);
}

}  // namespace

constinit const img_BlitBlock<img_Sig16> img_Blits_X1R5G5B5[img_DIRECT_COLUMNS] = {
    blit::MakeDirectBlock<FamilyX1R5G5B5, img_COL_R8G8B8>(), blit::MakeDirectBlock<FamilyX1R5G5B5, img_COL_X8R8G8B8>(),
    kToR5G6B5,                                               kToX1R5G5B5,
    blit::MakeDirectBlock<FamilyX1R5G5B5, img_COL_A1R5G5B5>(),
};

constinit const img_BlitFamily img_Family_X1R5G5B5 = img_BlitFamilyOf<img_Sig16, img_Blits_X1R5G5B5, &KeyOf>::kEntry;
