// The stored form: the record of a small picture byte for byte, round trips through object
// streams, and damaged records refused with an empty image left behind.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "alpha/alpha_test_util.h"
#include "image/report_catcher.h"

namespace {

using namespace alphatest;

// Returns the full stored form (class header and record) when header is true, and only the record
// that WriteData emits otherwise.
std::vector<u8> Written(imgAlpha& img, bool header) {
  rwBufCTy buf;
  if (header) {
    img.Serialize(&buf);
  } else {
    img.WriteData(&buf);
  }
  return std::vector<u8>(buf.data, buf.data + buf.size);
}

// An image read from the bytes (header and record).
std::unique_ptr<imgAlpha> ReadBack(const std::vector<u8>& bytes) {
  rwBufCTy buf;
  buf.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  // Rewinds the buffer after the write so that Deserialize reads from the first byte.
  buf.pos = 0;
  auto img = std::make_unique<imgAlpha>();
  img->Deserialize(&buf);
  return img;
}

TEST(AlphaRecord, TwoPixelPictureIs51BytesAsStated) {
  auto img = MakeAlpha({1, 2, 3, 255, 4, 5, 6, 100}, 2, 1, {});
  // Byte count: three flags of 4 bytes (12), a code count and two 2-byte codes (8), an alpha count
  // and one byte (5), a colour count and two 3-byte colours (10), and a 16-byte rectangle, giving
  // 51.
  const std::vector<u8> want = {
      0, 0, 0, 0,  0, 0, 0, 0,  1, 0, 0, 0,                 // dematte, premultiplied, storage 1
      2, 0, 0, 0,  0x06, 0x00, 0x05, 0x00,                  // two codes: one opaque, one translucent
      1, 0, 0, 0,  100,                                     // one alpha byte
      2, 0, 0, 0,  1, 2, 3, 4, 5, 6,                        // two 3-byte colours
      0, 0, 0, 0,  0, 0, 0, 0,  2, 0, 0, 0,  1, 0, 0, 0};   // visible rectangle (0, 0, 2, 1)
  EXPECT_EQ(Written(*img, false), want);
  EXPECT_EQ(want.size(), 51u);
}

TEST(AlphaRecord, RoundTripKeepsEverything) {
  std::mt19937 rng(5);
  const u8 key[4] = {10, 20, 30, 255};
  for (int storage : {1, 2, 4, 5}) {
    for (bool pm : {false, true}) {
      Options o;
      o.storage = storage;
      o.premultiplied = pm;
      // dematte is set only for straight pictures, so each flag is read back both set and clear.
      o.dematte = !pm;
      o.key = key;
      auto img = MakeAlpha(MakePicture(33, 19, rng, key), 33, 19, o);
      const std::vector<u8> bytes = Written(*img, true);
      auto back = ReadBack(bytes);
      // Writing the read-back image again must give the same bytes, header included.
      EXPECT_EQ(Written(*back, true), bytes) << storage << pm;
      EXPECT_EQ(back->storage, storage);
      EXPECT_EQ(back->premultiplied, pm ? 1 : 0);
      EXPECT_EQ(back->dematte, pm ? 0 : 1);
      EXPECT_EQ(back->keyOn, 1);
      EXPECT_EQ(back->visibleRect, img->visibleRect);
      EXPECT_TRUE(back->Drawable());
    }
  }
  // Through the class registry by name, as object streams create it.
  auto img = MakeAlpha(MakePicture(8, 8, rng), 8, 8, {});
  rwBufCTy buf;
  img->Serialize(&buf);
  buf.pos = 0;
  // Creates the object by class name, as object streams do, and reads the whole serialized form
  // through its own Deserialize.
  std::unique_ptr<rwObjCTy> obj(rw_CreateObject("imgAlpha"));
  ASSERT_NE(obj, nullptr);
  obj->Deserialize(&buf);
  EXPECT_EQ(Runs(static_cast<imgAlpha&>(*obj)), Runs(*img));
}

TEST(AlphaRecord, EmptyPictureReadsBackWithoutCodes) {
  imgAlpha img;
  // A 0 x 0 picture encoded through a write lock has no codes, alphas or colours; reading it back
  // must leave codes null and the image undrawable.
  img.SetSize(0, 0, nullptr);
  img.Lock(nullptr, img_LOCK_READ_WRITE);
  img.Unlock();
  const std::vector<u8> bytes = Written(img, true);
  auto back = ReadBack(bytes);
  EXPECT_EQ(back->codeCount, 0);
  EXPECT_EQ(back->alphaCount, 0);
  EXPECT_EQ(back->colorCount, 0);
  EXPECT_EQ(back->codes, nullptr);
  EXPECT_FALSE(back->Drawable());
}

// The record of a 4 x 2 picture (header included) with one field changed by edit.
std::vector<u8> Record(const std::function<void(std::vector<u8>&, std::size_t at)>& edit) {
  // Opaque, translucent and clear pixels over two rows, so that the record has nonzero code, alpha
  // and colour counts to damage.
  auto img = MakeAlpha({1, 1, 1, 255, 2, 2, 2, 100, 0, 0, 0, 0, 3, 3, 3, 255,  //
                        4, 4, 4, 50, 5, 5, 5, 255, 6, 6, 6, 255, 0, 0, 0, 0},
                       4, 2, {});
  std::vector<u8> bytes = Written(*img, true);
  // The record's offset is the full length minus the record-only length, so edits need not know
  // the header's size.
  edit(bytes, bytes.size() - Written(*img, false).size());
  return bytes;
}

// Writes v as a little-endian 32-bit integer, the layout the record's counts use.
void SetInt(std::vector<u8>& b, std::size_t at, std::int32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<u8>(static_cast<std::uint32_t>(v) >> (8 * i));
}
std::int32_t IntAt(const std::vector<u8>& b, std::size_t at) {
  return static_cast<std::int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24);
}
// Offsets of the alpha count and the colour count of the record that starts at at.
std::size_t AlphaCountAt(const std::vector<u8>& b, std::size_t at) {
  // Skips the three flags and the code count (16 bytes) and two bytes per code; with 4 codes the
  // alpha count sits at at + 24.
  return at + 16 + 2 * static_cast<std::size_t>(IntAt(b, at + 12));
}
std::size_t ColourCountAt(const std::vector<u8>& b, std::size_t at) {
  const std::size_t m = AlphaCountAt(b, at);
  // The colour count follows the 4-byte alpha count and one byte per alpha.
  return m + 4 + static_cast<std::size_t>(IntAt(b, m));
}

// Offsets: at + 8 is the storage, at + 12 the code count, at + 16 the low byte of the first code;
// the last 16 bytes are the visible rectangle, so size - 16 is its x and size - 8 its width, and 5
// exceeds the picture's width of 4.
TEST(AlphaRecord, DamagedRecordsAreRefusedAndLeaveAnEmptyImage) {
    const std::vector<u8> good = Record([](std::vector<u8>&, std::size_t) {});
  ASSERT_TRUE(ReadBack(good)->Drawable());
  struct Case {
    const char* what;
    std::function<void(std::vector<u8>&, std::size_t)> edit;
    int code;
  } cases[] = {
      {"storage 3", [](auto& b, auto at) { SetInt(b, at + 8, 3); }, sup_ERR_DATA},
      {"storage 9", [](auto& b, auto at) { SetInt(b, at + 8, 9); }, sup_ERR_DATA},
      {"negative code count", [](auto& b, auto at) { SetInt(b, at + 12, -1); }, sup_ERR_UNEXPECTED_END},
      {"code count past the end", [](auto& b, auto at) { SetInt(b, at + 12, 0x40000000); }, sup_ERR_UNEXPECTED_END},
      {"codes cover too few pixels", [](auto& b, auto at) { b[at + 16] = 0x02; b[at + 17] = 0; }, sup_ERR_DATA},
      {"codes cover too many pixels", [](auto& b, auto at) { b[at + 17] = 0x40; }, sup_ERR_DATA},
      {"too few alpha bytes", [](auto& b, auto at) { SetInt(b, AlphaCountAt(b, at), 1); }, sup_ERR_DATA},
      {"alpha count past the end", [](auto& b, auto at) { SetInt(b, AlphaCountAt(b, at), 0x7FFFFFFF); }, sup_ERR_UNEXPECTED_END},
      {"too few colours", [](auto& b, auto at) { SetInt(b, ColourCountAt(b, at), 5); }, sup_ERR_DATA},
      {"colour count overflowing", [](auto& b, auto at) { SetInt(b, ColourCountAt(b, at), 0x7FFFFFFF); }, sup_ERR_UNEXPECTED_END},
      {"rectangle outside", [](auto& b, auto) { SetInt(b, b.size() - 8, 5); }, sup_ERR_DATA},
      {"negative rectangle", [](auto& b, auto) { SetInt(b, b.size() - 16, -1); }, sup_ERR_DATA},
      {"cut short", [](auto& b, auto) { b.resize(b.size() - 3); }, sup_ERR_UNEXPECTED_END},
      {"format of the header", [](auto& b, auto at) { SetInt(b, at - 8, 2); }, sup_ERR_DATA},
  };
  // Each case has its own catcher, so exactly one report with the expected code must be raised.
  for (const Case& c : cases) {
    ReportCatcher reports;
    auto img = ReadBack(Record(c.edit));
    EXPECT_EQ(reports.Codes(), std::vector<int>{c.code}) << c.what;
    EXPECT_EQ(img->width, 0) << c.what;
    EXPECT_EQ(img->codes, nullptr) << c.what;
    EXPECT_FALSE(img->Drawable()) << c.what;
    // Drawing it touches nothing.
    std::mt19937 rng(1);
    auto dst = MakeTarget(pel_FMT_X8R8G8B8, 8, 8, rng);
    const std::vector<u8> before = PixelsOf(*dst);
    const rectCTy all{0, 0, 4, 2};
    // A refused image must leave the target untouched when drawn.
    img->Draw(dst.get(), 0, 0, &all);
    EXPECT_EQ(PixelsOf(*dst), before) << c.what;
  }
}

// Reading a header drops the picture with its start table, which the new width would index
// wrongly.
TEST(AlphaRecord, AHeaderOfAnotherSizeDropsTheStartTable) {
  std::mt19937 rng(6);
  auto img = MakeAlpha(MakePicture(32, 3, rng), 32, 3, {});
  auto dst = MakeTarget(pel_FMT_X8R8G8B8, 64, 8, rng);
  // The draw builds the row start table that the header read must drop.
  img->Draw(dst.get(), 0, 0, nullptr);
  ASSERT_NE(img->rowStarts, nullptr);
  // 48 x 2 has the same 96 pixels as 32 x 3, so only the width tells the old table is wrong.
  auto other = MakeAlpha(MakePicture(48, 2, rng), 48, 2, {});  // as many pixels
  rwBufCTy buf;
  other->WriteHeader(&buf);
  buf.pos = 0;
  ASSERT_TRUE(img->ReadHeader(&buf));
  EXPECT_EQ(img->rowStarts, nullptr);
}

}  // namespace
