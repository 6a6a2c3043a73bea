// Whole-run forms of a few works on SSE2 vectors, for the pairs where the per-pixel form does
// not vectorise well: the fast blends (4-byte and 5-6-5) and the saturating add of 4-byte
// pixels. Each is a work of blit_loops.h that also offers
//   Run(destination address, source colours' address, n, a)
// (n colours of S::kBytes each, any alignment) which the loop forms call for unkeyed runs without
// a mask; keyed, depth and mask runs use Compute. Run gives exactly Compute's results: it handles
// the weights 0 to 256 on vectors (every product then fits 16 bits) and hands any other weight,
// and the tail of a run, to Compute.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/draw/blit_loops.h"

namespace blit {

// Compute over pixels [i, n) of a run.
template <class Work, class S, class D>
inline void ComputeRun(u8* d, const u8* s, int i, int n, int a) {
  static_assert(sizeof(typename S::Word) == S::kBytes, "colours stored as their words");
  for (; i < n; ++i) {
    u8* p = d + static_cast<std::ptrdiff_t>(i) * D::kBytes;
    D::Store(p, Work::Compute(D::Load(p), S::Load(s + static_cast<std::ptrdiff_t>(i) * S::kBytes), a));
  }
}

// Base is a work over 4-byte colours into 4-byte pixels whose rule on bytes 0-2 is the fast
// blend (s*a + d*(256-a)) >> 8; byte 3 stays.
template <class Base, class S, class D>
struct ByteBlendRun : Base {
  static_assert(S::kBytes == 4 && D::kBytes == 4, "4-byte colours into 4-byte pixels");
  static void Run(u8* d, const u8* s, int n, int a) {
    int i = 0;
#if defined(__SSE2__)
    if (a == 128) {
      // (s + d) >> 1 per byte: the rounding-up average less the dropped half.
      const __m128i one = _mm_set1_epi8(1), top = _mm_set1_epi32(static_cast<int>(0xFF000000u));
      for (; i + 4 <= n; i += 4) {
        u8* p = d + static_cast<std::ptrdiff_t>(i) * 4;
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + static_cast<std::ptrdiff_t>(i) * S::kBytes));
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i half = _mm_sub_epi8(_mm_avg_epu8(sv, dv), _mm_and_si128(_mm_xor_si128(sv, dv), one));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(_mm_andnot_si128(top, half), _mm_and_si128(top, dv)));
      }
    } else if (a >= 0 && a <= 256) {
      const __m128i zero = _mm_setzero_si128();
      const __m128i wa = _mm_set1_epi16(static_cast<short>(a));
      const __m128i top = _mm_set1_epi32(static_cast<int>(0xFF000000u));
      // s*a + d*(256-a) = d*256 + (s-d)*a lies in 0 to 65280, so the sum taken modulo 2^16 with a
      // 16-bit product is exact.
      auto blend = [&](__m128i s16, __m128i d16, __m128i dHigh) {
        return _mm_srli_epi16(_mm_add_epi16(dHigh, _mm_mullo_epi16(_mm_sub_epi16(s16, d16), wa)), 8);
      };
      for (; i + 4 <= n; i += 4) {
        u8* p = d + static_cast<std::ptrdiff_t>(i) * 4;
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + static_cast<std::ptrdiff_t>(i) * S::kBytes));
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i lo = blend(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero), _mm_unpacklo_epi8(zero, dv));
        const __m128i hi = blend(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero), _mm_unpackhi_epi8(zero, dv));
        const __m128i r = _mm_packus_epi16(lo, hi);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_or_si128(_mm_andnot_si128(top, r), _mm_and_si128(top, dv)));
      }
    }
#endif
    ComputeRun<Base, S, D>(d, s, i, n, a);
  }
};

// Base is a work over 5-6-5 colours into R5G6B5 whose rule per field is the fast blend
// fd + (((fs - fd) * a) >> 8), arithmetic shift.
template <class Base, class S, class D>
struct FieldBlend565Run : Base {
  static_assert(S::kBytes == 2 && D::kBytes == 2 && D::kGBits == 6, "5-6-5 colours into R5G6B5");
  static void Run(u8* d, const u8* s, int n, int a) {
    int i = 0;
#if defined(__SSE2__)
    if (a == 128) {
      // (fs + fd) >> 1 per field: the sum of the halves (each field's low bit cleared, then the word
      // halved, so nothing crosses a field or the word), plus one where both dropped bits are set.
      const __m128i high = _mm_set1_epi16(static_cast<short>(0xF7DE)), low = _mm_set1_epi16(0x0821);
      for (; i + 8 <= n; i += 8) {
        u8* p = d + static_cast<std::ptrdiff_t>(i) * 2;
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + static_cast<std::ptrdiff_t>(i) * S::kBytes));
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i sum = _mm_add_epi16(_mm_srli_epi16(_mm_and_si128(sv, high), 1), _mm_srli_epi16(_mm_and_si128(dv, high), 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_add_epi16(sum, _mm_and_si128(_mm_and_si128(sv, dv), low)));
      }
    } else if (a >= 0 && a <= 256) {
      const __m128i w = _mm_set1_epi16(static_cast<short>(a));
      const __m128i m5 = _mm_set1_epi16(0x1F), m6 = _mm_set1_epi16(0x3F);
      // (fs - fd) * a lies within +-63 * 256, so the 16-bit product is exact.
      auto field = [&](__m128i fs, __m128i fd) { return _mm_add_epi16(fd, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(fs, fd), w), 8)); };
      for (; i + 8 <= n; i += 8) {
        u8* p = d + static_cast<std::ptrdiff_t>(i) * 2;
        const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + static_cast<std::ptrdiff_t>(i) * S::kBytes));
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i r = field(_mm_srli_epi16(sv, 11), _mm_srli_epi16(dv, 11));
        const __m128i g = field(_mm_and_si128(_mm_srli_epi16(sv, 5), m6), _mm_and_si128(_mm_srli_epi16(dv, 5), m6));
        const __m128i b = field(_mm_and_si128(sv, m5), _mm_and_si128(dv, m5));
        const __m128i out = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r, 11), _mm_slli_epi16(g, 5)), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), out);
      }
    }
#endif
    ComputeRun<Base, S, D>(d, s, i, n, a);
  }
};

// Base is a work over 4-byte colours into 4-byte pixels whose rule on bytes 0-2 is
// min(255, d + s); byte 3 stays.
template <class Base, class S, class D>
struct SaturatingAddRun : Base {
  static_assert(S::kBytes == 4 && D::kBytes == 4, "4-byte colours into 4-byte pixels");
  static void Run(u8* d, const u8* s, int n, int a) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i top = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; i + 4 <= n; i += 4) {
      u8* p = d + static_cast<std::ptrdiff_t>(i) * 4;
      const __m128i sv = _mm_andnot_si128(top, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + static_cast<std::ptrdiff_t>(i) * S::kBytes)));
      const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_adds_epu8(dv, sv));
    }
#endif
    ComputeRun<Base, S, D>(d, s, i, n, a);
  }
};

}  // namespace blit
