// The row code: the encoder's exact bytes at the run limits, its round trip against the model's
// reader, the cursor of rle8_SkipPixels, partial decoding, the content search, and rows that
// end exactly at the end of their memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/image/img.h"
#include "engine/rle8/rle8_codec.h"
#include "rle8/rle8_test_util.h"
#include "support/memory.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Encode(const Bytes& pixels, int key) {
  int len = -1;
  std::uint8_t* codes = rle8_EncodeRow(pixels.data(), static_cast<int>(pixels.size()), key, &len);
  if (!codes) return {};
  Bytes out(codes, codes + len);
  sup_Free(codes);
  return out;
}

Bytes Repeat(int n, std::uint8_t v) { return Bytes(static_cast<std::size_t>(n), v); }
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes Literal(int n, int first) {
  Bytes out;
  for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(first + (i % 2)));
  return out;
}

struct EncodeCase {
  const char* what;
  Bytes pixels;
  int key;
  Bytes codes;
};

TEST(Rle8Encode, WritesTheCodesOfEachRunKindAtItsLimits) {
  const Bytes lit63 = Literal(63, 1), lit64 = Literal(64, 1);
  const EncodeCase cases[] = {
      {"mixed row", {5, 0, 0, 7, 7, 7, 7, 9}, 0, {0x81, 5, 0x02, 0xC4, 7, 0x81, 9}},
      {"two equal pixels stay literal", {5, 6, 6}, 0, {0x83, 5, 6, 6}},
      {"130 key pixels then one", Cat({Repeat(130, 0), {3}}), 0, {0x7F, 0x03, 0x81, 3}},
      {"skip of 127", Cat({Repeat(127, 0), {4}}), 0, {0x7F, 0x81, 4}},
      {"skip of 128", Cat({Repeat(128, 0), {4}}), 0, {0x7F, 0x01, 0x81, 4}},
      {"skip of 254", Cat({Repeat(254, 0), {4}}), 0, {0x7F, 0x7F, 0x81, 4}},
      {"literal of 63", lit63, 0, Cat({{0xBF}, lit63})},
      {"literal of 64", lit64, 0, Cat({{0xBF}, Bytes(lit64.begin(), lit64.begin() + 63), {0x81, lit64[63]}})},
      {"fill of 3", {8, 8, 8}, 0, {0xC3, 8}},
      {"fill of 63", Repeat(63, 8), 0, {0xFF, 8}},
      {"fill of 64", Repeat(64, 8), 0, {0xFF, 8, 0xC1, 8}},
      {"fill of 128", Repeat(128, 8), 0, {0xFF, 8, 0xFF, 8, 0xC2, 8}},
      {"fill starts at the first of three", {1, 2, 4, 4, 4, 5}, 0, {0x82, 1, 2, 0xC3, 4, 0x81, 5}},
      {"key pixels at the end", {1, 2, 0, 0}, 0, {0x82, 1, 2, 0x02}},
      {"no key: index 0 is a pixel", {0, 0, 0, 0}, rle8_NO_KEY, {0xC4, 0}},
      {"key 255", {255, 3, 255}, 255, {0x01, 0x81, 3, 0x01}},
  };
  for (const auto& c : cases) EXPECT_EQ(Encode(c.pixels, c.key), c.codes) << c.what;
}

TEST(Rle8Encode, RowsOfKeyPixelsOnlyAndEmptyRowsGiveNull) {
  int len = 123;
  const Bytes keys = Repeat(300, 9);
  EXPECT_EQ(rle8_EncodeRow(keys.data(), 300, 9, &len), nullptr);
  EXPECT_EQ(rle8_EncodeRow(keys.data(), 0, rle8_NO_KEY, &len), nullptr);
  EXPECT_EQ(len, 123);
}

TEST(Rle8Encode, RandomRowsDecodeBackAndKeepTheEncodersForm) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 400; ++trial) {
    const int n = 1 + static_cast<int>(rng() % 400);
    const int key = trial % 3 == 0 ? rle8_NO_KEY : static_cast<int>(rng() % 256);
    const rle8model::Row row = rle8test::MakeRow(n, key, rng);
    Bytes pixels;
    for (int v : row) pixels.push_back(static_cast<std::uint8_t>(v < 0 ? (key == rle8_NO_KEY ? 17 : key) : v));
    const Bytes codes = Encode(pixels, key);
    if (codes.empty()) {  // a row of key pixels only
      ASSERT_EQ(std::count(pixels.begin(), pixels.end(), key), n);
      continue;
    }
    ASSERT_LE(codes.size(), pixels.size() * 3 + 3);
    const auto back = rle8model::Decode(codes.data(), codes.size(), n);
    ASSERT_TRUE(back.has_value());
    for (int i = 0; i < n; ++i) {
      const int want = pixels[static_cast<std::size_t>(i)] == key ? -1 : pixels[static_cast<std::size_t>(i)];
      ASSERT_EQ((*back)[static_cast<std::size_t>(i)], want) << "trial " << trial << " pixel " << i;
    }
    ASSERT_EQ(rle8_RowLength(codes.data(), n, static_cast<std::int64_t>(codes.size())), static_cast<int>(codes.size()));
    // The encoder's form: no literal holds three equal pixels in a row, no code is of 0 pixels.
    for (std::size_t at = 0; at < codes.size();) {
      const int code = codes[at++];
      ASSERT_NE(rle8_CodeCount(code), 0);
      if (rle8_IsFill(code)) {
        ++at;
      } else if (rle8_IsRun(code)) {
        const int m = rle8_CodeCount(code);
        for (int k = 2; k < m; ++k) ASSERT_FALSE(codes[at + k] == codes[at + k - 1] && codes[at + k] == codes[at + k - 2]);
        at += static_cast<std::size_t>(m);
      }
    }
  }
}

// A row at the very end of its own block, so that a read past it is caught by the sanitizer.
struct ExactRow {
  std::unique_ptr<std::uint8_t[]> bytes;
  explicit ExactRow(const Bytes& codes) : bytes(new std::uint8_t[codes.size()]) {
    std::copy(codes.begin(), codes.end(), bytes.get());
  }
  const std::uint8_t* get() const { return bytes.get(); }
};

TEST(Rle8SkipPixels, LeavesThePendingCodeInsideEachKindOfCode) {
  // skip 3, literal 4 (10 11 12 13), fill 5 of 20, skip 2
  const ExactRow row({0x03, 0x84, 10, 11, 12, 13, 0xC5, 20, 0x02});
  struct Case {
    int n;
    int code;       // pending code after
    std::ptrdiff_t p;  // p after, from the row's start
  } const cases[] = {
      {1, 0x02, 1},  // inside the skip
      {3, 0, 1},     // at the skip's end: the next code is not read
      {4, 0x83, 3},  // one pixel into the literal: p at its second index
      {6, 0x81, 5},  // last index of the literal
      {7, 0, 6},     // the literal's end
      {8, 0xC4, 7},  // inside the fill: p at its index
      {12, 0, 8},    // the fill's end
      {13, 0x01, 9},  // inside the final skip; p at the row's end
  };
  for (const auto& c : cases) {
    int code = 0;
    const std::uint8_t* p = rle8_SkipPixels(row.get(), c.n, &code);
    EXPECT_EQ(code, c.code) << c.n;
    EXPECT_EQ(p - row.get(), c.p) << c.n;
  }
  // Passing over the whole row reads nothing past it.
  int code = 0;
  EXPECT_EQ(rle8_SkipPixels(row.get(), 14, &code) - row.get(), 9);
  EXPECT_EQ(code, 0);
  // A skip of 0 or less passes over nothing.
  code = 0;
  EXPECT_EQ(rle8_SkipPixels(row.get(), -5, &code), row.get());
  EXPECT_EQ(code, 0);
}

TEST(Rle8SkipPixels, ContinuesFromAPendingCode) {
  const ExactRow row({0x84, 10, 11, 12, 13, 0x02, 0x81, 7});
  int code = 0;
  const std::uint8_t* p = rle8_SkipPixels(row.get(), 1, &code);
  p = rle8_SkipPixels(p, 2, &code);
  EXPECT_EQ(code, 0x81);
  EXPECT_EQ(*p, 13);
  p = rle8_SkipPixels(p, 2, &code);  // the last index and one pixel of the skip
  EXPECT_EQ(code, 0x01);
  EXPECT_EQ(*p, 0x81);
}

TEST(Rle8Decode, WritesOnlyTheAskedOpaquePixels) {
  const ExactRow row({0x03, 0x84, 10, 11, 12, 13, 0xC5, 20, 0x02});
  for (int skip = 0; skip < 14; ++skip) {
    for (int count = 1; skip + count <= 14; ++count) {
      Bytes dst(16, 0xEE);
      rle8_DecodeRow(row.get(), skip, count, dst.data());
      const int want[14] = {-1, -1, -1, 10, 11, 12, 13, 20, 20, 20, 20, 20, -1, -1};
      for (int i = 0; i < 16; ++i) {
        const bool asked = i >= skip && i < skip + count && i < 14 && want[i] >= 0;
        ASSERT_EQ(dst[static_cast<std::size_t>(i)], asked ? want[i] : 0xEE) << skip << " " << count << " " << i;
      }
    }
  }
}

TEST(Rle8Decode, ReturnsTheCursorPastTheLastCodeUsed) {
  const ExactRow row({0x84, 10, 11, 12, 13, 0xC5, 20});
  Bytes dst(9);
  EXPECT_EQ(rle8_DecodeRow(row.get(), 0, 2, dst.data()) - row.get(), 3);
  EXPECT_EQ(rle8_DecodeRow(row.get(), 0, 9, dst.data()) - row.get(), 7);
}

TEST(Rle8RowLength, MeasuresRowsAndRefusesBadOnes) {
  struct Case {
    const char* what;
    Bytes codes;
    int width;
    int want;
  } const cases[] = {
      {"exact", {0x03, 0x82, 1, 2, 0xC2, 5}, 7, 6},
      {"a last run past the width", {0x03, 0x82, 1, 2, 0xC4, 5}, 6, 6},
      {"stops at the width", {0x03, 0x82, 1, 2, 0xC2, 5}, 4, 4},
      {"zero skip", {0x00, 0x81, 1}, 1, -1},
      {"zero literal", {0x80, 0x81, 1}, 1, -1},
      {"zero fill", {0xC0, 1}, 1, -1},
      {"ends early", {0x82, 1, 2}, 5, -1},
      {"literal cut by the end", {0x84, 1, 2}, 4, -1},
      {"fill without index", {0xC4}, 4, -1},
  };
  for (const auto& c : cases) {
    const ExactRow row(c.codes);
    EXPECT_EQ(rle8_RowLength(row.get(), c.width, static_cast<std::int64_t>(c.codes.size())), c.want) << c.what;
  }
}

TEST(Rle8FindContentRect, BoundsThePixelsOtherThanTheKey) {
  const int w = 7, h = 5;
  Bytes buf(static_cast<std::size_t>(w * h), 3);
  rectCTy out{9, 9, 9, 9};
  rle8_FindContentRect(buf.data(), w, w, h, 3, &out);
  EXPECT_EQ(out, (rectCTy{0, 0, 0, 0}));
  buf[1 * w + 4] = 0;
  rle8_FindContentRect(buf.data(), w, w, h, 3, &out);
  EXPECT_EQ(out, (rectCTy{4, 1, 1, 1}));
  buf[3 * w + 2] = 9;
  buf[2 * w + 6] = 9;
  rle8_FindContentRect(buf.data(), w, w, h, 3, &out);
  EXPECT_EQ(out, (rectCTy{2, 1, 5, 3}));
  // A pitch wider than the width: bytes beyond it do not count.
  Bytes wide(static_cast<std::size_t>(10 * h), 3);
  wide[2 * 10 + 8] = 1;
  rle8_FindContentRect(wide.data(), 10, w, h, 3, &out);
  EXPECT_EQ(out, (rectCTy{0, 0, 0, 0}));
}

}  // namespace
