// Line drawing: the walk of general lines (worked cases as a table), patterned spans, the pixel
// written per pel format, what happens outside the line, unsupported formats and colour variants.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <limits>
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

// ---- Clipping ----

// A P8 image of w x h whose pixels lie in a larger buffer between guard bytes, so a write outside
// the image shows even without a sanitizer.
class GuardedImage {
 public:
  static constexpr int kGuard = 4096;
  GuardedImage(int w, int h) : bytes_(static_cast<std::size_t>(w * h + 2 * kGuard), kGuardByte) {
    pelFmtCTy format(pel_FMT_P8, nullptr);
    img.SetSize(w, h, &format);
    img.FreeData();
    img.pixels = bytes_.data() + kGuard;
    img.rowPitch = w;
    std::memset(img.pixels, 0, static_cast<std::size_t>(w * h));
  }
  ~GuardedImage() { img.pixels = nullptr; }
  bool GuardsIntact() const {
    const std::size_t n = bytes_.size();
    for (std::size_t i = 0; i < static_cast<std::size_t>(kGuard); ++i) {
      if (bytes_[i] != kGuardByte || bytes_[n - 1 - i] != kGuardByte) return false;
    }
    return true;
  }
  imgRowCTy img;

 private:
  static constexpr u8 kGuardByte = 0xA5;
  std::vector<u8> bytes_;
};

// The window (m, m, w, h) of a larger image's marked pixels, moved to the origin.
std::set<Point> Window(const imgRowCTy& big, int m, int w, int h) {
  std::set<Point> out;
  for (const auto& [x, y] : Marked(big, 0)) {
    if (x >= m && x < m + w && y >= m && y < m + h) out.insert({x - m, y - m});
  }
  return out;
}

constexpr int kW = 23, kH = 17, kMargin = 70;

// End points outside the image on every side, in the corners, far and near, and inside.
std::vector<std::pair<Point, Point>> FarLines() {
  std::vector<std::pair<Point, Point>> lines = {
      {{-60, 8}, {80, 8}},    {{11, -60}, {11, 70}},  {{-60, -60}, {80, 75}}, {{80, -60}, {-60, 75}},
      {{-69, 3}, {90, 12}},   {{5, -69}, {15, 85}},   {{-3, -1}, {25, 18}},   {{22, 16}, {-50, -2}},
      {{-40, 40}, {40, -40}}, {{-1, 0}, {23, 0}},     {{0, -1}, {0, 17}},     {{-70, -70}, {-1, -1}},
      {{23, 17}, {92, 86}},   {{-10, 5}, {-1, 60}},   {{30, -40}, {26, 50}},  {{-50, 16}, {60, 17}},
  };
  std::uint32_t seed = 12345;
  auto next = [&](int span) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(span));
  };
  for (int i = 0; i < 400; ++i) {
    lines.push_back({{next(kW + 2 * kMargin) - kMargin, next(kH + 2 * kMargin) - kMargin},
                     {next(kW + 2 * kMargin) - kMargin, next(kH + 2 * kMargin) - kMargin}});
  }
  return lines;
}

// Inside the image a clipped line sets exactly the pixels of the same line drawn unclipped into a
// larger image, and nothing outside the image is written.
TEST(DrawClipped, LinesSetThePixelsOfTheUnclippedWalk) {
  for (const auto& [a, b] : FarLines()) {
    GuardedImage small(kW, kH);
    auto big = MakeImage(kW + 2 * kMargin, kH + 2 * kMargin, pel_FMT_P8, 0);
    small.img.DrawLine(7, a.first, a.second, b.first, b.second, 0);
    big->DrawLine(7, a.first + kMargin, a.second + kMargin, b.first + kMargin, b.second + kMargin, 0);
    ASSERT_TRUE(small.GuardsIntact()) << a.first << "," << a.second << " " << b.first << "," << b.second;
    ASSERT_EQ(Marked(small.img, 0), Window(*big, kMargin, kW, kH)) << a.first << "," << a.second << " " << b.first << "," << b.second;
    EXPECT_EQ(small.img.data, nullptr);
  }
}

// Spans keep their pattern's phase: pixel x of a span that starts at x0 is bit (x - x0) mod 32.
TEST(DrawClipped, SpansKeepThePatternPhase) {
  const std::uint32_t patterns[] = {0xFFFFFFFF, 0x00000001, 0x80000001, 0x0F0F3355, 0xDEADBEEF};
  const int starts[] = {-kMargin, -33, -32, -31, -5, -1, 0, 3, kW - 2, kW, kW + 9};
  const int lengths[] = {0, 1, 5, 30, 33, 64, 2 * kMargin};
  const int others[] = {-1, 0, 4, kH - 1, kH, 100};  // the row of a horizontal span
  GuardedImage h(kW, kH), v(kH, kW);
  auto bigH = MakeImage(kW + 2 * kMargin + 64, kH + 2 * kMargin, pel_FMT_P8, 0);
  auto bigV = MakeImage(kH + 2 * kMargin, kW + 2 * kMargin + 64, pel_FMT_P8, 0);
  auto clear = [](imgRowCTy& img) { std::memset(img.pixels, 0, static_cast<std::size_t>(img.width * img.height)); };
  for (std::uint32_t pattern : patterns) {
    for (int start : starts) {
      for (int len : lengths) {
        for (int other : others) {
          for (imgRowCTy* img : {&h.img, &v.img, bigH.get(), bigV.get()}) clear(*img);
          h.img.DrawHLine(9, start, other, len, pattern);
          v.img.DrawVLine(9, other, start, len, pattern);
          bigH->DrawHLine(9, start + kMargin, other + kMargin, len, pattern);
          bigV->DrawVLine(9, other + kMargin, start + kMargin, len, pattern);
          ASSERT_TRUE(h.GuardsIntact() && v.GuardsIntact()) << start << " " << len << " " << other;
          ASSERT_EQ(Marked(h.img, 0), Window(*bigH, kMargin, kW, kH)) << pattern << " " << start << " " << len << " " << other;
          ASSERT_EQ(Marked(v.img, 0), Window(*bigV, kMargin, kH, kW)) << pattern << " " << start << " " << len << " " << other;
        }
      }
    }
  }
}

// The plain walk of the rules, kept to the pixels inside a w x h image.
std::set<Point> ModelWalk(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, int w, int h) {
  std::set<Point> out;
  const std::int64_t dx = std::llabs(x0 - x1), dy = std::llabs(y0 - y1);
  const bool alongX = dx >= dy;
  const std::int64_t n = alongX ? dx : dy;
  const bool fromFirst = alongX ? x0 <= x1 : y0 <= y1;
  const std::int64_t sx = fromFirst ? x0 : x1, sy = fromFirst ? y0 : y1, ex = fromFirst ? x1 : x0, ey = fromFirst ? y1 : y0;
  double step, hh;
  if (alongX) {
    step = (ey < sy ? -1.0 : 1.0) * static_cast<double>(dy) / static_cast<double>(dx + 1);
    hh = static_cast<double>(sy - std::min(y0, y1));
  } else {
    step = (ex < sx ? -1.0 : 1.0) * static_cast<double>(dx) / static_cast<double>(dy + 1);
    hh = static_cast<double>(sx - std::min(x0, x1));
  }
  for (std::int64_t i = 0; i <= n; ++i, hh += step) {
    const auto r = static_cast<std::int64_t>(std::trunc(hh + 0.5));
    const std::int64_t x = alongX ? sx + i : std::min(x0, x1) + r, y = alongX ? std::min(y0, y1) + r : sy + i;
    if (x >= 0 && x < w && y >= 0 && y < h) out.insert({static_cast<int>(x), static_cast<int>(y)});
  }
  return out;
}

// Lines from end points hundreds of thousands of pixels away match the plain walk of the rules,
// step for step, however many steps lie before the image.
TEST(DrawClipped, FarEndPointsMatchThePlainWalk) {
  const int far[][4] = {
      {-300001, 5, 400000, 11},      {-250000, -250000, 250000, 250000}, {400000, -7, -123457, 20},
      {3, -500000, 19, 500001},      {-99999, 16, 99999, -3},            {-131072, 0, 131071, 12},
      {-262143, -1, 262144, 17},     {11, 8, 11, 500000},                {-524287, -9, 65537, 30},
      {-200000, 100000, 200000, -100000}, {7, 300000, 12, -300000},      {-1048576, 16, 1048575, 0},
  };
  for (const auto& l : far) {
    GuardedImage small(kW, kH);
    small.img.DrawLine(3, l[0], l[1], l[2], l[3], 0);
    ASSERT_TRUE(small.GuardsIntact());
    EXPECT_EQ(Marked(small.img, 0), ModelWalk(l[0], l[1], l[2], l[3], kW, kH)) << l[0] << "," << l[1] << " " << l[2] << "," << l[3];
  }
}

// The accumulated minor coordinate after n steps equals n plain additions, also where whole runs
// are added at once (large values, steps that are exact binary fractions and so round on ties).
TEST(DrawClipped, AdvanceEqualsRepeatedAddition) {
  std::uint32_t seed = 99;
  auto next = [&]() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 4;
  };
  for (int c = 0; c < 300; ++c) {
    const double start = static_cast<double>(next() % 4000000);
    const std::int64_t count = 1 + next() % 3000000;
    const std::int64_t minor = next() % 5000000;
    const std::int64_t pixels = c % 3 == 0 ? (std::int64_t{1} << (next() % 22)) : count + 1 + next() % 100;
    const double step = (c % 2 ? -1.0 : 1.0) * static_cast<double>(minor % (pixels + 1)) / static_cast<double>(pixels);
    const std::int64_t n = 1 + next() % 400000;
    double plain = start;
    for (std::int64_t i = 0; i < n; ++i) plain += step;
    ASSERT_EQ(line::Advance(start, step, n), plain) << start << " " << step << " " << n;
  }
  // Steps whose last bit is half a unit of h: every addition is a tie, rounded to even, from odd
  // and even starting multiples, across the ends of binades.
  for (int c = 0; c < 400; ++c) {
    const int e = 20 + static_cast<int>(next() % 30);  // h near 2^e, unit 2^(e - 52)
    const double unit = std::ldexp(1.0, e - 52);
    const double start = std::ldexp(1.0, e) + static_cast<double>(next() % 64) * unit - (c % 4 == 0 ? 32 * unit : 0);
    const auto odd = static_cast<double>((next() % 4096) | 1);
    const double step = (c % 2 ? -1.0 : 1.0) * std::min(0.999, odd * unit / 2);
    const std::int64_t n = 1 + next() % 200000;
    double plain = start;
    for (std::int64_t i = 0; i < n; ++i) plain += step;
    ASSERT_EQ(line::Advance(start, step, n), plain) << start << " " << step << " " << n;
  }
}

// End points at the ends of the int range are drawn without overflow and without writing outside.
TEST(DrawClipped, ExtremeEndPoints) {
  constexpr int lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
  const int lines[][4] = {{lo, lo, hi, hi}, {hi, lo, lo, hi}, {lo, 5, hi, 5}, {7, lo, 7, hi}, {lo, 0, 10, 10}, {hi, hi, 0, 0}};
  for (const auto& l : lines) {
    GuardedImage small(kW, kH);
    small.img.DrawLine(3, l[0], l[1], l[2], l[3], 0);
    small.img.DrawHLine(3, l[0], l[1] == lo ? 2 : 4, hi, 0xFFFFFFFF);
    small.img.DrawVLine(3, l[0] == lo ? 2 : 4, l[1], hi, 0x55555555);
    EXPECT_TRUE(small.GuardsIntact());
  }
  GuardedImage span(kW, kH);
  span.img.DrawHLine(3, lo, 1, hi, 0xFFFFFFFF);  // ends at -2 before the image
  span.img.DrawHLine(3, -hi, 2, hi, 0xFFFFFFFF);  // ends at -1
  EXPECT_TRUE(Marked(span.img, 0).empty());
  // Column 0 is pixel 2^31 - 2 of this span: bit 30.
  span.img.DrawHLine(3, -hi + 1, 3, hi, ~(1u << 30));
  EXPECT_EQ(Marked(span.img, 0), (std::set<Point>{}));
  span.img.DrawHLine(3, -hi + 1, 3, hi, 1u << 30);
  EXPECT_EQ(Marked(span.img, 0), (std::set<Point>{{0, 3}}));
}

// Under a lock taken earlier, lines are drawn at that lock's origin and kept inside its rectangle.
TEST(DrawClipped, AnEarlierLockBoundsTheLine) {
  auto img = MakeImage(8, 8, pel_FMT_P8, 0);
  const rectCTy first{2, 3, 2, 2};
  img->Lock(&first, img_LOCK_READ);
  img->DrawHLine(4, 0, 0, 6, 0xFFFFFFFF);
  EXPECT_EQ(Marked(*img, 0), (std::set<Point>{{2, 3}, {3, 3}}));
  img->Lock(&first, img_LOCK_READ);
  img->DrawVLine(5, 0, 0, 6, 0xFFFFFFFF);
  EXPECT_EQ(Marked(*img, 0), (std::set<Point>{{2, 3}, {3, 3}, {2, 4}}));
  img->Lock(&first, img_LOCK_READ);
  img->DrawLine(6, 0, 0, 7, 7, 0);
  EXPECT_EQ(Marked(*img, 0), (std::set<Point>{{2, 3}, {3, 3}, {2, 4}, {3, 4}}));
  EXPECT_EQ(img->pixels[3 * 8 + 2], 6);
  // A lock reaching past the image keeps the line inside the image.
  auto edge = MakeImage(4, 4, pel_FMT_P8, 0);
  const rectCTy past{2, 2, 10, 10};
  edge->Lock(&past, img_LOCK_READ);
  edge->DrawHLine(1, 0, 0, 10, 0xFFFFFFFF);
  EXPECT_EQ(Marked(*edge, 0), (std::set<Point>{{2, 2}, {3, 2}}));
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
