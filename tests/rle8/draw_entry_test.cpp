// The entry points' own rules: the member counts of the family, where null rectangles land,
// the weight of DrawAlpha, op 13 at scale 1 against the copy, the scaled flag, locks before and
// after a draw, and the draws that are refused or draw nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "draw/draw_test_util.h"
#include "rle8/rle8_test_util.h"

namespace {

using drawtest::MakeImage;
using Bytes = std::vector<std::uint8_t>;

// Adds a member's function to the set under one common pointer type, so members of different
// signatures can be counted together. Null slots are skipped, and a function found in several
// slots counts once.
template <class Fn>
void Collect(std::set<void (*)()>& out, Fn fn) {
  if (fn) out.insert(reinterpret_cast<void (*)()>(fn));
}

// Counts distinct functions, not slots, across every column of rle8_Columns. Plain and depth
// members of each op feed the row and rectangle sets, mirrored members feed their own pair of
// sets, and both scaled entries share one set. A function shared between columns adds one to its
// set.
TEST(Rle8Members, CountsOfTheFamily) {
  std::set<void (*)()> rows, blits, mirrorRows, mirrorBlits, scaled;
  for (const rle8_ColumnMembers* c : rle8_Columns) {
    for (const auto& o : c->ops) {
      for (const rle8_Member* m : {&o.key, &o.plain}) {
        Collect(rows, m->row);
        Collect(blits, m->blit);
      }
      for (const rle8_DepthMember* m : {&o.keyDepth, &o.depth}) {
        Collect(rows, m->row);
        Collect(blits, m->blit);
      }
    }
    for (const auto& o : c->mirrored) {
      for (const rle8_Member* m : {&o.key, &o.plain}) {
        Collect(mirrorRows, m->row);
        Collect(mirrorBlits, m->blit);
      }
    }
    Collect(scaled, c->scaled);
    Collect(scaled, c->scaledMirrorH);
  }
  // Printed on every run, so a failed count shows all five sizes at once.
  std::printf("run-length members: %zu row functions with %zu rectangle functions, %zu mirrored with %zu, %zu scaled\n",
              rows.size(), blits.size(), mirrorRows.size(), mirrorBlits.size(), scaled.size());
  EXPECT_EQ(rows.size(), 150u);
  EXPECT_EQ(blits.size(), 150u);
  EXPECT_EQ(mirrorRows.size(), 79u);
  EXPECT_EQ(mirrorBlits.size(), 79u);
  EXPECT_EQ(scaled.size(), 6u);
  // Every column has 38 members; the 16-bit columns share their unkeyed copies.
  for (const rle8_ColumnMembers* c : rle8_Columns) {
    // Unlike the sets above, this counts non-null row slots per column, so a function shared with
    // another column still counts here.
    int n = 0;
    for (const auto& o : c->ops) n += !!o.key.row + !!o.plain.row + !!o.keyDepth.row + !!o.depth.row;
    EXPECT_EQ(n, 38);
    EXPECT_EQ(c->ops[1].keyDepth.row, nullptr);  // Alpha has no depth members
  }
  // The 16-bit copy names are the very pointers held in the R5G6B5 column's slots.
  EXPECT_EQ(rle8_BlitCopy_16bit, rle8_Members_R5G6B5.ops[0].plain.blit);
  EXPECT_EQ(rle8_BlitCopy_16bit_Depth, rle8_Members_R5G6B5.ops[0].depth.blit);
  EXPECT_EQ(rle8_RowCopy_16bit_MirrorH, rle8_Members_R5G6B5.mirrored[0].plain.row);
  EXPECT_EQ(rle8_BlitScaled_16bit, rle8_Members_R5G6B5.scaled);
  EXPECT_NE(rle8_BlitCopy_R5G6B5_Key, rle8_BlitCopy_X1R5G5B5_Key);
  EXPECT_NE(rle8_RowAddSmooth_X8R8G8B8_Key_Depth, nullptr);
  EXPECT_NE(rle8_BlitAdd_R5G6B5_Key_MirrorH, nullptr);
}

// A keyed picture whose content (2, 1, 5, 3) lies inside an 8 x 5 image.
struct Small {
  std::mt19937 rng{21};
  rle8model::Picture pic;
  std::unique_ptr<imgRle8CTy> img;
  // The defaults give content (2, 1, 5, 3) in an 8 x 5 image. Small(6, 0, 6) gives content that
  // fills the whole width.
  Small(int W = 8, int cx = 2, int cw = 5) {
    pic.W = W;
    pic.H = 5;
    pic.cx = cx;
    pic.cy = 1;
    pic.cw = cw;
    pic.ch = 3;
    for (int v = 0; v < 3; ++v) {
      rle8model::Row r;
      // A pixel is -1 where (u + v) % 4 == 3, else 30 + u + 10 * v. For example, row 0 is 30, 31,
      // 32, -1, 34, and row 1 has its -1 at u = 2.
      for (int u = 0; u < cw; ++u) r.push_back((u + v) % 4 == 3 ? -1 : 30 + u + 10 * v);
      pic.rows.push_back(r);
    }
    pic.palette.resize(256);
    // Entry i is {i, 3i, 255 - i, 7i}, cut to bytes. Entry 30 is {30, 90, 225, 210}, which the
    // null-rectangle test expects.
    for (int i = 0; i < 256; ++i) pic.palette[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 7)};
    pic.keyOn = true;
    std::memcpy(pic.key, pic.palette[41].data(), 4);
    // The fixed seed of rng makes EngineOf build the same image on every run.
    img = rle8test::EngineOf(pic, rng);
  }
};

// Fills the destination with 0x5A, runs the draw, and requires the destination to be unlocked
// afterwards. Returns all w * h pixels, so untouched bytes are compared too.
Bytes Draw(imgRle8CTy&, std::uint32_t dstId, int w, int h, const std::function<void(imgCTy*)>& draw) {
  auto dst = MakeImage(dstId, w, h, 0x5A);
  draw(dst.get());
  EXPECT_EQ(dst->data, nullptr);
  return Bytes(dst->pixels, dst->pixels + static_cast<std::size_t>(w) * h * pel_BytesOf(dstId));
}

// The reference result: rle8model::Apply on a model image with the same 0x5A fill, comparable byte
// for byte with Draw's result.
Bytes Model(const Small& s, const rle8model::Call& c, std::uint32_t dstId, int w, int h) {
  model::Image dst(dstId, w, h);
  std::fill(dst.px.begin(), dst.px.end(), 0x5A);
  rle8model::Apply(s.pic, c, dst, nullptr, nullptr);
  return dst.px;
}

TEST(Rle8Entry, NullRectanglesDrawTheContentAtItsPlace) {
  Small s;
  // Draw: the content at (x + 2, y + 1); the 4-byte copy writes the table's fourth byte.
  const Bytes got = Draw(*s.img, pel_FMT_A8R8G8B8, 12, 7, [&](imgCTy* d) { s.img->Draw(d, 3, 2, nullptr); });
  // Drawing at (3, 2) puts content pixel (0, 0), index 30, at (5, 3). Pixel (4, 3) lies left of
  // the content and keeps the fill.
  auto at = [&](int x, int y) { return got.data() + (y * 12 + x) * 4; };
  EXPECT_EQ(Bytes(at(5, 3), at(5, 3) + 4), (Bytes{30, 90, 225, static_cast<std::uint8_t>(30 * 7)}));
  EXPECT_EQ(*at(4, 3), 0x5A);
  // DrawMirrorH: the content at x + W - cw - cx + 1, its first column last.
  const Bytes mir = Draw(*s.img, pel_FMT_R8G8B8, 12, 7, [&](imgCTy* d) { s.img->DrawMirrorH(d, 0, 0, nullptr); });
  // With x = 0 the content spans columns 2 to 6, since 0 + 8 - 5 - 2 + 1 = 2. The first content
  // column, index 30, lands last, at column 6 of row 1.
  EXPECT_EQ(mir[(1 * 12 + 8 - 5 - 2 + 1 + 4) * 3], 30);
  // Content filling the whole width lands one column to the right.
  Small full(6, 0, 6);
  // Here 0 + 6 - 6 - 0 + 1 = 1, so column 0 keeps the fill and the first content column lands at
  // column 6.
  const Bytes fm = Draw(*full.img, pel_FMT_R8G8B8, 8, 5, [&](imgCTy* d) { full.img->DrawMirrorH(d, 0, 0, nullptr); });
  EXPECT_EQ(fm[(1 * 8 + 0) * 3], 0x5A);
  EXPECT_EQ(fm[(1 * 8 + 6) * 3], 30);
}

TEST(Rle8Entry, DrawAlphaTruncatesTheWeight) {
  Small s;
  // The weight is alpha * 256 truncated. For example, 0.999 gives 255.74, which becomes 255, and
  // 1.0 gives 256.
  for (const auto& weight : {std::pair{0.5f, 128}, {1.0f, 256}, {0.999f, 255}, {0.0f, 0}}) {
    const float alpha = weight.first;
    const int a = weight.second;
    const Bytes viaAlpha = Draw(*s.img, pel_FMT_X8R8G8B8, 9, 5, [&](imgCTy* d) { s.img->DrawAlpha(d, 0, 0, nullptr, alpha); });
    imgDrawPrmCTy prm;
    prm.op = img_OP_ALPHA_CONST;
    prm.value = a;
    // The key is off only for the DrawEx side and is restored after. The equality therefore holds
    // DrawAlpha to the unkeyed Alpha draw.
    s.img->keyOn = 0;
    const Bytes viaEx = Draw(*s.img, pel_FMT_X8R8G8B8, 9, 5, [&](imgCTy* d) { s.img->DrawEx(d, 0, 0, nullptr, &prm); });
    s.img->keyOn = 1;
    EXPECT_EQ(viaAlpha, viaEx) << alpha;
  }
}

TEST(Rle8Entry, ScaleOneEqualsTheCopyWithoutKeyAndTheScaledFlagChangesNothing) {
  Small s;
  for (std::uint32_t id : {pel_FMT_R8G8B8, pel_FMT_X8R8G8B8, pel_FMT_R5G6B5, pel_FMT_A1R5G5B5}) {
    const rectCTy r{3, 1, 3, 2};
    imgDrawPrmCTy scaled;
    // Only the op is set; every other parameter keeps its default, and the result must equal
    // Draw's over the same rectangle.
    scaled.op = img_OP_BLEND_SCALED;
    const Bytes a = Draw(*s.img, id, 9, 5, [&](imgCTy* d) { s.img->DrawEx(d, 1, 1, &r, &scaled); });
    const Bytes b = Draw(*s.img, id, 9, 5, [&](imgCTy* d) { s.img->Draw(d, 1, 1, &r); });
    EXPECT_EQ(a, b) << id;
    // Op COPY with the scaled flag and scales of 2 and 3 must still match the model's unscaled
    // copy.
    imgDrawPrmCTy flagged;
    flagged.op = img_OP_COPY;
    flagged.scaled = 1;
    flagged.scaleX = 2.0f;
    flagged.scaleY = 3.0f;
    const Bytes c = Draw(*s.img, id, 9, 5, [&](imgCTy* d) { s.img->DrawEx(d, 1, 1, &r, &flagged); });
    // The model call sets only the rectangle and position; every other field keeps its default.
    rle8model::Call call;
    call.hasRect = true;
    call.rx = 3;
    call.ry = 1;
    call.rw = 3;
    call.rh = 2;
    call.x = call.y = 1;
    EXPECT_EQ(c, Model(s, call, id, 9, 5)) << id;
  }
}

TEST(Rle8Entry, ScalesThatAreNotPositiveFiniteNumbersDrawNothing) {
  Small s;
  drawtest::Reports reports;
  // 1e-9 stands beside zero, negative, NaN and infinity. Only scaleX is changed, yet each scale
  // must leave the destination untouched, mirrored or not, with no report.
  for (float scale : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e-9f}) {
    imgDrawPrmCTy prm;
    prm.op = img_OP_BLEND_SCALED;
    prm.scaleX = scale;
    for (bool mirror : {false, true}) {
      const Bytes got = Draw(*s.img, pel_FMT_X8R8G8B8, 9, 5, [&](imgCTy* d) {
        if (mirror) {
          s.img->DrawExMirrorH(d, 0, 0, nullptr, &prm);
        } else {
          s.img->DrawEx(d, 0, 0, nullptr, &prm);
        }
      });
      EXPECT_EQ(got, Bytes(got.size(), 0x5A)) << scale;
    }
  }
  EXPECT_TRUE(reports.Texts().empty());
}

TEST(Rle8Entry, PositionsLeftOfTheScaledContentAreClippedNotRead) {
  Small s;
  imgDrawPrmCTy prm;
  prm.op = img_OP_BLEND_SCALED;
  prm.scaleX = 2.0f;
  prm.scaleY = 2.0f;
  // The magnified place (4, 2) is the content's corner (2, 1) times 2.
  const rectCTy r{-7, -3, 30, 12};  // starts well before the content's magnified place (4, 2)
  const Bytes got = Draw(*s.img, pel_FMT_R8G8B8, 40, 16, [&](imgCTy* d) { s.img->DrawEx(d, 10, 4, &r, &prm); });
  rle8model::Call c;
  c.op = 13;
  c.sx = c.sy = 2.0f;
  c.hasRect = true;
  c.rx = -7;
  c.ry = -3;
  c.rw = 30;
  c.rh = 12;
  c.x = 10;
  c.y = 4;
  // Matching the model proves the clipped area; the second check keeps an empty draw from passing.
  EXPECT_EQ(got, Model(s, c, pel_FMT_R8G8B8, 40, 16));
  EXPECT_NE(got, Bytes(got.size(), 0x5A));
}

TEST(Rle8Entry, OpsWithoutMemberLockAndUnlockEverythingAndDrawNothing) {
  Small s;
  auto mask = MakeImage(pel_FMT_P8, 8, 5);
  auto zs = MakeImage(pel_FMT_D32, 8, 5, 1), zd = MakeImage(pel_FMT_D32, 8, 5, 0);
  // None of these ops has a member. Every image handed in, including the mask and both depth
  // images, must end unlocked, and the destination keeps its fill.
  for (int op : {2, 3, 12, 14, 15, 99, -1}) {
    auto dst = MakeImage(pel_FMT_X8R8G8B8, 9, 5, 0x5A);
    dst->Lock(nullptr, img_LOCK_READ_WRITE);  // a caller's lock is ended too
    imgDrawPrmCTy prm;
    prm.op = op;
    prm.mask = mask.get();
    prm.srcDepth = zs.get();
    prm.dstDepth = zd.get();
    s.img->DrawEx(dst.get(), 0, 0, nullptr, &prm);
    for (imgCTy* img : {static_cast<imgCTy*>(dst.get()), static_cast<imgCTy*>(mask.get()), static_cast<imgCTy*>(zs.get()),
                        static_cast<imgCTy*>(zd.get())}) {
      EXPECT_EQ(img->data, nullptr) << op;
    }
    EXPECT_EQ(Bytes(dst->pixels, dst->pixels + 9 * 5 * 4), Bytes(9 * 5 * 4, 0x5A)) << op;
  }
  // DrawMasked is DrawEx with op 3: nothing.
  auto dst = MakeImage(pel_FMT_X8R8G8B8, 9, 5, 0x5A);
  s.img->DrawMasked(dst.get(), 0, 0, nullptr, mask.get());
  EXPECT_EQ(Bytes(dst->pixels, dst->pixels + 9 * 5 * 4), Bytes(9 * 5 * 4, 0x5A));
}

TEST(Rle8Entry, ADestinationLockedByTheCallerIsDrawnAtTheTargetArea) {
  Small s;
  auto dst = MakeImage(pel_FMT_R5G6B5, 10, 6, 0x5A);
  const rectCTy elsewhere{0, 0, 1, 1};
  // The caller's lock covers a different rectangle. The draw must still land at (2, 1), as in the
  // model, and end the lock.
  dst->Lock(&elsewhere, img_LOCK_READ_WRITE);
  s.img->Draw(dst.get(), 2, 1, nullptr);
  EXPECT_EQ(dst->data, nullptr);
  rle8model::Call c;
  c.entry = rle8model::Entry::kDraw;
  c.x = 2;
  c.y = 1;
  EXPECT_EQ(Bytes(dst->pixels, dst->pixels + 10 * 6 * 2), Model(s, c, pel_FMT_R5G6B5, 10, 6));
}

TEST(Rle8Entry, RefusedDestinationsAndSourcesAreReportedAndLeftAlone) {
  Small s;
  drawtest::Reports reports;
  imgDrawPrmCTy prm;
  // A destination with a palette, each entry point with its own words.
  auto p8 = MakeImage(pel_FMT_P8, 9, 5, 0x5A);
  s.img->Draw(p8.get(), 0, 0, nullptr);
  s.img->DrawAlpha(p8.get(), 0, 0, nullptr, 0.5f);
  s.img->DrawEx(p8.get(), 0, 0, nullptr, &prm);
  s.img->DrawMirrorH(p8.get(), 0, 0, nullptr);
  s.img->DrawExMirrorH(p8.get(), 0, 0, nullptr, &prm);
  s.img->DrawEx(s.img.get(), 0, 0, nullptr, &prm);  // into itself: a palette too
  // The texts are compared exactly, so their wording must not change. DrawAlpha reports under
  // Draw's name.
  EXPECT_EQ(reports.Texts(), (std::vector<std::string>{
                                 "imgRle8CTy::Draw: This is not impelmetned yet", "imgRle8CTy::Draw: This is not impelmetned yet",
                                 "imgRle8CTy::DrawEx: This is not impelmetned yet", "imgRle8CTy::DrawMirrorH: This is not impelmetned yet",
                                 "imgRle8CTy::DrawExMirrorH: This is not impelmetned yet", "imgRle8CTy::DrawEx: This is not impelmetned yet"}));
  EXPECT_EQ(Bytes(p8->pixels, p8->pixels + 45), Bytes(45, 0x5A));
  EXPECT_EQ(p8->data, nullptr);
  EXPECT_EQ(s.img->data, nullptr);
  // A destination format without a table: the palette reports it.
  auto x4 = MakeImage(pel_FMT_X4R4G4B4, 9, 5, 0x5A);
  const auto before = reports.Texts().size();
  s.img->Draw(x4.get(), 0, 0, nullptr);
  ASSERT_EQ(reports.Texts().size(), before + 1);
  // X4R4G4B4 has no table, so the single report comes from the palette and the destination is
  // untouched (9 * 5 * 2 = 90 bytes).
  EXPECT_EQ(reports.Texts().back(), "palCTy::BuildTbl: not impelmetned yet");
  EXPECT_EQ(Bytes(x4->pixels, x4->pixels + 90), Bytes(90, 0x5A));
}

TEST(Rle8Entry, SourcesWithoutARealPaletteAreRefused) {
  Small s;
  Bytes rec = rle8test::RecordOf(s.pic, s.rng);
  // Palette kinds 0 (none) and 2 (not stored): the 768 palette bytes and the count go.
  for (std::int32_t kind : {0, 2}) {
    // Keeps the first 20 bytes, then appends the kind. The count and the 768 palette bytes are
    // dropped by resuming at byte 28 + 768.
    Bytes r(rec.begin(), rec.begin() + 20);
    rle8test::PutInt(r, kind);
    const std::size_t tableAt = 28 + 768;
    // Dropping those bytes moves the later data up by 796 - 24 = 772. The four 32-bit values at
    // bytes 40 to 55 are lowered by that amount so they still point at the same data.
    const std::int32_t shift = static_cast<std::int32_t>(tableAt - 24);  // the table moves up
    r.insert(r.end(), rec.begin() + 28 + 768, rec.end());
    for (int i = 0; i <= 3; ++i) {
      std::int32_t v;
      std::memcpy(&v, &r[24 + 16 + 4 * static_cast<std::size_t>(i)], 4);
      v -= shift;
      std::memcpy(&r[24 + 16 + 4 * static_cast<std::size_t>(i)], &v, 4);
    }
    rwBufCTy buf;
    buf.Write(r.data(), static_cast<std::int32_t>(r.size()));
    buf.pos = 0;
    imgRle8CTy img;
    {
      // Deserializing the shortened record must itself report nothing.
      drawtest::Reports quiet;
      img.Deserialize(&buf);
      ASSERT_TRUE(quiet.Texts().empty()) << kind;
    }
    // A content height of 3 shows the record was still read through.
    ASSERT_EQ(img.contentRect.h, 3);
    EXPECT_EQ(img.fmt.HasUnstoredPalette(), kind == 2);
    drawtest::Reports reports;
    auto dst = MakeImage(pel_FMT_X8R8G8B8, 9, 5, 0x5A);
    imgDrawPrmCTy prm;
    img.DrawEx(dst.get(), 0, 0, nullptr, &prm);
    img.DrawMirrorH(dst.get(), 0, 0, nullptr);
    EXPECT_EQ(reports.Texts(), (std::vector<std::string>{"imgRle8CTy::DrawEx: the image has no palette to draw with",
                                                         "imgRle8CTy::DrawMirrorH: the image has no palette to draw with"}));
    // 180 bytes is the whole 9 x 5 destination at 4 bytes a pixel, still all fill.
    EXPECT_EQ(Bytes(dst->pixels, dst->pixels + 180), Bytes(180, 0x5A));
  }
}

TEST(Rle8Entry, ASourceDepthImageNeedsADestinationDepthImage) {
  Small s;
  drawtest::Reports reports;
  auto zs = MakeImage(pel_FMT_D32, 8, 5, 1);
  auto dst = MakeImage(pel_FMT_X8R8G8B8, 9, 5, 0x5A);
  imgDrawPrmCTy prm;
  prm.op = img_OP_ADD;
  prm.srcDepth = zs.get();
  // A source depth image without a destination depth image is refused. The refusal reports, leaves
  // the destination untouched and leaves zs unlocked.
  s.img->DrawEx(dst.get(), 0, 0, nullptr, &prm);
  EXPECT_EQ(reports.Texts(),
            std::vector<std::string>{"imgRle8CTy::DrawEx: a source depth image needs a destination depth image of 4-byte pixels"});
  EXPECT_EQ(Bytes(dst->pixels, dst->pixels + 180), Bytes(180, 0x5A));
  EXPECT_EQ(zs->data, nullptr);
  // Op 1 ignores the depth images: no report, the Alpha member draws.
  prm.op = img_OP_ALPHA_CONST;
  prm.value = 256;
  s.img->DrawEx(dst.get(), 0, 0, nullptr, &prm);
  // The count stays at 1 although srcDepth is still set, and the changed bytes show the Alpha
  // member drew.
  EXPECT_EQ(reports.Texts().size(), 1u);
  EXPECT_NE(Bytes(dst->pixels, dst->pixels + 180), Bytes(180, 0x5A));
}

}  // namespace
