// Ready pixels of an imgAlpha: the picture's runs laid out as weights that any pixel can be read
// from directly, so that a member draws a row of a rectangle as whole vectors with one rule for
// every pixel, instead of one segment per run and a walk to the row's first pixel. Font atlases
// are runs of one to three pixels; there the cost per segment is the whole cost of a glyph.
//
// The weights are those of the plain Blend into a target of the picture's storage layout
// (X8R8G8B8, R5G6B5 or X1R5G5B5): each channel of a target pixel becomes (p + t*q) >> 8 of its
// old value t (alpha_ops.h, WeightedInto), with p and q made from the stored pixel by the
// operators' own rules: BlendWeights for the colour of a translucent pixel, the word of
// Pel::Opaque (p = value << 8, q = 0) for an opaque one, and t kept (p = 0, q = 256) for a
// transparent pixel and for the non-colour part under a translucent one.
//
// An image makes them on the first unscaled draw that a vector member serves, when its runs are
// short (alpha_image.h, Ready), and forgets them whenever its codes, colour values, storage
// format or size change. The vector members draw exactly the pixels of the members that walk the
// runs at every processor level (blit_cpu.h): SSE2, AVX2 and AVX-512 each have their own
// (alpha_ready_rows.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "engine/image/img.h"
#include "engine/image/pel_pixel.h"

struct alpha_PelArg;
class imgAlpha;

namespace alpha {

// The parts of a pixel of layout T on which the weights act: part k of word w is Part<k>,
// each of its 16-bit pieces one channel, zero-extended (a 32-bit pixel: blue with red, green with
// the unused byte; a 16-bit pixel: one field a part, the non-colour bit last). W is a vector of
// words (lanes of T's size).
template <class T>
struct Parts {
  static constexpr bool kWide = T::kBytes == 4;
  static constexpr int kCount = kWide ? 2 : (T::kTopBits > 0 ? 4 : 3);
  static constexpr int kPieces = kWide ? 2 : 1;  // 16-bit pieces a part
  // The planes of the weights: p of part k is plane k; the colour fields of a 16-bit pixel share
  // their q, so q of part k is plane kCount + QOf(k).
  static constexpr int QOf(int k) { return kWide ? k : (k < 3 ? 0 : 1); }
  static constexpr int kPlanes = kCount + QOf(kCount - 1) + 1;
  // Where part k starts in a word, and the width of each of its channels.
  static constexpr int kShift[4] = {0, kWide ? 8 : T::kBBits, T::kBBits + T::kGBits,
                                    T::kBBits + T::kGBits + T::kRBits};
  static constexpr int kBits[4] = {kWide ? 8 : T::kBBits, kWide ? 8 : T::kGBits, T::kRBits, T::kTopBits};
  // The channels of part k at the bottom of their pieces.
  static constexpr std::uint32_t Mask(int k) { return kWide ? 0x00FF00FFu : (1u << kBits[k]) - 1; }
  // Whether piece j of part k holds a colour channel (else the non-colour part).
  static constexpr bool Colour(int k, int j) { return kWide ? 2 * j + k < 3 : k < 3; }

  // Vectors wider than the baseline's go by reference (alpha_ops.h, BlendOverInto).
  template <int k, class W>
  [[gnu::always_inline]] static void Part(W& part, const W& w) {
    using E = std::remove_cvref_t<decltype(w[0])>;
    part = (w >> kShift[k]) & static_cast<E>(Mask(k));
  }
  // Part k put back in its place in a word (each piece below its channel's limit).
  template <int k, class W>
  [[gnu::always_inline]] static void Place(W& w, const W& part) {
    w = part << kShift[k];
  }
};

// Zero bytes after the last pixel of each plane, so that a vector loaded at any pixel stays inside.
inline constexpr int kReadySlack = 64;

class ReadyPixels {
 public:
  // Lays the runs of a drawable picture stored in X8R8G8B8, R5G6B5 or X1R5G5B5 out as weights
  // (above). False, and nothing kept, for another storage format and when memory runs out.
  bool Build(const imgAlpha& src);
  void Forget();
  bool Built() const { return !planes_.empty(); }

  int Width() const { return width_; }
  // Plane j of the weights (Parts<T>::kPlanes of them): pixel i (y * width + x) of the picture
  // is one word of the storage's size at Plane(j) + i * bytes.
  const std::uint8_t* Plane(int j) const { return planes_.data() + static_cast<std::size_t>(j) * planeBytes_; }

 private:
  template <class T>
  void Lay(const imgAlpha& src);
  int width_ = 0;
  std::size_t planeBytes_ = 0;
  std::vector<std::uint8_t> planes_;
};

}  // namespace alpha

// A member drawing from ready pixels: rect (in picture pixels, inside the picture) into the
// target locked at the rectangle's place, as the unscaled member of the same key. room: the
// pixels of each target row from the rectangle's first on (at least rect->w); a member may read
// them and write back unchanged those it does not draw, so that a step is one whole vector.
using alpha_ReadyFn = void (*)(const alpha::ReadyPixels& src, imgCTy* dst, const rectCTy* rect, int room,
                               const alpha_PelArg& arg);

// The vector member of a key (target pel format id, premultiplied, alpha_OP_*, storage column)
// at the processor level in force (blit_cpu.h), null when the key has none.
alpha_ReadyFn alpha_ReadyMember(std::uint32_t target, bool premultiplied, int op, int storage);

namespace alpha {
// The members of one level: the plain Blend into a target from a picture stored in its layout,
// null for a target that has none (and off x86).
alpha_ReadyFn ReadyBlendSse2(std::uint32_t target);
alpha_ReadyFn ReadyBlendAvx2(std::uint32_t target);
alpha_ReadyFn ReadyBlendAvx512(std::uint32_t target);
}  // namespace alpha
