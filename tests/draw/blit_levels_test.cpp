// Every processor level the machine has draws the same pixels: wide rectangles, so that the
// vector kernels run whole blocks and leave tails of every length, of every direct-colour pair
// and of palettised sources, for copies, keyed copies, blends, adds and scaled copies (2x, 3x,
// 1.5x, reductions), each level against the reference models. (ctest also runs the whole drawing
// suite with ENGINE_BLIT_CPU set to each lower level.)
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "draw/blit_direct_model.h"
#include "draw/blit_pal_model.h"
#include "draw/draw_test_util.h"
#include "engine/draw/blit_cpu.h"

namespace {

using drawtest::Between;
using u8 = std::uint8_t;

// The levels the machine has, lowest first.
std::vector<blit::Cpu> Levels() {
  std::vector<blit::Cpu> out;
  for (int l = 0; l <= static_cast<int>(blit::MachineCpuLevel()); ++l) out.push_back(static_cast<blit::Cpu>(l));
  return out;
}

// Puts a level in force for the scope, then the one in force before.
class AtLevel {
 public:
  explicit AtLevel(blit::Cpu level) : before_(blit::CpuLevel()) { EXPECT_EQ(blit::ForceCpuLevel(level), level); }
  ~AtLevel() { blit::ForceCpuLevel(before_); }

 private:
  blit::Cpu before_;
};

TEST(BlitLevels, ForcingCannotRaiseTheLevelAboveTheMachines) {
  AtLevel restore(blit::Cpu::kSse2);
  EXPECT_EQ(blit::CpuLevel(), blit::Cpu::kSse2);
  EXPECT_EQ(blit::ForceCpuLevel(blit::Cpu::kAvx512), blit::MachineCpuLevel());
  EXPECT_EQ(blit::CpuLevel(), blit::MachineCpuLevel());
  EXPECT_STREQ(blit::CpuName(blit::Cpu::kSsse3), "ssse3");
}

// ENGINE_BLIT_CPU (set by the suite's runs at lower levels) lowers the level the blitters start
// with; the machine's level otherwise.
TEST(BlitLevels, TheEnvironmentNamesTheStartingLevel) {
  blit::Cpu want = blit::MachineCpuLevel();
  if (const char* named = std::getenv("ENGINE_BLIT_CPU")) {
    for (blit::Cpu c : Levels()) {
      if (std::string(named) == blit::CpuName(c)) want = c;
    }
  }
  EXPECT_EQ(blit::CpuLevel(), want);
}

// A rectangle side of nearly the whole reach (a side of limit positions) that fits dstSide.
void WideSpan(std::mt19937& rng, long long limit, int dstSide, int* start, int* size, int* at) {
  const int most = static_cast<int>(std::min<long long>(limit, dstSide));
  *size = Between(rng, std::max(1, most - 20), most);
  *start = Between(rng, 0, static_cast<int>(limit - *size));
  *at = Between(rng, 0, dstSide - *size) - *start;
}

// The key colour of a source pixel, planted in runs and one by one (and near misses with another
// fourth byte or bit 15). Returns the key colour (blue, green, red, alpha).
std::array<u8, 4> PlantKey(model::Image& src, std::mt19937& rng) {
  const int bpp = model::BytesOf(src.id);
  u8 keyPixel[4] = {0, 0, 0, 0};
  std::memcpy(keyPixel, src.At(Between(rng, 0, src.w - 1), Between(rng, 0, src.h - 1)), bpp);
  std::array<u8, 4> kc{};
  if (bpp == 4) {
    std::memcpy(kc.data(), keyPixel, 4);
  } else if (bpp == 3) {
    kc = {keyPixel[0], keyPixel[1], keyPixel[2], static_cast<u8>(rng())};
  } else {
    const model::Pixel p = model::ReadPixel(src.id, keyPixel);
    kc = {static_cast<u8>(p.b8), static_cast<u8>(p.g8), static_cast<u8>(p.r8), static_cast<u8>(p.top ? 0xFF : 0)};
  }
  for (int y = 0; y < src.h; ++y) {
    for (int x = 0; x < src.w; ++x) {
      const bool run = (x / 11 + y) % 3 == 0;
      const unsigned roll = rng() % 8;
      if (!run && roll > 1) continue;
      u8* p = src.At(x, y);
      std::memcpy(p, keyPixel, bpp);
      if (!run && roll == 1 && bpp != 3) p[bpp - 1] ^= 0x80;
    }
  }
  return kc;
}

struct Kind {
  int op;
  bool scaled;
};
constexpr Kind kKinds[] = {{img_OP_COPY, false},        {img_OP_COPY, true},     {img_OP_ALPHA_CONST, false},
                           {img_OP_ALPHA_CONST, true},  {img_OP_ALPHA_MASK, false}, {img_OP_ADD, false},
                           {img_OP_ADD, true},          {img_OP_SUBTRACT, false}};
constexpr drawtest::Scale kWideScales[] = {{2.0f, 2.0f}, {3.0f, 1.0f}, {1.5f, 0.5f}, {1.0f, 3.0f}, {0.5f, 2.0f}};

// Sets up a wide random draw of kind k on the scene.
void WideDraw(model::Draw& dr, drawtest::Scene& scene, const Kind& k, bool keyOn, std::mt19937& rng) {
  dr.op = k.op;
  dr.scaled = k.scaled;
  dr.value = drawtest::kValues[rng() % std::size(drawtest::kValues)];
  dr.keyOn = keyOn;
  dr.mask = &scene.mask;
  long long reachX = scene.src.w, reachY = scene.src.h;
  if (k.scaled) {
    const drawtest::Scale s = kWideScales[rng() % std::size(kWideScales)];
    dr.scaleX = s.x;
    dr.scaleY = s.y;
    reachX = drawtest::Reach(scene.src.w, model::StepOf(s.x));
    reachY = drawtest::Reach(scene.src.h, model::StepOf(s.y));
  }
  WideSpan(rng, reachX, scene.dst.w, &dr.rx, &dr.rw, &dr.x);
  drawtest::PickSpan(rng, reachY, scene.dst.h, &dr.ry, &dr.rh, &dr.y);
}

constexpr std::uint32_t kDirectIds[] = {pel_FMT_R8G8B8,  pel_FMT_X8R8G8B8, pel_FMT_A8R8G8B8,
                                        pel_FMT_R5G6B5, pel_FMT_X1R5G5B5, pel_FMT_A1R5G5B5};

class BlitEveryLevel : public testing::TestWithParam<blit::Cpu> {};

TEST_P(BlitEveryLevel, WideDirectDrawsMatchTheModel) {
  AtLevel level(GetParam());
  std::mt19937 rng(0x5EED0222);
  for (std::uint32_t srcId : kDirectIds) {
    for (std::uint32_t dstId : kDirectIds) {
      for (const Kind& k : kKinds) {
        for (bool keyOn : {false, true}) {
          for (int rep = 0; rep < 2; ++rep) {
            drawtest::Scene scene(srcId, Between(rng, 90, 140), 5, dstId, 150, 8, rng);
            const std::array<u8, 4> kc = PlantKey(scene.src, rng);
            model::DirectDraw dr;
            WideDraw(dr, scene, k, keyOn, rng);
            std::memcpy(dr.keyColor, kc.data(), 4);
            drawtest::EngineScene engine(scene);
            engine.Draw(dr, kc.data());
            ASSERT_EQ(model::ApplyDirect(scene.src, scene.dst, dr), 0);
            std::ostringstream what;
            what << blit::CpuName(GetParam()) << " src " << srcId << " dst " << dstId << " op " << k.op << " scaled "
                 << k.scaled << " key " << keyOn << " value " << dr.value << " scale " << dr.scaleX << "x" << dr.scaleY
                 << " rect (" << dr.rx << ", " << dr.ry << ", " << dr.rw << ", " << dr.rh << ") at (" << dr.x << ", "
                 << dr.y << ")";
            ASSERT_NO_FATAL_FAILURE(drawtest::ExpectSameImages(scene, engine, what.str()));
          }
        }
      }
    }
  }
}

// Copies of rows of every length around the vector widths (16 and 32 pixels), at every
// destination alignment within 64 bytes: the kernels draw short rows and their first and last
// pixels with overlapping steps, which must land exactly on the row.
TEST_P(BlitEveryLevel, CopiedRowsOfEveryLengthAndAlignmentMatchTheModel) {
  AtLevel level(GetParam());
  std::mt19937 rng(0x5EED0224);
  constexpr int kWidths[] = {1, 15, 16, 17, 31, 32, 33, 47, 48, 63, 64, 65, 95, 96, 97, 130};
  for (std::uint32_t srcId : kDirectIds) {
    for (std::uint32_t dstId : kDirectIds) {
      for (bool keyOn : {false, true}) {
        drawtest::Scene scene(srcId, 140, 2, dstId, 180, 2, rng);
        const std::array<u8, 4> kc = PlantKey(scene.src, rng);
        for (int w : kWidths) {
          for (int at = 0; at < 33; ++at) {
            model::DirectDraw dr;
            dr.op = img_OP_COPY;
            dr.keyOn = keyOn;
            std::memcpy(dr.keyColor, kc.data(), 4);
            dr.rx = static_cast<int>(rng() % static_cast<unsigned>(140 - w + 1));
            dr.rw = w;
            dr.rh = 2;
            dr.x = at - dr.rx;
            drawtest::EngineScene engine(scene);
            engine.Draw(dr, kc.data());
            drawtest::Scene want = scene;
            ASSERT_EQ(model::ApplyDirect(want.src, want.dst, dr), 0);
            std::ostringstream what;
            what << blit::CpuName(GetParam()) << " src " << srcId << " dst " << dstId << " key " << keyOn << " width " << w
                 << " at " << at;
            ASSERT_NO_FATAL_FAILURE(drawtest::ExpectSameImages(want, engine, what.str()));
          }
        }
      }
    }
  }
}

// A palette of 256 random entries, the key colour one of them.
std::vector<model::pal::Entry> RandomPalette(std::mt19937& rng) {
  std::vector<model::pal::Entry> p(256);
  for (auto& e : p) e = {static_cast<u8>(rng()), static_cast<u8>(rng()), static_cast<u8>(rng()), static_cast<u8>(rng())};
  return p;
}

std::unique_ptr<imgRowCTy> PalettisedImage(const model::Image& indices, const std::vector<model::pal::Entry>& palette) {
  auto img = drawtest::ToEngine(indices);
  palCTy pal;
  std::vector<u8> bytes;
  for (const auto& e : palette) bytes.insert(bytes.end(), e.begin(), e.end());
  pal.SetEntries(bytes.data(), static_cast<std::uint32_t>(palette.size()));
  for (std::size_t i = 0; i < palette.size(); ++i) pal.entries[i * 4 + 3] = palette[i][3];  // SetEntries writes 255
  img->SetPalette(pal);
  return img;
}

TEST_P(BlitEveryLevel, WidePalettisedDrawsMatchTheModel) {
  AtLevel level(GetParam());
  std::mt19937 rng(0x5EED0223);
  for (std::uint32_t dstId : kDirectIds) {
    for (const Kind& k : kKinds) {
      for (bool keyOn : {false, true}) {
        for (int rep = 0; rep < 2; ++rep) {
          const std::vector<model::pal::Entry> palette = RandomPalette(rng);
          drawtest::Scene scene(pel_FMT_P8, Between(rng, 90, 140), 5, dstId, 150, 8, rng);
          const int keyIndex = Between(rng, 0, 255);
          const u8 key[4] = {palette[keyIndex][0], palette[keyIndex][1], palette[keyIndex][2], palette[keyIndex][3]};
          // The key's index in runs and scattered.
          for (int y = 0; y < scene.src.h; ++y) {
            for (int x = 0; x < scene.src.w; ++x) {
              if ((x / 13 + y) % 3 == 0 || rng() % 4 == 0) *scene.src.At(x, y) = static_cast<u8>(keyIndex);
            }
          }
          model::Draw dr;
          WideDraw(dr, scene, k, keyOn, rng);
          drawtest::EngineScene engine(scene, PalettisedImage(scene.src, palette));
          engine.Draw(dr, key);
          ASSERT_EQ(model::pal::Apply(scene.src, palette, key, scene.dst, dr), 0);
          std::ostringstream what;
          what << blit::CpuName(GetParam()) << " dst " << dstId << " op " << k.op << " scaled " << k.scaled << " key "
               << keyOn << " value " << dr.value << " scale " << dr.scaleX << "x" << dr.scaleY << " rect (" << dr.rx
               << ", " << dr.ry << ", " << dr.rw << ", " << dr.rh << ") at (" << dr.x << ", " << dr.y << ")";
          ASSERT_EQ(drawtest::FirstDifference(scene.dst, *engine.dst), "") << what.str();
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, BlitEveryLevel, testing::ValuesIn(Levels()),
                         [](const testing::TestParamInfo<blit::Cpu>& p) { return std::string(blit::CpuName(p.param)); });

}  // namespace
