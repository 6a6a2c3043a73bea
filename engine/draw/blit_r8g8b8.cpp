#include "engine/draw/blit_r8g8b8.h"

namespace {

namespace c = blit::cell;
using blit::Row;

// The per-pixel work of each slot kind by destination. Copy writes 255 into byte 3 of a 4-byte
// destination and sets bit 15 of an A1R5G5B5 one; into X1R5G5B5 a copy keeps bit 15. Blend by a
// and by mask, modulate and subtract on 8-bit channels are the inline rules; the other cells are
// the pel_<Op>_R8G8B8_<Dst> operators (R8G8B8 class for the 4-byte column, bytes 0-2 only).
struct FamilyR8G8B8 {
  using Sig = img_Sig24;
  using Src = pel::R8G8B8;
  //                                 R8G8B8            X8R8G8B8          R5G6B5          X1R5G5B5        A1R5G5B5
  using ScaledCopy       = Row<c::Copy,         c::Copy,         c::Copy,        c::CopyKeepTop, c::Copy>;
  using ScaledAlphaConst = Row<c::BlendByA,     c::BlendByA,     c::Alpha,       c::Alpha,       c::Alpha>;
  using ScaledAdd        = Row<c::Add,          c::Add,          c::Add,         c::Add,         c::Add>;
  using Copy             = Row<c::Copy,         c::Copy,         c::Copy,        c::CopyKeepTop, c::Copy>;
  using AlphaConst       = Row<c::BlendByA,     c::BlendByA,     c::Alpha,       c::Alpha,       c::Alpha>;
  using FadeAdd          = Row<c::FadeAdd,      c::FadeAdd,      c::FadeAdd,     c::FadeAdd,     c::FadeAdd>;
  using AlphaMask        = Row<c::BlendByMask,  c::BlendByMask,  c::Alpha,       c::Alpha,       c::Alpha>;
  using Op4              = Row<c::Modulate,     c::Modulate,     c::Modulate,    c::Modulate,    c::Modulate>;
  using Op5              = Row<c::Modulate2x,   c::Modulate2x,   c::Modulate2x,  c::Modulate2x,  c::Modulate2x>;
  using Op6              = Row<c::Modulate4x,   c::Modulate4x,   c::Modulate4x,  c::Modulate4x,  c::Modulate4x>;
  using Op7              = Row<c::Add,          c::Add,          c::Add,         c::Add,         c::Add>;
  using Op8              = Row<c::AddSigned,    c::AddSigned,    c::AddSigned,   c::AddSigned,   c::AddSigned>;
  using Op9              = Row<c::AddSigned2x,  c::AddSigned2x,  c::AddSigned2x, c::AddSigned2x, c::AddSigned2x>;
  using Op10             = Row<c::Subtract,     c::Subtract,     c::Subtract,    c::Subtract,    c::Subtract>;
  using Op11             = Row<c::AddSmooth,    c::AddSmooth,    c::AddSmooth,   c::AddSmooth,   c::AddSmooth>;
  template <std::size_t I>
  using Op = blit::TypeAt<I, Op4, Op5, Op6, Op7, Op8, Op9, Op10, Op11>;
};

pel_KeyArg24 KeyOf(const imgCTy* src) { return pel_KeyArg24(src->keyColor); }

}  // namespace

constinit const img_BlitBlock<img_Sig24> img_Blits_R8G8B8[img_DIRECT_COLUMNS] = {
    blit::MakeDirectBlock<FamilyR8G8B8, img_COL_R8G8B8>(),   blit::MakeDirectBlock<FamilyR8G8B8, img_COL_X8R8G8B8>(),
    blit::MakeDirectBlock<FamilyR8G8B8, img_COL_R5G6B5>(),   blit::MakeDirectBlock<FamilyR8G8B8, img_COL_X1R5G5B5>(),
    blit::MakeDirectBlock<FamilyR8G8B8, img_COL_A1R5G5B5>(),
};

constinit const img_BlitFamily img_Family_R8G8B8 = img_BlitFamilyOf<img_Sig24, img_Blits_R8G8B8, &KeyOf>::kEntry;
