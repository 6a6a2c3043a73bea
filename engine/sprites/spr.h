// Sprites and the sprite set.
//
// A sprite (sprCTy) has a position, a depth key z (smaller keys are in front), a visibility flag
// and an optional clip rectangle; it reports its bounds and draws itself into the draw request
// its set gives it. The set (sprsCTy) keeps its sprites ordered by z (among equal keys the
// sprite added later is behind), tracks changed screen areas in a grid of dirty tiles
// (sprTilesCTy) and redraws only those tiles each update. It also finds the front-most sprite
// whose pixel under a point is drawn (HitTest). The set does not own its sprites.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "engine/image/img.h"

class sprCTy;
class sprsCTy;

// Ascending z; a sprite inserted with a key already present goes after the sprites with it.
using spr_ZOrder = std::multimap<std::int32_t, sprCTy*>;

inline constexpr std::int32_t spr_DEFAULT_Z = 0x7FFFFFFE;
// The counter value every change of this engine gives its tiles: redrawn in three updates.
inline constexpr int spr_DIRTY_UPDATES = 3;

class sprCTy {
 public:
  sprCTy() = default;
  // Leaves the set's z order when the sprite is still listed there.
  virtual ~sprCTy();
  sprCTy(const sprCTy&) = delete;
  sprCTy& operator=(const sprCTy&) = delete;

  // New depth key: moves the sprite's entry in its owner's z order (after equal keys) and
  // invalidates. Nothing when the key is unchanged or the sprite has no owner.
  virtual void SetZ(int newZ);
  // Draws into target so that the position lands at (targetX, targetY), only drawClip (given
  // relative to the position).
  virtual void Draw() = 0;
  // The bounds in the set's coordinates, position included.
  virtual void GetBounds(rectCTy* out) = 0;

  // Nothing when unchanged; else invalidates the old and the new area (also while hidden).
  void Move(int newX, int newY);
  void Show();
  // A sprite without owner stays visible.
  void Hide();
  int IsVisible() const { return visible; }
  void SetValue(int v) { value = v; }
  int GetValue() const { return value; }
  void SetOwner(sprsCTy* set);
  void SetTarget(imgCTy* image, int x0, int y0, const rectCTy& clipRect);
  // Flags the sprite's bounds (within its clip rectangle and the screen) dirty in its owner.
  void Invalidate();
  // The same for bounds the sprite had or will have (as GetBounds gives them).
  void InvalidateBounds(rectCTy bounds);

  int x = 0;
  int y = 0;
  int z = spr_DEFAULT_Z;
  int visible = 0;
  const rectCTy* clip = nullptr;  // in the set's coordinates; kept by the caller
  int value = 0;
  std::uint8_t inSet = 0;
  spr_ZOrder::iterator node;  // valid while inSet is 1
  sprsCTy* owner = nullptr;
  int scrolled = 1;  // 1: moved by the set's origin when drawn; 0: fixed to the screen
  // The draw request of the next Draw.
  imgCTy* target = nullptr;
  int targetX = 0;
  int targetY = 0;
  rectCTy drawClip{0, 0, 0, 0};
};

// The dirty-tile grid of a set. A tile is dirty while its counter is above 0; each merge lowers
// the counters of the dirty tiles by one.
struct sprTilesCTy {
  static constexpr int kMaxRects = 1000;

  // Tile counts: 16 when the side is a multiple of 16, the side itself below 16, else its
  // smallest divisor above 16. Counters are cleared. Sides not above 0 leave the grid as it is.
  void SetSize(int width, int height);
  // Sets the counters of the tiles under r ∩ clip to value; nothing when r has no size, the
  // grid has no tiles, the area is empty or it reaches past the last column or row.
  void Invalidate(const rectCTy& r, const rectCTy& clip, int value);
  // Turns the dirty tiles, from cell index `from` on, into row runs appended to rects (a
  // whole-row run below another whole-row run grows it instead) and lowers their counters.
  // Returns -1 when every cell was scanned, else the cell to resume from once rects, full, has
  // been drawn and emptied.
  int Merge(int from = 0);

  std::uint32_t rectCount = 0;
  rectCTy rects[kMaxRects];
  std::vector<std::int32_t> counters;  // cols x rows, row by row
  int cols = 0;
  int rows = 0;
  int tileW = 0;
  int tileH = 0;
};

class sprsCTy {
 public:
  sprsCTy() = default;
  // The sprites still listed lose their owner.
  virtual ~sprsCTy();
  sprsCTy(const sprsCTy&) = delete;
  sprsCTy& operator=(const sprsCTy&) = delete;

  // Draws the visible sprites, back to front, clipped to clip (null: the whole target).
  virtual void Draw(imgCTy* target, int ox, int oy, const rectCTy* clip);

  void SetScreenSize(int width, int height);
  // Takes the sprite into the set at the default key, behind every sprite of that key. A sprite
  // listed in a set (this one or another) leaves it first. Flags nothing (sprites start hidden).
  void Add(sprCTy* s);
  // Empties the z order; the sprites lose their owner and are added again before further use.
  void Clear();
  void Invalidate(const rectCTy* r, const rectCTy* clip, int value);
  // Redraws every dirty tile into target, merged into rectangles.
  void Update(imgCTy* target);
  // The front-most visible sprite with zMin <= z <= zMax whose pixel at (px, py) is drawn,
  // scanning after `after` when given (null when `after` is not listed here), else from the front.
  sprCTy* HitTest(int zMin, int zMax, int px, int py, sprCTy* after);

  int originX = 0;
  int originY = 0;
  rectCTy screenRect{0, 0, 0, 0};
  spr_ZOrder zOrder;
  sprTilesCTy tiles;

 private:
  // Every listed sprite loses its entry and its owner; the z order is emptied.
  void Detach();
};
