// Blitter loop forms: the unscaled rectangle walk and the scaled 16.16 walk, written once over
// small policies, and the per-pixel works that the family tables name.
//
//   Reader   the colour of a source pixel as a word of policy Colour: the pixel itself
//            (DirectReader) or, for palettised sources, a table entry in the destination's
//            format; At() reads one, Run() a run of them; kStep is the source bytes per pixel.
//   Dst      the destination's pixel policy; the walk steps the destination by Dst::kBytes.
//   Work     the per-pixel work on words: Compute(earlier destination word, source word, a).
//   Key      NoKey, or KeyTest<Colour>: a pixel is left when its colour equals the key on the
//            colour's key bits.
//   Weight   none, a constant a, or the mask byte of each pixel.
//   kDepth   the depth test: the source depth must be greater than the destination depth, which
//            then takes it (also when the key test then leaves the pixel).
//
// Only the depth test branches per pixel; the key test selects between the old and the new
// destination value, and everything else is chosen at compile time. A run of source pixels is
// read into words first, so the work pass over them can run on vectors; a work's vector kernel
// (Kernel, blit_kernels.h), chosen by the processor level, draws the leading pixels of a run.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/draw/blit_cpu.h"
#include "engine/image/img.h"
#include "engine/image/pel_ops.h"
#include "engine/image/pel_pixel.h"

namespace blit {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

// ---- Source readers ----

// Reads true-colour source pixels of policy P: one at a time, or a run of them into words.
template <class P>
struct DirectReader {
  using Colour = P;
  using Word = typename P::Word;
  static constexpr int kStep = P::kBytes;
  static DirectReader From(const imgCTy*) { return {}; }
  Word At(const u8* p) const { return P::Load(p); }
  void Run(const u8* p, Word* out, int n) const {
    for (int i = 0; i < n; ++i) out[i] = P::Load(p + static_cast<std::ptrdiff_t>(i) * kStep);
  }
};

#if defined(__x86_64__) || defined(__i386__)
#define BLIT_X86 1
// ReadR8G8B8Ssse3 reads the first pixels of a run of 3-byte pixels into words with SSSE3 and
// returns how many it read (blit_cpu.cpp).
int ReadR8G8B8Ssse3(const u8* p, u32* out, int n);
// Stores each of the elements of kBytes (2 or 4) at from twice at d, for an even number of the n
// outputs; returns that number (blit_kernels_avx2.cpp, AVX2 only).
int DoubleAvx2(u8* d, const u8* from, int n, int kBytes);
// Stores at out the entries of kEntryBytes (2 or 4) of a 256-entry table for the first indices
// of the n at p; returns how many (blit_kernels_avx512.cpp, AVX-512 only).
int LookupAvx512(const u8* table, int entryBytes, const u8* p, void* out, int n);
#else
#define BLIT_X86 0
#endif

// 3-byte pixels are read four at a time: with SSSE3 one byte shuffle of a 16-byte load; else
// with SSE2 two overlapping 8-byte loads (bytes 0-7 and 4-11 of the four pixels, nothing beyond
// them); else three 32-bit words.
template <>
inline void DirectReader<pel::R8G8B8>::Run(const u8* p, Word* out, int n) const {
  int i = 0;
#if BLIT_X86
  if (n >= 6 && CpuLevel() >= Cpu::kSsse3) {
    i = ReadR8G8B8Ssse3(p, out, n);
    p += 3 * static_cast<std::ptrdiff_t>(i);
  }
#endif
#if defined(__SSE2__)
  const __m128i colour = _mm_set1_epi32(0xFFFFFF);
  for (; i + 4 <= n; i += 4, p += 12) {
    const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 4));
    const __m128i p01 = _mm_unpacklo_epi32(lo, _mm_srli_si128(lo, 3));
    const __m128i p23 = _mm_unpacklo_epi32(_mm_srli_si128(hi, 2), _mm_srli_si128(hi, 5));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_and_si128(_mm_unpacklo_epi64(p01, p23), colour));
  }
#else
  for (; i + 4 <= n; i += 4, p += 12) {
    const u32 a = pel::Load32(p), b = pel::Load32(p + 4), c = pel::Load32(p + 8);
    out[i] = a & 0xFFFFFF;
    out[i + 1] = (a >> 24) | ((b & 0xFFFF) << 8);
    out[i + 2] = (b >> 16) | ((c & 0xFF) << 16);
    out[i + 3] = c >> 8;
  }
#endif
  for (; i < n; ++i, p += 3) out[i] = pel::R8G8B8::Load(p);
}

// ---- Key tests ----

struct NoKey {
  static constexpr bool kOn = false;
  template <class W>
  bool Skips(W) const {
    return false;
  }
};

template <class C>
struct KeyTest {
  static constexpr bool kOn = true;
  typename C::Word key;  // already limited to C::kKeyMask
  static KeyTest Of(typename C::Word word) { return {static_cast<typename C::Word>(word & C::kKeyMask)}; }
  bool Skips(typename C::Word colour) const { return (colour & C::kKeyMask) == key; }
};

// ---- Weights ----

enum class Weight { kNone, kConst, kMask };

// ---- Per-pixel works ----
//
// A work computes the new destination word from the destination's earlier word d, the source
// colour word s and the weight a. kReadsDestination is false when the result does not depend on
// d; kIdentity marks a work whose result is the source colour's bytes unchanged, so an unkeyed
// row of it is one memcpy. The op works are pel::ApplyOp, pel::ApplyWeightedOp and
// pel::ApplyFieldOp (pel_ops.h) taken on words instead of addresses, over the same channel
// functors and resizing rule.

// The source colour converted by the engine's resizing rule; the destination's byte 3 or bit 15
// by Top (pel::TopKeep, pel::TopOpaque, pel::TopFromSource).
template <class S, class D, class Top>
struct Copy {
  static constexpr bool kReadsDestination = Top::template kReadsDestination<D>;
  static constexpr bool kIdentity =
      std::is_same_v<S, D> && (S::kTopBits == 0 || std::is_same_v<Top, pel::TopFromSource>);
  static typename D::Word Compute(typename D::Word d, typename S::Word s, int) { return pel::ConvertWord<S, D, Top>(d, s); }
};

// The source colour's bytes stored unchanged (index copies, same-layout word copies).
template <class S, class D>
struct Raw {
  static_assert(S::kBytes == D::kBytes, "a raw copy needs pixels of one size");
  static constexpr bool kReadsDestination = false;
  static constexpr bool kIdentity = true;
  static typename D::Word Compute(typename D::Word, typename S::Word s, int) { return static_cast<typename D::Word>(s); }
};

template <class Op>
constexpr int ApplyChannel(int s, int d, int a) {
  if constexpr (requires { Op::Apply(s, d, a); }) {
    return Op::Apply(s, d, a);
  } else {
    return Op::Apply(s, d);
  }
}

// Ops 4 to 12: both pixels widened to 8-bit channels, the op's channel formula (with the weight
// for op 12), narrowed back to the destination.
template <class Op, class S, class D>
struct ChannelOp {
  static constexpr bool kReadsDestination = true;
  static constexpr bool kIdentity = false;
  static typename D::Word Compute(typename D::Word d, typename S::Word s, int a) {
    const pel::Fields sc = pel::Widen<S>(S::Unpack(s));
    const pel::Fields dc = pel::Widen<D>(D::Unpack(d));
    const pel::Fields r{ApplyChannel<Op>(sc.r, dc.r, a), ApplyChannel<Op>(sc.g, dc.g, a), ApplyChannel<Op>(sc.b, dc.b, a)};
    return D::Pack(d, pel::Narrow<D>(r));
  }
};

// Constant and mask alpha: the source brought to the destination's field widths, the weighted
// blend per field, kept to the field's width.
template <class S, class D>
struct FieldBlend {
  static constexpr bool kReadsDestination = true;
  static constexpr bool kIdentity = false;
  static typename D::Word Compute(typename D::Word d, typename S::Word s, int a) {
    using Op = pel::op::Alpha;
    const pel::Fields sf = pel::ResizeFields<S, D>(S::Unpack(s));
    const pel::Fields df = D::Unpack(d);
    const pel::Fields r{Op::Apply(sf.r, df.r, a) & pel::FieldMask<D::kRBits>(), Op::Apply(sf.g, df.g, a) & pel::FieldMask<D::kGBits>(),
                        Op::Apply(sf.b, df.b, a) & pel::FieldMask<D::kBBits>()};
    return D::Pack(d, r);
  }
};

// The same blend for weights known to lie in 0 to 256 (constant alpha in range, every mask
// byte): each product of a field and a weight is then below 65536, so it is taken to 16 bits and
// the pass can multiply 16-bit lanes; the results equal FieldBlend's.
template <class S, class D>
struct FieldBlendInRange {
  static constexpr bool kReadsDestination = true;
  static constexpr bool kIdentity = false;
  static unsigned Product16(unsigned x, unsigned y) { return static_cast<std::uint16_t>(x * y); }
  static typename D::Word Compute(typename D::Word d, typename S::Word s, int a) {
    const pel::Fields sf = pel::ResizeFields<S, D>(S::Unpack(s));
    const pel::Fields df = D::Unpack(d);
    const unsigned weight = static_cast<unsigned>(a), rest = 256u - weight;
    auto blend = [&](int fs, int fd) {
      return static_cast<int>((Product16(static_cast<unsigned>(fd), rest) >> 8) + (Product16(static_cast<unsigned>(fs), weight) >> 8));
    };
    return D::Pack(d, {blend(sf.r, df.r), blend(sf.g, df.g), blend(sf.b, df.b)});
  }
};

// The work to use when the weight is known to lie in 0 to 256.
template <class W>
struct InRangeOf {
  using type = W;
};
template <class S, class D>
struct InRangeOf<FieldBlend<S, D>> {
  using type = FieldBlendInRange<S, D>;
};
template <class W>
using ForWeightsInRange = typename InRangeOf<W>::type;

// True when a constant weight lets W run as ForWeightsInRange<W>.
template <class W>
bool WeightInRange(int a) {
  return !std::is_same_v<ForWeightsInRange<W>, W> && a >= 0 && a <= 256;
}

// ---- The 16.16 step of a scale ----

// trunc((1.0 / scale) * 65536.0), computed in double from the float scale. False when the scale
// is not a finite positive number or the step does not fit a signed 32-bit integer; such a draw
// draws nothing.
inline bool StepOf(float scale, std::int32_t* step) {
  if (!(scale > 0.0f) || !std::isfinite(scale)) return false;
  const double v = (1.0 / static_cast<double>(scale)) * 65536.0;
  if (!(v < 2147483648.0)) return false;
  *step = static_cast<std::int32_t>(v);
  return true;
}

// ---- Unscaled walk ----

// Addresses of the locked views at the rectangle's first pixel, and their row pitches in bytes.
struct Frame {
  const u8* s = nullptr;
  std::ptrdiff_t sPitch = 0;
  u8* d = nullptr;
  std::ptrdiff_t dPitch = 0;
  const u8* m = nullptr;  // mask, one byte a pixel
  std::ptrdiff_t mPitch = 0;
  const u8* zs = nullptr;  // source depth, four bytes a pixel
  std::ptrdiff_t zsPitch = 0;
  u8* zd = nullptr;  // destination depth
  std::ptrdiff_t zdPitch = 0;
  int w = 0, h = 0;
};

// Row pitch in bytes of a locked image: its pitch in pixels times the bytes of its format id.
inline std::ptrdiff_t RowBytes(const imgCTy* img) {
  return static_cast<std::ptrdiff_t>(img->pitch) * pel_BytesOf(img->fmt.id);
}

inline Frame FrameOf(const imgCTy* src, imgCTy* dst, const rectCTy* rect) {
  Frame f;
  f.s = src->data;
  f.sPitch = RowBytes(src);
  f.d = dst->data;
  f.dPitch = RowBytes(dst);
  f.w = rect->w;
  f.h = rect->h;
  return f;
}

// Pixels handled per pass: the source run is read into words first, then the work runs over them.
inline constexpr int kRun = 256;

// ---- Vector kernels ----
//
// A work may have a vector kernel (blit_kernels.h specialises Kernel for those that have one):
//   kSourceBytes                   the bytes of one source colour it reads
//   Draw<kKeyed>(d, s, n, key, a, m)  draws the leading pixels of a run of n colours at s (in
//                                  the source's layout) into d with constant weight a or, when m
//                                  is given, the weights of the mask bytes at m, leaving the keyed
//                                  ones when kKeyed (colour & kKeyMask == key); returns how many
//                                  it drew (maybe 0), exactly as Compute and the key test would.
// The loop forms call it first and draw the rest of the run as before; it runs only at the
// processor level it was built for, so every level gives the same pixels.
template <class Work>
struct Kernel {
  static constexpr bool kOn = false;
};

// The work whose kernel a work uses: its own, or the one it names as KernelWork (a work that
// draws exactly as another).
template <class Work>
struct KernelWorkOf {
  using type = Work;
};
template <class Work>
  requires requires { typename Work::KernelWork; }
struct KernelWorkOf<Work> {
  using type = typename Work::KernelWork;
};

// The pixels of a run of n colours of kColourBytes each that Work's kernel drew: 0 when it has
// none for such colours or the processor level lies below its own.
template <class Work, int kColourBytes, class Key>
inline int KernelPrefix(u8* d, const u8* s, int n, const Key& key, int a, const u8* m) {
  using K = Kernel<typename KernelWorkOf<Work>::type>;
  if constexpr (K::kOn) {
    if constexpr (K::kSourceBytes == kColourBytes) {
      if (CpuLevel() >= K::kLevel) {
        if constexpr (Key::kOn) {
          return K::template Draw<true>(d, s, n, static_cast<u32>(key.key), a, m);
        } else {
          return K::template Draw<false>(d, s, n, 0, a, m);
        }
      }
    }
  }
  return 0;
}

// One pass of the work over n source words: the destination pixels at d, the weights from the
// mask bytes at m or the constant a. A keyed-out pixel keeps its earlier value: the pass stores
// a selection instead of branching, so it can run on vectors.
template <class Dst, class Work, class Key, Weight kWeight, class W>
inline void WorkRun(u8* d, const W* src, int n, const Key& key, int a, const u8* m) {
  int i = KernelPrefix<Work, sizeof(W)>(d, reinterpret_cast<const u8*>(src), n, key, a, kWeight == Weight::kMask ? m : nullptr);
  if constexpr (!Key::kOn && kWeight != Weight::kMask && requires(const u8* c) { Work::Run(d, c, n, a); }) {
    // a whole-run form of the work's own (blit_vector.h)
    Work::Run(d + static_cast<std::ptrdiff_t>(i) * Dst::kBytes, reinterpret_cast<const u8*>(src + i), n - i, a);
    return;
  }
  for (; i < n; ++i) {
    u8* p = d + static_cast<std::ptrdiff_t>(i) * Dst::kBytes;
    int weight = a;
    if constexpr (kWeight == Weight::kMask) weight = m[i];
    typename Dst::Word earlier{};
    if constexpr (Work::kReadsDestination || Key::kOn) earlier = Dst::Load(p);
    const typename Dst::Word result = Work::Compute(earlier, src[i], weight);
    if constexpr (Key::kOn) {
      Dst::Store(p, key.Skips(src[i]) ? earlier : result);
    } else {
      Dst::Store(p, result);
    }
  }
}

// The same with the depth test first: a pixel is drawn only where the source depth is greater
// than the destination depth, which then takes it (also when the key then leaves the pixel).
template <class Dst, class Work, class Key, class W>
inline void DepthRun(u8* d, const W* src, int n, const Key& key, const u8* zs, u8* zd) {
  for (int i = 0; i < n; ++i) {
    const std::int32_t z = pel::D32::Load(zs + 4 * i);
    if (z <= pel::D32::Load(zd + 4 * i)) continue;
    pel::D32::Store(zd + 4 * i, z);
    if (key.Skips(src[i])) continue;
    u8* p = d + static_cast<std::ptrdiff_t>(i) * Dst::kBytes;
    typename Dst::Word earlier{};
    if constexpr (Work::kReadsDestination) earlier = Dst::Load(p);
    Dst::Store(p, Work::Compute(earlier, src[i], 0));
  }
}

template <class Reader>
inline constexpr bool kDirect = std::is_same_v<Reader, DirectReader<typename Reader::Colour>>;

// One row of w pixels of the unscaled walk, from source s into destination d (mask m, depth
// images zs and zd where the kind reads them).
template <class Reader, class Dst, class Work, class Key, Weight kWeight, bool kDepth>
inline void UnscaledRow(const u8* s, u8* d, const u8* m, const u8* zs, u8* zd, int w, const Reader& rd, const Key& key,
                        int a) {
  if constexpr (!kDepth && kDirect<Reader>) {
    const int done = KernelPrefix<Work, Reader::kStep>(d, s, w, key, a, kWeight == Weight::kMask ? m : nullptr);
    s += static_cast<std::ptrdiff_t>(done) * Reader::kStep;
    d += static_cast<std::ptrdiff_t>(done) * Dst::kBytes;
    if constexpr (kWeight == Weight::kMask) m += done;
    w -= done;
  }
  if constexpr (Work::kIdentity && !Key::kOn && !kDepth && kDirect<Reader>) {
    std::memcpy(d, s, static_cast<std::size_t>(w) * Dst::kBytes);
  } else if constexpr (!Key::kOn && !kDepth && kWeight != Weight::kMask && kDirect<Reader> && requires { Work::Run(d, s, w, a); }) {
    Work::Run(d, s, w, a);  // a whole-run form of the work's own (blit_vector.h), straight from the source
  } else {
    typename Reader::Word run[kRun];
    for (int x = 0; x < w; x += kRun) {
      const int n = w - x < kRun ? w - x : kRun;
      rd.Run(s + static_cast<std::ptrdiff_t>(x) * Reader::kStep, run, n);
      u8* dx = d + static_cast<std::ptrdiff_t>(x) * Dst::kBytes;
      if constexpr (kDepth) {
        DepthRun<Dst, Work>(dx, run, n, key, zs + 4 * static_cast<std::ptrdiff_t>(x), zd + 4 * static_cast<std::ptrdiff_t>(x));
      } else {
        WorkRun<Dst, Work, Key, kWeight>(dx, run, n, key, a, kWeight == Weight::kMask ? m + x : nullptr);
      }
    }
  }
}

template <class Reader, class Dst, class Work, class Key, Weight kWeight, bool kDepth>
void Unscaled(const Frame& f, const Reader& rd, const Key& key, int a) {
  if (f.w <= 0 || f.h <= 0) return;
  const u8* s = f.s;
  u8* d = f.d;
  const u8* m = f.m;
  const u8* zs = f.zs;
  u8* zd = f.zd;
  for (int y = 0; y < f.h; ++y) {
    UnscaledRow<Reader, Dst, Work, Key, kWeight, kDepth>(s, d, m, zs, zd, f.w, rd, key, a);
    s += f.sPitch;
    d += f.dPitch;
    if constexpr (kWeight == Weight::kMask) m += f.mPitch;
    if constexpr (kDepth) {
      zs += f.zsPitch;
      zd += f.zdPitch;
    }
  }
}

// ---- Scaled walk ----

// Stores at d the n elements of kBytes each that positions col, col + step, ... (16.16, kept to
// 32 bits, never wrapping here) pick from the elements at from, whose first is column first.
template <int kBytes>
inline void Spread(u8* d, const u8* from, u32 first, u32 col, u32 step, int n) {
  int k = 0;
#if BLIT_X86
  if (step == 0x8000 && (kBytes == 2 || kBytes == 4) && n >= 32 && CpuLevel() >= Cpu::kAvx2) {
    // Twice the size: from the first even position on, each element twice, by shuffles.
    if (col & 0x8000) {
      std::memcpy(d, from + static_cast<std::ptrdiff_t>((col >> 16) - first) * kBytes, kBytes);
      k = 1;
      col += step;
    }
    const int done = DoubleAvx2(d + static_cast<std::ptrdiff_t>(k) * kBytes, from + static_cast<std::ptrdiff_t>((col >> 16) - first) * kBytes,
                                n - k, kBytes);
    k += done;
    col += static_cast<u32>(done) * step;
  }
#endif
  for (; k < n; ++k, col += step) {
    std::memcpy(d + static_cast<std::ptrdiff_t>(k) * kBytes, from + static_cast<std::ptrdiff_t>((col >> 16) - first) * kBytes, kBytes);
  }
}

// Output position (j, i) of the rectangle (scaled-image coordinates) takes the source pixel at
// ((j * stepX) >> 16, (i * stepY) >> 16), the products kept to 32 bits unsigned; the source is
// locked whole. The caller keeps every product inside the source.
//
// When a row of the scaled image enlarges (a step of at most one pixel), each run of it reads its
// span of source pixels once: a work that reads nothing of the destination converts the span
// into destination pixels and spreads them; the others spread the span's colours and run the work
// over them. Without key and destination reads, a row that samples the source row of the row
// before it is a copy of that row.
template <class Reader, class Dst, class Work, class Key>
void Scaled(const imgCTy* src, imgCTy* dst, const rectCTy* rect, float scaleX, float scaleY, const Reader& rd,
            const Key& key, int a) {
  std::int32_t stepX = 0, stepY = 0;
  if (!StepOf(scaleX, &stepX) || !StepOf(scaleY, &stepY)) return;
  if (rect->w <= 0 || rect->h <= 0) return;
  const int w = rect->w;
  const std::ptrdiff_t sPitch = RowBytes(src);
  const std::ptrdiff_t dPitch = RowBytes(dst);
  const u32 sx = static_cast<u32>(stepX);
  const u32 sy = static_cast<u32>(stepY);
  constexpr bool kPlainRows = Work::kIdentity && !Key::kOn && kDirect<Reader>;
  constexpr bool kOwnRows = !Work::kReadsDestination && !Key::kOn;  // a row depends on its source row alone
  typename Reader::Word run[kRun];
  u8* d = dst->data;
  const u8* lastRow = nullptr;  // the source row the previous destination row sampled
  for (int i = 0; i < rect->h; ++i, d += dPitch) {
    const u32 r = (static_cast<u32>(rect->y + i) * sy) >> 16;
    const u8* row = src->data + static_cast<std::ptrdiff_t>(r) * sPitch;
    if constexpr (kOwnRows) {
      if (row == lastRow) {
        std::memcpy(d, d - dPitch, static_cast<std::size_t>(w) * Dst::kBytes);
        continue;
      }
      lastRow = row;
    }
    u32 col = static_cast<u32>(rect->x) * sx;  // j * stepX, advanced by addition (the same value mod 2^32)
    if constexpr (kPlainRows) {
      if (sx == 0x10000) {
        std::memcpy(d, row + static_cast<std::ptrdiff_t>(col >> 16) * Reader::kStep, static_cast<std::size_t>(w) * Dst::kBytes);
        continue;
      }
    }
    for (int x = 0; x < w; x += kRun) {
      const int n = w - x < kRun ? w - x : kRun;
      u8* dx = d + static_cast<std::ptrdiff_t>(x) * Dst::kBytes;
      const std::uint64_t lastCol = static_cast<std::uint64_t>(col) + static_cast<std::uint64_t>(n - 1) * sx;
      if (sx <= 0x10000 && lastCol <= 0xFFFFFFFFu) {
        // The span first..last holds every sampled column (a step of at most one pixel) and no more.
        const u32 first = col >> 16;
        const int span = static_cast<int>((static_cast<u32>(lastCol) >> 16) - first) + 1;
        const u8* from = row + static_cast<std::ptrdiff_t>(first) * Reader::kStep;
        if constexpr (kOwnRows) {
          alignas(32) u8 pixels[kRun * Dst::kBytes];
          Frame f;
          f.s = from;
          f.d = pixels;
          f.w = span;
          f.h = 1;
          Unscaled<Reader, Dst, Work, NoKey, Weight::kConst, false>(f, rd, NoKey{}, a);
          Spread<Dst::kBytes>(dx, pixels, first, col, sx, n);
        } else {
          typename Reader::Word words[kRun];
          rd.Run(from, words, span);
          Spread<sizeof(typename Reader::Word)>(reinterpret_cast<u8*>(run), reinterpret_cast<const u8*>(words), first, col, sx, n);
          WorkRun<Dst, Work, Key, Weight::kConst>(dx, run, n, key, a, nullptr);
        }
        col += static_cast<u32>(n) * sx;
        continue;
      }
      for (int k = 0; k < n; ++k, col += sx) run[k] = rd.At(row + static_cast<std::ptrdiff_t>(col >> 16) * Reader::kStep);
      WorkRun<Dst, Work, Key, Weight::kConst>(dx, run, n, key, a, nullptr);
    }
  }
}

}  // namespace blit
