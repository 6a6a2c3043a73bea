// Run codes of alpha images and the run walk.
//
// alpha_RunCode: bits 0-1 the kind (0 transparent, no data; 1 translucent, one alpha byte and one
// colour value per pixel; 2 opaque, one colour value per pixel; 3 never written, carries no data),
// bits 2-15 the length, 1 to 16383 pixels. One sequence of codes covers the picture in row order
// (pixel y * width + x) and runs continue across row ends; there is no row index.
//
// The run walk is the one way every reader moves through the picture: a cursor on the code that
// covers the current pixel, the offset inside it, and the positions in the alpha and colour
// streams.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/image/pel_pixel.h"

using alpha_RunCode = std::uint16_t;

inline constexpr int alpha_RUN_TRANSPARENT = 0;
inline constexpr int alpha_RUN_TRANSLUCENT = 1;
inline constexpr int alpha_RUN_OPAQUE = 2;
inline constexpr int alpha_RUN_MAX = 16383;

constexpr int alpha_RunKind(alpha_RunCode code) { return code & 3; }
constexpr unsigned alpha_RunLength(alpha_RunCode code) { return code >> 2; }
constexpr alpha_RunCode alpha_MakeRun(unsigned length, int kind) {
  return static_cast<alpha_RunCode>((length << 2) | static_cast<unsigned>(kind));
}

namespace alpha {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

// The pixel policy of each storage format's colour values (pel_pixel.h): 1 R8G8B8 (3 bytes),
// 2 X8R8G8B8 (4 bytes, the fourth ignored), 4 R5G6B5, 5 X1R5G5B5 (bit 15 ignored).
template <int kStorage>
struct StorageOf;
template <>
struct StorageOf<1> {
  using type = pel::R8G8B8;
};
template <>
struct StorageOf<2> {
  using type = pel::X8R8G8B8;
};
template <>
struct StorageOf<4> {
  using type = pel::R5G6B5;
};
template <>
struct StorageOf<5> {
  using type = pel::X1R5G5B5;
};

// A position in the run walk. kColourBytes is the size of one colour value.
template <int kColourBytes>
struct Cursor {
  const alpha_RunCode* code = nullptr;  // the code that covers the current pixel
  unsigned offset = 0;                  // pixels of that code before the current one
  const u8* alpha = nullptr;
  const u8* colour = nullptr;

  Cursor() = default;
  Cursor(const alpha_RunCode* codes, const u8* alphas, const u8* colours) : code(codes), alpha(alphas), colour(colours) {}

  int Kind() const { return alpha_RunKind(*code); }

  // Moves n pixels on, whole runs at a time. The codes must cover the pixels passed over. No
  // branch on a run's kind: font atlases and edges are runs of a few pixels of every kind.
  void Advance(std::int64_t n) {
    while (n > 0) {
      const alpha_RunCode c = *code;
      const int kind = alpha_RunKind(c);
      const std::int64_t rest = std::int64_t{alpha_RunLength(c)} - offset;
      const bool within = n < rest;
      const std::int64_t step = within ? n : rest;
      offset = within ? offset + static_cast<unsigned>(n) : 0;
      code += within ? 0 : 1;
      n -= step;
      alpha += kind == alpha_RUN_TRANSLUCENT ? step : 0;
      colour += kind == alpha_RUN_TRANSLUCENT || kind == alpha_RUN_OPAQUE ? step * kColourBytes : 0;
    }
  }

  // Leaves the code under the cursor when every pixel of it has been passed (runs of length 0
  // included); afterwards the cursor lies on a code with pixels left. The codes must cover the
  // current pixel.
  void Settle() {
    while (offset >= alpha_RunLength(*code)) {
      ++code;
      offset = 0;
    }
  }
};

}  // namespace alpha
