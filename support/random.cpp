/*
 * Two process-wide generators, each with its own state and mutex. The congruential one steps both
 * components on every draw and merges their bits; the float and double draws put random bits into
 * the mantissa of a number in [1, 2) and subtract 1. The lagged one is seeded with 0 on its first
 * draw unless sup_SwbInit ran first, and each step returns the value the step before it made.
 */
#include "support/random.h"

#include <bit>
#include <mutex>

namespace {

// Combined multiplicative congruential generator: the two components of L'Ecuyer's combined
// generator, their bits merged into the output.
struct Combined {
  std::uint32_t s1 = 11;
  std::uint32_t s2 = 21;

  void Step() {
    s1 = static_cast<std::uint32_t>(std::uint64_t{s1} * 40014u % 2147483563u);
    s2 = static_cast<std::uint32_t>(std::uint64_t{s2} * 40692u % 2147483399u);
  }
  std::uint32_t Low16() const { return (s2 >> 14) & 0xFFFFu; }
};

std::mutex g_combinedMutex;
Combined g_combined;

// Subtract with borrow, lags 22 and 43, modulo 2^32 - 5, plus a Weyl sequence.
struct Lagged {
  static constexpr int kWords = 43;
  std::uint32_t table[kWords] = {};
  int i = 42;
  int j = 21;
  std::uint32_t borrow = 0;
  std::uint32_t weyl = 7654321;
  std::uint32_t pending = 0;

  // x is table[j] - table[i] - borrow modulo 2^32; a borrow takes 5 more off. Both indices walk
  // down from 42 and 21 and wrap from 0 to 42.
  std::uint32_t Step() {
    std::uint32_t x = table[j] - table[i] - borrow;
    bool borrowed = std::uint64_t{table[i]} + borrow > table[j];
    borrow = borrowed ? 1 : 0;
    if (borrowed) x -= 5;
    table[i] = x;
    i = i == 0 ? kWords - 1 : i - 1;
    j = j == 0 ? kWords - 1 : j - 1;
    weyl -= 362436069u;
    // Returns the value made one step earlier and keeps this step's value for the next call.
    std::uint32_t out = pending;
    pending = x - weyl;
    return out;
  }

  void Seed(std::uint32_t seed) {
    // Seed 0 gives a = b = c = d = 1; each table word is then filled from bit 31 down, one bit per
    // round.
    std::uint32_t v = seed & 0x0FFFFFFFu;
    std::uint32_t q = (v / 10000) & 0x3FFF;
    std::uint32_t r = v % 10000;
    std::uint32_t a = q / 100 + 1, b = q % 100 + 1, c = r / 100 + 1, d = r % 100 + 1;
    for (std::uint32_t& word : table) {
      word = 0;
      for (int bit = 31; bit >= 0; --bit) {
        std::uint32_t t = (c * b) % 179 * d % 179;
        d = c;
        c = b;
        b = t;
        a = (53 * a + 1) % 169;
        if (((a * b) & 63) >= 32) word |= 1u << bit;
      }
    }
    i = 42;
    j = 21;
    borrow = 0;
    weyl = 7654321;
    // The reset and one step prime pending, so the first draw after seeding is a generated value.
    Step();
  }
};

// The fixed starting state before any sup_SwbInit: the state of seed 0.
constexpr std::uint32_t kDefaultSwbSeed = 0;

std::mutex g_laggedMutex;
Lagged g_lagged;
bool g_laggedSeeded = false;

// Called only with g_laggedMutex held, so the flag check needs no lock of its own.
Lagged& SeededLagged() {
  if (!g_laggedSeeded) {
    g_lagged.Seed(kDefaultSwbSeed);
    g_laggedSeeded = true;
  }
  return g_lagged;
}

}  // namespace

std::uint32_t sup_Rand() {
  std::lock_guard lock(g_combinedMutex);
  g_combined.Step();
  // s1 is below 2^31, so its top 16 bits fill bits 16 to 31 of the result.
  return ((g_combined.s1 >> 15) << 16) | g_combined.Low16();
}

std::uint32_t sup_Rand31() {
  std::lock_guard lock(g_combinedMutex);
  g_combined.Step();
  // Bits 15 to 29 of s1 move to bits 16 to 30, leaving bit 31 clear.
  return ((g_combined.s1 & 0x3FFF8000u) << 1) | g_combined.Low16();
}

std::uint32_t sup_RandN(std::uint32_t n) {
  std::uint32_t value = sup_Rand31();
  return n == 0 ? 0 : value % n;
}

float sup_RandFloat() {
  // 23 random mantissa bits under the exponent of 1.0 give a value in [1, 2), in steps of 2^-23.
  std::uint32_t bits = (sup_Rand() & 0x7FFFFFu) | 0x3F800000u;
  return std::bit_cast<float>(bits) - 1.0f;
}

double sup_RandDouble() {
  std::uint32_t high, low;
  {
    std::lock_guard lock(g_combinedMutex);
    g_combined.Step();
    // 20 bits of s1 and all 32 bits of s2 make the 52-bit mantissa of a double in [1, 2).
    high = ((g_combined.s1 >> 11) & 0xFFFFFu) | 0x3FF00000u;
    low = g_combined.s2;
  }
  return std::bit_cast<double>((std::uint64_t{high} << 32) | low) - 1.0;
}

void sup_SwbInit(std::uint32_t seed) {
  std::lock_guard lock(g_laggedMutex);
  g_lagged.Seed(seed);
  g_laggedSeeded = true;
}

std::uint32_t sup_SwbNext() {
  std::lock_guard lock(g_laggedMutex);
  return SeededLagged().Step();
}

std::uint32_t sup_SwbNext31() {
  std::lock_guard lock(g_laggedMutex);
  Lagged& lagged = SeededLagged();
  // pending is the value this Step returns, so clearing its top bit keeps the result below 2^31.
  lagged.pending &= 0x7FFFFFFFu;
  return lagged.Step();
}

std::uint32_t sup_SwbNextN(std::uint32_t n) {
  std::uint32_t value = sup_SwbNext();
  return n == 0 ? 0 : value % n;
}
