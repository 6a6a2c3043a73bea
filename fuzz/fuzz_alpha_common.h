// Shared by the alpha image fuzz targets: what a picture that was read must survive. Drawn in
// every way into every true-colour target (each op, scaled and not, the visible rectangle and a
// rectangle reaching past the picture), decoded and encoded again, and its stored form must read
// back to the same bytes.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/alpha/alpha.h"
#include "engine/image/image.h"
#include "fuzz_quiet.h"

namespace alpha_fuzz {

inline void DrawAll(imgAlpha& img, std::uint8_t seed) {
  for (std::uint32_t id = 1; id <= 6; ++id) {
    imgRowCTy dst;
    const pelFmtCTy f(id, nullptr);
    dst.SetSize(40, 24, &f);
    if (!dst.pixels) return;
    std::memset(dst.pixels, seed, 40 * 24 * static_cast<std::size_t>(pel_BytesOf(id)));
    const int x = (seed % 9) - 4, y = (seed % 5) - 2;
    const rectCTy past{img.visibleRect.x - 1, img.visibleRect.y, img.visibleRect.w + 3, img.visibleRect.h + 2};
    for (int op : {0, 7, 13, 14, 15}) {
      for (int scaled : {0, 1}) {
        imgDrawPrmCTy prm;
        prm.op = op;
        prm.scaled = scaled;
        prm.value = 100 + seed;
        prm.scaleX = 0.5f + (seed % 4) * 0.75f;
        prm.scaleY = 2.0f - (seed % 3) * 0.5f;
        img.DrawEx(&dst, x, y, nullptr, &prm);
        img.DrawEx(&dst, x, y, &past, &prm);
      }
    }
  }
}

inline void Exercise(imgAlpha& img, std::uint8_t seed) {
  if (img.width <= 0 || img.height <= 0 || static_cast<long long>(img.width) * img.height > (1 << 16)) return;
  DrawAll(img, seed);
  img.PelAtXY(img.width - 1, img.height - 1);
  // Its stored form reads back to the same bytes.
  rwBufCTy out;
  img.Serialize(&out);
  out.pos = 0;
  imgAlpha back;
  back.Deserialize(&out);
  rwBufCTy again;
  back.Serialize(&again);
  if (again.size != out.size || std::memcmp(again.data, out.data, static_cast<std::size_t>(out.size)) != 0) __builtin_trap();
  // Decoding and encoding again gives a picture that draws as well.
  img.Lock(nullptr, img_LOCK_READ_WRITE);
  img.Unlock();
  if (img.codes && !img.Drawable()) __builtin_trap();
  DrawAll(img, static_cast<std::uint8_t>(seed + 1));
}

}  // namespace alpha_fuzz
