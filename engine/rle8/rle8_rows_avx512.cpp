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

#include <array>
#include <cstring>

namespace rle8 {

// The blitters' AVX-512 level asks for the same subsets (F, BW, VL, VBMI) as these kernels.
bool VectorCopiesOn() { return blit::CpuLevel() >= blit::Cpu::kAvx512; }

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

// Byte b of entry e of a table vector of 64 / K entries moves to byte (64 / K) * b + e.
template <int K>
constexpr std::array<u8, 64> kSplit = [] {
  std::array<u8, 64> a{};
  for (int i = 0; i < 64; ++i) a[static_cast<std::size_t>(i)] = static_cast<u8>(i % (64 / K) * K + i / (64 / K));
  return a;
}();
// The unpacks that interleave K planes work within 16-byte lanes (s = 16 / K bytes of each plane
// per lane and output vector): index (64 / K) q + s l + t is placed at 16 l + s q + t first, so
// output vector q comes out holding entries (64 / K) q onward in order.
template <int K>
constexpr std::array<u8, 64> kOrder = [] {
  constexpr int s = 16 / K;
  std::array<u8, 64> a{};
  for (int l = 0; l < 4; ++l)
    for (int q = 0; q < K; ++q)
      for (int t = 0; t < s; ++t) a[static_cast<std::size_t>(16 * l + s * q + t)] = static_cast<u8>(64 / K * q + s * l + t);
  return a;
}();

// A table of K-byte entries as K byte planes of 256, each held in four vectors: 64 indices are
// looked up at once, each plane by two two-source permutes and the index's top bit.
template <int K>
struct BytePlanes {
  V plane[K][4];
  explicit BytePlanes(const u8* table) {
    constexpr int kPer = 64 / K;  // entries of one table vector
    alignas(64) u8 planes[K][256];
    const V split = _mm512_loadu_si512(kSplit<K>.data());
    for (int j = 0; j < 256 / kPer; ++j) {
      alignas(64) u8 t[64];
      _mm512_store_si512(t, _mm512_permutexvar_epi8(split, _mm512_loadu_si512(table + 64 * j)));
      for (int b = 0; b < K; ++b) std::memcpy(&planes[b][kPer * j], t + kPer * b, kPer);
    }
    for (int b = 0; b < K; ++b)
      for (int i = 0; i < 4; ++i) plane[b][i] = _mm512_load_si512(&planes[b][64 * i]);
  }
  // The planes of the entries of 64 indices, in the order the unpacks restore.
  void Look(V bytes, V out[K]) const {
    const V idx = _mm512_permutexvar_epi8(_mm512_loadu_si512(kOrder<K>.data()), bytes);
    for (int b = 0; b < K; ++b) {
      const V lo = _mm512_permutex2var_epi8(plane[b][0], idx, plane[b][1]);
      const V hi = _mm512_permutex2var_epi8(plane[b][2], idx, plane[b][3]);
      out[b] = _mm512_mask_mov_epi8(lo, _mm512_movepi8_mask(idx), hi);
    }
  }
};

template <int kBytes>
struct Lanes;

// 16-bit entries: low and high byte planes.
template <>
struct Lanes<2> : BytePlanes<2> {
  static constexpr int kLanes = 32;
  using BytePlanes<2>::BytePlanes;
  // The first n (0 to 64) pixels of the indices in bytes, at target pixel x.
  template <bool kKeyed, bool kMirror>
  void Draw(u8* dst, int x, V bytes, int n, u32 keyMask, u32 key) const {
    V p[2];
    Look(bytes, p);
    Put<Lanes<2>, kKeyed, kMirror>(dst, x, _mm512_unpacklo_epi8(p[0], p[1]), n, keyMask, key);
    if (n > 32) Put<Lanes<2>, kKeyed, kMirror>(dst, x + 32, _mm512_unpackhi_epi8(p[0], p[1]), n - 32, keyMask, key);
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

// 4-byte entries: blue, green, red and fourth byte planes.
template <>
struct Lanes<4> : BytePlanes<4> {
  static constexpr int kLanes = 16;
  using BytePlanes<4>::BytePlanes;
  template <bool kKeyed, bool kMirror>
  void Draw(u8* dst, int x, V bytes, int n, u32 keyMask, u32 key) const {
    V p[4];
    Look(bytes, p);
    const V bgLo = _mm512_unpacklo_epi8(p[0], p[1]), bgHi = _mm512_unpackhi_epi8(p[0], p[1]);
    const V raLo = _mm512_unpacklo_epi8(p[2], p[3]), raHi = _mm512_unpackhi_epi8(p[2], p[3]);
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

namespace {

// n bytes from `from` to `to` (apart): whole vectors, the last one ending at the n-th byte.
inline void CopyBytes(u8* to, const u8* from, std::size_t n) {
  if (n <= 64) {
    const __mmask64 m = First64(static_cast<int>(n));
    _mm512_mask_storeu_epi8(to, m, _mm512_maskz_loadu_epi8(m, from));
    return;
  }
  for (std::size_t i = 0; i + 64 < n; i += 64) _mm512_storeu_si512(to + i, _mm512_loadu_si512(from + i));
  _mm512_storeu_si512(to + n - 64, _mm512_loadu_si512(from + n - 64));
}

// n pixels of L::kBytes from `from`, pixel i to right - i pixels: vectors reversed.
template <class L>
inline void CopyReversed(u8* right, const u8* from, int n) {
  constexpr int kN = L::kLanes;
  int i = 0;
  for (; i + kN <= n; i += kN) {
    _mm512_storeu_si512(right - std::ptrdiff_t{i + kN - 1} * L::kBytes, L::Reverse(_mm512_loadu_si512(from + std::ptrdiff_t{i} * L::kBytes)));
  }
  if (i < n) {
    const int left = (n - i) * L::kBytes;  // bytes
    const V v = L::Reverse(_mm512_maskz_loadu_epi8(First64(left), from + std::ptrdiff_t{i} * L::kBytes));
    _mm512_mask_storeu_epi8(right - std::ptrdiff_t{i + kN - 1} * L::kBytes, ~First64(64 - left), v);
  }
}

template <bool kMirror, int kBytes>
void DrawSpans(const ReadyRows::Span* spans, const std::uint32_t* first, const u8* pixels, int bytes, int x, int y, int w, int h,
               u8* dst, std::ptrdiff_t pitch) {
  const auto b = static_cast<std::ptrdiff_t>(kBytes ? kBytes : bytes);
  EachPiece(spans, first, pixels, b, x, y, w, h, dst, pitch, [=](u8* row, int i, const u8* from, int n) {
    if constexpr (kMirror) {
      CopyReversed<Lanes<kBytes>>(row - i * b, from, n);
    } else {
      CopyBytes(row + i * b, from, static_cast<std::size_t>(n * b));
    }
  });
}

}  // namespace

void DrawSpansVector(const ReadyRows::Span* spans, const std::uint32_t* first, const u8* pixels, int bytes, int x, int y, int w,
                     int h, u8* dst, std::ptrdiff_t pitch, bool mirror) {
  if (!mirror) {
    DrawSpans<false, 0>(spans, first, pixels, bytes, x, y, w, h, dst, pitch);
  } else if (bytes == 2) {
    DrawSpans<true, 2>(spans, first, pixels, bytes, x, y, w, h, dst, pitch);
  } else if (bytes == 4) {
    DrawSpans<true, 4>(spans, first, pixels, bytes, x, y, w, h, dst, pitch);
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
