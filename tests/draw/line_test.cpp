// Line drawing: the walk of general lines (worked cases as a table), patterned spans, the pixel
// written per pel format, what happens outside the line, unsupported formats and colour variants.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/draw/draw.h"
#include "image/report_catcher.h"

namespace {

using u8 = std::uint8_t;
using Point = std::pair<int, int>;

// A row image of the given format with every byte set to fill.
std::unique_ptr<imgRowCTy> MakeImage(int w, int h, std::uint32_t id, u8 fill) {
  auto img = std::make_unique<imgRowCTy>();
  pelFmtCTy format(id, nullptr);
  img->SetSize(w, h, &format);
  std::memset(img->pixels, fill, static_cast<std::size_t>(w * h * pel_BytesPerPixel[id]));
  return img;
}

// Pixels of a P8 image whose byte differs from the background.
std::set<Point> Marked(const imgRowCTy& img, u8 background) {
  std::set<Point> out;
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      if (img.pixels[y * img.width + x] != background) out.insert({x, y});
    }
  }
  return out;
}

struct LineCase {
  const char* what;
  int x0, y0, x1, y1;
  std::vector<Point> pixels;
};

TEST(DrawLine, WalkMatchesTheWorkedCases) {
  const LineCase cases[] = {
      {"diagonal stops short", 0, 0, 10, 10, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 5}, {7, 6}, {8, 7}, {9, 8}, {10, 9}}},
      {"diagonal reversed", 10, 10, 0, 0, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 5}, {7, 6}, {8, 7}, {9, 8}, {10, 9}}},
      {"steep", 0, 0, 2, 4, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}}},
      {"steep reversed", 2, 4, 0, 0, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}}},
      {"shallow rising", 5, 0, 0, 2, {{0, 2}, {1, 2}, {2, 1}, {3, 1}, {4, 1}, {5, 0}}},
      {"steep leaning left", 0, 4, 2, 0, {{2, 0}, {2, 1}, {1, 2}, {1, 3}, {0, 4}}},
      {"one point", 3, 3, 3, 3, {{3, 3}}},
      {"horizontal", 1, 2, 6, 2, {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}}},
      {"vertical", 4, 5, 4, 1, {{4, 1}, {4, 2}, {4, 3}, {4, 4}, {4, 5}}},
      {"steep at an offset", 12, 7, 14, 11, {{12, 7}, {12, 8}, {13, 9}, {13, 10}, {14, 11}}},
  };
  for (const auto& c : cases) {
    auto img = MakeImage(16, 16, pel_FMT_P8, 0);
    img->DrawLine(7, c.x0, c.y0, c.x1, c.y1, 12345);
    EXPECT_EQ(Marked(*img, 0), std::set<Point>(c.pixels.begin(), c.pixels.end())) << c.what;
    EXPECT_EQ(img->data, nullptr) << c.what;
    EXPECT_EQ(img->lockMode, img_LOCK_LINES) << c.what;
  }
}

TEST(DrawLine, OnePixelPerStepOfTheLongerAxisAndSymmetric) {
  for (int x0 = 0; x0 < 9; x0 += 2) {
    for (int y0 = 0; y0 < 9; y0 += 3) {
      for (int x1 = 0; x1 < 9; ++x1) {
        for (int y1 = 0; y1 < 9; ++y1) {
          auto a = MakeImage(9, 9, pel_FMT_P8, 0), b = MakeImage(9, 9, pel_FMT_P8, 0);
          a->DrawLine(1, x0, y0, x1, y1, 0);
          b->DrawLine(1, x1, y1, x0, y0, 0);
          const auto pa = Marked(*a, 0);
          ASSERT_EQ(pa, Marked(*b, 0));
          const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
          ASSERT_EQ(pa.size(), static_cast<std::size_t>(std::max(dx, dy) + 1));
          for (const auto& [x, y] : pa) {
            ASSERT_GE(x, std::min(x0, x1));
            ASSERT_LE(x, std::max(x0, x1));
            ASSERT_GE(y, std::min(y0, y1));
            ASSERT_LE(y, std::max(y0, y1));
          }
        }
      }
    }
  }
}

struct FormatCase {
  std::uint32_t id;
  std::vector<u8> written;  // the bytes of pel 0x89ABCDEF as the format stores them
};

const FormatCase kFormats[] = {
    {pel_FMT_R8G8B8, {0xEF, 0xCD, 0xAB}},
    {pel_FMT_X8R8G8B8, {0xEF, 0xCD, 0xAB, 0x89}},
    {pel_FMT_A8R8G8B8, {0xEF, 0xCD, 0xAB, 0x89}},
    {pel_FMT_R5G6B5, {0xEF, 0xCD}},
    {pel_FMT_X1R5G5B5, {0xEF, 0xCD}},
    {pel_FMT_A1R5G5B5, {0xEF, 0xCD}},
    {pel_FMT_P8, {0xEF}},
    {pel_FMT_D32, {0xEF, 0xCD, 0xAB, 0x89}},
};

// The image's bytes after drawing must be the background everywhere but at the listed pixels.
void ExpectOnly(const imgRowCTy& img, const FormatCase& f, const std::set<Point>& pixels, const char* what) {
  const int bpp = pel_BytesPerPixel[f.id];
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      const u8* p = img.pixels + (y * img.width + x) * bpp;
      const bool drawn = pixels.count({x, y}) != 0;
      for (int b = 0; b < bpp; ++b) {
        ASSERT_EQ(p[b], drawn ? f.written[static_cast<std::size_t>(b)] : 0x5A)
            << what << " format " << f.id << " pixel " << x << "," << y << " byte " << b;
      }
    }
  }
}

TEST(DrawLine, WritesThePelAsEachFormatStoresIt) {
  for (const auto& f : kFormats) {
    auto img = MakeImage(7, 6, f.id, 0x5A);
    img->DrawLine(0x89ABCDEF, 1, 1, 4, 3, 0);
    ExpectOnly(*img, f, {{1, 1}, {2, 2}, {3, 2}, {4, 3}}, "line");

    img = MakeImage(7, 6, f.id, 0x5A);
    img->DrawHLine(0x89ABCDEF, 2, 4, 4, 0xFFFFFFFF);
    ExpectOnly(*img, f, {{2, 4}, {3, 4}, {4, 4}, {5, 4}}, "hline");

    img = MakeImage(7, 6, f.id, 0x5A);
    img->DrawVLine(0x89ABCDEF, 6, 1, 5, 0xFFFFFFFF);
    ExpectOnly(*img, f, {{6, 1}, {6, 2}, {6, 3}, {6, 4}, {6, 5}}, "vline");
  }
}

TEST(DrawSpans, PatternBitsRepeatEvery32Pixels) {
  auto img = MakeImage(40, 1, pel_FMT_P8, 0);
  img->DrawHLine(9, 0, 0, 40, 1);
  EXPECT_EQ(Marked(*img, 0), (std::set<Point>{{0, 0}, {32, 0}}));

  img = MakeImage(40, 1, pel_FMT_P8, 0);
  img->DrawHLine(9, 0, 0, 40, 0x80000001);
  EXPECT_EQ(Marked(*img, 0), (std::set<Point>{{0, 0}, {31, 0}, {32, 0}}));

  img = MakeImage(3, 10, pel_FMT_P8, 0);
  img->DrawVLine(9, 1, 0, 10, 0x55555555);
  EXPECT_EQ(Marked(*img, 0), (std::set<Point>{{1, 0}, {1, 2}, {1, 4}, {1, 6}, {1, 8}}));

  img = MakeImage(5, 5, pel_FMT_P8, 0);
  img->DrawHLine(9, 1, 1, 0, 0xFFFFFFFF);
  img->DrawVLine(9, 1, 1, 0, 0xFFFFFFFF);
  EXPECT_TRUE(Marked(*img, 0).empty());
}

TEST(DrawSpans, LockedImageIsDrawnAtTheEarlierLockAndLeftUnlocked) {
  auto img = MakeImage(6, 6, pel_FMT_P8, 0);
  const rectCTy first{2, 3, 2, 2};
  img->Lock(&first, img_LOCK_READ);
  img->DrawHLine(4, 0, 0, 2, 0xFFFFFFFF);
  EXPECT_EQ(img->data, nullptr);
  EXPECT_EQ(Marked(*img, 0), (std::set<Point>{{2, 3}, {3, 3}}));
  EXPECT_EQ(img->lockMode, img_LOCK_READ);
}

TEST(DrawLines, UnsupportedFormatsReportAndChangeNothing) {
  for (std::uint32_t id : {pel_FMT_X4R4G4B4, pel_FMT_A4R4G4B4}) {
    auto img = MakeImage(4, 4, id, 0x5A);
    ReportCatcher catcher;
    img->DrawHLine(1, 0, 0, 3, 0xFFFFFFFF);
    img->DrawVLine(1, 0, 0, 3, 0xFFFFFFFF);
    img->DrawLine(1, 0, 0, 3, 3, 0);
    EXPECT_EQ(catcher.Texts(), (std::vector<std::string>{"imgCTy::DrawHLine: This is not impelmetned yet",
                                                         "imgCTy::DrawVLine: This is not impelmetned yet",
                                                         "imgCTy::DrawLine: This is not impelmetned yet"}));
    for (int i = 0; i < 4 * 4 * 2; ++i) ASSERT_EQ(img->pixels[i], 0x5A);
    EXPECT_EQ(img->data, nullptr);
  }
}

TEST(DrawLines, ColourVariantsUseTheNearestPaletteEntry) {
  imgRowCTy img;
  palCTy pal;
  const u8 entries[] = {0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};  // black, red, green, blue
  pal.SetEntries(entries, 4);
  pelFmtCTy format(pel_FMT_P8, &pal);
  img.SetSize(4, 4, &format);
  std::memset(img.pixels, 0, 16);
  const std::uint32_t greenish = 0x0010F008;  // blue 8, green 240, red 16
  img.DrawHLineColor(&greenish, 0, 0, 4, 0xFFFFFFFF);
  const std::uint32_t bluish = 0x000000F0;
  img.DrawVLineColor(&bluish, 3, 1, 3, 0xFFFFFFFF);
  const u8 want[16] = {2, 2, 2, 2, 0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 3};
  EXPECT_EQ(0, std::memcmp(img.pixels, want, 16));

  auto rgb = MakeImage(3, 1, pel_FMT_R5G6B5, 0);
  const std::uint32_t white = 0xFFFFFFFF;
  rgb->DrawHLineColor(&white, 0, 0, 3, 0xFFFFFFFF);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(rgb->pixels[i], 0xFF);
}

TEST(DrawLines, ImageWithoutPixelsDrawsNothing) {
  imgRowCTy img;
  img.fmt.Set(pel_FMT_R8G8B8, nullptr);
  img.DrawLine(1, 0, 0, 3, 3, 0);
  img.DrawHLine(1, 0, 0, 3, 0xFFFFFFFF);
  EXPECT_EQ(img.data, nullptr);
}

TEST(DrawLines, SpanWritersByFormat) {
  EXPECT_EQ(img_LineWritersFor(0), nullptr);
  EXPECT_EQ(img_LineWritersFor(7), nullptr);
  EXPECT_EQ(img_LineWritersFor(8), nullptr);
  EXPECT_EQ(img_LineWritersFor(11), nullptr);
  EXPECT_EQ(img_LineWritersFor(2), img_LineWritersFor(3));
  EXPECT_EQ(img_LineWritersFor(4), img_LineWritersFor(6));
  EXPECT_EQ(img_LineWritersFor(1)->hline, &img_HLine_R8G8B8);
  EXPECT_EQ(img_LineWritersFor(10)->line, &img_Line_D32);
  EXPECT_EQ(img_LineWritersFor(9)->vline, &img_VLine_P8);
}

}  // namespace
