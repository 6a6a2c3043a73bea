// The row loop of the vector members of alpha_ready.h, for every vector width: the plain Blend of
// a picture stored in its target's layout (X8R8G8B8, R5G6B5, X1R5G5B5), a row of the rectangle a
// vector of pixels at a time, one pixel a lane, each part of each lane becoming the weighted sum
// of its old value (alpha_ops.h, WeightedInto) by the ready pixel's weights.
//
// Only for inclusion by the level sources (alpha_ready_sse2.cpp, alpha_ready_avx2.cpp,
// alpha_ready_avx512.cpp), after their target pragmas; everything has internal linkage, so each
// source keeps its own instructions. A source gives a lane policy L<kBytes> for pixels of 4 and
// 2 bytes (W a vector-extension type of kN lanes of that size, M a set of lanes):
//   kN                  pixels a step
//   kMasked             loads and stores take a mask; else a step that ends inside the row loads
//                       kN whole pixels of the target, and writes them back with the lanes
//                       outside the mask unchanged
//   Load(p), Store(p, v)          kN pixels at p
//   First(n)                      the first n lanes (n below kN)
//   Load(m, p), Store(p, m, old, v)  the same on the lanes of m, the pixels of the other lanes
//                       left as they are (unmasked: old, which Load gave for them)
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/alpha/alpha_blit.h"
#include "engine/alpha/alpha_ready.h"

namespace alpha::ready {
namespace {

// Whole vectors of a vector-extension type V: the loads and stores of the unmasked policies.
template <class V, int N>
struct WholeVectors {
  using W = V;
  using M = V;
  static constexpr int kN = N;
  static constexpr bool kMasked = false;
  static W Load(const u8* p) {
    W v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static void Store(u8* p, W v) { std::memcpy(p, &v, sizeof v); }
  static M First(int n) {
    // 64 bytes of all ones, then 64 of zeros: a load at 64 - bytes keeps the first bytes.
    static constexpr u8 kLive[128] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    static_assert(sizeof(W) <= 64);
    return Load(kLive + 64 - static_cast<std::size_t>(n) * (sizeof(W) / N));
  }
  static W Load(M, const u8* p) { return Load(p); }
  static void Store(u8* p, M m, W old, W v) { Store(p, (old & ~m) | (v & m)); }
};

// Vectors of 16-bit lanes of each vector size.
template <std::size_t kSize>
struct HalvesOf;
template <>
struct HalvesOf<16> {
  using type = std::uint16_t __attribute__((vector_size(16)));
};
template <>
struct HalvesOf<32> {
  using type = std::uint16_t __attribute__((vector_size(32)));
};
template <>
struct HalvesOf<64> {
  using type = std::uint16_t __attribute__((vector_size(64)));
};

// Target words t (layout T) weighted by the planes (Parts<T>::kPlanes of them) at byte offset
// at: each part's pieces as 16-bit lanes through the one rule, put back in place.
template <class L, class T, std::size_t... k>
[[gnu::always_inline]] inline typename L::W Weigh(const u8* const* planes, std::size_t at, typename L::W t,
                                                  std::index_sequence<k...>) {
  using W = typename L::W;
  using H = typename HalvesOf<sizeof(W)>::type;
  using Ps = Parts<T>;
  auto weigh = [&](auto kc) {
    constexpr int kPart = decltype(kc)::value;
    const H p = reinterpret_cast<H>(L::Load(planes[kPart] + at));
    const H q = reinterpret_cast<H>(L::Load(planes[Ps::kCount + Ps::QOf(kPart)] + at));
    W words;
    Ps::template Part<kPart>(words, t);
    H out;
    WeightedInto(out, p, reinterpret_cast<H>(words), q);
    W placed;
    Ps::template Place<kPart>(placed, reinterpret_cast<W>(out));
    return placed;
  };
  return (weigh(std::integral_constant<int, static_cast<int>(k)>{}) | ...);
}

// Plain Blend from storage T into target T (alpha_ReadyFn). An unmasked step that would reach past
// the room of the target's row goes through a copy of the pixels it draws.
template <class L, class T>
void BlendRows(const ReadyPixels& src, imgCTy* dst, const rectCTy* rect, int room, const alpha_PelArg&) {
  using W = typename L::W;
  constexpr int kN = L::kN;
  constexpr auto kParts = std::make_index_sequence<Parts<T>::kCount>{};
  // Held apart from src: stores into the target may alias anything the planes are reached through.
  const u8* planes[Parts<T>::kPlanes];
  for (int j = 0; j < Parts<T>::kPlanes; ++j) planes[j] = src.Plane(j);
  const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(dst->pitch) * T::kBytes;
  const int w = rect->w, h = rect->h;
  const std::size_t width = static_cast<std::size_t>(src.Width());
  std::size_t first = static_cast<std::size_t>(rect->y) * width + static_cast<std::size_t>(rect->x);
  u8* row = dst->data;
  for (int y = 0; y < h; ++y, row += rowBytes, first += width) {
    int i = 0;
    for (; i + kN <= w; i += kN) {
      u8* t = row + static_cast<std::ptrdiff_t>(i) * T::kBytes;
      L::Store(t, Weigh<L, T>(planes, (first + static_cast<std::size_t>(i)) * T::kBytes, L::Load(t), kParts));
    }
    if (i == w) continue;
    const int n = w - i;
    u8* t = row + static_cast<std::ptrdiff_t>(i) * T::kBytes;
    const std::size_t at = (first + static_cast<std::size_t>(i)) * T::kBytes;
    if (L::kMasked || i + kN <= room) {
      const typename L::M m = L::First(n);
      const W old = L::Load(m, t);
      L::Store(t, m, old, Weigh<L, T>(planes, at, old, kParts));
    } else {
      // The image's right edge.
      u8 near[kN * T::kBytes] = {};
      const std::size_t bytes = static_cast<std::size_t>(n) * T::kBytes;
      std::memcpy(near, t, bytes);
      L::Store(near, Weigh<L, T>(planes, at, L::Load(near), kParts));
      std::memcpy(t, near, bytes);
    }
  }
}

// The member of a level for a target drawn from a picture stored in its layout, null for the
// targets that have none.
template <template <int> class L>
alpha_ReadyFn BlendMember(std::uint32_t target) {
  switch (target) {
    case pel_FMT_X8R8G8B8: return &BlendRows<L<4>, pel::X8R8G8B8>;
    case pel_FMT_R5G6B5: return &BlendRows<L<2>, pel::R5G6B5>;
    case pel_FMT_X1R5G5B5: return &BlendRows<L<2>, pel::X1R5G5B5>;
    default: return nullptr;
  }
}

}  // namespace
}  // namespace alpha::ready
