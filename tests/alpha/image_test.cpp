// The class and its codec: encoding rules (kinds, key, run splits, de-matting, premultiplying,
// storage packing), decoding through Lock, the lock modes, the colour key, the size and storage
// format changes, and the visible rectangle.
#include <gtest/gtest.h>

#include <random>

#include "alpha/alpha_test_util.h"
#include "image/report_catcher.h"

namespace {

using namespace alphatest;

std::vector<u8> Fill(int n, u8 b, u8 g, u8 r, u8 a) {
  std::vector<u8> px(static_cast<size_t>(n) * 4);
  for (size_t i = 0; i < px.size(); i += 4) {
    px[i] = b;
    px[i + 1] = g;
    px[i + 2] = r;
    px[i + 3] = a;
  }
  return px;
}


TEST(AlphaEncode, RunsSplitAt16383AndCrossRows) {
  auto img = MakeAlpha(Fill(20000, 1, 2, 3, 255), 200, 100, {});
  EXPECT_EQ(Runs(*img), (std::vector<std::pair<int, int>>{{16383, 2}, {3617, 2}}));
  EXPECT_EQ(img->colorCount, 20000);
  EXPECT_EQ(img->alphaCount, 0);
  EXPECT_EQ(img->visibleRect, (rectCTy{0, 0, 200, 100}));

  // 3 x 2: an opaque row and a transparent one.
  std::vector<u8> px = Fill(3, 9, 9, 9, 255);
  const std::vector<u8> clear = Fill(3, 9, 9, 9, 0);
  px.insert(px.end(), clear.begin(), clear.end());
  auto small = MakeAlpha(px, 3, 2, {});
  EXPECT_EQ(Runs(*small), (std::vector<std::pair<int, int>>{{3, 2}, {3, 0}}));
  EXPECT_EQ(small->visibleRect, (rectCTy{0, 0, 3, 1}));
}

TEST(AlphaEncode, TransparentPicturesAndTheKey) {
  auto clear = MakeAlpha(Fill(10000, 5, 6, 7, 0), 100, 100, {});
  EXPECT_EQ(Runs(*clear), (std::vector<std::pair<int, int>>{{10000, 0}}));
  EXPECT_EQ(clear->alphaCount, 0);
  EXPECT_EQ(clear->colorCount, 0);
  EXPECT_EQ(clear->visibleRect, (rectCTy{0, 0, 1, 1}));

  // Keyed: B, G, R equal to the key are transparent whatever their alpha.
  const u8 key[4] = {10, 20, 30, 255};
  std::vector<u8> px = {10, 20, 30, 255, 10, 20, 30, 100, 10, 20, 31, 255, 1, 1, 1, 0};
  Options o;
  o.key = key;
  auto keyed = MakeAlpha(px, 4, 1, o);
  EXPECT_EQ(Runs(*keyed), (std::vector<std::pair<int, int>>{{2, 0}, {1, 2}, {1, 0}}));
  EXPECT_EQ(keyed->visibleRect, (rectCTy{2, 0, 1, 1}));
}

TEST(AlphaEncode, PremultipliedAndDemattedColours) {
  Options pm;
  pm.premultiplied = true;
  auto img = MakeAlpha({200, 100, 50, 128}, 1, 1, pm);
  ASSERT_EQ(img->alphaCount, 1);
  EXPECT_EQ(img->alphas[0], 127);
  EXPECT_EQ(std::vector<u8>(img->colors, img->colors + 3), (std::vector<u8>{100, 50, 25}));

  // De-matting 100 at a = 128 against backgrounds 255, 200 and 0: -53 -> 0, 0, 199.
  Options dm;
  dm.dematte = true;
  struct Case {
    u8 bg;
    u8 want;
  } cases[] = {{255, 0}, {200, 0}, {0, 199}};
  for (const Case& c : cases) {
    auto d = MakeAlpha({c.bg, c.bg, c.bg, 0, 100, 100, 100, 128}, 2, 1, dm);
    ASSERT_EQ(d->colorCount, 1);
    EXPECT_EQ(d->colors[0], c.want) << int{c.bg};
  }
}

TEST(AlphaEncode, StorageFormatsPackEveryByte) {
  struct Case {
    int storage;
    std::vector<u8> want;
  } cases[] = {
      {4, {0xFF, 0xFF}},  // (255, 255, 255)
      {5, {0xFF, 0x7F}},  // bit 15 stored as 0
      {1, {255, 255, 255}},
      {2, {255, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    Options o;
    o.storage = c.storage;
    auto img = MakeAlpha({255, 255, 255, 255}, 1, 1, o);
    EXPECT_EQ(std::vector<u8>(img->colors, img->colors + c.want.size()), c.want) << c.storage;
  }
  Options o4;
  o4.storage = 4;
  auto packed = MakeAlpha({8, 4, 8, 255}, 1, 1, o4);
  EXPECT_EQ(pel::Load16(packed->colors), 0x0821);
  // Translucent values of storage 2 carry the pixel's alpha as their fourth byte.
  Options o2;
  o2.storage = 2;
  auto four = MakeAlpha({1, 2, 3, 77}, 1, 1, o2);
  EXPECT_EQ(std::vector<u8>(four->colors, four->colors + 4), (std::vector<u8>{1, 2, 3, 77}));
}

TEST(AlphaEncode, SamePictureEncodesToSameBytes) {
  std::mt19937 rng(7);
  for (int storage : {1, 2, 4, 5}) {
    Options o;
    o.storage = storage;
    const std::vector<u8> px = MakePicture(31, 17, rng);
    auto a = MakeAlpha(px, 31, 17, o);
    auto b = MakeAlpha(px, 31, 17, o);
    rwBufCTy wa, wb;
    a->Serialize(&wa);
    b->Serialize(&wb);
    ASSERT_EQ(wa.size, wb.size);
    EXPECT_EQ(std::memcmp(wa.data, wb.data, static_cast<std::size_t>(wa.size)), 0) << storage;
  }
}

TEST(AlphaDecode, LockGivesThePictureBack) {
  std::mt19937 rng(11);
  const u8 key[4] = {10, 20, 30, 255};
  const int W = 41, H = 23;
  std::vector<u8> px = MakePicture(W, H, rng);
  Options o;
  o.storage = 2;
  auto img = MakeAlpha(px, W, H, o);
  // Transparent pixels come back as the key's B, G, R (0 without key) with alpha 0.
  for (std::size_t i = 0; i < px.size(); i += 4) {
    if (px[i + 3] == 0) px[i] = px[i + 1] = px[i + 2] = 0;
  }
  EXPECT_EQ(FirstDifference(Decoded(*img), px, W, 4), "");

  // Every storage and form against the model's decoding.
  for (int storage : {1, 2, 4, 5}) {
    for (bool pm : {false, true}) {
      Options m;
      m.storage = storage;
      m.premultiplied = pm;
      m.key = key;
      auto k = MakeAlpha(MakePicture(W, H, rng, key), W, H, m);
      std::vector<u8> want;
      for (const amodel::Pixel& p : ModelPixels(*k)) {
        u8 out[4];
        amodel::Straight(p, storage, pm, key, out);
        want.insert(want.end(), out, out + 4);
      }
      EXPECT_EQ(FirstDifference(Decoded(*k), want, W, 4), "") << storage << pm;
    }
  }
}

TEST(AlphaDecode, PremultipliedDividesBackWithoutDividingByZero) {
  Options pm;
  pm.premultiplied = true;
  auto img = MakeAlpha({100, 100, 100, 200}, 1, 1, pm);
  // Stored byte 55 is alpha 200; c is divided back as c * 256 / 200.
  img->alphas[0] = 55;
  img->colors[0] = 150;
  img->colors[1] = 10;
  img->colors[2] = 199;
  EXPECT_EQ(Decoded(*img), (std::vector<u8>{192, 12, 254, 200}));
  // A damaged stored byte of 255 (alpha 0) gives black, not a fault.
  img->alphas[0] = 255;
  EXPECT_EQ(Decoded(*img), (std::vector<u8>{0, 0, 0, 0}));
}

TEST(AlphaLock, ModesDecodeAndReencodeAsTheyShould) {
  // A new 100 x 100 image: a zero buffer; unlocking it gives one transparent run.
  imgAlpha fresh;
  fresh.SetSize(100, 100, nullptr);
  fresh.Lock(nullptr, img_LOCK_READ_WRITE);
  ASSERT_NE(fresh.data, nullptr);
  EXPECT_EQ(std::count(fresh.data, fresh.data + 40000, 0), 40000);
  fresh.Unlock();
  EXPECT_EQ(Runs(fresh), (std::vector<std::pair<int, int>>{{10000, 0}}));
  EXPECT_EQ(fresh.visibleRect, (rectCTy{0, 0, 1, 1}));

  std::mt19937 rng(3);
  const std::vector<u8> px = MakePicture(30, 20, rng);
  auto img = MakeAlpha(px, 30, 20, {});
  rwBufCTy before;
  img->Serialize(&before);
  const std::uint16_t* codes = img->codes;
  img->Lock(nullptr, img_LOCK_READ);
  img->Unlock();
  EXPECT_EQ(img->codes, codes);  // read-only: nothing rebuilt
  img->Lock(nullptr, img_LOCK_READ_WRITE);
  img->Unlock();
  rwBufCTy after;
  img->Serialize(&after);
  ASSERT_EQ(before.size, after.size);
  EXPECT_EQ(std::memcmp(before.data, after.data, static_cast<std::size_t>(before.size)), 0);

  // A lock for line drawing keeps the picture: a line drawn into it leaves the rest as it was.
  const std::uint32_t white = 0xFFFFFFFF;
  img->DrawHLineColor(&white, 0, 0, 5, 0xFFFFFFFF);
  std::vector<u8> want = Decoded(*img);
  std::vector<u8> expect = px;
  for (std::size_t i = 0; i < expect.size(); i += 4) {
    if (expect[i + 3] == 0) expect[i] = expect[i + 1] = expect[i + 2] = 0;
  }
  for (int x = 0; x < 5; ++x) std::fill_n(expect.begin() + 4 * x, 4, 255);
  EXPECT_EQ(FirstDifference(want, expect, 30, 4), "");

  // A rectangle asked: data at its origin, pitch the width.
  const rectCTy part{2, 3, 4, 5};
  img->Lock(&part, img_LOCK_READ);
  EXPECT_EQ(img->pitch, 30);
  EXPECT_EQ(img->data, img->lockBuffer + 4 * (3 * 30 + 2));
  img->Unlock();
}

TEST(AlphaKey, SetColorKeyReencodesOnlyForANewKey) {
  std::vector<u8> px = {10, 20, 30, 255, 1, 2, 3, 255, 10, 20, 30, 128};
  auto img = MakeAlpha(px, 3, 1, {});
  EXPECT_EQ(img->colorCount, 3);
  const u8 key[4] = {10, 20, 30, 255};
  img->SetColorKey(key);
  EXPECT_EQ(Runs(*img), (std::vector<std::pair<int, int>>{{1, 0}, {1, 2}, {1, 0}}));
  EXPECT_EQ(img->colorCount, 1);
  EXPECT_EQ(img->alphaCount, 0);
  const std::uint16_t* codes = img->codes;
  img->SetColorKey(key);
  EXPECT_EQ(img->codes, codes);

  // SetColorKeyPel takes effect at the next encoding only.
  auto later = MakeAlpha(px, 3, 1, {});
  later->SetColorKeyPel(0xFF1E140Au);
  EXPECT_EQ(later->colorCount, 3);
  later->Lock(nullptr, img_LOCK_READ_WRITE);
  later->Unlock();
  EXPECT_EQ(later->colorCount, 1);
}

TEST(AlphaSize, SetSizeReportsOtherFormatsAndKeepsA8R8G8B8) {
  ReportCatcher reports;
  imgAlpha img;
  const pelFmtCTy f565(pel_FMT_R5G6B5, nullptr);
  img.SetSize(7, 5, &f565);
  EXPECT_EQ(reports.Texts(), (std::vector<std::string>{"imgAlpha::SetSize: Only pel_FMT_R8G8B8, pel_FMT_A8R8G8B8 available"}));
  EXPECT_EQ(img.width, 7);
  EXPECT_EQ(img.height, 5);
  EXPECT_EQ(img.fmt.id, pel_FMT_A8R8G8B8);
  const pelFmtCTy f24(pel_FMT_R8G8B8, nullptr);
  img.SetSize(3, 3, &f24);
  EXPECT_EQ(reports.reports.size(), 1u);
  EXPECT_EQ(img.Clone(), nullptr);
}

TEST(AlphaStorage, SetStorageFormatConvertsEveryValue) {
  Options o;
  o.storage = 1;
  auto img = MakeAlpha({0x18, 0x84, 0xF8, 255, 0x40, 0x20, 0x10, 100}, 2, 1, o);
  struct Step {
    int to;
    std::vector<u8> want;
  } steps[] = {
      {4, {0x23, 0xFC, 0x08, 0x11}},  // (R>>3)<<11 | (G>>2)<<5 | B>>3
      {5, {0x03, 0x7E, 0x88, 0x08}},  // green >> 1, bit 15 as it was (0)
      {1, {0x18, 0x80, 0xF8, 0x40, 0x20, 0x10}},
      {2, {0x18, 0x80, 0xF8, 0, 0x40, 0x20, 0x10, 0}},
  };
  for (const Step& s : steps) {
    img->SetStorageFormat(&s.to);
    EXPECT_EQ(img->storage, s.to);
    EXPECT_EQ(img->colorCount, 2);
    EXPECT_EQ(std::vector<u8>(img->colors, img->colors + s.want.size()), s.want) << s.to;
  }
  // Without colours only the format is recorded; an id that is not a storage format is refused.
  imgAlpha empty;
  const int four = 4;
  empty.SetStorageFormat(&four);
  EXPECT_EQ(empty.storage, 4);
  ReportCatcher reports;
  const int nine = 9;
  empty.SetStorageFormat(&nine);
  EXPECT_EQ(empty.storage, 4);
  EXPECT_EQ(reports.reports.size(), 1u);
}

TEST(AlphaVisibleRect, BoundsOfTheVisiblePixels) {
  std::vector<u8> px(static_cast<std::size_t>(10) * 8 * 4, 0);
  auto set = [&](int x, int y, u8 a) { px[static_cast<std::size_t>(4 * (y * 10 + x) + 3)] = a; };
  set(3, 2, 255);
  set(7, 5, 40);
  set(4, 6, 255);
  auto img = MakeAlpha(px, 10, 8, {});
  EXPECT_EQ(img->visibleRect, (rectCTy{3, 2, 5, 5}));
  // A run across a row end reaches both edges.
  set(9, 0, 255);
  set(0, 1, 255);
  auto wide = MakeAlpha(px, 10, 8, {});
  EXPECT_EQ(wide->visibleRect, (rectCTy{0, 0, 10, 7}));
}

TEST(AlphaRegistry, CreatedByClassName) {
  rwObjCTy* obj = rw_CreateObject("imgAlpha");
  ASSERT_NE(obj, nullptr);
  EXPECT_STREQ(obj->ClassName(), "imgAlpha");
  auto* img = dynamic_cast<imgAlpha*>(obj);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->kind, img_KIND_ALPHA);
  EXPECT_EQ(img->storage, 1);
  EXPECT_EQ(img->keyColor[3], 255);
  EXPECT_EQ(img->visibleRect, (rectCTy{0, 0, 0, 0}));
  delete obj;
}

}  // namespace
