// Bitmap fonts: the atlas layout for the packing cases, the atlas's pixels against the font
// image, the key, glyph tables that are refused, advances and text widths, drawing with missing
// glyphs and clips.
#include <gtest/gtest.h>


#include "sprites/sprite_test_util.h"

namespace {

using namespace sprtest;

// A glyph counts as present when it is the default glyph or when its x differs from the default
// glyph's x. Any other glyph at that x is missing, whatever its width or height.
bool Used(const FontLayout& layout, int i) { return i == layout.defaultGlyph || layout.glyphs[i].x != layout.glyphs[layout.defaultGlyph].x; }

// ---- Layout ----

TEST(FontAtlas, SmallGlyphsPackIntoSixtyFourColumns) {
  // Three glyphs of widths 7, 3 and 8. '0' is the default glyph.
  const StripFont strip = MakeStripFont({'0', '1', '2'}, {7, 3, 8});
  std::unique_ptr<fntFont> font(BuildFont(strip));
  ASSERT_TRUE(font);
  EXPECT_EQ(font->atlas->width, 64);
  EXPECT_EQ(font->atlas->height, 9);
  // The default glyph at the corner, the others after it with one column each between.
  EXPECT_EQ(font->glyphs[int{'0'}].x, 0);
  EXPECT_EQ(font->glyphs[int{'0'}].w, 7);
  // Each glyph takes its width plus the column right of it. '0' takes columns 0 to 7, so '1'
  // starts at 8 and takes 8 to 11, and '2' starts at 12.
  EXPECT_EQ((std::vector<int>{font->glyphs[int{'1'}].x, font->glyphs[int{'1'}].y, font->glyphs[int{'1'}].w, font->glyphs[int{'1'}].h}),
            (std::vector<int>{8, 0, 3, 9}));
  EXPECT_EQ((std::vector<int>{font->glyphs[int{'2'}].x, font->glyphs[int{'2'}].y, font->glyphs[int{'2'}].w, font->glyphs[int{'2'}].h}),
            (std::vector<int>{12, 0, 8, 9}));
  // Every missing glyph shares the default glyph's cell.
  for (int i : {0, 32, 65, 255}) {
    EXPECT_EQ(font->glyphs[i].x, 0) << i;
    EXPECT_EQ(font->glyphs[i].w, 7) << i;
  }
  // The record's bytes stay as read, reserved fields included.
  const auto bytes = RecordBytes(strip.layout);
  // The first fnt_RECORD_BYTES bytes of the font's record must match the bytes it was built from.
  EXPECT_EQ(std::memcmp(font->record, bytes.data(), fnt_RECORD_BYTES), 0);
  EXPECT_EQ(font->spacing, 1);
  EXPECT_EQ(font->spaceAdvance, 4);
  EXPECT_EQ(font->lineHeight, 10);
}

// One packing case: count glyphs, all w wide and h tall, and the atlas size expected for them.
struct PackCase {
  const char* what;
  int count, w, h;
  int atlasW, atlasH;
};

TEST(FontAtlas, WidthDoublesUntilTheRowsFitFourTimesIt) {
  const PackCase cases[] = {
      // 64 wide: the default glyph and 2 more in the first row, 3 per row after: 20 rows of 30
      // (600 > 256); 128 wide: 6 per row, 10 rows (300 <= 512).
      {"tall rows widen the atlas", 60, 20, 30, 128, 300},
      {"glyphs of at most 20", 40, 20, 5, 64, 70},
      // 40 > 32 doubles the width to 64 before the first attempt at 128.
      {"a glyph wider than 32", 3, 40, 5, 128, 5},
      {"one glyph", 1, 1, 1, 64, 1},
  };
  for (const auto& c : cases) {
    std::vector<int> present;
    // Codes 1 to count; the first one is the default glyph.
    for (int i = 0; i < c.count; ++i) present.push_back(i + 1);
    const StripFont strip = MakeStripFont(present, {c.w}, {c.h});
    std::unique_ptr<fntFont> font(BuildFont(strip));
    ASSERT_TRUE(font) << c.what;
    EXPECT_EQ(font->atlas->width, c.atlasW) << c.what;
    EXPECT_EQ(font->atlas->height, c.atlasH) << c.what;
  }
}

TEST(FontAtlas, EveryUsedGlyphIsCopiedWithTheColumnRightOfIt) {
  // The fixed seed makes the 20 random fonts the same on every run. About one code in three is
  // present, with widths 0 to 39 and heights 0 to 49, zero sizes included.
  std::mt19937 rng(77);
  for (int round = 0; round < 20; ++round) {
    std::vector<int> present, widths, heights;
    for (int i = 0; i < 256; ++i) {
      if (rng() % 3 == 0) present.push_back(i);
    }
    if (present.empty()) present.push_back(65);
    std::swap(present[0], present[rng() % present.size()]);  // any of them the default glyph
    for (std::size_t k = 0; k < present.size(); ++k) {
      widths.push_back(static_cast<int>(rng() % 40));
      heights.push_back(static_cast<int>(rng() % 50));
    }
    const StripFont strip = MakeStripFont(present, widths, heights);
    std::unique_ptr<fntFont> font(BuildFont(strip));
    ASSERT_TRUE(font) << round;
    const auto& atlas = static_cast<const imgRowCTy&>(*font->atlas);
    const imgRowCTy& source = *strip.image;
    EXPECT_EQ(atlas.fmt.id, source.fmt.id);
    int aw = atlas.width;
    // A power of two shares no bit with itself less one: 64 & 63 is 0.
    EXPECT_EQ(aw & (aw - 1), 0) << "power of two";
    EXPECT_LE(atlas.height, 4 * aw);
    const fntGlyph& d = strip.layout.glyphs[strip.layout.defaultGlyph];
    for (int i = 0; i < fnt_GLYPHS; ++i) {
      const fntGlyph& from = strip.layout.glyphs[i];
      const fntGlyph& to = font->glyphs[i];
      if (!Used(strip.layout, i)) {
        // A missing glyph need only point at the default glyph's cell.
        EXPECT_EQ(to.x, font->glyphs[strip.layout.defaultGlyph].x);
        continue;
      }
      // The taken columns: the glyph and the next, kept left of the image's last column.
      const int taken = std::min(from.w + 1, source.width - from.x - 1);
      if (i != strip.layout.defaultGlyph) {
        // The default glyph's width is left unchecked. Every other present glyph has a width one
        // less than its taken columns.
        EXPECT_EQ(to.w, taken - 1) << i;
      }
      EXPECT_EQ(to.h, from.h) << i;
      ASSERT_LE(to.x + taken, aw) << i;
      ASSERT_LE(to.y + to.h, atlas.height) << i;
      for (int y = 0; y < from.h; ++y) {
        for (int x = 0; x < taken; ++x) {
          ASSERT_EQ(Pixel32(atlas, to.x + x, to.y + y), Pixel32(source, from.x + x, from.y + y))
              << "round " << round << " glyph " << i << " at " << x << ", " << y;
        }
      }
    }
    // Cells of different glyphs do not overlap.
    for (int i = 0; i < fnt_GLYPHS; ++i) {
      for (int j = i + 1; j < fnt_GLYPHS; ++j) {
        if (!Used(strip.layout, i) || !Used(strip.layout, j)) continue;
        const fntGlyph &a = font->glyphs[i], &b = font->glyphs[j];
        // Each cell reaches one column past its width, so two cells on the same rows are apart
        // only when that extra column stays off the other cell. A zero-height glyph occupies no
        // rows.
        const bool apart = a.x + a.w + 1 <= b.x || b.x + b.w + 1 <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y ||
                           a.h == 0 || b.h == 0;
        ASSERT_TRUE(apart) << "glyphs " << i << " and " << j;
      }
    }
    // The key is the default glyph's top-left pixel when it has one.
    if (d.w > 0 && d.h > 0) {
      EXPECT_EQ(atlas.keyOn, 1);
      EXPECT_EQ(atlas.keyPel, Pixel32(source, d.x, d.y));
    }
  }
}

TEST(FontAtlas, PalettisedImageKeepsItsPalette) {
  // Palette entries are 4 bytes with the index in the first byte. The pixels are 1 to 120 row by
  // row, so the pixel at (x, y) is 20y + x + 1.
  auto image = MakeImage(pel_FMT_P8, 20, 6);
  palCTy palette;
  std::vector<std::uint8_t> entries(4 * 256);
  for (int i = 0; i < 256; ++i) entries[4 * i] = static_cast<std::uint8_t>(i);
  palette.SetEntries(entries.data(), 256);
  image->SetPalette(palette);
  for (int i = 0; i < 20 * 6; ++i) image->pixels[i] = static_cast<std::uint8_t>(i + 1);
  FontLayout layout;
  for (auto& g : layout.glyphs) g = fntGlyph{0, 0, 3, 6};
  layout.glyphs[int{'a'}] = fntGlyph{5, 0, 4, 6};
  const auto bytes = RecordBytes(layout);
  std::unique_ptr<fntFont> font(fnt_FromRecord(bytes.data(), bytes.size(), image.get(), "p8"));
  ASSERT_TRUE(font);
  EXPECT_EQ(font->atlas->fmt.id, pel_FMT_P8);
  ASSERT_TRUE(font->atlas->fmt.HasStoredPalette());
  // The key is the default glyph's top-left pixel, source (0, 0), whose index is 1.
  EXPECT_EQ(font->atlas->keyPel, 1u);
  const auto& atlas = static_cast<const imgRowCTy&>(*font->atlas);
  // Indexing by x alone reads the atlas's first row. There 'a', which starts at source x 5, must
  // hold index 6.
  EXPECT_EQ(atlas.pixels[font->glyphs[int{'a'}].x], 6);
}

// ---- Refused glyph tables ----

struct BadCase {
  // change edits the layout, the record bytes or both; message is the single report expected.
  const char* what;
  void (*change)(FontLayout&, std::vector<std::uint8_t>&);
  std::string message;
};

TEST(FontRecord, GlyphTablesThatDoNotFitTheImageAreRefused) {
  const BadCase cases[] = {
      {"wrong magic", [](FontLayout& s, std::vector<std::uint8_t>&) { s.magic = 0x02746E66; }, "Wrong font's version : bad"},
      {"short record", [](FontLayout&, std::vector<std::uint8_t>& b) { b.resize(4127); }, "Font's file is too short : bad"},
      {"default glyph above 255", [](FontLayout& s, std::vector<std::uint8_t>&) { s.defaultGlyph = 256; },
       "Font's default glyph is out of range : bad"},
      {"negative default glyph", [](FontLayout& s, std::vector<std::uint8_t>&) { s.defaultGlyph = -1; },
       "Font's default glyph is out of range : bad"},
      {"huge spacing", [](FontLayout& s, std::vector<std::uint8_t>&) { s.spacing = 0x7FFFFFFF; },
       "Font's metrics are out of range : bad"},
      {"huge line height", [](FontLayout& s, std::vector<std::uint8_t>&) { s.line = -0x10000; },
       "Font's metrics are out of range : bad"},
      {"glyph past the right edge", [](FontLayout& s, std::vector<std::uint8_t>&) { s.glyphs[int{'1'}].w = 100; },
       "Font's glyph 49 lies outside its image : bad"},
      {"glyph below the image", [](FontLayout& s, std::vector<std::uint8_t>&) { s.glyphs[int{'2'}].y = 5; },
       "Font's glyph 50 lies outside its image : bad"},
      {"negative width", [](FontLayout& s, std::vector<std::uint8_t>&) { s.glyphs[int{'1'}].w = -3; },
       "Font's glyph 49 lies outside its image : bad"},
      {"negative y", [](FontLayout& s, std::vector<std::uint8_t>&) { s.glyphs[int{'1'}].y = -1; },
       "Font's glyph 49 lies outside its image : bad"},
      {"glyph on the last column", [](FontLayout& s, std::vector<std::uint8_t>&) { s.glyphs[int{'1'}] = fntGlyph{27, 0, 0, 3}; },
       "Font's glyph 49 lies outside its image : bad"},
      {"default glyph outside", [](FontLayout& s, std::vector<std::uint8_t>&) { s.glyphs[int{'0'}].h = 11; },
       "Font's glyph 48 lies outside its image : bad"},
      {"missing glyph with a huge width", [](FontLayout& s, std::vector<std::uint8_t>&) { s.glyphs[int{'x'}].w = 0x7FFFFFFF; },
       "Font's atlas would be too large : bad"},
  };
  // A glyph lies outside once it passes column 27 or row 9. '2' at y 5 with height 9 ends at row
  // 14, and '1' at x 27 leaves no column to its right.
  const StripFont strip = MakeStripFont({'0', '1', '2'}, {7, 3, 8});  // image 28 x 10
  for (const auto& c : cases) {
    FontLayout layout = strip.layout;
    std::vector<std::uint8_t> ignored;
    // change runs twice: first on the layout with a scratch vector, then on the bytes built from
    // that layout. This lets a case alter either one, and the layout edits, being plain
    // assignments, repeat harmlessly.
    c.change(layout, ignored);
    auto bytes = RecordBytes(layout);
    c.change(layout, bytes);
    Reports reports;
    EXPECT_EQ(fnt_FromRecord(bytes.data(), bytes.size(), strip.image.get(), "bad"), nullptr) << c.what;
    // Each refused table raises exactly one report, naming the font and, for glyphs, the code: 48,
    // 49 and 50 are '0', '1' and '2'.
    EXPECT_EQ(reports.Texts(), std::vector<std::string>{c.message}) << c.what;
  }
}

TEST(FontRecord, MissingGlyphsAreNotChecked) {
  const StripFont strip = MakeStripFont({'0', '1'}, {7, 3});
  FontLayout layout = strip.layout;
  // 'z' keeps the default glyph's x, so its negative y and width and its height of 900 go
  // unchecked, and it takes the default glyph's cell.
  layout.glyphs[int{'z'}] = fntGlyph{2, -50, -7, 900};  // x of the default glyph: missing
  const auto bytes = RecordBytes(layout);
  std::unique_ptr<fntFont> font(fnt_FromRecord(bytes.data(), bytes.size(), strip.image.get(), "ok"));
  ASSERT_TRUE(font);
  EXPECT_EQ(font->glyphs[int{'z'}].x, font->glyphs[int{'0'}].x);
}

// ---- Measuring ----

TEST(FontText, AdvancesAndWidths) {
  // '0' w 4 and '1' w 5: advances 5 and 6; spacing 1; space 4.
  const StripFont strip = MakeStripFont({'0', '1'}, {4, 5});
  std::unique_ptr<fntFont> font(BuildFont(strip));
  ASSERT_TRUE(font);
  // The advance is width plus one: 4 + 1 = 5 for '0' and 5 + 1 = 6 for '1'. A space uses
  // spaceAdvance and a tab uses 1.
  EXPECT_EQ(fnt_CharWidth(font.get(), '0'), 5);
  EXPECT_EQ(fnt_CharWidth(font.get(), '1'), 6);
  EXPECT_EQ(fnt_CharWidth(font.get(), ' '), 4);
  EXPECT_EQ(fnt_CharWidth(font.get(), '\t'), 1);
  EXPECT_EQ(fnt_CharWidth(font.get(), 0xE9), 5);  // missing: the default glyph's
  EXPECT_EQ(fnt_CharHeight(font.get(), '1'), 9);
  struct Case {
    const char* text;
    int width;
  };
  const Case cases[] = {{"01", 12}, {"", 0}, {"0", 5}, {"1 1", 18}, {"\t\t", 3}, {"\xE9\xFF", 11}};
  // A text's width is its advances plus the spacing between neighbours, with none after the last.
  // "01" is 5 + 1 + 6 = 12, and "\xE9\xFF" counts both missing bytes as '0': 5 + 1 + 5 = 11.
  for (const auto& c : cases) EXPECT_EQ(fnt_TextWidth(font.get(), c.text), c.width) << c.text;
  EXPECT_EQ(fnt_TextWidth(nullptr, "01"), 0);
  EXPECT_EQ(fnt_TextWidth(font.get(), nullptr), 0);
  EXPECT_EQ(fnt_CharWidth(nullptr, '0'), 0);
}

// ---- Drawing ----

// The expected picture of a text drawn at (x, y) within clip (relative to (x, y)): each cell of
// the atlas, as wide as its advance, copied where it is not the key.
void PaintExpected(const fntFont& font, const std::string& text, int x, int y, const rectCTy& clip, imgRowCTy& out) {
  const auto& atlas = static_cast<const imgRowCTy&>(*font.atlas);
  long long pen = 0;
  for (unsigned char c : text) {
    const fntGlyph& g = font.glyphs[c];
    // The advance equals the atlas's taken columns, so a drawn cell includes the column right of
    // the glyph. Space and tab only move the pen.
    const long long advance = c == ' ' ? font.spaceAdvance : c == '\t' ? 1 : std::min<long long>(g.w + 1, atlas.width - g.x - 1);
    if (c != ' ' && c != '\t') {
      for (int i = 0; i < g.h; ++i) {
        for (long long j = 0; j < advance; ++j) {
          const long long px = pen + j;
          // px and row i are in text coordinates, the clip's frame; a pixel is painted at (x + px,
          // y + i) only inside the clip.
          if (px < clip.x || px >= clip.x + clip.w || i < clip.y || i >= clip.y + clip.h) continue;
          const std::uint32_t v = Pixel32(atlas, static_cast<int>(g.x + j), g.y + i);
          // Pixels equal to the atlas key are left as background.
          if (v == atlas.keyPel) continue;
          const rectCTy one{static_cast<int>(x + px), y + i, 1, 1};
          out.Fill(v, &one);
        }
      }
    }
    // The pen moves by advance plus spacing after every character.
    pen += advance + font.spacing;
  }
}

TEST(FontText, DrawsCellsWithinTheClipAndMissingGlyphsAsTheDefault) {
  const StripFont strip = MakeStripFont({'0', '1', '2'}, {7, 3, 8});
  std::unique_ptr<fntFont> font(BuildFont(strip));
  ASSERT_TRUE(font);
  struct Case {
    const char* text;
    rectCTy clip;
  };
  // '2' advances 9 with spacing 1, so in "2210" the first '2' covers 0 to 8 and the second covers
  // 10 to 18. A clip from 11 or 12 skips the first and cuts into the second.
  const Case cases[] = {
      {"012", {0, 0, 100, 100}},
      {"0x2", {0, 0, 100, 100}},      // 'x' is missing: the default glyph's cell
      {"0 1\t2", {0, 0, 100, 100}},   // space and tab draw nothing
      {"2210", {12, 0, 100, 100}},    // the leading characters left of the clip are skipped
      {"2210", {11, 0, 7, 100}},      // starts inside the first glyph, stops in the third
      {"2210", {5, 3, 20, 4}},        // a band of rows
      {"1111", {-20, -5, 30, 30}},
      {"012", {40, 0, 10, 10}},       // right of the text
  };
  for (const auto& c : cases) {
    // Both images start with the same fill and the text goes at (6, 4), so any pixel drawn outside
    // the expected cells shows as a difference.
    auto got = MakeImage(pel_FMT_X8R8G8B8, 60, 30, 0x22);
    auto want = MakeImage(pel_FMT_X8R8G8B8, 60, 30, 0x22);
    fnt_DrawTextPlain(font.get(), c.text, 6, 4, &c.clip, got.get());
    PaintExpected(*font, c.text, 6, 4, c.clip, *want);
    // FirstDifference gives an empty string when the images match.
    EXPECT_EQ(drawtest::FirstDifference(drawtest::FromEngine(*want), *got), "") << c.text << " " << Str(c.clip);
  }
  // Null font or text draws nothing.
  auto target = MakeImage(pel_FMT_X8R8G8B8, 10, 10, 0x22);
  const rectCTy all{0, 0, 10, 10};
  fnt_DrawTextPlain(nullptr, "0", 0, 0, &all, target.get());
  fnt_DrawTextPlain(font.get(), nullptr, 0, 0, &all, target.get());
  for (int i = 0; i < 400; ++i) ASSERT_EQ(target->pixels[i], 0x22);
}

TEST(FontText, DrawsIntoOtherFormatsThroughTheBlitters) {
  const StripFont strip = MakeStripFont({'0', '1'}, {7, 3});
  std::unique_ptr<fntFont> font(BuildFont(strip));
  ASSERT_TRUE(font);
  auto wide = MakeImage(pel_FMT_X8R8G8B8, 40, 12, 0);
  auto narrow = MakeImage(pel_FMT_R5G6B5, 40, 12, 0);
  const rectCTy all{0, 0, 40, 12};
  fnt_DrawTextPlain(font.get(), "0110", 1, 1, &all, wide.get());
  fnt_DrawTextPlain(font.get(), "0110", 1, 1, &all, narrow.get());
  for (int y = 0; y < 12; ++y) {
    for (int x = 0; x < 40; ++x) {
      const std::uint32_t v = Pixel32(*wide, x, y);
      // R5G6B5 keeps the top 5, 6 and 5 bits of red, green and blue: 0x00FF8040 gives 31 << 11 |
      // 32 << 5 | 8 = 0xFC08.
      const std::uint16_t want = static_cast<std::uint16_t>(((v >> 19) & 0x1F) << 11 | ((v >> 10) & 0x3F) << 5 | ((v >> 3) & 0x1F));
      // Each R5G6B5 pixel is two bytes, read at byte offset 2 * (y * 40 + x).
      ASSERT_EQ(pel::Load16(narrow->pixels + 2 * (y * 40 + x)), want) << x << ", " << y;
    }
  }
}

}  // namespace
