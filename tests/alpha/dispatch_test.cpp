// The draw dispatcher: which member each op and path reach, what draws nothing, the palette
// refusal, the locks around a draw, the forwarding entry points, the rectangle a draw takes, and
// clipping to the picture and the target.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "alpha/alpha_test_util.h"
#include "image/report_catcher.h"
#include "support/errors.h"

namespace {

using namespace alphatest;

std::unique_ptr<imgAlpha> Picture(std::mt19937& rng, int storage = 1, int W = 12, int H = 9) {
  Options o;
  o.storage = storage;
  return MakeAlpha(MakePicture(W, H, rng), W, H, o);
}

// True when the draw changed a pixel of a seeded target of the format.
bool Changes(imgAlpha& img, std::uint32_t target, const imgDrawPrmCTy& prm, const rectCTy* rect = nullptr, int x = 0,
             int y = 0) {
  std::mt19937 rng(99);
  auto dst = MakeTarget(target, 20, 16, rng);
  const std::vector<u8> before = PixelsOf(*dst);
  img.DrawEx(dst.get(), x, y, rect, &prm);
  EXPECT_EQ(dst->data, nullptr);
  return PixelsOf(*dst) != before;
}

TEST(AlphaDispatch, OpsReachTheirMembers) {
  std::mt19937 rng(1);
  auto img = Picture(rng, 4);
  imgRowCTy dst;
  const pelFmtCTy f(pel_FMT_X8R8G8B8, nullptr);
  dst.SetSize(4, 4, &f);
  struct Case {
    int op;
    int scaled;
    alpha_BlitFn plain;
    alpha_BlitScaledFn scaledFn;
  } cases[] = {
      {img_OP_COPY, 0, alpha_BlitCopy_R5G6B5_X8R8G8B8, nullptr},
      {img_OP_ADD, 0, alpha_BlitAdd_R5G6B5_X8R8G8B8, nullptr},
      {img_OP_BLEND, 0, alpha_BlitBlend_R5G6B5_X8R8G8B8, nullptr},
      {img_OP_BLEND_CONST, 0, alpha_BlitBlendConst_R5G6B5_X8R8G8B8, nullptr},
      {img_OP_BLEND_SCALED, 0, nullptr, alpha_BlitBlend_R5G6B5_X8R8G8B8_Scaled},
      {img_OP_BLEND_SCALED, 1, nullptr, alpha_BlitBlend_R5G6B5_X8R8G8B8_Scaled},
      {img_OP_BLEND, 1, nullptr, alpha_BlitBlend_R5G6B5_X8R8G8B8_Scaled},
      {img_OP_COPY, 1, nullptr, alpha_BlitCopy_R5G6B5_X8R8G8B8_Scaled},
      {img_OP_ADD, 1, nullptr, alpha_BlitAdd_R5G6B5_X8R8G8B8_Scaled},
      {img_OP_BLEND_CONST, 1, nullptr, alpha_BlitBlendConst_R5G6B5_X8R8G8B8_Scaled},
  };
  for (const Case& c : cases) {
    imgDrawPrmCTy prm;
    prm.op = c.op;
    prm.scaled = c.scaled;
    const alpha_Choice choice = alpha_Choose(img.get(), &dst, &prm);
    EXPECT_EQ(choice.plain, c.plain) << c.op << " " << c.scaled;
    EXPECT_EQ(choice.scaledFn, c.scaledFn) << c.op << " " << c.scaled;
  }
  // A premultiplied picture stored as R5G6B5, op 13, into X8R8G8B8.
  img->premultiplied = 1;
  imgDrawPrmCTy prm;
  prm.op = img_OP_BLEND_SCALED;
  EXPECT_EQ(alpha_Choose(img.get(), &dst, &prm).scaledFn, alpha_BlitBlend_R5G6B5_X8R8G8B8_Pm_Scaled);
}

TEST(AlphaDispatch, OtherOpsTargetsAndStoragesDrawNothing) {
  std::mt19937 rng(2);
  auto img = Picture(rng);
  ReportCatcher reports;
  for (int op : {-1, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 16, 99}) {
    for (int scaled : {0, 1}) {
      imgDrawPrmCTy prm;
      prm.op = op;
      prm.scaled = scaled;
      prm.value = 128;
      for (std::uint32_t target = 1; target <= 6; ++target) EXPECT_FALSE(Changes(*img, target, prm)) << op;
    }
  }
  imgDrawPrmCTy blend;
  blend.op = img_OP_BLEND;
  for (std::uint32_t target : {pel_FMT_X4R4G4B4, pel_FMT_A4R4G4B4, pel_FMT_P8, pel_FMT_D32}) {
    EXPECT_FALSE(Changes(*img, target, blend)) << target;
  }
  EXPECT_TRUE(reports.reports.empty());
  // Drawn with a mask: nothing.
  auto dst = MakeTarget(pel_FMT_X8R8G8B8, 20, 16, rng);
  const std::vector<u8> before = PixelsOf(*dst);
  img->DrawMasked(dst.get(), 0, 0, nullptr, dst.get());
  EXPECT_EQ(PixelsOf(*dst), before);
  // Storage 3 draws nothing.
  img->storage = 3;
  EXPECT_FALSE(Changes(*img, pel_FMT_X8R8G8B8, blend));
  img->storage = 1;
  EXPECT_TRUE(Changes(*img, pel_FMT_X8R8G8B8, blend));
}

TEST(AlphaDispatch, PalettisedTargetsAreReportedAndUnlocked) {
  std::mt19937 rng(3);
  auto img = Picture(rng);
  ReportCatcher reports;
  palCTy pal;
  const u8 entries[8] = {1, 2, 3, 0, 4, 5, 6, 0};
  pal.SetEntries(entries, 2);
  for (std::uint32_t id : {pel_FMT_P8, pel_FMT_X8R8G8B8}) {
    auto dst = MakeTarget(id, 8, 8, rng);
    dst->SetPalette(pal);
    dst->Lock(nullptr, img_LOCK_READ);  // a lock of the caller's is ended by the draw
    const std::vector<u8> before = PixelsOf(*dst);
    img->Draw(dst.get(), 0, 0, nullptr);
    EXPECT_EQ(dst->data, nullptr);
    EXPECT_EQ(PixelsOf(*dst), before);
  }
  EXPECT_EQ(reports.Texts(), (std::vector<std::string>(2, "imgCTy::Draw: This is not impelmetned yet")));

  // When the report unwinds to a handler frame, the target is still unlocked.
  auto dst = MakeTarget(pel_FMT_P8, 8, 8, rng);
  dst->SetPalette(pal);
  const int code = sup_Catch([&] { img->Draw(dst.get(), 0, 0, nullptr); });
  sup_ClearError();
  EXPECT_EQ(code, sup_ERR_MESSAGE);
  EXPECT_EQ(dst->data, nullptr);
}

TEST(AlphaDispatch, ForwardingEntryPoints) {
  std::mt19937 rng(4);
  auto img = Picture(rng);
  auto drawn = [&](auto draw) {
    std::mt19937 r(5);
    auto dst = MakeTarget(pel_FMT_R8G8B8, 20, 16, r);
    draw(dst.get());
    return PixelsOf(*dst);
  };
  auto with = [&](int op, int k) {
    return drawn([&](imgCTy* dst) {
      imgDrawPrmCTy prm;
      prm.op = op;
      prm.value = k;
      img->DrawEx(dst, 2, 1, nullptr, &prm);
    });
  };
  EXPECT_EQ(drawn([&](imgCTy* dst) { img->Draw(dst, 2, 1, nullptr); }), with(img_OP_BLEND, 0));
  EXPECT_EQ(drawn([&](imgCTy* dst) { img->DrawAlpha(dst, 2, 1, nullptr, 0.5f); }), with(img_OP_BLEND_CONST, 128));
  EXPECT_EQ(drawn([&](imgCTy* dst) { img->DrawAlpha(dst, 2, 1, nullptr, 1.0f); }), with(img_OP_BLEND_CONST, 256));
  EXPECT_EQ(drawn([&](imgCTy* dst) { img->DrawAlpha(dst, 2, 1, nullptr, 0.0f); }), with(img_OP_BLEND_CONST, 0));
  // Opacity 1.0 gives Draw's B, G, R.
  EXPECT_EQ(with(img_OP_BLEND_CONST, 256), with(img_OP_BLEND, 0));
  // Opacities that are no number or far out of range draw without fault.
  drawn([&](imgCTy* dst) { img->DrawAlpha(dst, 2, 1, nullptr, std::numeric_limits<float>::quiet_NaN()); });
  drawn([&](imgCTy* dst) { img->DrawAlpha(dst, 2, 1, nullptr, 1e30f); });
  drawn([&](imgCTy* dst) { img->DrawAlpha(dst, 2, 1, nullptr, -1e30f); });
}

TEST(AlphaDispatch, NullRectangleDrawsTheVisiblePartInPlace) {
  std::vector<u8> px(static_cast<std::size_t>(8) * 9 * 4, 0);
  for (int y = 3; y < 8; ++y) {
    for (int x = 2; x < 6; ++x) px[static_cast<std::size_t>(4 * (y * 8 + x) + 3)] = 255;
  }
  auto img = MakeAlpha(px, 8, 9, {});
  ASSERT_EQ(img->visibleRect, (rectCTy{2, 3, 4, 5}));
  std::mt19937 rng(6);
  auto dst = MakeTarget(pel_FMT_X8R8G8B8, 30, 30, rng);
  const std::vector<u8> before = PixelsOf(*dst);
  img->Draw(dst.get(), 10, 20, nullptr);
  const std::vector<u8> after = PixelsOf(*dst);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 30; ++x) {
      const bool inside = x >= 12 && x < 16 && y >= 23 && y < 28;
      const std::size_t at = static_cast<std::size_t>(4 * (y * 30 + x));
      EXPECT_EQ(std::equal(after.begin() + at, after.begin() + at + 4, before.begin() + at), !inside) << x << "," << y;
    }
  }
  // Scaled with a null rectangle: the visible rectangle's numbers as a rectangle of the scaled
  // picture, so (2, 3, 4, 5) at scale 2 shows picture columns 1 and 2 and rows 1 to 3.
  auto scaledDst = MakeTarget(pel_FMT_X8R8G8B8, 30, 30, rng);
  const std::vector<u8> s0 = PixelsOf(*scaledDst);
  imgDrawPrmCTy prm;
  prm.op = img_OP_BLEND_SCALED;
  prm.scaleX = prm.scaleY = 2.0f;
  img->DrawEx(scaledDst.get(), 0, 0, nullptr, &prm);
  const std::vector<u8> s1 = PixelsOf(*scaledDst);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 30; ++x) {
      const int sx = x / 2, sy = y / 2;
      const bool drawn = x >= 2 && x < 6 && y >= 3 && y < 8 && sx >= 2 && sx < 6 && sy >= 3 && sy < 8;
      const std::size_t at = static_cast<std::size_t>(4 * (y * 30 + x));
      EXPECT_EQ(std::equal(s1.begin() + at, s1.begin() + at + 4, s0.begin() + at), !drawn) << x << "," << y;
    }
  }
}

TEST(AlphaDispatch, NothingIsDrawnWithoutAPictureOrAUsableScale) {
  std::mt19937 rng(7);
  imgDrawPrmCTy blend;
  blend.op = img_OP_BLEND;
  const rectCTy all{0, 0, 12, 9};
  // Never loaded: visible rectangle empty; with a rectangle of its size, no codes to walk.
  imgAlpha unloaded;
  EXPECT_FALSE(Changes(unloaded, pel_FMT_X8R8G8B8, blend));
  unloaded.SetSize(12, 9, nullptr);
  EXPECT_FALSE(Changes(unloaded, pel_FMT_X8R8G8B8, blend, &all));
  // A size changed after encoding: the codes no longer describe the image.
  auto resized = Picture(rng);
  resized->SetSize(13, 9, nullptr);
  EXPECT_FALSE(Changes(*resized, pel_FMT_X8R8G8B8, blend, &all));
  // A fully transparent picture.
  auto clear = MakeAlpha(std::vector<u8>(12 * 9 * 4, 0), 12, 9, {});
  EXPECT_FALSE(Changes(*clear, pel_FMT_X8R8G8B8, blend, &all));
  // Empty rectangles and rectangles outside.
  auto img = Picture(rng);
  for (const rectCTy r : {rectCTy{0, 0, 0, 9}, rectCTy{0, 0, 12, 0}, rectCTy{0, 0, -3, 5}, rectCTy{12, 0, 5, 5},
                          rectCTy{-20, 0, 5, 5}}) {
    EXPECT_FALSE(Changes(*img, pel_FMT_X8R8G8B8, blend, &r)) << r.x << "," << r.w;
  }
  EXPECT_FALSE(Changes(*img, pel_FMT_X8R8G8B8, blend, &all, 20, 0));
  EXPECT_FALSE(Changes(*img, pel_FMT_X8R8G8B8, blend, &all, 0, -9));
  EXPECT_TRUE(Changes(*img, pel_FMT_X8R8G8B8, blend, &all, -11, -8));
  // Scales that are not finite positive numbers.
  for (float s : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e-30f}) {
    imgDrawPrmCTy prm;
    prm.op = img_OP_BLEND_SCALED;
    prm.scaleX = s;
    EXPECT_FALSE(Changes(*img, pel_FMT_X8R8G8B8, prm, &all)) << s;
    prm.scaleX = 1.0f;
    prm.scaleY = s;
    EXPECT_FALSE(Changes(*img, pel_FMT_X8R8G8B8, prm, &all)) << s;
  }
  // A huge scale samples pixel 0 everywhere (a step of 0) and stays inside.
  imgDrawPrmCTy huge;
  huge.op = img_OP_BLEND_SCALED;
  huge.scaleX = huge.scaleY = 1e9f;
  Changes(*img, pel_FMT_X8R8G8B8, huge, &all);
}

TEST(AlphaDispatch, AnAlphaImageAsTarget) {
  // Drawn into another alpha image (locked, decoded, re-encoded) as into an A8R8G8B8 image.
  std::mt19937 rng(8);
  auto src = Picture(rng);
  const std::vector<u8> base = MakePicture(20, 16, rng);
  auto target = MakeAlpha(base, 20, 16, {});
  auto plain = std::make_unique<imgRowCTy>();
  const pelFmtCTy f(pel_FMT_A8R8G8B8, nullptr);
  plain->SetSize(20, 16, &f);
  target->Lock(nullptr, img_LOCK_READ);
  std::memcpy(plain->pixels, target->data, base.size());
  target->Unlock();
  for (int op : {img_OP_COPY, img_OP_ADD, img_OP_BLEND, img_OP_BLEND_CONST}) {
    imgDrawPrmCTy prm;
    prm.op = op;
    prm.value = 100;
    src->DrawEx(target.get(), 3, 2, nullptr, &prm);
    src->DrawEx(plain.get(), 3, 2, nullptr, &prm);
    target->Lock(nullptr, img_LOCK_READ);
    std::vector<u8> got(target->data, target->data + base.size());
    target->Unlock();
    // Transparent pixels decode with colour 0: compare the visible ones whole, the rest by alpha.
    std::vector<u8> want = PixelsOf(*plain);
    for (std::size_t i = 0; i < want.size(); i += 4) {
      if (want[i + 3] == 0) want[i] = want[i + 1] = want[i + 2] = 0;
    }
    EXPECT_EQ(FirstDifference(got, want, 20, 4), "") << op;
    std::memcpy(plain->pixels, got.data(), got.size());
  }
}

}  // namespace
