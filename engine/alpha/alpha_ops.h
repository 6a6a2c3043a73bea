// Per-pixel operators of the alpha blitters: one stored pixel of an imgAlpha (a colour value of
// storage policy S, and for translucent pixels the stored alpha byte s) combined with one target
// pixel of policy T (pel_pixel.h). Transparent pixels never reach an operator.
//
// alpha::Pel<kOp, S, T, kPm> holds the two forms that a blitter member applies: Opaque (pixels of
// opaque runs) and Translucent (pixels of translucent runs), and their run forms. Notation, per
// colour channel: c the stored colour at the target's field widths (shift-only resizing, nothing
// rounded), t the target field, e the stored colour widened to 8 bits, a the pixel's alpha (s in
// the plain form, 255 - s premultiplied), u = e * 256 / a kept to 8 bits then narrowed to the
// target (premultiplied Copy and Add), M the field maximum, k the draw's constant:
//
//   op          opaque run                     translucent, plain            translucent, premultiplied
//   Copy        c                              c                             u
//   Add         min(M, t + c)                  min(M, t + c)                 min(M, t + u)
//   Blend       c                              (c*a + t*(255-a)) >> 8        c + ((t*s) >> 8)
//   BlendConst  (c*k + t*max(0,255-k)) >> 8    a' = a*k >> 8:                w = 255 - ((255-s)*k >> 8):
//                                              (c*a' + t*(255-a')) >> 8      (c*k + t*w) >> 8
//
// Add is computed on 8-bit channels (the target widened, the sum limited to 255, narrowed), which
// equals the field form above; its opaque form is the engine's add operator pel::ApplyOp<Add>.
// Every result is kept to its field's width.
//
// The target's non-colour part (Top):
//   X8R8G8B8  byte 3 = 255 under Copy and under Blend's opaque form, else kept
//   A8R8G8B8  alpha  Copy 255 | a;  Blend 255 | a + (A*(255-a) >> 8);  Add kept | min(255, A + a);
//                    BlendConst kept | (A*(255-a') >> 8) + a'
//   A1R5G5B5  bit 15 Copy 1 | a >> 7;  Blend 1 | a >> 7;  Add kept | set when set or a >= 128;
//                    BlendConst kept | a' >> 7
//   X1R5G5B5  bit 15 kept, except where a storage-5 word is written whole (below)
// A 16-bit colour value that reaches a target of its own layout unchanged (opaque Copy and Blend,
// plain translucent Copy) is written as the stored word whole, bit 15 included.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/alpha/alpha_runs.h"
#include "engine/image/pel_ops.h"
#include "engine/image/pel_pixel.h"

// The operator object handed to a member for each run kind: the draw's constant k for
// BlendConst, unused by the other operations.
struct alpha_PelArg {
  std::int32_t k = 0;
};

namespace alpha {

enum class Op { kCopy, kAdd, kBlend, kBlendConst };

// A premultiplied 8-bit channel divided back by its alpha: e * 256 / a, kept to 8 bits. An alpha
// of 0 (stored byte 255, which the encoder never writes) divides by 1.
constexpr int DivideBack(int e, int a) { return ((e << 8) / (a > 0 ? a : 1)) & 0xFF; }

template <class T>
inline constexpr bool kEightBit = T::kRBits == 8;
template <class T>
inline constexpr bool kHasAlpha = T::kId == pel_FMT_A8R8G8B8 || T::kId == pel_FMT_A1R5G5B5;

// Fields kept to T's widths.
template <class T>
constexpr pel::Fields Keep(pel::Fields f) {
  return {f.r & pel::FieldMask<T::kRBits>(), f.g & pel::FieldMask<T::kGBits>(), f.b & pel::FieldMask<T::kBBits>()};
}

template <class F>
constexpr pel::Fields Each(pel::Fields x, pel::Fields y, F f) {
  return {f(x.r, y.r), f(x.g, y.g), f(x.b, y.b)};
}

// The plain translucent Blend of one channel: c over t at alpha a (0 to 255), as the weighted
// sum (p + t*q) >> 8 of the stored part p = c*a and the target's weight q = 255 - a. The same sum
// gives c for p = c << 8, q = 0 and t for p = 0, q = 256, which ready pixels (alpha_ready.h) use
// for opaque and transparent pixels; no sum exceeds 65535 for channels of up to 8 bits. V is an int
// or a vector of lanes holding one channel each, so that the vector forms apply this same rule.
// Vectors wider than the baseline's registers are built only inside kernels of a higher level, so
// they go by reference: no call passes one by value.
template <class V>
[[gnu::always_inline]] constexpr void BlendWeights(V& p, V& q, const V& c, const V& a) {
  p = c * a;
  q = 255 - a;
}
template <class V>
[[gnu::always_inline]] constexpr void WeightedInto(V& out, const V& p, const V& t, const V& q) {
  out = (p + t * q) >> 8;
}
template <class V>
[[gnu::always_inline]] constexpr void BlendOverInto(V& out, const V& c, const V& t, const V& a) {
  V p{}, q{};
  BlendWeights(p, q, c, a);
  WeightedInto(out, p, t, q);
}
template <class V>
constexpr V BlendOver(V c, V t, V a) {
  V out{};
  BlendOverInto(out, c, t, a);
  return out;
}

template <Op kOp, class S, class T, bool kPm>
struct Pel {
  using TW = typename T::Word;
  // The stored word reaches the target unchanged.
  static constexpr bool kWholeWordOpaque =
      T::kBytes == 2 && std::is_same_v<S, T> && (kOp == Op::kCopy || kOp == Op::kBlend);
  static constexpr bool kWholeWordTranslucent = T::kBytes == 2 && std::is_same_v<S, T> && kOp == Op::kCopy && !kPm;

  static pel::Fields C(const u8* c) { return pel::ResizeFields<S, T>(pel::Get<S>(c)); }

  // The alpha byte or bit of A8R8G8B8 and A1R5G5B5 targets after a translucent pixel of alpha a;
  // A is the target's old alpha widened to 8 bits (0 or 255 for the bit).
  static int TranslucentTop(int A, int a, int k) {
    if constexpr (kOp == Op::kCopy || kOp == Op::kBlend) {
      if constexpr (T::kId == pel_FMT_A1R5G5B5) return a >> 7;
      if constexpr (kOp == Op::kCopy) return a;
      return a + ((A * (255 - a)) >> 8);
    } else if constexpr (kOp == Op::kAdd) {
      return std::min(255, A + a);
    } else {
      const int a2 = (a * k) >> 8;
      if constexpr (T::kId == pel_FMT_A1R5G5B5) return a2 >> 7;
      return ((A * (255 - a2)) >> 8) + a2;
    }
  }

  static void Opaque(const alpha_PelArg& arg, u8* t, const u8* c) {
    if constexpr (kWholeWordOpaque) {
      std::memcpy(t, c, 2);
    } else if constexpr (kOp == Op::kAdd) {
      pel::ApplyOp<pel::op::Add, S, T>(t, c);
    } else if constexpr (kOp == Op::kBlendConst) {
      const int k = arg.k, rest = std::max(0, 255 - k);
      const TW old = T::Load(t);
      const pel::Fields f = Each(C(c), T::Unpack(old), [&](int x, int y) { return (x * k + y * rest) >> 8; });
      T::Store(t, T::Pack(old, Keep<T>(f)));
    } else {  // Copy, Blend: the colour, the non-colour part all ones
      TW w = T::Pack(0, C(c));
      if constexpr (T::kId == pel_FMT_X1R5G5B5) {
        w = T::WithTop(w, T::Top(T::Load(t)));
      } else if constexpr (T::kTopBits > 0) {
        w = T::WithTop(w, (1u << T::kTopBits) - 1);
      }
      T::Store(t, w);
    }
  }

  static void Translucent(const alpha_PelArg& arg, u8* t, const u8* c, unsigned s) {
    if constexpr (kWholeWordTranslucent) {
      std::memcpy(t, c, 2);
      return;
    } else {
      const int a = kPm ? 255 - static_cast<int>(s) : static_cast<int>(s);
      const TW old = T::Load(t);
      const pel::Fields tf = T::Unpack(old);
      pel::Fields f{};
      if constexpr (kOp == Op::kCopy && !kPm) {
        f = C(c);
      } else if constexpr (kOp == Op::kCopy || kOp == Op::kAdd) {
        pel::Fields e = pel::Widen<S>(pel::Get<S>(c));
        if constexpr (kPm) e = {DivideBack(e.r, a), DivideBack(e.g, a), DivideBack(e.b, a)};
        if constexpr (kOp == Op::kCopy) {
          f = pel::Narrow<T>(e);
        } else {
          f = pel::Narrow<T>(Each(e, pel::Widen<T>(tf), [](int x, int y) { return std::min(255, x + y); }));
        }
      } else if constexpr (kOp == Op::kBlend) {
        if constexpr (kPm) {
          f = Each(C(c), tf, [&](int x, int y) { return x + ((y * static_cast<int>(s)) >> 8); });
        } else {
          f = Each(C(c), tf, [&](int x, int y) { return BlendOver(x, y, a); });
        }
      } else {  // BlendConst
        const int k = arg.k;
        if constexpr (kPm) {
          const int w = 255 - ((a * k) >> 8);
          f = Each(C(c), tf, [&](int x, int y) { return (x * k + y * w) >> 8; });
        } else {
          const int a2 = (a * k) >> 8;
          f = Each(C(c), tf, [&](int x, int y) { return BlendOver(x, y, a2); });
        }
      }
      TW w = T::Pack(old, Keep<T>(f));
      if constexpr (T::kId == pel_FMT_X8R8G8B8 && kOp == Op::kCopy) {
        w = T::WithTop(w, 255);
      } else if constexpr (T::kId == pel_FMT_A8R8G8B8) {
        w = T::WithTop(w, static_cast<u32>(TranslucentTop(static_cast<int>(T::Top(old)), a, arg.k)) & 0xFF);
      } else if constexpr (T::kId == pel_FMT_A1R5G5B5) {
        if constexpr (kOp == Op::kAdd) {
          w = T::WithTop(w, static_cast<u32>(TranslucentTop(T::Top(old) ? 255 : 0, a, arg.k) >> 7));
        } else {
          w = T::WithTop(w, static_cast<u32>(TranslucentTop(0, a, arg.k)) & 1);
        }
      }
      T::Store(t, w);
    }
  }

  // n opaque pixels: target pixels from t, colour values from c.
  static void OpaqueRun(const alpha_PelArg& arg, u8* t, const u8* c, int n) {
    if constexpr (kWholeWordOpaque) {
      std::memcpy(t, c, static_cast<std::size_t>(n) * 2);
    } else if constexpr (S::kBytes == 4 && T::kBytes == 4 && T::kTopBits > 0 && (kOp == Op::kCopy || kOp == Op::kBlend)) {
      for (int i = 0; i < n; ++i) pel::Store32(t + 4 * i, pel::Load32(c + 4 * i) | 0xFF000000u);
    } else if constexpr (S::kBytes == 3 && T::kBytes == 4 && T::kTopBits > 0 && (kOp == Op::kCopy || kOp == Op::kBlend)) {
      // Each 4-byte load but the last ends in the next value's first byte, which the top byte replaces.
      int i = 0;
      for (; i + 1 < n; ++i) pel::Store32(t + 4 * i, pel::Load32(c + 3 * i) | 0xFF000000u);
      if (i < n) pel::Store32(t + 4 * i, pel::R8G8B8::Load(c + 3 * i) | 0xFF000000u);
    } else {
      for (int i = 0; i < n; ++i, t += T::kBytes, c += S::kBytes) Opaque(arg, t, c);
    }
  }

  // n translucent pixels: target pixels from t, colour values from c, alpha bytes from s.
  static void TranslucentRun(const alpha_PelArg& arg, u8* t, const u8* c, const u8* s, int n) {
    if constexpr (kWholeWordTranslucent) {
      std::memcpy(t, c, static_cast<std::size_t>(n) * 2);
    } else if constexpr (kOp == Op::kBlend && !kPm && kEightBit<S> && T::kBytes == 4 && T::kId != pel_FMT_A8R8G8B8) {
      int i = 0;
#if defined(__SSE2__)
      // Four pixels at a time on 16-bit lanes: c*a + t*(255-a) stays below 65536.
      const __m128i zero = _mm_setzero_si128();
      const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
      for (; i + 4 <= n; i += 4, t += 16, c += 4 * S::kBytes) {
        __m128i cv;
        if constexpr (S::kBytes == 4) {
          cv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
        } else {
          cv = _mm_set_epi32(static_cast<int>(S::Load(c + 9)), static_cast<int>(S::Load(c + 6)),
                             static_cast<int>(S::Load(c + 3)), static_cast<int>(S::Load(c)));
        }
        const __m128i tv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
        // Each pixel's alpha in its four 16-bit lanes.
        const __m128i a8 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(pel::Load32(s + i))), zero);
        const __m128i a16 = _mm_unpacklo_epi16(a8, a8);
        const __m128i aLo = _mm_unpacklo_epi32(a16, a16), aHi = _mm_unpackhi_epi32(a16, a16);
        using Lanes = std::uint16_t __attribute__((vector_size(16)));
        auto blend = [](__m128i cx, __m128i tx, __m128i ax) {
          return reinterpret_cast<__m128i>(BlendOver(reinterpret_cast<Lanes>(cx), reinterpret_cast<Lanes>(tx), reinterpret_cast<Lanes>(ax)));
        };
        const __m128i lo = blend(_mm_unpacklo_epi8(cv, zero), _mm_unpacklo_epi8(tv, zero), aLo);
        const __m128i hi = blend(_mm_unpackhi_epi8(cv, zero), _mm_unpackhi_epi8(tv, zero), aHi);
        const __m128i mixed = _mm_and_si128(_mm_packus_epi16(lo, hi), colour);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t), _mm_or_si128(mixed, _mm_andnot_si128(colour, tv)));
      }
#endif
      // Two channels per 32-bit product: each lane's c*a + t*(255-a) stays below 65536.
      for (; i < n; ++i, t += 4, c += S::kBytes) {
        const u32 a = s[i];
        const u32 cw = S::Load(c), tw = pel::Load32(t);
        const u32 rb = BlendOver<u32>(cw & 0xFF00FFu, tw & 0xFF00FFu, a) & 0xFF00FFu;
        const u32 g = BlendOver<u32>(cw & 0xFF00u, tw & 0xFF00u, a) & 0xFF00u;
        pel::Store32(t, (tw & 0xFF000000u) | rb | g);
      }
    } else {
      for (int i = 0; i < n; ++i, t += T::kBytes, c += S::kBytes) Translucent(arg, t, c, s[i]);
    }
  }
};

}  // namespace alpha
