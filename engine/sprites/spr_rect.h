// Rectangle arithmetic of the sprite engine: intersection with the engine's rule and the
// truncation of scaled coordinates.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/image/img.h"
#include "support/helpers.h"

// a ∩ b: the larger left and top edges, the smaller right and bottom edges. Returns false for an
// empty result, whose width and height are then 0 (its origin the larger edges).
inline bool spr_Intersect(const rectCTy& a, const rectCTy& b, rectCTy* out) {
  sup_Rect r{};
  if (sup_IntersectRect(&r, sup_Rect{a.x, a.y, a.w, a.h}, sup_Rect{b.x, b.y, b.w, b.h})) {
    *out = rectCTy{r.x, r.y, r.w, r.h};
    return true;
  }
  *out = rectCTy{a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, 0, 0};
  return false;
}

inline bool spr_IsEmpty(const rectCTy& r) { return r.w <= 0 || r.h <= 0; }

inline rectCTy spr_Moved(const rectCTy& r, int dx, int dy) { return rectCTy{r.x + dx, r.y + dy, r.w, r.h}; }

// A value truncated toward zero into an int; NaN gives 0 and values beyond the range its ends.
inline int spr_Trunc(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (v <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}

// A 64-bit count brought into an int, kept at the range's ends.
inline int spr_Clamp(std::int64_t v) {
  if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(v);
}
