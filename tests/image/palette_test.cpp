// Palettes and format records: nearest-colour search, cached tables per format, conversions
// between colours and native values, ownership of palettes, the unstored-palette marker and the
// stored form with damaged records.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/image/pel_fmt.h"
#include "engine/image/pel_pixel.h"
#include "report_catcher.h"
#include "support/rwobj.h"

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

// A palette from (blue, green, red) triples; fourth bytes 255.
void Fill(palCTy& pal, const std::vector<std::vector<int>>& bgr) {
  // Each entry is written with a fourth byte of 0. SetEntries replaces it with 255, as the
  // SetEntriesAndCopy test shows.
  std::vector<u8> raw;
  for (const auto& e : bgr) raw.insert(raw.end(), {u8(e[0]), u8(e[1]), u8(e[2]), 0});
  pal.SetEntries(raw.data(), static_cast<u32>(bgr.size()));
}

// Copies the buffer's contents from byte 0 up to its size, whatever the current position.
std::vector<u8> Bytes(const rwBufCTy& buf) { return std::vector<u8>(buf.data, buf.data + buf.size); }

// A buffer holding the given bytes, positioned at its start.
void Load(rwBufCTy& buf, const std::vector<u8>& bytes) {
  // Release drops earlier contents. Nothing is written for an empty list, and Rewind makes the
  // next Read start at byte 0.
  buf.Release();
  if (!bytes.empty()) buf.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  buf.Rewind();
}

// Appends v as four little-endian bytes of its two's-complement form, so -1 gives FF FF FF FF.
void PutInt(std::vector<u8>& out, std::int32_t v) {
  const auto u = static_cast<u32>(v);
  out.insert(out.end(), {u8(u), u8(u >> 8), u8(u >> 16), u8(u >> 24)});
}

struct NearestCase {
  const char* what;
  std::vector<std::vector<int>> entries;
  std::vector<int> colour;  // blue, green, red
  int want;
};

TEST(PalFindNearest, Cases) {
  // These cases fit a distance equal to the sum of squared channel differences, starting from
  // entry 0 with a best distance of 10000. A later entry wins only if it is strictly closer. For
  // example, colour 100 against black is 100 * 100 = 10000 away, which does not beat entry 0. In
  // the last case, (0, 49, 1) is 1 + 1 = 2 away from entry 2 but 4802 away from entry 1.
  const NearestCase cases[] = {
      {"empty palette", {}, {1, 2, 3}, 0},
      {"all entries 10000 or more away", {{0, 0, 0}, {200, 0, 0}}, {100, 0, 0}, 0},
      {"a closer entry beats entry 0", {{0, 0, 0}, {90, 0, 0}}, {100, 0, 0}, 1},
      {"a distance of exactly 10000 does not beat entry 0", {{255, 255, 255}, {0, 0, 0}}, {100, 0, 0}, 0},
      {"a distance below 10000 beats a farther entry 0", {{255, 255, 255}, {1, 0, 0}}, {100, 0, 0}, 1},
      {"equal distances keep the lower index", {{0, 0, 0}, {10, 0, 0}, {30, 0, 0}}, {20, 0, 0}, 1},
      {"an exact match wins over an earlier close one", {{0, 0, 0}, {21, 0, 0}, {20, 0, 0}}, {20, 0, 0}, 2},
      {"entry 0 exact", {{5, 6, 7}, {5, 6, 7}}, {5, 6, 7}, 0},
      {"channels are compared apart", {{0, 0, 0}, {0, 0, 50}, {0, 50, 0}}, {0, 49, 1}, 2},
  };
  for (const auto& c : cases) {
    palCTy pal;
    Fill(pal, c.entries);
    const u8 colour[3] = {u8(c.colour[0]), u8(c.colour[1]), u8(c.colour[2])};
    EXPECT_EQ(pal.FindNearest(colour), c.want) << c.what;
  }
}

// The only exact match is entry 260, yet the result is 4, which is 260 kept to its low eight bits.
TEST(PalFindNearest, ResultIsEightBitsWide) {
  std::vector<std::vector<int>> entries(300, {1, 1, 1});
  entries[260] = {77, 88, 99};
  palCTy pal;
  Fill(pal, entries);
  const u8 colour[3] = {77, 88, 99};
  EXPECT_EQ(pal.FindNearest(colour), 4);
}

TEST(Pal, SetEntriesAndCopy) {
  const u8 raw[] = {1, 2, 3, 4, 5, 6, 7, 8};
  palCTy pal;
  pal.SetEntries(raw, 2);
  ASSERT_EQ(pal.count, 2u);
  // SetEntries stores 255 as each fourth byte, whatever the source holds.
  const u8 want[] = {1, 2, 3, 255, 5, 6, 7, 255};
  EXPECT_EQ(0, std::memcmp(pal.entries, want, 8));

  // Copy, unlike SetEntries, keeps fourth bytes as stored, so the 9 must survive.
  pal.entries[3] = 9;  // a fourth byte not from outside data
  palCTy copy;
  copy.Copy(pal);
  ASSERT_EQ(copy.count, 2u);
  EXPECT_NE(copy.entries, pal.entries);
  EXPECT_EQ(copy.entries[3], 9);
  // Copying a palette onto itself keeps its entries.
  copy.Copy(copy);
  EXPECT_EQ(copy.count, 2u);
  pal.SetEntries(raw, 0);
  EXPECT_EQ(pal.count, 0u);
}

TEST(PalBuildTbl, CachedUntilEntriesChange) {
  palCTy pal;
  Fill(pal, {{10, 20, 30}, {40, 50, 60}});
  // BuildTbl records the format of the table it built in tableFmt and returns the cached table
  // while that format is asked for again.
  u8* t = pal.BuildTbl(pel_FMT_R8G8B8);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(pal.tableFmt, pel_FMT_R8G8B8);
  t[0] = 99;  // a rebuild would overwrite this
  EXPECT_EQ(pal.BuildTbl(pel_FMT_R8G8B8), t);
  EXPECT_EQ(t[0], 99);

  // New entries clear tableFmt, so the next BuildTbl rebuilds from them.
  Fill(pal, {{11, 21, 31}});
  EXPECT_EQ(pal.tableFmt, 0u);
  t = pal.BuildTbl(pel_FMT_R8G8B8);
  EXPECT_EQ(t[0], 11);

  t[0] = 99;
  palCTy other;
  Fill(other, {{12, 22, 32}});
  // Copy also drops the cached table, since the 99 written above is replaced by the copied entry.
  pal.Copy(other);
  EXPECT_EQ(pal.BuildTbl(pel_FMT_R8G8B8)[0], 12);

  // Another format rebuilds, and asking for the first again rebuilds once more.
  EXPECT_EQ(pel::Load16(pal.BuildTbl(pel_FMT_R5G6B5)), ((32 >> 3) << 11) | ((22 >> 2) << 5) | (12 >> 3));
  // Table entries keep the blue, green, red order, so byte 2 is red, 32.
  EXPECT_EQ(pal.BuildTbl(pel_FMT_R8G8B8)[2], 32);
}

TEST(PalBuildTbl, EntriesInEveryTableFormat) {
  palCTy src;
  Fill(src, {{0xF8, 0x84, 0x10}, {0x07, 0x03, 0x07}});
  src.entries[3] = 0x80;  // fourth bytes as stored: 0x80 and 0x7F
  src.entries[7] = 0x7F;
  palCTy pal;
  // Copy is used so the 0x80 and 0x7F fourth bytes survive.
  pal.Copy(src);
  struct Want {
    u32 fmt;
    std::vector<u8> e0, e1;
  };
  // Entry 0 has blue 0xF8, green 0x84 and red 0x10. In 5-6-5 that is (2 << 11) | (33 << 5) | 31 =
  // 0x143F, stored as 3F 14. In 1-5-5-5 it is 0x8000 | (2 << 10) | (16 << 5) | 31 = 0x8A1F. Entry
  // 1's small channels all shift to 0.
  const Want wants[] = {
      {pel_FMT_R8G8B8, {0xF8, 0x84, 0x10}, {0x07, 0x03, 0x07}},
      {pel_FMT_X8R8G8B8, {0xF8, 0x84, 0x10, 0x80}, {0x07, 0x03, 0x07, 0x7F}},
      {pel_FMT_A8R8G8B8, {0xF8, 0x84, 0x10, 0x80}, {0x07, 0x03, 0x07, 0x7F}},
      // 5-6-5: red 2, green 33, blue 31
      {pel_FMT_R5G6B5, {0x3F, 0x14}, {0x00, 0x00}},
      // 1-5-5-5: red 2, green 16, blue 31; bit 15 set whatever the fourth byte
      {pel_FMT_X1R5G5B5, {0x1F, 0x8A}, {0x00, 0x80}},
      {pel_FMT_A1R5G5B5, {0x1F, 0x8A}, {0x00, 0x80}},
  };
  for (const auto& w : wants) {
    const u8* t = pal.BuildTbl(w.fmt);
    ASSERT_NE(t, nullptr) << w.fmt;
    const std::size_t n = w.e0.size();
    EXPECT_EQ(std::vector<u8>(t, t + n), w.e0) << w.fmt;
    EXPECT_EQ(std::vector<u8>(t + n, t + 2 * n), w.e1) << w.fmt;
    // Indices beyond the entries read zero entries, up to 255: all bytes zero, except bit 15 of a
    // 1-5-5-5 word, which is one and the same for every entry of the table.
    const bool word1555 = w.fmt == pel_FMT_X1R5G5B5 || w.fmt == pel_FMT_A1R5G5B5;
    // Each table holds 256 entries of n bytes. The loop checks every byte after the two real
    // entries.
    for (std::size_t i = 2 * n; i < 256 * n; ++i) ASSERT_EQ(t[i], word1555 && i % 2 == 1 ? 0x80 : 0) << w.fmt << " byte " << i;
  }
}

TEST(PalBuildTbl, OtherFormatsAreReported) {
  palCTy pal;
  Fill(pal, {{1, 2, 3}});
  ReportCatcher catcher;
  // Every id outside the table formats above gives null, with one sup_ERR_MESSAGE report per call.
  for (u32 f : {0u, 7u, 8u, 9u, 10u, 11u}) EXPECT_EQ(pal.BuildTbl(f), nullptr) << f;
  EXPECT_EQ(catcher.reports.size(), 6u);
  for (const auto& r : catcher.reports) {
    EXPECT_EQ(r.text, "palCTy::BuildTbl: not impelmetned yet");
    EXPECT_EQ(r.code, sup_ERR_MESSAGE);
  }
}

TEST(PalStoredForm, WriteAndRead) {
  palCTy pal;
  Fill(pal, {{1, 2, 3}, {4, 5, 6}});
  rwBufCTy buf;
  pal.Write(buf);
  // The stored form is a 4-byte little-endian count, then three bytes per entry in red, green,
  // blue order, the reverse of memory. The fourth byte is not stored.
  EXPECT_EQ(Bytes(buf), (std::vector<u8>{2, 0, 0, 0, 3, 2, 1, 6, 5, 4}));
  buf.Rewind();
  palCTy back;
  // A table is built first so the test can show that Read drops it (tableFmt 0).
  back.BuildTbl(pel_FMT_R8G8B8);
  ASSERT_TRUE(back.Read(buf));
  EXPECT_EQ(back.count, 2u);
  const u8 want[] = {1, 2, 3, 255, 4, 5, 6, 255};
  EXPECT_EQ(0, std::memcmp(back.entries, want, 8));
  EXPECT_EQ(back.tableFmt, 0u);
  // Read consumes exactly the record.
  EXPECT_EQ(buf.pos, buf.size);
}

TEST(PalStoredForm, DamagedRecordsLeaveThePaletteUnchanged) {
  struct Case {
    const char* what;
    std::vector<u8> bytes;
    int code;
  };
  std::vector<u8> tooMany, shortEntries;
  // A count of 257 is one more than the 256 a palette may hold.
  PutInt(tooMany, 257);
  PutInt(shortEntries, 3);
  // A count of 3 needs 9 entry bytes, but only 8 follow.
  shortEntries.insert(shortEntries.end(), {1, 2, 3, 4, 5, 6, 7, 8});
  std::vector<u8> huge;
  PutInt(huge, -1);
  const Case cases[] = {
      {"no count", {1, 0}, sup_ERR_UNEXPECTED_END},
      {"more than 256 entries", tooMany, sup_ERR_DATA},
      {"count beyond the data", shortEntries, sup_ERR_UNEXPECTED_END},
      {"negative count", huge, sup_ERR_DATA},
  };
  // Each damaged record raises one report, makes Read return false and leaves the earlier single
  // entry in place.
  for (const auto& c : cases) {
    palCTy pal;
    Fill(pal, {{9, 8, 7}});
    rwBufCTy buf;
    Load(buf, c.bytes);
    ReportCatcher catcher;
    EXPECT_FALSE(pal.Read(buf)) << c.what;
    EXPECT_EQ(catcher.Codes(), std::vector<int>{c.code}) << c.what;
    EXPECT_EQ(pal.count, 1u) << c.what;
    EXPECT_EQ(pal.entries[0], 9) << c.what;
  }
}

// ---- Format record ----

TEST(PelFmtColorToPel, ByFormat) {
  const u32 colour = 0x80F88410;  // alpha 0x80, red 0xF8, green 0x84, blue 0x10
  struct Case {
    u32 id;
    u32 want;
  };
  // In 5-6-5, red 0xF8 >> 3 = 31, green 0x84 >> 2 = 33 and blue 0x10 >> 3 = 2. In 1-5-5-5, green
  // takes 0x84 >> 3 = 16. A1R5G5B5 sets bit 15 because alpha 0x80 is at least 128. The 4-4-4-4
  // formats, P8 without a palette, and D32 return the colour unchanged.
  const Case cases[] = {
      {pel_FMT_R8G8B8, 0x00F88410},
      {pel_FMT_X8R8G8B8, colour},
      {pel_FMT_A8R8G8B8, colour},
      {pel_FMT_R5G6B5, (31u << 11) | (33u << 5) | 2u},
      {pel_FMT_X1R5G5B5, (31u << 10) | (16u << 5) | 2u},
      {pel_FMT_A1R5G5B5, 0x8000u | (31u << 10) | (16u << 5) | 2u},
      {pel_FMT_X4R4G4B4, colour},
      {pel_FMT_A4R4G4B4, colour},
      {pel_FMT_P8, colour},  // no palette: unchanged
      {pel_FMT_D32, colour},
  };
  for (const auto& c : cases) {
    const pelFmtCTy f(c.id, nullptr);
    EXPECT_EQ(f.ColorToPel(colour, pel_FMT_X8R8G8B8), c.want) << c.id;
    // Only X8R8G8B8 as the source id converts. With each other source id tried, the value comes
    // back as given.
    for (u32 from : {0u, 1u, 3u, 4u, 9u}) EXPECT_EQ(f.ColorToPel(colour, from), colour) << c.id << " from " << from;
  }
  // Alpha below 128 leaves bit 15 of an A1R5G5B5 value clear.
  EXPECT_EQ(pelFmtCTy(pel_FMT_A1R5G5B5, nullptr).ColorToPel(0x7FFFFFFF, pel_FMT_X8R8G8B8), 0x7FFFu);
}

TEST(PelFmtColorToPel, PalettisedGivesTheNearestEntry) {
  palCTy pal;
  Fill(pal, {{0, 0, 0}, {0, 0, 255}, {0, 255, 0}});
  const pelFmtCTy f(pel_FMT_P8, &pal);
  // 0x0000F005 has red 0, green 0xF0 and blue 5, nearest to the pure green entry 2. 0x00FF0000 is
  // pure red, entry 1.
  EXPECT_EQ(f.ColorToPel(0x0000F005, pel_FMT_X8R8G8B8), 2u);
  EXPECT_EQ(f.ColorToPel(0x00FF0000, pel_FMT_X8R8G8B8), 1u);
}

TEST(PelFmtPelToColor, WithAPalette) {
  palCTy pal;
  Fill(pal, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {0x10, 0x84, 0xF8}});
  pal.entries[15] = 0x42;  // fourth byte of entry 3 as stored
  // With a palette, the value is an index and the entry is converted to the target format,
  // whatever the record's own id.
  for (u32 id : {pel_FMT_P8, pel_FMT_R8G8B8, pel_FMT_R5G6B5}) {  // the id is not consulted
    const pelFmtCTy f(id, &pal);
    // Entry 3's stored fourth byte 0x42 becomes the alpha.
    EXPECT_EQ(f.PelToColor(3, pel_FMT_X8R8G8B8), 0x42F88410u) << id;
    EXPECT_EQ(f.PelToColor(3, pel_FMT_A8R8G8B8), 0x42F88410u) << id;
    EXPECT_EQ(f.PelToColor(3, pel_FMT_R8G8B8), 0x00F88410u) << id;
    EXPECT_EQ(f.PelToColor(3, pel_FMT_R5G6B5), (31u << 11) | (33u << 5) | 2u) << id;
    EXPECT_EQ(f.PelToColor(3, pel_FMT_X1R5G5B5), (31u << 10) | (16u << 5) | 2u) << id;
    EXPECT_EQ(f.PelToColor(3, pel_FMT_A1R5G5B5), (31u << 10) | (16u << 5) | 2u) << id;
    // For D32 and P8 targets the index itself is returned.
    EXPECT_EQ(f.PelToColor(3, pel_FMT_D32), 3u) << id;
    EXPECT_EQ(f.PelToColor(3, pel_FMT_P8), 3u) << id;
    // An index beyond the entries reads a zero entry.
    EXPECT_EQ(f.PelToColor(4, pel_FMT_X8R8G8B8), 0u) << id;
    EXPECT_EQ(f.PelToColor(0x12345678, pel_FMT_X8R8G8B8), 0u) << id;
  }
}

TEST(PelFmtPelToColor, WithoutAPalette) {
  struct Case {
    u32 id, value, want;
  };
  // Converting to X8R8G8B8: R8G8B8 gains alpha 0xFF, and 5-6-5 and 1-5-5-5 widen with zero low
  // bits. A1R5G5B5 0x7FFF gets alpha 0xFF despite bit 15 being clear. The other formats pass
  // unchanged.
  const Case cases[] = {
      {pel_FMT_R8G8B8, 0x00123456, 0xFF123456},
      {pel_FMT_X8R8G8B8, 0x12345678, 0x12345678},
      {pel_FMT_A8R8G8B8, 0x12345678, 0x12345678},
      {pel_FMT_R5G6B5, 0xFFFF, 0xFFF8FCF8},
      {pel_FMT_X1R5G5B5, 0xFFFF, 0xFFF8F8F8},
      {pel_FMT_A1R5G5B5, 0x7FFF, 0xFFF8F8F8},
      {pel_FMT_X4R4G4B4, 0x1234, 0x1234},
      {pel_FMT_P8, 7, 7},
      {pel_FMT_D32, 0x10000, 0x10000},
  };
  for (const auto& c : cases) {
    const pelFmtCTy f(c.id, nullptr);
    EXPECT_EQ(f.PelToColor(c.value, pel_FMT_X8R8G8B8), c.want) << c.id;
    // With an R8G8B8 target, the value comes back unchanged for every source format listed.
    EXPECT_EQ(f.PelToColor(c.value, pel_FMT_R8G8B8), c.value) << c.id;
  }
}

TEST(PelFmtOwnership, AssignDeepCopiesAndSelfAssignChangesNothing) {
  pelFmtCTy a;
  a.id = pel_FMT_P8;
  a.SetPalette(palCTy{});
  Fill(*a.palette, {{1, 2, 3}});
  ASSERT_TRUE(a.owned);
  palCTy* before = a.palette;
  // Self-assignment must not free the owned palette it would copy from.
  a.Assign(a);
  EXPECT_EQ(a.palette, before);
  EXPECT_EQ(a.palette->count, 1u);

  // Copy construction duplicates the palette, so editing one record's entries leaves the other's
  // alone.
  pelFmtCTy b(a);
  EXPECT_EQ(b.id, pel_FMT_P8);
  ASSERT_NE(b.palette, nullptr);
  EXPECT_NE(b.palette, a.palette);
  EXPECT_TRUE(b.owned);
  b.palette->entries[0] = 77;
  EXPECT_EQ(a.palette->entries[0], 1);

  // A referenced palette is copied too, and the copy is owned.
  palCTy shared;
  Fill(shared, {{5, 5, 5}});
  const pelFmtCTy ref(pel_FMT_P8, &shared);
  EXPECT_FALSE(ref.owned);
  pelFmtCTy c;
  c = ref;
  EXPECT_NE(c.palette, &shared);
  EXPECT_TRUE(c.owned);
  EXPECT_EQ(c.palette->entries[0], 5);
}

// The referrer points at the owner's own palette. Assign must take its copy before releasing the
// old palette, or it would read freed memory.
TEST(PelFmtOwnership, AssignFromARecordThatRefersToOurOwnPalette) {
  pelFmtCTy owner;
  owner.id = pel_FMT_P8;
  palCTy pal;
  Fill(pal, {{4, 5, 6}});
  owner.SetPalette(pal);
  const pelFmtCTy referrer(pel_FMT_P8, owner.palette);
  owner.Assign(referrer);  // the old palette goes only after it was copied
  ASSERT_TRUE(owner.HasStoredPalette());
  EXPECT_TRUE(owner.owned);
  EXPECT_EQ(owner.palette->count, 1u);
  EXPECT_EQ(owner.palette->entries[1], 5);
}

TEST(PelFmtOwnership, SetPaletteReusesAnOwnedPaletteAndReplacesAReferencedOne) {
  palCTy source;
  Fill(source, {{9, 9, 9}, {8, 8, 8}});
  palCTy referenced;
  pelFmtCTy f(pel_FMT_P8, &referenced);
  // Over a referenced palette, SetPalette makes an owned copy and leaves the referenced one (still
  // empty) untouched.
  f.SetPalette(source);
  ASSERT_NE(f.palette, &referenced);
  EXPECT_TRUE(f.owned);
  EXPECT_EQ(f.palette->count, 2u);
  EXPECT_EQ(referenced.count, 0u);
  palCTy* owned = f.palette;
  Fill(source, {{1, 1, 1}});
  // Once a palette is owned, later SetPalette calls refill the same object in place.
  f.SetPalette(source);
  EXPECT_EQ(f.palette, owned);
  EXPECT_EQ(f.palette->count, 1u);
  // Passing the record's own palette must keep its contents.
  f.SetPalette(*f.palette);  // its own palette
  EXPECT_EQ(f.palette->count, 1u);
}

TEST(PelFmtOwnership, ClearAndSetReleaseOnlyWhatIsOwned) {
  pelFmtCTy f;
  f.SetPalette(palCTy{});
  // Clear frees an owned palette and leaves no palette and no ownership.
  f.Clear();
  EXPECT_EQ(f.palette, nullptr);
  EXPECT_FALSE(f.owned);
  palCTy shared;
  // A referenced palette is not owned, so setting it twice and clearing it must not free the
  // caller's object.
  f.Set(pel_FMT_P8, &shared);
  f.Set(pel_FMT_P8, &shared);
  f.Clear();
  f.SetPalette(shared);
  palCTy* own = f.palette;
  f.Set(pel_FMT_P8, own);  // handing the record its own palette keeps it owned
  EXPECT_TRUE(f.owned);
  // Moving transfers the palette pointer and leaves the source with none.
  pelFmtCTy moved(std::move(f));
  EXPECT_EQ(moved.palette, own);
  EXPECT_EQ(f.palette, nullptr);  // NOLINT(bugprone-use-after-move): moved-from state is specified
}

TEST(PelFmtStoredForm, Kinds) {
  rwBufCTy buf;
  pelFmtCTy none(pel_FMT_R5G6B5, nullptr);
  none.Write(buf);
  // The stored form is the format id, then a palette kind, each 4 little-endian bytes. Kind 0
  // means no palette.
  EXPECT_EQ(Bytes(buf), (std::vector<u8>{4, 0, 0, 0, 0, 0, 0, 0}));

  buf.Release();
  pelFmtCTy owned;
  owned.id = pel_FMT_P8;
  palCTy pal;
  Fill(pal, {{1, 2, 3}});
  owned.SetPalette(pal);
  owned.Write(buf);
  // Kind 1 is an owned palette, followed by its palette record: count 1 and entry bytes 3, 2, 1.
  EXPECT_EQ(Bytes(buf), (std::vector<u8>{9, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 3, 2, 1}));
  buf.Rewind();
  pelFmtCTy back;
  ASSERT_TRUE(back.Read(buf));
  EXPECT_EQ(back.id, pel_FMT_P8);
  ASSERT_TRUE(back.HasStoredPalette());
  EXPECT_TRUE(back.owned);
  EXPECT_EQ(back.palette->entries[2], 3);

  buf.Release();
  const pelFmtCTy referenced(pel_FMT_P8, &pal);
  referenced.Write(buf);
  // Kind 2 is a referenced palette. Only the kind is written, not the entries.
  EXPECT_EQ(Bytes(buf), (std::vector<u8>{9, 0, 0, 0, 2, 0, 0, 0}));
}

TEST(PelFmtStoredForm, UnstoredPaletteIsAnExplicitMarker) {
  rwBufCTy buf;
  // Reading kind 2 yields a marker. The record counts as having a palette but holds no pointer to
  // it.
  Load(buf, {9, 0, 0, 0, 2, 0, 0, 0});
  pelFmtCTy f;
  ASSERT_TRUE(f.Read(buf));
  EXPECT_TRUE(f.HasPalette());
  EXPECT_TRUE(f.HasUnstoredPalette());
  EXPECT_FALSE(f.HasStoredPalette());
  EXPECT_EQ(f.palette, nullptr);
  EXPECT_FALSE(f.owned);

  // Written again: kind 2 and no palette record.
  rwBufCTy out;
  f.Write(out);
  EXPECT_EQ(Bytes(out), (std::vector<u8>{9, 0, 0, 0, 2, 0, 0, 0}));

  // Copies carry the marker; nothing dereferences it.
  pelFmtCTy copy(f);
  EXPECT_TRUE(copy.HasUnstoredPalette());
  EXPECT_EQ(copy.palette, nullptr);
  // With only the marker, colour and value conversions give 0, and BuildTbl reports and returns
  // null.
  EXPECT_EQ(f.ColorToPel(0x00FFFFFF, pel_FMT_X8R8G8B8), 0u);
  EXPECT_EQ(f.PelToColor(5, pel_FMT_X8R8G8B8), 0u);
  {
    ReportCatcher catcher;
    EXPECT_EQ(f.BuildTbl(pel_FMT_R8G8B8), nullptr);
    EXPECT_EQ(catcher.reports.size(), 1u);
  }

  // SetPalette supplies the real palette.
  palCTy pal;
  Fill(pal, {{0, 0, 0}, {255, 255, 255}});
  // Supplying a real palette replaces the marker, and conversions use it.
  f.SetPalette(pal);
  EXPECT_FALSE(f.HasUnstoredPalette());
  EXPECT_TRUE(f.HasStoredPalette());
  EXPECT_EQ(f.ColorToPel(0x00FFFFFF, pel_FMT_X8R8G8B8), 1u);
}

TEST(PelFmtStoredForm, DamagedRecordsLeaveTheRecordUnchanged) {
  struct Case {
    const char* what;
    std::vector<u8> bytes;
    int code;
    std::string text;
  };
  // These records fail: cut short, format ids 0 and 11 outside 1..10, palette kinds other than 0,
  // 1 or 2, and a palette record shorter than its count.
  const Case cases[] = {
      {"short", {4, 0, 0, 0, 0}, sup_ERR_UNEXPECTED_END, ""},
      {"format id 0", {0, 0, 0, 0, 0, 0, 0, 0}, sup_ERR_DATA, ""},
      {"format id 11", {11, 0, 0, 0, 0, 0, 0, 0}, sup_ERR_DATA, ""},
      {"unknown palette kind", {9, 0, 0, 0, 3, 0, 0, 0}, sup_ERR_MESSAGE, "Unknow palette kind: 3"},
      {"negative palette kind", {9, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, sup_ERR_MESSAGE, "Unknow palette kind: -1"},
      {"palette record cut", {9, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 2, 3}, sup_ERR_UNEXPECTED_END, ""},
  };
  // Each case starts from an R8G8B8 record owning a palette, so the test can show that a failed
  // Read keeps both id and palette.
  for (const auto& c : cases) {
    palCTy pal;
    Fill(pal, {{1, 2, 3}});
    pelFmtCTy f;
    f.id = pel_FMT_R8G8B8;
    f.SetPalette(pal);
    palCTy* before = f.palette;
    rwBufCTy buf;
    Load(buf, c.bytes);
    ReportCatcher catcher;
    EXPECT_FALSE(f.Read(buf)) << c.what;
    ASSERT_EQ(catcher.reports.size(), 1u) << c.what;
    EXPECT_EQ(catcher.reports[0].code, c.code) << c.what;
    if (!c.text.empty()) {
      EXPECT_EQ(catcher.reports[0].text, c.text) << c.what;
    }
    EXPECT_EQ(f.id, pel_FMT_R8G8B8) << c.what;
    EXPECT_EQ(f.palette, before) << c.what;
  }
}

}  // namespace
