// The stored record: its bytes, round trips with copies and in place (also after other objects
// and in the older layout), and records that are damaged, which raise the stream error and leave
// an empty image without reading outside the buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "engine/image/img_row.h"
#include "image/report_catcher.h"
#include "rle8/rle8_test_util.h"
#include "support/errors.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using rle8test::PutInt;

std::int32_t IntAt(const std::uint8_t* p) {
  std::int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

Bytes Written(imgRle8CTy& img, int before = 0) {
  rwBufCTy buf;
  for (int i = 0; i < before; ++i) buf.WriteInt(0x55555555);
  img.Serialize(&buf);
  return Bytes(buf.data, buf.data + buf.size);
}

// A buffer of exactly the bytes (the block ends where the record ends).
std::unique_ptr<rwBufCTy> BufferOf(const Bytes& bytes, int pos = 0) {
  auto buf = std::make_unique<rwBufCTy>();
  buf->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  buf->pos = pos;
  return buf;
}

std::unique_ptr<imgRle8CTy> Keyed(std::mt19937& rng) {
  auto pic = rle8test::MakePicture(60, 10, 2, 1, 50, 7, rng);
  pic.rows[3].clear();  // a null row in the middle
  auto img = rle8test::EngineOf(pic, rng);
  img->SetColorKey(pic.key);
  return img;
}

// ---- Damaged records ----

struct Damage {
  const char* what;
  std::function<void(Bytes&)> edit;
  int code;
};

// Positions in the keyed record of Keyed(): header 36 + 768, rectangle, table of 8 entries.
constexpr std::size_t kRect = 36 + 3 * 256, kTable = kRect + 16, kRows = kTable + 32;

void SetInt(Bytes& b, std::size_t at, std::int32_t v) { std::memcpy(&b[at], &v, 4); }

TEST(Rle8Record, HoldsLayoutHeaderRectangleOffsetsAndRows) {
  std::mt19937 rng(11);
  auto img = Keyed(rng);
  const Bytes rec = Written(*img);
  EXPECT_EQ(IntAt(&rec[0]), 1);
  EXPECT_EQ(IntAt(&rec[4]), 60);
  EXPECT_EQ(IntAt(&rec[8]), 10);
  EXPECT_EQ(IntAt(&rec[12]), 1);
  EXPECT_EQ(std::memcmp(&rec[16], img->keyColor, 4), 0);
  EXPECT_EQ(IntAt(&rec[24]), pel_FMT_P8);
  EXPECT_EQ(IntAt(&rec[28]), 1);
  EXPECT_EQ(IntAt(&rec[32]), 256);
  const std::size_t rect = 36 + 3 * 256, table = rect + 16;
  EXPECT_EQ(IntAt(&rec[rect + 8]), 50);
  EXPECT_EQ(IntAt(&rec[rect + 12]), 7);
  // offsets[0] is the table's own position; each next one adds a row's length; a null row adds 0.
  EXPECT_EQ(IntAt(&rec[table]), static_cast<std::int32_t>(table));
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(IntAt(&rec[table + 4 * (i + 1)]) - IntAt(&rec[table + 4 * i]), img->GetRowLength(i)) << i;
  }
  EXPECT_EQ(IntAt(&rec[table + 16]), IntAt(&rec[table + 12]));
  EXPECT_EQ(static_cast<std::int32_t>(rec.size()), IntAt(&rec[table + 28]) + 32);  // rows follow the table
  // Without key 8 header bytes fewer.
  img->keyOn = 0;
  EXPECT_EQ(Written(*img).size(), rec.size() - 8);
}

TEST(Rle8Record, ReadsBackWithCopiesAndInPlace) {
  std::mt19937 rng(12);
  auto img = Keyed(rng);
  const auto want = rle8test::RowsOf(*img);
  for (int before : {0, 3}) {
    const Bytes rec = Written(*img, before);
    // The same image written after other objects holds larger offsets.
    EXPECT_EQ(IntAt(&rec[static_cast<std::size_t>(before) * 4 + 36 + 3 * 256 + 16]), before * 4 + 36 + 3 * 256 + 16);
    {
      auto buf = BufferOf(rec, before * 4);
      imgRle8CTy back;
      back.Deserialize(buf.get());
      EXPECT_EQ(back.inPlace, 0);
      EXPECT_EQ(buf->pos, buf->size);
      EXPECT_EQ(back.contentRect, img->contentRect);
      EXPECT_EQ(back.keyOn, 1);
      EXPECT_EQ(back.keyPel, img->keyPel);
      EXPECT_EQ(rle8test::RowsOf(back), want);
      EXPECT_EQ(back.rows[3], nullptr);
      for (int i = 0; i < back.rowCount; ++i) {
        ASSERT_EQ(back.GetRowLength(i), img->GetRowLength(i));
        if (back.rows[i]) {
          EXPECT_EQ(std::memcmp(back.rows[i], img->rows[i], static_cast<std::size_t>(back.GetRowLength(i))), 0);
        }
      }
    }
    {
      auto buf = BufferOf(rec, before * 4);
      imgRle8CTy back;
      ASSERT_TRUE(back.ReadInPlace(buf.get()));
      EXPECT_EQ(back.inPlace, 1);
      const std::int32_t firstRow = before * 4 + 36 + 3 * 256 + 16 + 4 * 8;
      EXPECT_EQ(buf->pos, firstRow);  // left at the first row byte
      EXPECT_EQ(back.rows[0], buf->data + firstRow);
      EXPECT_EQ(back.rows[3], nullptr);
      EXPECT_EQ(rle8test::RowsOf(back), want);
    }
  }
}

TEST(Rle8Record, EmptyContentStoresNoTableAndOneRowTwoEntries) {
  imgRle8CTy empty;
  const Bytes rec = Written(empty);
  EXPECT_EQ(rec.size(), 4u + 20u + 16u);
  auto buf = BufferOf(rec);
  imgRle8CTy back;
  back.Deserialize(buf.get());
  EXPECT_EQ(back.rows, nullptr);
  EXPECT_EQ(buf->pos, buf->size);

  std::mt19937 rng(13);
  auto pic = rle8test::MakePicture(20, 1, 0, 0, 20, 1, rng);
  auto one = rle8test::EngineOf(pic, rng);
  const Bytes rec1 = Written(*one);
  const std::size_t table = 4 + 28 + 4 + 3 * 256 + 16;  // keyed
  EXPECT_EQ(rec1.size(), table + 8 + static_cast<std::size_t>(one->GetRowLength(0)));
}

// The older layout: the offset table is read with the data; in place its entries are positions.
TEST(Rle8Record, ReadsTheOlderLayout) {
  std::mt19937 rng(14);
  auto img = Keyed(rng);
  const auto want = rle8test::RowsOf(*img);
  Bytes rec = Written(*img);
  rec[0] = 0;
  for (std::size_t at = kTable; at < kRows; at += 4) SetInt(rec, at, IntAt(&rec[at]) + static_cast<std::int32_t>(kRows - kTable));
  for (bool inPlace : {false, true}) {
    auto buf = BufferOf(rec);
    imgRle8CTy back;
    if (inPlace) {
      ASSERT_TRUE(back.ReadInPlace(buf.get()));
      EXPECT_EQ(buf->pos, static_cast<std::int32_t>(kRows));  // after the table
    } else {
      back.Deserialize(buf.get());
    }
    EXPECT_EQ(back.streamLayout, 0);
    EXPECT_EQ(rle8test::RowsOf(back), want) << inPlace;
  }
}

TEST(Rle8Record, DamagedRecordsRaiseAndLeaveAnEmptyImage) {
  std::mt19937 rng(15);
  auto img = Keyed(rng);
  const Bytes good = Written(*img);
  const Damage cases[] = {
      {"layout 2", [](Bytes& b) { SetInt(b, 0, 2); }, sup_ERR_DATA},
      {"format 2", [](Bytes& b) { SetInt(b, 24, 2); }, sup_ERR_DATA},
      {"palette of 300", [](Bytes& b) { SetInt(b, 32, 300); }, sup_ERR_DATA},
      {"negative width", [](Bytes& b) { SetInt(b, 4, -60); }, sup_ERR_DATA},
      {"huge height", [](Bytes& b) { SetInt(b, 8, 1 << 20); }, sup_ERR_DATA},
      {"content past the right edge", [](Bytes& b) { SetInt(b, kRect, 11); }, sup_ERR_DATA},
      {"content past the bottom", [](Bytes& b) { SetInt(b, kRect + 12, 10); }, sup_ERR_DATA},
      {"negative content", [](Bytes& b) { SetInt(b, kRect + 4, -1); }, sup_ERR_DATA},
      {"content of no width", [](Bytes& b) { SetInt(b, kRect + 8, 0); }, sup_ERR_DATA},
      {"decreasing offsets", [](Bytes& b) { SetInt(b, kTable + 8, 0); }, sup_ERR_DATA},
      {"rows past the end", [](Bytes& b) { SetInt(b, kTable + 28, 1 << 30); }, sup_ERR_UNEXPECTED_END},
      {"a row longer than its codes", [](Bytes& b) { SetInt(b, kTable + 28, IntAt(&b[kTable + 28]) + 1); b.push_back(0x81); }, sup_ERR_DATA},
      {"a code of 0 pixels", [](Bytes& b) { b[kRows] = 0x80; }, sup_ERR_DATA},
      {"cut in the table", [](Bytes& b) { b.resize(kTable + 10); }, sup_ERR_UNEXPECTED_END},
      {"cut in the rows", [](Bytes& b) { b.resize(kRows + 3); }, sup_ERR_UNEXPECTED_END},
      {"cut in the rectangle", [](Bytes& b) { b.resize(kRect + 5); }, sup_ERR_UNEXPECTED_END},
      {"cut in the layout", [](Bytes& b) { b.resize(2); }, sup_ERR_UNEXPECTED_END},
  };
  for (const auto& c : cases) {
    for (bool inPlace : {false, true}) {
      Bytes bad = good;
      c.edit(bad);
      auto buf = BufferOf(bad);
      ReportCatcher reports;
      imgRle8CTy back;
      if (inPlace) {
        EXPECT_FALSE(back.ReadInPlace(buf.get())) << c.what;
      } else {
        back.Deserialize(buf.get());
      }
      ASSERT_FALSE(reports.reports.empty()) << c.what;
      EXPECT_EQ(reports.Codes().front(), c.code) << c.what << (inPlace ? " in place" : "");
      EXPECT_EQ(back.width, 0) << c.what;
      EXPECT_EQ(back.rows, nullptr) << c.what;
      EXPECT_EQ(back.contentRect, (rectCTy{0, 0, 0, 0})) << c.what;
      // The empty image draws nothing and locks cleanly.
      auto dst = std::make_unique<imgRowCTy>();
      pelFmtCTy f(pel_FMT_X8R8G8B8, nullptr);
      dst->SetSize(4, 4, &f);
      back.Draw(dst.get(), 0, 0, nullptr);
    }
  }
}

TEST(Rle8Record, RowsThatDoNotCoverTheWidthAreRefused) {
  // One content row of width 5 coded as a literal of 2: short of the width.
  Bytes rec;
  PutInt(rec, 1);
  PutInt(rec, 8);
  PutInt(rec, 2);
  PutInt(rec, 0);
  PutInt(rec, 9);
  PutInt(rec, 0);
  PutInt(rec, 1);
  PutInt(rec, 0);
  PutInt(rec, 5);
  PutInt(rec, 1);
  const std::int32_t table = static_cast<std::int32_t>(rec.size());
  PutInt(rec, table);
  PutInt(rec, table + 3);
  rec.insert(rec.end(), {0x82, 4, 5});
  for (bool inPlace : {false, true}) {
    auto buf = BufferOf(rec);
    ReportCatcher reports;
    imgRle8CTy back;
    if (inPlace) {
      back.ReadInPlace(buf.get());
    } else {
      back.Deserialize(buf.get());
    }
    EXPECT_EQ(reports.Codes(), std::vector<int>{sup_ERR_DATA});
    EXPECT_EQ(back.rows, nullptr);
  }
  // The same row covering the width with its last run reaching past it is accepted.
  rec[rec.size() - 3] = 0x86;
  rec.insert(rec.end(), {6, 7, 8, 9});
  SetInt(rec, static_cast<std::size_t>(table) + 4, table + 7);
  auto buf = BufferOf(rec);
  ReportCatcher reports;
  imgRle8CTy back;
  back.Deserialize(buf.get());
  EXPECT_TRUE(reports.reports.empty());
  ASSERT_NE(back.rows, nullptr);
  EXPECT_EQ(back.GetRowLength(0), 7);
}

}  // namespace
