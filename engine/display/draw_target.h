// The locked area of a surface as a drawing target of the sprite-pack and bitmap drawing, and the
// cutting of a picture's part to the picture and of its place to the target. Coordinates are
// widened to 64 bits, so offsets read from files cannot overflow.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/display/display.h"
#include "engine/image/img.h"

struct gfx_Target {
  std::uint8_t* pixels = nullptr;  // the locked area's first pixel
  int pitch = 0;                   // pixels from one row to the next
  int width = 0, height = 0;       // of the locked area
  int bytesPerPel = 0;             // gfx_BytesPerPel
};

// The locked area of a locked image whose pixel size is the display's gfx_BytesPerPel; false
// otherwise (nothing to draw into).
inline bool gfx_LockedTarget(imgCTy* image, gfx_Target* out) {
  if (!image || !image->data || gfx_SurfaceBytesPerPel(image->fmt.id) != gfx_BytesPerPel) return false;
  *out = {image->data, image->pitch, image->lockRect.w, image->lockRect.h, gfx_BytesPerPel};
  return true;
}

// Cuts the part (a rectangle of a w x h picture) to the picture; false when nothing is left.
inline bool gfx_ClipPart(rectCTy* part, std::int64_t w, std::int64_t h) {
  if (part->w <= 0 || part->h <= 0) return false;
  const std::int64_t x0 = std::max<std::int64_t>(part->x, 0), y0 = std::max<std::int64_t>(part->y, 0);
  const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{part->x} + part->w, w);
  const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{part->y} + part->h, h);
  if (x0 >= x1 || y0 >= y1) return false;
  *part = {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
  return true;
}

// Cuts the part so that its place, picture pixel (c, r) at target pixel (ox + c, oy + r), lies
// inside the target; false when nothing is left.
inline bool gfx_ClipPlaced(rectCTy* part, std::int64_t ox, std::int64_t oy, const gfx_Target& target) {
  rectCTy placed = *part;
  const std::int64_t px = ox + part->x, py = oy + part->y;
  const std::int64_t x0 = std::max<std::int64_t>(px, 0), y0 = std::max<std::int64_t>(py, 0);
  const std::int64_t x1 = std::min<std::int64_t>(px + part->w, target.width);
  const std::int64_t y1 = std::min<std::int64_t>(py + part->h, target.height);
  if (x0 >= x1 || y0 >= y1) return false;
  placed = {static_cast<int>(part->x + (x0 - px)), static_cast<int>(part->y + (y0 - py)), static_cast<int>(x1 - x0),
            static_cast<int>(y1 - y0)};
  *part = placed;
  return true;
}
