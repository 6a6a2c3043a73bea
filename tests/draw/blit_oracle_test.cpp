// Every R8G8B8 member, through the public entry, against the reference model: each destination
// format, each op 0 to 15, scaled and not, key on and off, a source depth image or not, on seeded
// random images with keys that occur in the source and frequent depth ties. The whole
// destination and the destination depth image must match bit for bit; the source, the mask and
// the source depth image stay unchanged.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>

#include "draw/blit_model.h"
#include "draw/draw_test_util.h"

namespace {

using drawtest::Between;
using u8 = std::uint8_t;

constexpr int kSrcW = 13, kSrcH = 11, kDstW = 17, kDstH = 14;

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
              drawtest::Scene scene(pel_FMT_R8G8B8, kSrcW, kSrcH, dstId, kDstW, kDstH, rng);
              // The key colour is a pixel of the source, planted in about a quarter of it.
              const u8* keyPixel = scene.src.At(Between(rng, 0, kSrcW - 1), Between(rng, 0, kSrcH - 1));
              const u8 key[4] = {keyPixel[0], keyPixel[1], keyPixel[2], static_cast<u8>(rng())};
              for (int y = 0; y < kSrcH; ++y) {
                for (int x = 0; x < kSrcW; ++x) {
                  if (rng() % 4 == 0) std::memcpy(scene.src.At(x, y), key, 3);
                }
              }

              model::Draw dr;
              drawtest::RandomDraw(dr, scene, op, scaled, keyOn, depth, true, rng);  // scales not read by unscaled draws
              std::memcpy(dr.key, key, 3);

              drawtest::EngineScene engine(scene);
              engine.Draw(dr, key);

              ASSERT_EQ(model::Apply(scene.src, scene.dst, dr), 0) << "the case lies wholly inside every image";
              std::ostringstream what;
              what << "dst " << dstId << " op " << op << " scaled " << scaled << " key " << keyOn << " depth " << depth
                   << " value " << dr.value << " scale " << dr.scaleX << "x" << dr.scaleY << " rect (" << dr.rx << ", "
                   << dr.ry << ", " << dr.rw << ", " << dr.rh << ") at (" << dr.x << ", " << dr.y << ")";
              ASSERT_NO_FATAL_FAILURE(drawtest::ExpectSameImages(scene, engine, what.str()));
              ASSERT_EQ(engine.src->data, nullptr);
              ASSERT_EQ(engine.dst->data, nullptr);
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
