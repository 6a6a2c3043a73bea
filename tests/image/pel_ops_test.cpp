// Blend operators against the model of pel_model.h: every 8-bit source, destination and weight
// value for the channel formulas, every field value (and weight) for the pairs with 16-bit pixels,
// and the worked cases.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/image/pel_ops.h"
#include "pel_model.h"

namespace {

using u8 = std::uint8_t;
using Op2 = void (*)(u8*, const u8*);
using Op3 = void (*)(u8*, const u8*, int);

// First mismatch of a long loop, so a failure reports one readable case instead of millions.
struct FirstMismatch {
  // Latches at the first failing case; what holds its text.
  bool found = false;
  std::string what;
  // Later failures are ignored once one is recorded; the loops also read found to stop early.
  void Check(bool ok, const std::string& text) {
    if (!ok && !found) {
      found = true;
      what = text;
    }
  }
};

// Always reads four bytes, so callers pass 4-byte buffers; 32 chars is more than the 11 written.
std::string Bytes4(const u8* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02X %02X %02X %02X", p[0], p[1], p[2], p[3]);
  return buf;
}

// ---- 8-bit channels: every s, d (and a) through the R8G8B8 class on 4-byte pixels ----

struct ChannelCase {
  const char* name;
  Op2 op;
  model::ChannelOp ref;
};

// Modulate and Subtract call the ApplyOp template with R8G8B8 policies directly; the other rows
// call the named functions.
const ChannelCase kChannelCases[] = {
    {"Modulate", pel::ApplyOp<pel::op::Modulate, pel::R8G8B8, pel::R8G8B8>, model::Modulate},
    {"Modulate2x", pel_Modulate2x_R8G8B8_R8G8B8, model::Modulate2x},
    {"Modulate4x", pel_Modulate4x_R8G8B8_R8G8B8, model::Modulate4x},
    {"Add", pel_Add_R8G8B8_R8G8B8, model::Add},
    {"AddSigned", pel_AddSigned_R8G8B8_R8G8B8, model::AddSigned},
    {"AddSigned2x", pel_AddSigned2x_R8G8B8_R8G8B8, model::AddSigned2x},
    {"Subtract", pel::ApplyOp<pel::op::Subtract, pel::R8G8B8, pel::R8G8B8>, model::Subtract},
    {"AddSmooth", pel_AddSmooth_R8G8B8_R8G8B8, model::AddSmooth},
};

void PrintTo(const ChannelCase& c, std::ostream* os) { *os << c.name; }

class ChannelOps : public testing::TestWithParam<ChannelCase> {};

// 256 x 256 pairs through each channel; byte 3 of the 4-byte buffers holds 0x11 in the source and
// 0x77 in the destination.
TEST_P(ChannelOps, EverySourceAndDestinationValue) {
  const ChannelCase& c = GetParam();
  FirstMismatch miss;
  // Once a mismatch is found, the remaining source values are skipped.
  for (int s = 0; s < 256 && !miss.found; ++s) {
    for (int d = 0; d < 256; ++d) {
      // Each channel sees its own pair, so a channel mix-up shows.
      const u8 src[4] = {u8(s), u8(d), u8(s ^ 0x5A), 0x11};
      // Channel 1 swaps the roles (source d, destination s), so an operator that is not symmetric,
      // such as Subtract, is checked with its arguments reversed.
      u8 dst[4] = {u8(d), u8(s), u8(d ^ 0xA5), 0x77};
      c.op(dst, src);
      // Byte 3 must stay 0x77: the source's 0x11 must not leak in, and the destination byte must
      // not be touched.
      const u8 want[4] = {u8(c.ref(s, d)), u8(c.ref(d, s)), u8(c.ref(s ^ 0x5A, d ^ 0xA5)), 0x77};
      if (std::memcmp(dst, want, 4) != 0) {
        miss.Check(false, "s=" + std::to_string(s) + " d=" + std::to_string(d) + " got " + Bytes4(dst) + " want " +
                              Bytes4(want));
      }
    }
  }
  EXPECT_FALSE(miss.found) << c.name << ": " << miss.what;
}

INSTANTIATE_TEST_SUITE_P(Pel, ChannelOps, testing::ValuesIn(kChannelCases),
                         [](const auto& p) { return std::string(p.param.name); });

struct WeightedCase {
  const char* name;
  Op3 op;
  int (*ref)(int, int, int);
};

const WeightedCase kWeightedCases[] = {
    {"FadeAdd", pel_FadeAdd_R8G8B8_R8G8B8, model::FadeAdd},
    {"Alpha", pel::Blend<pel::R8G8B8, pel::R8G8B8>, model::AlphaBlend},
};

void PrintTo(const WeightedCase& c, std::ostream* os) { *os << c.name; }

class WeightedChannelOps : public testing::TestWithParam<WeightedCase> {};

// 257 weights x 65536 pairs; a runs from 0 to 256 inclusive.
TEST_P(WeightedChannelOps, EverySourceDestinationAndWeight) {
  const WeightedCase& c = GetParam();
  FirstMismatch miss;
  for (int a = 0; a <= 256 && !miss.found; ++a) {
    for (int s = 0; s < 256; ++s) {
      for (int d = 0; d < 256; ++d) {
        const u8 src[4] = {u8(s), u8(d), u8(s ^ 0x5A), 0x11};
        u8 dst[4] = {u8(d), u8(s), u8(d ^ 0xA5), 0x77};
        c.op(dst, src, a);
        const u8 want[4] = {u8(c.ref(s, d, a)), u8(c.ref(d, s, a)), u8(c.ref(s ^ 0x5A, d ^ 0xA5, a)), 0x77};
        if (std::memcmp(dst, want, 4) != 0) {
          miss.Check(false, "a=" + std::to_string(a) + " s=" + std::to_string(s) + " d=" + std::to_string(d) +
                                " got " + Bytes4(dst) + " want " + Bytes4(want));
        }
      }
    }
  }
  EXPECT_FALSE(miss.found) << c.name << ": " << miss.what;
}

INSTANTIATE_TEST_SUITE_P(Pel, WeightedChannelOps, testing::ValuesIn(kWeightedCases),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- Every named operator, every field value of its pair ----

enum class Kind { kChannel, kFadeAdd, kAlpha };

// Channel cases use op2 and ref; FadeAdd and Alpha use op3 and the model's ApplyFadeAdd and
// ApplyAlpha, so ref stays null for them.
struct PairCase {
  std::string name;
  model::Fmt src, dst;
  Kind kind;
  Op2 op2 = nullptr;
  Op3 op3 = nullptr;
  model::ChannelOp ref = nullptr;
};

// Largest value of the format's widest field (8-bit 255, 5-6-5 green 63, 1-5-5-5 31), used as the
// loop bound so the widest field takes every value.
int FieldMax(model::Fmt f) { return f <= model::kA8R8G8B8 ? 255 : f == model::kR5G6B5 ? 63 : 31; }

// Fields from one counter, each a different bijection of it, so every field takes every value.
model::Pixel SpreadFields(model::Fmt f, int i, int top) {
  model::Pixel p;
  // The multipliers 1, 5 and 3 are odd, so i * k + c taken mod 2^bits visits every field value as
  // i runs through 2^bits values.
  p.r = (i * 1 + 0) & ((1 << model::RBits(f)) - 1);
  p.g = (i * 5 + 1) & ((1 << model::GBits(f)) - 1);
  p.b = (i * 3 + 2) & ((1 << model::BBits(f)) - 1);
  // Formats without a non-colour part get 0, the 1-5-5-5 pair (the last two enum values) gets one
  // bit, and the 4-byte formats get a full byte.
  p.top = f == model::kR8G8B8 || f == model::kR5G6B5 ? 0 : f >= model::kX1R5G5B5 ? (top & 1) : (top & 0xFF);
  return p;
}

void RunPair(const PairCase& c, FirstMismatch& miss) {
  // Channel operators take no weight, so they run once with a = 0.
  const int aLast = c.kind == Kind::kChannel ? 0 : 256;
  for (int a = 0; a <= aLast && !miss.found; ++a) {
    for (int i = 0; i <= FieldMax(c.src); ++i) {
      for (int j = 0; j <= FieldMax(c.dst); ++j) {
        // The prefill values show whether bytes beyond a pixel's width are written, because want
        // starts as a copy of dst.
        u8 src[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        u8 dst[4] = {0xCC, 0xCC, 0xCC, 0xCC};
        // The source's top bit or byte varies with both counters.
        model::Encode(c.src, SpreadFields(c.src, i, i * 37 + j), src);
        // Destination fields use other odd multipliers (1, 7, 11) of j, and its top part varies
        // with i + j.
        model::Pixel dp = SpreadFields(c.dst, 0, (i + j) * 91);
        dp.r = j & ((1 << model::RBits(c.dst)) - 1);
        dp.g = (j * 7 + 3) & ((1 << model::GBits(c.dst)) - 1);
        dp.b = (j * 11 + 5) & ((1 << model::BBits(c.dst)) - 1);
        model::Encode(c.dst, dp, dst);
        u8 want[4];
        // The model works on a copy of the same starting bytes, so kept bits and untouched bytes
        // must match.
        std::memcpy(want, dst, 4);
        switch (c.kind) {
          case Kind::kChannel:
            c.op2(dst, src);
            model::ApplyChannelOp(c.ref, c.src, src, c.dst, want);
            break;
          case Kind::kFadeAdd:
            c.op3(dst, src, a);
            model::ApplyFadeAdd(c.src, src, c.dst, want, a);
            break;
          case Kind::kAlpha:
            c.op3(dst, src, a);
            model::ApplyAlpha(c.src, src, c.dst, want, a);
            break;
        }
        if (std::memcmp(dst, want, 4) != 0) {
          miss.Check(false, "a=" + std::to_string(a) + " src " + Bytes4(src) + " got " + Bytes4(dst) + " want " +
                                Bytes4(want));
        }
      }
    }
  }
}

// Stringizing and pasting build the name, the function and the model op, so CH(Add, R5G6B5,
// R8G8B8) gives "Add_R5G6B5_R8G8B8", pel_Add_R5G6B5_R8G8B8 and model::Add.
#define CH(Op, S, D) PairCase{#Op "_" #S "_" #D, model::k##S, model::k##D, Kind::kChannel, pel_##Op##_##S##_##D, nullptr, model::Op}
#define FA(S, D) PairCase{"FadeAdd_" #S "_" #D, model::k##S, model::k##D, Kind::kFadeAdd, nullptr, pel_FadeAdd_##S##_##D}
#define AL(S, D) PairCase{"Alpha_" #S "_" #D, model::k##S, model::k##D, Kind::kAlpha, nullptr, pel_Alpha_##S##_##D}
#define TO16(M, Op, S) M(Op, S, R5G6B5), M(Op, S, X1R5G5B5), M(Op, S, A1R5G5B5)
// 4 sources x (R8G8B8 plus the three 16-bit destinations) = 16 pairs.
#define ALL16(M, Op) M(Op, R8G8B8, R8G8B8), TO16(M, Op, R8G8B8), M(Op, R5G6B5, R8G8B8), TO16(M, Op, R5G6B5), \
  M(Op, X1R5G5B5, R8G8B8), TO16(M, Op, X1R5G5B5), M(Op, A1R5G5B5, R8G8B8), TO16(M, Op, A1R5G5B5)

// Modulate and Subtract list no R8G8B8 -> R8G8B8 pair; that pair is covered by ChannelOps. Alpha
// lists 13 pairs, and FadeAdd all 16.
const PairCase kPairCases[] = {
    TO16(CH, Modulate, R8G8B8), TO16(CH, Modulate, R5G6B5), TO16(CH, Modulate, X1R5G5B5), TO16(CH, Modulate, A1R5G5B5),
    ALL16(CH, Modulate2x), ALL16(CH, Modulate4x), ALL16(CH, Add), ALL16(CH, AddSigned), ALL16(CH, AddSigned2x),
    ALL16(CH, AddSmooth),
    TO16(CH, Subtract, R8G8B8), CH(Subtract, R5G6B5, R8G8B8), TO16(CH, Subtract, R5G6B5),
    CH(Subtract, X1R5G5B5, R8G8B8), TO16(CH, Subtract, X1R5G5B5), CH(Subtract, A1R5G5B5, R8G8B8),
    TO16(CH, Subtract, A1R5G5B5),
    FA(R8G8B8, R8G8B8), FA(R8G8B8, R5G6B5), FA(R8G8B8, X1R5G5B5), FA(R8G8B8, A1R5G5B5),
    FA(R5G6B5, R8G8B8), FA(R5G6B5, R5G6B5), FA(R5G6B5, X1R5G5B5), FA(R5G6B5, A1R5G5B5),
    FA(X1R5G5B5, R8G8B8), FA(X1R5G5B5, R5G6B5), FA(X1R5G5B5, X1R5G5B5), FA(X1R5G5B5, A1R5G5B5),
    FA(A1R5G5B5, R8G8B8), FA(A1R5G5B5, R5G6B5), FA(A1R5G5B5, X1R5G5B5), FA(A1R5G5B5, A1R5G5B5),
    AL(R8G8B8, R5G6B5), AL(R8G8B8, X1R5G5B5), AL(R8G8B8, A1R5G5B5), AL(A8R8G8B8, A1R5G5B5),
    AL(R5G6B5, R8G8B8), AL(R5G6B5, X1R5G5B5), AL(R5G6B5, A1R5G5B5),
    AL(A1R5G5B5, R8G8B8), AL(A1R5G5B5, X1R5G5B5),
    AL(X1R5G5B5, R8G8B8), AL(X1R5G5B5, R5G6B5), AL(X1R5G5B5, X1R5G5B5), AL(X1R5G5B5, A1R5G5B5),
};

#undef ALL16
#undef TO16
#undef AL
#undef FA
#undef CH

void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

class PairOps : public testing::TestWithParam<PairCase> {};

TEST_P(PairOps, EveryFieldValueMatchesTheModel) {
  FirstMismatch miss;
  RunPair(GetParam(), miss);
  EXPECT_FALSE(miss.found) << GetParam().name << ": " << miss.what;
}

INSTANTIATE_TEST_SUITE_P(Pel, PairOps, testing::ValuesIn(kPairCases),
                         [](const auto& p) { return p.param.name; });

// The 4-byte policies give the R8G8B8-class results on bytes 0-2 and keep byte 3.
TEST(PelOps, FourBytePoliciesActLikeTheR8G8B8Class) {
  // A fixed-seed linear congruential generator, so every run sees the same 20000 triples.
  std::uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int n = 0; n < 20000; ++n) {
    const std::uint32_t sv = next(), dv = next();
    // a covers 0 to 256.
    const int a = static_cast<int>(next() % 257);
    u8 src[4], d3[4], d4[4], e3[4], e4[4];
    std::memcpy(src, &sv, 4);
    std::memcpy(d3, &dv, 4);
    std::memcpy(d4, &dv, 4);
    std::memcpy(e3, &dv, 4);
    std::memcpy(e4, &dv, 4);
    // The R8G8B8 form writes only bytes 0-2 of the 4-byte buffer, so byte 3 keeps dv's byte; the
    // X8R8G8B8 form must match on all four bytes.
    pel_AddSmooth_R8G8B8_R8G8B8(d3, src);
    pel::ApplyOp<pel::op::AddSmooth, pel::X8R8G8B8, pel::X8R8G8B8>(d4, src);
    ASSERT_EQ(0, std::memcmp(d3, d4, 4));
    pel::Blend<pel::R8G8B8, pel::R8G8B8>(e3, src, a);
    pel::Blend<pel::A8R8G8B8, pel::A8R8G8B8>(e4, src, a);
    ASSERT_EQ(0, std::memcmp(e3, e4, 4));
    ASSERT_EQ(e4[3], u8(dv >> 24));
  }
}

// ---- Worked cases ----

u8* W16(u8* p, int w) {
  p[0] = u8(w);
  p[1] = u8(w >> 8);
  return p;
}

struct Channel8Case {
  const char* what;
  Op2 op;
  int s, d, want;
};

TEST(PelOps, ChannelWorkedCases) {
  // Examples: 255*255/256 = 254; 2*(100+100)-256 = 144; 2*120-256 < 0 clamps to 0; 2*400-256 = 544
  // clamps to 255; AddSmooth with d = 255 adds (1*77)/256 = 0.
  const Channel8Case cases[] = {
      {"Modulate 255 255", pel::ApplyOp<pel::op::Modulate, pel::R8G8B8, pel::R8G8B8>, 255, 255, 254},
      {"Modulate2x 128 128", pel_Modulate2x_R8G8B8_R8G8B8, 128, 128, 128},
      {"Modulate4x 64 64", pel_Modulate4x_R8G8B8_R8G8B8, 64, 64, 64},
      {"Add 200 100", pel_Add_R8G8B8_R8G8B8, 200, 100, 255},
      {"Subtract 100 from 50", pel::ApplyOp<pel::op::Subtract, pel::R8G8B8, pel::R8G8B8>, 100, 50, 0},
      {"AddSigned2x 100 100", pel_AddSigned2x_R8G8B8_R8G8B8, 100, 100, 144},
      {"AddSigned2x 60 60", pel_AddSigned2x_R8G8B8_R8G8B8, 60, 60, 0},
      {"AddSigned2x 200 200", pel_AddSigned2x_R8G8B8_R8G8B8, 200, 200, 255},
      {"AddSmooth d=0", pel_AddSmooth_R8G8B8_R8G8B8, 77, 0, 77},
      {"AddSmooth d=255", pel_AddSmooth_R8G8B8_R8G8B8, 77, 255, 255},
  };
  // Three-byte buffers filled with one value; bytes 0 and 2 are checked.
  for (const auto& c : cases) {
    const u8 src[3] = {u8(c.s), u8(c.s), u8(c.s)};
    u8 dst[3] = {u8(c.d), u8(c.d), u8(c.d)};
    c.op(dst, src);
    EXPECT_EQ(dst[0], c.want) << c.what;
    EXPECT_EQ(dst[2], c.want) << c.what;
  }
}

// Per channel d + s - 128: 100+100 -> 72, 200+20 -> 92, 10+10 -> -108 clamps to 0.
TEST(PelOps, AddSignedWorksOnEachChannelApart) {
  const u8 src[3] = {100, 20, 10};
  u8 dst[3] = {100, 200, 10};
  pel_AddSigned_R8G8B8_R8G8B8(dst, src);
  EXPECT_EQ(dst[0], 72);
  EXPECT_EQ(dst[1], 92);
  EXPECT_EQ(dst[2], 0);
}

// a = 0 leaves d*256/256 + s, which is Add; a = 256 zeroes the destination term, leaving the
// source.
TEST(PelOps, FadeAddLimits) {
  for (int s : {0, 1, 100, 255}) {
    for (int d : {0, 1, 100, 255}) {
      u8 src[3] = {u8(s), u8(s), u8(s)};
      u8 fade0[3] = {u8(d), u8(d), u8(d)}, add[3] = {u8(d), u8(d), u8(d)}, fade256[3] = {u8(d), u8(d), u8(d)};
      pel_FadeAdd_R8G8B8_R8G8B8(fade0, src, 0);
      pel_Add_R8G8B8_R8G8B8(add, src);
      pel_FadeAdd_R8G8B8_R8G8B8(fade256, src, 256);
      EXPECT_EQ(0, std::memcmp(fade0, add, 3)) << s << " " << d;
      EXPECT_EQ(0, std::memcmp(fade256, src, 3)) << s << " " << d;
    }
  }
}

TEST(PelOps, SixteenBitWorkedCases) {
  u8 a[2], b[2];
  // red 16, green 32, blue 16 added to itself: 128 + 128 clamps to 255 in each channel.
  pel_Add_R5G6B5_R5G6B5(W16(a, (16 << 11) | (32 << 5) | 16), W16(b, (16 << 11) | (32 << 5) | 16));
  EXPECT_EQ(model::Word16(a), 0xFFFF);

  u8 black[3] = {0, 0, 0};
  // Widening 31, 63, 31 gives 248, 252, 248, and adding them to black keeps them.
  pel_Add_R5G6B5_R8G8B8(black, W16(a, 0xFFFF));
  EXPECT_EQ(black[0], 248);
  EXPECT_EQ(black[1], 252);
  EXPECT_EQ(black[2], 248);

  // Green 31 of an A1R5G5B5 pixel widens like X1R5G5B5: adding black keeps every field.
  for (int w : {0x83E0, 0x03E0, 0xFFFF, 0x7FFF, 0x8000, 0x1234}) {
    // Adding 0 widens and narrows each field exactly, and bit 15 is kept; 0x83E0 has bit 15 set
    // and green 31.
    pel_Add_A1R5G5B5_A1R5G5B5(W16(a, w), W16(b, 0));
    EXPECT_EQ(model::Word16(a), w);
  }

  // White over black at a = 128 into 5-6-5 blends the fields: red 15, green 31, blue 15.
  const u8 white[3] = {255, 255, 255};
  // Source fields 255 >> 3 = 31 and 255 >> 2 = 63; (31 * 128) >> 8 = 15 and (63 * 128) >> 8 = 31,
  // with a zero destination term.
  pel_Alpha_R8G8B8_R5G6B5(W16(a, 0), white, 128);
  EXPECT_EQ(model::Word16(a), (15 << 11) | (31 << 5) | 15);
}

TEST(PelOps, AlphaOfA8R8G8B8IgnoresTheFourthByte) {
  for (int alpha : {0, 127, 128, 255}) {
    const u8 src[4] = {200, 100, 50, u8(alpha)};
    u8 x[2], y[2];
    // The weight is the argument 77, not byte 3; both forms keep bit 15 of 0x8123 and blend the
    // same fields, so equal words show that byte 3 has no effect.
    pel_Alpha_A8R8G8B8_A1R5G5B5(W16(x, 0x8123), src, 77);
    pel_Alpha_R8G8B8_X1R5G5B5(W16(y, 0x8123), src, 77);
    EXPECT_EQ(model::Word16(x), model::Word16(y));
  }
}

TEST(PelOps, NonColourBitsSurviveAnyWeight) {
  // A weight outside 0..256 must not reach bit 15 or byte 3.
  u8 w[2];
  const u8 src[3] = {255, 255, 255};
  for (int a : {-1000, -1, 257, 100000}) {
    // Only bit 15 and byte 3 are checked here; a clear bit 15 must stay clear, and a set one must
    // stay set.
    pel_FadeAdd_R8G8B8_X1R5G5B5(W16(w, 0x0000), src, a);
    EXPECT_EQ(model::Word16(w) & 0x8000, 0) << a;
    pel_Alpha_R8G8B8_A1R5G5B5(W16(w, 0x8000), src, a);
    EXPECT_EQ(model::Word16(w) & 0x8000, 0x8000) << a;
    u8 d4[4] = {1, 2, 3, 0x42};
    pel_FadeAdd_R8G8B8_R8G8B8(d4, src, a);
    EXPECT_EQ(d4[3], 0x42) << a;
  }
}

}  // namespace
