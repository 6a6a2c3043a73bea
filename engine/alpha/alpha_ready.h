// Ready pixels of an imgAlpha: the picture's runs laid out as planes that any pixel can be read
// from directly (its kind, its alpha byte, its colour value as stored), so that a member draws a
// row of a rectangle as whole vectors, each lane taking the opaque or translucent form by its
// pixel's kind, instead of one segment per run and a walk to the row's first pixel. Font atlases
// are runs of one to three pixels; there the cost per segment is the whole cost of a glyph.
//
// An image makes them on the first unscaled draw that a vector member serves, when its runs are
// short (alpha_image.h, Ready), and forgets them whenever its codes, colour values, storage
// format or size change. The vector members draw exactly the pixels of the members that walk the
// runs, with the same operators (alpha_ops.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/image/img.h"

struct alpha_PelArg;
class imgAlpha;

namespace alpha {

class ReadyPixels {
 public:
  // Lays the runs of a drawable picture out (kinds, alpha bytes of translucent pixels, colour
  // values of visible ones; zero elsewhere). False, and nothing kept, when memory runs out.
  bool Build(const imgAlpha& src);
  void Forget();
  bool Built() const { return !kinds_.empty(); }

  int Width() const { return width_; }
  // Pixel i of the picture (y * width + x): its run kind, its alpha byte, its colour value.
  const std::uint8_t* Kinds() const { return kinds_.data(); }
  const std::uint8_t* Alphas() const { return alphas_.data(); }
  const std::uint8_t* Colours() const { return colours_.data(); }

 private:
  int width_ = 0;
  std::vector<std::uint8_t> kinds_;
  std::vector<std::uint8_t> alphas_;
  std::vector<std::uint8_t> colours_;  // colour values of the storage format, one per pixel
};

}  // namespace alpha

// A member drawing from ready pixels: rect (in picture pixels, inside the picture) into the
// target locked at the rectangle's place, as the unscaled member of the same key.
using alpha_ReadyFn = void (*)(const alpha::ReadyPixels& src, imgCTy* dst, const rectCTy* rect, const alpha_PelArg& arg);

// The vector member of a key (target pel format id, premultiplied, alpha_OP_*, storage column),
// null when the key has none or the processor level in force (blit_cpu.h) is below the one its
// vectors need.
alpha_ReadyFn alpha_ReadyMember(std::uint32_t target, bool premultiplied, int op, int storage);
