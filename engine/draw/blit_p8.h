// Blitters from palettised sources: a P8 image with a palette drawn into a true-colour image
// through the palette's table in the destination's format (palCTy::BuildTbl, built by
// imgCTy::DrawExFromPal before every draw). Each index is read as its table entry, and that
// entry takes the place of a source pixel of the destination's own layout: the key is compared
// with the entry (transparency by colour, not by index), the works read their channels from it,
// and copies store it whole (byte 3 of 4-byte and bit 15 of 1-5-5-5 destinations included).
//
// One block of 48 slots for each destination column (img_PAL_COL_*): R8G8B8; X8R8G8B8 for
// formats 2 and 3; R5G6B5; X1R5G5B5 for formats 5 and 6. 165 members are the family's own (48,
// 34, 35, 48); the 4-byte column holds the 14 fast members of group A in slots 2, 3, 10, 11, 14,
// 15, 20-23 and 40-43, the R5G6B5 column the 10 of group B in slots 2, 3, 10, 11, 14, 15 and
// 40-43 (blit_fast.h has their arithmetic) and, in slots 1, 7 and 9, the unkeyed X1R5G5B5 copies,
// which move 16-bit entries unchanged and so serve every 16-bit table.
//
// Argument lists (img_PalSig): the key is a value in every kind, the table entry's worth of the
// destination's format in the low bits of a 32-bit word (3 bytes blue, green, red; the 4-byte
// entry; the 16-bit word); constant alpha and fade and add take a and the key as two arguments;
// an unkeyed member takes exactly the arguments before the key:
//   scaled copy, scaled add       (src, dst, rect, scaleX, scaleY[, key])
//   scaled constant alpha         (src, dst, rect, scaleX, scaleY, a[, key])
//   copy, ops 4 to 11             (src, dst, rect[, key])
//   their depth variants          (src, dst, srcDepth, dstDepth, rect[, key])
//   constant alpha, fade and add  (src, dst, rect, a[, key])
//   mask alpha                    (src, dst, rect, mask[, key])
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "engine/draw/blit_fast.h"
#include "engine/draw/blit_table.h"

struct img_PalSig {
  using Key = std::uint32_t;
  using ScaledFn = void (*)(imgCTy* src, imgCTy* dst, const rectCTy* rect, float scaleX, float scaleY, Key key);
  using ScaledNoKeyFn = void (*)(imgCTy* src, imgCTy* dst, const rectCTy* rect, float scaleX, float scaleY);
  using ScaledAlphaFn = void (*)(imgCTy* src, imgCTy* dst, const rectCTy* rect, float scaleX, float scaleY, int a, Key key);
  using ScaledAlphaNoKeyFn = void (*)(imgCTy* src, imgCTy* dst, const rectCTy* rect, float scaleX, float scaleY, int a);
  using PlainFn = void (*)(imgCTy* src, imgCTy* dst, const rectCTy* rect, Key key);
  using PlainNoKeyFn = void (*)(imgCTy* src, imgCTy* dst, const rectCTy* rect);
  using DepthFn = void (*)(imgCTy* src, imgCTy* dst, imgCTy* srcDepth, imgCTy* dstDepth, const rectCTy* rect, Key key);
  using DepthNoKeyFn = void (*)(imgCTy* src, imgCTy* dst, imgCTy* srcDepth, imgCTy* dstDepth, const rectCTy* rect);
  using AlphaFn = void (*)(imgCTy* src, imgCTy* dst, const rectCTy* rect, int a, Key key);
  using AlphaNoKeyFn = void (*)(imgCTy* src, imgCTy* dst, const rectCTy* rect, int a);
  using MaskFn = void (*)(imgCTy* src, imgCTy* dst, const rectCTy* rect, imgCTy* mask, Key key);
  using MaskNoKeyFn = void (*)(imgCTy* src, imgCTy* dst, const rectCTy* rect, imgCTy* mask);

  // Calls the member in slot of b with the arguments of that slot: a from prm->value, the scales,
  // mask and depth images of prm, and key for the keyed members.
  static void Call(const img_BlitBlock<img_PalSig>& b, int slot, imgCTy* src, imgCTy* dst, const rectCTy* rect,
                   const imgDrawPrmCTy* prm, Key key);
};

// Destination columns of the palettised blocks (img_PaletteColumn of blit_table.h).
inline constexpr int img_PAL_COL_R8G8B8 = 0;
inline constexpr int img_PAL_COL_X8R8G8B8 = 1;
inline constexpr int img_PAL_COL_R5G6B5 = 2;
inline constexpr int img_PAL_COL_X1R5G5B5 = 3;
inline constexpr int img_PALETTE_COLUMNS = 4;

namespace blit {

// Palettised source pixels: each index read as its entry in the palette's table, built in the
// destination's format C (every 8-bit index has an entry: the tables hold at least 256). The
// source steps one byte a pixel; eight indices are read as one 64-bit word; at the AVX-512 level
// 16- and 32-bit entries are looked up with the table in registers.
template <class C>
struct TableReader {
  using Colour = C;
  using Word = typename C::Word;
  static constexpr int kStep = 1;
  const u8* table;
  static TableReader From(const imgCTy* src) { return {src->fmt.palette->table}; }

  Word Entry(unsigned index) const { return C::Load(table + static_cast<std::size_t>(index) * C::kBytes); }
  Word At(const u8* p) const { return Entry(*p); }
  void Run(const u8* p, Word* out, int n) const {
#if BLIT_X86
    if constexpr (C::kBytes == sizeof(Word)) {
      if (CpuLevel() >= Cpu::kAvx512) {
        for (int i = LookupAvx512(table, C::kBytes, p, out, n); i < n; ++i) out[i] = Entry(p[i]);
        return;
      }
    }
#endif
    int i = 0;
    for (; i + 8 <= n; i += 8) {
      const std::uint64_t x = Indices(p + i);
      if (x == (x & 0xFF) * 0x0101010101010101u) {  // eight equal indices (a run of one colour): one table read
        const Word c = Entry(IndexAt(x, 0));
        for (int k = 0; k < 8; ++k) out[i + k] = c;
        continue;
      }
      for (int k = 0; k < 8; ++k) out[i + k] = Entry(IndexAt(x, k));
    }
    for (; i < n; ++i) out[i] = Entry(p[i]);
  }

 private:
  static std::uint64_t Indices(const u8* p) {
    std::uint64_t x;
    std::memcpy(&x, p, sizeof x);
    return x;
  }
  static unsigned IndexAt(std::uint64_t x, int k) { return static_cast<unsigned>(x >> (8 * k)) & 0xFF; }
};

namespace pal {

// The layout of the table entries, and of the destination, for each column.
template <int Col>
using Pel = TypeAt<Col, pel::R8G8B8, pel::X8R8G8B8, pel::R5G6B5, pel::X1R5G5B5>;

// The key test of a member: none, or the key value in the entry's key bits.
template <class KeyT>
KeyT KeyFrom() {
  return KeyT{};
}
template <class KeyT>
KeyT KeyFrom(img_PalSig::Key key) {
  return KeyT::Of(static_cast<decltype(KeyT::key)>(key));
}

// The loop forms with the palettised argument lists; K is empty (unkeyed) or the 32-bit key.
template <class Rd, class D, class W, class KeyT, class... K>
void ScaledMember(imgCTy* src, imgCTy* dst, const rectCTy* rect, float scaleX, float scaleY, K... key) {
  Scaled<Rd, D, W, KeyT>(src, dst, rect, scaleX, scaleY, Rd::From(src), KeyFrom<KeyT>(key...), 0);
}

template <class Rd, class D, class W, class KeyT, class... K>
void ScaledAlphaMember(imgCTy* src, imgCTy* dst, const rectCTy* rect, float scaleX, float scaleY, int a, K... key) {
  if (WeightInRange<W>(a)) {
    Scaled<Rd, D, ForWeightsInRange<W>, KeyT>(src, dst, rect, scaleX, scaleY, Rd::From(src), KeyFrom<KeyT>(key...), a);
  } else {
    Scaled<Rd, D, W, KeyT>(src, dst, rect, scaleX, scaleY, Rd::From(src), KeyFrom<KeyT>(key...), a);
  }
}

template <class Rd, class D, class W, class KeyT, class... K>
void PlainMember(imgCTy* src, imgCTy* dst, const rectCTy* rect, K... key) {
  Unscaled<Rd, D, W, KeyT, Weight::kNone, false>(FrameOf(src, dst, rect), Rd::From(src), KeyFrom<KeyT>(key...), 0);
}

template <class Rd, class D, class W, class KeyT, class... K>
void DepthMember(imgCTy* src, imgCTy* dst, imgCTy* srcDepth, imgCTy* dstDepth, const rectCTy* rect, K... key) {
  Frame f = FrameOf(src, dst, rect);
  f.zs = srcDepth->data;
  f.zsPitch = static_cast<std::ptrdiff_t>(srcDepth->pitch) * 4;
  f.zd = dstDepth->data;
  f.zdPitch = static_cast<std::ptrdiff_t>(dstDepth->pitch) * 4;
  Unscaled<Rd, D, W, KeyT, Weight::kNone, true>(f, Rd::From(src), KeyFrom<KeyT>(key...), 0);
}

template <class Rd, class D, class W, class KeyT, class... K>
void AlphaMember(imgCTy* src, imgCTy* dst, const rectCTy* rect, int a, K... key) {
  if (WeightInRange<W>(a)) {
    Unscaled<Rd, D, ForWeightsInRange<W>, KeyT, Weight::kConst, false>(FrameOf(src, dst, rect), Rd::From(src),
                                                                       KeyFrom<KeyT>(key...), a);
  } else {
    Unscaled<Rd, D, W, KeyT, Weight::kConst, false>(FrameOf(src, dst, rect), Rd::From(src), KeyFrom<KeyT>(key...), a);
  }
}

template <class Rd, class D, class W, class KeyT, class... K>
void MaskMember(imgCTy* src, imgCTy* dst, const rectCTy* rect, imgCTy* mask, K... key) {
  Frame f = FrameOf(src, dst, rect);
  f.m = mask->data;
  f.mPitch = mask->pitch;  // one byte a pixel
  Unscaled<Rd, D, ForWeightsInRange<W>, KeyT, Weight::kMask, false>(f, Rd::From(src), KeyFrom<KeyT>(key...), 0);  // bytes 0-255
}

// The keyed and the unkeyed member of column Col with work W, for each kind.
template <int Col>
using Rd = TableReader<Pel<Col>>;
template <int Col>
using KT = KeyTest<Pel<Col>>;
using K = img_PalSig::Key;

template <int Col, class W>
inline constexpr img_PalSig::ScaledFn kScaledKey = &ScaledMember<Rd<Col>, Pel<Col>, W, KT<Col>, K>;
template <int Col, class W>
inline constexpr img_PalSig::ScaledNoKeyFn kScaledNoKey = &ScaledMember<Rd<Col>, Pel<Col>, W, NoKey>;
template <int Col, class W>
inline constexpr img_PalSig::ScaledAlphaFn kScaledAlphaKey = &ScaledAlphaMember<Rd<Col>, Pel<Col>, W, KT<Col>, K>;
template <int Col, class W>
inline constexpr img_PalSig::ScaledAlphaNoKeyFn kScaledAlphaNoKey = &ScaledAlphaMember<Rd<Col>, Pel<Col>, W, NoKey>;
template <int Col, class W>
inline constexpr img_PalSig::PlainFn kPlainKey = &PlainMember<Rd<Col>, Pel<Col>, W, KT<Col>, K>;
template <int Col, class W>
inline constexpr img_PalSig::PlainNoKeyFn kPlainNoKey = &PlainMember<Rd<Col>, Pel<Col>, W, NoKey>;
template <int Col, class W>
inline constexpr img_PalSig::DepthFn kDepthKey = &DepthMember<Rd<Col>, Pel<Col>, W, KT<Col>, K>;
template <int Col, class W>
inline constexpr img_PalSig::DepthNoKeyFn kDepthNoKey = &DepthMember<Rd<Col>, Pel<Col>, W, NoKey>;
template <int Col, class W>
inline constexpr img_PalSig::AlphaFn kAlphaKey = &AlphaMember<Rd<Col>, Pel<Col>, W, KT<Col>, K>;
template <int Col, class W>
inline constexpr img_PalSig::AlphaNoKeyFn kAlphaNoKey = &AlphaMember<Rd<Col>, Pel<Col>, W, NoKey>;
template <int Col, class W>
inline constexpr img_PalSig::MaskFn kMaskKey = &MaskMember<Rd<Col>, Pel<Col>, W, KT<Col>, K>;
template <int Col, class W>
inline constexpr img_PalSig::MaskNoKeyFn kMaskNoKey = &MaskMember<Rd<Col>, Pel<Col>, W, NoKey>;
// Ops 4 to 11: key, no key, key and depth, depth.
template <int Col, class W>
inline constexpr img_OpMembers<img_PalSig::PlainFn, img_PalSig::DepthFn, img_PalSig::PlainNoKeyFn, img_PalSig::DepthNoKeyFn>
    kOp = {kPlainKey<Col, W>, kPlainNoKey<Col, W>, kDepthKey<Col, W>, kDepthNoKey<Col, W>};

// Which members of a row a column's own blitters fill: both, the keyed one only (the unkeyed one
// is another column's), or neither (fast members).
enum class Own { kBoth, kKeyed, kNone };
template <class W>
constexpr Own OwnOf() {
  if constexpr (requires { W::kOwn; }) {
    return W::kOwn;
  } else {
    return Own::kBoth;
  }
}

namespace cell {
using namespace blit::cell;
// The table entry stored whole.
template <class S, class D> using EntryCopy = Raw<S, D>;
// The same, keyed members only.
template <class S, class D>
struct KeyedEntryCopy : Raw<S, D> {
  static constexpr Own kOwn = Own::kKeyed;
  using KernelWork = Raw<S, D>;
};
// A slot of the fast blitters.
template <class S, class D>
struct Fast {
  static constexpr Own kOwn = Own::kNone;
};
}  // namespace cell

// The per-pixel work of each slot kind by destination column: the member table of the family.
// Entry copies store the entry whole; blend by a and by mask, modulate and subtract on 8-bit
// channels are the inline rules; the other cells are the operators pel_<Op>_<D>_<D> of the
// destination's own layout (R8G8B8 class for the 4-byte column, bytes 0-2 only).
struct FamilyP8 {
  //                            R8G8B8             X8R8G8B8           R5G6B5                   X1R5G5B5
  using ScaledCopy       = Row<cell::EntryCopy,   cell::EntryCopy,   cell::KeyedEntryCopy,    cell::EntryCopy>;
  using ScaledAlphaConst = Row<cell::BlendByA,    cell::Fast,        cell::Fast,              cell::Alpha>;
  using ScaledAdd        = Row<cell::Add,         cell::Add,         cell::Add,               cell::Add>;
  using Copy             = Row<cell::EntryCopy,   cell::EntryCopy,   cell::KeyedEntryCopy,    cell::EntryCopy>;
  using AlphaConst       = Row<cell::BlendByA,    cell::Fast,        cell::Fast,              cell::Alpha>;
  using FadeAdd          = Row<cell::FadeAdd,     cell::FadeAdd,     cell::FadeAdd,           cell::FadeAdd>;
  using AlphaMask        = Row<cell::BlendByMask, cell::Fast,        cell::Fast,              cell::Alpha>;
  using Op4              = Row<cell::Modulate,    cell::Modulate,    cell::Modulate,          cell::Modulate>;
  using Op5              = Row<cell::Modulate2x,  cell::Fast,        cell::Modulate2x,        cell::Modulate2x>;
  using Op6              = Row<cell::Modulate4x,  cell::Modulate4x,  cell::Modulate4x,        cell::Modulate4x>;
  using Op7              = Row<cell::Add,         cell::Add,         cell::Add,               cell::Add>;
  using Op8              = Row<cell::AddSigned,   cell::AddSigned,   cell::AddSigned,         cell::AddSigned>;
  using Op9              = Row<cell::AddSigned2x, cell::AddSigned2x, cell::AddSigned2x,       cell::AddSigned2x>;
  using Op10             = Row<cell::Subtract,    cell::Fast,        cell::Fast,              cell::Subtract>;
  using Op11             = Row<cell::AddSmooth,   cell::AddSmooth,   cell::AddSmooth,         cell::AddSmooth>;
  template <std::size_t I>
  using Op = TypeAt<I, Op4, Op5, Op6, Op7, Op8, Op9, Op10, Op11>;
};

// The block of column Col with the family's own members; the slots they leave empty are filled
// by the column's source file (fast members, another column's unkeyed copies).
template <int Col>
constexpr img_BlitBlock<img_PalSig> MakeBlock() {
  using F = FamilyP8;
  using C = Pel<Col>;
  img_BlitBlock<img_PalSig> b{};
  // Whether the row's keyed and unkeyed members are the column's own.
  constexpr auto keyed = [](Own own) { return own != Own::kNone; };
  constexpr auto plain = [](Own own) { return own == Own::kBoth; };
  {
    using W = typename F::ScaledCopy::template Cell<Col, C, C>;
    if constexpr (keyed(OwnOf<W>())) b.scaledCopy.key = kScaledKey<Col, W>;
    if constexpr (plain(OwnOf<W>())) b.scaledCopy.plain = kScaledNoKey<Col, W>;
  }
  {
    using W = typename F::ScaledAlphaConst::template Cell<Col, C, C>;
    if constexpr (keyed(OwnOf<W>())) b.scaledAlphaConst.key = kScaledAlphaKey<Col, W>;
    if constexpr (plain(OwnOf<W>())) b.scaledAlphaConst.plain = kScaledAlphaNoKey<Col, W>;
  }
  {
    using W = typename F::ScaledAdd::template Cell<Col, C, C>;
    if constexpr (keyed(OwnOf<W>())) b.scaledAdd.key = kScaledKey<Col, W>;
    if constexpr (plain(OwnOf<W>())) b.scaledAdd.plain = kScaledNoKey<Col, W>;
  }
  {
    using W = typename F::Copy::template Cell<Col, C, C>;
    if constexpr (keyed(OwnOf<W>())) {
      b.copy.key = kPlainKey<Col, W>;
      b.copyDepth.key = kDepthKey<Col, W>;
    }
    if constexpr (plain(OwnOf<W>())) {
      b.copy.plain = kPlainNoKey<Col, W>;
      b.copyDepth.plain = kDepthNoKey<Col, W>;
    }
  }
  {
    using W = typename F::AlphaConst::template Cell<Col, C, C>;
    if constexpr (keyed(OwnOf<W>())) b.alphaConst.key = kAlphaKey<Col, W>;
    if constexpr (plain(OwnOf<W>())) b.alphaConst.plain = kAlphaNoKey<Col, W>;
  }
  {
    using W = typename F::FadeAdd::template Cell<Col, C, C>;
    if constexpr (keyed(OwnOf<W>())) b.fadeAdd.key = kAlphaKey<Col, W>;
    if constexpr (plain(OwnOf<W>())) b.fadeAdd.plain = kAlphaNoKey<Col, W>;
  }
  {
    using W = typename F::AlphaMask::template Cell<Col, C, C>;
    if constexpr (keyed(OwnOf<W>())) b.alphaMask.key = kMaskKey<Col, W>;
    if constexpr (plain(OwnOf<W>())) b.alphaMask.plain = kMaskNoKey<Col, W>;
  }
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          using W = typename F::template Op<I>::template Cell<Col, C, C>;
          static_assert(OwnOf<W>() != Own::kKeyed, "ops 4 to 11 borrow no unkeyed members");
          if constexpr (OwnOf<W>() == Own::kBoth) b.ops[I] = kOp<Col, W>;
        }(),
        ...);
  }(std::make_index_sequence<8>{});
  return b;
}

// The fast members of groups A (P8 -> X8R8G8B8) and B (P8 -> R5G6B5) in the slots they serve:
// scaled constant alpha, constant alpha and mask alpha by Blend, modulate x2 by Mod2x (group A
// only; void for none) and subtract by Sub, each a keyed and an unkeyed member, the op kinds also
// with depth.
template <int Col, class Blend, class Mod2x, class Sub>
constexpr void PutFast(img_BlitBlock<img_PalSig>& b) {
  b.scaledAlphaConst = {kScaledAlphaKey<Col, Blend>, kScaledAlphaNoKey<Col, Blend>};
  b.alphaConst = {kAlphaKey<Col, Blend>, kAlphaNoKey<Col, Blend>};
  b.alphaMask = {kMaskKey<Col, Blend>, kMaskNoKey<Col, Blend>};
  if constexpr (!std::is_void_v<Mod2x>) b.ops[img_OP_MODULATE2X - img_OP_MODULATE] = kOp<Col, Mod2x>;
  b.ops[img_OP_SUBTRACT - img_OP_MODULATE] = kOp<Col, Sub>;
}

}  // namespace pal
}  // namespace blit

// The blocks by destination column, as the dispatcher uses them (fast and borrowed slots filled).
extern const img_BlitBlock<img_PalSig> img_Blits_P8_R8G8B8;
extern const img_BlitBlock<img_PalSig> img_Blits_P8_X8R8G8B8;
extern const img_BlitBlock<img_PalSig> img_Blits_P8_R5G6B5;
extern const img_BlitBlock<img_PalSig> img_Blits_P8_X1R5G5B5;
// The family's entry in the palettised dispatcher (img_PaletteFamily).
extern const img_BlitFamily img_Family_P8;

// ---- Member names: each refers to its block's cell ----

// R8G8B8 and X1R5G5B5 (formats 5 and 6): all 48 slots their own.
IMG_BLIT_MEMBER_NAMES(P8, R8G8B8, img_Blits_P8_R8G8B8)
IMG_BLIT_MEMBER_NAMES(P8, X1R5G5B5, img_Blits_P8_X1R5G5B5)

// X8R8G8B8 (formats 2 and 3): 34 of its own, then group A.
IMG_BLIT_PAIR_NAMES_(ScaledCopy, P8, X8R8G8B8, img_Blits_P8_X8R8G8B8.scaledCopy)
IMG_BLIT_PAIR_NAMES_(ScaledAdd, P8, X8R8G8B8, img_Blits_P8_X8R8G8B8.scaledAdd)
IMG_BLIT_PAIR_NAMES_(Copy, P8, X8R8G8B8, img_Blits_P8_X8R8G8B8.copy)
inline const auto& img_BlitCopy_P8_X8R8G8B8_Key_Depth = img_Blits_P8_X8R8G8B8.copyDepth.key;
inline const auto& img_BlitCopy_P8_X8R8G8B8_Depth = img_Blits_P8_X8R8G8B8.copyDepth.plain;
IMG_BLIT_PAIR_NAMES_(FadeAdd, P8, X8R8G8B8, img_Blits_P8_X8R8G8B8.fadeAdd)
IMG_BLIT_OP_NAMES_(Modulate, P8, X8R8G8B8, img_Blits_P8_X8R8G8B8.ops[0])
IMG_BLIT_OP_NAMES_(Modulate4x, P8, X8R8G8B8, img_Blits_P8_X8R8G8B8.ops[2])
IMG_BLIT_OP_NAMES_(Add, P8, X8R8G8B8, img_Blits_P8_X8R8G8B8.ops[3])
IMG_BLIT_OP_NAMES_(AddSigned, P8, X8R8G8B8, img_Blits_P8_X8R8G8B8.ops[4])
IMG_BLIT_OP_NAMES_(AddSigned2x, P8, X8R8G8B8, img_Blits_P8_X8R8G8B8.ops[5])
IMG_BLIT_OP_NAMES_(AddSmooth, P8, X8R8G8B8, img_Blits_P8_X8R8G8B8.ops[7])
IMG_BLIT_PAIR_NAMES_(FastScaledAlphaConst, P8, X8R8G8B8, img_Blits_P8_X8R8G8B8.scaledAlphaConst)
IMG_BLIT_PAIR_NAMES_(FastAlphaConst, P8, X8R8G8B8, img_Blits_P8_X8R8G8B8.alphaConst)
IMG_BLIT_PAIR_NAMES_(FastAlphaMask, P8, X8R8G8B8, img_Blits_P8_X8R8G8B8.alphaMask)
IMG_BLIT_OP_NAMES_(FastModulate2x, P8, X8R8G8B8, img_Blits_P8_X8R8G8B8.ops[1])
IMG_BLIT_OP_NAMES_(FastSubtract, P8, X8R8G8B8, img_Blits_P8_X8R8G8B8.ops[6])

// R5G6B5: 35 of its own (the keyed copies; the unkeyed ones are X1R5G5B5's), then group B.
inline const auto& img_BlitScaledCopy_P8_R5G6B5_Key = img_Blits_P8_R5G6B5.scaledCopy.key;
IMG_BLIT_PAIR_NAMES_(ScaledAdd, P8, R5G6B5, img_Blits_P8_R5G6B5.scaledAdd)
inline const auto& img_BlitCopy_P8_R5G6B5_Key = img_Blits_P8_R5G6B5.copy.key;
inline const auto& img_BlitCopy_P8_R5G6B5_Key_Depth = img_Blits_P8_R5G6B5.copyDepth.key;
IMG_BLIT_PAIR_NAMES_(FadeAdd, P8, R5G6B5, img_Blits_P8_R5G6B5.fadeAdd)
IMG_BLIT_OP_NAMES_(Modulate, P8, R5G6B5, img_Blits_P8_R5G6B5.ops[0])
IMG_BLIT_OP_NAMES_(Modulate2x, P8, R5G6B5, img_Blits_P8_R5G6B5.ops[1])
IMG_BLIT_OP_NAMES_(Modulate4x, P8, R5G6B5, img_Blits_P8_R5G6B5.ops[2])
IMG_BLIT_OP_NAMES_(Add, P8, R5G6B5, img_Blits_P8_R5G6B5.ops[3])
IMG_BLIT_OP_NAMES_(AddSigned, P8, R5G6B5, img_Blits_P8_R5G6B5.ops[4])
IMG_BLIT_OP_NAMES_(AddSigned2x, P8, R5G6B5, img_Blits_P8_R5G6B5.ops[5])
IMG_BLIT_OP_NAMES_(AddSmooth, P8, R5G6B5, img_Blits_P8_R5G6B5.ops[7])
IMG_BLIT_PAIR_NAMES_(FastScaledAlphaConst, P8, R5G6B5, img_Blits_P8_R5G6B5.scaledAlphaConst)
IMG_BLIT_PAIR_NAMES_(FastAlphaConst, P8, R5G6B5, img_Blits_P8_R5G6B5.alphaConst)
IMG_BLIT_PAIR_NAMES_(FastAlphaMask, P8, R5G6B5, img_Blits_P8_R5G6B5.alphaMask)
IMG_BLIT_OP_NAMES_(FastSubtract, P8, R5G6B5, img_Blits_P8_R5G6B5.ops[6])
