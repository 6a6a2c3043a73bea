// Image sprites (bounds of plain, scaled and mirrored pictures, drawing within the request's
// clip, SetImage) and text sprites (measuring, alignment, bounds, the areas Printf and SetAlign
// flag, fonts from the cache by name).
#include <gtest/gtest.h>

#include "sprites/sprite_test_util.h"

namespace {

using namespace sprtest;

// ---- Image sprites ----

struct BoundsCase {
  const char* what;
  int imageW, imageH;
  int op, scaled;
  float sx, sy;
  std::uint8_t mirror;
  int x, y;
  rectCTy want;
};

TEST(ImageSprite, BoundsOfPlainScaledAndMirroredPictures) {
  const BoundsCase cases[] = {
      {"plain", 100, 60, img_OP_COPY, 0, 1.0f, 1.0f, 0, 10, 10, {10, 10, 100, 60}},
      {"scaled by op", 100, 60, img_OP_BLEND_SCALED, 0, 0.5f, 0.5f, 0, 10, 10, {10, 10, 50, 30}},
      {"scaled by flag, truncated", 101, 61, img_OP_COPY, 1, 0.5f, 1.5f, 0, -3, 7, {-3, 7, 50, 91}},
      {"scales ignored unscaled", 100, 60, img_OP_BLEND, 0, 3.0f, 3.0f, 0, 1, 2, {1, 2, 100, 60}},
      {"mirrored starts one right", 100, 60, img_OP_COPY, 0, 1.0f, 1.0f, 1, 10, 10, {11, 10, 100, 60}},
      {"mirrored and scaled", 100, 60, img_OP_BLEND_SCALED, 0, 2.0f, 2.0f, 1, 10, 10, {12, 10, 200, 120}},
  };
  for (const auto& c : cases) {
    auto img = MakeImage(pel_FMT_X8R8G8B8, c.imageW, c.imageH);
    sprImgCTy s;
    s.SetImage(img.get());
    s.prm.op = c.op;
    s.prm.scaled = c.scaled;
    s.prm.scaleX = c.sx;
    s.prm.scaleY = c.sy;
    s.mirror = c.mirror;
    s.Move(c.x, c.y);
    rectCTy b;
    s.GetBounds(&b);
    EXPECT_EQ(Str(b), Str(c.want)) << c.what;
  }
}

TEST(ImageSprite, WithoutImageHasEmptyBoundsAndIsNeverDrawn) {
  sprsCTy set;
  set.SetScreenSize(50, 50);
  sprImgCTy s;
  set.Add(&s);
  s.Move(5, 5);
  s.Show();
  rectCTy b;
  s.GetBounds(&b);
  EXPECT_EQ(Str(b), Str(rectCTy{0, 0, 0, 0}));
  auto target = MakeImage(pel_FMT_X8R8G8B8, 50, 50, 0x33);
  set.Invalidate(&set.screenRect, &set.screenRect, 3);
  set.Update(target.get());
  for (int i = 0; i < 50 * 50 * 4; ++i) ASSERT_EQ(target->pixels[i], 0x33) << i;
  EXPECT_EQ(set.HitTest(0, spr_DEFAULT_Z, 5, 5, nullptr), nullptr);
}

TEST(ImageSprite, DrawsItsPictureWithinTheRequestClip) {
  std::mt19937 rng(5);
  auto img = RandomKeyedImage(30, 20, rng);
  for (const float scale : {1.0f, 2.0f}) {
    sprImgCTy s;
    s.SetImage(img.get());
    if (scale != 1.0f) {
      s.prm.scaled = 1;
      s.prm.scaleX = s.prm.scaleY = scale;
    }
    // The clip is relative to the position; the picture lands at the request's place.
    auto got = MakeImage(pel_FMT_X8R8G8B8, 80, 60, 0x11);
    auto want = MakeImage(pel_FMT_X8R8G8B8, 80, 60, 0x11);
    const rectCTy clip{4, 3, 17, 9};
    s.SetTarget(got.get(), 7, 5, clip);
    s.Draw();
    for (int i = 0; i < clip.h; ++i) {
      for (int j = 0; j < clip.w; ++j) {
        const int sx = scale == 1.0f ? clip.x + j : (clip.x + j) / 2, sy = scale == 1.0f ? clip.y + i : (clip.y + i) / 2;
        const std::uint32_t v = Pixel32(*img, sx, sy);
        if (v == kKey) continue;
        const rectCTy one{7 + clip.x + j, 5 + clip.y + i, 1, 1};
        want->Fill(v, &one);
      }
    }
    EXPECT_EQ(drawtest::FirstDifference(drawtest::FromEngine(*want), *got), "") << "scale " << scale;
  }
}

TEST(ImageSprite, SetImageFlagsTheOldAndTheNewArea) {
  sprsCTy set;
  set.SetScreenSize(800, 600);
  auto small = MakeImage(pel_FMT_X8R8G8B8, 10, 10);
  auto wide = MakeImage(pel_FMT_X8R8G8B8, 120, 10);
  sprImgCTy s;
  set.Add(&s);
  s.SetImage(small.get());
  s.Move(60, 40);
  s.Show();
  CleanTiles(set);
  s.SetImage(wide.get());
  EXPECT_EQ(DirtyTiles(set), (std::set<std::pair<int, int>>{{1, 1}, {2, 1}, {3, 1}}));
  CleanTiles(set);
  s.SetImage(nullptr);  // the old area; nothing new
  EXPECT_EQ(DirtyTiles(set), (std::set<std::pair<int, int>>{{1, 1}, {2, 1}, {3, 1}}));
  s.SetImage(small.get());
  CleanTiles(set);
  s.SetImage(small.get());  // the picture it has: the same pixels, nothing to draw again
  EXPECT_TRUE(DirtyTiles(set).empty());
  s.prm.scaled = 1;  // direct changes flag nothing
  s.mirror = 1;
  EXPECT_TRUE(DirtyTiles(set).empty());
}

// ---- Text sprites ----

struct TextFixture : ::testing::Test {
  TextFixture() {
    // Advances: '0' 8 (w 7), '1' 4 (w 3), '2' 9 (w 8); spacing 1; line height 10.
    strip = MakeStripFont({'0', '1', '2'}, {7, 3, 8});
    font.reset(BuildFont(strip));
    set.SetScreenSize(800, 600);
    text.fonts.push_back(font.get());
    text.fontNames.emplace_back("strip");
    text.fontCount = 1;
    set.Add(&text);
    text.Move(200, 100);
    text.Show();
  }
  StripFont strip;
  std::unique_ptr<fntFont> font;
  sprsCTy set;
  sprDfStrCTy text;
};

TEST_F(TextFixture, MeasureAlignsByTheTextWidthPlusOneSpacing) {
  ASSERT_TRUE(font);
  struct Case {
    const char* text;
    int align, textW, alignX;
  };
  const Case cases[] = {
      {"0", 1, 9, 4},  {"01", 1, 14, 7}, {"012", 0, 24, 0}, {"012", 1, 24, 12}, {"012", 2, 24, 24},
      {"", 1, 1, 0},   {"0 1", 1, 19, 9}, {"0\t", 2, 11, 11},
  };
  for (const auto& c : cases) {
    text.SetAlign(c.align);
    text.Printf("%s", c.text);
    EXPECT_EQ(text.textW, c.textW) << c.text;
    EXPECT_EQ(text.textH, 10) << c.text;
    EXPECT_EQ(text.alignX, c.alignX) << c.text;
    rectCTy b;
    text.GetBounds(&b);
    EXPECT_EQ(Str(b), Str(rectCTy{200 - c.alignX, 100, c.textW, 10})) << c.text;
  }
  // An unknown alignment keeps the offset.
  text.SetAlign(7);
  EXPECT_EQ(text.alignX, 11);
}

TEST_F(TextFixture, CentredWidthOf41StartsTwentyPixelsLeft) {
  // Each '0' adds its advance 8 and a spacing, the '1' 4 and a spacing: 4 x 9 + 5 = 41.
  text.Printf("0000%s", "1");
  EXPECT_EQ(text.textW, 41);
  EXPECT_EQ(text.alignX, 20);
  rectCTy b;
  text.GetBounds(&b);
  EXPECT_EQ(b.x, 180);
}

TEST_F(TextFixture, PrintfAndSetAlignFlagTheOldAndTheNewArea) {
  text.Printf("%s", "22222222222222222222");  // 200 wide, centred on 200: 100 to 299
  CleanTiles(set);
  text.Printf("%d", 1);  // 5 wide: 198 to 202, and the old area
  EXPECT_EQ(DirtyTiles(set), (std::set<std::pair<int, int>>{{2, 3}, {3, 3}, {4, 3}, {5, 3}}));
  CleanTiles(set);
  text.Printf("%s", "1");  // the text it shows: the same pixels, nothing to draw again
  EXPECT_TRUE(DirtyTiles(set).empty());
  text.Printf("%d", 2);  // another text of another width
  EXPECT_EQ(DirtyTiles(set), (std::set<std::pair<int, int>>{{3, 3}, {4, 3}}));
  text.Printf("%d", 1);
  CleanTiles(set);
  text.SetAlign(2);  // 195 to 199, and the old area
  EXPECT_EQ(DirtyTiles(set), (std::set<std::pair<int, int>>{{3, 3}, {4, 3}}));
  CleanTiles(set);
  text.SetAlign(0);  // 200 to 204, and the old area 195 to 199
  EXPECT_EQ(DirtyTiles(set), (std::set<std::pair<int, int>>{{3, 3}, {4, 3}}));
  CleanTiles(set);
  text.SetAlign(0);  // unchanged: the area is flagged all the same
  EXPECT_EQ(DirtyTiles(set), (std::set<std::pair<int, int>>{{4, 3}}));
  CleanTiles(set);
  text.curFont = 0;  // direct changes flag nothing
  EXPECT_TRUE(DirtyTiles(set).empty());
}

// The same text flags nothing only while it would be drawn alike: a text of the same width, a
// font or an alignment changed directly since, still flag the old and the new area.
TEST_F(TextFixture, SameTextFlagsNothingUnlessItWouldBeDrawnOtherwise) {
  StripFont otherStrip = MakeStripFont({'0', '1', '2'}, {7, 3, 8});
  std::unique_ptr<fntFont> other(BuildFont(otherStrip, "other"));
  ASSERT_TRUE(font && other);
  text.fonts.push_back(other.get());
  text.fontNames.emplace_back("other");
  text.fontCount = 2;
  text.Printf("%s", "20");  // 9 + 1 + 8 + 1 = 19 wide, centred on 200: 191 to 209
  CleanTiles(set);
  text.Printf("%s", "02");  // the same width, other pixels
  EXPECT_EQ(DirtyTiles(set), (std::set<std::pair<int, int>>{{3, 3}, {4, 3}}));
  CleanTiles(set);
  text.curFont = 1;  // the same measures, other glyphs
  text.Printf("%s", "02");
  EXPECT_EQ(DirtyTiles(set), (std::set<std::pair<int, int>>{{3, 3}, {4, 3}}));
  CleanTiles(set);
  text.Printf("%s", "02");
  EXPECT_TRUE(DirtyTiles(set).empty());
  text.align = 2;  // 181 to 199 once measured
  text.Printf("%s", "02");
  EXPECT_EQ(DirtyTiles(set), (std::set<std::pair<int, int>>{{3, 3}, {4, 3}}));
  rectCTy b;
  text.GetBounds(&b);
  EXPECT_EQ(Str(b), Str(rectCTy{181, 100, 19, 10}));
}

TEST_F(TextFixture, WithoutUsableFontMeasuresZeroAndDrawsNothing) {
  text.Printf("%d", 12);
  text.curFont = 3;
  text.Printf("%d", 120);
  EXPECT_EQ(text.textW, 0);
  auto target = MakeImage(pel_FMT_X8R8G8B8, 800, 600, 0x44);
  text.SetTarget(target.get(), 200, 100, rectCTy{-100, -100, 400, 400});
  text.Draw();
  for (int i = 0; i < 800 * 600 * 4; i += 4) ASSERT_EQ(target->pixels[i], 0x44);
}

TEST_F(TextFixture, LongTextIsCutTo255Characters) {
  const std::string many(400, '1');
  text.Printf("%s", many.c_str());
  ASSERT_TRUE(text.text);
  EXPECT_EQ(text.text->size(), 255u);
  EXPECT_EQ(text.textW, 255 * 5);
}

TEST(TextSprite, FontNamesAreDataNotFormats) {
  // A name full of conversions is looked up as written and fails like any missing font.
  Reports reports;
  fnt_Startup();
  {
    sprDfStrCTy text;
    EXPECT_EQ(text.AddFont("no/such/%s%n%d/font"), 0);
    EXPECT_EQ(text.AddFont("no/such/other"), 1);
    EXPECT_EQ(text.fontCount, 2);
    EXPECT_EQ(text.fonts[0], nullptr);
    EXPECT_EQ(text.fontNames[0], "no/such/%s%n%d/font");
    text.Printf("%d", 5);
    EXPECT_EQ(text.textW, 0);
  }
  fnt_Shutdown();
  const auto texts = reports.Texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "Font's file not found : no/such/%s%n%d/font.fda");
  EXPECT_EQ(texts[1], "Font's file not found : no/such/other.fda");
}

}  // namespace
