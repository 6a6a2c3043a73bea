// The families of X8R8G8B8 / A8R8G8B8, R5G6B5, X1R5G5B5 and A1R5G5B5 sources and the fast
// members of X8R8G8B8 -> X8R8G8B8 and R5G6B5 -> R5G6B5: worked pixel cases of what each source
// format reads, keys, widens and narrows and what a copy writes into byte 3 and bit 15; the fast
// arithmetic against the family rule; which member sits in which slot, the slots that another
// pair's member serves, and the number of members of each family.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "draw/blit_direct_model.h"
#include "draw/draw_test_util.h"
#include "engine/draw/blit_a1r5g5b5.h"
#include "engine/draw/blit_r5g6b5.h"
#include "engine/draw/blit_x1r5g5b5.h"
#include "engine/draw/blit_x8r8g8b8.h"

namespace {

using drawtest::MakeImage;
using u8 = std::uint8_t;
using Bytes = std::vector<u8>;

// A 16-bit pixel as its two bytes, low first. W(0x1234) is {0x34, 0x12}, so back() of a 1-5-5-5
// pixel holds bit 15.
Bytes W(int w) { return {static_cast<u8>(w & 0xFF), static_cast<u8>((w >> 8) & 0xFF)}; }

// One source pixel over one destination pixel, both given as their bytes.
struct PixelCase {
  // Fields are filled by aggregate initialisation in declaration order, so the case tables give
  // after, op, value, scaled, maskByte, keyed and key positionally. Defaults make a plain unkeyed,
  // unscaled copy.
  const char* what;
  std::uint32_t srcId;
  Bytes src;
  std::uint32_t dstId;
  Bytes before, after;
  int op = img_OP_COPY;
  int value = 0;
  // Nonzero selects the scaled drawing path rather than the direct one.
  int scaled = 0;
  // The mask value used by the mask alpha ops. A byte of 255 weights nearly the whole source, as
  // the fast cases show.
  u8 maskByte = 0;
  bool keyed = false;
  // The key colour's bytes. The cases read it as the 32-bit pixel for four-byte sources and as
  // red, green, blue bytes for 16-bit sources.
  u8 key[4] = {0, 0, 0, 0};
};

Bytes DrawOnePixel(const PixelCase& c) {
  // The case's source bytes fill a one-pixel image of the source format. DrawOverOnePixel returns
  // the destination's bytes after the draw, which the tests compare with after.
  auto src = MakeImage(c.srcId, 1, 1);
  std::memcpy(src->pixels, c.src.data(), c.src.size());
  return drawtest::DrawOverOnePixel(*src, c);
}

constexpr std::uint32_t X8 = pel_FMT_X8R8G8B8, A8 = pel_FMT_A8R8G8B8, R24 = pel_FMT_R8G8B8, R565 = pel_FMT_R5G6B5,
                        X1 = pel_FMT_X1R5G5B5, A1 = pel_FMT_A1R5G5B5;

// In the op 15 cases, the result fits truncating each weighted term on its own: blue 51 * 128 >> 8
// = 25 plus 11 * 128 >> 8 = 5 gives 30, not the 31 of the rounded mean. Modulate gives 255 * 200
// >> 8 = 199. Subtract clamps 10 - 20 to 0.
TEST(BlitFamilies, ThirtyTwoBitSources) {
  const PixelCase cases[] = {
      // The key compares all four bytes.
      {"equal in all four bytes: left", X8, {1, 2, 3, 4}, R24, {9, 9, 9}, {9, 9, 9}, img_OP_COPY, 0, 0, 0, true, {1, 2, 3, 4}},
      {"another fourth byte: drawn", X8, {1, 2, 3, 5}, R24, {9, 9, 9}, {1, 2, 3}, img_OP_COPY, 0, 0, 0, true, {1, 2, 3, 4}},
      {"A8R8G8B8 keyed the same way", A8, {1, 2, 3, 4}, X8, {9, 9, 9, 9}, {9, 9, 9, 9}, img_OP_ADD, 0, 0, 0, true, {1, 2, 3, 4}},
      {"scaled keyed copy left", X8, {1, 2, 3, 4}, R565, W(0x1234), W(0x1234), img_OP_COPY, 0, 1, 0, true, {1, 2, 3, 4}},
      // Copies into 4-byte destinations carry the fourth byte, from either source format.
      {"X8R8G8B8 into A8R8G8B8 carries byte 3", X8, {1, 2, 3, 0x5A}, A8, {9, 9, 9, 9}, {1, 2, 3, 0x5A}},
      {"A8R8G8B8 into X8R8G8B8 carries byte 3", A8, {1, 2, 3, 0}, X8, {9, 9, 9, 9}, {1, 2, 3, 0}},
      {"op 14 copies, alpha not weighting", A8, {200, 100, 50, 1}, A8, {0, 0, 0, 0}, {200, 100, 50, 1}, img_OP_BLEND},
      {"scaled copy carries byte 3", X8, {1, 2, 3, 0x33}, X8, {9, 9, 9, 9}, {1, 2, 3, 0x33}, img_OP_COPY, 0, 1},
      {"add keeps the destination's byte 3", X8, {10, 10, 10, 0xFF}, X8, {1, 2, 3, 7}, {11, 12, 13, 7}, img_OP_ADD},
      {"op 13 copies", A8, {4, 5, 6, 0x80}, X8, {0, 0, 0, 0}, {4, 5, 6, 0x80}, img_OP_BLEND_SCALED},
      // Into 1-5-5-5: bit 15 from the fourth byte (A1R5G5B5) or kept (X1R5G5B5).
      {"fourth byte 0x80 into A1R5G5B5 sets bit 15", A8, {0, 0, 0, 0x80}, A1, W(0x0000), W(0x8000)},
      {"fourth byte 0x7F into A1R5G5B5 clears bit 15", A8, {0, 0, 0, 0x7F}, A1, W(0xFFFF), W(0x0000)},
      {"fourth byte 0x80 into X1R5G5B5 keeps bit 15 clear", X8, {255, 255, 255, 0x80}, X1, W(0x0000), W(0x7FFF)},
      {"fourth byte 0x7F into X1R5G5B5 keeps bit 15 set", X8, {0, 0, 0, 0x7F}, X1, W(0xFFFF), W(0x8000)},
      {"constant alpha into A1R5G5B5 keeps bit 15", A8, {255, 255, 255, 0}, A1, W(0x8000), W(0x8000 | (15 << 10) | (15 << 5) | 15),
       img_OP_ALPHA_CONST, 128},
      // Into R5G6B5.
      {"white into R5G6B5", X8, {0xFF, 0xFF, 0xFF, 0}, R565, W(0), W(0xFFFF)},
      {"(7, 3, 7) into R5G6B5 is 0", X8, {7, 3, 7, 0xFF}, R565, W(0xFFFF), W(0)},
      // The fourth byte never weights a blend.
      {"op 15 value 128 into R8G8B8", A8, {200, 100, 51, 0}, R24, {100, 50, 11}, {150, 75, 30}, img_OP_BLEND_CONST, 128},
      {"op 15 value 128 into R8G8B8, other alpha", A8, {200, 100, 51, 255}, R24, {100, 50, 11}, {150, 75, 30}, img_OP_BLEND_CONST, 128},
      {"modulate inline", X8, {255, 128, 0, 9}, R24, {200, 200, 200}, {199, 100, 0}, img_OP_MODULATE},
      {"subtract inline", X8, {20, 10, 0, 9}, R24, {10, 20, 5}, {0, 10, 5}, img_OP_SUBTRACT},
  };
  for (const PixelCase& c : cases) EXPECT_EQ(DrawOnePixel(c), c.after) << c.what;
}

// Widening only shifts, so full fields become 31 << 3 = 248 and 63 << 2 = 252. Constant alpha 128
// halves those to 124 and 126. Op 4 of 248 by 255 gives 247 and of 252 by 255 gives 251. The keyed
// copy into A1R5G5B5 takes 0x1234 as red 2, green 17 >> 1 = 8 and blue 20.
TEST(BlitFamilies, R5G6B5Sources) {
  const u8 white[4] = {255, 255, 255, 0}, narrowWhite[4] = {248, 252, 248, 0};
  const PixelCase cases[] = {
      {"0xFFFF widens to 248, 252, 248", R565, W(0xFFFF), R24, {0, 0, 0}, {248, 252, 248}},
      {"into X8R8G8B8 byte 3 = 255", R565, W(0xFFFF), A8, {0, 0, 0, 0}, {248, 252, 248, 255}},
      {"scaled copy into X8R8G8B8 byte 3 = 255", R565, W(0x0000), X8, {9, 9, 9, 9}, {0, 0, 0, 255}, img_OP_COPY, 0, 1},
      {"a keyed-out pixel leaves all four bytes", R565, W(0xFFFF), X8, {9, 9, 9, 9}, {9, 9, 9, 9}, img_OP_COPY, 0, 0, 0, true, {255, 255, 255, 0}},
      {"add keeps byte 3", R565, W(0x0000), X8, {9, 9, 9, 9}, {9, 9, 9, 9}, img_OP_ADD},
      {"constant alpha keeps byte 3", R565, W(0xFFFF), X8, {0, 0, 0, 7}, {124, 126, 124, 7}, img_OP_ALPHA_CONST, 128},
      // Into 1-5-5-5: green >> 1, bit 15 kept (X1R5G5B5) or set (A1R5G5B5).
      {"full green over bit 15", R565, W(0x07E0), X1, W(0x8000), W(0x8000 | (31 << 5))},
      {"all ones over 0", R565, W(0xFFFF), X1, W(0x0000), W(0x7FFF)},
      {"green 1 becomes 0", R565, W(0x0020), X1, W(0x0000), W(0x0000)},
      {"into A1R5G5B5 bit 15 set", R565, W(0x0020), A1, W(0x0000), W(0x8000)},
      {"keyed copy into A1R5G5B5", R565, W(0x1234), A1, W(0x0000), W(0x8000 | (2 << 10) | (8 << 5) | 20), img_OP_COPY, 0, 0, 0, true, {0, 0, 0, 0}},
      // R5G6B5 into R5G6B5 keeps every bit.
      {"word copy", R565, W(0xA5C3), R565, W(0), W(0xA5C3)},
      {"scaled word copy", R565, W(0xA5C3), R565, W(0), W(0xA5C3), img_OP_COPY, 0, 1},
      {"keyed scaled word copy", R565, W(0xA5C3), R565, W(0), W(0xA5C3), img_OP_COPY, 0, 1, 0, true, {0, 0, 0, 0}},
      // Op 4 inline on widened channels.
      {"op 4 of white darkens", R565, W(0xFFFF), R24, {255, 255, 255}, {247, 251, 247}, img_OP_MODULATE},
      {"op 4 into X8R8G8B8 keeps byte 3", R565, W(0xFFFF), X8, {255, 255, 255, 3}, {247, 251, 247, 3}, img_OP_MODULATE},
      // Op 5 into R5G6B5 is the family's operator.
      {"modulate x2 into R5G6B5", R565, W((16 << 11) | (32 << 5) | 16), R565, W((16 << 11) | (32 << 5) | 16),
       W((16 << 11) | (32 << 5) | 16), img_OP_MODULATE2X},
  };
  for (const PixelCase& c : cases) EXPECT_EQ(DrawOnePixel(c), c.after) << c.what;

  // Key colours that narrow to 0xFFFF skip it in every keyed slot.
  for (const u8* key : {white, narrowWhite}) {
    for (std::uint32_t dstId : {R24, X8, R565, X1, A1}) {
      for (int op = 0; op < 16; ++op) {
        for (int scaled = 0; scaled < 2; ++scaled) {
          PixelCase c{"", R565, W(0xFFFF), dstId, {}, {}, op, 128, scaled, 200, true, {key[0], key[1], key[2], key[3]}};
          c.before.assign(pel_BytesPerPixel[dstId], 0x11);
          EXPECT_EQ(DrawOnePixel(c), c.before) << "dst " << dstId << " op " << op << " scaled " << scaled;
        }
      }
    }
  }
}

// A 5-bit field widens to 31 << 3 = 248, and a 5-bit green widens to 6 bits by a shift alone, so
// 31 becomes 62 and 1 becomes 2. In the key cases, (248, 0, 248) and (255, 7, 255) both narrow to
// red 31, green 0, blue 31. Mask 255 into R5G6B5 gives 31 * 255 >> 8 = 30 and widened green 62 *
// 255 >> 8 = 61.
TEST(BlitFamilies, OneFiveFiveFiveSources) {
  const PixelCase cases[] = {
      {"A1: 0xFFFF into R8G8B8", A1, W(0xFFFF), R24, {0, 0, 0}, {248, 248, 248}},
      {"X1: 0xFFFF into R8G8B8", X1, W(0xFFFF), R24, {0, 0, 0}, {248, 248, 248}},
      {"A1: 0xFFFF into X8R8G8B8", A1, W(0xFFFF), X8, {0, 0, 0, 0}, {248, 248, 248, 255}},
      {"X1: 0xFFFF into X8R8G8B8", X1, W(0xFFFF), X8, {0, 0, 0, 0}, {248, 248, 248, 255}},
      {"A1: 0x7FFF into X8R8G8B8 gives byte 3 = 0", A1, W(0x7FFF), X8, {9, 9, 9, 9}, {248, 248, 248, 0}},
      {"X1: 0x7FFF into X8R8G8B8 gives byte 3 = 255", X1, W(0x7FFF), A8, {9, 9, 9, 9}, {248, 248, 248, 255}},
      {"A1: scaled 0x7FFF into X8R8G8B8", A1, W(0x7FFF), X8, {9, 9, 9, 9}, {248, 248, 248, 0}, img_OP_COPY, 0, 1},
      {"A1: bit 15 clear does not hide a pixel", A1, W(0x001F), R24, {0, 0, 0}, {248, 0, 0}},
      {"A1: green 31 into R5G6B5 is 62", A1, W(0x8000 | (31 << 5)), R565, W(0), W(62 << 5)},
      {"X1: green 31 into R5G6B5 is 62", X1, W(31 << 5), R565, W(0), W(62 << 5)},
      {"A1: green 1 into R5G6B5 is 2", A1, W(0x0020), R565, W(0xFFFF), W(2 << 5)},
      {"X1: green 1 into R5G6B5 is 2", X1, W(0x8020), R565, W(0xFFFF), W(2 << 5)},
      {"A1 into X1R5G5B5: bit 15 stays", A1, W(0x7C00), X1, W(0x8000), W(0xFC00)},
      {"A1 into X1R5G5B5: all ones over 0", A1, W(0xFFFF), X1, W(0x0000), W(0x7FFF)},
      {"X1 into X1R5G5B5 stores the word", X1, W(0x801F), X1, W(0x0000), W(0x801F)},
      {"X1 into X1R5G5B5 stores bit 15 clear", X1, W(0x001F), X1, W(0x8000), W(0x001F)},
      {"X1 into A1R5G5B5 sets bit 15", X1, W(0x001F), A1, W(0x0000), W(0x801F)},
      {"A1 into A1R5G5B5 stores the word", A1, W(0x001F), A1, W(0x8000), W(0x001F)},
      {"A1 into A1R5G5B5 keyed copy stores the word", A1, W(0x001F), A1, W(0x8000), W(0x001F), img_OP_COPY, 0, 0, 0, true, {0, 0, 0, 0}},
      {"X1 into X1R5G5B5 keyed copy stores the word", X1, W(0x801F), X1, W(0x0000), W(0x801F), img_OP_COPY, 0, 0, 0, true, {0, 0, 0, 0}},
      {"X1 scaled into A1R5G5B5", X1, W(0x001F), A1, W(0x0000), W(0x801F), img_OP_COPY, 0, 1},
      // Keys: A1R5G5B5 compares bit 15 (always set in the key), X1R5G5B5 does not.
      {"A1: key colour with bit 15 set: left", A1, W(0xFC1F), R24, {1, 2, 3}, {1, 2, 3}, img_OP_COPY, 0, 0, 0, true, {248, 0, 248, 0}},
      {"A1: same colour bit 15 clear: drawn", A1, W(0x7C1F), R24, {1, 2, 3}, {248, 0, 248}, img_OP_COPY, 0, 0, 0, true, {248, 0, 248, 0}},
      {"A1: key colour 255, 7, 255 the same", A1, W(0xFC1F), R24, {1, 2, 3}, {1, 2, 3}, img_OP_COPY, 0, 0, 0, true, {255, 7, 255, 0}},
      {"X1: bit 15 set: left", X1, W(0xFC1F), R24, {1, 2, 3}, {1, 2, 3}, img_OP_COPY, 0, 0, 0, true, {248, 0, 248, 0}},
      {"X1: bit 15 clear: left", X1, W(0x7C1F), R24, {1, 2, 3}, {1, 2, 3}, img_OP_COPY, 0, 0, 0, true, {255, 7, 255, 0}},
      // Op 4 inline, byte 3 kept.
      {"A1: op 4 of 0x7FFF", A1, W(0x7FFF), R24, {255, 255, 255}, {247, 247, 247}, img_OP_MODULATE},
      {"X1: op 4 of 0x7FFF into X8R8G8B8", X1, W(0x7FFF), X8, {255, 255, 255, 0x42}, {247, 247, 247, 0x42}, img_OP_MODULATE},
      // Blends into R5G6B5 and A1R5G5B5 through the X1R5G5B5 operators; bit 15 kept.
      {"A1: constant alpha into A1R5G5B5 keeps bit 15", A1, W(0xFFFF), A1, W(0x0000), W((15 << 10) | (15 << 5) | 15),
       img_OP_ALPHA_CONST, 128},
      {"A1: mask alpha into R5G6B5 on 5-6-5 fields", A1, W(0xFFFF), R565, W(0x0000), W((30 << 11) | (61 << 5) | 30),
       img_OP_ALPHA_MASK, 0, 0, 255},
  };
  for (const PixelCase& c : cases) EXPECT_EQ(DrawOnePixel(c), c.after) << c.what;
}

// No slot but the copies changes byte 3 of a 4-byte destination or bit 15 of a 1-5-5-5 one.
TEST(BlitFamilies, OnlyCopiesWriteByteThreeOrBitFifteen) {
  for (std::uint32_t srcId : {X8, A8, R565, X1, A1}) {
    for (std::uint32_t dstId : {X8, A8, X1, A1}) {
      // Ops 0, 2, 13 and 14 are left out; the first test shows 13 and 14 copying. Every bit of the
      // source is set opposite to the destination's byte 3 or bit 15, so any write into them would
      // show in the masked comparison.
      for (int op : {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15}) {
        for (int scaled = 0; scaled < 2; ++scaled) {
          for (int top : {0x00, 0xFF}) {
            PixelCase c{"", srcId, {}, dstId, {}, {}, op, 128, scaled, 128};
            c.src.assign(pel_BytesPerPixel[srcId], static_cast<u8>(~top));
            c.before.assign(pel_BytesPerPixel[dstId], 0x5A);
            // For 1-5-5-5 destinations, back() is the high byte, so only its bit 7 (bit 15 of the
            // pixel) follows top. The other bits get a fixed pattern. For four-byte destinations,
            // byte 3 is top itself.
            c.before.back() = static_cast<u8>(dstId == X1 || dstId == A1 ? (top & 0x80) | 0x2A : top);
            const Bytes after = DrawOnePixel(c);
            const u8 mask = dstId == X1 || dstId == A1 ? 0x80 : 0xFF;
            EXPECT_EQ(after.back() & mask, c.before.back() & mask) << srcId << " -> " << dstId << " op " << op << " scaled " << scaled;
          }
        }
      }
    }
  }
}

// The fast members' own arithmetic, against what the family rule would give.
TEST(BlitFast, BlendsOfTheFastPairs) {
  // The fast arithmetic keeps a 1 over a 1 at weight 128 at 1, where the family rule gives 0. Mask
  // 255 of 255 over 0 gives 254. Modulate x2 gives 200 * 200 * 2 >> 8 = 312, clamped to 255, and
  // 64 * 100 * 2 >> 8 = 50. In R5G6B5, green 63 at weight 255 gives 62. Subtract takes 3 - 1, 2 -
  // 2, and 1 - 3 clamped, giving red 2 only.
  const PixelCase cases[] = {
      {"C: a 0 leaves the destination", X8, {200, 100, 50, 1}, X8, {1, 2, 3, 4}, {1, 2, 3, 4}, img_OP_ALPHA_CONST, 0},
      {"C: a 256 writes the source", X8, {200, 100, 50, 1}, X8, {1, 2, 3, 4}, {200, 100, 50, 4}, img_OP_BLEND_CONST, 256},
      {"C: scaled a 256 writes the source", A8, {200, 100, 50, 1}, X8, {1, 2, 3, 4}, {200, 100, 50, 4}, img_OP_ALPHA_CONST, 256, 1},
      {"C: 1 over 1 at 128 gives 1", X8, {1, 1, 1, 0}, X8, {1, 1, 1, 9}, {1, 1, 1, 9}, img_OP_ALPHA_CONST, 128},
      {"C: scaled 1 over 1 at 128 gives 1", X8, {1, 1, 1, 0}, A8, {1, 1, 1, 9}, {1, 1, 1, 9}, img_OP_BLEND_CONST, 128, 1},
      {"C: mask 255 of 255 over 0 gives 254", X8, {255, 255, 255, 0}, X8, {0, 0, 0, 9}, {254, 254, 254, 9}, img_OP_ALPHA_MASK, 0, 0, 255},
      {"C: mask 128 of 1 over 1 gives 1", A8, {1, 1, 1, 0}, A8, {1, 1, 1, 9}, {1, 1, 1, 9}, img_OP_ALPHA_MASK, 0, 0, 128},
      {"family rule elsewhere: 1 over 1 at 128 gives 0", X8, {1, 1, 1, 0}, R24, {1, 1, 1}, {0, 0, 0}, img_OP_ALPHA_CONST, 128},
      {"C: modulate x2 of 200 by 200 and 64 by 100", X8, {200, 64, 0, 0}, X8, {200, 100, 7, 0x77}, {255, 50, 0, 0x77}, img_OP_MODULATE2X},
      {"C: subtract keeps byte 3", X8, {20, 10, 0, 0}, X8, {10, 20, 5, 0x66}, {0, 10, 5, 0x66}, img_OP_SUBTRACT},
      {"C: keyed only when all four bytes equal", X8, {5, 6, 7, 8}, X8, {0, 0, 0, 0}, {5, 6, 7, 0}, img_OP_ALPHA_CONST, 256, 0, 0, true, {5, 6, 7, 9}},
      {"C: keyed when all four bytes equal", X8, {5, 6, 7, 9}, X8, {0, 0, 0, 0}, {0, 0, 0, 0}, img_OP_ALPHA_CONST, 256, 0, 0, true, {5, 6, 7, 9}},
      {"D: a 0 leaves the destination", R565, W(0xFFFF), R565, W(0x1234), W(0x1234), img_OP_ALPHA_CONST, 0},
      {"D: a 256 writes the source", R565, W(0xA5C3), R565, W(0x1234), W(0xA5C3), img_OP_ALPHA_CONST, 256},
      {"D: scaled a 256 writes the source", R565, W(0xA5C3), R565, W(0x1234), W(0xA5C3), img_OP_BLEND_CONST, 256, 1},
      {"D: red 31 over 0 at 128 gives 15", R565, W(31 << 11), R565, W(0), W(15 << 11), img_OP_ALPHA_CONST, 128},
      {"D: red 0 over 31 at 128 gives 15", R565, W(0), R565, W(31 << 11), W(15 << 11), img_OP_ALPHA_CONST, 128},
      {"family rule elsewhere: red 0 over 31 at 128 gives 15", R565, W(0), X1, W(31 << 10), W(15 << 10), img_OP_ALPHA_CONST, 128},
      {"D: 1 over 1 at 128 gives 1", R565, W(0x0821), R565, W(0x0821), W(0x0821), img_OP_ALPHA_CONST, 128},
      {"family rule elsewhere: 1 over 1 at 128 gives 0", R565, W(0x0821), A1, W(0x8421), W(0x8000), img_OP_ALPHA_CONST, 128},
      {"D: green 0 over 63 at 1 gives 62", R565, W(0), R565, W(63 << 5), W(62 << 5), img_OP_ALPHA_CONST, 1},
      {"D: mask 255 of green 63 over 0 gives 62", R565, W(63 << 5), R565, W(0), W(62 << 5), img_OP_ALPHA_MASK, 0, 0, 255},
      {"D: subtract through the operator", R565, W((1 << 11) | (2 << 5) | 3), R565, W((3 << 11) | (2 << 5) | 1), W(2 << 11),
       img_OP_SUBTRACT},
      {"D: keyed on the whole word", R565, W(0xFFFF), R565, W(0x1234), W(0x1234), img_OP_ALPHA_CONST, 128, 0, 0, true, {255, 255, 255, 0}},
  };
  for (const PixelCase& c : cases) EXPECT_EQ(DrawOnePixel(c), c.after) << c.what;
}

// Rows long enough for the whole-run vector forms (and their tails), at every offset modulo the
// vector width, for each weight the forms treat apart: the fast blends and the 4-byte add against
// the model, the whole destination compared.
TEST(BlitFast, WideRowsMatchTheModel) {
  // The fixed seed makes the random images and widths repeat from run to run.
  std::mt19937 rng(0xFA57);
  struct Pair {
    std::uint32_t src, dst;
  };
  const Pair pairs[] = {{X8, X8}, {A8, X8}, {X8, A8}, {R565, R565}};
  // The values span 0 and 256, the values just around the midpoint, 255, and values out of range
  // on both sides (-7, 300).
  const int values[] = {0, 1, 127, 128, 129, 200, 255, 256, -7, 300};
  const int ops[] = {img_OP_ALPHA_CONST, img_OP_BLEND_CONST, img_OP_ADD, img_OP_ALPHA_MASK};
  for (const Pair& pr : pairs) {
    for (int op : ops) {
      for (int scaled = 0; scaled < 2; ++scaled) {
        for (int value : values) {
          for (int offset = 0; offset < 8; ++offset) {
            // The destination is two columns wider than the source. The mask is an 8-bit image of
            // the source's size.
            model::Image src(pr.src, 71, 4), dst(pr.dst, 73, 4), mask(pel_FMT_P8, 71, 4);
            drawtest::FillRandom(src, rng);
            drawtest::FillRandom(dst, rng);
            drawtest::FillRandom(mask, rng);
            model::DirectDraw dr;
            dr.op = op;
            dr.scaled = scaled != 0;
            dr.value = value;
            dr.mask = &mask;
            // The part starts at column offset 0 to 7, rows 1 to 3. It ends 0 to 2 columns short
            // of the source's right edge and is drawn at (1, 0), so both the vector body and its
            // tail run at every alignment.
            dr.rx = offset;
            dr.ry = 1;
            dr.rw = 71 - offset - static_cast<int>(rng() % 3);
            dr.rh = 3;
            dr.x = 1;
            dr.y = 0;
            // The model images are turned into engine images, and the same parameters are passed
            // to DrawEx. The model's ApplyDirect must succeed, and FirstDifference must find no
            // pixel where the two destinations differ.
            auto eSrc = drawtest::ToEngine(src), eDst = drawtest::ToEngine(dst), eMask = drawtest::ToEngine(mask);
            imgDrawPrmCTy prm;
            prm.op = op;
            prm.scaled = scaled;
            prm.value = value;
            prm.mask = eMask.get();
            const rectCTy rect{dr.rx, dr.ry, dr.rw, dr.rh};
            eSrc->DrawEx(eDst.get(), dr.x, dr.y, &rect, &prm);
            ASSERT_EQ(model::ApplyDirect(src, dst, dr), 0);
            ASSERT_EQ(drawtest::FirstDifference(dst, *eDst), "")
                << pr.src << " -> " << pr.dst << " op " << op << " scaled " << scaled << " value " << value << " offset " << offset;
          }
        }
      }
    }
  }
}

// ---- Slots and members ----

img_AnyFn Any(auto fn) { return reinterpret_cast<img_AnyFn>(fn); }

// Families are indexed by the source's column, so formats sharing a column share a family, as the
// last test checks for X8R8G8B8 and A8R8G8B8.
const img_BlitFamily* FamilyOf(std::uint32_t srcId) { return img_DirectFamilies[img_DirectColumn(srcId)]; }

// Looks up a member by destination column and slot within the source's family.
img_AnyFn MemberOf(std::uint32_t srcId, std::uint32_t dstId, int slot) {
  return FamilyOf(srcId)->member(img_DirectColumn(dstId), slot);
}

struct Named {
  const char* name;
  img_AnyFn member;
  std::uint32_t src, dst;
  int slot;
};
// Stringises the member's name for the failure message and casts the member to the common function
// type so it can be compared.
#define NAMED(name, src, dst, slot) {#name, Any(name), src, dst, slot}

// In these names, an even slot holds the _Key member and the odd slot above it the unkeyed one (0
// and 1, 2 and 3, 14 and 15, 42 and 43). The next test relies on that pairing through slot - 1.
TEST(BlitMembers, NamedMembersSitInTheirSlots) {
  const Named named[] = {
      NAMED(img_BlitScaledCopy_X8R8G8B8_X8R8G8B8_Key, X8, X8, 0),
      NAMED(img_BlitFastScaledAlphaConst_X8R8G8B8_X8R8G8B8_Key, X8, X8, 2),
      NAMED(img_BlitFastScaledAlphaConst_X8R8G8B8_X8R8G8B8, X8, X8, 3),
      NAMED(img_BlitFastAlphaConst_X8R8G8B8_X8R8G8B8_Key, X8, X8, 10),
      NAMED(img_BlitFastAlphaConst_X8R8G8B8_X8R8G8B8, X8, X8, 11),
      NAMED(img_BlitFastAlphaMask_X8R8G8B8_X8R8G8B8, X8, X8, 15),
      NAMED(img_BlitFastModulate2x_X8R8G8B8_X8R8G8B8_Key, X8, X8, 20),
      NAMED(img_BlitFastModulate2x_X8R8G8B8_X8R8G8B8_Depth, X8, X8, 23),
      NAMED(img_BlitFastSubtract_X8R8G8B8_X8R8G8B8_Key_Depth, X8, X8, 42),
      NAMED(img_BlitAddSmooth_X8R8G8B8_X8R8G8B8_Depth, X8, X8, 47),
      NAMED(img_BlitCopy_X8R8G8B8_A1R5G5B5_Key_Depth, X8, A1, 8),
      NAMED(img_BlitAlphaMask_X8R8G8B8_R8G8B8, X8, R24, 15),
      NAMED(img_BlitScaledAdd_X8R8G8B8_R5G6B5_Key, X8, R565, 4),
      NAMED(img_BlitScaledCopy_R5G6B5_R5G6B5_Key, R565, R565, 0),
      NAMED(img_BlitFastScaledAlphaConst_R5G6B5_R5G6B5_Key, R565, R565, 2),
      NAMED(img_BlitFastAlphaConst_R5G6B5_R5G6B5, R565, R565, 11),
      NAMED(img_BlitFastAlphaMask_R5G6B5_R5G6B5_Key, R565, R565, 14),
      NAMED(img_BlitFastSubtract_R5G6B5_R5G6B5, R565, R565, 41),
      NAMED(img_BlitFastSubtract_R5G6B5_R5G6B5_Depth, R565, R565, 43),
      NAMED(img_BlitModulate2x_R5G6B5_R5G6B5_Key, R565, R565, 20),
      NAMED(img_BlitCopy_R5G6B5_R5G6B5, R565, R565, 7),
      NAMED(img_BlitCopy_R5G6B5_R5G6B5_Depth, R565, R565, 9),
      NAMED(img_BlitAddSigned2x_R5G6B5_A1R5G5B5_Key_Depth, R565, A1, 38),
      NAMED(img_BlitScaledCopy_X1R5G5B5_X1R5G5B5, X1, X1, 1),
      NAMED(img_BlitScaledAlphaConst_X1R5G5B5_R5G6B5, X1, R565, 3),
      NAMED(img_BlitAlphaConst_X1R5G5B5_X1R5G5B5, X1, X1, 11),
      NAMED(img_BlitAlphaMask_X1R5G5B5_X1R5G5B5, X1, X1, 15),
      NAMED(img_BlitCopy_X1R5G5B5_R5G6B5_Key_Depth, X1, R565, 8),
      NAMED(img_BlitScaledCopy_X1R5G5B5_R5G6B5, X1, R565, 1),
      NAMED(img_BlitCopy_A1R5G5B5_X8R8G8B8_Key_Depth, A1, X8, 8),
      NAMED(img_BlitAddSmooth_A1R5G5B5_A1R5G5B5, A1, A1, 45),
      NAMED(img_BlitCopy_A1R5G5B5_R5G6B5, A1, R565, 7),
      NAMED(img_BlitCopy_A1R5G5B5_R5G6B5_Depth, A1, R565, 9),
      NAMED(img_BlitAlphaConst_A1R5G5B5_R5G6B5, A1, R565, 11),
      NAMED(img_BlitAlphaMask_A1R5G5B5_R5G6B5, A1, R565, 15),
      NAMED(img_BlitScaledAlphaConst_A1R5G5B5_A1R5G5B5, A1, A1, 3),
  };
  for (const Named& n : named) EXPECT_EQ(MemberOf(n.src, n.dst, n.slot), n.member) << n.name;
}

// The slots that a member of another pair serves: (pair, slot) -> (other pair, its slot).
struct Shared {
  std::uint32_t src, dst;
  int slot;
  std::uint32_t bySrc, byDst;
  int bySlot;
};
// Fifteen entries. Each shared slot is the same slot number of another pair in the A1R5G5B5,
// X1R5G5B5 or R5G6B5 families.
constexpr Shared kShared[] = {
    {A1, R565, 1, X1, R565, 1},  {A1, R565, 3, X1, R565, 3},  {A1, A1, 1, X1, X1, 1},     {A1, A1, 7, R565, R565, 7},
    {A1, A1, 9, R565, R565, 9},  {A1, A1, 11, X1, X1, 11},    {A1, A1, 15, X1, X1, 15},   {X1, R565, 7, A1, R565, 7},
    {X1, R565, 9, A1, R565, 9},  {X1, R565, 11, A1, R565, 11}, {X1, R565, 15, A1, R565, 15}, {X1, X1, 3, A1, A1, 3},
    {X1, X1, 7, R565, R565, 7},  {X1, X1, 9, R565, R565, 9},  {R565, R565, 1, X1, X1, 1},
};

// The source must match exactly, but the destination is compared by column, so destinations in one
// column count alike.
bool IsShared(std::uint32_t src, std::uint32_t dst, int slot) {
  for (const Shared& s : kShared) {
    if (s.src == src && img_DirectColumn(s.dst) == img_DirectColumn(dst) && s.slot == slot) return true;
  }
  return false;
}

// c covers any source and destination in the X8R8G8B8 column. d covers only R5G6B5 into R5G6B5.
// Blends are slots 2, 3, 10, 11, 14 and 15, subtract is 40 to 43, and modulate x2 (20 to 23) is
// fast only for c. That gives 14 slots for c and 10 for d, the fast counts the last test expects.
bool IsFast(std::uint32_t src, std::uint32_t dst, int slot) {
  const bool c = img_DirectColumn(src) == img_COL_X8R8G8B8 && img_DirectColumn(dst) == img_COL_X8R8G8B8;
  const bool d = src == R565 && dst == R565;
  const bool blend = (slot >= 2 && slot <= 3) || (slot >= 10 && slot <= 11) || (slot >= 14 && slot <= 15);
  const bool subtract = slot >= 40 && slot <= 43;
  const bool modulate2x = slot >= 20 && slot <= 23;
  return (c && (blend || subtract || modulate2x)) || (d && (blend || subtract));
}

TEST(BlitMembers, SlotsServedByAnotherPairsMember) {
  for (const Shared& s : kShared) {
    const img_AnyFn m = MemberOf(s.src, s.dst, s.slot);
    EXPECT_NE(m, nullptr);
    // A shared slot must hold the very member of the serving pair.
    EXPECT_EQ(m, MemberOf(s.bySrc, s.byDst, s.bySlot)) << s.src << " -> " << s.dst << " slot " << s.slot;
    // The keyed member of the slot pair stays the pair's own.
    EXPECT_NE(MemberOf(s.src, s.dst, s.slot - 1), MemberOf(s.bySrc, s.byDst, s.bySlot - 1))
        << s.src << " -> " << s.dst << " slot " << s.slot - 1;
  }
}

// Every slot of every direct pair holds a member; the members of each family's own, not counting
// the fast members and the slots another pair serves, are all different and number as the
// families list them; the fast members are 14 and 10, none of them a family member.
TEST(BlitMembers, EverySlotIsFilledAndTheFamiliesHaveTheirCounts) {
  // Each family's own members exclude fast and shared slots. Fast counts are taken with only the
  // X8R8G8B8 destination of the column, so X8 gives 14 and R565 gives 10.
  struct FamilyCount {
    std::uint32_t src;
    std::size_t own, fast;
  } counts[] = {{R24, 240, 0}, {X8, 226, 14}, {R565, 229, 10}, {X1, 233, 0}, {A1, 233, 0}};
  // all gathers every family's own members, and ownTotal their count. If no member belongs to two
  // families, the set's size equals the sum.
  std::set<img_AnyFn> all, fastAll;
  std::size_t ownTotal = 0;
  for (const FamilyCount& f : counts) {
    std::set<img_AnyFn> own, fast;
    for (std::uint32_t dst : {R24, X8, R565, X1, A1}) {
      for (int slot = 0; slot < img_SLOT_COUNT; ++slot) {
        const img_AnyFn m = MemberOf(f.src, dst, slot);
        ASSERT_NE(m, nullptr) << f.src << " -> " << dst << " slot " << slot;
        if (IsFast(f.src, dst, slot)) {
          fast.insert(m);
        } else if (!IsShared(f.src, dst, slot)) {
          // insert's second is false when the member is already in the set, so a repeated member
          // in one family fails here.
          EXPECT_TRUE(own.insert(m).second) << f.src << " -> " << dst << " slot " << slot << " repeats a member";
        }
      }
    }
    EXPECT_EQ(own.size(), f.own) << f.src;
    EXPECT_EQ(fast.size(), f.fast) << f.src;
    ownTotal += own.size();
    all.insert(own.begin(), own.end());
    fastAll.insert(fast.begin(), fast.end());
  }
  EXPECT_EQ(all.size(), ownTotal) << "no member belongs to two families";
  // No fast member may also appear among any family's own members.
  for (img_AnyFn m : fastAll) EXPECT_EQ(all.count(m), 0u);
  // A8R8G8B8 shares X8R8G8B8's column and so its family table, which is why A8 needs no row of its
  // own in counts.
  EXPECT_EQ(FamilyOf(X8), FamilyOf(A8));
}

}  // namespace
