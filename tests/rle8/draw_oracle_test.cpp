// Every member of the run-length family, through the drawing entry points, against the model:
// pictures whose rows hold runs of every kind and length edge in random codings, keys shared by
// several palette entries, depth ties, mirrored and magnified draws, rectangles that reach past
// the content and target areas that reach past the destination. The whole destination and its
// depth image are compared.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>

#include "draw/draw_test_util.h"
#include "engine/draw/blit_cpu.h"
#include "rle8/rle8_test_util.h"

namespace {

using drawtest::Between;
using drawtest::FirstDifference;
using drawtest::ToEngine;
using rle8model::Call;
using rle8model::Entry;
using rle8test::EngineOf;
using rle8test::MakePicture;

constexpr std::uint32_t kTargets[] = {pel_FMT_R8G8B8, pel_FMT_X8R8G8B8, pel_FMT_A8R8G8B8,
                                      pel_FMT_R5G6B5, pel_FMT_X1R5G5B5, pel_FMT_A1R5G5B5};
constexpr int kOps[] = {0, 1, 4, 5, 6, 7, 8, 9, 10, 11, 13, 2, 3, 12, 14, 15, 16};
constexpr int kValues[] = {0, 1, 128, 255, 256};
constexpr float kScales[][2] = {{1.0f, 1.0f}, {2.0f, 2.0f}, {0.5f, 0.5f}, {3.0f, 1.25f}, {0.3333f, 2.5f}, {1.5f, 0.75f}};

std::string Describe(const Call& c, std::uint32_t dstId, bool keyed) {
  std::ostringstream out;
  out << "entry " << static_cast<int>(c.entry) << " op " << c.op << " dst " << dstId << (keyed ? " keyed" : "")
      << (c.depth ? " depth" : "") << " value " << c.value << " scale " << c.sx << "x" << c.sy << " at (" << c.x << ", "
      << c.y << ")";
  if (c.hasRect) out << " rect {" << c.rx << ", " << c.ry << ", " << c.rw << ", " << c.rh << "}";
  return out.str();
}

// Draws c into a random destination with the engine and the model and compares.
void Check(const rle8model::Picture& pic, imgRle8CTy& img, const Call& c, std::uint32_t dstId, std::mt19937& rng) {
  model::Image dst(dstId, pic.cw + 24, pic.ch + 8);
  drawtest::FillRandom(dst, rng);
  model::Image zs(pel_FMT_D32, pic.W, pic.H), zd(pel_FMT_D32, pic.W - Between(rng, 0, 3), pic.H);
  drawtest::FillDepth(zs, rng);
  drawtest::FillDepth(zd, rng);
  auto eDst = ToEngine(dst), eZs = ToEngine(zs), eZd = ToEngine(zd);
  auto mask = drawtest::MakeImage(pel_FMT_P8, pic.W, pic.H);

  const rectCTy rect{c.rx, c.ry, c.rw, c.rh};
  const rectCTy* r = c.hasRect ? &rect : nullptr;
  imgDrawPrmCTy prm;
  prm.op = c.op;
  prm.value = c.value;
  prm.scaleX = c.sx;
  prm.scaleY = c.sy;
  prm.mask = mask.get();
  if (c.depth) {
    prm.srcDepth = eZs.get();
    prm.dstDepth = eZd.get();
  }
  switch (c.entry) {
    case Entry::kDraw: img.Draw(eDst.get(), c.x, c.y, r); break;
    case Entry::kDrawAlpha: img.DrawAlpha(eDst.get(), c.x, c.y, r, c.alpha); break;
    case Entry::kDrawEx: img.DrawEx(eDst.get(), c.x, c.y, r, &prm); break;
    case Entry::kDrawMirrorH: img.DrawMirrorH(eDst.get(), c.x, c.y, r); break;
    case Entry::kDrawExMirrorH: img.DrawExMirrorH(eDst.get(), c.x, c.y, r, &prm); break;
  }
  rle8model::Apply(pic, c, dst, &zs, &zd);
  const std::string what = Describe(c, dstId, pic.keyOn);
  ASSERT_EQ(FirstDifference(dst, *eDst), "") << what;
  ASSERT_EQ(FirstDifference(zd, *eZd), "") << what << " (destination depth)";
  ASSERT_EQ(FirstDifference(zs, *eZs), "") << what << " (source depth)";
  ASSERT_EQ(eDst->data, nullptr) << what << ": the destination stays locked";
}

// A draw position: mostly inside the destination, sometimes reaching past any of its sides.
void Place(Call& c, int rw, int rh, int dstW, int dstH, std::mt19937& rng) {
  c.x = Between(rng, -rw / 2 - 2, dstW - rw / 2);
  c.y = Between(rng, -rh / 2 - 1, dstH - rh / 2);
}

// A source rectangle around the content (in the picture's coordinates: plain, mirrored or
// magnified), often reaching past it; or none.
void PickRect(Call& c, const rle8model::Picture& pic, bool mirror, bool scaled, std::mt19937& rng) {
  c.hasRect = rng() % 4 != 0;
  if (!c.hasRect) return;
  double x0 = mirror ? pic.W - pic.cw - pic.cx + 1 : pic.cx, y0 = pic.cy, w = pic.cw, h = pic.ch;
  if (scaled) {
    x0 *= c.sx;
    y0 *= c.sy;
    w *= c.sx;
    h *= c.sy;
  }
  c.rx = static_cast<int>(x0) + Between(rng, -6, static_cast<int>(w / 2));
  c.ry = static_cast<int>(y0) + Between(rng, -2, static_cast<int>(h / 2));
  c.rw = Between(rng, 1, static_cast<int>(w) + 8);
  c.rh = Between(rng, 1, static_cast<int>(h) + 3);
}

class Rle8Oracle : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(Rle8Oracle, EveryOpKeyAndDepthMatchesTheModel) {
  const std::uint32_t dstId = GetParam();
  std::mt19937 rng(1000 + dstId);
  for (int picture = 0; picture < 2; ++picture) {
    auto pic = MakePicture(300, 16, 4 + picture, 2, 280 - picture * 140, 11, rng);
    for (bool keyed : {false, true}) {
      pic.keyOn = keyed;
      auto img = EngineOf(pic, rng);
      ASSERT_TRUE(img->HasRows());
      for (int op : kOps) {
        for (bool depth : {false, true}) {
          for (int repeat = 0; repeat < 2; ++repeat) {
            Call c;
            c.entry = Entry::kDrawEx;
            c.op = op;
            c.depth = depth;
            c.value = kValues[rng() % std::size(kValues)];
            if (op == 13) {
              const auto* s = kScales[rng() % std::size(kScales)];
              c.sx = s[0];
              c.sy = s[1];
            }
            PickRect(c, pic, false, op == 13, rng);
            Place(c, c.hasRect ? c.rw : pic.cw, c.hasRect ? c.rh : pic.ch, pic.cw + 24, pic.ch + 8, rng);
            ASSERT_NO_FATAL_FAILURE(Check(pic, *img, c, dstId, rng));
          }
        }
      }
    }
  }
}

TEST_P(Rle8Oracle, MirroredOpsMatchTheModel) {
  const std::uint32_t dstId = GetParam();
  std::mt19937 rng(2000 + dstId);
  for (int picture = 0; picture < 2; ++picture) {
    auto pic = MakePicture(290 + 9 * picture, 14, 3 + picture * 6, 1, 270 - picture * 100, 12, rng);
    for (bool keyed : {false, true}) {
      pic.keyOn = keyed;
      auto img = EngineOf(pic, rng);
      for (int op : kOps) {
        for (int repeat = 0; repeat < 3; ++repeat) {
          Call c;
          c.entry = Entry::kDrawExMirrorH;
          c.op = op;
          c.depth = repeat == 2;  // depth images are never read by mirrored draws
          c.value = kValues[rng() % std::size(kValues)];
          if (op == 13) {
            const auto* s = kScales[rng() % std::size(kScales)];
            c.sx = s[0];
            c.sy = s[1];
          }
          PickRect(c, pic, true, op == 13, rng);
          Place(c, c.hasRect ? c.rw : pic.cw, c.hasRect ? c.rh : pic.ch, pic.cw + 24, pic.ch + 8, rng);
          ASSERT_NO_FATAL_FAILURE(Check(pic, *img, c, dstId, rng));
        }
      }
    }
  }
}

TEST_P(Rle8Oracle, CopyAlphaAndMirroredCopyEntriesIgnoreTheKey) {
  const std::uint32_t dstId = GetParam();
  std::mt19937 rng(3000 + dstId);
  auto pic = MakePicture(200, 12, 5, 3, 170, 8, rng);
  auto img = EngineOf(pic, rng);
  constexpr float kAlphas[] = {0.0f, 0.5f, 0.999f, 1.0f, 0.25f, 1.5f, -0.5f};
  for (Entry e : {Entry::kDraw, Entry::kDrawAlpha, Entry::kDrawMirrorH}) {
    for (int repeat = 0; repeat < 8; ++repeat) {
      Call c;
      c.entry = e;
      c.alpha = kAlphas[rng() % std::size(kAlphas)];
      PickRect(c, pic, e == Entry::kDrawMirrorH, false, rng);
      Place(c, c.hasRect ? c.rw : pic.cw, c.hasRect ? c.rh : pic.ch, pic.cw + 24, pic.ch + 8, rng);
      ASSERT_NO_FATAL_FAILURE(Check(pic, *img, c, dstId, rng));
    }
  }
}

// The copies run on vectors at the machine's highest level and through the row sinks below it:
// both draw the model's pixels (runs of every length edge, keyed, mirrored, clipped).
TEST_P(Rle8Oracle, CopiesMatchTheModelAtEveryProcessorLevel) {
  const std::uint32_t dstId = GetParam();
  const blit::Cpu held = blit::CpuLevel();
  for (int level = 0; level <= static_cast<int>(blit::MachineCpuLevel()); ++level) {
    blit::ForceCpuLevel(static_cast<blit::Cpu>(level));
    std::mt19937 rng(4000 + dstId);
    auto pic = MakePicture(310, 12, 4, 2, 260, 9, rng);
    for (bool keyed : {false, true}) {
      pic.keyOn = keyed;
      auto img = EngineOf(pic, rng);
      for (Entry e : {Entry::kDraw, Entry::kDrawEx, Entry::kDrawMirrorH, Entry::kDrawExMirrorH}) {
        for (int repeat = 0; repeat < 4; ++repeat) {
          Call c;
          c.entry = e;
          c.op = img_OP_COPY;
          const bool mirror = e == Entry::kDrawMirrorH || e == Entry::kDrawExMirrorH;
          PickRect(c, pic, mirror, false, rng);
          Place(c, c.hasRect ? c.rw : pic.cw, c.hasRect ? c.rh : pic.ch, pic.cw + 24, pic.ch + 8, rng);
          ASSERT_NO_FATAL_FAILURE(Check(pic, *img, c, dstId, rng)) << "level " << blit::CpuName(blit::CpuLevel());
        }
      }
    }
  }
  blit::ForceCpuLevel(held);
}

// Copies (mirrored or not) drawn again and again from one picture keep the model's pixels while
// its palette, its key, its pixels and the destination's format change between draws: repeated
// copies draw from ready pixels that each of these changes has to renew.
TEST_P(Rle8Oracle, RepeatedCopiesFollowChangesOfPaletteKeyPixelsAndFormat) {
  const std::uint32_t dstId = GetParam();
  const std::uint32_t other = pel_BytesOf(dstId) == 2 ? pel_FMT_X8R8G8B8 : pel_FMT_R5G6B5;
  const blit::Cpu held = blit::CpuLevel();
  for (const blit::Cpu level : {blit::Cpu::kSse2, blit::MachineCpuLevel()}) {
    blit::ForceCpuLevel(level);
    std::mt19937 rng(5000 + dstId);
    auto pic = MakePicture(260, 12, 3, 2, 236, 9, rng);
    auto img = EngineOf(pic, rng);
    std::string step;
    auto draw = [&](Entry e, std::uint32_t id, int times) {
      for (int i = 0; i < times; ++i) {
        Call c;
        c.entry = e;
        c.op = img_OP_COPY;
        PickRect(c, pic, e == Entry::kDrawMirrorH || e == Entry::kDrawExMirrorH, false, rng);
        Place(c, c.hasRect ? c.rw : pic.cw, c.hasRect ? c.rh : pic.ch, pic.cw + 24, pic.ch + 8, rng);
        ASSERT_NO_FATAL_FAILURE(Check(pic, *img, c, id, rng)) << step << ", draw " << i << ", level " << blit::CpuName(level);
      }
    };
    // Each step starts and ends with the same draw, so that a stale picture would show.
    auto both = [&](const char* what) {
      step = what;
      draw(Entry::kDrawEx, dstId, 3);
      draw(Entry::kDrawExMirrorH, dstId, 3);
      draw(Entry::kDraw, dstId, 3);
      draw(Entry::kDrawMirrorH, dstId, 3);
      draw(Entry::kDrawEx, dstId, 3);
    };
    both("first draws");

    for (int i = 0; i < 60; ++i) {
      auto& e = pic.palette[rng() % 256];
      if (&e == &pic.palette[200] || &e == &pic.palette[7] || &e == &pic.palette[9] || &e == &pic.palette[11]) continue;
      for (auto& b : e) b = static_cast<std::uint8_t>(rng());
    }
    img->SetPalette(*rle8test::PaletteOf(pic.palette));
    both("after a new palette");

    std::memcpy(pic.key, pic.palette[33].data(), 4);
    img->SetColorKey(pic.key);
    both("after a new key colour");

    img->Lock(nullptr, img_LOCK_READ);
    img->Unlock();
    both("after a read lock");

    img->Lock(nullptr, img_LOCK_READ_WRITE);
    for (int y = 0; y < img->height; ++y) {
      for (int x = 40; x < 120; ++x) img->data[static_cast<std::ptrdiff_t>(y) * img->pitch + x] = static_cast<std::uint8_t>(1 + rng() % 6);
    }
    img->Unlock();
    pic.cx = img->contentRect.x;
    pic.cy = img->contentRect.y;
    pic.cw = img->contentRect.w;
    pic.ch = img->contentRect.h;
    pic.rows = rle8test::RowsOf(*img);
    both("after new pixels");

    step = "by turns into two formats";
    for (int i = 0; i < 3; ++i) {
      draw(Entry::kDraw, other, 1);
      draw(Entry::kDraw, dstId, 1);
    }
    draw(Entry::kDraw, other, 3);
  }
  blit::ForceCpuLevel(held);
}

INSTANTIATE_TEST_SUITE_P(Targets, Rle8Oracle, ::testing::ValuesIn(kTargets));

}  // namespace
