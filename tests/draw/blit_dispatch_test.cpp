// The choice of a draw: which slot and member each (op, scaled, key, source depth) combination
// takes, that the named members sit in their slots, and the count of combinations that draw over
// all pel format ids, observed through the public entry and compared with the dispatcher's answer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "draw/draw_test_util.h"

namespace {

using drawtest::MakeImage;
using u8 = std::uint8_t;

// The keyed member's slot of each op: without the scaled flag and without a source depth image,
// with one, and with the scaled flag (-1: nothing draws). The unkeyed member is the next slot.
struct OpSlots {
  // The three slot columns follow the variant order the test walks through: plain, with a source
  // depth image, then scaled; -1 in any column means that combination must pick no member.
  int op, plain, depth, scaled;
};
// Rows 16 and -1 are ops outside 0 to 15, and both expect no member. Ops 14 and 15 repeat the
// slots of ops 0 and 1, and op 12 keeps slot 12 whether or not there is a depth image.
constexpr OpSlots kOpSlots[] = {
    {0, 6, 8, 0},     {1, 10, 10, 2},   {2, -1, -1, -1},  {3, 14, 14, -1},  {4, 16, 18, -1},  {5, 20, 22, -1},
    {6, 24, 26, -1},  {7, 28, 30, 4},   {8, 32, 34, -1},  {9, 36, 38, -1},  {10, 40, 42, -1}, {11, 44, 46, -1},
    {12, 12, 12, -1}, {13, 0, 0, 0},    {14, 6, 8, 0},    {15, 10, 10, 2},  {16, -1, -1, -1}, {-1, -1, -1, -1},
};

// The source is always R8G8B8, so each destination id picks its column of img_Blits_R8G8B8 through
// img_DirectColumn and each expected slot is looked up in that column.
TEST(BlitChoice, OpsScaledKeyAndDepthSelectTheSlots) {
  auto src = MakeImage(pel_FMT_R8G8B8, 4, 4);
  auto mask = MakeImage(pel_FMT_P8, 4, 4);
  auto zs = MakeImage(pel_FMT_D32, 4, 4), zd = MakeImage(pel_FMT_D32, 4, 4);
  const u8 key[4] = {1, 2, 3, 4};
  for (std::uint32_t dstId : {1u, 2u, 3u, 4u, 5u, 6u}) {
    auto dst = MakeImage(dstId, 4, 4);
    const int col = img_DirectColumn(dstId);
    for (const OpSlots& row : kOpSlots) {
      for (bool keyed : {true, false}) {
        // The key is cleared before each pass, so the unkeyed pass does not inherit the key set by
        // the keyed pass before it.
        src->keyOn = 0;
        if (keyed) src->SetColorKey(key);
        for (int variant = 0; variant < 3; ++variant) {
          imgDrawPrmCTy prm;
          prm.op = row.op;
          prm.scaled = variant == 2;
          prm.mask = mask.get();
          prm.dstDepth = zd.get();  // never decides
          if (variant == 1) prm.srcDepth = zs.get();
          // Example: op 4 with a source depth image and no key gives base 18, then want 19, the
          // unkeyed member in the slot after the keyed one.
          const int base = variant == 0 ? row.plain : variant == 1 ? row.depth : row.scaled;
          const int want = base < 0 ? -1 : base + (keyed ? 0 : 1);
          const img_BlitChoice c = img_ChooseBlit(src.get(), dst.get(), &prm);
          SCOPED_TRACE(testing::Message() << "dst " << dstId << " op " << row.op << " keyed " << keyed << " variant " << variant);
          EXPECT_EQ(c.path, img_PATH_DIRECT);
          EXPECT_EQ(c.slot, want);
          EXPECT_EQ(c.scaled, variant == 2 || row.op == img_OP_BLEND_SCALED);
          EXPECT_EQ(c.member, want < 0 ? nullptr : img_Blits_R8G8B8[col].Member(want));
          EXPECT_EQ(c.member != nullptr, want >= 0);
          // Only slots 14 and 15 (op 3, with or without depth) read the mask.
          EXPECT_EQ(c.readsMask, want == 14 || want == 15);
          // From slot 16 on, ops take blocks of four: keyed, unkeyed, keyed with depth, unkeyed
          // with depth. Slot 18 gives (18-16)%4 = 2, which reads depth; slot 20 gives 0, which
          // does not. Slots 8 and 9 are the depth copies.
          EXPECT_EQ(c.readsDepth, want == 8 || want == 9 || (want >= 16 && (want - 16) % 4 >= 2));
        }
      }
    }
  }
}

// X8R8G8B8 and A8R8G8B8 must give the same slot and member, whether they are the source or the
// destination, against every direct id and each op with and without the scaled flag.
TEST(BlitChoice, FourByteFormatsShareTheirChoices) {
  std::vector<imgDrawPrmCTy> prms;
  for (int op = 0; op < 16; ++op) {
    for (int scaled = 0; scaled < 2; ++scaled) {
      imgDrawPrmCTy prm;
      prm.op = op;
      prm.scaled = scaled;
      prms.push_back(prm);
    }
  }
  for (std::uint32_t other : {1u, 2u, 3u, 4u, 5u, 6u}) {
    auto x8 = MakeImage(pel_FMT_X8R8G8B8, 2, 2), a8 = MakeImage(pel_FMT_A8R8G8B8, 2, 2), o = MakeImage(other, 2, 2);
    for (const imgDrawPrmCTy& prm : prms) {
      const img_BlitChoice asDst[2] = {img_ChooseBlit(o.get(), x8.get(), &prm), img_ChooseBlit(o.get(), a8.get(), &prm)};
      EXPECT_EQ(asDst[0].slot, asDst[1].slot);
      EXPECT_EQ(asDst[0].member, asDst[1].member);
      const img_BlitChoice asSrc[2] = {img_ChooseBlit(x8.get(), o.get(), &prm), img_ChooseBlit(a8.get(), o.get(), &prm)};
      EXPECT_EQ(asSrc[0].slot, asSrc[1].slot);
      EXPECT_EQ(asSrc[0].member, asSrc[1].member);
    }
  }
}

// Named members in the slots of their blocks.
struct Named {
  const char* name;
  // Members of different function types are stored under the one type img_AnyFn so they can be
  // compared with the table's entries.
  img_AnyFn member;
  int col, slot;
};
// The name is stringized for the failure message, and the function itself is cast so its address
// can be checked against the slot.
#define NAMED(name, col, slot) {#name, reinterpret_cast<img_AnyFn>(name), col, slot}

TEST(BlitChoice, NamedMembersSitInTheirSlots) {
  const Named named[] = {
      NAMED(img_BlitScaledCopy_R8G8B8_R5G6B5_Key, img_COL_R5G6B5, 0),
      NAMED(img_BlitScaledCopy_R8G8B8_R8G8B8, img_COL_R8G8B8, 1),
      NAMED(img_BlitScaledAlphaConst_R8G8B8_X1R5G5B5_Key, img_COL_X1R5G5B5, 2),
      NAMED(img_BlitScaledAdd_R8G8B8_A1R5G5B5, img_COL_A1R5G5B5, 5),
      NAMED(img_BlitCopy_R8G8B8_X8R8G8B8_Key, img_COL_X8R8G8B8, 6),
      NAMED(img_BlitCopy_R8G8B8_A1R5G5B5_Key_Depth, img_COL_A1R5G5B5, 8),
      NAMED(img_BlitCopy_R8G8B8_R5G6B5_Depth, img_COL_R5G6B5, 9),
      NAMED(img_BlitAlphaConst_R8G8B8_R8G8B8, img_COL_R8G8B8, 11),
      NAMED(img_BlitFadeAdd_R8G8B8_X1R5G5B5_Key, img_COL_X1R5G5B5, 12),
      NAMED(img_BlitAlphaMask_R8G8B8_X8R8G8B8, img_COL_X8R8G8B8, 15),
      NAMED(img_BlitModulate_R8G8B8_R5G6B5_Key, img_COL_R5G6B5, 16),
      NAMED(img_BlitModulate2x_R8G8B8_R8G8B8_Depth, img_COL_R8G8B8, 23),
      NAMED(img_BlitAdd_R8G8B8_X8R8G8B8, img_COL_X8R8G8B8, 29),
      NAMED(img_BlitAddSigned2x_R8G8B8_A1R5G5B5_Key_Depth, img_COL_A1R5G5B5, 38),
      NAMED(img_BlitSubtract_R8G8B8_X8R8G8B8, img_COL_X8R8G8B8, 41),
      NAMED(img_BlitAddSmooth_R8G8B8_X1R5G5B5_Depth, img_COL_X1R5G5B5, 47),
  };
  for (const Named& n : named) {
    EXPECT_EQ(img_Blits_R8G8B8[n.col].Member(n.slot), n.member) << n.name;
  }
}

// The set keeps each pointer once, so its size counts distinct members across all columns and
// slots, and 240 means no member is reused in two places.
TEST(BlitChoice, EveryR8G8B8SlotHasAMemberOfItsOwn) {
  std::set<img_AnyFn> seen;
  for (int col = 0; col < img_DIRECT_COLUMNS; ++col) {
    for (int slot = 0; slot < img_SLOT_COUNT; ++slot) {
      const img_AnyFn m = img_Blits_R8G8B8[col].Member(slot);
      EXPECT_NE(m, nullptr) << "column " << col << " slot " << slot;
      seen.insert(m);
    }
  }
  EXPECT_EQ(seen.size(), 240u);
  // Member returns no function for slot indices outside the table, here -1 and 48.
  EXPECT_EQ(img_Blits_R8G8B8[0].Member(-1), nullptr);
  EXPECT_EQ(img_Blits_R8G8B8[0].Member(48), nullptr);
}

TEST(BlitChoice, PalettesChooseTheDispatcher) {
  palCTy pal;
  // Two palette entries of four bytes each.
  const u8 entries[8] = {1, 2, 3, 0, 4, 5, 6, 0};
  pal.SetEntries(entries, 2);
  auto p8 = MakeImage(pel_FMT_P8, 2, 2), p8pal = MakeImage(pel_FMT_P8, 2, 2), rgb = MakeImage(pel_FMT_R8G8B8, 2, 2);
  p8pal->SetPalette(pal);
  imgDrawPrmCTy prm;
  struct Case {
    imgCTy *src, *dst;
    int path;
    bool draws;
  } cases[] = {
      {p8pal.get(), rgb.get(), img_PATH_FROM_PAL, img_PaletteFamily != nullptr},
      {p8pal.get(), p8.get(), img_PATH_FROM_PAL, false},  // no palettised column for P8
      {p8.get(), p8pal.get(), img_PATH_NO_PALETTE, false},
      {rgb.get(), p8pal.get(), img_PATH_NO_PALETTE, false},
      {p8.get(), rgb.get(), img_PATH_DIRECT, false},
      {rgb.get(), p8.get(), img_PATH_DIRECT, false},
  };
  for (const Case& c : cases) {
    const img_BlitChoice choice = img_ChooseBlit(c.src, c.dst, &prm);
    EXPECT_EQ(choice.path, c.path);
    EXPECT_EQ(choice.member != nullptr, c.draws);
  }
  // When source and destination both carry palettes, the choice leaves the palette path and takes
  // the direct path with the P8-to-P8 index copy.
  auto p8pal2 = MakeImage(pel_FMT_P8, 2, 2);
  p8pal2->SetPalette(pal);
  const img_BlitChoice both = img_ChooseBlit(p8pal.get(), p8pal2.get(), &prm);
  EXPECT_EQ(both.path, img_PATH_DIRECT);
  EXPECT_EQ(both.member, reinterpret_cast<img_AnyFn>(&img_BlitIndex_P8_P8));
  // With img_OP_BLEND_SCALED, an unpalettised source into a palettised destination still takes the
  // no-palette path, and the palettised pair switches to the scaled index member.
  prm.op = img_OP_BLEND_SCALED;
  EXPECT_EQ(img_ChooseBlit(p8.get(), p8pal2.get(), &prm).path, img_PATH_NO_PALETTE);
  EXPECT_EQ(img_ChooseBlit(p8pal.get(), p8pal2.get(), &prm).member, reinterpret_cast<img_AnyFn>(&img_BlitIndexScaled_P8_P8));
}

// Over ids 1 to 10 for source and destination (images without palettes), ops 0 to 15, the scaled
// flag, a source depth image and the key: which combinations draw, seen as a change of the
// destination or its depth image, and which have a slot in the dispatcher's choice.
TEST(BlitChoice, CountOfCombinationsThatDraw) {
  // A fixed seed keeps the random pixel bytes, and so the printed counts, the same on every run.
  std::mt19937 rng(0xC0FFEE);
  constexpr int kW = 4, kH = 3;
  // The source depth image is filled with 10 on the next line, and the mask is made with 128, so
  // depth and mask members have known inputs.
  auto zs = MakeImage(pel_FMT_D32, kW, kH), mask = MakeImage(pel_FMT_P8, kW, kH, 128);
  for (int i = 0; i < kW * kH; ++i) pel::D32::Store(zs->pixels + 4 * i, 10);
  int draws = 0, slots = 0, mismatches = 0;
  int drawsByPair[11][11] = {}, slotsByPair[11][11] = {};
  for (std::uint32_t s = 1; s <= 10; ++s) {
    for (std::uint32_t d = 1; d <= 10; ++d) {
      for (int op = 0; op < 16; ++op) {
        for (int scaled = 0; scaled < 2; ++scaled) {
          for (bool depth : {false, true}) {
            for (bool keyed : {false, true}) {
              // Images are made fresh for each combination so no draw sees the output of another.
              // The destination is one pixel larger in each direction, which leaves a margin
              // outside the drawn area.
              auto src = MakeImage(s, kW, kH), dst = MakeImage(d, kW + 1, kH + 1), zd = MakeImage(pel_FMT_D32, kW, kH);
              for (int i = 0; i < kW * kH * pel_BytesPerPixel[s]; ++i) src->pixels[i] = static_cast<u8>(rng());
              for (int i = 0; i < (kW + 1) * (kH + 1) * pel_BytesPerPixel[d]; ++i) dst->pixels[i] = static_cast<u8>(rng());
              // This snapshot is what ChooseAndDraw compares against to decide whether the
              // destination changed.
              const std::vector<u8> before(dst->pixels, dst->pixels + (kW + 1) * (kH + 1) * pel_BytesPerPixel[d]);
              const u8 key[4] = {0x11, 0x22, 0x33, 0x44};
              if (keyed) src->SetColorKey(key);
              const drawtest::Drawn out = drawtest::ChooseAndDraw(*src, *dst, op, scaled, depth, *mask, *zs, *zd, before, false);
              const img_BlitChoice& c = out.choice;
              const bool changed = out.changed;
              if (changed != (c.member != nullptr)) ++mismatches;
              if (changed) {
                ++draws;
                ++drawsByPair[s][d];
              }
              // A P8 source counts as having a slot whenever a member is chosen, even without a
              // slot number, so that P8 into P8 is counted like the direct pairs.
              if (c.slot >= 0 || (c.member && s == pel_FMT_P8)) {
                ++slots;
                ++slotsByPair[s][d];
              }
            }
          }
        }
      }
    }
  }
  // The 12800 is 10 sources × 10 destinations × 16 ops × 2 scaled × 2 depth × 2 key. The table
  // below it is printed for inspection and is not checked by itself.
  std::printf("combinations: 12800; with a member slot in the dispatcher: %d; drawing now: %d\n", slots, draws);
  std::printf("drawing now, by source id (rows) and destination id (columns 1-10):\n");
  for (std::uint32_t s = 1; s <= 10; ++s) {
    std::printf("  %2u:", s);
    for (std::uint32_t d = 1; d <= 10; ++d) std::printf(" %3d", drawsByPair[s][d]);
    std::printf("\n");
  }
  EXPECT_EQ(mismatches, 0) << "a change of the destination must happen exactly when the dispatcher names a member";
  // 36 direct pairs × 84 = 3024, plus 128 for P8 into P8, gives 3152.
  EXPECT_EQ(slots, 3152);
  EXPECT_EQ(draws, 3152) << "every direct-colour pair and P8 into P8 draw";
  for (std::uint32_t s = 1; s <= 10; ++s) {
    for (std::uint32_t d = 1; d <= 10; ++d) {
      const bool direct = s <= 6 && d <= 6;
      // The 84 follows from kOpSlots. Unscaled, every op but op 2 draws: 15 × 2 depth × 2 key =
      // 60. Scaled, ops 0, 1, 7, 13, 14 and 15 draw: 6 × 2 × 2 = 24. P8 into P8 draws in all 128
      // combinations.
      const int wantSlots = direct ? 84 : (s == 9 && d == 9) ? 128 : 0;
      EXPECT_EQ(slotsByPair[s][d], wantSlots) << s << " -> " << d;
      EXPECT_EQ(drawsByPair[s][d], wantSlots) << s << " -> " << d;
    }
  }
  // Each R8G8B8 row entry is checked on its own as well, so a failure points straight at the
  // destination id.
  for (std::uint32_t d = 1; d <= 6; ++d) EXPECT_EQ(drawsByPair[pel_FMT_R8G8B8][d], 84);
  EXPECT_EQ(drawsByPair[pel_FMT_P8][pel_FMT_P8], 128);
}

}  // namespace
