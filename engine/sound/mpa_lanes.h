// Vectors of four floats and their 4 x 4 transposes, shared by the hybrid filter bank and the
// synthesis. Internal linkage: the synthesis includes this in its AVX2 build as well.
#pragma once

#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace mpa {
namespace {

using Lanes = float __attribute__((vector_size(16)));

inline Lanes LoadLanes(const float* p) {
  Lanes v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

// Four rows of four floats (row l at p + l * stride) as four vectors of the rows' element i.
inline void LoadColumns(const float* p, int stride, Lanes* out) {
#if defined(__SSE2__)
  __m128 r0 = _mm_loadu_ps(p), r1 = _mm_loadu_ps(p + stride), r2 = _mm_loadu_ps(p + 2 * stride),
         r3 = _mm_loadu_ps(p + 3 * stride);
  _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
  out[0] = Lanes(r0), out[1] = Lanes(r1), out[2] = Lanes(r2), out[3] = Lanes(r3);
#else
  for (int i = 0; i < 4; ++i) out[i] = Lanes{p[i], p[stride + i], p[2 * stride + i], p[3 * stride + i]};
#endif
}

// Four vectors (element l of vector i = row l's value m + i) into four rows of 36 (16-byte
// aligned rows, m a multiple of 4).
inline void StoreRows(const Lanes* in, float (*rows)[36], int m) {
#if defined(__SSE2__)
  __m128 a = __m128(in[0]), b = __m128(in[1]), c = __m128(in[2]), d = __m128(in[3]);
  _MM_TRANSPOSE4_PS(a, b, c, d);
  _mm_store_ps(rows[0] + m, a);
  _mm_store_ps(rows[1] + m, b);
  _mm_store_ps(rows[2] + m, c);
  _mm_store_ps(rows[3] + m, d);
#else
  for (int l = 0; l < 4; ++l)
    for (int i = 0; i < 4; ++i) rows[l][m + i] = in[i][l];
#endif
}

}  // namespace
}  // namespace mpa
