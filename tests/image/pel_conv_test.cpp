// Converters, packers and key builders: every 16-bit input and sampled 24/32-bit inputs against
// expectations written out from the conversion table, over destinations with bit 15 or byte 3
// clear and set; then the worked cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/image/pel_conv.h"
#include "pel_model.h"

namespace {

using u8 = std::uint8_t;
using Conv = void (*)(u8*, const u8*);

// Reads a little-endian 16-bit word, byte 0 low and byte 1 high, so {0x34, 0x12} gives 0x1234.
int W16(const u8* p) { return p[0] | (p[1] << 8); }
// Writes the low 16 bits of w little-endian; the u8 casts drop any higher bits.
void SetW16(u8* p, int w) {
  p[0] = u8(w);
  p[1] = u8(w >> 8);
}

// Expected destination bytes: starts from the destination's earlier bytes and writes the result.
using Expectation = void (*)(const u8* s, u8* d);

// Widening is a left shift with zero low bits, so the largest fields give 31 -> 248 and 63 -> 252;
// blue goes to byte 0, green to byte 1 and red to byte 2, and every later byte keeps its earlier
// value.
void E_R5G6B5_R8G8B8(const u8* s, u8* d) {
  const int v = W16(s);
  d[0] = u8((v & 0x1F) << 3);
  d[1] = u8(((v >> 5) & 0x3F) << 2);
  d[2] = u8((v >> 11) << 3);
}
// Bit 15 of the source is ignored; each 5-bit field is shifted left by 3.
void E_X1R5G5B5_R8G8B8(const u8* s, u8* d) {
  const int v = W16(s);
  d[0] = u8((v & 0x1F) << 3);
  d[1] = u8(((v >> 5) & 0x1F) << 3);
  d[2] = u8(((v >> 10) & 0x1F) << 3);
}
// Green goes from 5 to 6 bits by a left shift with a zero low bit, and source bit 15 is dropped;
// the whole word is written, so 0x7FFF gives 0xFFDF.
void E_X1R5G5B5_R5G6B5(const u8* s, u8* d) {
  const int v = W16(s);
  SetW16(d, (((v >> 10) & 0x1F) << 11) | ((((v >> 5) & 0x1F) << 1) << 5) | (v & 0x1F));
}
// Bit 15 comes from the destination as it was before the write, and green loses its lowest bit, so
// 0xFFFF over a word with bit 15 clear gives 0x7FFF.
void E_R5G6B5_X1R5G5B5(const u8* s, u8* d) {
  const int v = W16(s);
  SetW16(d, (W16(d) & 0x8000) | ((v >> 11) << 10) | ((((v >> 5) & 0x3F) >> 1) << 5) | (v & 0x1F));
}
// Narrowing truncates, so {7, 3, 7} gives 0 (7 >> 3 and 3 >> 2 are both 0).
void E_R8G8B8_R5G6B5(const u8* s, u8* d) { SetW16(d, ((s[2] >> 3) << 11) | ((s[1] >> 2) << 5) | (s[0] >> 3)); }
// As with the 5-6-5 source, the destination's own bit 15 is kept.
void E_R8G8B8_X1R5G5B5(const u8* s, u8* d) {
  SetW16(d, (W16(d) & 0x8000) | ((s[2] >> 3) << 10) | ((s[1] >> 3) << 5) | (s[0] >> 3));
}
// Bit 15 is set whatever the destination held.
void E_R8G8B8_A1R5G5B5(const u8* s, u8* d) { SetW16(d, 0x8000 | ((s[2] >> 3) << 10) | ((s[1] >> 3) << 5) | (s[0] >> 3)); }
// Bit 15 is the top bit of byte 3, so alpha 127 gives 0 and alpha 128 gives 1.
void E_A8R8G8B8_A1R5G5B5(const u8* s, u8* d) {
  SetW16(d, ((s[3] >> 7) << 15) | ((s[2] >> 3) << 10) | ((s[1] >> 3) << 5) | (s[0] >> 3));
}
// The 4-byte destination gets byte 3 = 255 after the three colour bytes.
void E_R5G6B5_A8R8G8B8(const u8* s, u8* d) {
  E_R5G6B5_R8G8B8(s, d);
  d[3] = 255;
}
void E_X1R5G5B5_A8R8G8B8(const u8* s, u8* d) {
  E_X1R5G5B5_R8G8B8(s, d);
  d[3] = 255;
}
// Only three bytes are copied; byte 3 keeps its earlier value.
void E_Copy_R8G8B8(const u8* s, u8* d) { std::memcpy(d, s, 3); }

// srcBytes selects which inputs Inputs() produces; expect builds the wanted bytes on top of the
// same earlier destination.
struct ConvCase {
  const char* name;
  Conv conv;
  int srcBytes;
  Expectation expect;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const ConvCase& c, std::ostream* os) { *os << c.name; }

// The X8R8G8B8 and MakeKey rows reuse the R8G8B8 -> A1R5G5B5 expectation, so both must ignore byte
// 3 and always set bit 15.
const ConvCase kConvCases[] = {
    {"R5G6B5_R8G8B8", pel_Conv_R5G6B5_R8G8B8, 2, E_R5G6B5_R8G8B8},
    {"X1R5G5B5_R8G8B8", pel_Conv_X1R5G5B5_R8G8B8, 2, E_X1R5G5B5_R8G8B8},
    {"X1R5G5B5_R5G6B5", pel_Conv_X1R5G5B5_R5G6B5, 2, E_X1R5G5B5_R5G6B5},
    {"R5G6B5_X1R5G5B5", pel_Conv_R5G6B5_X1R5G5B5, 2, E_R5G6B5_X1R5G5B5},
    {"R8G8B8_R5G6B5", pel_Conv_R8G8B8_R5G6B5, 3, E_R8G8B8_R5G6B5},
    {"R8G8B8_X1R5G5B5", pel_Conv_R8G8B8_X1R5G5B5, 3, E_R8G8B8_X1R5G5B5},
    {"R8G8B8_A1R5G5B5", pel_Conv_R8G8B8_A1R5G5B5, 3, E_R8G8B8_A1R5G5B5},
    {"X8R8G8B8_A1R5G5B5", pel_Conv_X8R8G8B8_A1R5G5B5, 4, E_R8G8B8_A1R5G5B5},
    {"A8R8G8B8_A1R5G5B5", pel_Conv_A8R8G8B8_A1R5G5B5, 4, E_A8R8G8B8_A1R5G5B5},
    {"R5G6B5_A8R8G8B8", pel_Conv_R5G6B5_A8R8G8B8, 2, E_R5G6B5_A8R8G8B8},
    {"X1R5G5B5_A8R8G8B8", pel_Conv_X1R5G5B5_A8R8G8B8, 2, E_X1R5G5B5_A8R8G8B8},
    {"Copy_R8G8B8", pel_Copy_R8G8B8, 3, E_Copy_R8G8B8},
    {"MakeKey_A1R5G5B5", pel_MakeKey_A1R5G5B5, 4, E_R8G8B8_A1R5G5B5},
};

// Source inputs: every 16-bit word, or 3/4-byte pixels: the corners of every channel and a
// fixed-seed sample of the rest.
std::vector<std::vector<u8>> Inputs(int bytes) {
  std::vector<std::vector<u8>> in;
  // 2-byte sources are tested exhaustively: all 65536 words.
  if (bytes == 2) {
    for (int v = 0; v < 0x10000; ++v) in.push_back({u8(v), u8(v >> 8)});
    return in;
  }
  // The corners straddle the shift boundaries (7 -> 0 and 8 -> 1 under >> 3); 12 values per
  // channel and 4 alphas give 6912 pixels. Each vector has 4 bytes, and 3-byte converters read
  // only the first three.
  const int corners[] = {0, 1, 7, 8, 127, 128, 247, 248, 251, 252, 254, 255};
  for (int b : corners) {
    for (int g : corners) {
      for (int r : corners) {
        for (int a : {0, 127, 128, 255}) in.push_back({u8(b), u8(g), u8(r), u8(a)});
      }
    }
  }
  // A fixed seed makes the 200000 sampled pixels the same on every run, so a failure reproduces.
  std::mt19937 rng(20240611);
  for (int i = 0; i < 200000; ++i) {
    // Each 32-bit draw is split into four bytes, low byte first.
    const auto v = rng();
    in.push_back({u8(v), u8(v >> 8), u8(v >> 16), u8(v >> 24)});
  }
  return in;
}

class Converters : public testing::TestWithParam<ConvCase> {};

TEST_P(Converters, MatchTheTableForEveryInputAndEarlierDestination) {
  const ConvCase& c = GetParam();
  // The rows cover bit 15 of the word (byte 1) and byte 3 both clear and set, with the other bits
  // both ways: 0x80 sets only the top bits, and 0x7F sets all the others.
  const u8 earlier[][4] = {{0x00, 0x00, 0x00, 0x00}, {0xFF, 0xFF, 0xFF, 0xFF}, {0x5A, 0xA5, 0x3C, 0xC3},
                           {0x00, 0x80, 0x00, 0x80}, {0xFF, 0x7F, 0xFF, 0x7F}};
  int failures = 0;
  for (const auto& src : Inputs(c.srcBytes)) {
    for (const auto& e : earlier) {
      // Bytes 4-5 are 0xEE guards, so a write past a 4-byte pixel shows as a mismatch; got and
      // want start identical.
      u8 got[6] = {e[0], e[1], e[2], e[3], 0xEE, 0xEE};
      u8 want[6] = {e[0], e[1], e[2], e[3], 0xEE, 0xEE};
      c.conv(got, src.data());
      c.expect(src.data(), want);
      // Every mismatch is counted, but only the first five are reported in detail.
      if (std::memcmp(got, want, 6) != 0 && failures++ < 5) {
        ADD_FAILURE() << c.name << " src " << testing::PrintToString(src) << " earlier "
                      << testing::PrintToString(std::vector<u8>(e, e + 4)) << " got "
                      << testing::PrintToString(std::vector<u8>(got, got + 6)) << " want "
                      << testing::PrintToString(std::vector<u8>(want, want + 6));
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(Pel, Converters, testing::ValuesIn(kConvCases),
                         [](const auto& p) { return std::string(p.param.name); });

// r runs past 5 bits, and the expectation shifts it unmasked and then cuts to 16 bits, so r = 33
// gives 0x10800 & 0xFFFF = 0x0800; g and b are masked. The 0xEE at d[2] shows that only two bytes
// are written.
TEST(PelConv, PackR5G6B5DoesNotMaskRedButStoresSixteenBits) {
  u8 d[4] = {0, 0, 0xEE, 0xEE};
  for (std::uint32_t r = 0; r < 64; ++r) {
    for (std::uint32_t g = 0; g < 128; g += 5) {
      for (std::uint32_t b = 0; b < 64; b += 3) {
        pel_Pack_R5G6B5(d, r, g, b);
        EXPECT_EQ(W16(d), int(((r << 11) | ((g & 0x3F) << 5) | (b & 0x1F)) & 0xFFFF));
        EXPECT_EQ(d[2], 0xEE);
      }
    }
  }
}

// The destination starts with bits 0-14 all set, so every colour field must be overwritten; r = 33
// lands as 1, and bit 15 stays as it was.
TEST(PelConv, PackX1R5G5B5KeepsBitFifteen) {
  for (int top : {0, 0x8000}) {
    u8 d[2];
    SetW16(d, top | 0x7FFF);
    pel_Pack_X1R5G5B5(d, 33, 1, 2);
    EXPECT_EQ(W16(d), top | (1 << 10) | (1 << 5) | 2);
  }
}

TEST(PelConv, WorkedCases) {
  u8 d[4] = {0, 0, 0, 0x42};
  u8 s[4];
  SetW16(s, 0xFFFF);
  // 0xFFFF gives 248, 252, 248, and byte 3 (0x42) must be left alone.
  pel_Conv_R5G6B5_R8G8B8(d, s);
  EXPECT_EQ(d[0], 248);
  EXPECT_EQ(d[1], 252);
  EXPECT_EQ(d[2], 248);
  EXPECT_EQ(d[3], 0x42);

  const u8 dark[3] = {7, 3, 7};
  pel_Conv_R8G8B8_R5G6B5(d, dark);
  EXPECT_EQ(W16(d), 0);
  const u8 white[3] = {255, 255, 255};
  pel_Conv_R8G8B8_R5G6B5(d, white);
  EXPECT_EQ(W16(d), 0xFFFF);

  // Green 132 becomes the green field 16 in both A1R5G5B5 conversions.
  const u8 c4[4] = {10, 132, 200, 0};
  u8 x[2], y[2];
  // Alpha byte 0 does not matter here: the X8R8G8B8 form must give the same word as the 3-byte
  // form.
  pel_Conv_X8R8G8B8_A1R5G5B5(x, c4);
  pel_Conv_R8G8B8_A1R5G5B5(y, c4);
  EXPECT_EQ(W16(x), W16(y));
  EXPECT_EQ((W16(x) >> 5) & 0x1F, 16);

  const u8 a127[4] = {1, 2, 3, 127}, a128[4] = {1, 2, 3, 128};
  pel_Conv_A8R8G8B8_A1R5G5B5(x, a127);
  EXPECT_EQ(W16(x) >> 15, 0);
  pel_Conv_A8R8G8B8_A1R5G5B5(x, a128);
  EXPECT_EQ(W16(x) >> 15, 1);

  // Bit 15 is kept from the destination in both states, even for a white source.
  for (int top : {0, 0x8000}) {
    SetW16(x, top);
    pel_Conv_R8G8B8_X1R5G5B5(x, white);
    EXPECT_EQ(W16(x) & 0x8000, top);
  }
}

TEST(PelConv, RoundTrips) {
  for (int v = 0; v < 0x10000; ++v) {
    u8 w[2], rgb[3], back[2];
    SetW16(w, v);
    // 5-6-5 -> 3 bytes -> 5-6-5 is exact.
    pel_Conv_R5G6B5_R8G8B8(rgb, w);
    pel_Conv_R8G8B8_R5G6B5(back, rgb);
    ASSERT_EQ(W16(back), v);
    // 1-5-5-5 -> 5-6-5 -> 1-5-5-5 keeps bits 0-14.
    u8 mid[2];
    pel_Conv_X1R5G5B5_R5G6B5(mid, w);
    // back is cleared because R5G6B5_X1R5G5B5 keeps the destination's bit 15; without this the
    // expected v & 0x7FFF would depend on the previous iteration.
    SetW16(back, 0);
    pel_Conv_R5G6B5_X1R5G5B5(back, mid);
    ASSERT_EQ(W16(back), v & 0x7FFF);
    // 5-6-5 -> 1-5-5-5 -> 5-6-5 loses the lowest green bit only.
    SetW16(mid, 0);
    pel_Conv_R5G6B5_X1R5G5B5(mid, w);
    pel_Conv_X1R5G5B5_R5G6B5(back, mid);
    // For example, v = 0x0020 (green 1) becomes green 0 in 1-5-5-5 and comes back as 0.
    ASSERT_EQ(W16(back), v & ~0x0020);
  }
}

TEST(PelConv, KeyOfAnA1R5G5B5ImageFromItsOwnPixel) {
  // The pixel's colour, widened to 4 bytes and made into a key, gives its bits 0-14 and bit 15 set.
  for (int v = 0; v < 0x10000; ++v) {
    u8 w[2], colour[4], key[2];
    SetW16(w, v);
    // The widening gives byte 3 = 255 and fields shifted left by 3; the key narrows them back
    // exactly and sets bit 15 whatever byte 3 holds.
    pel_Conv_X1R5G5B5_A8R8G8B8(colour, w);
    pel_MakeKey_A1R5G5B5(key, colour);
    ASSERT_EQ(W16(key), (v & 0x7FFF) | 0x8000);
  }
}

TEST(PelConv, KeyArgumentsCopyTheKeyPixel) {
  const u8 px[4] = {0x11, 0x22, 0x33, 0x44};
  // The 24-bit key keeps three bytes; the 32- and 16-bit keys read the pixel little-endian. The
  // alpha forms store a unchanged, including -7 and 256.
  const pel_KeyArg24 k24(px);
  EXPECT_EQ(k24.key[0], 0x11);
  EXPECT_EQ(k24.key[1], 0x22);
  EXPECT_EQ(k24.key[2], 0x33);
  EXPECT_EQ(pel_KeyArg32(px).key, 0x44332211u);
  EXPECT_EQ(pel_KeyArg16(px).key, 0x2211);
  const pel_AlphaKeyArg24 a24(-7, px);
  EXPECT_EQ(a24.a, -7);
  EXPECT_EQ(std::memcmp(a24.key, px, 3), 0);
  const pel_AlphaKeyArg32 a32(256, px);
  EXPECT_EQ(a32.a, 256);
  EXPECT_EQ(a32.key, 0x44332211u);
  const pel_AlphaKeyArg16 a16(128, px);
  EXPECT_EQ(a16.a, 128);
  EXPECT_EQ(a16.key, 0x2211);
  // The blitters compare a 3-byte key as the source policy's word.
  EXPECT_EQ(pel::R8G8B8::Load(k24.key), 0x332211u);
}

// The ids index the pel_BytesPerPixel table; only 1 to 10 are valid, and 0 and 11 are rejected.
TEST(PelFormat, BytesPerPixel) {
  const int want[] = {4, 3, 4, 4, 2, 2, 2, 2, 2, 1, 4};
  for (int id = 0; id <= 10; ++id) EXPECT_EQ(pel_BytesPerPixel[id], want[id]) << id;
  EXPECT_FALSE(pel_IsValidFormat(0));
  EXPECT_TRUE(pel_IsValidFormat(1));
  EXPECT_TRUE(pel_IsValidFormat(10));
  EXPECT_FALSE(pel_IsValidFormat(11));
  EXPECT_EQ(pel::R8G8B8::kBytes, 3);
  EXPECT_EQ(pel::X8R8G8B8::kBytes, 4);
  EXPECT_EQ(pel::R5G6B5::kBytes, 2);
  EXPECT_EQ(pel::P8::kBytes, 1);
  EXPECT_EQ(pel::D32::kBytes, 4);
}

}  // namespace
