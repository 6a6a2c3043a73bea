// The run-length copies on AVX-512 vectors (rle8_blit.h, CopyRowsVector): every code of a row as
// the one row reader gives it, drawn without branching on its kind (a literal's indices, a
// fill's index spread to every lane, a skip drawing nothing), 64 indices looked up at once with
// the table held in registers; the key test and the mirrored order as the row sinks have them
// (entries compared under the column's key mask; run pixel i at target pixel -(x + i)). Every
// load and store is masked to the run, so nothing outside it is touched. Everything below the
// includes is built for AVX-512 and only called when the machine has it.
#include "engine/rle8/rle8_blit.h"

#include "engine/draw/blit_cpu.h"

#if BLIT_X86

#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 headers start some conversions and gathers from undefined vectors.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

namespace rle8 {

bool VectorCopiesOn() {
  static const bool machine = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                              __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
  return machine && blit::CpuLevel() == blit::Cpu::kAvx2;
}

}  // namespace rle8

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512vbmi")
#endif

namespace rle8 {
namespace {

using V = __m512i;
using u64 = std::uint64_t;

// The mask of the first n of 64 lanes (n 0 to 64).
__mmask64 First64(int n) { return n >= 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1; }

// Stores vector v of L::kLanes pixels, run pixels i to i + kLanes - 1 at target pixel `at`, of
// which the first `valid` are drawn, keyed ones only where the entry differs from the key.
// Mirrored, run pixel i + j goes to -(at + j): the lanes are reversed, so the valid ones are last.
template <class L, bool kKeyed, bool kMirror>
inline void Put(u8* dst, int at, V v, int valid, u32 keyMask, u32 key) {
  constexpr int kN = L::kLanes;
  valid = valid < 0 ? 0 : valid > kN ? kN : valid;
  u64 m = (u64{1} << valid) - 1;
  if constexpr (kMirror) {
    v = L::Reverse(v);
    m <<= kN - valid;
  }
  if constexpr (kKeyed) m &= L::Differ(v, keyMask, key);
  L::Store(kMirror ? dst - std::ptrdiff_t{at + kN - 1} * L::kBytes : dst + std::ptrdiff_t{at} * L::kBytes, m, v);
}

// The lookups of one column: entries of 64 indices at a time, kept in registers.
template <int kBytes>
struct Lanes;

// 16-bit entries as two byte planes of 256 (low and high bytes), each held in four vectors and
// looked up 64 indices at a time; the planes are interleaved back into entries.
template <>
struct Lanes<2> {
  static constexpr int kLanes = 32;
  V plane[2][4];
  explicit Lanes(const u8* table) {
    // Each vector of 32 entries becomes two 32-byte halves: the low bytes, then the high bytes.
    alignas(64) u8 planes[2][256];
    const V split = _mm512_set_epi64(0x3F3D3B3937353331, 0x2F2D2B2927252321, 0x1F1D1B1917151311, 0x0F0D0B0907050301,
                                     0x3E3C3A3836343230, 0x2E2C2A2826242220, 0x1E1C1A1816141210, 0x0E0C0A0806040200);
    for (int j = 0; j < 8; ++j) {
      const V t = _mm512_permutexvar_epi8(split, _mm512_loadu_si512(table + 64 * j));
      _mm256_store_si256(reinterpret_cast<__m256i*>(&planes[0][32 * j]), _mm512_castsi512_si256(t));
      _mm256_store_si256(reinterpret_cast<__m256i*>(&planes[1][32 * j]), _mm512_extracti64x4_epi64(t, 1));
    }
    for (int b = 0; b < 2; ++b)
      for (int i = 0; i < 4; ++i) plane[b][i] = _mm512_load_si512(&planes[b][64 * i]);
  }
  V Plane(int b, V idx) const {
    const V lo = _mm512_permutex2var_epi8(plane[b][0], idx, plane[b][1]);
    const V hi = _mm512_permutex2var_epi8(plane[b][2], idx, plane[b][3]);
    return _mm512_mask_mov_epi8(lo, _mm512_movepi8_mask(idx), hi);
  }
  // The first n (0 to 64) pixels of the indices in bytes, at target pixel x.
  template <bool kKeyed, bool kMirror>
  void Draw(u8* dst, int x, V bytes, int n, u32 keyMask, u32 key) const {
    // The unpacks interleave within 16-byte lanes: index 32q + 8l + t is placed at 16l + 8q + t
    // first, so vector q comes out holding entries 32q to 32q + 31 in order.
    const V order = _mm512_set_epi64(0x3F3E3D3C3B3A3938, 0x1F1E1D1C1B1A1918, 0x3736353433323130, 0x1716151413121110,
                                     0x2F2E2D2C2B2A2928, 0x0F0E0D0C0B0A0908, 0x2726252423222120, 0x0706050403020100);
    const V idx = _mm512_permutexvar_epi8(order, bytes);
    const V lo = Plane(0, idx), hi = Plane(1, idx);
    Put<Lanes<2>, kKeyed, kMirror>(dst, x, _mm512_unpacklo_epi8(lo, hi), n, keyMask, key);
    if (n > 32) Put<Lanes<2>, kKeyed, kMirror>(dst, x + 32, _mm512_unpackhi_epi8(lo, hi), n - 32, keyMask, key);
  }
  static constexpr int kBytes = 2;
  static V Reverse(V v) {
    return _mm512_permutexvar_epi16(_mm512_set_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                                     21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31),
                                    v);
  }
  static u64 Differ(V v, u32 keyMask, u32 key) {
    return _mm512_cmpneq_epi16_mask(_mm512_and_si512(v, _mm512_set1_epi16(static_cast<short>(keyMask))),
                                    _mm512_set1_epi16(static_cast<short>(key)));
  }
  static void Store(u8* at, u64 m, V v) { _mm512_mask_storeu_epi16(at, static_cast<__mmask32>(m), v); }
};

// 4-byte entries as four byte planes of 256 (blue, green, red, fourth byte), each held in four
// vectors and looked up 64 indices at a time; the planes are interleaved back into entries.
template <>
struct Lanes<4> {
  static constexpr int kLanes = 16;
  V plane[4][4];
  explicit Lanes(const u8* table) {
    // Each vector of 16 entries becomes four 16-byte chunks, one per byte of the entries.
    alignas(64) u8 planes[4][256];
    const V split = _mm512_set_epi32(0x3F3B3733, 0x2F2B2723, 0x1F1B1713, 0x0F0B0703, 0x3E3A3632, 0x2E2A2622, 0x1E1A1612,
                                     0x0E0A0602, 0x3D393531, 0x2D292521, 0x1D191511, 0x0D090501, 0x3C383430, 0x2C282420,
                                     0x1C181410, 0x0C080400);
    for (int j = 0; j < 16; ++j) {
      const V t = _mm512_permutexvar_epi8(split, _mm512_loadu_si512(table + 64 * j));
      _mm_store_si128(reinterpret_cast<__m128i*>(&planes[0][16 * j]), _mm512_extracti32x4_epi32(t, 0));
      _mm_store_si128(reinterpret_cast<__m128i*>(&planes[1][16 * j]), _mm512_extracti32x4_epi32(t, 1));
      _mm_store_si128(reinterpret_cast<__m128i*>(&planes[2][16 * j]), _mm512_extracti32x4_epi32(t, 2));
      _mm_store_si128(reinterpret_cast<__m128i*>(&planes[3][16 * j]), _mm512_extracti32x4_epi32(t, 3));
    }
    for (int b = 0; b < 4; ++b)
      for (int i = 0; i < 4; ++i) plane[b][i] = _mm512_load_si512(&planes[b][64 * i]);
  }
  V Plane(int b, V idx) const {
    const V lo = _mm512_permutex2var_epi8(plane[b][0], idx, plane[b][1]);
    const V hi = _mm512_permutex2var_epi8(plane[b][2], idx, plane[b][3]);
    return _mm512_mask_mov_epi8(lo, _mm512_movepi8_mask(idx), hi);
  }
  template <bool kKeyed, bool kMirror>
  void Draw(u8* dst, int x, V bytes, int n, u32 keyMask, u32 key) const {
    // The unpacks below interleave within 16-byte lanes: index 16q + 4l + t is placed at
    // 16l + 4q + t first, so vector q comes out holding entries 16q to 16q + 15 in order.
    const V order = _mm512_set_epi32(0x3F3E3D3C, 0x2F2E2D2C, 0x1F1E1D1C, 0x0F0E0D0C, 0x3B3A3938, 0x2B2A2928, 0x1B1A1918,
                                     0x0B0A0908, 0x37363534, 0x27262524, 0x17161514, 0x07060504, 0x33323130, 0x23222120,
                                     0x13121110, 0x03020100);
    const V idx = _mm512_permutexvar_epi8(order, bytes);
    const V b = Plane(0, idx), g = Plane(1, idx), r = Plane(2, idx), a = Plane(3, idx);
    const V bgLo = _mm512_unpacklo_epi8(b, g), bgHi = _mm512_unpackhi_epi8(b, g);
    const V raLo = _mm512_unpacklo_epi8(r, a), raHi = _mm512_unpackhi_epi8(r, a);
    const V out[4] = {_mm512_unpacklo_epi16(bgLo, raLo), _mm512_unpackhi_epi16(bgLo, raLo), _mm512_unpacklo_epi16(bgHi, raHi),
                      _mm512_unpackhi_epi16(bgHi, raHi)};
    for (int q = 0; q < 4 && 16 * q < n; ++q) Put<Lanes<4>, kKeyed, kMirror>(dst, x + 16 * q, out[q], n - 16 * q, keyMask, key);
  }
  static constexpr int kBytes = 4;
  static V Reverse(V v) {
    return _mm512_permutexvar_epi32(_mm512_set_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), v);
  }
  static u64 Differ(V v, u32 keyMask, u32 key) {
    return _mm512_cmpneq_epi32_mask(_mm512_and_si512(v, _mm512_set1_epi32(static_cast<int>(keyMask))),
                                    _mm512_set1_epi32(static_cast<int>(key)));
  }
  static void Store(u8* at, u64 m, V v) { _mm512_mask_storeu_epi32(at, static_cast<__mmask16>(m), v); }
};

}  // namespace

template <class C, bool kKeyed, bool kMirror>
void CopyRowsVector(const u8* const* rows, int count, int skip, int width, u8* dst, std::ptrdiff_t pitch, const u8* table,
                    u32 key) {
  const Lanes<C::kBytes> lanes(table);
  for (int r = 0; r < count; ++r, dst += pitch) {
    if (!rows[r]) continue;
    RowRuns runs(rows[r], skip, width);
    RowRun run;
    while (runs.Next(&run)) {
      // Without branching on the code's kind: a literal loads its n indices, a fill its one
      // index (spread to every lane), a skip nothing and draws nothing.
      if (!run.literal && !run.fill) continue;
      const __mmask64 take = run.literal ? First64(run.n) : __mmask64{run.fill};
      V bytes = _mm512_mask_loadu_epi8(_mm512_setzero_si512(), take, run.p);
      bytes = _mm512_mask_mov_epi8(bytes, run.fill ? ~__mmask64{0} : 0, _mm512_broadcastb_epi8(_mm512_castsi512_si128(bytes)));
      lanes.template Draw<kKeyed, kMirror>(dst, run.x, bytes, run.literal || run.fill ? run.n : 0, C::kKeyMask, key);
    }
  }
}

#define RLE8_VECTOR_COPIES_(C)                                                                                    \
  template void CopyRowsVector<C, false, false>(const u8* const*, int, int, int, u8*, std::ptrdiff_t, const u8*, u32); \
  template void CopyRowsVector<C, true, false>(const u8* const*, int, int, int, u8*, std::ptrdiff_t, const u8*, u32);  \
  template void CopyRowsVector<C, false, true>(const u8* const*, int, int, int, u8*, std::ptrdiff_t, const u8*, u32);  \
  template void CopyRowsVector<C, true, true>(const u8* const*, int, int, int, u8*, std::ptrdiff_t, const u8*, u32);
RLE8_VECTOR_COPIES_(pel::X8R8G8B8)
RLE8_VECTOR_COPIES_(pel::R5G6B5)
RLE8_VECTOR_COPIES_(pel::X1R5G5B5)
#undef RLE8_VECTOR_COPIES_

}  // namespace rle8

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif  // BLIT_X86
