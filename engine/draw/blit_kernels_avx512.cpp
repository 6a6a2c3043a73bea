// The AVX-512 kernels (F, BW, VL and VBMI subsets; only called at that level): the copies into
// 16-bit destinations on 512-bit vectors of 16-bit lanes (blit_word_lanes.h), 3- and 4-byte
// pixels spread to lanes by one two-table byte permute each; keyed copies store through a mask,
// reading nothing of the destination; raw 4-byte copies; palette table look-ups with the table
// held in registers.
#include "engine/draw/blit_kernels.h"

#if BLIT_X86

#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512vbmi")
#endif

#include "engine/draw/blit_word_lanes.h"

namespace blit {
namespace {

using Z = __m512i;
using U16x32 = lanes::u16 __attribute__((vector_size(64)));

// Byte indices into the 128 bytes of two vectors that put, for each of 32 pixels of kBytes at
// the start, the bytes of the pixel word's bits 8-23 (hi) or bits 0-7 and 24-31 (lo) into its
// 16-bit lane (WordLayout); -1 where the lane takes nothing.
template <int kBytes, bool kHi>
constexpr std::array<signed char, 64> SpreadIndices() {
  std::array<signed char, 64> out{};
  for (int k = 0; k < 32; ++k) {
    const int at = kBytes * k;
    out[2 * k] = static_cast<signed char>(kHi ? at + 1 : at);
    out[2 * k + 1] = static_cast<signed char>(kHi ? at + 2 : (kBytes == 4 ? at + 3 : -1));
  }
  return out;
}
template <int kBytes, bool kHi>
alignas(64) constexpr std::array<signed char, 64> kSpread = SpreadIndices<kBytes, kHi>();

// The lanes of an index table that take a byte (the -1 ones are zeroed).
template <int kBytes, bool kHi>
constexpr __mmask64 SpreadMask() {
  __mmask64 m = 0;
  for (int i = 0; i < 64; ++i) {
    if (kSpread<kBytes, kHi>[i] >= 0) m |= __mmask64{1} << i;
  }
  return m;
}

template <int kBytes, bool kHi>
Z SpreadBytes(Z a, Z b) {
  const Z idx = _mm512_load_si512(kSpread<kBytes, kHi>.data());
  return _mm512_maskz_permutex2var_epi8(SpreadMask<kBytes, kHi>(), a, idx, b);
}

struct Words512 {
  using W = U16x32;
  static constexpr int kPixels = 32;
  static constexpr bool kMaskedStores = true;
  static W Cast(Z v) { return reinterpret_cast<W>(v); }
  static Z Cast(W w) { return reinterpret_cast<Z>(w); }
  template <class S>
  static void Gather(const u8* p, W& hi, W& lo) {
    if constexpr (S::kBytes == 2) {
      hi = lo = Load(p);
    } else {
      // 32 pixels: 96 or 128 bytes, read as 64 bytes and the rest.
      const Z a = _mm512_loadu_si512(p);
      Z b;
      if constexpr (S::kBytes == 3) {
        b = _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64)));
      } else {
        b = _mm512_loadu_si512(p + 64);
      }
      hi = Cast(SpreadBytes<S::kBytes, true>(a, b));
      lo = Cast(SpreadBytes<S::kBytes, false>(a, b));
    }
  }
  static W Load(const u8* p) { return Cast(_mm512_loadu_si512(p)); }
  static void Store(u8* p, W v) { _mm512_storeu_si512(p, Cast(v)); }
  static void StoreUnless(u8* p, W m, W v, W) { _mm512_mask_storeu_epi16(p, ~_mm512_movepi16_mask(Cast(m)), Cast(v)); }
};

// Raw 4-byte copies, sixteen pixels a step; keyed ones store through the mask of the pixels whose
// colour differs from the key.
template <bool kKeyed>
int Raw32(u8* d, const u8* s, int n, u32 key) {
  const Z keyV = _mm512_set1_epi32(static_cast<int>(key));
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const Z v = _mm512_loadu_si512(s + 4 * static_cast<std::ptrdiff_t>(i));
    u8* p = d + 4 * static_cast<std::ptrdiff_t>(i);
    if constexpr (kKeyed) {
      _mm512_mask_storeu_epi32(p, _mm512_cmpneq_epi32_mask(v, keyV), v);
    } else {
      _mm512_storeu_si512(p, v);
    }
  }
  return i;
}

}  // namespace

template <class W, bool kKeyed>
int DrawAvx512(u8* d, const u8* s, int n, u32 key, [[maybe_unused]] int a, const u8* m) {
  if constexpr (!kAvx512Kernel<W>) {
    return 0;
  } else {
    using S = typename WorkPixels<W>::Src;
    using D = typename WorkPixels<W>::Dst;
    static_assert(D::kBytes == 2 || (std::is_same_v<W, Raw<S, D>> && D::kBytes == 4 && S::kKeyMask == 0xFFFFFFFFu));
    constexpr int kStep = D::kBytes == 2 ? Words512::kPixels : 16;
    // Whole steps of pixels from pixel at, as many as fit in count.
    const auto steps = [&](int at, int count) {
      u8* dp = d + static_cast<std::ptrdiff_t>(at) * D::kBytes;
      const u8* sp = s + static_cast<std::ptrdiff_t>(at) * S::kBytes;
      if constexpr (D::kBytes == 2) {
        return lanes::CopyWords<Words512, W, kKeyed>(dp, sp, count, key);
      } else {
        return Raw32<kKeyed>(dp, sp, count, key);
      }
    };
    if (m || n < kStep || reinterpret_cast<std::uintptr_t>(d) % D::kBytes != 0) return 0;
    return lanes::OverlappingSteps<kStep, 64, D::kBytes>(d, n, steps);
  }
}

// 16-bit entries: the 256-entry table in eight registers, four two-register word permutes by the
// low six bits of 32 indices, then the index's bits 6 and 7 choose among the four. 4-byte
// entries: sixteen registers, eight two-register permutes by the low five bits of 16 indices,
// then bits 5, 6 and 7.
int LookupAvx512(const u8* table, int entryBytes, const u8* p, void* out, int n) {
  int i = 0;
  auto* o = static_cast<u8*>(out);
  if (entryBytes == 2) {
    Z t[8];
    for (int k = 0; k < 8; ++k) t[k] = _mm512_loadu_si512(table + 64 * k);
    for (; i + 32 <= n; i += 32) {
      const Z idx = _mm512_maskz_cvtepu8_epi16(0xFFFFFFFF, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)));
      const __mmask32 bit6 = _mm512_test_epi16_mask(idx, _mm512_set1_epi16(0x40));
      const __mmask32 bit7 = _mm512_test_epi16_mask(idx, _mm512_set1_epi16(0x80));
      const Z low = _mm512_mask_blend_epi16(bit6, _mm512_permutex2var_epi16(t[0], idx, t[1]), _mm512_permutex2var_epi16(t[2], idx, t[3]));
      const Z high = _mm512_mask_blend_epi16(bit6, _mm512_permutex2var_epi16(t[4], idx, t[5]), _mm512_permutex2var_epi16(t[6], idx, t[7]));
      _mm512_storeu_si512(o + 2 * static_cast<std::ptrdiff_t>(i), _mm512_mask_blend_epi16(bit7, low, high));
    }
  } else if (entryBytes == 4) {
    Z t[16];
    for (int k = 0; k < 16; ++k) t[k] = _mm512_loadu_si512(table + 64 * k);
    for (; i + 16 <= n; i += 16) {
      const Z idx = _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
      const __mmask16 bit5 = _mm512_test_epi32_mask(idx, _mm512_set1_epi32(0x20));
      const __mmask16 bit6 = _mm512_test_epi32_mask(idx, _mm512_set1_epi32(0x40));
      const __mmask16 bit7 = _mm512_test_epi32_mask(idx, _mm512_set1_epi32(0x80));
      Z q[4];
      for (int k = 0; k < 4; ++k) {
        q[k] = _mm512_mask_blend_epi32(bit5, _mm512_permutex2var_epi32(t[4 * k], idx, t[4 * k + 1]),
                                       _mm512_permutex2var_epi32(t[4 * k + 2], idx, t[4 * k + 3]));
      }
      const Z low = _mm512_mask_blend_epi32(bit6, q[0], q[1]), high = _mm512_mask_blend_epi32(bit6, q[2], q[3]);
      _mm512_storeu_si512(o + 4 * static_cast<std::ptrdiff_t>(i), _mm512_mask_blend_epi32(bit7, low, high));
    }
  }
  return i;
}

#define BLIT_KERNEL_ENTRY DrawAvx512
BLIT_KERNEL_WORKS(BLIT_KERNEL_INSTANCES_)

}  // namespace blit

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
