// The drawing entry: where the rectangle lands, which images are locked and how they are left,
// the draws it refuses with a report, scales that draw nothing, and clipping: a draw partly
// outside any image gives, inside the destination, the pixels of the same draw made wholly
// inside a larger destination, and reads and writes nothing outside an image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "draw/blit_model.h"
#include "draw/draw_test_util.h"

namespace {

using drawtest::FirstDifference;
using drawtest::FromEngine;
using drawtest::MakeImage;
using drawtest::ToEngine;
using u8 = std::uint8_t;
using Point = std::pair<int, int>;

// Makes an image of format id and fills every pixel byte from rng; the byte count is width times
// height times the format's bytes per pixel.
std::unique_ptr<imgRowCTy> RandomImage(std::uint32_t id, int w, int h, std::mt19937& rng) {
  auto img = MakeImage(id, w, h);
  for (int i = 0; i < w * h * pel_BytesPerPixel[id]; ++i) img->pixels[i] = static_cast<u8>(rng());
  return img;
}

std::vector<u8> Bytes(const imgRowCTy& img) {
  // Copies the pixel bytes so a later state can be compared with this one.
  return {img.pixels, img.pixels + static_cast<std::size_t>(img.width) * img.height * pel_BytesPerPixel[img.fmt.id]};
}

// Pixels of img that differ from before.
std::set<Point> Changed(const imgRowCTy& img, const std::vector<u8>& before) {
  // Compares pixel by pixel rather than byte by byte, so a change to any byte of a pixel reports
  // that pixel once.
  std::set<Point> out;
  const int bpp = pel_BytesPerPixel[img.fmt.id];
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      const std::size_t at = (static_cast<std::size_t>(y) * img.width + x) * bpp;
      if (std::memcmp(img.pixels + at, before.data() + at, bpp) != 0) out.insert({x, y});
    }
  }
  return out;
}

// The set of all points in a w by h block at (x, y), to compare with Changed.
std::set<Point> Block(int x, int y, int w, int h) {
  std::set<Point> out;
  for (int j = 0; j < h; ++j) {
    for (int i = 0; i < w; ++i) out.insert({x + i, y + j});
  }
  return out;
}

// An R8G8B8 source whose pixel (x, y) holds blue x, green y, red 200: every pixel differs from a
// zero destination and tells where it was read.
std::unique_ptr<imgRowCTy> CoordinateImage(int w, int h) {
  auto img = MakeImage(pel_FMT_R8G8B8, w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Rows are packed at 3 bytes per pixel, with no padding between rows.
      u8* p = img->pixels + (y * w + x) * 3;
      p[0] = static_cast<u8>(x);
      p[1] = static_cast<u8>(y);
      p[2] = 200;
    }
  }
  return img;
}

// The source rectangle (10, 20) drawn at (100, 100) lands at (110, 120), so the rectangle keeps
// its offset from the given origin.
TEST(DrawEntry, RectangleLandsAtItsOffsetFromTheOrigin) {
  auto src = CoordinateImage(40, 40);
  auto dst = MakeImage(pel_FMT_R8G8B8, 200, 200);
  const rectCTy rect{10, 20, 5, 5};
  src->Draw(dst.get(), 100, 100, &rect);
  EXPECT_EQ(Changed(*dst, std::vector<u8>(200 * 200 * 3, 0)), Block(110, 120, 5, 5));
  const u8* p = dst->pixels + (120 * 200 + 110) * 3;
  // Blue 10 and green 20 show that the first destination pixel was read from source pixel (10,
  // 20).
  EXPECT_EQ(p[0], 10);  // source pixel (10, 20)
  EXPECT_EQ(p[1], 20);
}

// With no rectangle the whole 6 by 4 source is drawn at (3, 7).
TEST(DrawEntry, NullRectangleDrawsTheWholeSource) {
  auto src = CoordinateImage(6, 4);
  auto dst = MakeImage(pel_FMT_R8G8B8, 20, 20);
  src->Draw(dst.get(), 3, 7, nullptr);
  EXPECT_EQ(Changed(*dst, std::vector<u8>(20 * 20 * 3, 0)), Block(3, 7, 6, 4));
}

// Locks made before the draw, with other rectangles and modes, are replaced during the draw:
// afterwards the source holds read mode, the destination read-write and the mask the draw
// rectangle, and all three are unlocked.
TEST(DrawEntry, EarlierLocksAreReplacedAndEverythingEndsUnlocked) {
  auto src = CoordinateImage(8, 8);
  auto dst = MakeImage(pel_FMT_R8G8B8, 8, 8);
  // The mask is filled with 255, and the draw uses the default operation, so every pixel of the
  // rectangle is drawn.
  auto mask = MakeImage(pel_FMT_P8, 8, 8, 255);
  const rectCTy early{5, 5, 1, 1};
  src->Lock(&early, img_LOCK_READ_WRITE);
  dst->Lock(&early, img_LOCK_READ);
  const rectCTy rect{1, 2, 3, 2};
  imgDrawPrmCTy prm;
  prm.mask = mask.get();
  src->DrawEx(dst.get(), 0, 0, &rect, &prm);
  EXPECT_EQ(src->data, nullptr);
  EXPECT_EQ(dst->data, nullptr);
  EXPECT_EQ(mask->data, nullptr);
  EXPECT_EQ(src->lockRect, rect);
  EXPECT_EQ(src->lockMode, img_LOCK_READ);
  EXPECT_EQ(dst->lockRect, rect);
  EXPECT_EQ(dst->lockMode, img_LOCK_READ_WRITE);
  EXPECT_EQ(mask->lockRect, rect);
  EXPECT_EQ(Changed(*dst, std::vector<u8>(8 * 8 * 3, 0)), Block(1, 2, 3, 2));
}

// Both scaled forms, the scaled-blend operation without the scaled flag and a copy with it, lock
// the whole 6 by 5 source rather than the 3 by 3 rectangle.
TEST(DrawEntry, ScaledDrawsLockTheSourceWhole) {
  for (int variant = 0; variant < 2; ++variant) {
    auto src = CoordinateImage(6, 5);
    auto dst = MakeImage(pel_FMT_R8G8B8, 12, 12);
    imgDrawPrmCTy prm;
    prm.op = variant == 0 ? img_OP_BLEND_SCALED : img_OP_COPY;
    prm.scaled = variant;
    const rectCTy rect{2, 2, 3, 3};
    src->DrawEx(dst.get(), 0, 0, &rect, &prm);
    EXPECT_EQ(src->lockRect, (rectCTy{0, 0, 6, 5}));
    EXPECT_EQ(src->data, nullptr);
    // The rectangle (2, 2) lands at (2, 2) from origin (0, 0), just as in unscaled draws.
    EXPECT_EQ(Changed(*dst, std::vector<u8>(12 * 12 * 3, 0)), Block(2, 2, 3, 3));
  }
}

// Between two P8 images the indices are copied unchanged whatever their palettes hold; a 24-bit
// source into P8 is refused.
TEST(DrawEntry, PaletteRules) {
  palCTy pal, other;
  const u8 entries[8] = {9, 9, 9, 0, 7, 7, 7, 0};
  pal.SetEntries(entries, 2);
  other.SetEntries(entries + 4, 1);
  // P8 with a palette into P8 with another: indices copied, palettes not looked at.
  auto p8 = MakeImage(pel_FMT_P8, 3, 2);
  p8->SetPalette(pal);
  for (int i = 0; i < 6; ++i) p8->pixels[i] = static_cast<u8>(40 + i);
  auto p8dst = MakeImage(pel_FMT_P8, 3, 2);
  p8dst->SetPalette(other);
  p8->Draw(p8dst.get(), 0, 0, nullptr);
  EXPECT_EQ(Bytes(*p8dst), Bytes(*p8));
  // A 24-bit source into a palettised destination is reported and draws nothing.
  drawtest::Reports reports;
  auto rgb = CoordinateImage(3, 2);
  auto before = Bytes(*p8dst);
  // The source is locked before the refused draw to show that the refusal still leaves it
  // unlocked.
  rgb->Lock(nullptr, img_LOCK_READ);
  rgb->Draw(p8dst.get(), 0, 0, nullptr);
  // The expected text is compared exactly as the entry reports it.
  EXPECT_EQ(reports.Texts(), std::vector<std::string>{"imgCTy::Draw: This is not impelmetned yet"});
  EXPECT_EQ(Bytes(*p8dst), before);
  EXPECT_EQ(rgb->data, nullptr);
}

// Draws the entry refuses: reported, nothing drawn, nothing left locked.
TEST(DrawEntry, RefusedDrawsAreReportedAndChangeNothing) {
  // Each case names the operation, whether the source draws into itself, which auxiliary images
  // are given, the depth format and the one report expected.
  struct Case {
    const char* what;
    int op;
    bool self, mask, srcDepth, dstDepth;
    std::uint32_t depthFormat;
    const char* message;
  };
  const Case cases[] = {
      {"into itself", img_OP_COPY, true, false, false, false, pel_FMT_D32, "imgCTy::DrawEx: an image cannot be drawn into itself"},
      {"mask alpha without a mask", img_OP_ALPHA_MASK, false, false, false, false, pel_FMT_D32,
       "imgCTy::DrawEx: mask alpha needs a mask image"},
      {"depth copy without a destination depth image", img_OP_COPY, false, false, true, false, pel_FMT_D32,
       "imgCTy::DrawEx: a source depth image needs a destination depth image"},
      {"depth add without a destination depth image", img_OP_ADD, false, true, true, false, pel_FMT_D32,
       "imgCTy::DrawEx: a source depth image needs a destination depth image"},
      {"depth images of 2-byte pixels", img_OP_BLEND, false, false, true, true, pel_FMT_R5G6B5,
       "imgCTy::DrawEx: depth images need 4-byte pixels"},
  };
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto src = RandomImage(pel_FMT_R8G8B8, 6, 6, rng);
    auto dst = RandomImage(pel_FMT_R8G8B8, 6, 6, rng);
    auto mask = MakeImage(pel_FMT_P8, 6, 6, 200);
    // The source depth image holds 0x7F and the destination depth image 0, so any write to the
    // destination depth image shows in the last check.
    auto zs = MakeImage(c.depthFormat, 6, 6, 0x7F), zd = MakeImage(c.depthFormat, 6, 6, 0);
    // In the self case the source is also the target, so the draw is src into src.
    imgCTy* target = c.self ? src.get() : dst.get();
    // The test images are imgRowCTy, so the target is cast back to read its pixel bytes.
    const auto before = Bytes(*static_cast<imgRowCTy*>(target));
    imgDrawPrmCTy prm;
    prm.op = c.op;
    prm.value = 100;
    if (c.mask) prm.mask = mask.get();
    if (c.srcDepth) prm.srcDepth = zs.get();
    if (c.dstDepth) prm.dstDepth = zd.get();
    // The target is locked beforehand; the draw must leave it unlocked even though it refuses.
    target->Lock(nullptr, img_LOCK_READ_WRITE);
    drawtest::Reports reports;
    src->DrawEx(target, 1, 1, nullptr, &prm);
    EXPECT_EQ(reports.Texts(), std::vector<std::string>{c.message});
    EXPECT_EQ(Bytes(*static_cast<imgRowCTy*>(target)), before);
    EXPECT_EQ(src->data, nullptr);
    EXPECT_EQ(target->data, nullptr);
    // The destination depth image must still be all zero, including in cases where it is never
    // passed.
    EXPECT_EQ(Bytes(*zd), std::vector<u8>(6 * 6 * pel_BytesPerPixel[c.depthFormat], 0));
  }
}

// Auxiliary images that the chosen member does not read are neither required nor checked.
TEST(DrawEntry, UnreadAuxiliaryImagesNeedNothing) {
  // Each case gives an auxiliary image that its operation or scaled form does not read; the draw
  // must run without a report.
  struct Case {
    const char* what;
    int op, scaled;
    bool srcDepth;
  };
  const Case cases[] = {
      {"constant alpha ignores a source depth image", img_OP_ALPHA_CONST, 0, true},
      {"fade and add ignores it", img_OP_FADE_ADD, 0, true},
      {"scaled copy ignores it", img_OP_COPY, 1, true},
      {"scaled mask alpha draws nothing and needs no mask", img_OP_ALPHA_MASK, 1, false},
  };
  std::mt19937 rng(8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto src = RandomImage(pel_FMT_R8G8B8, 5, 5, rng);
    auto dst = MakeImage(pel_FMT_R8G8B8, 5, 5);
    // A 2 by 2 P8 image could not serve as the depth image of a 5 by 5 R8G8B8 draw, so any check
    // on it would fail.
    auto zs = MakeImage(pel_FMT_P8, 2, 2);  // too small and of the wrong format: not read
    imgDrawPrmCTy prm;
    prm.op = c.op;
    prm.scaled = c.scaled;
    // Weight 256 with a zero destination makes every drawn pixel differ from zero wherever the
    // source byte is nonzero.
    prm.value = 256;
    if (c.srcDepth) prm.srcDepth = zs.get();
    drawtest::Reports reports;
    src->DrawEx(dst.get(), 0, 0, nullptr, &prm);
    EXPECT_TRUE(reports.Texts().empty());
    const bool draws = c.op != img_OP_ALPHA_MASK;
    // 75 is the zero destination's 5 * 5 * 3 bytes; a drawing case must change all 25 pixels, and
    // scaled mask alpha must change none.
    EXPECT_EQ(Changed(*dst, std::vector<u8>(75, 0)).size(), draws ? 25u : 0u);
  }
}

TEST(DrawEntry, ScalesWithoutAUsableStepDrawNothing) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Zero, negative, infinite and NaN scales give no step, and scales so small that the 16.16
  // source step reaches 2^31 do not fit it; each must draw nothing and report nothing.
  const float scales[] = {0.0f, -0.0f, -1.0f, -2.0f, inf, -inf, nan, 1e-30f, 1e-5f, 3.0517578e-5f /* 2^-15: step 2^31 */};
  for (float bad : scales) {
    // Each bad scale is tried on one axis at a time while the other stays 1.
    for (int axis = 0; axis < 2; ++axis) {
      SCOPED_TRACE(testing::Message() << "scale " << bad << " on axis " << axis);
      auto src = CoordinateImage(8, 8);
      auto dst = MakeImage(pel_FMT_R8G8B8, 16, 16);
      imgDrawPrmCTy prm;
      prm.scaled = 1;
      prm.scaleX = axis == 0 ? bad : 1.0f;
      prm.scaleY = axis == 1 ? bad : 1.0f;
      const rectCTy rect{0, 0, 16, 16};
      drawtest::Reports reports;
      src->DrawEx(dst.get(), 0, 0, &rect, &prm);
      EXPECT_TRUE(Changed(*dst, std::vector<u8>(16 * 16 * 3, 0)).empty());
      EXPECT_TRUE(reports.Texts().empty());
    }
  }
}

// The step just below 2^31 still draws: every position whose exact product stays inside the
// source, which for such a small scale is the first column only.
TEST(DrawEntry, TinyScalesDrawOnlyWhatTheSourceReaches) {
  // 3.0518e-5 lies just above 2^-15, so its step falls just below 2^31.
  const float scales[] = {3.0518e-5f, 0.001f, 0.1f};
  for (float scale : scales) {
    SCOPED_TRACE(testing::Message() << "scale " << scale);
    auto src = CoordinateImage(50, 3);
    auto dst = MakeImage(pel_FMT_R8G8B8, 40, 3);
    imgDrawPrmCTy prm;
    prm.scaled = 1;
    prm.scaleX = scale;
    const rectCTy rect{0, 0, 40, 3};
    src->DrawEx(dst.get(), 0, 0, &rect, &prm);
    const std::int32_t step = model::StepOf(scale);
    for (int j = 0; j < 40; ++j) {
      // The expected source column is the exact 64-bit product of the column and the 16.16 step;
      // with a step of 655360, column 4 would read x 40 and column 5 x 50, past the 50-pixel
      // source.
      const long long sx = static_cast<long long>(j) * step / 65536;
      const u8* p = dst->pixels + j * 3;
      if (sx < 50) {
        // Blue holds the source x, and red 200 shows that the pixel was drawn.
        EXPECT_EQ(p[0], sx) << "column " << j;
        EXPECT_EQ(p[2], 200) << "column " << j;
      } else {
        // Red stays 0 from the zero destination where the sample would fall past the source.
        EXPECT_EQ(p[2], 0) << "column " << j << " samples past the source";
      }
    }
  }
}

// A step of 0 makes every destination pixel sample source (0, 0): blue 0 and red 200 for all 16
// pixels.
TEST(DrawEntry, HugeScalesSampleTheFirstPixel) {
  auto src = CoordinateImage(3, 3);
  auto dst = MakeImage(pel_FMT_R8G8B8, 4, 4);
  imgDrawPrmCTy prm;
  prm.scaled = 1;
  prm.scaleX = prm.scaleY = 1e6f;  // step 0
  const rectCTy rect{0, 0, 4, 4};
  src->DrawEx(dst.get(), 0, 0, &rect, &prm);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(dst->pixels[i * 3], 0);
    EXPECT_EQ(dst->pixels[i * 3 + 2], 200);
  }
}

TEST(DrawEntry, EmptyRectanglesAndImagesWithoutPixelsDrawNothing) {
  // Zero and negative widths and heights draw nothing; a width of INT_MIN checks that the width is
  // never negated or summed into an overflow.
  const rectCTy rects[] = {{0, 0, 0, 3}, {0, 0, 3, 0}, {1, 1, -2, 3}, {1, 1, 3, -1}, {0, 0, std::numeric_limits<int>::min(), 2}};
  for (const rectCTy& r : rects) {
    for (int scaled = 0; scaled < 2; ++scaled) {
      auto src = CoordinateImage(4, 4);
      auto dst = MakeImage(pel_FMT_R8G8B8, 4, 4);
      imgDrawPrmCTy prm;
      prm.scaled = scaled;
      src->DrawEx(dst.get(), 0, 0, &r, &prm);
      EXPECT_TRUE(Changed(*dst, std::vector<u8>(48, 0)).empty());
    }
  }
  // An image with a format and size but no pixel buffer is drawn into and drawn from; neither draw
  // may write anything.
  imgRowCTy empty;  // a size but no pixel buffer: locking it leaves data null
  empty.GetFormat()->Set(pel_FMT_R8G8B8, nullptr);
  empty.width = empty.height = 4;
  auto src = CoordinateImage(4, 4);
  const rectCTy r{0, 0, 4, 4};
  src->Draw(&empty, 0, 0, &r);  // a destination without pixels
  empty.Draw(src.get(), 0, 0, &r);  // a source without pixels
  // The source's red byte is still 200, so the draw from the empty image left it untouched.
  EXPECT_EQ(src->pixels[2], 200);
}

// ---- Clipping ----

struct ClipCase {
  // Case label, then the operation and scaled flag, the scales, the destination origin and the
  // source rectangle.
  const char* what;
  int op, scaled;
  float scaleX, scaleY;
  int x, y;
  rectCTy rect;
  // Sizes smaller than the 12 by 10 source make the draw cut to the mask or depth images as well.
  int maskW, maskH;  // mask and depth images, in source coordinates
  // When set, both depth images are passed to the draw.
  bool depth;
};

// A source of 12 x 10 pixels drawn into a destination of 14 x 11.
const ClipCase kClipCases[] = {
    {"left and top outside the destination", img_OP_COPY, 0, 1, 1, -3, -2, {1, 1, 8, 7}, 12, 10, false},
    {"right and bottom outside the destination", img_OP_ADD, 0, 1, 1, 9, 6, {0, 0, 12, 10}, 12, 10, true},
    {"the destination inside the draw", img_OP_SUBTRACT, 0, 1, 1, -1, -1, {0, 0, 12, 10}, 12, 10, false},
    {"source rectangle partly outside the source", img_OP_MODULATE, 0, 1, 1, 2, 3, {-2, -3, 20, 20}, 12, 10, true},
    {"rectangle wholly outside the source", img_OP_COPY, 0, 1, 1, 0, 0, {12, 0, 3, 3}, 12, 10, false},
    {"a small mask", img_OP_ALPHA_MASK, 0, 1, 1, 1, 1, {0, 0, 12, 10}, 5, 4, false},
    {"small depth images", img_OP_BLEND, 0, 1, 1, 1, 1, {0, 0, 12, 10}, 7, 9, true},
    {"wholly outside the destination", img_OP_COPY, 0, 1, 1, 14, 0, {0, 0, 4, 4}, 12, 10, false},
    {"far outside", img_OP_COPY, 0, 1, 1, std::numeric_limits<int>::max(), std::numeric_limits<int>::min(), {0, 0, 4, 4}, 12, 10, false},
    {"scaled, left of the destination", img_OP_COPY, 1, 2, 2, -5, 0, {0, 0, 20, 11}, 12, 10, false},
    {"scaled, past the scaled source", img_OP_ALPHA_CONST, 1, 2, 1.5f, 0, 0, {10, 5, 30, 30}, 12, 10, false},
    {"scaled, rectangle left of the scaled origin", img_OP_ADD, 1, 0.5f, 0.75f, 6, 4, {-6, -4, 14, 11}, 12, 10, false},
    {"scaled down, right of the destination", img_OP_BLEND_SCALED, 0, 0.5f, 0.5f, 8, 3, {0, 0, 6, 5}, 12, 10, false},
    {"scaled, huge rectangle", img_OP_COPY, 1, 3, 3, -20, -20, {0, 0, 2000000000, 2000000000}, 12, 10, false},
};

// Each clip case runs for four destination formats, with and without a color key, through both the
// engine and the model on equal images; the destination, destination depth image and source must
// match afterwards.
TEST(DrawClip, OutsideParticipantsAreCutAndTheRestMatchesTheModel) {
  std::mt19937 rng(0xC11F);
  for (const ClipCase& c : kClipCases) {
    for (std::uint32_t dstId : {pel_FMT_R8G8B8, pel_FMT_X8R8G8B8, pel_FMT_R5G6B5, pel_FMT_A1R5G5B5}) {
      for (bool keyed : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.what << ", destination " << dstId << ", key " << keyed);
        model::Image src(pel_FMT_R8G8B8, 12, 10), dst(dstId, 14, 11), mask(pel_FMT_P8, c.maskW, c.maskH);
        model::Image zs(pel_FMT_D32, c.maskW, c.maskH), zd(pel_FMT_D32, c.maskW, c.maskH);
        drawtest::FillRandom(src, rng);
        drawtest::FillRandom(dst, rng);
        drawtest::FillRandom(mask, rng);
        drawtest::FillDepth(zs, rng);
        drawtest::FillDepth(zd, rng);
        // The key is the first source pixel's color, so keyed draws skip at least pixel (0, 0).
        const u8 key[4] = {src.px[0], src.px[1], src.px[2], 0};
        model::Draw dr;
        dr.op = c.op;
        dr.scaled = c.scaled;
        dr.value = 170;
        dr.scaleX = c.scaleX;
        dr.scaleY = c.scaleY;
        dr.keyOn = keyed;
        // The model takes the key's three color bytes; the fourth byte is zero in the engine key.
        std::memcpy(dr.key, key, 3);
        dr.mask = &mask;
        if (c.depth) {
          dr.srcDepth = &zs;
          dr.dstDepth = &zd;
        }
        dr.x = c.x;
        dr.y = c.y;
        dr.rx = c.rect.x;
        dr.ry = c.rect.y;
        dr.rw = c.rect.w;
        dr.rh = c.rect.h;
        // The engine images are made from the model images before the model draws, so both start
        // from the same pixels.
        auto eSrc = ToEngine(src), eDst = ToEngine(dst), eMask = ToEngine(mask), eZs = ToEngine(zs), eZd = ToEngine(zd);
        if (keyed) eSrc->SetColorKey(key);
        imgDrawPrmCTy prm;
        prm.op = c.op;
        prm.scaled = c.scaled;
        prm.value = 170;
        prm.scaleX = c.scaleX;
        prm.scaleY = c.scaleY;
        prm.mask = eMask.get();
        if (c.depth) {
          prm.srcDepth = eZs.get();
          prm.dstDepth = eZd.get();
        }
        eSrc->DrawEx(eDst.get(), c.x, c.y, &c.rect, &prm);
        // The model draws into its own destination and depth images, which then hold the expected
        // result.
        model::Apply(src, dst, dr);
        // FirstDifference gives an empty string when the images are equal.
        EXPECT_EQ(FirstDifference(dst, *eDst), "");
        EXPECT_EQ(FirstDifference(zd, *eZd), "");
        // The source must come through the draw unchanged.
        EXPECT_EQ(FirstDifference(src, *eSrc), "");
      }
    }
  }
}

// A draw that leaves the destination gives there what the same draw gives inside a destination
// large enough to hold it whole, which holds the small destination's pixels at an offset.
TEST(DrawClip, PartlyOutsideEqualsTheUnclippedDrawWhereItLands) {
  // Each case's draw crosses at least one destination edge; its scales are applied to both axes.
  struct Case {
    const char* what;
    int op, scaled;
    float scale;
    int x, y;
    rectCTy rect;
  };
  const Case cases[] = {
      {"copy across the top-left corner", img_OP_COPY, 0, 1, -4, -3, {0, 0, 12, 10}},
      {"add across the bottom-right corner", img_OP_ADD, 0, 1, 8, 6, {2, 1, 10, 9}},
      {"constant alpha over every edge", img_OP_ALPHA_CONST, 0, 1, -1, -2, {0, 0, 12, 10}},
      {"scaled 2x across the left edge", img_OP_COPY, 1, 2, -7, 1, {0, 0, 24, 20}},
      {"scaled 3x, rectangle inside the scaled image, across two edges", img_OP_ADD, 1, 3, -11, -6, {5, 4, 30, 26}},
      {"scaled 0.5x across the right edge", img_OP_BLEND_SCALED, 0, 0.5f, 10, 2, {1, 1, 5, 4}},
      {"scaled 1.5x constant alpha", img_OP_BLEND_CONST, 1, 1.5f, -3, 4, {2, 3, 16, 12}},
  };
  // A 40-pixel margin is wide enough to hold every case's draw whole; for example, the origin
  // (-11, -6) moves to (29, 34).
  constexpr int kOff = 40;
  std::mt19937 rng(0xB16);
  for (const Case& c : cases) {
    for (bool keyed : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.what << ", key " << keyed);
      auto src = RandomImage(pel_FMT_R8G8B8, 12, 10, rng);
      auto small = RandomImage(pel_FMT_R5G6B5, 14, 11, rng);
      auto large = RandomImage(pel_FMT_R5G6B5, 14 + 2 * kOff, 11 + 2 * kOff, rng);
      // The large destination gets the small destination's pixels at (40, 40), at 2 bytes per
      // pixel, so the compared window starts equal.
      for (int y = 0; y < 11; ++y) std::memcpy(large->pixels + ((y + kOff) * large->width + kOff) * 2, small->pixels + y * 14 * 2, 14 * 2);
      if (keyed) {
        // The key is source pixel (1, 0)'s color.
        const u8 key[4] = {src->pixels[3], src->pixels[4], src->pixels[5], 0};
        src->SetColorKey(key);
      }
      imgDrawPrmCTy prm;
      prm.op = c.op;
      prm.scaled = c.scaled;
      prm.value = 90;
      prm.scaleX = prm.scaleY = c.scale;
      src->DrawEx(small.get(), c.x, c.y, &c.rect, &prm);
      // The same draw moved by the margin must leave, in the window, exactly what the clipped draw
      // left in the small destination.
      src->DrawEx(large.get(), c.x + kOff, c.y + kOff, &c.rect, &prm);
      for (int y = 0; y < 11; ++y) {
        ASSERT_EQ(0, std::memcmp(large->pixels + ((y + kOff) * large->width + kOff) * 2, small->pixels + y * 14 * 2, 14 * 2))
            << "row " << y;
      }
    }
  }
}

}  // namespace
