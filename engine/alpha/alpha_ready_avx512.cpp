// The vector members of the alpha blitters (alpha_ready.h), on AVX-512 (F, BW, VL and VBMI
// subsets; chosen only at that level): the plain Blend of a picture stored in its target's
// layout (X8R8G8B8, R5G6B5, X1R5G5B5), the font atlas's case. A row of the rectangle is drawn a
// vector of pixels at a time, one pixel a lane: the translucent form on every lane by the
// operators' channel rule, the opaque form beside it, each lane's result chosen by its pixel's
// kind and stored through a mask that leaves transparent pixels and everything past the row
// untouched. Everything below the includes is built for AVX-512 and only called at that level.
#include "engine/alpha/alpha_ready.h"

#include <cstddef>
#include <cstdint>

#include "engine/alpha/alpha_blit.h"
#include "engine/draw/blit_cpu.h"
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

namespace alpha {
namespace {

// Pixels of kBytes, one a lane of a 512-bit vector.
template <int kBytes>
struct Lanes;

template <>
struct Lanes<4> {
  using W = std::uint32_t __attribute__((vector_size(64)));
  using M = __mmask16;
  static constexpr int kN = 16;
  static M First(int n) { return n >= kN ? M(0xFFFF) : M((1u << n) - 1); }
  static W Load(M m, const u8* p) { return reinterpret_cast<W>(_mm512_maskz_loadu_epi32(m, p)); }
  static void Store(u8* p, M m, W v) { _mm512_mask_storeu_epi32(p, m, reinterpret_cast<__m512i>(v)); }
  // The bytes as lanes (zero-extended), and the masks of the lanes whose byte is one or two.
  static W Widen(M m, const u8* p) { return reinterpret_cast<W>(_mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(m, p))); }
  static void Kinds(M m, const u8* p, M* translucent, M* opaque) {
    const __m128i k = _mm_maskz_loadu_epi8(m, p);
    *translucent = _mm_cmpeq_epi8_mask(k, _mm_set1_epi8(alpha_RUN_TRANSLUCENT));
    *opaque = _mm_cmpeq_epi8_mask(k, _mm_set1_epi8(alpha_RUN_OPAQUE));
  }
  // b in the lanes of m, a elsewhere.
  static W Select(M m, W a, W b) {
    return reinterpret_cast<W>(_mm512_mask_blend_epi32(m, reinterpret_cast<__m512i>(a), reinterpret_cast<__m512i>(b)));
  }
};

template <>
struct Lanes<2> {
  using W = std::uint16_t __attribute__((vector_size(64)));
  using M = __mmask32;
  static constexpr int kN = 32;
  static M First(int n) { return n >= kN ? M(0xFFFFFFFFu) : M((1u << n) - 1); }
  static W Load(M m, const u8* p) { return reinterpret_cast<W>(_mm512_maskz_loadu_epi16(m, p)); }
  static void Store(u8* p, M m, W v) { _mm512_mask_storeu_epi16(p, m, reinterpret_cast<__m512i>(v)); }
  static W Widen(M m, const u8* p) { return reinterpret_cast<W>(_mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(m, p))); }
  static void Kinds(M m, const u8* p, M* translucent, M* opaque) {
    const __m256i k = _mm256_maskz_loadu_epi8(m, p);
    *translucent = _mm256_cmpeq_epi8_mask(k, _mm256_set1_epi8(alpha_RUN_TRANSLUCENT));
    *opaque = _mm256_cmpeq_epi8_mask(k, _mm256_set1_epi8(alpha_RUN_OPAQUE));
  }
  static W Select(M m, W a, W b) {
    return reinterpret_cast<W>(_mm512_mask_blend_epi16(m, reinterpret_cast<__m512i>(a), reinterpret_cast<__m512i>(b)));
  }
};

// Lanes of 16 bits seen as the vector they are.
using Halves = std::uint16_t __attribute__((vector_size(64)));

// The colour fields of target words w (layout T) blended with the stored words c at alphas a
// (one a lane, zero-extended): the plain translucent Blend of each field, kept to its width and
// put back in place; the non-colour bits are zero. Every channel is a 16-bit lane of its own
// while the rule runs: 8-bit channels two to a 32-bit lane (blue with red, green with the unused
// byte), the fields of 16-bit pixels one vector each.
template <class T, class W>
inline W BlendFields(W c, W w, W a) {
  constexpr int kB = T::kBBits, kG = T::kGBits, kR = T::kRBits;
  if constexpr (T::kBytes == 4) {
    static_assert(kB == 8 && kG == 8 && kR == 8);
    const Halves a2 = reinterpret_cast<Halves>(a | (a << 16));
    const Halves lowC = reinterpret_cast<Halves>(c & 0x00FF00FFu), lowW = reinterpret_cast<Halves>(w & 0x00FF00FFu);
    const Halves highC = reinterpret_cast<Halves>((c >> 8) & 0x00FF00FFu), highW = reinterpret_cast<Halves>((w >> 8) & 0x00FF00FFu);
    Halves low, high;
    BlendOverInto(low, lowC, lowW, a2);
    BlendOverInto(high, highC, highW, a2);
    return ((reinterpret_cast<W>(low) & 0x00FF00FFu) | ((reinterpret_cast<W>(high) & 0x00FF00FFu) << 8)) & 0x00FFFFFFu;
  } else {
    constexpr std::uint16_t kBMask = (1u << kB) - 1, kGMask = (1u << kG) - 1, kRMask = (1u << kR) - 1;
    const W bc = c & kBMask, bw = w & kBMask;
    const W gc = (c >> kB) & kGMask, gw = (w >> kB) & kGMask;
    const W rc = (c >> (kB + kG)) & kRMask, rw = (w >> (kB + kG)) & kRMask;
    W b, g, r;
    BlendOverInto(b, bc, bw, a);
    BlendOverInto(g, gc, gw, a);
    BlendOverInto(r, rc, rw, a);
    return (b & kBMask) | ((g & kGMask) << kB) | ((r & kRMask) << (kB + kG));
  }
}

// Plain Blend from storage S into target T of the same layout and pixel size: translucent lanes
// as P::Translucent (the fields blended, the target's non-colour bits kept), opaque lanes as
// P::Opaque (the stored word whole, or the colour with the non-colour bits all ones).
template <class S, class T>
void BlendRows(const ReadyPixels& src, imgCTy* dst, const rectCTy* rect, const alpha_PelArg&) {
  using P = Pel<Op::kBlend, S, T, false>;
  using L = Lanes<T::kBytes>;
  using W = typename L::W;
  using M = typename L::M;
  static_assert(S::kBytes == T::kBytes && S::kRBits == T::kRBits && S::kGBits == T::kGBits && S::kBBits == T::kBBits);
  constexpr unsigned kColour = (1u << (T::kBBits + T::kGBits + T::kRBits)) - 1;
  constexpr unsigned kWord = T::kBytes == 4 ? 0xFFFFFFFFu : 0xFFFFu;
  const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(dst->pitch) * T::kBytes;
  const int w = rect->w, h = rect->h;
  const std::size_t width = static_cast<std::size_t>(src.Width());
  std::size_t first = static_cast<std::size_t>(rect->y) * width + static_cast<std::size_t>(rect->x);
  u8* row = dst->data;
  for (int y = 0; y < h; ++y, row += rowBytes, first += width) {
    const u8* kinds = src.Kinds() + first;
    const u8* alphas = src.Alphas() + first;
    const u8* colours = src.Colours() + first * S::kBytes;
    for (int i = 0; i < w; i += L::kN) {
      M translucent, opaque;
      L::Kinds(L::First(w - i), kinds + i, &translucent, &opaque);
      const M drawn = translucent | opaque;
      if (!drawn) continue;
      u8* t = row + static_cast<std::ptrdiff_t>(i) * T::kBytes;
      const W c = L::Load(drawn, colours + static_cast<std::ptrdiff_t>(i) * S::kBytes);
      const W old = L::Load(translucent, t);
      const W blended = (old & (kWord & ~kColour)) | BlendFields<T>(c, old, L::Widen(translucent, alphas + i));
      W solid = c;
      if constexpr (!P::kWholeWordOpaque) solid = (c & kColour) | (kWord & ~kColour);
      L::Store(t, drawn, L::Select(opaque, blended, solid));
    }
  }
}

}  // namespace
}  // namespace alpha

alpha_ReadyFn alpha_ReadyMember(std::uint32_t target, bool premultiplied, int op, int storage) {
  if (blit::CpuLevel() < blit::Cpu::kAvx512 || premultiplied || op != alpha_OP_BLEND) return nullptr;
  if (target == pel_FMT_X8R8G8B8 && storage == alpha_StorageColumn(pel_FMT_X8R8G8B8)) {
    return &alpha::BlendRows<pel::X8R8G8B8, pel::X8R8G8B8>;
  }
  if (target == pel_FMT_R5G6B5 && storage == alpha_StorageColumn(pel_FMT_R5G6B5)) {
    return &alpha::BlendRows<pel::R5G6B5, pel::R5G6B5>;
  }
  if (target == pel_FMT_X1R5G5B5 && storage == alpha_StorageColumn(pel_FMT_X1R5G5B5)) {
    return &alpha::BlendRows<pel::X1R5G5B5, pel::X1R5G5B5>;
  }
  return nullptr;
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#else

alpha_ReadyFn alpha_ReadyMember(std::uint32_t, bool, int, int) { return nullptr; }

#endif
