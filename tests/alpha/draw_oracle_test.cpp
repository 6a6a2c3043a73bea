// Every member of the blitter family against the model: pictures with runs of every kind (and a
// stretch longer than one code), in all four storage formats, plain and premultiplied, keyed and
// not, drawn unscaled and scaled with seeded rectangles, positions and constants over seeded
// targets, at every processor level the machine has; the whole target is compared.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>

#include "alpha/alpha_test_util.h"

namespace {

using namespace alphatest;

TEST(AlphaDrawOracle, EveryKeyDrawsAsTheModel) {
  for (blit::Cpu level : Levels()) {
    SCOPED_TRACE(blit::CpuName(level));
    const AtLevel at(level);
    std::mt19937 rng(2101);
    const u8 key[4] = {10, 20, 30, 255};
    int keys = 0;
    for (int storage : {2, 1, 4, 5}) {
      for (bool pm : {false, true}) {
        Options o;
        o.storage = storage;
        o.premultiplied = pm;
        // A small keyed picture, a small plain one, and a large one whose first stretch is longer
        // than one code (split at 16383) and ends inside a row.
        o.key = key;
        const Picture keyed = Make(29, 17, o, rng, 0);
        o.key = nullptr;
        const Picture small = Make(23, 19, o, rng, 0);
        const Picture large = Make(150, 120, o, rng, 16500);
        ASSERT_GT(large.img->codeCount, 2);
        EXPECT_EQ(large.img->codes[0], alpha_MakeRun(alpha_RUN_MAX, alpha_RUN_OPAQUE));
        for (std::uint32_t target = 1; target <= 6; ++target) {
          for (bool scaled : {false, true}) {
            for (int op = 0; op < alpha_OPS; ++op) {
              ++keys;
              for (int i = 0; i < 3; ++i) CheckDraw(keyed, target, op, scaled, rng, "keyed");
              for (int i = 0; i < 3; ++i) CheckDraw(small, target, op, scaled, rng, "small");
              CheckDraw(large, target, op, scaled, rng, "large");
            }
          }
        }
      }
    }
    EXPECT_EQ(keys, 384);
  }
}

TEST(AlphaDrawOracle, KeysAndMembersCounted) {
  std::set<void*> members;
  int keys = 0;
  for (int target = 1; target <= 6; ++target) {
    const alpha_Block& b = *alpha_Blocks[target];
    for (int pm = 0; pm < 2; ++pm) {
      for (int op = 0; op < alpha_OPS; ++op) {
        for (int col = 0; col < alpha_STORAGES; ++col) {
          ASSERT_NE(b.plain[pm][op][col], nullptr);
          ASSERT_NE(b.scaled[pm][op][col], nullptr);
          members.insert(reinterpret_cast<void*>(b.plain[pm][op][col]));
          members.insert(reinterpret_cast<void*>(b.scaled[pm][op][col]));
          keys += 2;
        }
      }
    }
  }
  std::printf("alpha dispatcher: %d keys, %zu members\n", keys, members.size());
  EXPECT_EQ(keys, 384);
  EXPECT_EQ(members.size(), 382u);
  // The two shared keys: plain Copy of a 16-bit storage into its own layout.
  EXPECT_EQ(alpha_BlitCopy_X1R5G5B5_X1R5G5B5, alpha_BlitCopy_R5G6B5_R5G6B5);
  EXPECT_EQ(alpha_BlitCopy_X1R5G5B5_X1R5G5B5_Scaled, alpha_BlitCopy_R5G6B5_R5G6B5_Scaled);
  EXPECT_NE(alpha_BlitCopy_X1R5G5B5_X1R5G5B5_Pm, alpha_BlitCopy_R5G6B5_R5G6B5_Pm);
  // Each block's table lists its sixteen groups once.
  for (int target = 1; target <= 6; ++target) {
    std::set<int> groups;
    for (int g = 0; g < 16; ++g) {
      const alpha_Group& grp = alpha_BlockOrders[target][g];
      groups.insert(grp.op * 4 + grp.premultiplied * 2 + grp.scaled);
    }
    EXPECT_EQ(groups.size(), 16u) << target;
  }
}

}  // namespace

namespace {

using namespace alphatest;

// Members called straight, before any draw built the picture's row table, walk from the first
// code and draw what the dispatcher's call (with the table) draws.
TEST(AlphaDrawOracle, MembersWithoutTheRowTableDrawTheSame) {
  std::mt19937 rng(77);
  for (int storage : {2, 1, 4, 5}) {
    Options o;
    o.storage = storage;
    o.premultiplied = storage % 2 == 1;
    const std::vector<u8> px = MakePicture(37, 29, rng);
    for (std::uint32_t target = 1; target <= 6; ++target) {
      for (int op = 0; op < alpha_OPS; ++op) {
        for (bool scaled : {false, true}) {
          auto img = MakeAlpha(px, 37, 29, o);
          ASSERT_EQ(img->rowStarts, nullptr);
          auto a = MakeTarget(target, 40, 30, rng);
          const std::vector<u8> start = PixelsOf(*a);
          // Inside the picture also when scaled (rows sample up to (2 + 18) * 4 / 3).
          const rectCTy r{3, 2, 30, scaled ? 19 : 25};
          const alpha_PelArg arg{150};
          const alpha_Block& b = *alpha_Blocks[target];
          const int col = alpha_StorageColumn(storage);
          a->Lock(&r, img_LOCK_READ_WRITE);
          if (scaled) {
            b.scaled[o.premultiplied][op][col](img.get(), a.get(), &r, 1.25f, 0.75f, arg, arg);
          } else {
            b.plain[o.premultiplied][op][col](img.get(), a.get(), &r, arg, arg);
          }
          a->Unlock();
          auto other = MakeTarget(target, 40, 30, rng);
          std::memcpy(other->pixels, start.data(), start.size());
          imgDrawPrmCTy prm;
          const int ops[] = {img_OP_COPY, img_OP_ADD, img_OP_BLEND, img_OP_BLEND_CONST};
          prm.op = ops[op];
          prm.scaled = scaled;
          prm.value = 150;
          prm.scaleX = 1.25f;
          prm.scaleY = 0.75f;
          img->DrawEx(other.get(), 0, 0, &r, &prm);
          ASSERT_NE(img->rowStarts, nullptr);
          EXPECT_EQ(FirstDifference(PixelsOf(*a), PixelsOf(*other), 40, pel_BytesPerPixel[target]), "")
              << target << " " << op << " " << storage << (scaled ? " scaled" : "");
        }
      }
    }
  }
}

}  // namespace
