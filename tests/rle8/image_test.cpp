// The image class: decoding on lock and re-encoding on unlock with the content rectangle found
// again, read-only locks, initialised decode buffers, size changes, copies that own their rows,
// and creation through the class registry.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "image/report_catcher.h"
#include "rle8/rle8_test_util.h"
#include "support/memory.h"
#include "support/rwobj.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// An empty image of w x h with a palette of 256 grey entries.
std::unique_ptr<imgRle8CTy> Blank(int w, int h) {
  Bytes entries(256 * 4);
  for (int i = 0; i < 256; ++i) entries[4 * i] = entries[4 * i + 1] = entries[4 * i + 2] = static_cast<std::uint8_t>(i);
  palCTy pal;
  pal.SetEntries(entries.data(), 256);
  pelFmtCTy format(pel_FMT_P8, &pal);
  auto img = std::make_unique<imgRle8CTy>();
  img->SetSize(w, h, &format);
  return img;
}

Bytes Pixels(imgRle8CTy& img) {
  img.Lock(nullptr, img_LOCK_READ);
  Bytes out(img.data, img.data + static_cast<std::size_t>(img.width) * img.height);
  img.Unlock();
  return out;
}

void Write(imgRle8CTy& img, const Bytes& pixels) {
  img.Lock(nullptr, img_LOCK_READ_WRITE);
  std::memcpy(img.data, pixels.data(), pixels.size());
  img.Unlock();
}

TEST(Rle8Image, NewImagesHoldNoPixelsAndDecodeToDefinedBytes) {
  auto img = Blank(6, 4);
  EXPECT_EQ(img->kind, img_KIND_RLE8);
  EXPECT_EQ(img->fmt.id, pel_FMT_P8);
  EXPECT_EQ(img->contentRect, (rectCTy{0, 0, 0, 0}));
  EXPECT_EQ(img->rowCount, 4);
  // The same empty image always reads the same bytes: 0 without key, the key index with one.
  EXPECT_EQ(Pixels(*img), Bytes(24, 0));
  img->SetColorKeyPel(9);
  EXPECT_EQ(Pixels(*img), Bytes(24, 9));
}

TEST(Rle8Image, WithoutKeyEveryRowIsCodedAndTheContentIsTheImage) {
  auto img = Blank(5, 3);
  Write(*img, Bytes(15, 0));
  EXPECT_EQ(img->contentRect, (rectCTy{0, 0, 5, 3}));
  for (int i = 0; i < 3; ++i) EXPECT_NE(img->rows[i], nullptr);
  EXPECT_EQ(Pixels(*img), Bytes(15, 0));
}

TEST(Rle8Image, UnlockFindsTheContentAgainAndNullsKeyRows) {
  auto img = Blank(8, 6);
  img->SetColorKeyPel(3);
  Bytes px(48, 3);
  px[1 * 8 + 2] = 5;
  px[4 * 8 + 6] = 7;
  Write(*img, px);
  rectCTy r;
  EXPECT_EQ(*img->GetRect(&r), (rectCTy{2, 1, 5, 4}));
  ASSERT_EQ(img->rowCount, 4);
  EXPECT_NE(img->rows[0], nullptr);
  EXPECT_EQ(img->rows[1], nullptr);
  EXPECT_EQ(img->rows[2], nullptr);
  EXPECT_NE(img->rows[3], nullptr);
  EXPECT_EQ(Pixels(*img), px);
  // Writing the key index at the content's edge shrinks it.
  px[4 * 8 + 6] = 3;
  Write(*img, px);
  EXPECT_EQ(img->contentRect, (rectCTy{2, 1, 1, 1}));
  // Every pixel key: no content, no rows.
  Write(*img, Bytes(48, 3));
  EXPECT_EQ(img->contentRect, (rectCTy{0, 0, 0, 0}));
  EXPECT_EQ(img->rowCount, 0);
}

TEST(Rle8Image, ReadLocksKeepTheRowsAndWriteLocksRecodeThem) {
  std::mt19937 rng(3);
  auto pic = rle8test::MakePicture(90, 9, 3, 2, 80, 6, rng);
  pic.keyOn = false;
  auto img = rle8test::EngineOf(pic, rng);
  const std::uint8_t* first = img->rows[0];
  const Bytes before = Pixels(*img);
  EXPECT_EQ(img->rows[0], first);
  // A write lock without change gives the same picture, in the encoder's form.
  img->SetColorKeyPel(0);
  img->Lock(nullptr, img_LOCK_READ_WRITE);
  img->Unlock();
  EXPECT_EQ(Pixels(*img), before);
  for (int i = 0; i < img->rowCount; ++i) {
    if (!img->rows[i]) continue;
    int len = 0;
    std::uint8_t* want =
        rle8_EncodeRow(before.data() + static_cast<std::size_t>(img->contentRect.y + i) * 90 + img->contentRect.x,
                       img->contentRect.w, 0, &len);
    ASSERT_EQ(img->GetRowLength(i), len);
    EXPECT_EQ(std::memcmp(img->rows[i], want, static_cast<std::size_t>(len)), 0);
    sup_Free(want);
  }
}

TEST(Rle8Image, LockPointsAtTheAskedOriginOverTheWholeImage) {
  auto img = Blank(7, 5);
  const rectCTy r{2, 3, 1, 1};
  img->Lock(&r, img_LOCK_READ_WRITE);
  EXPECT_EQ(img->lockRect, (rectCTy{0, 0, 7, 5}));
  EXPECT_EQ(img->pitch, 7);
  EXPECT_EQ(img->data, img->decodeBuf + 3 * 7 + 2);
  *img->data = 44;
  img->Lock(nullptr, img_LOCK_READ);  // locked already: nothing changes
  EXPECT_EQ(img->data, img->decodeBuf + 3 * 7 + 2);
  img->Unlock();
  EXPECT_EQ(img->data, nullptr);
  EXPECT_EQ(img->decodeBuf, nullptr);
  EXPECT_EQ(img->PelAtXY(2, 3), 44u);
}

TEST(Rle8Image, SetSizeReportsOtherFormatsAndStillSetsTheSize) {
  ReportCatcher reports;
  auto img = Blank(4, 4);
  EXPECT_TRUE(reports.reports.empty());
  EXPECT_EQ(img->fmt.palette->count, 256u);
  pelFmtCTy other(pel_FMT_X8R8G8B8, nullptr);
  img->SetSize(9, 2, &other);
  ASSERT_EQ(reports.Texts(), std::vector<std::string>{"Unsupported pel's format"});
  EXPECT_EQ(img->width, 9);
  EXPECT_EQ(img->height, 2);
  EXPECT_EQ(img->fmt.id, pel_FMT_P8);
  img->SetSize(-1, 2, nullptr);
  EXPECT_EQ(img->width, 0);
  EXPECT_EQ(reports.Codes().back(), sup_ERR_BAD_ARGUMENT);
}

TEST(Rle8Image, ResizingWhileLockedEndsTheLock) {
  auto img = Blank(40, 40);
  img->Lock(nullptr, img_LOCK_READ_WRITE);
  img->SetSize(2, 2, nullptr);
  EXPECT_EQ(img->data, nullptr);
  img->Unlock();
  EXPECT_EQ(Pixels(*img), Bytes(4, 0));
}

TEST(Rle8Image, CopiesOwnRowsOfExactlyTheirLength) {
  std::mt19937 rng(5);
  auto pic = rle8test::MakePicture(70, 8, 1, 1, 60, 6, rng);
  auto bytes = std::make_unique<rwBufCTy>();
  const Bytes record = rle8test::RecordOf(pic, rng);
  bytes->Write(record.data(), static_cast<std::int32_t>(record.size()));
  bytes->pos = 0;
  imgRle8CTy inPlace;
  ASSERT_TRUE(inPlace.ReadInPlace(bytes.get()));
  EXPECT_EQ(inPlace.inPlace, 1);
  std::unique_ptr<imgCTy> clone(inPlace.Clone());
  const imgRle8CTy copy(inPlace);
  const Bytes want = Pixels(inPlace);
  // The buffer goes: the copies still read their own rows (a sanitizer catches any other read).
  inPlace.FreeData();
  bytes.reset();
  auto* c = dynamic_cast<imgRle8CTy*>(clone.get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->inPlace, 0);
  EXPECT_EQ(Pixels(*c), want);
  EXPECT_EQ(rle8test::RowsOf(copy), pic.rows);
  EXPECT_EQ(rle8test::RowsOf(*c), pic.rows);
}

TEST(Rle8Image, IsCreatedByNameThroughTheClassRegistry) {
  std::unique_ptr<rwObjCTy> obj(rw_CreateObject("imgRle8CTy"));
  ASSERT_NE(obj, nullptr);
  EXPECT_STREQ(obj->ClassName(), "imgRle8CTy");
  auto* img = dynamic_cast<imgRle8CTy*>(obj.get());
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->streamLayout, 1);
  EXPECT_EQ(img->rows, nullptr);
}

}  // namespace
