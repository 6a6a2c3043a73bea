// Both generators against small models written from their rules.
#include "support/random.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The combined generator: two multiplicative congruential components, outputs built from
// their bits.
struct CombinedModel {
  // The test requires sup_Rand's first values to follow from this state, so the real generator
  // must not be used before that test.
  unsigned long long s1 = 11, s2 = 21;
  void Step() {
    // Both states stay below their moduli, under 2^31, so each product stays under 2^47 and fits
    // the 64-bit type.
    s1 = s1 * 40014 % 2147483563;
    s2 = s2 * 40692 % 2147483399;
  }
  std::uint32_t Rand() {
    Step();
    // The high half is s1/32768, at most 65535 since s1 < 2147483563. The % binds only to
    // s2/16384, whose range up to 131071 is cut to 16 bits for the low half.
    return static_cast<std::uint32_t>(((s1 / 32768) * 65536) + (s2 / 16384) % 65536);
  }
  std::uint32_t Rand31() {
    Step();
    // Keeping 15 bits bounds the result by 32767*65536+65535 = 2^31-1.
    unsigned long long bits15to29 = (s1 / 32768) % 32768;  // bits 15..29 of s1
    return static_cast<std::uint32_t>(bits15to29 * 65536 + (s2 / 16384) % 65536);
  }
};

// Subtract with borrow from the algorithm text, with plain arithmetic instead of wrapping.
struct LaggedModel {
  // Each call moves both lags i and j down by one, since adding 42 mod 43 is subtracting 1, so
  // they keep their distance of 21 apart.
  std::vector<long long> t = std::vector<long long>(43);
  int i = 42, j = 21;
  long long borrow = 0, weyl = 7654321, pending = 0;
  static constexpr long long kMod = 4294967296LL;

  void Seed(std::uint32_t seed) {
    // For example, seed 12345678 gives v=12345678, q=1234 and r=5678, so a=13, b=35, c=57 and
    // d=79.
    long long v = seed % 268435456;
    long long q = (v / 10000) % 16384, r = v % 10000;
    long long a = q / 100 + 1, b = q % 100 + 1, c = r / 100 + 1, d = r % 100 + 1;
    for (long long& word : t) {
      word = 0;
      for (int n = 0; n < 32; ++n) {
        // Each table word takes 32 bits, one per round of two small recurrences, one mod 179 and
        // one mod 169. A bit is set when (a*b)%64 >= 32.
        long long x = ((c * b) % 179) * d % 179;
        d = c;
        c = b;
        b = x;
        a = (53 * a + 1) % 169;
        word = word * 2 + (((a * b) % 64) >= 32 ? 1 : 0);
      }
    }
    i = 42;
    j = 21;
    borrow = 0;
    weyl = 7654321;
    // Next returns the value computed on the previous call. This priming call fills pending, so
    // the first compared output is a real one and not 0.
    Next();
  }
  long long Next() {
    // A negative difference is wrapped into 0..2^32-1, sets the borrow and is then reduced by 5
    // more mod 2^32.
    long long x = t[j] - t[i] - borrow;
    if (x < 0) {
      x += kMod;
      borrow = 1;
      x = (x - 5 + kMod) % kMod;
    } else {
      borrow = 0;
    }
    t[i] = x;
    i = (i + 42) % 43;
    j = (j + 42) % 43;
    // The double modulo keeps the value non-negative after subtracting the constant.
    weyl = ((weyl - 362436069) % kMod + kMod) % kMod;
    long long out = pending;
    pending = ((x - weyl) % kMod + kMod) % kMod;
    return out;
  }
};

// Every combined-generator test starts from the first value of the process: the tests of this
// file run the whole sequence in one place.
TEST(CombinedGenerator, SequenceFromStartMatchesModel) {
  CombinedModel model;
  // The first three values are fixed by the starting state.
  for (int n = 0; n < 3; ++n) EXPECT_EQ(sup_Rand(), model.Rand()) << n;
  for (int n = 0; n < 1000; ++n) {
    switch (n % 5) {
      case 0: EXPECT_EQ(sup_Rand(), model.Rand()) << n; break;
      case 1: EXPECT_EQ(sup_Rand31(), model.Rand31()) << n; break;
      case 2: {
        // sup_RandN(n) must equal a 31-bit draw mod n.
        std::uint32_t expected = model.Rand31() % 1000;
        EXPECT_EQ(sup_RandN(1000), expected) << n;
        break;
      }
      case 3: {
        std::uint32_t r = model.Rand();
        float f = sup_RandFloat();
        // The low 23 bits over 2^23, so the result lies in [0,1).
        EXPECT_EQ(f, static_cast<float>(r % 8388608) / 8388608.0f) << n;
        EXPECT_GE(f, 0.0f);
        EXPECT_LT(f, 1.0f);
        break;
      }
      default: {
        model.Step();
        // 20 bits of s1 times 2^32 plus s2 (below 2^31) stays under 2^52, so dividing by 2^52
        // keeps the result below 1.
        double expected = (static_cast<double>((model.s1 / 2048) % 1048576) * 4294967296.0 +
                           static_cast<double>(model.s2)) / 4503599627370496.0;
        double d = sup_RandDouble();
        EXPECT_EQ(d, expected) << n;
        EXPECT_GE(d, 0.0);
        EXPECT_LT(d, 1.0);
        break;
      }
    }
  }
  // A bound of 1 always yields 0 but still advances the generator one step, which the model
  // mirrors.
  for (int n = 0; n < 100; ++n) {
    EXPECT_EQ(sup_RandN(1), 0u);
    model.Step();
  }
  EXPECT_EQ(sup_RandN(0), 0u);  // no division by zero
  // A bound of 0 also consumes a step, so the next sup_Rand stays in line only because of this
  // Step.
  model.Step();
  EXPECT_EQ(sup_Rand(), model.Rand());
}

TEST(LaggedGenerator, KnownSeedsMatchModel) {
  for (std::uint32_t seed : {0u, 1u, 12345678u, 0xFFFFFFFFu, 0x1234ABCDu}) {
    LaggedModel model;
    model.Seed(seed);
    sup_SwbInit(seed);
    for (int n = 0; n < 500; ++n) {
      ASSERT_EQ(sup_SwbNext(), static_cast<std::uint32_t>(model.Next())) << seed << " " << n;
    }
  }
}

TEST(LaggedGenerator, BoundedAndThirtyOneBitForms) {
  LaggedModel model;
  model.Seed(987654321u);
  sup_SwbInit(987654321u);
  for (int n = 0; n < 200; ++n) {
    // Reducing pending before Next models sup_SwbNext31 as the full output mod 2^31.
    model.pending %= 2147483648LL;
    EXPECT_EQ(sup_SwbNext31(), static_cast<std::uint32_t>(model.Next())) << n;
    EXPECT_EQ(sup_SwbNextN(97), static_cast<std::uint32_t>(model.Next() % 97)) << n;
  }
  EXPECT_EQ(sup_SwbNextN(0), 0u);
}

}  // namespace
