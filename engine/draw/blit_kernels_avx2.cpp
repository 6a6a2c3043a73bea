// The AVX2 kernels of the works listed in blit_kernels.h. Everything below the includes is built
// for AVX2 (and only called at that level); the pixel rules are the works' own, restated on
// vectors of lanes: each kernel gives exactly the words Compute gives.
#include "engine/draw/blit_kernels.h"

#if BLIT_X86

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "engine/draw/blit_word_lanes.h"

namespace blit {
namespace {

using V = __m256i;

V Set32(u32 v) { return _mm256_set1_epi32(static_cast<int>(v)); }
V Load256(const u8* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
void Store256(u8* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }

// ---- Pixels as 32-bit lanes: eight words as the policy's Load gives them ----

template <class P>
struct Lanes;

// 3-byte pixels: two 16-byte loads (pixels 0-3 and 4-7) spread by one byte shuffle; the second
// load reaches 4 bytes past the eight pixels.
template <>
struct Lanes<pel::R8G8B8> {
  static constexpr int kSlack = 2;  // pixels that must follow a block of loads
  static V Load(const u8* p) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12));
    const V spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                      0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    return _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), spread);
  }
};

template <u32 Id>
struct Lanes<pel::Rgb32<Id>> {
  static constexpr int kSlack = 0;
  static V Load(const u8* p) { return Load256(p); }
};

struct Lanes16 {
  static constexpr int kSlack = 0;
  static V Load(const u8* p) { return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }
};
template <>
struct Lanes<pel::R5G6B5> : Lanes16 {};
template <u32 Id, std::uint16_t K>
struct Lanes<pel::Rgb1555<Id, K>> : Lanes16 {};

// ---- 4-byte destinations: fields on 32-bit lanes ----
//
// A layout's colour fields by position and width (as its policy's Unpack and Pack place them),
// the non-colour part that its Pack keeps from the earlier word, and its Top and WithTop.

template <class P>
struct LaneLayout;

template <>
struct LaneLayout<pel::R8G8B8> {  // as a source only
  static constexpr int kRPos = 16, kGPos = 8, kBPos = 0;
  static V Top(V) { return _mm256_setzero_si256(); }
};
template <u32 Id>
struct LaneLayout<pel::Rgb32<Id>> {
  static constexpr int kRPos = 16, kGPos = 8, kBPos = 0;
  static V Kept(V old) { return _mm256_and_si256(old, Set32(0xFF000000u)); }
  static V Top(V w) { return _mm256_srli_epi32(w, 24); }
  static V WithTop(V w, V t) {
    return _mm256_or_si256(_mm256_and_si256(w, Set32(0xFFFFFF)), _mm256_slli_epi32(_mm256_and_si256(t, Set32(0xFF)), 24));
  }
};
// 16-bit layouts, as sources only.
template <>
struct LaneLayout<pel::R5G6B5> {
  static constexpr int kRPos = 11, kGPos = 5, kBPos = 0;
  static V Top(V) { return _mm256_setzero_si256(); }
};
template <u32 Id, std::uint16_t K>
struct LaneLayout<pel::Rgb1555<Id, K>> {
  static constexpr int kRPos = 10, kGPos = 5, kBPos = 0;
  static V Top(V w) { return _mm256_srli_epi32(w, 15); }
};

// lanes::MoveField on 32-bit lanes (kept in that type, so the compiler can merge the masks of
// fields that do not move).
using U32x8 = u32 __attribute__((vector_size(32)));
template <int from, int From, int to, int To>
U32x8 MoveField(V w) {
  return lanes::MoveField<from, From, to, To>(reinterpret_cast<U32x8>(w));
}

// pel::ResizeTop on lanes.
template <int From, int To>
V ResizeTop(V t) {
  if constexpr (From == To) {
    return t;
  } else {
    static_assert(From == 1 && To == 8, "4-byte destinations carry eight bits");
    return _mm256_andnot_si256(_mm256_cmpeq_epi32(t, _mm256_setzero_si256()), Set32(0xFF));
  }
}

// pel::ConvertWord on lanes: D's Pack of S's resized fields over the earlier word d, then the
// Top policy's rule.
template <class S, class D, class Top>
V ConvertLanes(V d, V s) {
  using LS = LaneLayout<S>;
  using LD = LaneLayout<D>;
  const V colour = reinterpret_cast<V>(MoveField<LS::kRPos, S::kRBits, LD::kRPos, D::kRBits>(s) |
                                       MoveField<LS::kGPos, S::kGBits, LD::kGPos, D::kGBits>(s) |
                                       MoveField<LS::kBPos, S::kBBits, LD::kBPos, D::kBBits>(s));
  const V w = _mm256_or_si256(LD::Kept(d), colour);
  if constexpr (std::is_same_v<Top, pel::TopKeep>) {
    return w;
  } else if constexpr (std::is_same_v<Top, pel::TopOpaque>) {
    if constexpr (D::kTopBits == 0) {
      return w;
    } else {
      return LD::WithTop(w, Set32((1u << D::kTopBits) - 1));
    }
  } else {
    static_assert(std::is_same_v<Top, pel::TopFromSource>, "a Top policy of pel_pixel.h");
    return LD::WithTop(w, ResizeTop<S::kTopBits, D::kTopBits>(LS::Top(s)));
  }
}

// ---- Copies into 4-byte destinations: sixteen pixels a step ----

template <class W>
struct LaneWork;
template <class S, class D, class Top>
struct LaneWork<Copy<S, D, Top>> {
  static constexpr bool kReadsDestination = Copy<S, D, Top>::kReadsDestination;
  static V Compute(V d, V s) { return ConvertLanes<S, D, Top>(d, s); }
};
template <class S, class D>
struct LaneWork<Raw<S, D>> {
  static constexpr bool kReadsDestination = false;
  static V Compute(V, V s) { return s; }
};

template <class W, bool kKeyed>
int CopyLanes(u8* d, const u8* s, int n, u32 key) {
  using S = typename WorkPixels<W>::Src;
  using D = typename WorkPixels<W>::Dst;
  constexpr bool kReads = LaneWork<W>::kReadsDestination || kKeyed;
  const V keyV = Set32(key), keyMask = Set32(S::kKeyMask);
  int i = 0;
  for (; i + 16 + Lanes<S>::kSlack <= n; i += 16) {
    const u8* sp = s + static_cast<std::ptrdiff_t>(i) * S::kBytes;
    u8* dp = d + static_cast<std::ptrdiff_t>(i) * D::kBytes;
    const V s0 = Lanes<S>::Load(sp), s1 = Lanes<S>::Load(sp + 8 * S::kBytes);
    V out0 = _mm256_setzero_si256(), out1 = out0;
    if constexpr (kKeyed) {
      out0 = _mm256_cmpeq_epi32(_mm256_and_si256(s0, keyMask), keyV);
      out1 = _mm256_cmpeq_epi32(_mm256_and_si256(s1, keyMask), keyV);
      if (_mm256_movemask_epi8(_mm256_and_si256(out0, out1)) == -1) continue;  // a step the key leaves whole
    }
    V d0 = _mm256_setzero_si256(), d1 = d0;
    if constexpr (kReads) {
      d0 = Load256(dp);
      d1 = Load256(dp + 32);
    }
    V r0 = LaneWork<W>::Compute(d0, s0), r1 = LaneWork<W>::Compute(d1, s1);
    if constexpr (kKeyed) {
      r0 = _mm256_blendv_epi8(r0, d0, out0);
      r1 = _mm256_blendv_epi8(r1, d1, out1);
    }
    Store256(dp, r0);
    Store256(dp + 32, r1);
  }
  return i;
}

// ---- Copies into 16-bit destinations: lanes of blit_word_lanes.h ----

using U16x16 = lanes::u16 __attribute__((vector_size(32)));

// The same bytes of each 128-bit half of a and b: half 0 from a, half 1 from b.
V Halves(const u8* a, const u8* b) {
  return _mm256_blend_epi32(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
                            _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b))), 0xF0);
}

struct Words256 {
  using W = U16x16;
  static constexpr int kPixels = 16;
  static constexpr bool kMaskedStores = false;
  static W Cast(V v) { return reinterpret_cast<W>(v); }
  static V Cast(W w) { return reinterpret_cast<V>(w); }
  // Sixteen pixels: byte shuffles within 128-bit halves, each half from 16-byte windows.
  template <class S>
  static void Gather(const u8* p, W& hi, W& lo) {
    if constexpr (S::kBytes == 2) {
      hi = lo = Load(p);
    } else if constexpr (S::kBytes == 3) {
      // Windows at pixels 0 and 8 (bytes 0-15 hold pixels 0-4) and four pixels on (pixel 4 at
      // byte 4 of a window at byte 8): hi words from the red and green bytes, lo from blue.
      const V a = Halves(p, p + 24), b = Halves(p + 8, p + 32);
      const V hiA = _mm256_setr_epi8(1, 2, 4, 5, 7, 8, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                     1, 2, 4, 5, 7, 8, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1);
      const V hiB = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 5, 6, 8, 9, 11, 12, 14, 15,  //
                                     -1, -1, -1, -1, -1, -1, -1, -1, 5, 6, 8, 9, 11, 12, 14, 15);
      const V loA = _mm256_setr_epi8(0, -1, 3, -1, 6, -1, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                     0, -1, 3, -1, 6, -1, 9, -1, -1, -1, -1, -1, -1, -1, -1, -1);
      const V loB = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 4, -1, 7, -1, 10, -1, 13, -1,  //
                                     -1, -1, -1, -1, -1, -1, -1, -1, 4, -1, 7, -1, 10, -1, 13, -1);
      hi = Cast(_mm256_blend_epi32(_mm256_shuffle_epi8(a, hiA), _mm256_shuffle_epi8(b, hiB), 0xCC));
      lo = Cast(_mm256_blend_epi32(_mm256_shuffle_epi8(a, loA), _mm256_shuffle_epi8(b, loB), 0xCC));
    } else {
      // Pixels 0-3 and 8-11, and 4-7 and 12-15: each half's hi words into its low 8 bytes and lo
      // words into its high 8, then the two joined half by half.
      const V a = Halves(p, p + 32), b = Halves(p + 16, p + 48);
      const V split = _mm256_setr_epi8(1, 2, 5, 6, 9, 10, 13, 14, 0, 3, 4, 7, 8, 11, 12, 15,  //
                                       1, 2, 5, 6, 9, 10, 13, 14, 0, 3, 4, 7, 8, 11, 12, 15);
      const V sa = _mm256_shuffle_epi8(a, split), sb = _mm256_shuffle_epi8(b, split);
      hi = Cast(_mm256_unpacklo_epi64(sa, sb));
      lo = Cast(_mm256_unpackhi_epi64(sa, sb));
    }
  }
  static W Load(const u8* p) { return Cast(Load256(p)); }
  static void Store(u8* p, W v) { Store256(p, Cast(v)); }
  static void StoreUnless(u8* p, W m, W v, W d) { Store256(p, _mm256_blendv_epi8(Cast(v), Cast(d), Cast(m))); }
  static bool All(W m) { return _mm256_movemask_epi8(Cast(m)) == -1; }
};

// ---- Blends (blit_vector.h's passes on 256-bit vectors) ----
//
// A weight is constant (a) or each pixel's mask byte (m); both lie in 0 to 256 here.

// (s*a + d*(256-a)) >> 8 on bytes 0-2 of 4-byte pixels; byte 3 kept. wLo and wHi hold the
// weights of the 16-bit lanes that unpacking the low and the high bytes of each half gives
// (pixels 0, 1, 4, 5 and 2, 3, 6, 7).
// d*256 + (s-d)*w lies in 0 to 65280: exact modulo 2^16.
V BlendWords(V s16, V d16, V dHigh, V w) { return _mm256_srli_epi16(_mm256_add_epi16(dHigh, _mm256_mullo_epi16(_mm256_sub_epi16(s16, d16), w)), 8); }

V ByteBlend(V sv, V dv, V wLo, V wHi) {
  const V zero = _mm256_setzero_si256(), top = Set32(0xFF000000u);
  const V lo = BlendWords(_mm256_unpacklo_epi8(sv, zero), _mm256_unpacklo_epi8(dv, zero), _mm256_unpacklo_epi8(zero, dv), wLo);
  const V hi = BlendWords(_mm256_unpackhi_epi8(sv, zero), _mm256_unpackhi_epi8(dv, zero), _mm256_unpackhi_epi8(zero, dv), wHi);
  return _mm256_or_si256(_mm256_andnot_si256(top, _mm256_packus_epi16(lo, hi)), _mm256_and_si256(top, dv));
}

// The same for a = 128: (s + d) >> 1 per byte, the rounding-up average less the dropped half.
V ByteHalf(V sv, V dv) {
  const V top = Set32(0xFF000000u);
  const V half = _mm256_sub_epi8(_mm256_avg_epu8(sv, dv), _mm256_and_si256(_mm256_xor_si256(sv, dv), _mm256_set1_epi8(1)));
  return _mm256_or_si256(_mm256_andnot_si256(top, half), _mm256_and_si256(top, dv));
}

// fd + (((fs - fd) * w) >> 8) on each field of 5-6-5 words, arithmetic shift; w per word.
V FieldBlend565(V sv, V dv, V w) {
  const V m5 = _mm256_set1_epi16(0x1F), m6 = _mm256_set1_epi16(0x3F);
  auto field = [w](V fs, V fd) { return _mm256_add_epi16(fd, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(fs, fd), w), 8)); };
  const V r = field(_mm256_srli_epi16(sv, 11), _mm256_srli_epi16(dv, 11));
  const V g = field(_mm256_and_si256(_mm256_srli_epi16(sv, 5), m6), _mm256_and_si256(_mm256_srli_epi16(dv, 5), m6));
  const V b = field(_mm256_and_si256(sv, m5), _mm256_and_si256(dv, m5));
  // r and b stay within their 5 bits and g within 6 (the blend lies between fd and fs).
  return _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi16(r, 11), _mm256_slli_epi16(g, 5)), b);
}

// The same for a = 128: the sum of the halves (each field's low bit cleared, then the word
// halved), plus one where both dropped bits are set.
V FieldHalf565(V sv, V dv) {
  const V high = _mm256_set1_epi16(static_cast<short>(0xF7DE)), low = _mm256_set1_epi16(0x0821);
  const V sum = _mm256_add_epi16(_mm256_srli_epi16(_mm256_and_si256(sv, high), 1), _mm256_srli_epi16(_mm256_and_si256(dv, high), 1));
  return _mm256_add_epi16(sum, _mm256_and_si256(_mm256_and_si256(sv, dv), low));
}

// The blends as passes: Blend(sv, dv, m) with m the pass's mask bytes of the vector's pixels
// (null for the constant weight).
struct ByteBlendOp {
  int a;
  V Apply(V sv, V dv, const u8* m) const {
    if (!m) {
      if (a == 128) return ByteHalf(sv, dv);
      const V w = _mm256_set1_epi16(static_cast<short>(a));
      return ByteBlend(sv, dv, w, w);
    }
    // Eight mask bytes in both halves, each spread over the four 16-bit lanes of its pixel.
    const V bytes = _mm256_set1_epi64x(static_cast<long long>(pel::Load32(m)) | (static_cast<long long>(pel::Load32(m + 4)) << 32));
    const V lo = _mm256_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 1, -1, 1, -1, 1, -1, 1, -1,  //
                                  4, -1, 4, -1, 4, -1, 4, -1, 5, -1, 5, -1, 5, -1, 5, -1);
    const V hi = _mm256_setr_epi8(2, -1, 2, -1, 2, -1, 2, -1, 3, -1, 3, -1, 3, -1, 3, -1,  //
                                  6, -1, 6, -1, 6, -1, 6, -1, 7, -1, 7, -1, 7, -1, 7, -1);
    return ByteBlend(sv, dv, _mm256_shuffle_epi8(bytes, lo), _mm256_shuffle_epi8(bytes, hi));
  }
};
struct FieldBlendOp {
  int a;
  V Apply(V sv, V dv, const u8* m) const {
    if (!m) return a == 128 ? FieldHalf565(sv, dv) : FieldBlend565(sv, dv, _mm256_set1_epi16(static_cast<short>(a)));
    return FieldBlend565(sv, dv, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m))));
  }
};
// min(255, d + s) on bytes 0-2 of 4-byte pixels; byte 3 kept.
struct SaturatingAddOp {
  V Apply(V sv, V dv, const u8*) const { return _mm256_adds_epu8(dv, _mm256_andnot_si256(Set32(0xFF000000u), sv)); }
};

// A pass of 32 bytes at a time over 4-byte or 16-bit pixels: op's result stored, or with the key
// the destination kept where the source colour equals it; the weights from m when it is given.
template <int kBytes, bool kKeyed, class Op>
int BlendPass(u8* d, const u8* s, int n, u32 key, const u8* m, Op op) {
  constexpr int kStep = 32 / kBytes;
  const V keyV = kBytes == 4 ? Set32(key) : _mm256_set1_epi16(static_cast<short>(key));
  int i = 0;
  for (; i + kStep <= n; i += kStep) {
    u8* p = d + static_cast<std::ptrdiff_t>(i) * kBytes;
    const V sv = Load256(s + static_cast<std::ptrdiff_t>(i) * kBytes);
    const V dv = Load256(p);
    V r = op.Apply(sv, dv, m ? m + i : nullptr);
    if constexpr (kKeyed) {
      r = _mm256_blendv_epi8(r, dv, kBytes == 4 ? _mm256_cmpeq_epi32(sv, keyV) : _mm256_cmpeq_epi16(sv, keyV));
    }
    Store256(p, r);
  }
  return i;
}

// The vector pass of work W over a run whose destination may lie anywhere.
template <class W, bool kKeyed>
int PassAvx2(u8* d, const u8* s, int n, u32 key, int a, const u8* m) {
  using S = typename WorkPixels<W>::Src;
  using D = typename WorkPixels<W>::Dst;
  if constexpr (std::is_same_v<W, kernel::FastBlend>) {
    static_assert(S::kKeyMask == 0xFFFFFFFFu);
    return BlendPass<4, kKeyed>(d, s, n, key, m, ByteBlendOp{a});
  } else if constexpr (std::is_same_v<W, kernel::FastFieldBlend>) {
    static_assert(S::kKeyMask == 0xFFFF);
    return BlendPass<2, kKeyed>(d, s, n, key, m, FieldBlendOp{a});
  } else if constexpr (std::is_same_v<W, kernel::Add4>) {
    static_assert(S::kKeyMask == 0xFFFFFFFFu);
    return BlendPass<4, kKeyed>(d, s, n, key, nullptr, SaturatingAddOp{});
  } else if constexpr (D::kBytes == 2) {
    return lanes::CopyWords<Words256, W, kKeyed>(d, s, n, key);
  } else {
    return CopyLanes<W, kKeyed>(d, s, n, key);
  }
}

// Whether the pass takes the weights: constant weights of 0 to 256, and mask bytes for the blends.
template <class W>
bool TakesWeights(int a, const u8* m) {
  if constexpr (std::is_same_v<W, kernel::FastBlend> || std::is_same_v<W, kernel::FastFieldBlend>) {
    return m || (a >= 0 && a <= 256);
  } else {
    return !m;
  }
}

}  // namespace

// ---- The kernels of the list ----

// Copies into 16-bit destinations draw every pixel on vectors (lanes::OverlappingSteps). The
// other works draw the pixels before the first 32-byte boundary of the destination one by one
// (Compute and the key test), so that the pass stores whole cache-line halves, then the pass.
template <class W, bool kKeyed>
int DrawAvx2(u8* d, const u8* s, int n, u32 key, int a, const u8* m) {
  using S = typename WorkPixels<W>::Src;
  using D = typename WorkPixels<W>::Dst;
  if constexpr (D::kBytes == 2 && !std::is_same_v<W, kernel::FastFieldBlend>) {
    if (m || n < Words256::kPixels || reinterpret_cast<std::uintptr_t>(d) % 2 != 0) return 0;
    return lanes::OverlappingSteps<Words256::kPixels, 32, 2>(d, n, [&](int at, int count) {
      return lanes::CopyWords<Words256, W, kKeyed>(d + 2 * static_cast<std::ptrdiff_t>(at),
                                                   s + static_cast<std::ptrdiff_t>(at) * S::kBytes, count, key);
    });
  }
  if (!TakesWeights<W>(a, m) || n < 48) return 0;
  const int i = lanes::DrawHead<W, kKeyed, 32>(d, s, n, key, a, m);
  return i + PassAvx2<W, kKeyed>(d + static_cast<std::ptrdiff_t>(i) * D::kBytes, s + static_cast<std::ptrdiff_t>(i) * S::kBytes,
                                 n - i, key, a, m ? m + i : nullptr);
}

int DoubleAvx2(u8* d, const u8* from, int n, int kBytes) {
  int k = 0;
  if (kBytes == 4) {
    const V twice = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    for (; k + 8 <= n; k += 8, from += 16) {
      Store256(d + 4 * k, _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from))), twice));
    }
  } else {
    for (; k + 16 <= n; k += 16, from += 16) {
      const V w = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
      Store256(d + 2 * k, _mm256_or_si256(w, _mm256_slli_epi32(w, 16)));
    }
  }
  return k;
}

#define BLIT_KERNEL_ENTRY DrawAvx2
BLIT_KERNEL_WORKS(BLIT_KERNEL_INSTANCES_)

}  // namespace blit

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
