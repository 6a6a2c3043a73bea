// The run-length copies on AVX-512 vectors (rle8_blit.h, CopyRowsVector): the rows' runs as the
// one row reader gives them; literal runs looked up in the table 32 (16-bit) or 16 (4-byte)
// indices at a time, fills stored as one broadcast entry; the key test and the mirrored order as
// the row sinks have them (entries compared under the column's key mask; run pixel i at target
// pixel -(x + i)). Every load and store is masked to the run, so nothing outside it is touched.
// Everything below the includes is built for AVX-512 and only called when the machine has it.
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

// The lanes of one column: kLanes entries per vector, the table held in registers (16-bit) or
// read by gathers (4-byte).
template <int kBytes>
struct Lanes;

template <>
struct Lanes<2> {
  static constexpr int kLanes = 32;
  static constexpr int kGroup = 1;
  using Mask = __mmask32;
  V t[8];  // entries 0-255, 32 a vector
  explicit Lanes(const u8* table) {
    for (int i = 0; i < 8; ++i) t[i] = _mm512_loadu_si512(table + 64 * i);
  }
  static Mask First(int n) { return static_cast<Mask>((std::uint64_t{1} << n) - 1); }
  // Entries of n indices at p (n 1 to 32) into out[0].
  void Look(const u8* p, int n, V out[1]) const {
    const V idx = _mm512_cvtepu8_epi16(_mm256_mask_loadu_epi8(_mm256_setzero_si256(), First(n), p));
    // Bits 0-5 pick within a pair of vectors, bit 6 the pair within a half, bit 7 the half.
    const V a = _mm512_permutex2var_epi16(t[0], idx, t[1]);
    const V b = _mm512_permutex2var_epi16(t[2], idx, t[3]);
    const V c = _mm512_permutex2var_epi16(t[4], idx, t[5]);
    const V d = _mm512_permutex2var_epi16(t[6], idx, t[7]);
    const Mask m6 = _mm512_test_epi16_mask(idx, _mm512_set1_epi16(64));
    const Mask m7 = _mm512_test_epi16_mask(idx, _mm512_set1_epi16(128));
    out[0] = _mm512_mask_mov_epi16(_mm512_mask_mov_epi16(a, m6, b), m7, _mm512_mask_mov_epi16(c, m6, d));
  }
  static V Broadcast(u32 w) { return _mm512_set1_epi16(static_cast<short>(w)); }
  static Mask Differ(V v, u32 keyMask, u32 key) {
    return _mm512_cmpneq_epi16_mask(_mm512_and_si512(v, Broadcast(keyMask)), Broadcast(key));
  }
  static V Reverse(V v) {
    const V order = _mm512_set_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23,
                                     24, 25, 26, 27, 28, 29, 30, 31);
    return _mm512_permutexvar_epi16(order, v);
  }
  static void Store(u8* at, Mask m, V v) { _mm512_mask_storeu_epi16(at, m, v); }
};

// 4-byte entries as four byte planes of 256 (blue, green, red, fourth byte), each held in four
// registers and looked up 64 indices at a time; the planes are interleaved back into entries.
template <>
struct Lanes<4> {
  static constexpr int kLanes = 16;
  static constexpr int kGroup = 4;  // vectors of one lookup
  using Mask = __mmask16;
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
  static Mask First(int n) { return static_cast<Mask>((1u << n) - 1); }
  V Plane(int b, V idx) const {
    const V lo = _mm512_permutex2var_epi8(plane[b][0], idx, plane[b][1]);
    const V hi = _mm512_permutex2var_epi8(plane[b][2], idx, plane[b][3]);
    return _mm512_mask_mov_epi8(lo, _mm512_movepi8_mask(idx), hi);
  }
  // Entries of n indices at p (n 1 to 64) into out[0..3], 16 each.
  void Look(const u8* p, int n, V out[4]) const {
    // The unpacks below interleave within 16-byte lanes: index 16q + 4l + t is placed at
    // 16l + 4q + t first, so vector q comes out holding entries 16q to 16q + 15 in order.
    const V order = _mm512_set_epi32(0x3F3E3D3C, 0x2F2E2D2C, 0x1F1E1D1C, 0x0F0E0D0C, 0x3B3A3938, 0x2B2A2928, 0x1B1A1918,
                                     0x0B0A0908, 0x37363534, 0x27262524, 0x17161514, 0x07060504, 0x33323130, 0x23222120,
                                     0x13121110, 0x03020100);
    const __mmask64 m = n >= 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
    const V idx = _mm512_permutexvar_epi8(order, _mm512_mask_loadu_epi8(_mm512_setzero_si512(), m, p));
    const V b = Plane(0, idx), g = Plane(1, idx), r = Plane(2, idx), a = Plane(3, idx);
    const V bgLo = _mm512_unpacklo_epi8(b, g), bgHi = _mm512_unpackhi_epi8(b, g);
    const V raLo = _mm512_unpacklo_epi8(r, a), raHi = _mm512_unpackhi_epi8(r, a);
    out[0] = _mm512_unpacklo_epi16(bgLo, raLo);
    out[1] = _mm512_unpackhi_epi16(bgLo, raLo);
    out[2] = _mm512_unpacklo_epi16(bgHi, raHi);
    out[3] = _mm512_unpackhi_epi16(bgHi, raHi);
  }
  static V Broadcast(u32 w) { return _mm512_set1_epi32(static_cast<int>(w)); }
  static Mask Differ(V v, u32 keyMask, u32 key) {
    return _mm512_cmpneq_epi32_mask(_mm512_and_si512(v, Broadcast(keyMask)), Broadcast(key));
  }
  static V Reverse(V v) {
    return _mm512_permutexvar_epi32(_mm512_set_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), v);
  }
  static void Store(u8* at, Mask m, V v) { _mm512_mask_storeu_epi32(at, m, v); }
};

}  // namespace

template <class C, bool kKeyed, bool kMirror>
void CopyRowsVector(const u8* const* rows, int count, int skip, int width, u8* dst, std::ptrdiff_t pitch, const u8* table,
                    u32 key) {
  using L = Lanes<C::kBytes>;
  constexpr int kN = L::kLanes;
  constexpr std::ptrdiff_t kB = C::kBytes;
  const L lanes(table);
  for (int r = 0; r < count; ++r, dst += pitch) {
    if (!rows[r]) continue;
    RowRuns runs(rows[r], skip, width);
    RowRun run;
    while (runs.Next(&run)) {
      const u32 fillEntry = run.fill ? C::Load(table + static_cast<std::size_t>(*run.p) * kB) : 0;
      if (kKeyed && run.fill && (fillEntry & C::kKeyMask) == key) continue;
      V looked[L::kGroup];
      for (int i = 0; i < run.n; i += kN) {
        const int n = run.n - i < kN ? run.n - i : kN;
        const int g = (i / kN) % L::kGroup;
        if (!run.fill && g == 0) lanes.Look(run.p + i, run.n - i, looked);
        V v = run.fill ? L::Broadcast(fillEntry) : looked[g];
        typename L::Mask m = L::First(n);
        if constexpr (kMirror) {
          // Lane kN - 1 - j holds run pixel i + j, stored at -(x + i + j): the first n lanes
          // become the last n, whose addresses run from -(x + i + n - 1) up to -(x + i).
          v = L::Reverse(v);
          m = static_cast<typename L::Mask>(static_cast<u32>(m) << (kN - n));
        }
        if (kKeyed && !run.fill) m = static_cast<typename L::Mask>(m & L::Differ(v, C::kKeyMask, key));
        L::Store(kMirror ? dst - (run.x + i + kN - 1) * kB : dst + (run.x + i) * kB, m, v);
      }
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
