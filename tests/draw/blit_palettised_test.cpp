// Palettised sources (P8 with a palette) into true-colour images, through the public entry:
// every slot of the four destination blocks (the fast blitters of the 4-byte and 5-6-5
// destinations included) against the reference model of blit_pal_model.h; the members in their
// slots and the slots one destination borrows from another; the choice and the count of
// combinations that draw; and the worked cases of the palettised path as tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "draw/blit_pal_model.h"
#include "draw/draw_test_util.h"
#include "engine/draw/blit_p8.h"
#include "support/rwobj.h"

namespace {

using drawtest::Between;
using drawtest::FirstDifference;
using drawtest::MakeImage;
using drawtest::ToEngine;
using model::pal::Entry;
using u8 = std::uint8_t;

constexpr std::uint32_t kDestinations[] = {pel_FMT_R8G8B8,   pel_FMT_X8R8G8B8, pel_FMT_A8R8G8B8,
                                           pel_FMT_R5G6B5,   pel_FMT_X1R5G5B5, pel_FMT_A1R5G5B5};

// A P8 engine image holding the indices of m, with the palette's entries (fourth bytes as given).
std::unique_ptr<imgRowCTy> PalettisedImage(const model::Image& m, const std::vector<Entry>& palette) {
  auto img = ToEngine(m);
  std::vector<u8> bytes;
  for (const Entry& e : palette) bytes.insert(bytes.end(), e.begin(), e.end());
  palCTy pal;
  pal.SetEntries(bytes.data(), static_cast<std::uint32_t>(palette.size()));
  for (std::size_t i = 0; i < palette.size(); ++i) pal.entries[i * 4 + 3] = palette[i][3];  // SetEntries writes 255
  img->SetPalette(pal);
  return img;
}

// ---- Every slot against the model ----

constexpr int kSrcW = 13, kSrcH = 11, kDstW = 17, kDstH = 14;

constexpr int kCounts[] = {1, 2, 16, 100, 255, 256};

// A palette of count random entries; fourth bytes 255 (as read from files) or random. The key
// colour is one of its entries, repeated under a second index, next to a colour that differs
// from it only in the low bits (one 16-bit value for both), and with an alpha byte that may differ
// from the entry's fourth byte; or now and then the zero colour that indices beyond the count read.
struct PaletteCase {
  std::vector<Entry> palette;
  u8 key[4];
  int keyIndex;
};
PaletteCase RandomPalette(std::mt19937& rng) {
  PaletteCase c;
  const int count = kCounts[rng() % std::size(kCounts)];
  const bool fromFile = rng() % 2 == 0;
  for (int i = 0; i < count; ++i) {
    const std::uint32_t r = rng();
    c.palette.push_back({static_cast<u8>(r), static_cast<u8>(r >> 8), static_cast<u8>(r >> 16),
                         fromFile ? u8{255} : static_cast<u8>(r >> 24)});
  }
  c.keyIndex = Between(rng, 0, count - 1);
  Entry key = c.palette[static_cast<std::size_t>(c.keyIndex)];
  if (count > 2) c.palette[static_cast<std::size_t>((c.keyIndex + 1) % count)] = key;
  if (count > 3) c.palette[static_cast<std::size_t>((c.keyIndex + 2) % count)] = {static_cast<u8>(key[0] ^ 3), key[1], static_cast<u8>(key[2] ^ 4), key[3]};
  if (rng() % 4 == 0) key[3] = static_cast<u8>(key[3] ^ 0x80);
  if (count < 256 && rng() % 6 == 0) {
    key = {0, 0, 0, 0};
    c.keyIndex = 255;
  }
  std::memcpy(c.key, key.data(), 4);
  return c;
}

TEST(PaletteOracle, EverySlotOfEveryDestinationMatchesTheModel) {
  std::mt19937 rng(0x5EED0110);
  int draws = 0;
  for (std::uint32_t dstId : kDestinations) {
    for (int op = 0; op < 16; ++op) {
      for (bool scaled : {false, true}) {
        for (bool keyOn : {false, true}) {
          for (bool depth : {false, true}) {
            for (int rep = 0; rep < 3; ++rep) {
              const PaletteCase pc = RandomPalette(rng);
              drawtest::Scene scene(pel_FMT_P8, kSrcW, kSrcH, dstId, kDstW, kDstH, rng);  // indices beyond the palette's count too
              for (auto& index : scene.src.px) {
                if (rng() % 4 == 0) index = static_cast<u8>(pc.keyIndex);
              }

              model::Draw dr;
              drawtest::RandomDraw(dr, scene, op, scaled, keyOn, depth, false, rng);

              drawtest::EngineScene engine(scene, PalettisedImage(scene.src, pc.palette));
              engine.Draw(dr, pc.key);

              ASSERT_EQ(model::pal::Apply(scene.src, pc.palette, pc.key, scene.dst, dr), 0)
                  << "the case lies wholly inside every image";
              std::ostringstream what;
              what << "dst " << dstId << " op " << op << " scaled " << scaled << " key " << keyOn << " depth " << depth
                   << " value " << dr.value << " palette " << pc.palette.size() << " scale " << dr.scaleX << "x"
                   << dr.scaleY << " rect (" << dr.rx << ", " << dr.ry << ", " << dr.rw << ", " << dr.rh << ") at ("
                   << dr.x << ", " << dr.y << ")";
              ASSERT_NO_FATAL_FAILURE(drawtest::ExpectSameImages(scene, engine, what.str()));
              ASSERT_EQ(engine.src->fmt.palette->tableFmt, dstId) << what.str() << " (the table is built for every draw)";
              ASSERT_EQ(engine.src->data, nullptr);
              ASSERT_EQ(engine.dst->data, nullptr);
              ++draws;
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(draws, 6 * 16 * 2 * 2 * 2 * 3);
}

// Wide rows: the members work on runs and groups of pixels, so rows longer than a run, with long
// stretches of one index (the key's and others) and pitches wider than the rectangle, are
// compared too.
TEST(PaletteOracle, WideRowsMatchTheModel) {
  std::mt19937 rng(0x5EED0111);
  constexpr int kW = 700, kH = 3;
  for (std::uint32_t dstId : kDestinations) {
    for (int op : {img_OP_COPY, img_OP_ALPHA_CONST, img_OP_ALPHA_MASK, img_OP_MODULATE2X, img_OP_ADD, img_OP_SUBTRACT,
                   img_OP_FADE_ADD, img_OP_BLEND_SCALED}) {
      for (bool keyOn : {false, true}) {
        for (bool depth : {false, true}) {
          const PaletteCase pc = RandomPalette(rng);
          drawtest::Scene scene(pel_FMT_P8, kW, kH, dstId, kW + 9, kH + 2, rng);
          // Runs of the key's index and of another index between stretches of noise.
          for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
              if ((x / 37) % 3 == 0) *scene.src.At(x, y) = static_cast<u8>(pc.keyIndex);
              if ((x / 37) % 3 == 1) *scene.src.At(x, y) = static_cast<u8>(pc.keyIndex + 1 + y);
            }
          }
          model::Draw dr;
          dr.op = op;
          dr.value = 77;
          dr.keyOn = keyOn;
          dr.mask = &scene.mask;
          if (depth) {
            dr.srcDepth = &scene.zs;
            dr.dstDepth = &scene.zd;
          }
          dr.rx = 3;
          dr.ry = 1;
          dr.rw = kW - 5;
          dr.rh = kH - 1;
          dr.x = 4;
          dr.y = 1;
          drawtest::EngineScene engine(scene, PalettisedImage(scene.src, pc.palette));
          engine.Draw(dr, pc.key);
          ASSERT_EQ(model::pal::Apply(scene.src, pc.palette, pc.key, scene.dst, dr), 0);
          const std::string what = "dst " + std::to_string(dstId) + " op " + std::to_string(op) + " key " +
                                   std::to_string(keyOn) + " depth " + std::to_string(depth);
          ASSERT_EQ(FirstDifference(scene.dst, *engine.dst), "") << what;
          ASSERT_EQ(FirstDifference(scene.zd, *engine.zd), "") << what << " (destination depth)";
        }
      }
    }
  }
}

// ---- Members and slots ----

struct Named {
  const char* name;
  img_AnyFn member;
  int col, slot;
};
#define NAMED(name, col, slot) {#name, reinterpret_cast<img_AnyFn>(name), col, slot}

constexpr int kR8 = img_PAL_COL_R8G8B8, kX8 = img_PAL_COL_X8R8G8B8, k565 = img_PAL_COL_R5G6B5,
              k1555 = img_PAL_COL_X1R5G5B5;

// The fast blitters in the slots of the 4-byte (group A) and R5G6B5 (group B) blocks, and the
// X1R5G5B5 unkeyed copies that R5G6B5 borrows.
const Named kServed[] = {
    NAMED(img_BlitFastScaledAlphaConst_P8_X8R8G8B8_Key, kX8, 2),
    NAMED(img_BlitFastScaledAlphaConst_P8_X8R8G8B8, kX8, 3),
    NAMED(img_BlitFastAlphaConst_P8_X8R8G8B8_Key, kX8, 10),
    NAMED(img_BlitFastAlphaConst_P8_X8R8G8B8, kX8, 11),
    NAMED(img_BlitFastAlphaMask_P8_X8R8G8B8_Key, kX8, 14),
    NAMED(img_BlitFastAlphaMask_P8_X8R8G8B8, kX8, 15),
    NAMED(img_BlitFastModulate2x_P8_X8R8G8B8_Key, kX8, 20),
    NAMED(img_BlitFastModulate2x_P8_X8R8G8B8, kX8, 21),
    NAMED(img_BlitFastModulate2x_P8_X8R8G8B8_Key_Depth, kX8, 22),
    NAMED(img_BlitFastModulate2x_P8_X8R8G8B8_Depth, kX8, 23),
    NAMED(img_BlitFastSubtract_P8_X8R8G8B8_Key, kX8, 40),
    NAMED(img_BlitFastSubtract_P8_X8R8G8B8, kX8, 41),
    NAMED(img_BlitFastSubtract_P8_X8R8G8B8_Key_Depth, kX8, 42),
    NAMED(img_BlitFastSubtract_P8_X8R8G8B8_Depth, kX8, 43),
    NAMED(img_BlitFastScaledAlphaConst_P8_R5G6B5_Key, k565, 2),
    NAMED(img_BlitFastScaledAlphaConst_P8_R5G6B5, k565, 3),
    NAMED(img_BlitFastAlphaConst_P8_R5G6B5_Key, k565, 10),
    NAMED(img_BlitFastAlphaConst_P8_R5G6B5, k565, 11),
    NAMED(img_BlitFastAlphaMask_P8_R5G6B5_Key, k565, 14),
    NAMED(img_BlitFastAlphaMask_P8_R5G6B5, k565, 15),
    NAMED(img_BlitFastSubtract_P8_R5G6B5_Key, k565, 40),
    NAMED(img_BlitFastSubtract_P8_R5G6B5, k565, 41),
    NAMED(img_BlitFastSubtract_P8_R5G6B5_Key_Depth, k565, 42),
    NAMED(img_BlitFastSubtract_P8_R5G6B5_Depth, k565, 43),
    NAMED(img_BlitScaledCopy_P8_X1R5G5B5, k565, 1),
    NAMED(img_BlitCopy_P8_X1R5G5B5, k565, 7),
    NAMED(img_BlitCopy_P8_X1R5G5B5_Depth, k565, 9),
};

// A selection of the family's own members.
const Named kOwn[] = {
    NAMED(img_BlitScaledCopy_P8_R8G8B8_Key, kR8, 0),
    NAMED(img_BlitScaledAlphaConst_P8_R8G8B8, kR8, 3),
    NAMED(img_BlitAlphaConst_P8_R8G8B8_Key, kR8, 10),
    NAMED(img_BlitSubtract_P8_R8G8B8_Key_Depth, kR8, 42),
    NAMED(img_BlitScaledCopy_P8_X8R8G8B8, kX8, 1),
    NAMED(img_BlitScaledAdd_P8_X8R8G8B8_Key, kX8, 4),
    NAMED(img_BlitCopy_P8_X8R8G8B8_Key_Depth, kX8, 8),
    NAMED(img_BlitFadeAdd_P8_X8R8G8B8, kX8, 13),
    NAMED(img_BlitModulate_P8_X8R8G8B8_Depth, kX8, 19),
    NAMED(img_BlitModulate4x_P8_X8R8G8B8_Key, kX8, 24),
    NAMED(img_BlitAddSmooth_P8_X8R8G8B8_Depth, kX8, 47),
    NAMED(img_BlitScaledCopy_P8_R5G6B5_Key, k565, 0),
    NAMED(img_BlitScaledAdd_P8_R5G6B5, k565, 5),
    NAMED(img_BlitCopy_P8_R5G6B5_Key, k565, 6),
    NAMED(img_BlitCopy_P8_R5G6B5_Key_Depth, k565, 8),
    NAMED(img_BlitModulate2x_P8_R5G6B5_Key_Depth, k565, 22),
    NAMED(img_BlitAddSigned2x_P8_R5G6B5, k565, 37),
    NAMED(img_BlitAddSmooth_P8_R5G6B5_Key, k565, 44),
    NAMED(img_BlitScaledAlphaConst_P8_X1R5G5B5_Key, k1555, 2),
    NAMED(img_BlitAlphaMask_P8_X1R5G5B5, k1555, 15),
    NAMED(img_BlitSubtract_P8_X1R5G5B5_Depth, k1555, 43),
    NAMED(img_BlitAdd_P8_X1R5G5B5_Key, k1555, 28),
};

TEST(PaletteSlots, NamedMembersSitInTheirSlots) {
  ASSERT_NE(img_PaletteFamily, nullptr);
  for (const Named& n : kServed) EXPECT_EQ(img_PaletteFamily->member(n.col, n.slot), n.member) << n.name;
  for (const Named& n : kOwn) EXPECT_EQ(img_PaletteFamily->member(n.col, n.slot), n.member) << n.name;
}

// Every slot holds a member; 165 of the family's own, 24 fast ones, and three R5G6B5 slots that
// hold X1R5G5B5 members: 48, 34, 35 and 48 own members by destination.
TEST(PaletteSlots, OwnFastAndBorrowedMembersAddUp) {
  std::set<img_AnyFn> fast, all;
  for (const Named& n : kServed) {
    if (std::string(n.name).find("Fast") != std::string::npos) fast.insert(n.member);
  }
  EXPECT_EQ(fast.size(), 24u);
  int own[4] = {};
  for (int col = 0; col < img_PALETTE_COLUMNS; ++col) {
    for (int slot = 0; slot < img_SLOT_COUNT; ++slot) {
      const img_AnyFn m = img_PaletteFamily->member(col, slot);
      ASSERT_NE(m, nullptr) << "column " << col << " slot " << slot;
      all.insert(m);
      const bool borrowed = col == k565 && (slot == 1 || slot == 7 || slot == 9);
      if (!fast.count(m) && !borrowed) ++own[col];
    }
  }
  EXPECT_EQ(own[kR8], 48);
  EXPECT_EQ(own[kX8], 34);
  EXPECT_EQ(own[k565], 35);
  EXPECT_EQ(own[k1555], 48);
  EXPECT_EQ(all.size(), 165u + 24u);
  EXPECT_EQ(img_PaletteFamily->member(kR8, -1), nullptr);
  EXPECT_EQ(img_PaletteFamily->member(kR8, 48), nullptr);
  EXPECT_EQ(img_PaletteFamily->member(-1, 0), nullptr);
  EXPECT_EQ(img_PaletteFamily->member(4, 0), nullptr);
}

// The choice for a palettised source follows the same op rules as every dispatcher; 2 and 3 share
// the 4-byte column, 5 and 6 the 1-5-5-5 column; the destination's palette or its absence decides
// the path.
TEST(PaletteSlots, ChoiceOfEveryCombination) {
  std::vector<Entry> palette = {{1, 2, 3, 255}};
  model::Image m(pel_FMT_P8, 2, 2);
  auto src = PalettisedImage(m, palette);
  auto mask = MakeImage(pel_FMT_P8, 2, 2), zs = MakeImage(pel_FMT_D32, 2, 2), zd = MakeImage(pel_FMT_D32, 2, 2);
  const u8 key[4] = {1, 2, 3, 255};
  for (std::uint32_t dstId = 1; dstId <= 10; ++dstId) {
    auto dst = MakeImage(dstId, 2, 2);
    for (int op = -1; op <= 16; ++op) {
      for (int scaled = 0; scaled < 2; ++scaled) {
        for (bool keyed : {false, true}) {
          for (bool depth : {false, true}) {
            src->keyOn = 0;
            if (keyed) src->SetColorKey(key);
            imgDrawPrmCTy prm;
            prm.op = op;
            prm.scaled = scaled;
            prm.mask = mask.get();
            prm.dstDepth = zd.get();
            if (depth) prm.srcDepth = zs.get();
            const img_BlitChoice c = img_ChooseBlit(src.get(), dst.get(), &prm);
            SCOPED_TRACE(testing::Message() << "dst " << dstId << " op " << op << " scaled " << scaled << " keyed "
                                            << keyed << " depth " << depth);
            EXPECT_EQ(c.path, img_PATH_FROM_PAL);
            const int col = img_PaletteColumn(dstId);
            EXPECT_EQ(c.dstCol, col);
            const int want = col < 0 ? -1 : img_SlotFor(op, scaled != 0, keyed, depth);
            EXPECT_EQ(c.slot, want);
            EXPECT_EQ(c.member, want < 0 ? nullptr : img_PaletteFamily->member(col, want));
          }
        }
      }
    }
  }
  EXPECT_EQ(img_PaletteColumn(pel_FMT_X8R8G8B8), img_PaletteColumn(pel_FMT_A8R8G8B8));
  EXPECT_EQ(img_PaletteColumn(pel_FMT_X1R5G5B5), img_PaletteColumn(pel_FMT_A1R5G5B5));
}

// Over destination ids 1 to 10, ops 0 to 15, the scaled flag, a source depth image and the key:
// the combinations in which a palettised source draws, seen as a change of the destination or
// its depth image. Each of the destination ids 1 to 6 serves the 84 of its 128 that the op
// rules give a member (24 with the scaled flag: ops 0, 1, 7, 13, 14, 15; 60 without: ops 0, 1,
// 3 to 15), 504 of 1,280 in all; ids 7 to 10 draw nothing.
TEST(PaletteSlots, CountOfCombinationsThatDraw) {
  std::mt19937 rng(0xFACADE);
  constexpr int kW = 4, kH = 3;
  std::vector<Entry> palette;
  for (int i = 0; i < 256; ++i) palette.push_back({static_cast<u8>(rng()), static_cast<u8>(rng()), static_cast<u8>(rng()), 255});
  auto zs = MakeImage(pel_FMT_D32, kW, kH), mask = MakeImage(pel_FMT_P8, kW, kH, 128);
  for (int i = 0; i < kW * kH; ++i) pel::D32::Store(zs->pixels + 4 * i, 10);
  int draws = 0, mismatches = 0, drawsById[11] = {};
  for (std::uint32_t d = 1; d <= 10; ++d) {
    for (int op = 0; op < 16; ++op) {
      for (int scaled = 0; scaled < 2; ++scaled) {
        for (bool depth : {false, true}) {
          for (bool keyed : {false, true}) {
            model::Image indices(pel_FMT_P8, kW, kH);
            drawtest::FillRandom(indices, rng);
            auto src = PalettisedImage(indices, palette);
            auto dst = MakeImage(d, kW + 1, kH + 1), zd = MakeImage(pel_FMT_D32, kW, kH);
            const std::size_t bytes = static_cast<std::size_t>((kW + 1) * (kH + 1) * pel_BytesPerPixel[d]);
            for (std::size_t i = 0; i < bytes; ++i) dst->pixels[i] = static_cast<u8>(rng());
            const std::vector<u8> before(dst->pixels, dst->pixels + bytes);
            const u8 key[4] = {0x11, 0x22, 0x33, 0x44};
            if (keyed) src->SetColorKey(key);
            // Destinations 7 to 10 report that no table is built for them.
            const drawtest::Drawn out = drawtest::ChooseAndDraw(*src, *dst, op, scaled, depth, *mask, *zs, *zd, before, true);
            const img_BlitChoice& c = out.choice;
            const bool changed = out.changed;
            if (changed != (c.member != nullptr)) ++mismatches;
            if (changed) {
              ++draws;
              ++drawsById[d];
            }
          }
        }
      }
    }
  }
  std::printf("palettised source: combinations 1280 (destination ids 1-10), drawing: %d\n", draws);
  std::printf("  by destination id 1-10:");
  for (std::uint32_t d = 1; d <= 10; ++d) std::printf(" %d", drawsById[d]);
  std::printf("\n");
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(draws, 504);
  for (std::uint32_t d = 1; d <= 10; ++d) EXPECT_EQ(drawsById[d], d <= 6 ? 84 : 0) << d;
}

// ---- Worked cases ----

// One palettised pixel drawn over one destination pixel given as its bytes.
struct PixelCase {
  const char* what;
  std::uint32_t dstId;
  std::vector<Entry> palette;
  u8 index;
  std::vector<u8> before, after;
  int op = img_OP_COPY;
  int value = 0;
  int scaled = 0;
  u8 maskByte = 0;
  bool keyed = false;
  u8 key[4] = {0, 0, 0, 0};
};

std::vector<u8> W(int w) { return model::pal::WordBytes(w); }
int Rgb565(int r, int g, int b) { return (r << 11) | (g << 5) | b; }
int Rgb1555(int r, int g, int b) { return (r << 10) | (g << 5) | b; }

std::vector<u8> DrawOnePixel(const PixelCase& c) {
  model::Image indices(pel_FMT_P8, 1, 1);
  indices.px[0] = c.index;
  auto src = PalettisedImage(indices, c.palette);
  return drawtest::DrawOverOnePixel(*src, c);
}

const Entry kBlack{0, 0, 0, 255}, kNearBlack{7, 3, 7, 255}, kWhite{255, 255, 255, 255}, kNearWhite{250, 254, 250, 255};

TEST(PalettePixels, KeysCompareConvertedColours) {
  const PixelCase cases[] = {
      // Key black: (7, 3, 7) is the same 5-6-5 value, not the same 3 bytes.
      {"black into R5G6B5 keyed", 4, {kBlack, kNearBlack}, 0, W(0x1234), W(0x1234), img_OP_COPY, 0, 0, 0, true, {0, 0, 0, 255}},
      {"(7, 3, 7) into R5G6B5 keyed by black", 4, {kBlack, kNearBlack}, 1, W(0x1234), W(0x1234), img_OP_COPY, 0, 0, 0, true, {0, 0, 0, 255}},
      {"black into R8G8B8 keyed", 1, {kBlack, kNearBlack}, 0, {9, 9, 9}, {9, 9, 9}, img_OP_COPY, 0, 0, 0, true, {0, 0, 0, 255}},
      {"(7, 3, 7) into R8G8B8 drawn", 1, {kBlack, kNearBlack}, 1, {9, 9, 9}, {7, 3, 7}, img_OP_COPY, 0, 0, 0, true, {0, 0, 0, 255}},
      // Key white: (250, 254, 250) folds onto it in 16 bits only.
      {"(250, 254, 250) into R8G8B8 drawn", 1, {kNearWhite}, 0, {9, 9, 9}, {250, 254, 250}, img_OP_COPY, 0, 0, 0, true, {255, 255, 255, 255}},
      {"(250, 254, 250) into R5G6B5 keyed", 4, {kNearWhite}, 0, W(0x1234), W(0x1234), img_OP_COPY, 0, 0, 0, true, {255, 255, 255, 255}},
      {"(250, 254, 250) into X1R5G5B5 keyed", 5, {kNearWhite}, 0, W(0x1234), W(0x1234), img_OP_COPY, 0, 0, 0, true, {255, 255, 255, 255}},
      {"(250, 254, 250) into A1R5G5B5 keyed", 6, {kNearWhite}, 0, W(0x1234), W(0x1234), img_OP_ADD, 0, 0, 0, true, {255, 255, 255, 255}},
      // The alpha byte of the key counts into 4-byte destinations only.
      {"key alpha 0 into X8R8G8B8: drawn", 2, {kBlack}, 0, {9, 9, 9, 9}, {0, 0, 0, 255}, img_OP_COPY, 0, 0, 0, true, {0, 0, 0, 0}},
      {"key alpha 0 into A8R8G8B8 constant alpha: drawn", 3, {kWhite}, 0, {0, 0, 0, 9}, {255, 255, 255, 9}, img_OP_ALPHA_CONST, 256, 0, 0, true, {255, 255, 255, 0}},
      {"key alpha 0 into X8R8G8B8 modulate x2: drawn", 2, {kWhite}, 0, {100, 0, 0, 9}, {199, 0, 0, 9}, img_OP_MODULATE2X, 0, 0, 0, true, {255, 255, 255, 0}},
      {"key alpha 255 into X8R8G8B8: keyed", 2, {kBlack}, 0, {9, 9, 9, 9}, {9, 9, 9, 9}, img_OP_COPY, 0, 0, 0, true, {0, 0, 0, 255}},
      {"key alpha 0 into R8G8B8: keyed", 1, {kBlack}, 0, {9, 9, 9}, {9, 9, 9}, img_OP_COPY, 0, 0, 0, true, {0, 0, 0, 0}},
      // Bit 15 of neither entry nor key is compared in 1-5-5-5 destinations.
      {"entry bit 15 clear, X1R5G5B5 keyed", 5, {{8, 16, 24, 0}}, 0, W(0x8000), W(0x8000), img_OP_COPY, 0, 0, 0, true, {8, 16, 24, 255}},
      {"entry bit 15 set, A1R5G5B5 keyed", 6, {{8, 16, 24, 255}}, 0, W(0x0001), W(0x0001), img_OP_COPY, 0, 0, 0, true, {8, 16, 24, 0}},
      // Two indices with the key's colour are both transparent.
      {"second index of the key colour", 2, {{1, 2, 3, 255}, {5, 6, 7, 255}, {1, 2, 3, 255}}, 2, {9, 9, 9, 9}, {9, 9, 9, 9}, img_OP_COPY, 0, 0, 0, true, {1, 2, 3, 255}},
      {"another index is drawn", 2, {{1, 2, 3, 255}, {5, 6, 7, 255}, {1, 2, 3, 255}}, 1, {9, 9, 9, 9}, {5, 6, 7, 255}, img_OP_COPY, 0, 0, 0, true, {1, 2, 3, 255}},
      {"keyed scaled copy", 4, {kBlack}, 0, W(0x1234), W(0x1234), img_OP_BLEND_SCALED, 0, 0, 0, true, {0, 0, 0, 255}},
      {"keyed fast blend", 4, {kBlack}, 0, W(0x1234), W(0x1234), img_OP_ALPHA_CONST, 128, 1, 0, true, {0, 0, 0, 255}},
  };
  for (const PixelCase& c : cases) EXPECT_EQ(DrawOnePixel(c), c.after) << c.what;
}

TEST(PalettePixels, WhatEachDestinationReceives) {
  const PixelCase cases[] = {
      // Copies write the table entry whole.
      {"copy into A8R8G8B8 carries the fourth byte", 3, {{1, 2, 3, 255}}, 0, {9, 9, 9, 0}, {1, 2, 3, 255}},
      {"copy into X8R8G8B8 carries any fourth byte", 2, {{1, 2, 3, 77}}, 0, {9, 9, 9, 0}, {1, 2, 3, 77}},
      {"scaled copy into A8R8G8B8", 3, {{1, 2, 3, 255}}, 0, {9, 9, 9, 0}, {1, 2, 3, 255}, img_OP_COPY, 0, 1},
      {"add into A8R8G8B8 keeps byte 3", 3, {{10, 10, 10, 255}}, 0, {1, 1, 1, 0}, {11, 11, 11, 0}, img_OP_ADD},
      {"copy into X1R5G5B5 carries the table's bit 15", 5, {{255, 255, 255, 255}}, 0, W(0x0000), W(0xFFFF)},
      {"copy into A1R5G5B5 carries the table's bit 15", 6, {{0, 0, 0, 255}}, 0, W(0x0000), W(0x8000)},
      {"add into A1R5G5B5 keeps bit 15 clear", 6, {{8, 8, 8, 255}}, 0, W(0x0000), W(0x0421), img_OP_ADD},
      {"modulate into X1R5G5B5 keeps bit 15 set", 5, {{255, 255, 255, 255}}, 0, W(0xFFFF), W(0x8000 | Rgb1555(30, 30, 30)), img_OP_MODULATE},
      {"constant alpha into A1R5G5B5 keeps bit 15", 6, {{255, 255, 255, 0}}, 0, W(0x8000), W(0x8000 | Rgb1555(15, 15, 15)), img_OP_ALPHA_CONST, 128},
      {"unkeyed copy into R5G6B5 writes the entry", 4, {{255, 130, 7, 255}}, 0, W(0xFFFF), W(Rgb565(0, 32, 31))},
      // R8G8B8 inline rules.
      {"modulate (255, 255, 255) over (200, 100, 50)", 1, {kWhite}, 0, {200, 100, 50}, {199, 99, 49}, img_OP_MODULATE},
      {"subtract 20 from 10 gives 0, 10 from 20 gives 10", 1, {{20, 10, 0, 255}}, 0, {10, 20, 0}, {0, 10, 0}, img_OP_SUBTRACT},
      {"mask byte 0 leaves the destination", 1, {kWhite}, 0, {4, 5, 6}, {4, 5, 6}, img_OP_ALPHA_MASK, 0, 0, 0},
      {"mask byte 255 of 255 over 0 gives 254", 1, {kWhite}, 0, {0, 0, 0}, {254, 254, 254}, img_OP_ALPHA_MASK, 0, 0, 255},
      {"a 256 writes the entry into R8G8B8", 1, {{17, 34, 51, 255}}, 0, {4, 5, 6}, {17, 34, 51}, img_OP_BLEND_CONST, 256},
      {"a 128 of 1 over 1 into R8G8B8 (family rule)", 1, {{1, 1, 1, 255}}, 0, {1, 1, 1}, {0, 0, 0}, img_OP_ALPHA_CONST, 128},
      // Ops without a member, and op 13 without the scaled flag.
      {"op 2 draws nothing", 2, {kWhite}, 0, {4, 5, 6, 7}, {4, 5, 6, 7}, img_OP_NONE},
      {"op 16 draws nothing", 2, {kWhite}, 0, {4, 5, 6, 7}, {4, 5, 6, 7}, 16},
      {"scaled op 3 draws nothing", 4, {kWhite}, 0, W(0x1234), W(0x1234), img_OP_ALPHA_MASK, 0, 1, 255},
      {"scaled op 10 draws nothing", 2, {kWhite}, 0, {4, 5, 6, 7}, {4, 5, 6, 7}, img_OP_SUBTRACT, 0, 1},
      {"scaled op 12 draws nothing", 1, {kWhite}, 0, {4, 5, 6}, {4, 5, 6}, img_OP_FADE_ADD, 0, 1},
      {"op 13 unscaled copies", 2, {{1, 2, 3, 4}}, 0, {4, 5, 6, 7}, {1, 2, 3, 4}, img_OP_BLEND_SCALED},
  };
  for (const PixelCase& c : cases) EXPECT_EQ(DrawOnePixel(c), c.after) << c.what;
}

// The fast blitters of the 4-byte destinations (one sum, one shift) and of R5G6B5 (per field,
// arithmetic shift).
TEST(PalettePixels, FastBlitterArithmetic) {
  const PixelCase cases[] = {
      {"A: a 0 leaves the destination", 2, {kWhite}, 0, {4, 5, 6, 7}, {4, 5, 6, 7}, img_OP_ALPHA_CONST, 0},
      {"A: a 256 writes the entry's bytes 0-2", 3, {{17, 34, 51, 255}}, 0, {4, 5, 6, 7}, {17, 34, 51, 7}, img_OP_BLEND_CONST, 256},
      {"A: a 128 of 1 over 1 gives 1", 2, {{1, 1, 1, 255}}, 0, {1, 1, 1, 0}, {1, 1, 1, 0}, img_OP_ALPHA_CONST, 128},
      {"A: a 255 of 255 over 0 gives 254", 2, {kWhite}, 0, {0, 0, 0, 0}, {254, 254, 254, 0}, img_OP_ALPHA_CONST, 255},
      {"A: scaled a 128 of 1 over 1 gives 1", 3, {{1, 1, 1, 255}}, 0, {1, 1, 1, 9}, {1, 1, 1, 9}, img_OP_ALPHA_CONST, 128, 1},
      {"A: mask 255 of 255 over 0 gives 254", 2, {kWhite}, 0, {0, 0, 0, 3}, {254, 254, 254, 3}, img_OP_ALPHA_MASK, 0, 0, 255},
      {"A: mask 128 of 1 over 1 gives 1", 2, {{1, 1, 1, 255}}, 0, {1, 1, 1, 3}, {1, 1, 1, 3}, img_OP_ALPHA_MASK, 0, 0, 128},
      {"A: modulate x2 200 over 200, 64 over 100", 2, {{200, 64, 0, 255}}, 0, {200, 100, 9, 5}, {255, 50, 0, 5}, img_OP_MODULATE2X},
      {"A: subtract", 3, {{20, 10, 0, 255}}, 0, {10, 20, 0, 6}, {0, 10, 0, 6}, img_OP_SUBTRACT},
      {"B: a 0 leaves the destination", 4, {kWhite}, 0, W(0x1234), W(0x1234), img_OP_ALPHA_CONST, 0},
      {"B: a 256 writes the entry", 4, {{255, 130, 7, 255}}, 0, W(0xFFFF), W(Rgb565(0, 32, 31)), img_OP_BLEND_CONST, 256},
      {"B: a 128 of red 31 over 0 gives 15", 4, {{0, 0, 255, 255}}, 0, W(0), W(Rgb565(15, 0, 0)), img_OP_ALPHA_CONST, 128},
      {"B: a 128 of red 0 over 31 gives 15", 4, {kBlack}, 0, W(Rgb565(31, 0, 0)), W(Rgb565(15, 0, 0)), img_OP_ALPHA_CONST, 128},
      {"B: scaled a 128 of red 0 over 31", 4, {kBlack}, 0, W(Rgb565(31, 0, 0)), W(Rgb565(15, 0, 0)), img_OP_ALPHA_CONST, 128, 1},
      {"B: a 128 of red 3 over 1 gives 2 (the family rule gives 1)", 4, {{0, 0, 24, 255}}, 0, W(Rgb565(1, 0, 0)), W(Rgb565(2, 0, 0)), img_OP_ALPHA_CONST, 128},
      {"B: mask 255 of green 63 over 0 gives 62", 4, {{0, 255, 0, 255}}, 0, W(0), W(Rgb565(0, 62, 0)), img_OP_ALPHA_MASK, 0, 0, 255},
      {"B: subtract", 4, {{0, 64, 255, 255}}, 0, W(Rgb565(31, 63, 31)), W(Rgb565(0, 47, 31)), img_OP_SUBTRACT},
      {"B: modulate x2 is the family's", 4, {{255, 255, 255, 255}}, 0, W(Rgb565(16, 32, 16)), W(Rgb565(31, 63, 31)), img_OP_MODULATE2X},
  };
  for (const PixelCase& c : cases) EXPECT_EQ(DrawOnePixel(c), c.after) << c.what;
}

// ---- The palette table ----

// Indices at or beyond the palette's count read a zero entry, whatever was in the table's memory:
// all bytes zero, except bit 15 of a 1-5-5-5 word, set in every entry of its table.
TEST(PaletteTable, IndicesBeyondTheCountReadZeroEntries) {
  for (std::uint32_t dstId : kDestinations) {
    model::Image indices(pel_FMT_P8, 4, 1);
    indices.px = {0, 1, 2, 255};
    auto src = PalettisedImage(indices, {{10, 20, 30, 255}, {40, 50, 60, 255}});
    const int bpp = pel_BytesPerPixel[dstId];
    auto dst = MakeImage(dstId, 4, 1, 0xAB);
    src->Draw(dst.get(), 0, 0, nullptr);
    const bool word1555 = dstId == pel_FMT_X1R5G5B5 || dstId == pel_FMT_A1R5G5B5;
    for (int x = 2; x < 4; ++x) {
      for (int b = 0; b < bpp; ++b) EXPECT_EQ(dst->pixels[x * bpp + b], word1555 && b == 1 ? 0x80 : 0) << "dst " << dstId << " x " << x;
    }
    EXPECT_NE(dst->pixels[0], 0xAB);
  }
}

// Palettised copies into 1-5-5-5 images always set bit 15, whatever the entries' fourth bytes and
// for indices past the count too, so an A1R5G5B5 destination never receives a mix of alpha bits.
TEST(PaletteTable, CopiesInto1555SetBit15ForEveryIndex) {
  for (std::uint32_t dstId : {pel_FMT_X1R5G5B5, pel_FMT_A1R5G5B5}) {
    model::Image indices(pel_FMT_P8, 4, 1);
    indices.px = {0, 1, 2, 200};
    auto src = PalettisedImage(indices, {{8, 16, 24, 0}, {255, 255, 255, 0x7F}});
    auto dst = MakeImage(dstId, 4, 1, 0x00);
    src->Draw(dst.get(), 0, 0, nullptr);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst->pixels[x * 2 + 1] & 0x80, 0x80) << "dst " << dstId << " x " << x;
    EXPECT_EQ(pel::Load16(dst->pixels), 0x8000 | Rgb1555(3, 2, 1)) << dstId;
    EXPECT_EQ(pel::Load16(dst->pixels + 2), 0xFFFF) << dstId;
  }
}

// The table is built for the destination's format on every draw, also one that draws nothing,
// and cached across draws into one format.
TEST(PaletteTable, BuiltForEveryDrawAndCached) {
  model::Image indices(pel_FMT_P8, 2, 2);
  auto src = PalettisedImage(indices, {{1, 2, 3, 255}});
  for (std::uint32_t dstId : kDestinations) {
    auto dst = MakeImage(dstId, 2, 2);
    imgDrawPrmCTy prm;
    prm.op = img_OP_NONE;
    src->DrawEx(dst.get(), 0, 0, nullptr, &prm);
    EXPECT_EQ(src->fmt.palette->tableFmt, dstId);
    const u8* table = src->fmt.palette->table;
    prm.op = img_OP_COPY;
    src->DrawEx(dst.get(), 0, 0, nullptr, &prm);
    EXPECT_EQ(src->fmt.palette->table, table) << "no rebuild for the same format";
  }
}

// Destinations without a table format: the palette reports, nothing is drawn.
TEST(PaletteTable, DestinationsWithoutATableReportAndDrawNothing) {
  for (std::uint32_t dstId : {pel_FMT_X4R4G4B4, pel_FMT_A4R4G4B4, pel_FMT_P8, pel_FMT_D32}) {
    model::Image indices(pel_FMT_P8, 2, 2);
    indices.px = {0, 0, 0, 0};
    auto src = PalettisedImage(indices, {{1, 2, 3, 255}});
    auto dst = MakeImage(dstId, 2, 2, 0x5A);
    drawtest::Reports reports;
    src->Draw(dst.get(), 0, 0, nullptr);
    EXPECT_EQ(reports.Texts(), std::vector<std::string>{"palCTy::BuildTbl: not impelmetned yet"}) << dstId;
    for (int i = 0; i < 4 * pel_BytesPerPixel[dstId]; ++i) EXPECT_EQ(dst->pixels[i], 0x5A) << dstId;
    EXPECT_EQ(src->data, nullptr);
    EXPECT_EQ(dst->data, nullptr);
  }
}

// A source whose palette was not stored with it (read with palette kind 2) has no table: it is
// drawn as nothing, with the format record's report, for every op.
TEST(PaletteTable, AnUnstoredPaletteDrawsNothing) {
  rwBufCTy buf;
  buf.WriteInt(static_cast<std::int32_t>(pel_FMT_P8));
  buf.WriteInt(pelFmtCTy::kUnstoredPalette);
  buf.Rewind();
  pelFmtCTy format;
  ASSERT_TRUE(format.Read(buf));
  ASSERT_TRUE(format.HasPalette());
  ASSERT_FALSE(format.HasStoredPalette());
  auto src = MakeImage(pel_FMT_P8, 3, 3, 7);
  src->SetSize(3, 3, &format);
  std::memset(src->pixels, 7, 9);
  const u8 key[4] = {0, 0, 0, 0};
  src->SetColorKey(key);
  for (std::uint32_t dstId : kDestinations) {
    for (int op : {img_OP_COPY, img_OP_ALPHA_CONST, img_OP_ADD, img_OP_BLEND_SCALED}) {
      auto dst = MakeImage(dstId, 3, 3, 0x3C);
      imgDrawPrmCTy prm;
      prm.op = op;
      prm.value = 100;
      drawtest::Reports reports;
      src->DrawEx(dst.get(), 0, 0, nullptr, &prm);
      EXPECT_EQ(reports.Texts().size(), 1u);
      for (int i = 0; i < 9 * pel_BytesPerPixel[dstId]; ++i) ASSERT_EQ(dst->pixels[i], 0x3C) << dstId << " op " << op;
      EXPECT_EQ(src->data, nullptr);
    }
  }
}

// ---- Auxiliary images ----

// A source depth image is ignored by constant alpha, mask alpha, fade and add and every scaled
// kind; a mask by every op but 3.
TEST(PaletteAuxiliary, IgnoredDepthAndMask) {
  struct Case {
    const char* what;
    int op, scaled;
    bool depth;
    std::uint32_t dstId;
  };
  const Case cases[] = {
      {"constant alpha", img_OP_ALPHA_CONST, 0, true, pel_FMT_X8R8G8B8},
      {"blend const", img_OP_BLEND_CONST, 0, true, pel_FMT_R5G6B5},
      {"mask alpha", img_OP_ALPHA_MASK, 0, true, pel_FMT_R8G8B8},
      {"fade and add", img_OP_FADE_ADD, 0, true, pel_FMT_X1R5G5B5},
      {"scaled copy", img_OP_COPY, 1, true, pel_FMT_A8R8G8B8},
      {"scaled add", img_OP_ADD, 1, true, pel_FMT_R5G6B5},
      {"copy with a mask", img_OP_COPY, 0, false, pel_FMT_X8R8G8B8},
      {"add with a mask", img_OP_ADD, 0, false, pel_FMT_A1R5G5B5},
  };
  std::mt19937 rng(99);
  for (const Case& c : cases) {
    std::vector<Entry> palette;
    for (int i = 0; i < 256; ++i) palette.push_back({static_cast<u8>(rng()), static_cast<u8>(rng()), static_cast<u8>(rng()), 255});
    model::Image indices(pel_FMT_P8, 5, 4), dst(c.dstId, 5, 4), mask(pel_FMT_P8, 5, 4);
    drawtest::FillRandom(indices, rng);
    drawtest::FillRandom(dst, rng);
    drawtest::FillRandom(mask, rng);
    auto src = PalettisedImage(indices, palette);
    auto eDst = ToEngine(dst), eMask = ToEngine(mask);
    auto zs = MakeImage(pel_FMT_D32, 5, 4, 0), zd = MakeImage(pel_FMT_D32, 5, 4, 0x7F);  // would stop every pixel
    imgDrawPrmCTy prm;
    prm.op = c.op;
    prm.scaled = c.scaled;
    prm.value = 99;
    prm.mask = eMask.get();
    if (c.depth) {
      prm.srcDepth = zs.get();
      prm.dstDepth = zd.get();
    }
    src->DrawEx(eDst.get(), 0, 0, nullptr, &prm);
    model::Draw dr;
    dr.op = c.op;
    dr.scaled = c.scaled != 0;
    dr.value = 99;
    dr.mask = &mask;
    dr.rw = 5;
    dr.rh = 4;
    const u8 noKey[4] = {0, 0, 0, 0};
    model::pal::Apply(indices, palette, noKey, dst, dr);
    EXPECT_EQ(FirstDifference(dst, *eDst), "") << c.what;
    for (int i = 0; i < 5 * 4 * 4; ++i) ASSERT_EQ(zd->pixels[i], 0x7F) << c.what;
  }
}

}  // namespace
