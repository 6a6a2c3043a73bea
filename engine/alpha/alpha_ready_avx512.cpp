// The vector members of the alpha blitters (alpha_ready.h) on AVX-512 (F, BW, VL and VBMI
// subsets; chosen only at that level): the row loop of alpha_ready_rows.h on 512-bit vectors,
// sixteen 32-bit or thirty-two 16-bit pixels a step, the last step of a row masked so that
// nothing past the row is touched. Everything below the includes is built for AVX-512 and only
// called at that level.
#include <cstdint>

#include "engine/alpha/alpha_ready.h"
#include "engine/draw/blit_loops.h"

#if BLIT_X86

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 headers start some conversions from undefined vectors.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512vbmi")
#endif

#include "engine/alpha/alpha_ready_rows.h"

namespace alpha::ready {
namespace {

// Pixels of kBytes, one a lane of a 512-bit vector; a set of lanes is a mask register.
template <int kBytes>
struct Lanes;

template <>
struct Lanes<4> {
  using W = std::uint32_t __attribute__((vector_size(64)));
  using M = __mmask16;
  static constexpr int kN = 16;
  static constexpr bool kMasked = true;
  static W Load(const u8* p) { return reinterpret_cast<W>(_mm512_loadu_si512(p)); }
  static void Store(u8* p, W v) { _mm512_storeu_si512(p, reinterpret_cast<__m512i>(v)); }
  static M First(int n) { return M((1u << n) - 1); }
  static W Load(M m, const u8* p) { return reinterpret_cast<W>(_mm512_maskz_loadu_epi32(m, p)); }
  static void Store(u8* p, M m, W, W v) { _mm512_mask_storeu_epi32(p, m, reinterpret_cast<__m512i>(v)); }
};

template <>
struct Lanes<2> {
  using W = std::uint16_t __attribute__((vector_size(64)));
  using M = __mmask32;
  static constexpr int kN = 32;
  static constexpr bool kMasked = true;
  static W Load(const u8* p) { return reinterpret_cast<W>(_mm512_loadu_si512(p)); }
  static void Store(u8* p, W v) { _mm512_storeu_si512(p, reinterpret_cast<__m512i>(v)); }
  static M First(int n) { return M((1u << n) - 1); }
  static W Load(M m, const u8* p) { return reinterpret_cast<W>(_mm512_maskz_loadu_epi16(m, p)); }
  static void Store(u8* p, M m, W, W v) { _mm512_mask_storeu_epi16(p, m, reinterpret_cast<__m512i>(v)); }
};

}  // namespace
}  // namespace alpha::ready

alpha_ReadyFn alpha::ReadyBlendAvx512(std::uint32_t target) { return ready::BlendMember<ready::Lanes>(target); }

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else

alpha_ReadyFn alpha::ReadyBlendAvx512(std::uint32_t) { return nullptr; }

#endif
