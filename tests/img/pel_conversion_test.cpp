// Conversions between the pixel types against a small model written from the rules: the bit
// layouts of the eight types and round-half-up(v * (2^d - 1) / (2^s - 1)) per channel, alpha at
// its maximum from a type without alpha, the target's padding bits kept.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <tuple>

#include "img/pel.h"
#include "pel_model.h"

namespace g = tavol::g;
using std::uint32_t;

namespace {

using namespace pel_model;

// ---- the code under test, by format id ----

template <class F>
void with_type(int id, F&& f) {
  // ASSERT_TRUE returns only from this helper, so an id that visit_pixel_type reports as unknown
  // fails the test while the caller carries on. For a known id, f is called with a pixel object of
  // that id's concrete type.
  ASSERT_TRUE(g::visit_pixel_type(id, f));
}

// The two nested visits give a source pixel and a target pixel of the concrete types. The target
// is loaded with old before from(s), so whatever padding bits from() keeps show up in the returned
// value.
uint32_t convert(int from, uint32_t v, int to, uint32_t old) {
  uint32_t out = 0;
  with_type(from, [&](auto s) {
    with_type(to, [&](auto d) {
      s.set_value(v);
      d.set_value(old);
      d.from(s);
      out = d.value();
    });
  });
  return out;
}

// Sources: every value of the 16-bit types, a fixed-seed sample of the wider ones; targets start
// from a random value so that what the padding keeps shows.
TEST(PelConversion, EveryPairAgainstTheModel) {
  // A fixed seed makes a failure repeat with the same values on every run.
  std::mt19937 rng(2024);
  for (int from = 1; from <= 8; ++from) {
    for (int to = 1; to <= 8; ++to) {
      // A 2-byte type has only 65536 values, so each one is tried. The 3- and 4-byte types get
      // 40000 values from rng. Both cases draw old from rng.
      const bool all = kLayouts[from].bytes == 2;
      const int count = all ? 65536 : 40000;
      for (int i = 0; i < count; ++i) {
        // mask_of keeps only the bytes the source type has: 0xFFFF for the 16-bit types, 0xFFFFFF
        // for Rgb888, all 32 bits for the 4-byte types.
        const uint32_t v = (all ? static_cast<uint32_t>(i) : rng()) & mask_of(from);
        const uint32_t old = rng() & mask_of(to);
        const uint32_t want = model_convert(from, v, to, old);
        const uint32_t got = convert(from, v, to, old);
        // FAIL ends the whole test at the first mismatch, which avoids millions of repeated
        // messages, and prints the values in hex.
        if (got != want) {
          FAIL() << "from " << from << " to " << to << " value " << std::hex << v << " old " << old << ": got " << got
                 << " want " << want;
        }
      }
    }
  }
}

// The row forms (plain, and the build for the processor's widest vectors) give what the model
// gives pixel by pixel, over rows long enough for the vector loops and their tails.
TEST(PelConversion, RowFormsMatchTheModel) {
  std::mt19937 rng(7);
  for (int from = 1; from <= 8; ++from) {
    for (int to = 1; to <= 8; ++to) {
      with_type(from, [&](auto s0) {
        with_type(to, [&](auto d0) {
          using S = decltype(s0);
          using D = decltype(d0);
          // 203 is odd, so no power-of-two vector width divides it, and each row form must handle
          // a tail.
          constexpr int n = 203;
          S src[n];
          // plain and fast start from the same old values, so both must keep the same padding bits
          // for the model to match.
          D plain[n], fast[n];
          uint32_t old[n];
          for (int i = 0; i < n; ++i) {
            src[i].set_value(rng() & mask_of(from));
            old[i] = rng() & mask_of(to);
            plain[i].set_value(old[i]);
            fast[i].set_value(old[i]);
          }
          // Both row forms get identical arguments (target, source, count), so any difference
          // between them comes from the conversion itself.
          g::convert_row(plain, src, n);
          g::convert_row_fast(fast, src, n);
          for (int i = 0; i < n; ++i) {
            const uint32_t want = model_convert(from, src[i].value(), to, old[i]);
            ASSERT_EQ(plain[i].value(), want) << from << " -> " << to << " at " << i;
            ASSERT_EQ(fast[i].value(), want) << from << " -> " << to << " at " << i;
          }
        });
      });
    }
  }
}

// Each named conversion converts as the model says.
template <class D, class S>
void check_named(void (D::*member)(const S&)) {
  // Kind ids run from 1 to 8, so D::kId * 16 + S::kId is distinct for each pair and gives each
  // conversion its own sequence.
  std::mt19937 rng(D::kId * 16 + S::kId);
  for (int i = 0; i < 5000; ++i) {
    S s;
    D d;
    s.set_value(rng() & mask_of(S::kId));
    const uint32_t old = rng() & mask_of(D::kId);
    d.set_value(old);
    (d.*member)(s);
    ASSERT_EQ(d.value(), model_convert(S::kId, s.value(), D::kId, old)) << D::kId << " from " << S::kId;
  }
}

TEST(PelConversion, NamedConversions) {
  using namespace g;
  check_named(&Rgb888::from_Rgb565);
  check_named(&Rgb888::from_Rgbx5551);
  check_named(&Rgb888::from_Rgbx4444);
  check_named(&Rgba8888::from_Rgb888);
  check_named(&Rgba8888::from_Rgb565);
  check_named(&Rgba8888::from_Rgba5551);
  check_named(&Rgba8888::from_Rgbx5551);
  check_named(&Rgba8888::from_Rgba4444);
  check_named(&Rgba8888::from_Rgbx4444);
  check_named(&Rgbx8888::from_Rgb565);
  check_named(&Rgbx8888::from_Rgba5551);
  check_named(&Rgb565::from_Rgb888);
  check_named(&Rgb565::from_Rgbx8888);
  check_named(&Rgb565::from_Rgbx5551);
  check_named(&Rgb565::from_Rgbx4444);
  check_named(&Rgba5551::from_Rgb888);
  check_named(&Rgba5551::from_Rgba8888);
  check_named(&Rgba5551::from_Rgbx8888);
  check_named(&Rgba5551::from_Rgb565);
  check_named(&Rgba5551::from_Rgbx5551);
  check_named(&Rgba5551::from_Rgba4444);
  check_named(&Rgba5551::from_Rgbx4444);
  check_named(&Rgbx5551::from_Rgb888);
  check_named(&Rgbx5551::from_Rgbx8888);
  check_named(&Rgbx5551::from_Rgb565);
  check_named(&Rgbx5551::from_Rgba5551);
  check_named(&Rgbx5551::from_Rgbx4444);
  check_named(&Rgbx4444::from_Rgb888);
  check_named(&Rgbx4444::from_Rgbx8888);
  check_named(&Rgbx4444::from_Rgb565);
  check_named(&Rgbx4444::from_Rgbx5551);
  check_named(&Rgbx4444::from_Rgba4444);
  check_named(&Rgba4444::from_Rgb888);
  check_named(&Rgba4444::from_Rgba8888);
  check_named(&Rgba4444::from_Rgbx8888);
  check_named(&Rgba4444::from_Rgb565);
  check_named(&Rgba4444::from_Rgbx5551);
  check_named(&Rgba4444::from_Rgba5551);
  check_named(&Rgba4444::from_Rgbx4444);
}

// Each conversion is checked twice: through the function named for its source type, and through
// convert_from, which takes the source id.
TEST(PelConversion, ValueConversionsBySourceType) {
  using Fn = int (*)(const void*, int);
  const std::tuple<int, Fn> sources[] = {
      {g::kFmtRgb888, g::convert_from_Rgb888},     {g::kFmtRgbx8888, g::convert_from_Rgbx8888},
      {g::kFmtRgba8888, g::convert_from_Rgba8888}, {g::kFmtRgb565, g::convert_from_Rgb565},
      {g::kFmtRgbx5551, g::convert_from_Rgbx5551}, {g::kFmtRgba5551, g::convert_from_Rgba5551},
      {g::kFmtRgbx4444, g::convert_from_Rgbx4444}, {g::kFmtRgba4444, g::convert_from_Rgba4444},
  };
  std::mt19937 rng(99);
  for (auto [from, fn] : sources) {
    for (int i = 0; i < 3000; ++i) {
      const uint32_t v = rng() & mask_of(from);
      // Target ids run past the eight pixel types. Ids 0, 9, 10 and 11 are expected to give 0.
      for (int to = 0; to <= 11; ++to) {
        uint32_t want;
        if (to == from) {
          want = from == g::kFmtRgbx8888 ? v & 0xFFFFFF : v;  // unchanged, Rgbx8888's padding cleared
        } else if (to >= 1 && to <= 8) {
          // With old 0 the model leaves the target's padding bits zero, so these conversions are
          // expected to set no padding.
          want = model_convert(from, v, to, 0);
        } else {
          want = 0;
        }
        // The functions return int. Casting to uint32_t lets a result with the top bit set, such
        // as an Rgba8888 alpha of 128 or more, compare with the model's unsigned value.
        ASSERT_EQ(static_cast<uint32_t>(fn(&v, to)), want) << from << " -> " << to << " of " << v;
        ASSERT_EQ(static_cast<uint32_t>(g::convert_from(from, &v, to)), want);
      }
    }
  }
  const uint32_t v = 0x1234;
  // A source id outside 1 to 8 gives 0 whatever the target.
  for (int id : {0, 9, 10, 11, 12}) EXPECT_EQ(g::convert_from(id, &v, g::kFmtRgb888), 0);
}

TEST(PelConversion, RuleEdgeCases) {
  const uint32_t red = 0xF800, green = 0x07E0, green1 = 1 << 5;
  EXPECT_EQ(g::convert_from_Rgb565(&red, g::kFmtRgb888), 0xFF0000);
  EXPECT_EQ(g::convert_from_Rgb565(&green, g::kFmtRgb888), 0x00FF00);
  // Green 1 of 6 bits gives round(1 * 255 / 63) = round(4.05) = 4, hence 0x000400.
  EXPECT_EQ(g::convert_from_Rgb565(&green1, g::kFmtRgb888), 0x000400);
  const uint32_t g2 = 2 << 8, g3 = 3 << 8;
  // From 8 to 6 bits, 2 gives 2 * 63 / 255 = 0.49, which rounds to 0. The value 3 gives 0.74,
  // which rounds to 1.
  EXPECT_EQ(g::convert_from_Rgb888(&g2, g::kFmtRgb565), 0);
  EXPECT_EQ(g::convert_from_Rgb888(&g3, g::kFmtRgb565), 1 << 5);
  const uint32_t a127 = 127u << 24, a128 = 128u << 24;
  // Alpha from 8 bits to 1 bit: 127 / 255 = 0.498 rounds to 0 and 128 / 255 = 0.502 rounds to 1.
  // The alpha bit is bit 15.
  EXPECT_EQ(g::convert_from_Rgba8888(&a127, g::kFmtRgba5551) >> 15, 0);
  EXPECT_EQ(g::convert_from_Rgba8888(&a128, g::kFmtRgba5551) >> 15, 1);
  const uint32_t black = 0;
  // Rgb888 has no alpha, so the Rgba4444 alpha field is set to its maximum 15, giving 0xF000 for
  // black.
  EXPECT_EQ(g::convert_from_Rgb888(&black, g::kFmtRgba4444), 0xF000);
  const uint32_t alphaBit = 0x8000;
  EXPECT_EQ(static_cast<uint32_t>(g::convert_from_Rgba5551(&alphaBit, g::kFmtRgba8888)), 0xFF000000u);
  // The target starts with only its padding bit 0x8000 set. White fills the 15 colour bits and the
  // padding bit stays, giving 0xFFFF.
  g::Rgbx5551 keep = g::Rgbx5551::make(0x8000);
  keep.from_Rgb888(g::Rgb888::make(0xFFFFFF));
  EXPECT_EQ(keep.value(), 0xFFFFu);
  const uint32_t any = 0xBEEF;
  EXPECT_EQ(g::convert_from_Rgb565(&any, g::kFmtIndex8), 0);
  const int fiveToEight[] = {0, 8, 16, 25, 33};
  // From 5 to 8 bits, v * 255 / 31 is 8.2, 16.5, 24.7 and 32.9 for v from 1 to 4, which round to
  // 8, 16, 25 and 33. At 30 it is 246.8, which rounds to 247.
  for (int v = 0; v < 5; ++v) EXPECT_EQ((g::rescale_table<5, 8>)[v], fiveToEight[v]);
  EXPECT_EQ((g::rescale_table<5, 8>)[30], 247);
  EXPECT_EQ((g::rescale_table<5, 8>)[31], 255);
  EXPECT_EQ((g::rescale_table<8, 1>)[127], 0);
  EXPECT_EQ((g::rescale_table<8, 1>)[128], 1);
}

}  // namespace
