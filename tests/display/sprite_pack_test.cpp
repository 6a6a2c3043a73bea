// Sprite-pack files and packed DIBs drawn straight into 8- and 16-bit surfaces (and through the
// device context into deeper ones). Packs are written by the tests; a small model decodes their
// rows to indices and places the cut part, and the whole surface is compared.
#include <gtest/gtest.h>

#include "common/sanitizer.h"
#if TEST_UNDER_ASAN
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/special_files.h"
#include "engine/display/dib_draw.h"
#include "engine/display/display.h"
#include "engine/display/sprite_pack.h"
#include "image/report_catcher.h"
#include "platform/ddraw.h"
#include "platform/gui.h"
#include "support/errors.h"
#include "support/memory.h"

namespace {

namespace dd = plat::dd;
using u8 = std::uint8_t;
using Bytes = std::vector<u8>;

// Writes v's four bytes in host byte order at offset at, first growing b with zeros if it is too
// short. A write at b.size() therefore appends, which PackBytes uses to build the frame offset
// table and the record fields.
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  std::memcpy(&b[at], &v, 4);
}

// A frame as the tests write it: its record fields and the codes of each row.
struct FrameSpec {
  // The offsets are added to the draw position to place the frame's top-left pixel, as Expected
  // computes it: tx = x + xOffset + rx. Width and height are written into the record as they
  // stand, even when negative.
  std::int32_t xOffset = 0, yOffset = 0, width = 0, height = 0;
  // One code string per row, in the form DecodeRow reads. Expected indexes rows[ry] for every ry
  // below height, so a frame that is drawn needs at least height rows.
  std::vector<Bytes> rows;
};

// Palette entry i: red, green, blue of a fixed pattern.
u8 Red(int i) { return static_cast<u8>(i * 7 + 3); }
// The casts wrap the pattern modulo 256. For example, Red(40) = 283 wraps to 27, Green(i) runs
// down from 255, and Blue(20) = 260 wraps to 4.
u8 Green(int i) { return static_cast<u8>(255 - i); }
u8 Blue(int i) { return static_cast<u8>(i * 13); }

// The file: head with palette, frame offset table, then each frame's record, row offsets, rows.
// Row offsets are laid out in reverse row order so that "relative to the row data" matters.
Bytes PackBytes(const std::vector<FrameSpec>& frames) {
  // The head and a zeroed four-byte offset per frame come first. Every frame's record and rows are
  // appended after that. Each palette entry takes four bytes in red, green, blue order, and its
  // fourth byte stays zero.
  Bytes b(pak_HEAD_BYTES + 4 * frames.size(), 0);
  for (int i = 0; i < 256; ++i) {
    b[pak_PALETTE_AT + 4 * i] = Red(i);
    b[pak_PALETTE_AT + 4 * i + 1] = Green(i);
    b[pak_PALETTE_AT + 4 * i + 2] = Blue(i);
  }
  // For each frame, entry f of the offset table gets the absolute position where the frame's
  // record starts.
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const FrameSpec& s = frames[f];
    const std::size_t at = b.size();
    Put32(b, pak_HEAD_BYTES + 4 * f, static_cast<std::uint32_t>(at));
    // The record is padded with 0x5A, and only the four fields at 8, 12, 16 and 20 are
    // overwritten. The "first record" damage case depends on that filler: its leading bytes are
    // read as an offset.
    b.resize(at + pak_RECORD_BYTES, 0x5A);
    Put32(b, at + 8, static_cast<std::uint32_t>(s.xOffset));
    Put32(b, at + 12, static_cast<std::uint32_t>(s.yOffset));
    Put32(b, at + 16, static_cast<std::uint32_t>(s.width));
    Put32(b, at + 20, static_cast<std::uint32_t>(s.height));
    // The row offset table (one four-byte entry per row) comes straight after the record, and the
    // row data follows it.
    const std::size_t offsets = b.size();
    b.resize(offsets + 4 * s.rows.size());
    const std::size_t data = b.size();
    // Rows are appended last to first, and entry r holds row r's start relative to the start of
    // the row data. Example: rows of 5 and 2 bytes place row 1 at 0 and row 0 at 2, so entry 0 is
    // 2 and entry 1 is 0.
    for (std::size_t r = s.rows.size(); r-- > 0;) {
      Put32(b, offsets + 4 * r, static_cast<std::uint32_t>(b.size() - data));
      b.insert(b.end(), s.rows[r].begin(), s.rows[r].end());
    }
  }
  return b;
}

// The file goes into gtest's temporary directory, and the same name is overwritten on each call.
// The stream is a temporary, so it is closed and flushed at the end of the statement, before the
// caller loads the file.
std::string WriteFile(const std::string& name, const Bytes& b) {
  const std::string path = testing::TempDir() + "/" + name;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return path;
}

// The model: a row's indices, -1 where transparent.
std::vector<int> DecodeRow(const Bytes& codes, int width) {
  // A code below 0x80 skips that many pixels as -1. Codes from 0x80 to 0xBF are a literal of (c &
  // 0x3F) indices that follow. Codes from 0xC0 up are a fill of (c & 0x3F) copies of the next
  // byte. Example: {0x84, 1, 2, 3, 4} gives 1 2 3 4 and {0xC4, 9} gives 9 9 9 9. A code that adds
  // nothing (0x00, 0x80, 0xC0) just reads on. codes.at throws if the row ends before width is
  // covered.
  std::vector<int> out;
  std::size_t p = 0;
  while (static_cast<int>(out.size()) < width) {
    const int c = codes.at(p++);
    if (c < 0x80) {
      out.insert(out.end(), static_cast<std::size_t>(c), -1);
    } else if (c < 0xC0) {
      for (int i = 0; i < (c & 0x3F); ++i) out.push_back(codes.at(p++));
    } else {
      out.insert(out.end(), static_cast<std::size_t>(c & 0x3F), codes.at(p++));
    }
  }
  // The last run may reach past width, so the excess is cut off here. A row may therefore end
  // inside a run.
  out.resize(static_cast<std::size_t>(width));
  return out;
}

// Random rows of every code kind, runs of 1 to 63, long skips; rows may end inside a run.
FrameSpec RandomFrame(std::mt19937& rng, int w, int h) {
  FrameSpec f;
  f.width = w;
  f.height = h;
  f.xOffset = static_cast<int>(rng() % 9) - 4;
  f.yOffset = static_cast<int>(rng() % 9) - 4;
  for (int y = 0; y < h; ++y) {
    Bytes row;
    for (int covered = 0; covered < w;) {
      const int kind = static_cast<int>(rng() % 3);
      const int n = 1 + static_cast<int>(rng() % (kind == 0 ? 127 : 63));
      if (kind == 0) {
        row.push_back(static_cast<u8>(n));
      } else if (kind == 1) {
        row.push_back(static_cast<u8>(0x80 | n));
        for (int i = 0; i < n; ++i) row.push_back(static_cast<u8>(rng()));
      } else {
        row.push_back(static_cast<u8>(0xC0 | n));
        row.push_back(static_cast<u8>(rng()));
      }
      covered += n;
    }
    f.rows.push_back(row);
  }
  return f;
}

// Every test fills the target with this value first, and it stands both for an 8-bit index and for
// a raw pixel. A drawn pixel that happens to equal it cannot be told apart, which is why the
// refill test checks only pixels whose expected value differs.
constexpr std::uint32_t kBackground = 0xEE;

class PackTest : public testing::Test {
 protected:
  // Clears the headless GUI and surface state so each test starts from nothing, then creates a
  // 64x48 visible popup for the display. The ASSERT ends the test if the window is missing.
  void SetUp() override {
    plat::headless::ResetGui();
    dd::headless::ResetSurfaces();
    plat::RegisterWindowClass("PackTest", &plat::DefWindowProc);
    window_ = plat::CreateWindow(plat::WS_EX_APPWINDOW, "PackTest", "pack", plat::WS_POPUP | plat::WS_VISIBLE, 0, 0, 64, 48);
    ASSERT_NE(window_, nullptr);
  }
  // The display is shut down before the GUI and surfaces are reset. Tests that start the display
  // more than once call gfx_Shutdown themselves between runs.
  void TearDown() override {
    gfx_Shutdown();
    plat::headless::ResetGui();
    dd::headless::ResetSurfaces();
  }

  // A display of the given depth; the back surface is the target.
  gSurfDxdCTy* Start(int bpp, int w = 64, int h = 48) {
    // A 16-bit display is started windowed (flags 0) and any other depth fullscreen. Bytes per
    // pixel must round the depth up: 8 gives 1, 16 gives 2, 32 gives 4. The back surface is filled
    // with kBackground so it matches the base that Expected and the other expectations start from.
    gfx_Init(window_, bpp == 16 ? 0 : gfx_FLAG_FULLSCREEN, w, h, bpp);
    EXPECT_EQ(gfx_BytesPerPel, (bpp + 7) / 8);
    gSurfDxdCTy* back = gfx_Display->back;
    back->FillAll(kBackground);
    return back;
  }

  // Reads row by row, y outer and x inner, the same order as Expected's index ty * sw + tx. The
  // two vectors can then be compared whole.
  static std::vector<std::uint32_t> Pixels(gSurfDxdCTy* s) {
    std::vector<std::uint32_t> out;
    for (int y = 0; y < s->height; ++y)
      for (int x = 0; x < s->width; ++x) out.push_back(s->PelAtXY(x, y));
    return out;
  }

  plat::WindowHandle window_ = nullptr;
};

// What the surface holds after drawing the part r of frame f (whole-frame placement at (x, y))
// over the background: index, or its native 16-bit pixel.
std::vector<std::uint32_t> Expected(const FrameSpec& f, int x, int y, rectCTy r, int sw, int sh, bool sixteen) {
  // Every frame pixel is kept only if it lies in part r (given in frame coordinates), is not
  // transparent and lands on the sw x sh surface. Parts that reach outside the frame are limited
  // by the loop over the frame itself. For a 16-bit surface, index i is turned into the native
  // pixel of colour 0x00BBGGRR.
  std::vector<std::uint32_t> out(static_cast<std::size_t>(sw) * sh, kBackground);
  for (int ry = 0; ry < f.height; ++ry) {
    const std::vector<int> row = DecodeRow(f.rows[static_cast<std::size_t>(ry)], f.width);
    for (int rx = 0; rx < f.width; ++rx) {
      const bool inPart = rx >= r.x && rx < r.x + r.w && ry >= r.y && ry < r.y + r.h;
      // The position is widened to long before the offsets are added, and the bounds test below
      // drops anything left of, above, right of or below the surface.
      const long tx = long{x} + f.xOffset + rx, ty = long{y} + f.yOffset + ry;
      if (!inPart || row[static_cast<std::size_t>(rx)] < 0 || tx < 0 || ty < 0 || tx >= sw || ty >= sh) continue;
      const int i = row[static_cast<std::size_t>(rx)];
      out[static_cast<std::size_t>(ty * sw + tx)] =
          sixteen ? gfx_RgbToNative(Red(i) | Green(i) << 8 | Blue(i) << 16) : static_cast<std::uint32_t>(i);
    }
  }
  return out;
}

TEST_F(PackTest, FrameAtMinusItsOffsetsStartsAtTheTopLeftCorner) {
  // The frame sits at index 1 behind an empty frame 0, so the lookup through the offset table is
  // exercised. Drawing at (-7, 3) against offsets (7, -3) puts the frame's top-left at (0, 0).
  gSurfDxdCTy* back = Start(8);
  FrameSpec f;
  f.xOffset = 7;
  f.yOffset = -3;
  f.width = 4;
  f.height = 2;
  // Row 0 is a literal of 1 to 4 and row 1 a fill of four 9s, so (0, 0) reads 1 and (3, 1) reads
  // 9.
  f.rows = {{0x84, 1, 2, 3, 4}, {0xC4, 9}};
  const std::string path = WriteFile("corner.pak", PackBytes({FrameSpec{}, f}));
  pakFile* pack = pak_Load(path.c_str());
  ASSERT_NE(pack, nullptr);
  pakFrame frame;
  pak_GetFrame(pack, 1, &frame);
  EXPECT_EQ(frame.xOffset, 7);
  EXPECT_EQ(frame.height, 2);
  pak_DrawFrame(back, &frame, -7, 3);
  // pak_DrawFrame leaves the surface unlocked, which shows as a null data pointer.
  EXPECT_EQ(back->data, nullptr) << "pak_DrawFrame unlocks";
  EXPECT_EQ(Pixels(back), Expected(f, -7, 3, {0, 0, 4, 2}, 64, 48, false));
  EXPECT_EQ(back->PelAtXY(0, 0), 1u);
  EXPECT_EQ(back->PelAtXY(3, 1), 9u);
  pak_Free(pack);
}

// Row 0 decodes to -1 10 11 12 13 14 15 -1. Row 1 decodes to 20 21 22 and five skips. Row 2
// decodes to five 30s, then 31 32 33.
TEST_F(PackTest, PartsStartInsideRunsAndEndAtThePartsEdge) {
  gSurfDxdCTy* back = Start(8);
  FrameSpec f;
  f.width = 8;
  f.height = 3;
  // Row 0: skip 1, literal 6 (10..15), skip 1. Row 1: a skip reaching past the part's right
  // edge, then a literal. Row 2: a fill entered by the part's left edge.
  f.rows = {{0x01, 0x86, 10, 11, 12, 13, 14, 15, 0x01}, {0x83, 20, 21, 22, 0x05}, {0xC5, 30, 0x83, 31, 32, 33}};
  const std::string path = WriteFile("parts.pak", PackBytes({f}));
  pakFile* pack = pak_Load(path.c_str());
  ASSERT_NE(pack, nullptr);
  pakFrame frame;
  pak_GetFrame(pack, 0, &frame);

  // Columns 2 to 4 of row 0 fall inside the literal run, so the draw must start at its second
  // index. Placed at (0, 0), 11, 12 and 13 land on pixels 2 to 4.
  const rectCTy first{2, 0, 3, 1};
  pak_DrawFrameRect(&frame, 0, 0, &first, back);
  // After pak_DrawFrameRect the test unlocks the surface itself before reading it, unlike after
  // pak_DrawFrame.
  back->Unlock();
  std::vector<std::uint32_t> want(64 * 48, kBackground);
  want[2] = 11;
  want[3] = 12;
  want[4] = 13;
  EXPECT_EQ(Pixels(back), want) << "the run's second to fourth indices at pixels 2 to 4, nothing else";

  struct Case {
    rectCTy part;
    int x, y;
  };
  // The cases cover an inner part, a part moved by the position, positions hanging off each side
  // and corner, a part wider than the frame with a negative origin, a part starting at the last
  // column, a zero width, a part starting at the frame's right edge or below its last row, and a
  // frame wholly off the surface to the right (x = 64) or to the left (x = -8 with width 8).
  const Case cases[] = {
      {{1, 0, 6, 3}, 0, 0},   {{2, 1, 4, 2}, 10, 5},  {{0, 0, 8, 3}, -3, -1}, {{0, 0, 8, 3}, 60, 46},
      {{3, 0, 2, 3}, 0, 0},   {{-5, -5, 20, 20}, 4, 4}, {{7, 2, 5, 5}, 1, 1},   {{0, 0, 0, 3}, 0, 0},
      {{8, 0, 3, 3}, 0, 0},   {{0, 3, 8, 1}, 0, 0},   {{0, 0, 8, 3}, 64, 0},  {{0, 0, 8, 3}, -8, 0},
  };
  for (const Case& c : cases) {
    back->FillAll(kBackground);
    pak_DrawFrameRect(&frame, c.x, c.y, &c.part, back);
    back->Unlock();
    EXPECT_EQ(Pixels(back), Expected(f, c.x, c.y, c.part, 64, 48, false))
        << c.part.x << "," << c.part.y << " " << c.part.w << "x" << c.part.h << " at " << c.x << "," << c.y;
  }
  pak_Free(pack);
}

// The fixed seed makes the draws repeat from run to run. Both depths reseed, so they get the same
// frames and draws. Widths of 10 to 159 exceed the 64-pixel surface, so clipping on the right is
// common.
TEST_F(PackTest, RandomFramesDrawTheirIndicesOrNativePixelsClippedToTheSurface) {
  for (int bpp : {8, 16}) {
    gSurfDxdCTy* back = Start(bpp);
    std::mt19937 rng(2024);
    std::vector<FrameSpec> frames;
    // Six frames, each 10 to 159 wide and 1 to 30 high.
    for (int i = 0; i < 6; ++i) frames.push_back(RandomFrame(rng, 10 + static_cast<int>(rng() % 150), 1 + static_cast<int>(rng() % 30)));
    const std::string path = WriteFile("random.pak", PackBytes(frames));
    pakFile* pack = pak_Load(path.c_str());
    ASSERT_NE(pack, nullptr);
    for (int i = 0; i < 60; ++i) {
      const FrameSpec& f = frames[i % frames.size()];
      pakFrame frame;
      pak_GetFrame(pack, static_cast<int>(i % frames.size()), &frame);
      // The part's origin runs from -1 to the frame's width or height, and its size from 0 to the
      // full frame, so parts can start before the frame or past it. Positions of -40 to 59 and -20
      // to 49 push frames off every side of the 64x48 surface.
      const int px = static_cast<int>(rng() % (f.width + 2)) - 1, py = static_cast<int>(rng() % (f.height + 2)) - 1;
      const rectCTy part{px, py, static_cast<int>(rng() % (f.width + 1)), static_cast<int>(rng() % (f.height + 1))};
      const int x = static_cast<int>(rng() % 100) - 40, y = static_cast<int>(rng() % 70) - 20;
      back->FillAll(kBackground);
      pak_DrawFrameRect(&frame, x, y, &part, back);
      back->Unlock();
      // ASSERT stops at the first mismatching draw, so one fault does not flood the log. The
      // message names the depth and draw number.
      ASSERT_EQ(Pixels(back), Expected(f, x, y, part, 64, 48, bpp == 16)) << "bpp " << bpp << " draw " << i;
    }
    pak_Free(pack);
    // The display is shut down so the next depth's Start can call gfx_Init again. TearDown calls
    // gfx_Shutdown once more at the end.
    gfx_Shutdown();
  }
}

TEST_F(PackTest, DamagedFilesAndBadIndicesRaiseAndGiveEmptyFrames) {
  gSurfDxdCTy* back = Start(8);
  FrameSpec good;
  good.width = 4;
  good.height = 2;
  // Row 0 is a literal of 1 to 4 and row 1 a skip of 4, a one-frame file of 4x2.
  good.rows = {{0x84, 1, 2, 3, 4}, {0x04}};
  const Bytes base = PackBytes({good});
  // With one frame, the offset table holds a single entry, so the record begins four bytes past
  // the head.
  const std::uint32_t record = pak_HEAD_BYTES + 4;
  // The two row offsets take 8 bytes. Rows are written in reverse, so b[rows] is row 1's 0x04,
  // b[rows + 1] is row 0's 0x84, and row 0's literal ends the file.
  const std::uint32_t rows = record + pak_RECORD_BYTES + 8;  // row data: row 1's single byte, then row 0
  struct Case {
    const char* what;
    int index;
    std::function<void(Bytes&)> damage;
    int code;
  };
  // "Past the end" asks for a table entry far beyond the file. Index 1 reads the record's 0x5A
  // filler as an offset. The height case makes the row offset table run off the file. Erasing two
  // bytes cuts row 0's literal. b[rows] = 0 gives row 1 a code that adds nothing. 0x83 plus
  // pop_back leaves row 0 three pixels short of its width of 4.
  const Case cases[] = {
      {"index past the end of the file", 300, [](Bytes&) {}, sup_ERR_BAD_RANGE},
      {"index into the first record (no count is stored)", 1, [](Bytes&) {}, sup_ERR_DATA},
      {"negative index", -1, [](Bytes&) {}, sup_ERR_BAD_RANGE},
      {"record past the end", 0, [](Bytes& b) { Put32(b, pak_HEAD_BYTES, static_cast<std::uint32_t>(b.size()) - 40); }, sup_ERR_DATA},
      {"record offset far away", 0, [](Bytes& b) { Put32(b, pak_HEAD_BYTES, 0xFFFFFFF0u); }, sup_ERR_DATA},
      {"negative width", 0, [&](Bytes& b) { Put32(b, record + 16, 0xFFFFFFFFu); }, sup_ERR_DATA},
      {"row offsets past the end", 0, [&](Bytes& b) { Put32(b, record + 20, 0x10000000u); }, sup_ERR_DATA},
      {"row offset past the end", 0, [&](Bytes& b) { Put32(b, record + pak_RECORD_BYTES, 0x7FFFFFFFu); }, sup_ERR_DATA},
      {"row cut inside a literal", 0, [&](Bytes& b) { b.erase(b.end() - 2, b.end()); }, sup_ERR_DATA},
      {"row of a zero code", 0, [&](Bytes& b) { b[rows] = 0x00; }, sup_ERR_DATA},
      {"row shorter than the width", 0, [&](Bytes& b) { b[rows + 1] = 0x83; b.pop_back(); }, sup_ERR_DATA},
  };
  for (const Case& c : cases) {
    Bytes b = base;
    // Each case damages a fresh copy of the good file and writes it under the same name.
    c.damage(b);
    const std::string path = WriteFile("damaged.pak", b);
    pakFile* pack = pak_Load(path.c_str());
    ASSERT_NE(pack, nullptr) << c.what;
    // The catcher collects what pak_GetFrame raises for this case only, and the check below wants
    // exactly one code.
    ReportCatcher catcher;
    pakFrame frame;
    // The width is preset to a nonzero value so the check below shows that a failed pak_GetFrame
    // clears the frame rather than leaving it as it was.
    frame.width = 99;
    pak_GetFrame(pack, c.index, &frame);
    EXPECT_EQ(catcher.Codes(), std::vector<int>{c.code}) << c.what;
    EXPECT_EQ(frame.width, 0) << c.what;
    EXPECT_EQ(frame.rows, nullptr) << c.what;
    back->FillAll(kBackground);
    // Drawing the emptied frame must leave the whole surface at the background.
    pak_DrawFrame(back, &frame, 5, 5);
    EXPECT_EQ(Pixels(back), std::vector<std::uint32_t>(64 * 48, kBackground)) << c.what;
    pak_Free(pack);
  }

  // The undamaged file reads, and its row 1 (a skip) draws nothing.
  const std::string path = WriteFile("good.pak", base);
  pakFile* pack = pak_Load(path.c_str());
  ASSERT_NE(pack, nullptr);
  pakFrame frame;
  pak_GetFrame(pack, 0, &frame);
  // Drawn at (0, 0) with zero offsets, row 0 shows 1 to 4 at the top left, and row 1 (all skip)
  // leaves its pixels as background.
  pak_DrawFrame(back, &frame, 0, 0);
  EXPECT_EQ(Pixels(back), Expected(good, 0, 0, {0, 0, 4, 2}, 64, 48, false));
  pak_GetFrame(pack, 0, nullptr);  // nothing to fill: nothing happens
  pak_Free(pack);
}

TEST_F(PackTest, FilesThatCannotBeReadGiveNull) {
  ReportCatcher catcher;
  const std::string missing = testing::TempDir() + "/no-such.pak";
  // A missing file gives null and exactly one report, an open error.
  EXPECT_EQ(pak_Load(missing.c_str()), nullptr);
  ASSERT_EQ(catcher.reports.size(), 1u);
  EXPECT_EQ(catcher.reports[0].code, sup_ERR_OPEN);

  // A file one byte shorter than the head opens but is refused with a data error, the latest
  // report.
  const std::string shortFile = WriteFile("short.pak", Bytes(pak_HEAD_BYTES - 1, 0));
  EXPECT_EQ(pak_Load(shortFile.c_str()), nullptr);
  EXPECT_EQ(catcher.Codes().back(), sup_ERR_DATA);
  // Neither failure may leave a file mapping open.
  EXPECT_EQ(sup_OpenFiles(), nullptr) << "no mapping stays open";
}

// A failed open inside a handler frame unwinds past the loader, which keeps nothing: the pack
// it had allocated is freed (LeakSanitizer, in the sanitizer build, finds no leak).
TEST_F(PackTest, FailedOpensInsideAHandlerFrameLeaveNothingAllocated) {
  // The same two failures as the previous test, but each raised inside sup_Catch.
  const std::string missing = testing::TempDir() + "/no-such.pak";
  const std::string shortFile = WriteFile("short.pak", Bytes(pak_HEAD_BYTES - 1, 0));
  const struct {
    const std::string* path;
    int code;
  } cases[] = {{&missing, sup_ERR_OPEN}, {&shortFile, sup_ERR_DATA}};
  for (const auto& c : cases) {
    // Sentinel value: had pak_Load returned, the assignment would have overwritten it, so an
    // unchanged pointer shows the raise left before the assignment.
    pakFile* pack = reinterpret_cast<pakFile*>(1);
    EXPECT_EQ(sup_Catch([&] { pack = pak_Load(c.path->c_str()); }), c.code) << *c.path;
    EXPECT_EQ(pack, reinterpret_cast<pakFile*>(1)) << "the raise unwound past the loader";
    // The caught error is cleared so the next case starts with no pending error.
    sup_ClearError();
  }
  EXPECT_EQ(sup_OpenFiles(), nullptr) << "no mapping stays open";
#if TEST_UNDER_ASAN
  // A nonzero result means LeakSanitizer found memory still allocated, such as a pack that was not
  // freed.
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0) << "the pack leaked";
#endif
}

TEST_F(PackTest, SpecialFilesInPlaceOfAPackAreRefusedAtOnce) {
  // The guard lives across the whole loop over special kinds.
  testing_special::HangGuard guard;
  const std::string path = testing::TempDir() + "/special.pak";
  for (const auto& special : testing_special::kSpecialCases) {
    SCOPED_TRACE(special.label);
    // Each kind replaces whatever is at the one path, and pak_Load must return null with a single
    // open error.
    testing_special::MakeSpecial(path, special.kind);
    ReportCatcher catcher;
    EXPECT_EQ(pak_Load(path.c_str()), nullptr);
    EXPECT_EQ(catcher.Codes(), std::vector<int>{sup_ERR_OPEN});
  }
  // Removes the last special file made at the path.
  std::remove(path.c_str());
}

TEST_F(PackTest, LostSurfaceIsRefilledFromItsFrame) {
  // A 16-bit display is started so the offscreen surface below has a depth. back itself is not
  // read.
  gSurfDxdCTy* back = Start(16);
  std::mt19937 rng(5);
  const FrameSpec f = RandomFrame(rng, 30, 12);
  // Frame 1 is the random one, and srcPrm[0] below selects it.
  const std::string path = WriteFile("refill.pak", PackBytes({FrameSpec{}, f}));
  auto surface = std::make_unique<gSurfDxdCTy>();
  surface->CreateOffscreen(64, 48, 0);
  surface->FillAll(kBackground);
  // These fields tell Restore what to reload: the kind, a path copied with its terminator into
  // sup_Malloc memory, and the frame index.
  surface->srcKind = gfx_SRC_PAKFRAME;
  surface->srcPath = static_cast<char*>(sup_Malloc(path.size() + 1));
  std::memcpy(surface->srcPath, path.c_str(), path.size() + 1);
  surface->srcPrm[0] = 1;
  dd::headless::LoseAllSurfaces();
  // After every surface is lost, Restore must return 1 and redraw the frame with its top-left at
  // (0, 0). That is why want is built at minus the frame's offsets.
  ASSERT_EQ(surface->Restore(), 1);
  const std::vector<std::uint32_t> got = Pixels(surface.get());
  const std::vector<std::uint32_t> want = Expected(f, -f.xOffset, -f.yOffset, {0, 0, 30, 12}, 64, 48, true);
  // Only the frame's 30x12 area is checked, and only where a pixel is drawn. Transparent and
  // off-surface pixels are left out because Restore's fill beneath them is not checked.
  for (int y = 0; y < 12; ++y)
    for (int x = 0; x < 30; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * 64 + x);
      if (want[i] != kBackground) {
        EXPECT_EQ(got[i], want[i]) << x << "," << y;
      }
    }
  (void)back;
}

// ---- DIBs ----

// An 8-bit DIB of w x h (negative: top-down) whose pixel (x, y from the top) is pick(x, y), with
// colour i = (Red(i), Green(i), Blue(i)).
sup_DibHeader* MakeDib(int w, int h, int (*pick)(int, int)) {
  // The colour table directly follows the header (dib + 1) in blue, green, red, reserved order, so
  // entry i is the same colour as palette entry i of the packs.
  sup_DibHeader* dib = sup_DibCreate(w, h, 8, 256, 1);
  auto* table = reinterpret_cast<u8*>(dib + 1);
  for (int i = 0; i < 256; ++i) {
    table[4 * i] = Blue(i);
    table[4 * i + 1] = Green(i);
    table[4 * i + 2] = Red(i);
  }
  // A positive h is bottom-up, so the picture's row y goes to memory row rows - 1 - y. A negative
  // h is top-down and stores row y at memory row y. Each row starts at a stride boundary, leaving
  // the padding bytes unset.
  const int rows = h < 0 ? -h : h;
  const auto stride = sup_DibStride(w, 8);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < w; ++x) sup_DibBits(dib)[(h < 0 ? y : rows - 1 - y) * stride + x] = static_cast<u8>(pick(x, y));
  return dib;
}

TEST_F(PackTest, SmallDibHasStrideFourAndItsBottomRowLowest) {
  gSurfDxdCTy* back = Start(8);
  // The top row gets 10 to 12 and the bottom row 20 to 22, so the two rows can be told apart after
  // drawing.
  sup_DibHeader* dib = MakeDib(3, 2, [](int x, int y) { return 10 * (y + 1) + x; });
  // Three bytes per row are padded to a stride of 4.
  EXPECT_EQ(sup_DibStride(3, 8), 4);
  gfx_DrawDib(back, 5, 6, dib);
  // gfx_DrawDib leaves the surface unlocked.
  EXPECT_EQ(back->data, nullptr);
  for (int x = 0; x < 3; ++x) {
    EXPECT_EQ(back->PelAtXY(5 + x, 6), 10u + x);
    EXPECT_EQ(back->PelAtXY(5 + x, 7), 20u + x) << "the DIB's bottom row (first in memory) lowest";
  }
  // The pixel just right of the three-wide picture stays background.
  EXPECT_EQ(back->PelAtXY(8, 6), kBackground);
  sup_Free(dib);
}

TEST_F(PackTest, DibPartsAreCutToThePictureAndTheSurfaceAndSkipTheKey) {
  for (int bpp : {8, 16}) {
    for (int orientation : {1, -1}) {
      // Each depth and orientation starts its own display, which gfx_Shutdown ends before the next
      // Start.
      gSurfDxdCTy* back = Start(bpp);
      constexpr int kW = 21, kH = 13;
      // The picture is 21x13, stored top-down when orientation is -1. Its index pattern repeats
      // little, so a misplaced row or column shows.
      sup_DibHeader* dib = MakeDib(kW, orientation * kH, [](int x, int y) { return (x * 5 + y * 17) % 256; });
      struct Case {
        rectCTy part;
        int x, y, key;
      };
      // Key -1 matches no index, so every pixel is drawn. Key 22 and key 5 are skipped wherever
      // they appear. The other cases are a part hanging off the picture at a far corner, a part
      // larger than the picture at a negative position, the picture wholly right of the surface, a
      // part starting at the picture's right edge, a zero width, and the picture wholly above and
      // left of the surface.
      const Case cases[] = {
          {{0, 0, kW, kH}, 0, 0, -1},    {{3, 2, 5, 4}, 10, 10, 22},  {{-4, -4, 40, 40}, 50, 40, -1},
          {{5, 5, 30, 30}, -10, -8, 5},  {{0, 0, kW, kH}, 64, 0, -1}, {{kW, 0, 3, 3}, 0, 0, -1},
          {{2, 2, 0, 5}, 0, 0, -1},      {{0, 0, kW, kH}, -21, -13, -1},
      };
      for (const Case& c : cases) {
        back->FillAll(kBackground);
        gfx_DrawDibRect(dib, c.key, c.x, c.y, &c.part, back);
        back->Unlock();
        std::vector<std::uint32_t> want(64 * 48, kBackground);
        // The expectation is built from the picture directly: a pixel is drawn when it is in the
        // part, is not the key and lands on the surface. It is placed at its own picture offset
        // plus (x, y).
        for (int y = 0; y < kH; ++y)
          for (int x = 0; x < kW; ++x) {
            const int i = (x * 5 + y * 17) % 256;
            const long tx = long{c.x} + x, ty = long{c.y} + y;
            const bool in = x >= c.part.x && x < c.part.x + c.part.w && y >= c.part.y && y < c.part.y + c.part.h;
            if (!in || i == c.key || tx < 0 || ty < 0 || tx >= 64 || ty >= 48) continue;
            want[static_cast<std::size_t>(ty * 64 + tx)] =
                bpp == 16 ? gfx_RgbToNative(Red(i) | Green(i) << 8 | Blue(i) << 16) : static_cast<std::uint32_t>(i);
          }
        EXPECT_EQ(Pixels(back), want) << "bpp " << bpp << " orientation " << orientation << " part " << c.part.x << ","
                                      << c.part.y << " at " << c.x << "," << c.y;
      }
      sup_Free(dib);
      gfx_Shutdown();
    }
  }
}

TEST_F(PackTest, DeeperSurfacesTakeDibsThroughTheDeviceContext) {
  // The desktop is set to 32 bits before a 32-bit display starts. The test puts it back to 16 at
  // the end.
  dd::SetDesktopBits(32);
  gSurfDxdCTy* back = Start(32);
  sup_DibHeader* dib = MakeDib(6, 4, [](int x, int y) { return x + 6 * y; });
  // The whole picture goes to (2, 3). Part {1, 1, 2, 2} goes to (20, 20) with key -1, and its
  // pixels keep their picture offsets there.
  gfx_DrawDib(back, 2, 3, dib);
  const rectCTy part{1, 1, 2, 2};
  gfx_DrawDibRect(dib, -1, 20, 20, &part, back);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      const int i = x + 6 * y;
      // A 32-bit pixel is read as 0xRRGGBB in its low 24 bits, and the top byte is masked off in
      // the comparisons.
      const std::uint32_t want = std::uint32_t{Red(i)} << 16 | std::uint32_t{Green(i)} << 8 | Blue(i);
      EXPECT_EQ(back->PelAtXY(2 + x, 3 + y) & 0xFFFFFF, want) << x << "," << y;
      const bool in = x >= 1 && x < 3 && y >= 1 && y < 3;
      // Outside the part, pixels at (20, 20) must still be the background, compared in the same 24
      // bits.
      EXPECT_EQ(back->PelAtXY(20 + x, 20 + y) & 0xFFFFFF, in ? want : kBackground) << x << "," << y;
    }
  sup_Free(dib);

  // A 24-bit picture, top row red, bottom row blue.
  sup_DibHeader* rgb = sup_DibCreate(2, 2, 24, 0, 1);
  u8* bits = sup_DibBits(rgb);
  // Two 3-byte pixels fill 6 bytes, padded to a stride of 8. Bytes run blue, green, red, so the
  // bottom row (first in memory) is blue and the top row is red.
  const u8 bottom[] = {0xFF, 0, 0, 0xFF, 0, 0, 0, 0}, top[] = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0};
  std::memcpy(bits, bottom, 8);
  std::memcpy(bits + 8, top, 8);
  gfx_DrawDib(back, 40, 40, rgb);
  // Drawn at (40, 40), the top row is red at y = 40 and the bottom row blue at y = 41.
  EXPECT_EQ(back->PelAtXY(40, 40) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(back->PelAtXY(41, 41) & 0xFFFFFF, 0x0000FFu);
  sup_Free(rgb);
  dd::SetDesktopBits(16);
}

TEST_F(PackTest, LostSurfaceIsRefilledFromItsBmpRegion) {
  Start(16);
  sup_DibHeader* dib = MakeDib(9, 7, [](int x, int y) { return x * 9 + y; });
  // BMP file: 14-byte file header, then the packed DIB.
  const std::size_t dibBytes = 40 + 4 * 256 + 7 * sup_DibStride(9, 8);
  Bytes file(14 + dibBytes, 0);
  file[0] = 'B';
  file[1] = 'M';
  // The file size goes at byte 2, and the offset of the pixel data from the file's start goes at
  // byte 10.
  Put32(file, 2, static_cast<std::uint32_t>(file.size()));
  Put32(file, 10, 14 + 40 + 4 * 256);
  std::memcpy(&file[14], dib, dibBytes);
  sup_Free(dib);
  const std::string path = WriteFile("refill.bmp", file);
  auto surface = std::make_unique<gSurfDxdCTy>();
  surface->CreateOffscreen(16, 16, 0);
  surface->FillAll(kBackground);
  surface->srcKind = gfx_SRC_BMPFILE;
  surface->srcPath = static_cast<char*>(sup_Malloc(path.size() + 1));
  std::memcpy(surface->srcPath, path.c_str(), path.size() + 1);
  // The region, read here as (x, y, w, h) in picture coordinates, is picture columns 2 to 6 and
  // rows 1 to 3. It should be restored to the surface's top-left corner.
  const std::int32_t region[4] = {2, 1, 5, 3};
  std::memcpy(surface->srcPrm, region, sizeof region);
  dd::headless::LoseAllSurfaces();
  ASSERT_EQ(surface->Restore(), 1);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      // Surface pixel (x, y) should hold picture pixel (x + 2, y + 1), whose index under MakeDib's
      // pattern x * 9 + y is (x + 2) * 9 + (y + 1).
      const int i = (x + 2) * 9 + (y + 1);
      EXPECT_EQ(surface->PelAtXY(x, y), gfx_RgbToNative(Red(i) | Green(i) << 8 | Blue(i) << 16)) << x << "," << y;
    }
}

}  // namespace
