// Every member of the X8R8G8B8, R5G6B5, X1R5G5B5 and A1R5G5B5 families and the fast members of
// X8R8G8B8 -> X8R8G8B8 and R5G6B5 -> R5G6B5, through the public entry, against the reference
// model: each source format (A8R8G8B8 too), each destination format, each op 0 to 15, scaled and
// not, key on and off, a source depth image or not, on seeded random images whose pitch is wider
// than the drawn rectangle, with keys that occur in the source (and near misses: the same colour
// with another fourth byte or bit 15, key colours with other low bits) and frequent depth ties.
// The whole destination and the destination depth image must match bit for bit; the source,
// the mask and the source depth image stay unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>

#include "draw/blit_direct_model.h"
#include "draw/draw_test_util.h"

namespace {

using drawtest::Between;
using u8 = std::uint8_t;

constexpr int kSrcW = 13, kSrcH = 11, kDstW = 17, kDstH = 14;

// Chooses a key colour from a pixel of the source and plants that pixel (and near misses) in
// about a third of the source. Returns the key colour (blue, green, red, alpha).
std::array<u8, 4> PlantKey(model::Image& src, std::mt19937& rng) {
  const u8* at = src.At(Between(rng, 0, src.w - 1), Between(rng, 0, src.h - 1));
  const int bpp = model::BytesOf(src.id);
  u8 keyPixel[4] = {0, 0, 0, 0};
  std::memcpy(keyPixel, at, bpp);
  std::array<u8, 4> kc{};
  if (src.id == pel_FMT_X8R8G8B8 || src.id == pel_FMT_A8R8G8B8) {
    std::memcpy(kc.data(), keyPixel, 4);
  } else {
    // The key colour widened from the word, with random low bits that the narrowing drops.
    const model::Pixel p = model::ReadPixel(src.id, keyPixel);
    const int gBits = src.id == pel_FMT_R5G6B5 ? 2 : 3;
    kc = {static_cast<u8>(p.b8 | (rng() & 7)), static_cast<u8>(p.g8 | (rng() & ((1u << gBits) - 1))),
          static_cast<u8>(p.r8 | (rng() & 7)), static_cast<u8>(rng())};
  }
  for (int y = 0; y < src.h; ++y) {
    for (int x = 0; x < src.w; ++x) {
      const unsigned roll = rng() % 6;
      if (roll > 1) continue;
      u8* p = src.At(x, y);
      std::memcpy(p, keyPixel, bpp);
      if (roll == 1) p[bpp - 1] ^= 0x80;  // a near miss: another fourth byte or bit 15
    }
  }
  return kc;
}

struct Count {
  int draws = 0;
};

void CheckFamily(std::uint32_t srcId, std::uint32_t seed, Count* count) {
  std::mt19937 rng(seed);
  for (std::uint32_t dstId : {pel_FMT_R8G8B8, pel_FMT_X8R8G8B8, pel_FMT_A8R8G8B8, pel_FMT_R5G6B5, pel_FMT_X1R5G5B5,
                              pel_FMT_A1R5G5B5}) {
    for (int op = 0; op < 16; ++op) {
      for (bool scaled : {false, true}) {
        for (bool keyOn : {false, true}) {
          for (bool depth : {false, true}) {
            for (int rep = 0; rep < 3; ++rep) {
              drawtest::Scene scene(srcId, kSrcW, kSrcH, dstId, kDstW, kDstH, rng);
              const std::array<u8, 4> kc = PlantKey(scene.src, rng);

              model::DirectDraw dr;
              drawtest::RandomDraw(dr, scene, op, scaled, keyOn, depth, false, rng);
              std::memcpy(dr.keyColor, kc.data(), 4);

              drawtest::EngineScene engine(scene);
              engine.Draw(dr, kc.data());

              ASSERT_EQ(model::ApplyDirect(scene.src, scene.dst, dr), 0) << "the case lies wholly inside every image";
              std::ostringstream what;
              what << "src " << srcId << " dst " << dstId << " op " << op << " scaled " << scaled << " key " << keyOn
                   << " depth " << depth << " value " << dr.value << " scale " << dr.scaleX << "x" << dr.scaleY
                   << " rect (" << dr.rx << ", " << dr.ry << ", " << dr.rw << ", " << dr.rh << ") at (" << dr.x << ", "
                   << dr.y << ")";
              ASSERT_NO_FATAL_FAILURE(drawtest::ExpectSameImages(scene, engine, what.str()));
              ++count->draws;
            }
          }
        }
      }
    }
  }
}

class DirectOracle : public testing::TestWithParam<std::uint32_t> {};

TEST_P(DirectOracle, EveryMemberOfTheFamilyMatchesTheModel) {
  Count count;
  CheckFamily(GetParam(), 0x5EED0130 + GetParam(), &count);
  EXPECT_EQ(count.draws, 6 * 16 * 2 * 2 * 2 * 3);
}

std::string FormatName(const testing::TestParamInfo<std::uint32_t>& param) {
  const char* const names[] = {"", "R8G8B8", "X8R8G8B8", "A8R8G8B8", "R5G6B5", "X1R5G5B5", "A1R5G5B5"};
  return names[param.param];
}

INSTANTIATE_TEST_SUITE_P(Sources, DirectOracle,
                         testing::Values(pel_FMT_R8G8B8, pel_FMT_X8R8G8B8, pel_FMT_A8R8G8B8, pel_FMT_R5G6B5,
                                         pel_FMT_X1R5G5B5, pel_FMT_A1R5G5B5),
                         FormatName);

}  // namespace
