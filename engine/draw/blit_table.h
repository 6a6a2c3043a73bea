// Blitter members and their dispatch tables.
//
// Every (source, destination) pair of formats has one block of 48 member slots, always in this
// order (k = keyed member, n = unkeyed member):
//
//   0, 1    scaled copy               k, n      (src, dst, rect, scaleX, scaleY, key)
//   2, 3    scaled constant alpha     k, n      (src, dst, rect, scaleX, scaleY, a, key)
//   4, 5    scaled add                k, n      (src, dst, rect, scaleX, scaleY, key)
//   6, 7    copy                      k, n      (src, dst, rect, &key)
//   8, 9    copy with depth test      k, n      (src, dst, srcDepth, dstDepth, rect, key)
//   10, 11  constant alpha            k, n      (src, dst, rect, &{a; key})
//   12, 13  fade and add (op 12)      k, n      (src, dst, rect, &{a; key})
//   14, 15  mask alpha                k, n      (src, dst, rect, mask, &key)
//   16+4i.. ops 4 + i (i = 0..7)      k, n, k + depth, n + depth
//
// A member is named img_Blit<Op>_<Src>_<Dst>[_Key][_Depth] or img_BlitScaled<Op>_<Src>_<Dst>[_Key]
// and takes the argument list of its slot. A block's argument types come from a signature set
// (Sig), which names the keyed member types (ScaledFn, ...) and the unkeyed ones (ScaledNoKeyFn,
// ...): img_DirectSig for true-colour sources (key by address in unscaled members without depth,
// by value elsewhere; unkeyed members take the same list and do not read the key); palettised
// sources bring a set of their own with the same block layout (blit_p8.h).
//
// A family builds its blocks from a table with one row per slot kind and one column per
// destination (see blit_r8g8b8.cpp); a block cell may instead hold another pair's member (a shared
// slot) or a fast member, by patching the built block before it is stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>

#include "engine/draw/blit_kernels.h"
#include "engine/draw/blit_loops.h"
#include "engine/image/img.h"
#include "engine/image/pel_conv.h"

// Any member, for comparing and testing; call it only through its own type.
using img_AnyFn = void (*)();

// First slot of each slot kind; the unkeyed member is the next slot.
inline constexpr int img_SLOT_SCALED_COPY = 0;
inline constexpr int img_SLOT_SCALED_ALPHA_CONST = 2;
inline constexpr int img_SLOT_SCALED_ADD = 4;
inline constexpr int img_SLOT_COPY = 6;
inline constexpr int img_SLOT_COPY_DEPTH = 8;
inline constexpr int img_SLOT_ALPHA_CONST = 10;
inline constexpr int img_SLOT_FADE_ADD = 12;
inline constexpr int img_SLOT_ALPHA_MASK = 14;
inline constexpr int img_SLOT_OPS = 16;  // op 4 + i at 16 + 4i: key, no key, key + depth, depth
inline constexpr int img_SLOT_COUNT = 48;

constexpr bool img_SlotIsScaled(int slot) { return slot >= 0 && slot < img_SLOT_COPY; }
constexpr bool img_SlotReadsMask(int slot) { return slot == img_SLOT_ALPHA_MASK || slot == img_SLOT_ALPHA_MASK + 1; }
constexpr bool img_SlotHasDepth(int slot) {
  return slot == img_SLOT_COPY_DEPTH || slot == img_SLOT_COPY_DEPTH + 1 ||
         (slot >= img_SLOT_OPS && slot < img_SLOT_COUNT && (slot - img_SLOT_OPS) % 4 >= 2);
}
constexpr bool img_SlotIsKeyed(int slot) { return slot >= 0 && slot % 2 == 0; }

// The slot that serves a draw op: -1 when none does. op 13 is always a scaled copy; the scaled
// flag serves ops 0, 13, 14 (copy), 1, 15 (constant alpha) and 7 (add) only; a source depth image
// selects the depth variants of copy and ops 4 to 11 and is ignored elsewhere.
constexpr int img_SlotFor(int op, bool scaled, bool keyed, bool srcDepth) {
  const int k = keyed ? 0 : 1;
  if (scaled || op == img_OP_BLEND_SCALED) {
    switch (op) {
      case img_OP_COPY:
      case img_OP_BLEND_SCALED:
      case img_OP_BLEND: return img_SLOT_SCALED_COPY + k;
      case img_OP_ALPHA_CONST:
      case img_OP_BLEND_CONST: return img_SLOT_SCALED_ALPHA_CONST + k;
      case img_OP_ADD: return img_SLOT_SCALED_ADD + k;
      default: return -1;
    }
  }
  switch (op) {
    case img_OP_COPY:
    case img_OP_BLEND: return (srcDepth ? img_SLOT_COPY_DEPTH : img_SLOT_COPY) + k;
    case img_OP_ALPHA_CONST:
    case img_OP_BLEND_CONST: return img_SLOT_ALPHA_CONST + k;
    case img_OP_ALPHA_MASK: return img_SLOT_ALPHA_MASK + k;
    case img_OP_FADE_ADD: return img_SLOT_FADE_ADD + k;
    default: break;
  }
  if (op >= img_OP_MODULATE && op <= img_OP_ADD_SMOOTH) {
    return img_SLOT_OPS + 4 * (op - img_OP_MODULATE) + (srcDepth ? 2 : 0) + k;
  }
  return -1;
}

// ---- Blocks ----

// A keyed member and the unkeyed one of its slot pair; their types differ where a signature set's
// unkeyed members take no key argument.
template <class F, class N = F>
struct img_KeyPair {
  F key = nullptr;
  N plain = nullptr;
};
template <class Plain, class Depth, class PlainNoKey = Plain, class DepthNoKey = Depth>
struct img_OpMembers {
  Plain key = nullptr;
  PlainNoKey plain = nullptr;
  Depth keyDepth = nullptr;
  DepthNoKey depth = nullptr;
};

template <class Sig>
struct img_BlitBlock {
  img_KeyPair<typename Sig::ScaledFn, typename Sig::ScaledNoKeyFn> scaledCopy;                  // slots 0, 1
  img_KeyPair<typename Sig::ScaledAlphaFn, typename Sig::ScaledAlphaNoKeyFn> scaledAlphaConst;  // 2, 3
  img_KeyPair<typename Sig::ScaledFn, typename Sig::ScaledNoKeyFn> scaledAdd;                   // 4, 5
  img_KeyPair<typename Sig::PlainFn, typename Sig::PlainNoKeyFn> copy;                          // 6, 7
  img_KeyPair<typename Sig::DepthFn, typename Sig::DepthNoKeyFn> copyDepth;                     // 8, 9
  img_KeyPair<typename Sig::AlphaFn, typename Sig::AlphaNoKeyFn> alphaConst;                    // 10, 11
  img_KeyPair<typename Sig::AlphaFn, typename Sig::AlphaNoKeyFn> fadeAdd;                       // 12, 13
  img_KeyPair<typename Sig::MaskFn, typename Sig::MaskNoKeyFn> alphaMask;                       // 14, 15
  img_OpMembers<typename Sig::PlainFn, typename Sig::DepthFn, typename Sig::PlainNoKeyFn, typename Sig::DepthNoKeyFn>
      ops[8];  // 16 to 47

  // The member in a slot, null when the slot is empty or out of range.
  img_AnyFn Member(int slot) const {
    auto any = [](auto fn) { return reinterpret_cast<img_AnyFn>(fn); };
    auto pick = [&](const auto& pair) { return slot % 2 == 0 ? any(pair.key) : any(pair.plain); };
    if (slot < 0 || slot >= img_SLOT_COUNT) return nullptr;
    if (slot >= img_SLOT_OPS) {
      const auto& o = ops[(slot - img_SLOT_OPS) / 4];
      switch ((slot - img_SLOT_OPS) % 4) {
        case 0: return any(o.key);
        case 1: return any(o.plain);
        case 2: return any(o.keyDepth);
        default: return any(o.depth);
      }
    }
    switch (slot / 2) {
      case 0: return pick(scaledCopy);
      case 1: return pick(scaledAlphaConst);
      case 2: return pick(scaledAdd);
      case 3: return pick(copy);
      case 4: return pick(copyDepth);
      case 5: return pick(alphaConst);
      case 6: return pick(fadeAdd);
      default: return pick(alphaMask);
    }
  }
};

// ---- Argument lists of true-colour sources ----

// The key word of a key argument, in the source's pixel policy.
inline std::uint32_t img_KeyWord(const pel_KeyArg24& k) { return pel::R8G8B8::Load(k.key); }
inline std::uint32_t img_KeyWord(const pel_KeyArg32& k) { return k.key; }
inline std::uint16_t img_KeyWord(const pel_KeyArg16& k) { return k.key; }
inline std::uint32_t img_KeyWord(const pel_AlphaKeyArg24& k) { return pel::R8G8B8::Load(k.key); }
inline std::uint32_t img_KeyWord(const pel_AlphaKeyArg32& k) { return k.key; }
inline std::uint16_t img_KeyWord(const pel_AlphaKeyArg16& k) { return k.key; }

template <class K, class AK>
struct img_DirectSig {
  using Key = K;
  using AlphaKey = AK;
  using ScaledFn = void (*)(imgCTy* src, imgCTy* dst, const rectCTy* rect, float scaleX, float scaleY, K key);
  using ScaledAlphaFn = void (*)(imgCTy* src, imgCTy* dst, const rectCTy* rect, float scaleX, float scaleY, int a, K key);
  using PlainFn = void (*)(imgCTy* src, imgCTy* dst, const rectCTy* rect, const K* key);
  using DepthFn = void (*)(imgCTy* src, imgCTy* dst, imgCTy* srcDepth, imgCTy* dstDepth, const rectCTy* rect, K key);
  using AlphaFn = void (*)(imgCTy* src, imgCTy* dst, const rectCTy* rect, const AK* alphaKey);
  using MaskFn = void (*)(imgCTy* src, imgCTy* dst, const rectCTy* rect, imgCTy* mask, const K* key);
  // Unkeyed members take the same lists.
  using ScaledNoKeyFn = ScaledFn;
  using ScaledAlphaNoKeyFn = ScaledAlphaFn;
  using PlainNoKeyFn = PlainFn;
  using DepthNoKeyFn = DepthFn;
  using AlphaNoKeyFn = AlphaFn;
  using MaskNoKeyFn = MaskFn;

  // Calls the member in slot of block with the arguments of that slot, built from prm and key.
  static void Call(const img_BlitBlock<img_DirectSig>& b, int slot, imgCTy* src, imgCTy* dst, const rectCTy* rect,
                   const imgDrawPrmCTy* prm, const K& key) {
    const bool keyed = slot % 2 == 0;
    auto pick = [keyed](const auto& pair) { return keyed ? pair.key : pair.plain; };
    if (slot >= img_SLOT_OPS && slot < img_SLOT_COUNT) {
      const auto& o = b.ops[(slot - img_SLOT_OPS) / 4];
      if (img_SlotHasDepth(slot)) {
        if (auto fn = keyed ? o.keyDepth : o.depth) fn(src, dst, prm->srcDepth, prm->dstDepth, rect, key);
      } else if (auto fn = pick(o)) {
        fn(src, dst, rect, &key);
      }
      return;
    }
    const AK alphaKey = MakeAlphaKey(prm->value, key);
    switch (slot / 2) {
      case img_SLOT_SCALED_COPY / 2:
        if (auto fn = pick(b.scaledCopy)) fn(src, dst, rect, prm->scaleX, prm->scaleY, key);
        break;
      case img_SLOT_SCALED_ALPHA_CONST / 2:
        if (auto fn = pick(b.scaledAlphaConst)) fn(src, dst, rect, prm->scaleX, prm->scaleY, prm->value, key);
        break;
      case img_SLOT_SCALED_ADD / 2:
        if (auto fn = pick(b.scaledAdd)) fn(src, dst, rect, prm->scaleX, prm->scaleY, key);
        break;
      case img_SLOT_COPY / 2:
        if (auto fn = pick(b.copy)) fn(src, dst, rect, &key);
        break;
      case img_SLOT_COPY_DEPTH / 2:
        if (auto fn = pick(b.copyDepth)) fn(src, dst, prm->srcDepth, prm->dstDepth, rect, key);
        break;
      case img_SLOT_ALPHA_CONST / 2:
        if (auto fn = pick(b.alphaConst)) fn(src, dst, rect, &alphaKey);
        break;
      case img_SLOT_FADE_ADD / 2:
        if (auto fn = pick(b.fadeAdd)) fn(src, dst, rect, &alphaKey);
        break;
      case img_SLOT_ALPHA_MASK / 2:
        if (auto fn = pick(b.alphaMask)) fn(src, dst, rect, prm->mask, &key);
        break;
      default: break;
    }
  }

 private:
  static AK MakeAlphaKey(int a, const pel_KeyArg24& k) { return AK(a, k.key); }
  static AK MakeAlphaKey(int a, const pel_KeyArg32& k) { return AK(a, reinterpret_cast<const std::uint8_t*>(&k.key)); }
  static AK MakeAlphaKey(int a, const pel_KeyArg16& k) { return AK(a, reinterpret_cast<const std::uint8_t*>(&k.key)); }
};

using img_Sig24 = img_DirectSig<pel_KeyArg24, pel_AlphaKeyArg24>;
using img_Sig32 = img_DirectSig<pel_KeyArg32, pel_AlphaKeyArg32>;
using img_Sig16 = img_DirectSig<pel_KeyArg16, pel_AlphaKeyArg16>;

// ---- Members of true-colour sources: the loop forms with the argument lists above ----

namespace blit {

template <class KeyT, class K>
KeyT KeyFrom(const K& k) {
  if constexpr (KeyT::kOn) {
    return KeyT::Of(static_cast<decltype(KeyT::key)>(img_KeyWord(k)));
  } else {
    return KeyT{};
  }
}

template <class Rd, class D, class W, class KeyT, class K>
void ScaledMember(imgCTy* src, imgCTy* dst, const rectCTy* rect, float scaleX, float scaleY, K key) {
  Scaled<Rd, D, W, KeyT>(src, dst, rect, scaleX, scaleY, Rd::From(src), KeyFrom<KeyT>(key), 0);
}

template <class Rd, class D, class W, class KeyT, class K>
void ScaledAlphaMember(imgCTy* src, imgCTy* dst, const rectCTy* rect, float scaleX, float scaleY, int a, K key) {
  if (WeightInRange<W>(a)) {
    Scaled<Rd, D, ForWeightsInRange<W>, KeyT>(src, dst, rect, scaleX, scaleY, Rd::From(src), KeyFrom<KeyT>(key), a);
  } else {
    Scaled<Rd, D, W, KeyT>(src, dst, rect, scaleX, scaleY, Rd::From(src), KeyFrom<KeyT>(key), a);
  }
}

template <class Rd, class D, class W, class KeyT, class K>
void PlainMember(imgCTy* src, imgCTy* dst, const rectCTy* rect, const K* key) {
  Unscaled<Rd, D, W, KeyT, Weight::kNone, false>(FrameOf(src, dst, rect), Rd::From(src), KeyFrom<KeyT>(*key), 0);
}

template <class Rd, class D, class W, class KeyT, class K>
void DepthMember(imgCTy* src, imgCTy* dst, imgCTy* srcDepth, imgCTy* dstDepth, const rectCTy* rect, K key) {
  Frame f = FrameOf(src, dst, rect);
  f.zs = srcDepth->data;
  f.zsPitch = static_cast<std::ptrdiff_t>(srcDepth->pitch) * 4;
  f.zd = dstDepth->data;
  f.zdPitch = static_cast<std::ptrdiff_t>(dstDepth->pitch) * 4;
  Unscaled<Rd, D, W, KeyT, Weight::kNone, true>(f, Rd::From(src), KeyFrom<KeyT>(key), 0);
}

template <class Rd, class D, class W, class KeyT, class AK>
void AlphaMember(imgCTy* src, imgCTy* dst, const rectCTy* rect, const AK* alphaKey) {
  const int a = alphaKey->a;
  if (WeightInRange<W>(a)) {
    Unscaled<Rd, D, ForWeightsInRange<W>, KeyT, Weight::kConst, false>(FrameOf(src, dst, rect), Rd::From(src),
                                                                       KeyFrom<KeyT>(*alphaKey), a);
  } else {
    Unscaled<Rd, D, W, KeyT, Weight::kConst, false>(FrameOf(src, dst, rect), Rd::From(src), KeyFrom<KeyT>(*alphaKey), a);
  }
}

template <class Rd, class D, class W, class KeyT, class K>
void MaskMember(imgCTy* src, imgCTy* dst, const rectCTy* rect, imgCTy* mask, const K* key) {
  Frame f = FrameOf(src, dst, rect);
  f.m = mask->data;
  f.mPitch = mask->pitch;  // one byte a pixel
  Unscaled<Rd, D, ForWeightsInRange<W>, KeyT, Weight::kMask, false>(f, Rd::From(src), KeyFrom<KeyT>(*key), 0);  // bytes 0-255
}

// ---- Family tables ----

template <std::size_t I, class... T>
using TypeAt = std::tuple_element_t<I, std::tuple<T...>>;

// One row of a family table: the per-pixel work of one slot kind for each destination column,
// each cell a template over (source colour policy, destination policy).
template <template <class, class> class... Cells>
struct Row {
  template <int Col, class S, class D>
  using Cell = TypeAt<Col, Cells<S, D>...>;
};

// Destination policies of the direct-colour columns.
template <int Col>
using DirectDst = TypeAt<Col, pel::R8G8B8, pel::X8R8G8B8, pel::R5G6B5, pel::X1R5G5B5, pel::A1R5G5B5>;

// The words of the family tables' cells.
namespace cell {
// Copies: the converted source colour; byte 3 or bit 15 set (Copy), kept (CopyKeepTop) or taken
// from the source (CopyTopFromSource); RawCopy stores the source bytes unchanged.
template <class S, class D> using Copy = blit::Copy<S, D, pel::TopOpaque>;
template <class S, class D> using CopyKeepTop = blit::Copy<S, D, pel::TopKeep>;
template <class S, class D> using CopyTopFromSource = blit::Copy<S, D, pel::TopFromSource>;
template <class S, class D> using RawCopy = blit::Raw<S, D>;
// The weighted blend at the destination's field widths: the inline rule on 8-bit channels
// (blend by a, blend by mask) or the pel_Alpha_<S>_<D> operator on 16-bit fields.
template <class S, class D> using BlendByA = FieldBlend<S, D>;
template <class S, class D> using BlendByMask = FieldBlend<S, D>;
template <class S, class D> using Alpha = FieldBlend<S, D>;
// Ops 4 to 12 (pel_<Op>_<S>_<D>; on 8-bit channels modulate and subtract are the inline rules).
template <class S, class D> using Modulate = ChannelOp<pel::op::Modulate, S, D>;
template <class S, class D> using Modulate2x = ChannelOp<pel::op::Modulate2x, S, D>;
template <class S, class D> using Modulate4x = ChannelOp<pel::op::Modulate4x, S, D>;
template <class S, class D> using Add = ChannelOp<pel::op::Add, S, D>;
template <class S, class D> using AddSigned = ChannelOp<pel::op::AddSigned, S, D>;
template <class S, class D> using AddSigned2x = ChannelOp<pel::op::AddSigned2x, S, D>;
template <class S, class D> using Subtract = ChannelOp<pel::op::Subtract, S, D>;
template <class S, class D> using AddSmooth = ChannelOp<pel::op::AddSmooth, S, D>;
template <class S, class D> using FadeAdd = ChannelOp<pel::op::FadeAdd, S, D>;
}  // namespace cell

// A true-colour family's block for destination column Col, every slot its own member.
// Fam gives: Sig, Src (pixel policy) and the rows ScaledCopy, ScaledAlphaConst, ScaledAdd, Copy
// (also its depth variants), AlphaConst, FadeAdd, AlphaMask and Op<i> for op 4 + i.
template <class Fam, int Col>
constexpr img_BlitBlock<typename Fam::Sig> MakeDirectBlock() {
  using Sig = typename Fam::Sig;
  using K = typename Sig::Key;
  using AK = typename Sig::AlphaKey;
  using S = typename Fam::Src;
  using D = DirectDst<Col>;
  using Rd = DirectReader<S>;
  using KT = KeyTest<S>;
  using NK = NoKey;
  img_BlitBlock<Sig> b{};
  {
    using W = typename Fam::ScaledCopy::template Cell<Col, S, D>;
    b.scaledCopy = {&ScaledMember<Rd, D, W, KT, K>, &ScaledMember<Rd, D, W, NK, K>};
  }
  {
    using W = typename Fam::ScaledAlphaConst::template Cell<Col, S, D>;
    b.scaledAlphaConst = {&ScaledAlphaMember<Rd, D, W, KT, K>, &ScaledAlphaMember<Rd, D, W, NK, K>};
  }
  {
    using W = typename Fam::ScaledAdd::template Cell<Col, S, D>;
    b.scaledAdd = {&ScaledMember<Rd, D, W, KT, K>, &ScaledMember<Rd, D, W, NK, K>};
  }
  {
    using W = typename Fam::Copy::template Cell<Col, S, D>;
    b.copy = {&PlainMember<Rd, D, W, KT, K>, &PlainMember<Rd, D, W, NK, K>};
    b.copyDepth = {&DepthMember<Rd, D, W, KT, K>, &DepthMember<Rd, D, W, NK, K>};
  }
  {
    using W = typename Fam::AlphaConst::template Cell<Col, S, D>;
    b.alphaConst = {&AlphaMember<Rd, D, W, KT, AK>, &AlphaMember<Rd, D, W, NK, AK>};
  }
  {
    using W = typename Fam::FadeAdd::template Cell<Col, S, D>;
    b.fadeAdd = {&AlphaMember<Rd, D, W, KT, AK>, &AlphaMember<Rd, D, W, NK, AK>};
  }
  {
    using W = typename Fam::AlphaMask::template Cell<Col, S, D>;
    b.alphaMask = {&MaskMember<Rd, D, W, KT, K>, &MaskMember<Rd, D, W, NK, K>};
  }
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((b.ops[I] = {&PlainMember<Rd, D, typename Fam::template Op<I>::template Cell<Col, S, D>, KT, K>,
                  &PlainMember<Rd, D, typename Fam::template Op<I>::template Cell<Col, S, D>, NK, K>,
                  &DepthMember<Rd, D, typename Fam::template Op<I>::template Cell<Col, S, D>, KT, K>,
                  &DepthMember<Rd, D, typename Fam::template Op<I>::template Cell<Col, S, D>, NK, K>}),
     ...);
  }(std::make_index_sequence<8>{});
  return b;
}

}  // namespace blit

// ---- Families of the direct-colour dispatcher ----

// Columns of the direct-colour tables, for sources and destinations alike (ids 2 and 3 share
// one); -1 for ids without one.
inline constexpr int img_COL_R8G8B8 = 0;
inline constexpr int img_COL_X8R8G8B8 = 1;
inline constexpr int img_COL_R5G6B5 = 2;
inline constexpr int img_COL_X1R5G5B5 = 3;
inline constexpr int img_COL_A1R5G5B5 = 4;
inline constexpr int img_DIRECT_COLUMNS = 5;
constexpr int img_DirectColumn(std::uint32_t id) {
  switch (id) {
    case pel_FMT_R8G8B8: return img_COL_R8G8B8;
    case pel_FMT_X8R8G8B8:
    case pel_FMT_A8R8G8B8: return img_COL_X8R8G8B8;
    case pel_FMT_R5G6B5: return img_COL_R5G6B5;
    case pel_FMT_X1R5G5B5: return img_COL_X1R5G5B5;
    case pel_FMT_A1R5G5B5: return img_COL_A1R5G5B5;
    default: return -1;
  }
}

// One source family (of the direct-colour or the palettised dispatcher): the member in a
// (destination column, slot), and the call of it with the family's key built from the source's
// key colour.
struct img_BlitFamily {
  img_AnyFn (*member)(int dstCol, int slot);
  void (*call)(int dstCol, int slot, imgCTy* src, imgCTy* dst, const rectCTy* rect, const imgDrawPrmCTy* prm);
};

// The family entry over a family's blocks; KeyOf(const imgCTy*) builds its key argument.
template <class Sig, const img_BlitBlock<Sig> (&Blocks)[img_DIRECT_COLUMNS], typename Sig::Key (*KeyOf)(const imgCTy*)>
struct img_BlitFamilyOf {
  static img_AnyFn Member(int dstCol, int slot) {
    return dstCol >= 0 && dstCol < img_DIRECT_COLUMNS ? Blocks[dstCol].Member(slot) : nullptr;
  }
  static void Call(int dstCol, int slot, imgCTy* src, imgCTy* dst, const rectCTy* rect, const imgDrawPrmCTy* prm) {
    if (dstCol < 0 || dstCol >= img_DIRECT_COLUMNS) return;
    Sig::Call(Blocks[dstCol], slot, src, dst, rect, prm, KeyOf(src));
  }
  static constexpr img_BlitFamily kEntry{&Member, &Call};
};

// The direct-colour families by source column; null for a family not built.
extern const img_BlitFamily* const img_DirectFamilies[img_DIRECT_COLUMNS];

// Columns of the palettised tables: destination ids 1; 2 and 3; 4; 5 and 6; -1 for the others.
constexpr int img_PaletteColumn(std::uint32_t id) {
  switch (id) {
    case pel_FMT_R8G8B8: return 0;
    case pel_FMT_X8R8G8B8:
    case pel_FMT_A8R8G8B8: return 1;
    case pel_FMT_R5G6B5: return 2;
    case pel_FMT_X1R5G5B5:
    case pel_FMT_A1R5G5B5: return 3;
    default: return -1;
  }
}
// The palettised family; null while it is not built (palettised sources then draw nothing).
extern const img_BlitFamily* const img_PaletteFamily;

// ---- The choice of a draw ----

inline constexpr int img_PATH_NONE = 0;         // nothing is drawn, nothing reported
inline constexpr int img_PATH_NO_PALETTE = 1;   // a source without palette into one with: reported
inline constexpr int img_PATH_DIRECT = 2;       // imgCTy::DrawExDirect
inline constexpr int img_PATH_FROM_PAL = 3;     // imgCTy::DrawExFromPal

struct img_BlitChoice {
  int path = img_PATH_NONE;
  bool scaled = false;   // the source is locked whole and the rectangle is in scaled-image space
  int slot = -1;         // the slot of the member's block; -1 for none and for the index copies
  int srcCol = -1;       // the block's source and destination columns
  int dstCol = -1;
  img_AnyFn member = nullptr;  // the member that draws; null when nothing draws
  bool readsMask = false;
  bool readsDepth = false;
};

// Which dispatcher, slot and member a draw of src into dst with prm uses (the palettes, pel
// format ids, the source's key switch, op, scaled flag and source depth image decide).
img_BlitChoice img_ChooseBlit(const imgCTy* src, const imgCTy* dst, const imgDrawPrmCTy* prm);

// P8 into P8: indices copied without looking at palettes, op, key, mask or depth images.
void img_BlitIndex_P8_P8(imgCTy* src, imgCTy* dst, const rectCTy* rect);
void img_BlitIndexScaled_P8_P8(imgCTy* src, imgCTy* dst, const rectCTy* rect, float scaleX, float scaleY);

// The named members of one (source, destination) block whose 48 slots are all its own: each
// name refers to the block's cell, e.g. img_BlitScaledCopy_R8G8B8_R5G6B5_Key or
// img_BlitAddSigned2x_R8G8B8_A1R5G5B5_Key_Depth.
#define IMG_BLIT_PAIR_NAMES_(Op, S, D, pair)                    \
  inline const auto& img_Blit##Op##_##S##_##D##_Key = pair.key; \
  inline const auto& img_Blit##Op##_##S##_##D = pair.plain;
#define IMG_BLIT_OP_NAMES_(Op, S, D, quad)                                  \
  inline const auto& img_Blit##Op##_##S##_##D##_Key = quad.key;             \
  inline const auto& img_Blit##Op##_##S##_##D = quad.plain;                 \
  inline const auto& img_Blit##Op##_##S##_##D##_Key_Depth = quad.keyDepth; \
  inline const auto& img_Blit##Op##_##S##_##D##_Depth = quad.depth;
#define IMG_BLIT_MEMBER_NAMES(S, D, block)                                   \
  IMG_BLIT_PAIR_NAMES_(ScaledCopy, S, D, block.scaledCopy)                   \
  IMG_BLIT_PAIR_NAMES_(ScaledAlphaConst, S, D, block.scaledAlphaConst)       \
  IMG_BLIT_PAIR_NAMES_(ScaledAdd, S, D, block.scaledAdd)                     \
  IMG_BLIT_PAIR_NAMES_(Copy, S, D, block.copy)                               \
  inline const auto& img_BlitCopy_##S##_##D##_Key_Depth = block.copyDepth.key; \
  inline const auto& img_BlitCopy_##S##_##D##_Depth = block.copyDepth.plain; \
  IMG_BLIT_PAIR_NAMES_(AlphaConst, S, D, block.alphaConst)                   \
  IMG_BLIT_PAIR_NAMES_(FadeAdd, S, D, block.fadeAdd)                         \
  IMG_BLIT_PAIR_NAMES_(AlphaMask, S, D, block.alphaMask)                     \
  IMG_BLIT_OP_NAMES_(Modulate, S, D, block.ops[0])                           \
  IMG_BLIT_OP_NAMES_(Modulate2x, S, D, block.ops[1])                         \
  IMG_BLIT_OP_NAMES_(Modulate4x, S, D, block.ops[2])                         \
  IMG_BLIT_OP_NAMES_(Add, S, D, block.ops[3])                                \
  IMG_BLIT_OP_NAMES_(AddSigned, S, D, block.ops[4])                          \
  IMG_BLIT_OP_NAMES_(AddSigned2x, S, D, block.ops[5])                        \
  IMG_BLIT_OP_NAMES_(Subtract, S, D, block.ops[6])                           \
  IMG_BLIT_OP_NAMES_(AddSmooth, S, D, block.ops[7])
