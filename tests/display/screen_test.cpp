// The screen-update grid: flagging cells and turning them into rectangles, checked against a
// small model of the merging rules.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/display/display.h"
#include "engine/display/screen.h"

namespace {

// The rectangles the rules give for a grid of dirty flags (row runs, a whole row joining the
// rectangle of a whole row right above it).
std::vector<rectCTy> Model(const std::vector<int>& cells, int cols, int rows) {
  std::vector<rectCTy> out;
  bool previousWhole = false;
  for (int r = 0; r < rows; ++r) {
    bool whole = false;
    for (int c = 0; c < cols;) {
      if (!cells[r * cols + c]) {
        ++c;
        continue;
      }
      int n = 0;
      while (c + n < cols && cells[r * cols + c + n]) ++n;
      whole = n == cols;
      if (whole && previousWhole) {
        out.back().h += 24;
      } else {
        out.push_back({c * 32, r * 24, n * 32, 24});
      }
      c += n;
    }
    previousWhole = whole;
  }
  return out;
}

// Builds the rectangles and empties the list, as presenting does.
std::vector<rectCTy> Built() {
  scr_BuildRects();
  std::vector<rectCTy> out(scr_Rects, scr_Rects + scr_RectCount);
  scr_RectCount = 0;
  return out;
}

class ScreenTest : public testing::Test {
 protected:
  void SetUp() override { Grid(800, 600); }
  void TearDown() override {
    scr_FreeGrid();
    gfx_ScreenW = gfx_ScreenH = 0;
  }
  static void Grid(int w, int h) {
    gfx_ScreenW = w;
    gfx_ScreenH = h;
    scr_Init();
    scr_BuildRects();  // the whole screen, flagged by scr_Init
    scr_RectCount = 0;
  }
};

// Sizes beyond what the display addresses (a refused mode) leave no grid and no updates, however
// large their product; the largest mode still has its grid.
TEST_F(ScreenTest, SizesTheDisplayCannotAddressGetNoGrid) {
  struct Case {
    int w, h, cols, rows, enabled;
  };
  const Case cases[] = {{100000, 100000, 0, 0, 0},
                        {2147483647, 2147483647, 0, 0, 0},
                        {16385, 600, 0, 0, 0},
                        {16384, 16384, 512, 682, 16384 * 16384}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    Grid(c.w, c.h);
    EXPECT_EQ(scr_Cols, c.cols);
    EXPECT_EQ(scr_Rows, c.rows);
    EXPECT_EQ(scr_Enabled, c.enabled);
    scr_Invalidate(0, 0, 100, 100);
    EXPECT_EQ(Built().empty(), c.enabled == 0);
  }
}

TEST_F(ScreenTest, GridOf800By600AndTheFirstFullUpdate) {
  EXPECT_EQ(scr_Cols, 25);
  EXPECT_EQ(scr_Rows, 25);
  EXPECT_EQ(scr_Enabled, 800 * 600);
  scr_Init();
  EXPECT_EQ(Built(), (std::vector<rectCTy>{{0, 0, 800, 600}}));
  EXPECT_EQ(Built(), std::vector<rectCTy>{}) << "building clears the cells";
}

TEST_F(ScreenTest, FlaggingAndMergingEdgeCases) {
  struct Case {
    std::vector<rectCTy> flagged;
    std::vector<rectCTy> built;
  };
  const Case cases[] = {
      {{{0, 0, 33, 24}}, {{0, 0, 64, 24}}},
      {{{32, 0, 32, 24}}, {{32, 0, 32, 24}}},
      {{{0, 48, 64, 24}, {96, 48, 32, 24}}, {{0, 48, 64, 24}, {96, 48, 32, 24}}},
      {{{0, 0, 800, 24}, {64, 24, 32, 1}, {0, 48, 800, 24}}, {{0, 0, 800, 24}, {64, 24, 32, 24}, {0, 48, 800, 24}}},
      {{{0, 24, 800, 72}}, {{0, 24, 800, 72}}},
      {{{-50, -50, 60, 60}}, {{0, 0, 32, 24}}},           // clipped to the screen
      {{{790, 590, 100, 100}}, {{768, 576, 32, 24}}},     // clipped at the far corner
      {{{900, 0, 10, 10}, {0, 0, 0, 5}}, {}},             // outside, or empty
  };
  for (const Case& c : cases) {
    for (rectCTy r : c.flagged) EXPECT_EQ(scr_InvalidateRect(&r, &scr_ScreenRect), 1);
    EXPECT_EQ(Built(), c.built);
  }
}

TEST_F(ScreenTest, RandomDirtAgreesWithTheModel) {
  std::mt19937 random(15);
  for (int round = 0; round < 50; ++round) {
    std::vector<int> cells(25 * 25, 0);
    const int areas = static_cast<int>(random() % 12);
    for (int i = 0; i < areas; ++i) {
      rectCTy r{static_cast<int>(random() % 900) - 50, static_cast<int>(random() % 700) - 50,
                static_cast<int>(random() % 400), static_cast<int>(random() % 200)};
      if (random() % 4 == 0) r = {0, static_cast<int>(random() % 600), 800, static_cast<int>(random() % 100)};
      const rectCTy asked = r;
      scr_InvalidateRect(&r, &scr_ScreenRect);
      const int x0 = std::max(asked.x, 0), y0 = std::max(asked.y, 0);
      const int x1 = std::min(asked.x + asked.w, 800), y1 = std::min(asked.y + asked.h, 600);
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) cells[(y / 24) * 25 + x / 32] = 1;
      }
    }
    EXPECT_EQ(Built(), Model(cells, 25, 25)) << "round " << round;
  }
}

TEST_F(ScreenTest, StripBeyondTheLastWholeCellIsNeverPresented) {
  Grid(810, 610);
  EXPECT_EQ(scr_Cols, 25);
  EXPECT_EQ(scr_Rows, 25);
  rectCTy r{800, 600, 10, 10};
  scr_InvalidateRect(&r, &scr_ScreenRect);
  EXPECT_EQ(Built(), std::vector<rectCTy>{}) << "the strip has no cells";
  Grid(810, 610);
  scr_Init();
  EXPECT_EQ(Built(), (std::vector<rectCTy>{{0, 0, 800, 600}}));
}

TEST_F(ScreenTest, MoreRectanglesThanTheListHoldsBecomeTheWholeScreen) {
  Grid(1600, 1200);  // 50 x 50 cells
  for (int row = 0; row < 50; ++row) {
    for (int col = row % 2; col < 50; col += 2) scr_Invalidate(col * 32, row * 24, 32, 24);
  }
  EXPECT_EQ(Built(), (std::vector<rectCTy>{{0, 0, 1600, 1200}}));
  EXPECT_EQ(Built(), std::vector<rectCTy>{}) << "every cell was cleared";
  for (int i = 0; i < 1000; ++i) scr_Invalidate((i % 25) * 64, (i / 25) * 24, 32, 24);
  EXPECT_EQ(Built().size(), 1000u) << "exactly a full list is still kept as it is";
}

TEST_F(ScreenTest, NothingHappensWithoutAGrid) {
  scr_FreeGrid();
  EXPECT_EQ(scr_Invalidate(0, 0, 100, 100), 1);
  scr_BuildRects();
  EXPECT_EQ(scr_RectCount, 0);
  scr_Update();
}

}  // namespace
