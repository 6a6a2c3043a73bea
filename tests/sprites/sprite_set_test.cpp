// The sprite set: tile grid sizes, the tiles each change flags and the rectangles an update
// merges them into, z order with ties, drawing back to front within clips, and hit tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "sprites/sprite_test_util.h"

namespace {

using namespace sprtest;

// ---- Tile grid ----

struct GridCase {
  int w, h, cols, rows, tileW, tileH;
};

TEST(SpriteTiles, GridSizeFollowsTheDivisorRule) {
  const GridCase cases[] = {
      {800, 600, 16, 20, 50, 30},  // 800 = 16 x 50; 600 is no multiple of 16, 20 its first divisor above 16
      {100, 40, 20, 20, 5, 2},     {8, 8, 8, 8, 1, 1},      {16, 16, 16, 16, 1, 1}, {320, 240, 16, 16, 20, 15},
      {17, 5, 17, 5, 1, 1},        {34, 15, 17, 15, 2, 1},  {2003, 1, 2003, 1, 1, 1},
  };
  for (const auto& c : cases) {
    sprsCTy set;
    set.SetScreenSize(c.w, c.h);
    const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h);
    EXPECT_EQ(set.tiles.cols, c.cols) << what;
    EXPECT_EQ(set.tiles.rows, c.rows) << what;
    EXPECT_EQ(set.tiles.tileW, c.tileW) << what;
    EXPECT_EQ(set.tiles.tileH, c.tileH) << what;
    EXPECT_EQ(set.tiles.counters.size(), static_cast<std::size_t>(c.cols * c.rows)) << what;
    EXPECT_TRUE(DirtyTiles(set).empty()) << what;
    EXPECT_EQ(set.screenRect, (rectCTy{0, 0, c.w, c.h})) << what;
  }
}

struct FlagCase {
  const char* what;
  std::vector<rectCTy> areas;  // invalidated in turn, clipped to the screen
  std::vector<rectCTy> merged;
};

TEST(SpriteTiles, InvalidatedAreasMergeIntoRowRunsAndWholeRowBlocks) {
  const FlagCase cases[] = {
      {"one tile", {{0, 0, 50, 30}}, {{0, 0, 50, 30}}},
      {"two pixels across a tile edge", {{49, 0, 2, 1}}, {{0, 0, 100, 30}}},
      {"the whole screen", {{0, 0, 800, 600}}, {{0, 0, 800, 600}}},
      {"nothing", {}, {}},
      {"empty area", {{10, 10, 0, 0}}, {}},
      {"zero width", {{10, 10, 0, 5}}, {}},
      {"corner past the screen", {{790, 590, 20, 20}}, {{750, 570, 50, 30}}},
      {"left of and above the screen", {{-10, -10, 20, 20}}, {{0, 0, 50, 30}}},
      {"two runs in a row", {{0, 30, 100, 1}, {150, 59, 1, 1}}, {{0, 30, 100, 30}, {150, 30, 50, 30}}},
      {"whole rows merge", {{0, 0, 800, 1}, {0, 30, 800, 1}, {0, 60, 800, 1}}, {{0, 0, 800, 90}}},
      {"a partial row splits whole rows",
       {{0, 0, 800, 1}, {0, 30, 300, 1}, {0, 60, 800, 31}},
       {{0, 0, 800, 30}, {0, 30, 300, 30}, {0, 60, 800, 60}}},
      {"whole row below a split row", {{0, 0, 100, 1}, {200, 0, 10, 1}, {0, 30, 800, 1}}, {{0, 0, 100, 30}, {200, 0, 50, 30}, {0, 30, 800, 30}}},
  };
  for (const auto& c : cases) {
    sprsCTy set;
    set.SetScreenSize(800, 600);
    for (const rectCTy& r : c.areas) set.Invalidate(&r, &set.screenRect, 3);
    const auto merged = MergeNow(set);
    ASSERT_EQ(merged.size(), c.merged.size()) << c.what;
    for (std::size_t i = 0; i < merged.size(); ++i) EXPECT_EQ(Str(merged[i]), Str(c.merged[i])) << c.what << " #" << i;
  }
}

TEST(SpriteTiles, AreaReachingPastTheGridFlagsNothing) {
  sprsCTy set;
  set.SetScreenSize(800, 600);
  const rectCTy wide{0, 0, 2000, 2000};
  const rectCTy r{700, 500, 200, 200};
  set.Invalidate(&r, &wide, 3);  // the clip lets the area out of the grid
  EXPECT_TRUE(DirtyTiles(set).empty());
  const rectCTy inside{700, 500, 100, 100};
  set.Invalidate(&inside, &wide, 3);
  EXPECT_EQ(DirtyTiles(set).size(), 2u * 4u);
}

TEST(SpriteTiles, SetWithoutGridIgnoresInvalidation) {
  sprsCTy set;
  const rectCTy r{0, 0, 10, 10};
  set.Invalidate(&r, &r, 3);
  EXPECT_TRUE(MergeNow(set).empty());
  BoxSprite s(10, 10);
  set.Add(&s);
  s.Show();
  EXPECT_TRUE(MergeNow(set).empty());
}

TEST(SpriteTiles, TileIsRedrawnInThreeUpdatesThenClean) {
  sprsCTy set;
  set.SetScreenSize(800, 600);
  BoxSprite bg(800, 600);
  set.Add(&bg);
  bg.Show();  // flags the whole screen
  auto target = MakeImage(pel_FMT_X8R8G8B8, 800, 600);
  for (int update = 1; update <= 5; ++update) {
    bg.requests.clear();
    set.Update(target.get());
    if (update <= 3) {
      ASSERT_EQ(bg.requests.size(), 1u) << update;
      EXPECT_EQ(Str(bg.requests[0].clip), Str(rectCTy{0, 0, 800, 600})) << update;
    } else {
      EXPECT_TRUE(bg.requests.empty()) << update;
    }
  }
  // A negative counter counts as clean and is reset.
  set.tiles.counters[5] = -4;
  EXPECT_TRUE(MergeNow(set).empty());
  EXPECT_EQ(set.tiles.counters[5], 0);
}

TEST(SpriteTiles, MoreRunsThanTheListHoldsAreAllDrawn) {
  // 2003 is prime: 2003 columns of one pixel; every other column dirty gives 1002 runs.
  sprsCTy set;
  set.SetScreenSize(2003, 1);
  BoxSprite bg(2003, 1);
  set.Add(&bg);
  bg.visible = 1;
  for (int x = 0; x < 2003; x += 2) {
    const rectCTy r{x, 0, 1, 1};
    set.Invalidate(&r, &set.screenRect, 1);
  }
  auto target = MakeImage(pel_FMT_X8R8G8B8, 2003, 1);
  set.Update(target.get());
  ASSERT_EQ(bg.requests.size(), 1002u);
  for (std::size_t i = 0; i < bg.requests.size(); ++i) {
    ASSERT_EQ(Str(bg.requests[i].clip), Str(rectCTy{static_cast<int>(2 * i), 0, 1, 1})) << i;
  }
  EXPECT_TRUE(DirtyTiles(set).empty());
}

// ---- Which changes flag which tiles (800 x 600: tiles of 50 x 30) ----

using Tiles = std::set<std::pair<int, int>>;

struct ChangeFixture : ::testing::Test {
  ChangeFixture() {
    set.SetScreenSize(800, 600);
    set.Add(&a);
    a.Move(10, 10);
    a.Show();
    CleanTiles(set);
  }
  sprsCTy set;
  BoxSprite a{20, 10};  // at (10, 10): tile (0, 0)
};

TEST_F(ChangeFixture, MoveFlagsOldAndNewAreaAndNothingWhenUnchanged) {
  a.Move(10, 10);
  EXPECT_TRUE(DirtyTiles(set).empty());
  a.Move(60, 25);  // {60, 25, 20, 10}: tiles (1, 0) and (1, 1)
  EXPECT_EQ(DirtyTiles(set), (Tiles{{0, 0}, {1, 0}, {1, 1}}));
  EXPECT_EQ(set.tiles.counters[1], 3);
}

TEST_F(ChangeFixture, ShowHideAndTheirNoOps) {
  a.Show();  // visible already
  EXPECT_TRUE(DirtyTiles(set).empty());
  a.Hide();
  EXPECT_EQ(DirtyTiles(set), (Tiles{{0, 0}}));
  CleanTiles(set);
  a.Hide();
  EXPECT_TRUE(DirtyTiles(set).empty());
  a.Show();
  EXPECT_EQ(DirtyTiles(set), (Tiles{{0, 0}}));
}

TEST_F(ChangeFixture, HiddenSpriteStillFlagsItsMoves) {
  a.Hide();
  CleanTiles(set);
  a.Move(100, 100);
  EXPECT_EQ(DirtyTiles(set), (Tiles{{0, 0}, {2, 3}}));
}

TEST_F(ChangeFixture, SetZFlagsUnlessTheKeyIsUnchanged) {
  a.SetZ(spr_DEFAULT_Z);
  EXPECT_TRUE(DirtyTiles(set).empty());
  a.SetZ(7);
  EXPECT_EQ(DirtyTiles(set), (Tiles{{0, 0}}));
  EXPECT_EQ(a.z, 7);
}

TEST_F(ChangeFixture, AddFlagsNothingAndValueFlagsNothing) {
  BoxSprite b(30, 30);
  b.visible = 1;
  b.Move(400, 300);  // no owner yet: only the position changes
  set.Add(&b);
  a.SetValue(42);
  EXPECT_EQ(a.GetValue(), 42);
  EXPECT_TRUE(DirtyTiles(set).empty());
}

TEST_F(ChangeFixture, ClipRectangleLimitsInvalidation) {
  const rectCTy clip{0, 0, 60, 15};
  a.clip = &clip;
  a.Move(40, 0);  // old {10, 10, 20, 10} and new {40, 0, 20, 10}, both cut to the clip
  EXPECT_EQ(DirtyTiles(set), (Tiles{{0, 0}, {1, 0}}));
  CleanTiles(set);
  a.Move(40, 20);  // the new area lies below the clip: only the old one is flagged
  EXPECT_EQ(DirtyTiles(set), (Tiles{{0, 0}, {1, 0}}));
  CleanTiles(set);
  const rectCTy off{900, 0, 10, 10};  // clip outside the screen: never flagged
  a.clip = &off;
  a.Move(0, 0);
  EXPECT_TRUE(DirtyTiles(set).empty());
}

TEST(SpriteSet, HideWithoutOwnerLeavesTheSpriteVisible) {
  BoxSprite s(5, 5);
  s.Show();
  EXPECT_EQ(s.IsVisible(), 1);
  s.Hide();
  EXPECT_EQ(s.IsVisible(), 1);
  s.SetZ(3);  // without owner: nothing
  EXPECT_EQ(s.z, spr_DEFAULT_Z);
}

// ---- Z order and drawing ----

class OrderedSprite : public BoxSprite {
 public:
  explicit OrderedSprite(std::vector<OrderedSprite*>* log) : BoxSprite(10, 10), log_(log) {}
  void Draw() override {
    log_->push_back(this);
    BoxSprite::Draw();
  }

 private:
  std::vector<OrderedSprite*>* log_;
};

TEST(SpriteSet, EqualKeysPutTheLaterAddedBehindAndSetZReorders) {
  sprsCTy set;
  set.SetScreenSize(100, 100);
  std::vector<OrderedSprite*> log;
  OrderedSprite a(&log), b(&log), c(&log);
  for (auto* s : {&a, &b, &c}) {
    set.Add(s);
    s->Show();
  }
  auto target = MakeImage(pel_FMT_X8R8G8B8, 100, 100);
  set.Draw(target.get(), 0, 0, nullptr);
  EXPECT_EQ(log, (std::vector<OrderedSprite*>{&c, &b, &a}));  // back to front
  EXPECT_EQ(set.HitTest(-100, spr_DEFAULT_Z, 5, 5, nullptr), &a);
  EXPECT_EQ(set.HitTest(-100, spr_DEFAULT_Z, 5, 5, &a), &b);
  EXPECT_EQ(set.HitTest(-100, spr_DEFAULT_Z, 5, 5, &b), &c);
  EXPECT_EQ(set.HitTest(-100, spr_DEFAULT_Z, 5, 5, &c), nullptr);

  log.clear();
  c.SetZ(5);  // in front
  set.Draw(target.get(), 0, 0, nullptr);
  EXPECT_EQ(log, (std::vector<OrderedSprite*>{&b, &a, &c}));
  EXPECT_EQ(set.HitTest(-100, spr_DEFAULT_Z, 5, 5, nullptr), &c);

  log.clear();
  a.SetZ(5);  // joins c's key after it: behind c
  set.Draw(target.get(), 0, 0, nullptr);
  EXPECT_EQ(log, (std::vector<OrderedSprite*>{&b, &a, &c}));
  log.clear();
  b.Hide();
  set.Draw(target.get(), 0, 0, nullptr);
  EXPECT_EQ(log, (std::vector<OrderedSprite*>{&a, &c}));
}

TEST(SpriteSet, DrawRequestsAreClippedAndRelativeToThePosition) {
  sprsCTy set;
  set.SetScreenSize(100, 100);
  BoxSprite s(30, 20);
  set.Add(&s);
  s.Move(40, 50);
  s.Show();
  auto target = MakeImage(pel_FMT_X8R8G8B8, 100, 100);
  const rectCTy clip{50, 0, 100, 60};
  set.Draw(target.get(), 0, 0, &clip);
  ASSERT_EQ(s.requests.size(), 1u);
  EXPECT_EQ(s.requests[0].target, target.get());
  EXPECT_EQ(s.requests[0].x, 40);
  EXPECT_EQ(s.requests[0].y, 50);
  EXPECT_EQ(Str(s.requests[0].clip), Str(rectCTy{10, 0, 20, 10}));

  // A scrolled sprite moves by the origin, a fixed one does not.
  s.requests.clear();
  set.Draw(target.get(), 5, 7, nullptr);
  EXPECT_EQ(s.requests[0].x, 35);
  EXPECT_EQ(s.requests[0].y, 43);
  EXPECT_EQ(Str(s.requests[0].clip), Str(rectCTy{0, 0, 30, 20}));
  s.scrolled = 0;
  s.requests.clear();
  set.Draw(target.get(), 5, 7, nullptr);
  EXPECT_EQ(s.requests[0].x, 40);

  // Its own clip rectangle limits what it draws; outside the target nothing is asked.
  const rectCTy own{45, 55, 5, 5};
  s.clip = &own;
  s.requests.clear();
  set.Draw(target.get(), 0, 0, nullptr);
  EXPECT_EQ(Str(s.requests[0].clip), Str(rectCTy{5, 5, 5, 5}));
  s.clip = nullptr;
  s.Move(200, 0);
  s.requests.clear();
  set.Draw(target.get(), 0, 0, nullptr);
  EXPECT_TRUE(s.requests.empty());
}

TEST(SpriteSet, ClearAndDestructionDetachTheSprites) {
  auto set = std::make_unique<sprsCTy>();
  set->SetScreenSize(100, 100);
  BoxSprite a(10, 10);
  {
    BoxSprite gone(10, 10);
    set->Add(&gone);
  }  // a destroyed sprite leaves the set
  EXPECT_TRUE(set->zOrder.empty());
  set->Add(&a);
  set->Add(&a);  // added again: still one entry
  EXPECT_EQ(set->zOrder.size(), 1u);
  set->Clear();
  EXPECT_TRUE(set->zOrder.empty());
  EXPECT_EQ(a.inSet, 0);
  a.SetZ(4);  // no longer owned: nothing
  EXPECT_TRUE(set->zOrder.empty());
  set->Add(&a);
  a.SetZ(4);
  EXPECT_EQ(set->zOrder.size(), 1u);
  set.reset();
  EXPECT_EQ(a.owner, nullptr);
  a.Move(3, 3);  // nothing to flag any more
  EXPECT_EQ(a.x, 3);
}

// ---- Hit tests ----

struct HitFixture : ::testing::Test {
  HitFixture() {
    set.SetScreenSize(200, 100);
    std::mt19937 rng(11);
    topImage = RandomKeyedImage(20, 20, rng, 0);
    lowImage = RandomKeyedImage(20, 20, rng, 0);
    pel::Store32(topImage->pixels + 4 * (5 * 20 + 5), kKey);  // a hole at (5, 5)
    pel::Store32(lowImage->pixels + 4 * (6 * 20 + 6), kKey);  // and at (6, 6)
    pel::Store32(topImage->pixels + 4 * (8 * 20 + 8), kKey);  // both at (8, 8)
    pel::Store32(lowImage->pixels + 4 * (8 * 20 + 8), kKey);
    for (auto* s : {&top, &low}) set.Add(s);
    top.SetImage(topImage.get());
    low.SetImage(lowImage.get());
    top.Move(10, 10);
    low.Move(10, 10);
    top.SetZ(1);
    low.SetZ(2);
    top.Show();
    low.Show();
  }
  sprsCTy set;
  std::unique_ptr<imgRowCTy> topImage, lowImage;
  sprImgCTy top, low;
};

TEST_F(HitFixture, ScenesOfHits) {
  struct Case {
    const char* what;
    int zMin, zMax, x, y;
    sprCTy* want;
  };
  const Case cases[] = {
      {"opaque pixel of the top sprite", -5, 5, 12, 12, &top},
      {"top sprite's hole shows the one below", -5, 5, 15, 15, &low},
      {"holes in both", -5, 5, 18, 18, nullptr},
      {"below's hole under the top's pixel", -5, 5, 16, 16, &top},
      {"outside both", -5, 5, 9, 9, nullptr},
      {"right edge is inside", -5, 5, 29, 29, &top},
      {"past the right edge", -5, 5, 30, 29, nullptr},
      {"zMax below every key", -5, 0, 12, 12, nullptr},
      {"zMin above the top sprite", 2, 5, 12, 12, &low},
  };
  for (const auto& c : cases) EXPECT_EQ(set.HitTest(c.zMin, c.zMax, c.x, c.y, nullptr), c.want) << c.what;
  top.Hide();
  EXPECT_EQ(set.HitTest(-5, 5, 12, 12, nullptr), &low);
  EXPECT_EQ(set.HitTest(-5, 5, 16, 16, nullptr), nullptr);
}

TEST_F(HitFixture, PixelsEqualToTheProbeValuesStillHit) {
  // Pixels of value 0 and 1 change the probe from the other value.
  pel::Store32(topImage->pixels + 4 * (2 * 20 + 2), 0);
  pel::Store32(topImage->pixels + 4 * (3 * 20 + 3), 1);
  EXPECT_EQ(set.HitTest(-5, 5, 12, 12, nullptr), &top);
  EXPECT_EQ(set.HitTest(-5, 5, 13, 13, nullptr), &top);
}

TEST_F(HitFixture, ScaledAndFixedSprites) {
  low.Hide();
  top.prm.op = img_OP_BLEND_SCALED;
  top.prm.scaleX = 2.0f;
  top.prm.scaleY = 2.0f;
  // Scaled by 2 the hole (5, 5) covers (10..11, 10..11) from the position.
  EXPECT_EQ(set.HitTest(-5, 5, 20, 20, nullptr), nullptr);
  EXPECT_EQ(set.HitTest(-5, 5, 21, 21, nullptr), nullptr);
  EXPECT_EQ(set.HitTest(-5, 5, 22, 21, nullptr), &top);
  EXPECT_EQ(set.HitTest(-5, 5, 15, 15, nullptr), &top);
  EXPECT_EQ(set.HitTest(-5, 5, 49, 49, nullptr), &top);
  EXPECT_EQ(set.HitTest(-5, 5, 50, 49, nullptr), nullptr);
  // A sprite fixed to the screen is found at its place.
  top.prm = imgDrawPrmCTy{};
  top.scrolled = 0;
  EXPECT_EQ(set.HitTest(-5, 5, 12, 12, nullptr), &top);
  EXPECT_EQ(set.HitTest(-5, 5, 15, 15, nullptr), nullptr);
}

// A row image that draws itself mirrored: its column c shows at column W - c.
class MirrorImage : public imgRowCTy {
 public:
  void DrawMirrorH(imgCTy* dst, int x, int y, const rectCTy* srcRect) override {
    for (int row = srcRect->y; row < srcRect->y + srcRect->h; ++row) {
      for (int col = srcRect->x; col < srcRect->x + srcRect->w; ++col) {
        const int c = width - col;
        if (c < 0 || c >= width) continue;
        const std::uint32_t v = pel::Load32(pixels + 4 * (row * width + c));
        if (keyOn && v == keyPel) continue;
        const int tx = x + col, ty = y + row;
        if (tx < 0 || ty < 0 || tx >= dst->width || ty >= dst->height) continue;
        const rectCTy one{tx, ty, 1, 1};
        dst->Fill(v, &one);
      }
    }
  }
};

TEST(SpriteHit, MirroredSpriteIsHitWhereItsMirroredPixelsLie) {
  sprsCTy set;
  set.SetScreenSize(100, 100);
  MirrorImage img;
  const pelFmtCTy fmt(pel_FMT_X8R8G8B8, nullptr);
  img.SetSize(10, 4, &fmt);
  for (int i = 0; i < 40; ++i) pel::Store32(img.pixels + 4 * i, i % 10 == 2 ? 0x123456u : kKey);
  img.SetColorKeyPel(kKey);
  sprImgCTy s;
  set.Add(&s);
  s.SetImage(&img);
  s.mirror = 1;
  s.Move(20, 0);
  s.Show();
  rectCTy b;
  s.GetBounds(&b);
  EXPECT_EQ(Str(b), Str(rectCTy{21, 0, 10, 4}));
  // Column 2 shows at column 10 - 2 = 8 from the position.
  for (int x = 18; x < 34; ++x) EXPECT_EQ(set.HitTest(0, spr_DEFAULT_Z, x, 1, nullptr), x == 28 ? &s : nullptr) << x;
  // A plain image draws nothing mirrored, so it is never hit.
  auto plain = MakeImage(pel_FMT_X8R8G8B8, 10, 4, 0x40);
  s.SetImage(plain.get());
  EXPECT_EQ(set.HitTest(0, spr_DEFAULT_Z, 25, 1, nullptr), nullptr);
}

TEST(SpriteHit, AfterASpriteOfAnotherSetGivesNull) {
  sprsCTy one, other;
  one.SetScreenSize(10, 10);
  BoxSprite a(5, 5), stranger(5, 5);
  one.Add(&a);
  a.Show();
  other.Add(&stranger);
  EXPECT_EQ(one.HitTest(0, spr_DEFAULT_Z, 1, 1, nullptr), &a);
  EXPECT_EQ(one.HitTest(0, spr_DEFAULT_Z, 1, 1, &stranger), nullptr);
}

// Sprites and points anywhere in the range of an int: a point is on a sprite only at its true
// distance from it, never at one wrapped around the range (which the sanitizer build also
// reports as an overflow). Screen-fixed sprites are found at their place moved by the origin.
TEST(SpriteHit, SpritesAndPointsAtTheEndsOfTheRange) {
  constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
  constexpr int kSide = 20;
  auto image = MakeImage(pel_FMT_X8R8G8B8, kSide, kSide, 0x40);  // opaque throughout
  // The model: the point's place in the sprite, in 64 bits.
  auto model = [](int x, int y, int px, int py, int scrolled, int originX, int originY) {
    const std::int64_t sx = static_cast<std::int64_t>(px) - (scrolled ? 0 : originX) - x;
    const std::int64_t sy = static_cast<std::int64_t>(py) - (scrolled ? 0 : originY) - y;
    return sx >= 0 && sx < kSide && sy >= 0 && sy < kSide;
  };
  struct Case {
    const char* what;
    int x, y, px, py, scrolled, originX, originY;
    bool hit;
  };
  std::vector<Case> cases = {
      {"on a sprite at the right end", kMax - 19, 0, kMax, 5, 1, 0, 0, true},
      {"left of a sprite at the right end", kMax - 19, 0, kMax - 20, 5, 1, 0, 0, false},
      {"on a sprite at the left end", kMin, 0, kMin, 5, 1, 0, 0, true},
      {"on a sprite at the left end, far corner", kMin, kMin, kMin + 19, kMin + 19, 1, 0, 0, true},
      {"a sprite at the left end, the point at the right end", kMin, 0, kMax, 5, 1, 0, 0, false},
      {"a sprite at the right end, the point at the left end", kMax, 0, kMin, 5, 1, 0, 0, false},
      {"a sprite below the bottom end, the point at the top end", 0, kMax, 5, kMin, 1, 0, 0, false},
      {"a sprite at the origin, the point at the left end", 0, 0, kMin, 5, 1, 0, 0, false},
      {"a sprite at the origin, the point at the top end", 0, 0, 5, kMin, 1, 0, 0, false},
      {"a sprite at the left end after a point on the board", kMin, 0, 400, 300, 1, 0, 0, false},
      {"fixed: on a sprite at the left end, origin 10 10", kMin, kMin, kMin + 10, kMin + 10, 0, 10, 10, true},
      {"fixed: a sprite at the left end, the point at the right end", kMin, 0, kMax, 5, 0, -10, 0, false},
      {"fixed: on a sprite at the right end, origin -10 0", kMax - 19, 0, kMax - 10, 5, 0, -10, 0, true},
      {"fixed: a sprite at the right end, the point at the left end", kMax, 0, kMin, 5, 0, 3, 0, false},
  };
  // And places drawn near the ends and the middle of the range, with a fixed seed.
  std::mt19937 rng(5);
  const int bases[] = {kMin, kMax - 40, -20};
  auto near = [&] { return static_cast<int>(bases[rng() % 3] + static_cast<std::int64_t>(rng() % 41)); };
  for (int i = 0; i < 300; ++i) {
    Case c{"drawn", near(), near(), near(), near(), static_cast<int>(rng() % 2), 0, 0, false};
    c.hit = model(c.x, c.y, c.px, c.py, c.scrolled, c.originX, c.originY);
    cases.push_back(c);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": sprite " + std::to_string(c.x) + " " + std::to_string(c.y) + ", point " +
                 std::to_string(c.px) + " " + std::to_string(c.py) + ", scrolled " + std::to_string(c.scrolled));
    ASSERT_EQ(c.hit, model(c.x, c.y, c.px, c.py, c.scrolled, c.originX, c.originY));
    sprsCTy set;
    set.SetScreenSize(800, 600);
    sprImgCTy s;
    s.scrolled = c.scrolled;
    set.Add(&s);
    s.SetImage(image.get());
    s.Move(c.x, c.y);
    s.Show();
    set.originX = c.originX;
    set.originY = c.originY;
    EXPECT_EQ(set.HitTest(0, spr_DEFAULT_Z, c.px, c.py, nullptr), c.hit ? &s : nullptr);
  }
}

}  // namespace
