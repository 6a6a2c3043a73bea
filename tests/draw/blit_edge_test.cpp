// Worked cases of the R8G8B8 blitters, the loop forms and the index copies, as tables: one
// source pixel over one destination pixel per op and format; sample positions of scaled draws;
// depth stepping with different pitches, ties and keyed pixels that still write their depth.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "draw/draw_test_util.h"

namespace {

using drawtest::MakeImage;
using u8 = std::uint8_t;

// One R8G8B8 pixel (blue, green, red) drawn over one destination pixel given as its bytes.
struct PixelCase {
  // Label streamed after a failing expectation, so the failing case can be told apart from the
  // others in the table.
  const char* what;
  // Destination format id handed to DrawOverOnePixel. The cases use 1 to 6, with before and after
  // sized to match: three bytes for 1, four for 2 and 3, and two bytes built by Word for 4 to 6.
  std::uint32_t dstId;
  u8 src[3];
  // Destination bytes before the draw and the bytes expected after it. They are compared as whole
  // vectors, so bytes outside the colour channels (byte 3, bit 15) are checked as well.
  std::vector<u8> before, after;
  int op = img_OP_COPY;
  int value = 0;
  int scaled = 0;
  // Mask alpha used by the img_OP_ALPHA_MASK cases: 0 leaves the destination, and 255 over 0
  // expects 254.
  u8 maskByte = 0;
  bool keyed = false;
  // Four key bytes. In the first case the fourth byte is 99 and the pixel is still keyed, so for
  // an R8G8B8 source only the first three bytes decide.
  u8 key[4] = {0, 0, 0, 0};
};

// Little-endian 16-bit pixel, low byte first. For example, 0x1234 gives {0x34, 0x12}.
std::vector<u8> Word(int w) { return {static_cast<u8>(w & 0xFF), static_cast<u8>(w >> 8)}; }

// Builds a 1x1 R8G8B8 source from the case's three bytes. DrawOverOnePixel then applies the rest
// of the case and returns the destination bytes.
std::vector<u8> DrawOnePixel(const PixelCase& c) {
  auto src = MakeImage(pel_FMT_R8G8B8, 1, 1);
  std::memcpy(src->pixels, c.src, 3);
  return drawtest::DrawOverOnePixel(*src, c);
}

TEST(BlitPixels, WorkedCasesOfTheR8G8B8Family) {
  // The expected values follow from 8-bit products over 256, truncated. Constant alpha 128 of 100
  // gives 50. Mask 255 of 255 gives 65025 / 256 = 254. Modulate 255 with 200 gives 199. Modulate
  // 4x of 100 and 100 gives 40000 / 64 = 156. Add signed of 20 and 200 gives 20 + 200 - 128 = 92,
  // and of 10 and 10 it clamps to 0. Narrowing to R5G6B5 drops low bits, so (7, 3, 7) becomes 0
  // and 8 becomes 1 per channel (0x0421).
  const PixelCase cases[] = {
      // The key compares blue, green and red.
      {"keyed pixel left", 1, {30, 20, 10}, {1, 2, 3}, {1, 2, 3}, img_OP_COPY, 0, 0, 0, true, {30, 20, 10, 99}},
      {"one byte off the key is drawn", 1, {31, 20, 10}, {1, 2, 3}, {31, 20, 10}, img_OP_COPY, 0, 0, 0, true, {30, 20, 10, 99}},
      {"key on op 14 into R5G6B5", 4, {30, 20, 10}, Word(0x1234), Word(0x1234), img_OP_BLEND, 0, 0, 0, true, {30, 20, 10, 0}},
      {"key on op 14 into R5G6B5, other colour", 4, {255, 255, 255}, Word(0x1234), Word(0xFFFF), img_OP_BLEND, 0, 0, 0, true, {30, 20, 10, 0}},
      // What copies write outside the colour channels.
      {"copy into A8R8G8B8 sets byte 3", 3, {1, 2, 3}, {9, 9, 9, 0}, {1, 2, 3, 255}},
      {"copy into X8R8G8B8 sets byte 3", 2, {1, 2, 3}, {9, 9, 9, 7}, {1, 2, 3, 255}},
      {"scaled copy into A8R8G8B8 sets byte 3", 3, {1, 2, 3}, {9, 9, 9, 0}, {1, 2, 3, 255}, img_OP_COPY, 0, 1},
      {"constant alpha keeps byte 3", 3, {100, 100, 100}, {0, 0, 0, 5}, {50, 50, 50, 5}, img_OP_ALPHA_CONST, 128},
      {"fade and add keeps byte 3", 3, {10, 10, 10}, {0, 0, 0, 5}, {10, 10, 10, 5}, img_OP_FADE_ADD, 128},
      {"add keeps byte 3", 2, {10, 10, 10}, {1, 1, 1, 0}, {11, 11, 11, 0}, img_OP_ADD},
      {"copy into X1R5G5B5 keeps bit 15 set", 5, {0, 0, 0}, Word(0x8000 | 0x1234), Word(0x8000)},
      {"copy into X1R5G5B5 keeps bit 15 clear", 5, {255, 255, 255}, Word(0x0000), Word(0x7FFF)},
      {"copy into A1R5G5B5 sets bit 15", 6, {0, 0, 0}, Word(0x0000), Word(0x8000)},
      {"add into A1R5G5B5 keeps bit 15 clear", 6, {8, 8, 8}, Word(0x0000), Word(0x0421), img_OP_ADD},
      {"modulate into X1R5G5B5 keeps bit 15 set", 5, {255, 255, 255}, Word(0xFFFF), Word(0x8000 | (30 << 10) | (30 << 5) | 30), img_OP_MODULATE},
      {"constant alpha into A1R5G5B5 keeps bit 15", 6, {255, 255, 255}, Word(0x8000), Word(0x8000 | (15 << 10) | (15 << 5) | 15), img_OP_ALPHA_CONST, 128},
      // Copies into R5G6B5.
      {"copy of (7, 3, 7) into R5G6B5 is 0", 4, {7, 3, 7}, Word(0xFFFF), Word(0)},
      {"copy of white into R5G6B5 is 0xFFFF", 4, {255, 255, 255}, Word(0), Word(0xFFFF)},
      // Constant alpha and mask alpha.
      {"a 128 white over black R5G6B5", 4, {255, 255, 255}, Word(0), Word((15 << 11) | (31 << 5) | 15), img_OP_ALPHA_CONST, 128},
      {"a 128 white over black R8G8B8", 1, {255, 255, 255}, {0, 0, 0}, {127, 127, 127}, img_OP_ALPHA_CONST, 128},
      {"a 0 leaves the destination", 1, {255, 255, 255}, {4, 5, 6}, {4, 5, 6}, img_OP_ALPHA_CONST, 0},
      {"a 256 copies exactly", 1, {17, 34, 51}, {4, 5, 6}, {17, 34, 51}, img_OP_BLEND_CONST, 256},
      {"a 256 into R5G6B5 writes the narrowed source", 4, {255, 130, 7}, Word(0xFFFF), Word((0 << 11) | (32 << 5) | 31), img_OP_ALPHA_CONST, 256},
      {"scaled a 128 white over black R8G8B8", 1, {255, 255, 255}, {0, 0, 0}, {127, 127, 127}, img_OP_ALPHA_CONST, 128, 1},
      {"mask byte 0 leaves the destination", 1, {255, 255, 255}, {4, 5, 6}, {4, 5, 6}, img_OP_ALPHA_MASK, 0, 0, 0},
      {"mask byte 255 of 255 over 0 gives 254", 1, {255, 255, 255}, {0, 0, 0}, {254, 254, 254}, img_OP_ALPHA_MASK, 0, 0, 255},
      {"mask byte 255 into X8R8G8B8 keeps byte 3", 2, {255, 255, 255}, {0, 0, 0, 3}, {254, 254, 254, 3}, img_OP_ALPHA_MASK, 0, 0, 255},
      // Modulate and subtract inline.
      {"modulate 255 with (200, 100, 50)", 1, {255, 255, 255}, {200, 100, 50}, {199, 99, 49}, img_OP_MODULATE},
      {"subtract 20 from 10 gives 0, 10 from 20 gives 10", 1, {20, 10, 0}, {10, 20, 0}, {0, 10, 0}, img_OP_SUBTRACT},
      // The other operators per channel.
      {"modulate 2x", 1, {128, 255, 64}, {128, 255, 100}, {128, 255, 50}, img_OP_MODULATE2X},
      {"modulate 4x", 1, {64, 100, 0}, {64, 100, 9}, {64, 156, 0}, img_OP_MODULATE4X},
      {"add clamps", 1, {200, 1, 0}, {100, 2, 0}, {255, 3, 0}, img_OP_ADD},
      {"add signed", 1, {100, 20, 10}, {100, 200, 10}, {72, 92, 0}, img_OP_ADD_SIGNED},
      {"add signed 2x", 1, {100, 60, 200}, {100, 60, 200}, {144, 0, 255}, img_OP_ADD_SIGNED2X},
      {"add smooth", 1, {77, 77, 0}, {0, 255, 9}, {77, 255, 9}, img_OP_ADD_SMOOTH},
      {"fade and add, a 0 is add", 1, {200, 10, 0}, {100, 10, 7}, {255, 20, 7}, img_OP_FADE_ADD, 0},
      {"fade and add, a 256 writes the source", 1, {200, 10, 0}, {100, 10, 7}, {200, 10, 0}, img_OP_FADE_ADD, 256},
      {"add of white into R5G6B5", 4, {248, 252, 248}, Word(0), Word(0xFFFF), img_OP_ADD},
      // Ops without a member.
      {"op 2 draws nothing", 1, {1, 2, 3}, {4, 5, 6}, {4, 5, 6}, img_OP_NONE},
      {"op 16 draws nothing", 1, {1, 2, 3}, {4, 5, 6}, {4, 5, 6}, 16},
      {"a negative op draws nothing", 1, {1, 2, 3}, {4, 5, 6}, {4, 5, 6}, -1},
      {"scaled op 3 draws nothing", 1, {1, 2, 3}, {4, 5, 6}, {4, 5, 6}, img_OP_ALPHA_MASK, 0, 1, 255},
      {"scaled op 12 draws nothing", 1, {1, 2, 3}, {4, 5, 6}, {4, 5, 6}, img_OP_FADE_ADD, 0, 1},
      {"scaled op 4 draws nothing", 1, {1, 2, 3}, {4, 5, 6}, {4, 5, 6}, img_OP_MODULATE, 0, 1},
      {"scaled op 11 draws nothing", 1, {1, 2, 3}, {4, 5, 6}, {4, 5, 6}, img_OP_ADD_SMOOTH, 0, 1},
      {"unscaled op 13 copies through the scaled member", 1, {1, 2, 3}, {4, 5, 6}, {1, 2, 3}, img_OP_BLEND_SCALED},
  };
  // EXPECT rather than ASSERT, so every case runs and each failure prints its label.
  for (const PixelCase& c : cases) EXPECT_EQ(DrawOnePixel(c), c.after) << c.what;
}

// Source pixel (x, y) holds blue x and green y, so a drawn pixel tells where it was sampled.
std::unique_ptr<imgRowCTy> Coordinates(int w, int h) {
  auto img = MakeImage(pel_FMT_R8G8B8, w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      img->pixels[(y * w + x) * 3] = static_cast<u8>(x);
      img->pixels[(y * w + x) * 3 + 1] = static_cast<u8>(y);
      // Sampled treats any pixel whose red byte is 0 as not drawn, so red 1 marks a written
      // sample. Blue and green only hold 0 to 255, which is enough for the 8x6 source used here.
      img->pixels[(y * w + x) * 3 + 2] = 1;
    }
  }
  return img;
}

using Samples = std::vector<std::vector<std::pair<int, int>>>;

// Reads the destination as R8G8B8 with a row pitch of dst.width * 3. Each row yields (blue, green)
// pairs, or (-1, -1) where red is 0.
Samples Sampled(const imgRowCTy& dst, int w, int h) {
  Samples out(h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const u8* p = dst.pixels + (y * dst.width + x) * 3;
      out[y].push_back(p[2] ? std::make_pair(int{p[0]}, int{p[1]}) : std::make_pair(-1, -1));
    }
  }
  return out;
}

TEST(BlitScaled, SamplePositions) {
  struct Case {
    const char* what;
    float sx, sy;
    rectCTy rect;
    Samples want;
  };
  // The cases read the rectangle in scaled space: drawn column x samples source column (x * step)
  // >> 16, with step = 65536 / scale truncated. For 0.75 the step is 87381, so columns 0 to 4 give
  // 0, 87381, 174762, 262143 and 349524. Shifted down, these sample 0, 1, 2, 3 and 5.
  const Case cases[] = {
      {"scale 1 draws the rectangle unchanged", 1, 1, {2, 1, 3, 2}, {{{2, 1}, {3, 1}, {4, 1}}, {{2, 2}, {3, 2}, {4, 2}}}},
      {"scale 2 repeats columns and rows", 2, 2, {0, 0, 4, 2}, {{{0, 0}, {0, 0}, {1, 0}, {1, 0}}, {{0, 0}, {0, 0}, {1, 0}, {1, 0}}}},
      {"scale 0.5 skips", 0.5f, 0.5f, {1, 0, 2, 1}, {{{2, 0}, {4, 0}}}},
      // The step of 3 is 21845, so 3 * step stays below 65536 and column 3 still samples pixel 0.
      {"scale 3 by 1.5 truncates the steps", 3, 1.5f, {1, 1, 3, 2}, {{{0, 0}, {0, 0}, {0, 0}}, {{0, 1}, {0, 1}, {0, 1}}}},
      {"scale 0.75 skips every fourth pixel", 0.75f, 1, {0, 0, 5, 1}, {{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {5, 0}}}},
  };
  for (const Case& c : cases) {
    // A fresh source and destination for each case, so no case sees pixels drawn by an earlier
    // one.
    auto src = Coordinates(8, 6);
    auto dst = MakeImage(pel_FMT_R8G8B8, c.rect.w, c.rect.h);
    imgDrawPrmCTy prm;
    prm.scaled = 1;
    prm.scaleX = c.sx;
    prm.scaleY = c.sy;
    // The offset cancels the rectangle's origin, so the rectangle's first pixel lands at
    // destination (0, 0) of a destination exactly its size.
    src->DrawEx(dst.get(), -c.rect.x, -c.rect.y, &c.rect, &prm);
    EXPECT_EQ(Sampled(*dst, c.rect.w, c.rect.h), c.want) << c.what;
  }
}

TEST(BlitScaled, IndexCopiesSampleLikeTheOtherMembers) {
  auto src = MakeImage(pel_FMT_P8, 4, 4);
  for (int i = 0; i < 16; ++i) src->pixels[i] = static_cast<u8>(i);  // index = row * 4 + column
  // 0xEE marks destination pixels the draw did not touch.
  auto dst = MakeImage(pel_FMT_P8, 4, 4, 0xEE);
  src->keyOn = 1;  // not consulted
  imgDrawPrmCTy prm;
  prm.op = img_OP_NONE;  // not consulted either
  prm.scaled = 1;
  prm.scaleX = prm.scaleY = 2.0f;
  const rectCTy rect{0, 0, 4, 4};
  src->DrawEx(dst.get(), 0, 0, &rect, &prm);
  // With scale 2, the 4x4 destination covers source columns and rows 0 and 1 only, each repeated
  // twice. For example, row 2 holds index 4 twice, then index 5 twice.
  const u8 want[16] = {0, 0, 1, 1, 0, 0, 1, 1, 4, 4, 5, 5, 4, 4, 5, 5};
  EXPECT_EQ(0, std::memcmp(dst->pixels, want, 16));

  auto unscaled = MakeImage(pel_FMT_P8, 5, 5, 0xEE);
  prm.scaled = 0;
  prm.op = img_OP_ALPHA_MASK;  // no mask needed: the op is not consulted
  // Source columns 1 to 3 of rows 2 and 3, drawn at (1, 0) plus the rectangle's origin. They
  // therefore land at (2, 2), giving 9, 10, 11 and 13, 14, 15 there.
  const rectCTy part{1, 2, 3, 2};
  // Collects reports made while it is in scope. The draw must make none, even with a mask op and
  // no mask.
  drawtest::Reports reports;
  src->DrawEx(unscaled.get(), 1, 0, &part, &prm);
  EXPECT_TRUE(reports.Texts().empty());
  const u8 wantUnscaled[25] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 9,
                               10,   11,   0xEE, 0xEE, 13,   14,   15,   0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(0, std::memcmp(unscaled->pixels, wantUnscaled, 25));
}

// Runs once unscaled and once scaled. Every source byte equals the key's first three bytes, so
// each of the 64 destination bytes, byte 3 included, must stay 0x17; an unkeyed copy would set
// byte 3 to 255.
TEST(BlitScaled, AllKeyedPixelsLeaveTheDestination) {
  for (int scaled = 0; scaled < 2; ++scaled) {
    auto src = MakeImage(pel_FMT_R8G8B8, 4, 4, 0x42);
    const u8 key[4] = {0x42, 0x42, 0x42, 0};
    src->SetColorKey(key);
    auto dst = MakeImage(pel_FMT_X8R8G8B8, 4, 4, 0x17);
    imgDrawPrmCTy prm;
    prm.scaled = scaled;
    src->DrawEx(dst.get(), 0, 0, nullptr, &prm);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(dst->pixels[i], 0x17);
  }
}

// The depth test: each depth image steps by its own pitch, ties are not drawn, and a pixel that
// passes the depth test writes its depth even when its colour is the key.
TEST(BlitDepth, DepthImagesStepByTheirOwnPitches) {
  auto src = MakeImage(pel_FMT_R8G8B8, 6, 5, 0x80);
  auto dst = MakeImage(pel_FMT_R8G8B8, 6, 5, 0);
  // Depth images of widths 5 and 9, neither equal to the colour width of 6. Addressing any of them
  // with another image's pitch would read the wrong depths.
  auto zs = MakeImage(pel_FMT_D32, 5, 5, 0), zd = MakeImage(pel_FMT_D32, 9, 7, 0);
  const rectCTy rect{1, 1, 3, 3};
  // Each depth image is addressed with its own width. The same (x, y) is used in both because the
  // draw is at (0, 0), so source and destination coordinates coincide.
  auto setZ = [](imgRowCTy& z, int x, int y, std::int32_t v) { pel::D32::Store(z.pixels + (y * z.width + x) * 4, v); };
  auto getZ = [](const imgRowCTy& z, int x, int y) { return pel::D32::Load(z.pixels + (y * z.width + x) * 4); };
  // Row 2 of the rectangle (image row 3): the source is deeper than the destination only there.
  for (int x = 1; x <= 3; ++x) {
    setZ(*zs, x, 1, 5);
    setZ(*zd, x, 1, 5);  // tie
    setZ(*zs, x, 2, -3);
    setZ(*zd, x, 2, -2);  // smaller
    setZ(*zs, x, 3, 7);
    setZ(*zd, x, 3, 6);  // greater
  }
  imgDrawPrmCTy prm;
  // Adding 0x80 onto a zero destination makes drawn pixels visible as 0x80 in byte 0.
  prm.op = img_OP_ADD;
  prm.srcDepth = zs.get();
  prm.dstDepth = zd.get();
  src->DrawEx(dst.get(), 0, 0, &rect, &prm);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 6; ++x) {
      // Only row 3 is drawn, where source depth 7 exceeds destination depth 6.
      const bool drawn = y == 3 && x >= 1 && x <= 3;
      EXPECT_EQ(dst->pixels[(y * 6 + x) * 3], drawn ? 0x80 : 0) << x << ", " << y;
    }
  }
  for (int x = 1; x <= 3; ++x) {
    // The destination depth changes only where the pixel was drawn: the tie (5) and the smaller
    // case (-2) keep their values, and 7 replaces 6.
    EXPECT_EQ(getZ(*zd, x, 1), 5);
    EXPECT_EQ(getZ(*zd, x, 2), -2);
    EXPECT_EQ(getZ(*zd, x, 3), 7);
  }
  // Column 4 was never set and lies outside the rectangle, so it keeps the fill value of 0.
  EXPECT_EQ(getZ(*zd, 4, 3), 0);  // outside the rectangle
}

TEST(BlitDepth, KeyedPixelsWriteTheirDepth) {
  struct Case {
    const char* what;
    int op;
    std::int32_t zs, zd;
    bool keyed;
    u8 dstAfter;
    std::int32_t zdAfter;
  };
  // The source is 50 and the destination 9. Subtract gives 9 - 50, clamped to 0, once -1 beats -2.
  // Constant alpha gives 9 + (50 - 9) * 128 / 256 = 29.5, truncated to 29, and leaves depth 3 even
  // though -5 is smaller.
  const Case cases[] = {
      {"greater and keyed: depth written, colour not", img_OP_COPY, 4, 3, true, 9, 4},
      {"greater: both written", img_OP_COPY, 4, 3, false, 50, 4},
      {"equal: nothing", img_OP_BLEND, 3, 3, false, 9, 3},
      {"smaller: nothing", img_OP_COPY, -5, 3, false, 9, 3},
      {"negative depths compare signed", img_OP_SUBTRACT, -1, -2, false, 0, -1},
      {"constant alpha ignores depth", img_OP_ALPHA_CONST, -5, 3, false, 29, 3},
  };
  for (const Case& c : cases) {
    auto src = MakeImage(pel_FMT_R8G8B8, 1, 1, 50);
    if (c.keyed) {
      const u8 key[4] = {50, 50, 50, 0};
      src->SetColorKey(key);
    }
    auto dst = MakeImage(pel_FMT_R8G8B8, 1, 1, 9);
    auto zs = MakeImage(pel_FMT_D32, 1, 1), zd = MakeImage(pel_FMT_D32, 1, 1);
    pel::D32::Store(zs->pixels, c.zs);
    pel::D32::Store(zd->pixels, c.zd);
    imgDrawPrmCTy prm;
    prm.op = c.op;
    // 128 only shapes the result of the constant-alpha case; the other ops in the table do not use
    // it.
    prm.value = 128;
    prm.srcDepth = zs.get();
    prm.dstDepth = zd.get();
    src->DrawEx(dst.get(), 0, 0, nullptr, &prm);
    EXPECT_EQ(dst->pixels[0], c.dstAfter) << c.what;
    EXPECT_EQ(pel::D32::Load(zd->pixels), c.zdAfter) << c.what;
  }
}

TEST(BlitDepth, OnlyTheSourceDepthImageSelectsTheDepthMembers) {
  auto src = MakeImage(pel_FMT_R8G8B8, 2, 2, 50);
  auto dst = MakeImage(pel_FMT_R8G8B8, 2, 2, 9);
  // Every depth value is 0x7F7F7F7F, so if a depth test ran, no source depth could pass it.
  auto zd = MakeImage(pel_FMT_D32, 2, 2, 0x7F);  // deeper than anything: would stop every pixel
  imgDrawPrmCTy prm;
  prm.dstDepth = zd.get();
  src->DrawEx(dst.get(), 0, 0, nullptr, &prm);
  // 2x2 pixels of three bytes: all 12 must hold the source's 50, so no depth test stopped any
  // pixel.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(dst->pixels[i], 50);
}

}  // namespace
