// Pictures of short runs (a font atlas's), which the vector members draw from ready pixels where
// the processor level has them: every key against the model at every level the machine has, the
// whole target compared; and ready pixels made before a change of the picture's colours,
// storage format or codes are never drawn afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "alpha/alpha_test_util.h"
#include "engine/draw/blit_cpu.h"

namespace {

using namespace alphatest;

// Puts a processor level in force for a scope.
class AtLevel {
 public:
  explicit AtLevel(blit::Cpu level) : before_(blit::CpuLevel()) { EXPECT_EQ(blit::ForceCpuLevel(level), level); }
  AtLevel(const AtLevel&) = delete;
  AtLevel& operator=(const AtLevel&) = delete;
  ~AtLevel() { blit::ForceCpuLevel(before_); }

 private:
  blit::Cpu before_;
};

// The keys that have a vector member: plain Blend of a picture stored in its target's layout.
bool HasVectorMember(std::uint32_t target, int storage, bool pm, int op) {
  return !pm && op == alpha_OP_BLEND &&
         ((target == pel_FMT_X8R8G8B8 && storage == 2) || (target == pel_FMT_R5G6B5 && storage == 4) ||
          (target == pel_FMT_X1R5G5B5 && storage == 5));
}

TEST(AlphaReady, ShortRunsDrawAsTheModelAtEveryLevel) {
  const u8 key[4] = {10, 20, 30, 255};
  for (int level = 0; level <= static_cast<int>(blit::MachineCpuLevel()); ++level) {
    const AtLevel at(static_cast<blit::Cpu>(level));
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
        // The vector members drew where the level has them, and only there.
        const bool vector = level >= static_cast<int>(blit::Cpu::kAvx512) &&
                            HasVectorMember(static_cast<std::uint32_t>(storage), storage, pm, alpha_OP_BLEND);
        EXPECT_EQ(plain.img->HasReady(), vector) << "level " << blit::CpuName(blit::CpuLevel()) << " storage " << storage;
      }
    }
  }
}

// A whole-picture Blend into a target of the picture's storage layout, compared with the model of
// the picture as it is now.
void CheckWhole(const imgAlpha& img, std::uint32_t target, std::mt19937& rng, const char* what) {
  const int W = img.width, H = img.height;
  auto dst = MakeTarget(target, W + 6, H + 4, rng);
  amodel::Draw d;
  d.op = alpha_OP_BLEND;
  d.pm = img.premultiplied != 0;
  d.storage = img.storage;
  d.rx = 0;
  d.ry = 0;
  d.rw = W;
  d.rh = H;
  d.x = 3;
  d.y = 2;
  std::vector<u8> want = PixelsOf(*dst);
  amodel::DrawPicture(d, ModelPixels(img), W, H, static_cast<int>(target), want, W + 6, H + 4);
  const rectCTy r{0, 0, W, H};
  const_cast<imgAlpha&>(img).Draw(dst.get(), 3, 2, &r);
  EXPECT_EQ(FirstDifference(PixelsOf(*dst), want, W + 6, pel_BytesPerPixel[target]), "") << what << " target " << target;
}

TEST(AlphaReady, ChangedPicturesAreNotDrawnFromOldReadyPixels) {
  if (blit::MachineCpuLevel() < blit::Cpu::kAvx512) GTEST_SKIP() << "no vector members on this machine";
  const AtLevel at(blit::Cpu::kAvx512);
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
