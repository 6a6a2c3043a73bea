#include "engine/draw/blit_a1r5g5b5.h"

#include "engine/draw/blit_shared.h"

namespace {

namespace c = blit::cell;
namespace sh = blit::shared;
using blit::Row;

// The blends that call the X1R5G5B5 operators: pel_Alpha_X1R5G5B5_R5G6B5 into R5G6B5 and
// pel_Alpha_X1R5G5B5_X1R5G5B5 into A1R5G5B5 (same fields; bit 15 of the destination kept).
template <class S, class D>
using AlphaX1 = blit::FieldBlend<pel::X1R5G5B5, std::conditional_t<D::kId == pel_FMT_A1R5G5B5, pel::X1R5G5B5, D>>;

// The per-pixel work of each slot kind by destination, from an A1R5G5B5 word (bit 15 is read
// only by the key test and the copies into 4-byte and A1R5G5B5 destinations). Copies: into
// R8G8B8 bytes 0-2; into X8R8G8B8 byte 3 = 255 or 0 by bit 15; into R5G6B5 the narrowed word;
// into X1R5G5B5 bits 0-14 with bit 15 kept; into A1R5G5B5 the word unchanged. Modulate into
// 8-bit channels is the inline rule; the other cells are the pel_<Op>_A1R5G5B5_<Dst> operators
// (R8G8B8 class for the 4-byte column), the blends into R5G6B5 and A1R5G5B5 the X1R5G5B5 ones.
struct FamilyA1R5G5B5 {
  using Sig = img_Sig16;
  using Src = pel::A1R5G5B5;
  //                            R8G8B8          X8R8G8B8              R5G6B5          X1R5G5B5        A1R5G5B5
  using ScaledCopy       = Row<c::Copy,        c::CopyTopFromSource, c::Copy,        c::CopyKeepTop, c::RawCopy>;
  using ScaledAlphaConst = Row<c::Alpha,       c::Alpha,             AlphaX1,        c::Alpha,       AlphaX1>;
  using ScaledAdd        = Row<c::Add,         c::Add,               c::Add,         c::Add,         c::Add>;
  using Copy             = Row<c::Copy,        c::CopyTopFromSource, c::Copy,        c::CopyKeepTop, c::RawCopy>;
  using AlphaConst       = Row<c::Alpha,       c::Alpha,             AlphaX1,        c::Alpha,       AlphaX1>;
  using FadeAdd          = Row<c::FadeAdd,     c::FadeAdd,           c::FadeAdd,     c::FadeAdd,     c::FadeAdd>;
  using AlphaMask        = Row<c::Alpha,       c::Alpha,             AlphaX1,        c::Alpha,       AlphaX1>;
  using Op4              = Row<c::Modulate,    c::Modulate,          c::Modulate,    c::Modulate,    c::Modulate>;
  using Op5              = Row<c::Modulate2x,  c::Modulate2x,        c::Modulate2x,  c::Modulate2x,  c::Modulate2x>;
  using Op6              = Row<c::Modulate4x,  c::Modulate4x,        c::Modulate4x,  c::Modulate4x,  c::Modulate4x>;
  using Op7              = Row<c::Add,         c::Add,               c::Add,         c::Add,         c::Add>;
  using Op8              = Row<c::AddSigned,   c::AddSigned,         c::AddSigned,   c::AddSigned,   c::AddSigned>;
  using Op9              = Row<c::AddSigned2x, c::AddSigned2x,       c::AddSigned2x, c::AddSigned2x, c::AddSigned2x>;
  using Op10             = Row<c::Subtract,    c::Subtract,          c::Subtract,    c::Subtract,    c::Subtract>;
  using Op11             = Row<c::AddSmooth,   c::AddSmooth,         c::AddSmooth,   c::AddSmooth,   c::AddSmooth>;
  template <std::size_t I>
  using Op = blit::TypeAt<I, Op4, Op5, Op6, Op7, Op8, Op9, Op10, Op11>;
};

// A1R5G5B5 -> R5G6B5: the unkeyed scaled copy and scaled constant alpha are X1R5G5B5 ->
// R5G6B5's; its own unkeyed copy, copy with depth, constant alpha and mask alpha serve that pair.
constexpr img_BlitBlock<img_Sig16> ToR5G6B5() {
  auto b = blit::MakeDirectBlock<FamilyA1R5G5B5, img_COL_R5G6B5>();
  b.scaledCopy.plain = sh::ScaledCopy_X1R5G5B5_R5G6B5;
  b.scaledAlphaConst.plain = sh::ScaledAlphaConst_X1R5G5B5_R5G6B5;
  return b;
}
// A1R5G5B5 -> A1R5G5B5: the unkeyed scaled copy, constant alpha and mask alpha are X1R5G5B5 ->
// X1R5G5B5's, the unkeyed copies the R5G6B5 word moves; its own unkeyed scaled constant alpha
// serves X1R5G5B5 -> X1R5G5B5.
constexpr img_BlitBlock<img_Sig16> ToA1R5G5B5() {
  auto b = blit::MakeDirectBlock<FamilyA1R5G5B5, img_COL_A1R5G5B5>();
  b.scaledCopy.plain = sh::ScaledCopy_X1R5G5B5_X1R5G5B5;
  b.copy.plain = sh::Copy_R5G6B5_R5G6B5;
  b.copyDepth.plain = sh::CopyDepth_R5G6B5_R5G6B5;
  b.alphaConst.plain = sh::AlphaConst_X1R5G5B5_X1R5G5B5;
  b.alphaMask.plain = sh::AlphaMask_X1R5G5B5_X1R5G5B5;
  return b;
}
constexpr img_BlitBlock<img_Sig16> kToR5G6B5 = ToR5G6B5();
constexpr img_BlitBlock<img_Sig16> kToA1R5G5B5 = ToA1R5G5B5();
static_assert(kToR5G6B5.copy.plain == sh::Copy_A1R5G5B5_R5G6B5);
static_assert(kToR5G6B5.copyDepth.plain == sh::CopyDepth_A1R5G5B5_R5G6B5);
static_assert(kToR5G6B5.alphaConst.plain == sh::AlphaConst_A1R5G5B5_R5G6B5);
static_assert(kToR5G6B5.alphaMask.plain == sh::AlphaMask_A1R5G5B5_R5G6B5);
static_assert(kToA1R5G5B5.scaledAlphaConst.plain == sh::ScaledAlphaConst_A1R5G5B5_A1R5G5B5);

// pel_MakeKey_A1R5G5B5 of the key colour: its fields with bit 15 set; all 16 bits are compared,
// so a pixel whose bit 15 is clear is never left.
pel_KeyArg16 KeyOf(const imgCTy* src) {
  std::uint8_t word[2] = {0, 0};
  pel_MakeKey_A1R5G5B5(word, src->keyColor);
  return pel_KeyArg16(word);
}

}  // namespace

constinit const img_BlitBlock<img_Sig16> img_Blits_A1R5G5B5[img_DIRECT_COLUMNS] = {
    blit::MakeDirectBlock<FamilyA1R5G5B5, img_COL_R8G8B8>(), blit::MakeDirectBlock<FamilyA1R5G5B5, img_COL_X8R8G8B8>(),
    kToR5G6B5,                                               blit::MakeDirectBlock<FamilyA1R5G5B5, img_COL_X1R5G5B5>(),
    kToA1R5G5B5,
};

constinit const img_BlitFamily img_Family_A1R5G5B5 = img_BlitFamilyOf<img_Sig16, img_Blits_A1R5G5B5, &KeyOf>::kEntry;
