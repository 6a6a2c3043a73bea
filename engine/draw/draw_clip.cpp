#include "engine/draw/draw_clip.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

using i64 = std::int64_t;

// A half-open range of coordinates.
struct Span {
  i64 lo, hi;
  void Limit(i64 l, i64 h) {
    lo = std::max(lo, l);
    hi = std::min(hi, h);
  }
  bool Empty() const { return hi <= lo; }
};

// The first scaled coordinate whose sample lies past a source side of n pixels: the smallest j
// with j * step >= n * 65536, and no further than the products fit 32 bits. A step of 0 samples
// pixel 0 everywhere.
i64 ScaledReach(int n, std::int32_t step) {
  if (n <= 0) return 0;
  if (step == 0) return i64{INT_MAX} + 1;
  const i64 past = (i64{n} * 65536 + step - 1) / step;
  const i64 fits = i64{0xFFFFFFFF} / step + 1;
  return std::min(past, fits);
}

}  // namespace

rectCTy img_WithinImage(const rectCTy& rect, const imgCTy* img) {
  Span sx{rect.x, i64{rect.x} + rect.w}, sy{rect.y, i64{rect.y} + rect.h};
  sx.Limit(0, img->width);
  sy.Limit(0, img->height);
  if (sx.Empty() || sy.Empty()) return {0, 0, 0, 0};
  return {static_cast<int>(sx.lo), static_cast<int>(sy.lo), static_cast<int>(sx.hi - sx.lo), static_cast<int>(sy.hi - sy.lo)};
}

bool img_ClipDraw(const imgCTy* src, const imgCTy* dst, int x, int y, const rectCTy& r, const imgDrawPrmCTy* prm,
                  const img_BlitChoice& choice, img_DrawPlan* plan) {
  *plan = img_DrawPlan{};
  Span sx{r.x, i64{r.x} + r.w}, sy{r.y, i64{r.y} + r.h};
  // The target (x + j, y + i) inside the destination.
  sx.Limit(-i64{x}, i64{dst->width} - x);
  sy.Limit(-i64{y}, i64{dst->height} - y);
  if (choice.scaled) {
    std::int32_t stepX = 0, stepY = 0;
    if (!blit::StepOf(prm->scaleX, &stepX) || !blit::StepOf(prm->scaleY, &stepY)) return false;
    sx.Limit(0, ScaledReach(src->width, stepX));
    sy.Limit(0, ScaledReach(src->height, stepY));
    // The walk counts j and i in int.
    sx.Limit(INT_MIN, i64{INT_MAX} + 1);
    sy.Limit(INT_MIN, i64{INT_MAX} + 1);
  } else {
    sx.Limit(0, src->width);
    sy.Limit(0, src->height);
    auto within = [&](const imgCTy* img) {
      if (!img) return;
      sx.Limit(0, img->width);
      sy.Limit(0, img->height);
    };
    if (choice.readsMask) within(prm->mask);
    if (choice.readsDepth) {
      within(prm->srcDepth);
      within(prm->dstDepth);
    }
  }
  if (sx.Empty() || sy.Empty()) return false;
  plan->rect = {static_cast<int>(sx.lo), static_cast<int>(sy.lo), static_cast<int>(sx.hi - sx.lo), static_cast<int>(sy.hi - sy.lo)};
  plan->target = {static_cast<int>(x + sx.lo), static_cast<int>(y + sy.lo), plan->rect.w, plan->rect.h};
  return true;
}
