// Copies into 16-bit destinations on vectors of 16-bit lanes, one lane a pixel, for every vector
// width: the kernel sources include this after their target pragmas and give an instruction-set
// policy (Isa). Each field of the destination is one shift and one mask of the lane that holds it
// (MoveField, the resizing rule restated on lanes), so a vector of destination pixels costs a few
// instructions and needs no narrowing.
//
// The Isa policy:
//   W                         the vector of kPixels 16-bit lanes (a vector-extension type)
//   Gather<S>(p, hi, lo)      kPixels source pixels at p as two vectors (WordLayout<S>), reading
//                             no byte past them
//   Load(p), Store(p, v)      kPixels destination words
//   Select(m, a, b)           a in the lanes where m is all ones, b elsewhere
//   StoreUnless(p, m, v, d)   stores v at p except in the lanes where m is all ones (d there)
//   All(m)                    whether every lane of m is all ones (ISAs without masked stores)
//
// Only for inclusion by blit_kernels_avx2.cpp and blit_kernels_avx512.cpp, after their target
// pragmas and after the headers included here; everything has internal linkage, so each source
// keeps its own instructions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "engine/draw/blit_kernels.h"

namespace blit::lanes {
namespace {

using u16 = std::uint16_t;

// A field of From bits at bit from of each lane, resized to To bits by pel::Resize (narrowing
// drops low bits, widening adds zero ones) and placed at bit to: one shift and one mask. V is a
// vector-extension type of 16- or 32-bit lanes.
template <int from, int From, int to, int To, class V>
inline V MoveField(V w) {
  constexpr int kShift = (from + From) - (to + To);  // right shift of the field's top bit
  constexpr int kBits = From < To ? From : To;      // the field's bits that survive
  constexpr u32 kMask = ((1u << kBits) - 1) << (to + To - kBits);
  using E = std::remove_cvref_t<decltype(w[0])>;
  V moved = w;
  if constexpr (kShift > 0) moved = w >> kShift;
  if constexpr (kShift < 0) moved = w << -kShift;
  return moved & static_cast<E>(kMask);
}

// ---- Source pixels as two vectors of 16-bit lanes ----
//
// 3- and 4-byte pixels: hi holds bits 8-23 of the pixel's word (red in the high byte, green in
// the low), lo bits 0-7 and 24-31 (blue in the low byte, the fourth byte in the high one, 0 for
// 3-byte pixels). 16-bit pixels: both hold the word. A field's lane and position in it:
template <class P>
struct WordLayout {
  static constexpr bool kRHi = true, kGHi = true, kBHi = false;
  static constexpr int kRPos = 8, kGPos = 0, kBPos = 0;
  // The bits of a pixel word that each lane holds.
  static constexpr u16 HiOf(u32 w) { return static_cast<u16>(w >> 8); }
  static constexpr u16 LoOf(u32 w) { return static_cast<u16>((w & 0xFF) | ((w >> 16) & 0xFF00)); }
  // The non-colour part (byte 3) of each lane's pixel.
  template <class W>
  static W Top(W, W lo) {
    return lo >> 8;
  }
};
template <class P>
  requires(P::kBytes == 2)
struct WordLayout<P> {
  static constexpr bool kRHi = true, kGHi = true, kBHi = true;
  static constexpr int kRPos = P::kGBits + P::kBBits, kGPos = P::kBBits, kBPos = 0;
  static constexpr u16 HiOf(u32 w) { return static_cast<u16>(w); }
  static constexpr u16 LoOf(u32) { return 0; }
  template <class W>
  static W Top(W hi, W) {
    return hi >> 15;
  }
};

// A 16-bit destination's part that its Pack keeps from the earlier word, and its WithTop.
template <class D, class W>
inline W Kept(W d) {
  if constexpr (D::kTopBits == 0) {
    return d & static_cast<u16>(0);
  } else {
    return d & static_cast<u16>(0x8000);
  }
}
template <class D, class W>
inline W WithTop(W w, W t) {
  if constexpr (D::kTopBits == 0) {
    return w;
  } else {
    return (w & static_cast<u16>(0x7FFF)) | ((t & static_cast<u16>(1)) << 15);
  }
}

// pel::ResizeTop on lanes.
template <int From, int To, class W>
inline W ResizeTop(W t) {
  if constexpr (From == To) {
    return t;
  } else {
    static_assert(From == 8 && To == 1, "16-bit destinations carry one bit");
    return t >> 7;
  }
}

// A source field (in hi or lo) moved to the destination's field.
template <bool kInHi, int from, int From, int to, int To, class W>
inline W FieldOf(W hi, W lo) {
  return MoveField<from, From, to, To>(kInHi ? hi : lo);
}

// pel::ConvertWord on lanes: D's Pack of S's resized fields over the earlier words d, then the
// Top policy's rule.
template <class S, class D, class Top, class W>
inline W ConvertWords(W d, W hi, W lo) {
  using L = WordLayout<S>;
  constexpr int kDR = D::kGBits + D::kBBits, kDG = D::kBBits;
  const W colour = FieldOf<L::kRHi, L::kRPos, S::kRBits, kDR, D::kRBits>(hi, lo) |
                   FieldOf<L::kGHi, L::kGPos, S::kGBits, kDG, D::kGBits>(hi, lo) |
                   FieldOf<L::kBHi, L::kBPos, S::kBBits, 0, D::kBBits>(hi, lo);
  const W w = Kept<D>(d) | colour;
  if constexpr (std::is_same_v<Top, pel::TopKeep> || D::kTopBits == 0) {
    return w;
  } else if constexpr (std::is_same_v<Top, pel::TopOpaque>) {
    return w | static_cast<u16>(0x8000);
  } else {
    static_assert(std::is_same_v<Top, pel::TopFromSource>, "a Top policy of pel_pixel.h");
    return WithTop<D>(w, ResizeTop<S::kTopBits, D::kTopBits>(L::Top(hi, lo)));
  }
}

// The lanes whose source colour the key leaves: colour & kKeyMask == key, lane by lane.
template <class S, class W>
inline W KeyedOut(W hi, W lo, u32 key) {
  using L = WordLayout<S>;
  const W inHi = (W)((hi & L::HiOf(S::kKeyMask)) == L::HiOf(key));
  if constexpr (L::LoOf(S::kKeyMask) == 0) {
    return inHi;
  } else {
    return inHi & (W)((lo & L::LoOf(S::kKeyMask)) == L::LoOf(key));
  }
}

// Copy<S, D, Top> or Raw<S, D> into a 16-bit destination, Isa::kPixels pixels a step; returns
// how many pixels it drew.
template <class Isa, class Work, bool kKeyed>
int CopyWords(u8* d, const u8* s, int n, u32 key) {
  using S = typename WorkPixels<Work>::Src;
  using D = typename WorkPixels<Work>::Dst;
  using W = typename Isa::W;
  static_assert(D::kBytes == 2, "16-bit destinations");
  constexpr bool kRaw = std::is_same_v<Work, Raw<S, D>>;
  constexpr bool kReads = Work::kReadsDestination;
  int i = 0;
  for (; i + Isa::kPixels <= n; i += Isa::kPixels) {
    const u8* sp = s + static_cast<std::ptrdiff_t>(i) * S::kBytes;
    u8* dp = d + static_cast<std::ptrdiff_t>(i) * 2;
    W hi, lo;
    Isa::template Gather<S>(sp, hi, lo);
    W out{};
    if constexpr (kKeyed) {
      out = KeyedOut<S>(hi, lo, key);
      // Without masked stores, a step the key leaves whole (transparent runs) touches nothing.
      if constexpr (!Isa::kMaskedStores) {
        if (Isa::All(out)) continue;
      }
    }
    W earlier{};
    if constexpr (kReads || (kKeyed && !Isa::kMaskedStores)) earlier = Isa::Load(dp);
    W r;
    if constexpr (kRaw) {
      r = hi;
    } else {
      r = ConvertWords<S, D, typename WorkPixels<Work>::TopRule>(earlier, hi, lo);
    }
    if constexpr (kKeyed) {
      Isa::StoreUnless(dp, out, r, earlier);
    } else {
      Isa::Store(dp, r);
    }
  }
  return i;
}

// Every pixel of a copy of n >= kStep pixels on vectors: an unaligned first step, aligned steps
// from the destination's first kAlign-byte boundary on, and a last step that ends at the run's
// end. steps(at, count) draws as many whole steps from pixel at as fit in count and returns how
// many pixels. The steps overlap where they meet, which only a copy allows: it draws a pixel the
// same however often (the destination's kept bits stay as they were). d must hold whole pixels
// of kDstBytes from a multiple of kDstBytes. Returns n.
template <int kStep, int kAlign, int kDstBytes, class Steps>
int OverlappingSteps(u8* d, int n, Steps steps) {
  const auto at = reinterpret_cast<std::uintptr_t>(d);
  steps(0, kStep);
  int i = static_cast<int>((kAlign - at % kAlign) % kAlign / kDstBytes);
  i += steps(i, n - i);
  if (i < n) steps(n - kStep, kStep);
  return n;
}

// The pixels before the first kAlign-byte boundary of the destination one by one (Compute and
// the key test), so that the vector pass stores whole aligned vectors; returns how many.
template <class Work, bool kKeyed, int kAlign>
int DrawHead(u8* d, const u8* s, int n, u32 key, int a, const u8* m) {
  using S = typename WorkPixels<Work>::Src;
  using D = typename WorkPixels<Work>::Dst;
  const auto at = reinterpret_cast<std::uintptr_t>(d);
  if (at % D::kBytes != 0) return 0;
  const int head = static_cast<int>(((kAlign - at % kAlign) % kAlign) / D::kBytes);
  int i = 0;
  for (; i < head && i < n; ++i) {
    u8* p = d + static_cast<std::ptrdiff_t>(i) * D::kBytes;
    const typename S::Word c = S::Load(s + static_cast<std::ptrdiff_t>(i) * S::kBytes);
    const typename D::Word earlier = D::Load(p);
    if (!kKeyed || (c & S::kKeyMask) != key) D::Store(p, Work::Compute(earlier, c, m ? m[i] : a));
  }
  return i;
}

}  // namespace
}  // namespace blit::lanes
