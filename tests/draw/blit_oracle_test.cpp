// Every R8G8B8 member, through the public entry, against the reference model: each destination
// format, each op 0 to 15, scaled and not, key on and off, a source depth image or not, on seeded
// random images with keys that occur in the source and frequent depth ties. The whole
// destination and the destination depth image must match bit for bit; the source, the mask and
// the source depth image stay unchanged.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>

#include "draw/blit_model.h"
#include "draw/draw_test_util.h"

namespace {

using drawtest::FirstDifference;
using drawtest::FromEngine;
using drawtest::ToEngine;
using u8 = std::uint8_t;

constexpr int kSrcW = 13, kSrcH = 11, kDstW = 17, kDstH = 14;

struct Scale {
  float x, y;
};
constexpr Scale kScales[] = {{1.0f, 1.0f}, {2.0f, 2.0f}, {0.5f, 0.5f}, {1.5f, 0.75f}, {3.0f, 1.25f}, {0.3333f, 2.5f}};
// Weights of ops 1, 12 and 15; -7 and 300 lie outside 0 to 256 and take the general arithmetic.
constexpr int kValues[] = {0, 1, 127, 128, 200, 255, 256, -7, 300};

// The first scaled coordinate whose sample lies past a source side of n pixels.
long long Reach(int n, std::int32_t step) { return (static_cast<long long>(n) * 65536 + step - 1) / step; }

int Between(std::mt19937& rng, int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); }

// A rectangle of 1..span positions inside [0, limit) and a target offset keeping it inside the
// destination side dstSide; the offset is returned through at.
void PickSpan(std::mt19937& rng, long long limit, int dstSide, int* start, int* size, int* at) {
  const int most = static_cast<int>(std::min<long long>(limit, dstSide));
  *size = Between(rng, 1, most);
  *start = Between(rng, 0, static_cast<int>(limit - *size));
  *at = Between(rng, 0, dstSide - *size) - *start;
}

TEST(BlitOracle, EveryR8G8B8MemberMatchesTheModel) {
  std::mt19937 rng(0x5EED0121);
  int draws = 0;
  for (std::uint32_t dstId : {pel_FMT_R8G8B8, pel_FMT_X8R8G8B8, pel_FMT_A8R8G8B8, pel_FMT_R5G6B5, pel_FMT_X1R5G5B5,
                              pel_FMT_A1R5G5B5}) {
    for (int op = 0; op < 16; ++op) {
      for (bool scaled : {false, true}) {
        for (bool keyOn : {false, true}) {
          for (bool depth : {false, true}) {
            for (int rep = 0; rep < 3; ++rep) {
              model::Image src(pel_FMT_R8G8B8, kSrcW, kSrcH), dst(dstId, kDstW, kDstH);
              model::Image mask(pel_FMT_P8, kSrcW, kSrcH), zs(pel_FMT_D32, kSrcW, kSrcH), zd(pel_FMT_D32, kSrcW, kSrcH);
              drawtest::FillRandom(src, rng);
              drawtest::FillRandom(dst, rng);
              drawtest::FillRandom(mask, rng);
              drawtest::FillDepth(zs, rng);
              drawtest::FillDepth(zd, rng);
              // The key colour is a pixel of the source, planted in about a quarter of it.
              const u8* keyPixel = src.At(Between(rng, 0, kSrcW - 1), Between(rng, 0, kSrcH - 1));
              const u8 key[4] = {keyPixel[0], keyPixel[1], keyPixel[2], static_cast<u8>(rng())};
              for (int y = 0; y < kSrcH; ++y) {
                for (int x = 0; x < kSrcW; ++x) {
                  if (rng() % 4 == 0) std::memcpy(src.At(x, y), key, 3);
                }
              }

              model::Draw dr;
              dr.op = op;
              dr.scaled = scaled;
              dr.value = kValues[rng() % std::size(kValues)];
              dr.keyOn = keyOn;
              std::memcpy(dr.key, key, 3);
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
              } else if (rng() % 2) {
                dr.scaleX = 2.0f;  // scales are not read by unscaled draws
                dr.scaleY = 0.5f;
              }
              PickSpan(rng, reachX, kDstW, &dr.rx, &dr.rw, &dr.x);
              PickSpan(rng, reachY, kDstH, &dr.ry, &dr.rh, &dr.y);

              auto eSrc = ToEngine(src), eDst = ToEngine(dst), eMask = ToEngine(mask), eZs = ToEngine(zs),
                   eZd = ToEngine(zd);
              if (keyOn) eSrc->SetColorKey(key);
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

              ASSERT_EQ(model::Apply(src, dst, dr), 0) << "the case lies wholly inside every image";
              std::ostringstream what;
              what << "dst " << dstId << " op " << op << " scaled " << scaled << " key " << keyOn << " depth " << depth
                   << " value " << dr.value << " scale " << dr.scaleX << "x" << dr.scaleY << " rect (" << dr.rx << ", "
                   << dr.ry << ", " << dr.rw << ", " << dr.rh << ") at (" << dr.x << ", " << dr.y << ")";
              ASSERT_EQ(FirstDifference(dst, *eDst), "") << what.str();
              ASSERT_EQ(FirstDifference(zd, *eZd), "") << what.str() << " (destination depth)";
              ASSERT_EQ(FirstDifference(src, *eSrc), "") << what.str() << " (source)";
              ASSERT_EQ(FirstDifference(zs, *eZs), "") << what.str() << " (source depth)";
              ASSERT_EQ(FirstDifference(mask, *eMask), "") << what.str() << " (mask)";
              ASSERT_EQ(eSrc->data, nullptr);
              ASSERT_EQ(eDst->data, nullptr);
              ++draws;
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(draws, 6 * 16 * 2 * 2 * 2 * 3);
}

}  // namespace
