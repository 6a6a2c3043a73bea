// Pictures of short runs (a font atlas's), which the vector members of every processor level draw
// from ready pixels: every key against the model at every level the machine has, the whole target
// compared; rows of every width against the target's right edge and with room past it; and ready
// pixels made before a change of the picture's colours, storage format or codes are never drawn
// afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "alpha/alpha_test_util.h"
#include "engine/draw/blit_cpu.h"
#include "engine/draw/blit_loops.h"

namespace {

using namespace alphatest;

// The keys that have a vector member: plain Blend of a picture stored in its target's layout.
bool HasVectorMember(std::uint32_t target, int storage, bool pm, int op) {
  return !pm && op == alpha_OP_BLEND &&
         ((target == pel_FMT_X8R8G8B8 && storage == 2) || (target == pel_FMT_R5G6B5 && storage == 4) ||
          (target == pel_FMT_X1R5G5B5 && storage == 5));
}

TEST(AlphaReady, ShortRunsDrawAsTheModelAtEveryLevel) {
  const u8 key[4] = {10, 20, 30, 255};
  for (blit::Cpu level : Levels()) {
    const AtLevel at(level);
    std::mt19937 rng(3101 + static_cast<unsigned>(level));
    for (int storage : {2, 1, 4, 5}) {
      for (bool pm : {false, true}) {
        Options o;
        o.storage = storage;
        o.premultiplied = pm;
        // Wider than a vector of 16-bit pixels, so rows take several vectors and a masked tail.
        const Picture plain = Make(75, 23, o, rng, 0, true);
        o.key = key;
        const Picture keyed = Make(41, 17, o, rng, 0, true);
        for (std::uint32_t target = 1; target <= 6; ++target) {
          for (int op = 0; op < alpha_OPS; ++op) {
            for (bool scaled : {false, true}) {
              for (int i = 0; i < 4; ++i) CheckDraw(plain, target, op, scaled, rng, "short runs");
              for (int i = 0; i < 2; ++i) CheckDraw(keyed, target, op, scaled, rng, "short runs, keyed");
            }
          }
        }
        // The vector members drew for their keys at every level, and only there.
        const bool vector = BLIT_X86 && HasVectorMember(static_cast<std::uint32_t>(storage), storage, pm, alpha_OP_BLEND);
        EXPECT_EQ(plain.img->HasReady(), vector) << "level " << blit::CpuName(blit::CpuLevel()) << " storage " << storage;
      }
    }
  }
}

// A Blend of rectangle r of the picture at (x, y) into a W x H target of the picture's storage
// layout, compared with the model of the picture as it is now.
void CheckRect(const imgAlpha& img, const rectCTy& r, int x, int y, int W, int H, std::mt19937& rng, const std::string& what) {
  const auto target = static_cast<std::uint32_t>(img.storage);
  auto dst = MakeTarget(target, W, H, rng);
  amodel::Draw d;
  d.op = alpha_OP_BLEND;
  d.pm = img.premultiplied != 0;
  d.storage = img.storage;
  d.rx = r.x;
  d.ry = r.y;
  d.rw = r.w;
  d.rh = r.h;
  d.x = x;
  d.y = y;
  std::vector<u8> want = PixelsOf(*dst);
  amodel::DrawPicture(d, ModelPixels(img), img.width, img.height, static_cast<int>(target), want, W, H);
  const_cast<imgAlpha&>(img).Draw(dst.get(), x, y, &r);
  EXPECT_EQ(FirstDifference(PixelsOf(*dst), want, W, pel_BytesPerPixel[target]), "") << what << " target " << target;
}

// The whole picture at (3, 2) of a target 6 pixels wider and 4 taller.
void CheckWhole(const imgAlpha& img, std::uint32_t target, std::mt19937& rng, const char* what) {
  ASSERT_EQ(static_cast<std::uint32_t>(img.storage), target);
  CheckRect(img, rectCTy{0, 0, img.width, img.height}, 3, 2, img.width + 6, img.height + 4, rng, what);
}

// Rows of 1 to 70 pixels (below, at and past two vectors of every level) drawn where the target's
// row ends with them (its last rows too, so that nothing is read past the image) and where it
// goes on; the pictures start anywhere in a row of the atlas.
TEST(AlphaReady, RowsOfEveryWidthAtTheTargetsEdgeAtEveryLevel) {
  for (blit::Cpu level : Levels()) {
    const AtLevel at(level);
    std::mt19937 rng(3104 + static_cast<unsigned>(level));
    for (int storage : {2, 4, 5}) {
      Options o;
      o.storage = storage;
      auto img = MakeAlpha(MakePicture(83, 9, rng, nullptr, 0, true), 83, 9, o);
      for (int w = 1; w <= 70; ++w) {
        const rectCTy r{static_cast<int>(rng() % static_cast<unsigned>(84 - w)), static_cast<int>(rng() % 4), w, 5};
        const std::string what = std::string("level ") + blit::CpuName(blit::CpuLevel()) + " width " + std::to_string(w);
        CheckRect(*img, r, 7, 4, w + 7, 9, rng, what + " at the edge");
        CheckRect(*img, r, 2, 1, w + 40, 12, rng, what + " with room");
      }
      EXPECT_EQ(img->HasReady(), BLIT_X86 != 0) << "storage " << storage;
    }
  }
}

TEST(AlphaReady, ChangedPicturesAreNotDrawnFromOldReadyPixels) {
  if (!BLIT_X86) GTEST_SKIP() << "no vector members on this processor";
  const AtLevel at(blit::MachineCpuLevel());
  std::mt19937 rng(3102);
  Options o;
  o.storage = 2;
  auto img = MakeAlpha(MakePicture(45, 19, rng, nullptr, 0, true), 45, 19, o);
  CheckWhole(*img, pel_FMT_X8R8G8B8, rng, "first draw");
  ASSERT_TRUE(img->HasReady());

  // Another storage format: the colour values change size and layout.
  for (int storage : {4, 5, 2}) {
    img->SetStorageFormat(&storage);
    CheckWhole(*img, static_cast<std::uint32_t>(storage), rng, "after SetStorageFormat");
    ASSERT_TRUE(img->HasReady());
  }

  // New pixels of the same size and storage, encoded through a lock.
  const std::vector<u8> other = MakePicture(45, 19, rng, nullptr, 0, true);
  img->Lock(nullptr, 3);
  std::memcpy(img->data, other.data(), other.size());
  img->Unlock();
  CheckWhole(*img, pel_FMT_X8R8G8B8, rng, "after a new encoding");

  // A colour key re-encodes: its pixels become transparent.
  const u8 key[4] = {other[0], other[1], other[2], 255};
  img->SetColorKey(key);
  CheckWhole(*img, pel_FMT_X8R8G8B8, rng, "after SetColorKey");
}

// Long runs keep drawing from the codes: no ready pixels are made for them.
TEST(AlphaReady, LongRunsMakeNoReadyPixels) {
  const AtLevel at(blit::MachineCpuLevel());
  std::mt19937 rng(3103);
  Options o;
  o.storage = 2;
  auto img = MakeAlpha(MakePicture(20, 10, rng, nullptr, 200), 20, 10, o);
  CheckWhole(*img, pel_FMT_X8R8G8B8, rng, "long runs");
  EXPECT_FALSE(img->HasReady());
}

}  // namespace
