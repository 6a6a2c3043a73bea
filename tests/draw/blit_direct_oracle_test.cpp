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

using drawtest::FirstDifference;
using drawtest::ToEngine;
using u8 = std::uint8_t;

constexpr int kSrcW = 13, kSrcH = 11, kDstW = 17, kDstH = 14;

struct Scale {
  float x, y;
};
constexpr Scale kScales[] = {{1.0f, 1.0f}, {2.0f, 2.0f}, {0.5f, 0.5f}, {1.5f, 0.75f}, {3.0f, 1.25f}, {0.3333f, 2.5f}};
// Weights of ops 1, 12 and 15; -7 and 300 lie outside 0 to 256.
constexpr int kValues[] = {0, 1, 127, 128, 200, 255, 256, -7, 300};

long long Reach(int n, std::int32_t step) { return (static_cast<long long>(n) * 65536 + step - 1) / step; }

int Between(std::mt19937& rng, int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); }

void PickSpan(std::mt19937& rng, long long limit, int dstSide, int* start, int* size, int* at) {
  const int most = static_cast<int>(std::min<long long>(limit, dstSide));
  *size = Between(rng, 1, most);
  *start = Between(rng, 0, static_cast<int>(limit - *size));
  *at = Between(rng, 0, dstSide - *size) - *start;
}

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
              model::Image src(srcId, kSrcW, kSrcH), dst(dstId, kDstW, kDstH);
              model::Image mask(pel_FMT_P8, kSrcW, kSrcH), zs(pel_FMT_D32, kSrcW, kSrcH), zd(pel_FMT_D32, kSrcW, kSrcH);
              drawtest::FillRandom(src, rng);
              drawtest::FillRandom(dst, rng);
              drawtest::FillRandom(mask, rng);
              drawtest::FillDepth(zs, rng);
              drawtest::FillDepth(zd, rng);
              const std::array<u8, 4> kc = PlantKey(src, rng);

              model::DirectDraw dr;
              dr.op = op;
              dr.scaled = scaled;
              dr.value = kValues[rng() % std::size(kValues)];
              dr.keyOn = keyOn;
              std::memcpy(dr.keyColor, kc.data(), 4);
              dr.mask = &mask;
              if (depth) {
                dr.srcDepth = &zs;
                dr.dstDepth = &zd;
              }
              const bool sampling = scaled || op == img_OP_BLEND_SCALED;
              long long reachX = kSrcW, reachY = kSrcH;
              if (sampling) {
                const Scale s = kScales[rng() % std::size(kScales)];
                dr.scaleX = s.x;
                dr.scaleY = s.y;
                reachX = Reach(kSrcW, model::StepOf(s.x));
                reachY = Reach(kSrcH, model::StepOf(s.y));
              }
              PickSpan(rng, reachX, kDstW, &dr.rx, &dr.rw, &dr.x);
              PickSpan(rng, reachY, kDstH, &dr.ry, &dr.rh, &dr.y);

              auto eSrc = ToEngine(src), eDst = ToEngine(dst), eMask = ToEngine(mask), eZs = ToEngine(zs),
                   eZd = ToEngine(zd);
              if (keyOn) eSrc->SetColorKey(kc.data());
              imgDrawPrmCTy prm;
              prm.op = op;
              prm.scaled = scaled ? 1 : 0;
              prm.value = dr.value;
              prm.scaleX = dr.scaleX;
              prm.scaleY = dr.scaleY;
              prm.mask = eMask.get();
              if (depth) {
                prm.srcDepth = eZs.get();
                prm.dstDepth = eZd.get();
              }
              const rectCTy rect{dr.rx, dr.ry, dr.rw, dr.rh};
              eSrc->DrawEx(eDst.get(), dr.x, dr.y, &rect, &prm);

              ASSERT_EQ(model::ApplyDirect(src, dst, dr), 0) << "the case lies wholly inside every image";
              std::ostringstream what;
              what << "src " << srcId << " dst " << dstId << " op " << op << " scaled " << scaled << " key " << keyOn
                   << " depth " << depth << " value " << dr.value << " scale " << dr.scaleX << "x" << dr.scaleY
                   << " rect (" << dr.rx << ", " << dr.ry << ", " << dr.rw << ", " << dr.rh << ") at (" << dr.x << ", "
                   << dr.y << ")";
              ASSERT_EQ(FirstDifference(dst, *eDst), "") << what.str();
              ASSERT_EQ(FirstDifference(zd, *eZd), "") << what.str() << " (destination depth)";
              ASSERT_EQ(FirstDifference(src, *eSrc), "") << what.str() << " (source)";
              ASSERT_EQ(FirstDifference(zs, *eZs), "") << what.str() << " (source depth)";
              ASSERT_EQ(FirstDifference(mask, *eMask), "") << what.str() << " (mask)";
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
