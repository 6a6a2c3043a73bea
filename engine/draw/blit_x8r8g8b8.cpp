#include "engine/draw/blit_x8r8g8b8.h"

#include "engine/draw/blit_shared.h"
#include "engine/draw/blit_vector.h"

namespace {

namespace c = blit::cell;
using blit::Row;

// pel_Add_R8G8B8_R8G8B8 between 4-byte pixels, whole unkeyed runs on vectors.
template <class S, class D>
using Add4 = blit::SaturatingAddRun<c::Add<S, D>, S, D>;

// The per-pixel work of each slot kind by destination, from a 4-byte source (X8R8G8B8 or
// A8R8G8B8; its fourth byte never weights anything). Copies: into R8G8B8 bytes 0-2; into
// X8R8G8B8 all four bytes, the fourth unchanged; into R5G6B5 the narrowed word; into X1R5G5B5
// bit 15 kept; into A1R5G5B5 bit 15 = fourth byte >> 7. Blend by a and by mask, modulate and
// subtract on 8-bit channels are the inline rules; the other cells are the pel_<Op>_R8G8B8_<Dst>
// operators on bytes 0-2 (the blends into A1R5G5B5 pel_Alpha_A8R8G8B8_A1R5G5B5, the same
// arithmetic). The Fast cells are the fast members of X8R8G8B8 -> X8R8G8B8.
struct FamilyX8R8G8B8 {
  using Sig = img_Sig32;
  using Src = pel::X8R8G8B8;
  //                            R8G8B8          X8R8G8B8               R5G6B5          X1R5G5B5        A1R5G5B5
  using ScaledCopy       = Row<c::Copy,        c::CopyTopFromSource,  c::Copy,        c::CopyKeepTop, c::CopyTopFromSource>;
  using ScaledAlphaConst = Row<c::BlendByA,    c::FastBlend,          c::Alpha,       c::Alpha,       c::Alpha>;
  using ScaledAdd        = Row<c::Add,         Add4,                  c::Add,         c::Add,         c::Add>;
  using Copy             = Row<c::Copy,        c::CopyTopFromSource,  c::Copy,        c::CopyKeepTop, c::CopyTopFromSource>;
  using AlphaConst       = Row<c::BlendByA,    c::FastBlend,          c::Alpha,       c::Alpha,       c::Alpha>;
  using FadeAdd          = Row<c::FadeAdd,     c::FadeAdd,            c::FadeAdd,     c::FadeAdd,     c::FadeAdd>;
  using AlphaMask        = Row<c::BlendByMask, c::FastBlend,          c::Alpha,       c::Alpha,       c::Alpha>;
  using Op4              = Row<c::Modulate,    c::Modulate,           c::Modulate,    c::Modulate,    c::Modulate>;
  using Op5              = Row<c::Modulate2x,  c::FastModulate2x,     c::Modulate2x,  c::Modulate2x,  c::Modulate2x>;
  using Op6              = Row<c::Modulate4x,  c::Modulate4x,         c::Modulate4x,  c::Modulate4x,  c::Modulate4x>;
  using Op7              = Row<c::Add,         Add4,                  c::Add,         c::Add,         c::Add>;
  using Op8              = Row<c::AddSigned,   c::AddSigned,          c::AddSigned,   c::AddSigned,   c::AddSigned>;
  using Op9              = Row<c::AddSigned2x, c::AddSigned2x,        c::AddSigned2x, c::AddSigned2x, c::AddSigned2x>;
  using Op10             = Row<c::Subtract,    c::FastSubtract,       c::Subtract,    c::Subtract,    c::Subtract>;
  using Op11             = Row<c::AddSmooth,   c::AddSmooth,          c::AddSmooth,   c::AddSmooth,   c::AddSmooth>;
  template <std::size_t I>
  using Op = blit::TypeAt<I, Op4, Op5, Op6, Op7, Op8, Op9, Op10, Op11>;
};

// X8R8G8B8 -> X8R8G8B8 with the fast members in slots 2, 3, 10, 11, 14, 15, 20-23 and 40-43.
constexpr img_BlitBlock<img_Sig32> FastPairBlock() {
  auto b = blit::MakeDirectBlock<FamilyX8R8G8B8, img_COL_X8R8G8B8>();
  blit::shared::PutFast(b, blit::shared::Fast_X8R8G8B8_X8R8G8B8);
  return b;
}

// The key is the whole 32-bit key colour, fourth byte included.
pel_KeyArg32 KeyOf(const imgCTy* src) { return pel_KeyArg32(src->keyColor); }

}  // namespace

constinit const img_BlitBlock<img_Sig32> img_Blits_X8R8G8B8[img_DIRECT_COLUMNS] = {
    blit::MakeDirectBlock<FamilyX8R8G8B8, img_COL_R8G8B8>(),  FastPairBlock(),
    blit::MakeDirectBlock<FamilyX8R8G8B8, img_COL_R5G6B5>(),  blit::MakeDirectBlock<FamilyX8R8G8B8, img_COL_X1R5G5B5>(),
    blit::MakeDirectBlock<FamilyX8R8G8B8, img_COL_A1R5G5B5>(),
};

constinit const img_BlitFamily img_Family_X8R8G8B8 = img_BlitFamilyOf<img_Sig32, img_Blits_X8R8G8B8, &KeyOf>::kEntry;
