/*
 * Implements sprites, the dirty-tile grid and the sprite set. Move, Show, Hide and SetZ flag a
 * sprite's bounds through Invalidate, which moves scrolled bounds onto the screen, narrows them to
 * the clip rectangle and the screen, and sets counters in the set's grid. Update lets Merge turn
 * dirty tiles into rectangles and redraws each one through Draw, which gives each visible sprite a
 * draw request via SetTarget, back to front. A sprite's node points into its owner's z order while
 * inSet is 1, and Add, SetZ, Detach and the destructor keep that pair in step.
 */
#include "engine/sprites/spr.h"

#include <iterator>
#include <limits>
#include <memory>

#include "engine/image/img_row.h"
#include "engine/sprites/spr_rect.h"

// ---- sprCTy ----

sprCTy::~sprCTy() {
  // Erases through node only while inSet holds, since node is meaningful only then; Detach clears
  // inSet, so a sprite that outlives its set touches no map.
  if (owner && inSet) owner->zOrder.erase(node);
}

void sprCTy::Move(int newX, int newY) {
  if (newX == x && newY == y) return;
  // Flags the old area before the position changes so the uncovered pixels are redrawn, then flags
  // the new one after.
  Invalidate();
  x = newX;
  y = newY;
  Invalidate();
}

void sprCTy::Show() {
  if (visible) return;
  visible = 1;
  Invalidate();
}

void sprCTy::Hide() {
  if (!visible || !owner) return;
  visible = 0;
  Invalidate();
}

void sprCTy::SetOwner(sprsCTy* set) {
  owner = set;
  // The new owner's z order does not hold the old node, so inSet drops to 0 until the caller
  // inserts the sprite.
  inSet = 0;
}

void sprCTy::SetTarget(imgCTy* image, int x0, int y0, const rectCTy& clipRect) {
  target = image;
  targetX = x0;
  targetY = y0;
  drawClip = clipRect;
}

void sprCTy::Invalidate() {
  if (!owner) return;
  rectCTy b;
  GetBounds(&b);
  InvalidateBounds(b);
}

void sprCTy::InvalidateBounds(rectCTy b) {
  if (!owner) return;
  // A scrolled sprite's bounds are in set coordinates, so the origin is taken off for the screen:
  // x 500 at originX 300 flags screen x 200.
  if (scrolled) b = spr_Moved(b, -owner->originX, -owner->originY);
  if (!clip) {
    owner->Invalidate(&b, &owner->screenRect, spr_DIRTY_UPDATES);
    return;
  }
  rectCTy c;
  if (spr_Intersect(*clip, owner->screenRect, &c)) owner->Invalidate(&b, &c, spr_DIRTY_UPDATES);
}

void sprCTy::SetZ(int newZ) {
  if (newZ == z || !owner) return;
  if (inSet) owner->zOrder.erase(node);
  // Insert on a multimap places the entry after the existing equal keys, so the sprite goes behind
  // those of the same depth.
  node = owner->zOrder.insert({newZ, this});
  inSet = 1;
  z = newZ;
  Invalidate();
}

// ---- sprTilesCTy ----

namespace {

// 16 for multiples of 16, the side itself below 16, else the smallest divisor above 16.
int TileCount(int side) {
  if (side < 16) return side;
  if (side % 16 == 0) return 16;
  // Searches upward from 17 and stops at side at the latest: 100 gives 20 tiles, and 17 gives 17.
  int n = 17;
  while (side % n != 0) ++n;
  return n;
}

}  // namespace

void sprTilesCTy::SetSize(int width, int height) {
  if (width <= 0 || height <= 0) return;
  cols = TileCount(width);
  rows = TileCount(height);
  counters.assign(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows), 0);
  // Exact, as cols divides width: 640 gives 16 tiles of 40 pixels, and 100 gives 20 tiles of 5.
  tileW = width / cols;
  tileH = height / rows;
}

void sprTilesCTy::Invalidate(const rectCTy& r, const rectCTy& clip, int value) {
  if ((r.w == 0 && r.h == 0) || tileW <= 0 || tileH <= 0) return;
  rectCTy c;
  if (!spr_Intersect(r, clip, &c)) return;
  // Unsigned, as the grid counts from the screen's corner: an area left of or above it gives a
  // first tile past the last and flags nothing.
  const auto tw = static_cast<std::uint32_t>(tileW), th = static_cast<std::uint32_t>(tileH);
  const std::uint32_t c0 = static_cast<std::uint32_t>(c.x) / tw;
  // The last column holds the area's right edge, added in 64 bits. With tileW 40, x 50 and w 60,
  // the columns run from 1 to 109 / 40 = 2.
  const std::uint32_t c1 = static_cast<std::uint32_t>(static_cast<std::int64_t>(c.x) + c.w - 1) / tw;
  const std::uint32_t r0 = static_cast<std::uint32_t>(c.y) / th;
  const std::uint32_t r1 = static_cast<std::uint32_t>(static_cast<std::int64_t>(c.y) + c.h - 1) / th;
  // An area reaching past the grid is not cut down to it; it flags no tile at all.
  if (c1 >= static_cast<std::uint32_t>(cols) || r1 >= static_cast<std::uint32_t>(rows)) return;
  for (std::uint32_t row = r0; row <= r1; ++row) {
    for (std::uint32_t col = c0; col <= c1; ++col) counters[row * static_cast<std::uint32_t>(cols) + col] = value;
  }
}

int sprTilesCTy::Merge(int from) {
  if (cols <= 0 || rows <= 0) return -1;
  // The last rectangle is a whole-row run of the row just above (only within this call).
  bool lastWholeRow = false;
  for (int row = from / cols; row < rows; ++row) {
    bool rowWhole = false;
    int col = row == from / cols ? from % cols : 0;
    while (col < cols) {
      std::int32_t* cell = &counters[static_cast<std::size_t>(row) * cols + col];
      if (*cell <= 0) {
        *cell = 0;
        ++col;
        continue;
      }
      int n = 0;
      while (col + n < cols && cell[n] > 0) ++n;
      const bool whole = n == cols;
      // A full list stops the scan before any counter of this run is lowered, so resuming at the
      // returned cell emits the run exactly once. Growing the previous whole-row rectangle takes
      // no new slot, so it goes ahead.
      if (!(whole && lastWholeRow) && rectCount >= static_cast<std::uint32_t>(kMaxRects)) {
        return row * cols + col;  // resume at this run once the list has been drawn
      }
      for (int i = 0; i < n; ++i) --cell[i];
      if (whole && lastWholeRow) {
        // A whole row is a single run, so the last rectangle is the row above. Rows 2 and 3 full
        // at tileH 30 give one rectangle 60 high.
        rects[rectCount - 1].h += tileH;
      } else {
        // With tileW 40 and tileH 30, a run of 4 tiles at row 2, column 3 gives {120, 60, 160,
        // 30}.
        rects[rectCount++] = rectCTy{col * tileW, row * tileH, n * tileW, tileH};
      }
      rowWhole = whole;
      col += n;
    }
    lastWholeRow = rowWhole;
  }
  return -1;
}

// ---- sprsCTy ----

sprsCTy::~sprsCTy() { Detach(); }

void sprsCTy::Detach() {
  for (auto& [key, s] : zOrder) {
    s->inSet = 0;
    s->owner = nullptr;
  }
  zOrder.clear();
}

void sprsCTy::SetScreenSize(int width, int height) {
  screenRect = rectCTy{0, 0, width, height};
  tiles.SetSize(width, height);
}

void sprsCTy::Add(sprCTy* s) {
  if (!s) return;
  if (s->owner && s->inSet) {
    s->owner->zOrder.erase(s->node);
    s->inSet = 0;
  }
  s->SetOwner(this);
  s->z = spr_DEFAULT_Z;
  s->node = zOrder.insert({s->z, s});
  s->inSet = 1;
}

void sprsCTy::Clear() { Detach(); }

void sprsCTy::Invalidate(const rectCTy* r, const rectCTy* clip, int value) {
  if (!r || !clip) return;
  tiles.Invalidate(*r, *clip, value);
}

void sprsCTy::Update(imgCTy* target) {
  int from = 0;
  do {
    from = tiles.Merge(from);
    for (std::uint32_t i = 0; i < tiles.rectCount; ++i) Draw(target, originX, originY, &tiles.rects[i]);
    tiles.rectCount = 0;
  } while (from >= 0);
}

void sprsCTy::Draw(imgCTy* target, int ox, int oy, const rectCTy* clip) {
  if (!target) return;
  const rectCTy whole{0, 0, target->width, target->height};
  if (!clip) clip = &whole;
  // Reverse order draws the largest key first, so smaller keys, and among equal keys the earlier
  // additions, land on top.
  for (auto it = zOrder.rbegin(); it != zOrder.rend(); ++it) {
    sprCTy* s = it->second;
    if (!s->visible) continue;
    rectCTy b;
    s->GetBounds(&b);
    if (s->clip && !spr_Intersect(b, *s->clip, &b)) continue;
    const int sx = s->scrolled ? s->x - ox : s->x;
    const int sy = s->scrolled ? s->y - oy : s->y;
    if (s->scrolled) b = spr_Moved(b, -ox, -oy);
    rectCTy d;
    if (!spr_Intersect(b, *clip, &d)) continue;
    // The clip is passed relative to the sprite's screen position: at (100, 40), d {120, 50, 40,
    // 30} becomes {20, 10, 40, 30}.
    s->SetTarget(target, sx, sy, spr_Moved(d, -sx, -sy));
    s->Draw();
  }
}

sprCTy* sprsCTy::HitTest(int zMin, int zMax, int px, int py, sprCTy* after) {
  auto it = zOrder.begin();
  if (after) {
    if (after->owner != this || !after->inSet) return nullptr;
    // Resumes behind `after`. The z order runs front to back, so repeated calls walk down through
    // the sprites under the point.
    it = std::next(after->node);
  }
  imgRowCTy probe;
  const pelFmtCTy format(pel_FMT_X8R8G8B8, nullptr);
  probe.SetSize(1, 1, &format);
  for (; it != zOrder.end(); ++it) {
    sprCTy* s = it->second;
    if (s->z > zMax) return nullptr;
    if (!s->visible || s->z < zMin) continue;
    rectCTy b;
    s->GetBounds(&b);
    // Relative to the point, in 64 bits: a sprite and a point anywhere in the range of an int
    // are compared by their true distance, never by a wrapped one.
    const std::int64_t dx = s->scrolled ? -static_cast<std::int64_t>(px) : static_cast<std::int64_t>(originX) - px;
    const std::int64_t dy = s->scrolled ? -static_cast<std::int64_t>(py) : static_cast<std::int64_t>(originY) - py;
    // A fixed sprite's screen bounds get the origin added back, so the point is compared in set
    // coordinates.
    const std::int64_t left = b.x + dx, top = b.y + dy;
    if (left > 0 || top > 0 || left + b.w - 1 < 0 || top + b.h - 1 < 0) continue;
    // The probe's place in the sprite's own drawing, which must be an int and so must its negation.
    const std::int64_t ox64 = s->x + dx, oy64 = s->y + dy;
    constexpr std::int64_t kMax = std::numeric_limits<int>::max();
    if (ox64 < -kMax || ox64 > kMax || oy64 < -kMax || oy64 > kMax) continue;
    const int ox = static_cast<int>(ox64), oy = static_cast<int>(oy64);
    // A drawn pixel changes the probe from 0 or from 1; a transparent one leaves both.
    for (const std::uint32_t before : {0u, 1u}) {
      probe.Fill(before, nullptr);
      // With the position at (ox, oy), the point lands on the probe's pixel (0, 0), and the clip,
      // relative to the position, admits only that pixel.
      s->SetTarget(&probe, ox, oy, rectCTy{-ox, -oy, 1, 1});
      s->Draw();
      if (probe.PelAtXY(0, 0) != before) return s;
    }
  }
  return nullptr;
}
