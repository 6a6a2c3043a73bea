// Members of the direct-colour families that serve more than one (source, destination) pair, and
// the fast members of X8R8G8B8 -> X8R8G8B8 and R5G6B5 -> R5G6B5. Private to the family sources:
// each constant names one instantiation of the member templates, so the owner's block (checked
// against it at compile time) and every block that borrows it hold the same function.
#pragma once

#include "engine/draw/blit_fast.h"
#include "engine/draw/blit_table.h"

namespace blit::shared {

using K16 = pel_KeyArg16;
using AK16 = pel_AlphaKeyArg16;
using pel::A1R5G5B5;
using pel::R5G6B5;
using pel::X1R5G5B5;

// Unkeyed 16-bit members; S is the owner's source, D its destination, W the work.
template <class S, class D, class W>
inline constexpr img_Sig16::ScaledFn kScaled = &ScaledMember<DirectReader<S>, D, W, NoKey, K16>;
template <class S, class D, class W>
inline constexpr img_Sig16::ScaledAlphaFn kScaledAlpha = &ScaledAlphaMember<DirectReader<S>, D, W, NoKey, K16>;
template <class S, class D, class W>
inline constexpr img_Sig16::PlainFn kPlain = &PlainMember<DirectReader<S>, D, W, NoKey, K16>;
template <class S, class D, class W>
inline constexpr img_Sig16::DepthFn kDepth = &DepthMember<DirectReader<S>, D, W, NoKey, K16>;
template <class S, class D, class W>
inline constexpr img_Sig16::AlphaFn kAlpha = &AlphaMember<DirectReader<S>, D, W, NoKey, AK16>;
template <class S, class D, class W>
inline constexpr img_Sig16::MaskFn kMask = &MaskMember<DirectReader<S>, D, W, NoKey, K16>;

// img_BlitScaledCopy_X1R5G5B5_X1R5G5B5: each sampled word stored unchanged; also serves slot 1 of
// R5G6B5 -> R5G6B5 and A1R5G5B5 -> A1R5G5B5.
inline constexpr auto ScaledCopy_X1R5G5B5_X1R5G5B5 = kScaled<X1R5G5B5, X1R5G5B5, cell::RawCopy<X1R5G5B5, X1R5G5B5>>;
// img_BlitCopy_R5G6B5_R5G6B5 and its depth variant: 16-bit word moves; also slots 7 and 9 of
// X1R5G5B5 -> X1R5G5B5 and A1R5G5B5 -> A1R5G5B5.
inline constexpr auto Copy_R5G6B5_R5G6B5 = kPlain<R5G6B5, R5G6B5, cell::RawCopy<R5G6B5, R5G6B5>>;
inline constexpr auto CopyDepth_R5G6B5_R5G6B5 = kDepth<R5G6B5, R5G6B5, cell::RawCopy<R5G6B5, R5G6B5>>;
// img_BlitScaledAlphaConst_A1R5G5B5_A1R5G5B5 (pel_Alpha_X1R5G5B5_X1R5G5B5); also slot 3 of
// X1R5G5B5 -> X1R5G5B5.
inline constexpr auto ScaledAlphaConst_A1R5G5B5_A1R5G5B5 =
    kScaledAlpha<A1R5G5B5, A1R5G5B5, cell::Alpha<X1R5G5B5, X1R5G5B5>>;
// img_BlitAlphaConst_X1R5G5B5_X1R5G5B5 and img_BlitAlphaMask_X1R5G5B5_X1R5G5B5; also slots 11
// and 15 of A1R5G5B5 -> A1R5G5B5.
inline constexpr auto AlphaConst_X1R5G5B5_X1R5G5B5 = kAlpha<X1R5G5B5, X1R5G5B5, cell::Alpha<X1R5G5B5, X1R5G5B5>>;
inline constexpr auto AlphaMask_X1R5G5B5_X1R5G5B5 = kMask<X1R5G5B5, X1R5G5B5, cell::Alpha<X1R5G5B5, X1R5G5B5>>;
// img_BlitCopy_A1R5G5B5_R5G6B5 (with depth), img_BlitAlphaConst_A1R5G5B5_R5G6B5 and
// img_BlitAlphaMask_A1R5G5B5_R5G6B5 (pel_Alpha_X1R5G5B5_R5G6B5); also slots 7, 9, 11 and 15 of
// X1R5G5B5 -> R5G6B5.
inline constexpr auto Copy_A1R5G5B5_R5G6B5 = kPlain<A1R5G5B5, R5G6B5, cell::Copy<A1R5G5B5, R5G6B5>>;
inline constexpr auto CopyDepth_A1R5G5B5_R5G6B5 = kDepth<A1R5G5B5, R5G6B5, cell::Copy<A1R5G5B5, R5G6B5>>;
inline constexpr auto AlphaConst_A1R5G5B5_R5G6B5 = kAlpha<A1R5G5B5, R5G6B5, cell::Alpha<X1R5G5B5, R5G6B5>>;
inline constexpr auto AlphaMask_A1R5G5B5_R5G6B5 = kMask<A1R5G5B5, R5G6B5, cell::Alpha<X1R5G5B5, R5G6B5>>;
// img_BlitScaledCopy_X1R5G5B5_R5G6B5 and img_BlitScaledAlphaConst_X1R5G5B5_R5G6B5; also slots 1
// and 3 of A1R5G5B5 -> R5G6B5.
inline constexpr auto ScaledCopy_X1R5G5B5_R5G6B5 = kScaled<X1R5G5B5, R5G6B5, cell::Copy<X1R5G5B5, R5G6B5>>;
inline constexpr auto ScaledAlphaConst_X1R5G5B5_R5G6B5 =
    kScaledAlpha<X1R5G5B5, R5G6B5, cell::Alpha<X1R5G5B5, R5G6B5>>;

// ---- Fast members ----

// The fast members of one pair: keyed and unkeyed constant alpha (scaled and not) and mask alpha,
// subtract in its four variants and, for 4-byte destinations, modulate x2 in its four.
template <class Sig>
struct FastBlock {
  img_KeyPair<typename Sig::ScaledAlphaFn> scaledAlphaConst;
  img_KeyPair<typename Sig::AlphaFn> alphaConst;
  img_KeyPair<typename Sig::MaskFn> alphaMask;
  bool hasModulate2x = false;
  img_OpMembers<typename Sig::PlainFn, typename Sig::DepthFn> modulate2x;  // empty when the pair has none
  img_OpMembers<typename Sig::PlainFn, typename Sig::DepthFn> subtract;
};

template <class Sig, class S, class D, class W>
constexpr img_OpMembers<typename Sig::PlainFn, typename Sig::DepthFn> OpQuad() {
  using K = typename Sig::Key;
  using Rd = DirectReader<S>;
  return {&PlainMember<Rd, D, W, KeyTest<S>, K>, &PlainMember<Rd, D, W, NoKey, K>, &DepthMember<Rd, D, W, KeyTest<S>, K>,
          &DepthMember<Rd, D, W, NoKey, K>};
}

// Blend is the work of the three blending kinds, Mod2x (or void) of op 5, Sub of op 10.
template <class Sig, class S, class D, class Blend, class Mod2x, class Sub>
constexpr FastBlock<Sig> MakeFastBlock() {
  using K = typename Sig::Key;
  using AK = typename Sig::AlphaKey;
  using Rd = DirectReader<S>;
  using KT = KeyTest<S>;
  FastBlock<Sig> f{};
  f.scaledAlphaConst = {&ScaledAlphaMember<Rd, D, Blend, KT, K>, &ScaledAlphaMember<Rd, D, Blend, NoKey, K>};
  f.alphaConst = {&AlphaMember<Rd, D, Blend, KT, AK>, &AlphaMember<Rd, D, Blend, NoKey, AK>};
  f.alphaMask = {&MaskMember<Rd, D, Blend, KT, K>, &MaskMember<Rd, D, Blend, NoKey, K>};
  if constexpr (!std::is_void_v<Mod2x>) {
    f.hasModulate2x = true;
    f.modulate2x = OpQuad<Sig, S, D, Mod2x>();
  }
  f.subtract = OpQuad<Sig, S, D, Sub>();
  return f;
}

// Puts the fast members into their slots of a family block (2, 3, 10, 11, 14, 15, 20-23 when the
// pair has op-5 members, 40-43).
template <class Sig>
constexpr void PutFast(img_BlitBlock<Sig>& b, const FastBlock<Sig>& f) {
  b.scaledAlphaConst = f.scaledAlphaConst;
  b.alphaConst = f.alphaConst;
  b.alphaMask = f.alphaMask;
  if (f.hasModulate2x) b.ops[img_OP_MODULATE2X - img_OP_MODULATE] = f.modulate2x;
  b.ops[img_OP_SUBTRACT - img_OP_MODULATE] = f.subtract;
}

// Group C: X8R8G8B8 (and A8R8G8B8) into X8R8G8B8 (and A8R8G8B8): the key compares all four bytes,
// the works change bytes 0-2.
inline constexpr FastBlock<img_Sig32> Fast_X8R8G8B8_X8R8G8B8 =
    MakeFastBlock<img_Sig32, pel::X8R8G8B8, pel::X8R8G8B8, cell::FastBlend<pel::X8R8G8B8, pel::X8R8G8B8>,
                  cell::FastModulate2x<pel::X8R8G8B8, pel::X8R8G8B8>, cell::FastSubtract<pel::X8R8G8B8, pel::X8R8G8B8>>();
// Group D: R5G6B5 into R5G6B5: the key compares the whole word; no modulate x2 of its own.
inline constexpr FastBlock<img_Sig16> Fast_R5G6B5_R5G6B5 =
    MakeFastBlock<img_Sig16, R5G6B5, R5G6B5, cell::FastFieldBlend<R5G6B5, R5G6B5>, void,
                  cell::FastSubtract565<R5G6B5, R5G6B5>>();

}  // namespace blit::shared
