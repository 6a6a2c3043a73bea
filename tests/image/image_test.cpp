// Engine images: the lock protocol, sizing, pixel reading, filling, colour keys, the drawing
// wrappers, cloning and the class registry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/image/image.h"
#include "report_catcher.h"

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

// Builds a row image in the given format and sets every byte of its buffer to fill. The byte count
// w * h * bytes-per-pixel relies on SetSize packing rows without gaps (rowPitch equal to width).
// For example, 3x2 in R8G8B8 gives 3 * 2 * 3 = 18 bytes.
std::unique_ptr<imgRowCTy> MakeImage(int w, int h, u32 id, u8 fill = 0) {
  auto img = std::make_unique<imgRowCTy>();
  const pelFmtCTy format(id, nullptr);
  img->SetSize(w, h, &format);
  std::memset(img->pixels, fill, static_cast<std::size_t>(w * h * pel_BytesPerPixel[id]));
  return img;
}

TEST(ImageSize, SetSizeAllocatesRowsWithoutGaps) {
  imgRowCTy img;
  EXPECT_EQ(img.kind, img_KIND_ROW);
  EXPECT_EQ(img.pixels, nullptr);
  const pelFmtCTy format(pel_FMT_R8G8B8, nullptr);
  img.SetSize(3, 2, &format);
  ASSERT_NE(img.pixels, nullptr);
  // 3 pixels * 2 rows * 3 bytes = 18. Writing past the allocation here would be caught by the
  // sanitizer build.
  std::memset(img.pixels, 1, 18);  // the whole 18-byte buffer (the sanitizer build checks the size)
  EXPECT_EQ(img.width, 3);
  EXPECT_EQ(img.height, 2);
  // rowPitch counts pixels, not bytes, so it is 3 here even though each pixel takes 3 bytes.
  EXPECT_EQ(img.rowPitch, 3);
  EXPECT_EQ(img.rect, (rectCTy{0, 0, 3, 2}));
  EXPECT_TRUE(img.ownsPixels);
  EXPECT_FALSE(img.inPlace);
  EXPECT_EQ(img.fmt.id, pel_FMT_R8G8B8);

  // Without a format the format stays.
  img.SetSize(5, 1, nullptr);
  // The format kept from the earlier call is still R8G8B8, while width, height and rect follow the
  // new 5x1 size.
  EXPECT_EQ(img.fmt.id, pel_FMT_R8G8B8);
  EXPECT_EQ(img.rect, (rectCTy{0, 0, 5, 1}));
  rectCTy r{};
  // GetRect writes the content rectangle into the caller's struct and returns that same pointer.
  EXPECT_EQ(*img.GetRect(&r), (rectCTy{0, 0, 5, 1}));
}

TEST(ImageSize, ImpossibleSizesAreRaisedAndLeaveAnEmptyImage) {
  // A negative width, a negative height, a width of 70000 and a 40000x40000 area must each raise
  // exactly one sup_ERR_BAD_ARGUMENT.
  for (auto [w, h] : {std::pair{-1, 4}, std::pair{4, -1}, std::pair{70000, 1}, std::pair{40000, 40000}}) {
    // Starting from a valid 2x2 image shows that a rejected size drops the old buffer rather than
    // keeping it.
    auto img = MakeImage(2, 2, pel_FMT_X8R8G8B8);
    const pelFmtCTy format(pel_FMT_X8R8G8B8, nullptr);
    ReportCatcher catcher;
    img->SetSize(w, h, &format);
    EXPECT_EQ(catcher.Codes(), std::vector<int>{sup_ERR_BAD_ARGUMENT}) << w << "x" << h;
    EXPECT_EQ(img->pixels, nullptr);
    EXPECT_EQ(img->width, 0);
    EXPECT_EQ(img->height, 0);
    // Once the image is emptied, a lock finds no pixels and leaves data null.
    img->Lock(nullptr, img_LOCK_READ_WRITE);
    EXPECT_EQ(img->data, nullptr);
  }
}

TEST(ImageLock, LockPointsAtTheRectangleAndPitchCountsPixels) {
  auto img = MakeImage(3, 2, pel_FMT_R8G8B8);
  const rectCTy r{1, 1, 1, 1};
  img->Lock(&r, img_LOCK_READ);
  // The byte offset is (y * rowPitch + x) * bytesPerPixel = (1 * 3 + 1) * 3 = 12.
  EXPECT_EQ(img->data, img->pixels + 12);
  // pitch is reported in pixels like rowPitch, so a caller multiplies by bytes per pixel to step
  // rows.
  EXPECT_EQ(img->pitch, 3);
  EXPECT_EQ(img->lockRect, r);
  EXPECT_EQ(img->lockMode, img_LOCK_READ);
  img->Unlock();
  EXPECT_EQ(img->data, nullptr);

  // A null rectangle locks the whole image, from the first byte of the buffer.
  img->Lock(nullptr, img_LOCK_READ_WRITE);
  EXPECT_EQ(img->data, img->pixels);
  EXPECT_EQ(img->lockRect, (rectCTy{0, 0, 3, 2}));
  img->Unlock();
}

TEST(ImageLock, ASecondLockDoesNothingAndUnlockRestores) {
  // Runs every format id from 1 to 10, so the offset maths is checked at each pixel width.
  for (u32 id = 1; id <= 10; ++id) {
    auto img = MakeImage(8, 6, id);
    EXPECT_EQ(img->data, nullptr);
    const rectCTy first{2, 3, 4, 2}, second{0, 0, 1, 1};
    img->Lock(&first, img_LOCK_READ);
    u8* const firstData = img->data;
    ASSERT_NE(firstData, nullptr);
    // The first lock's rectangle starts at (2, 3), giving (3 * 8 + 2) * bytesPerPixel bytes into
    // the buffer.
    EXPECT_EQ(firstData, img->pixels + (3 * 8 + 2) * pel_BytesPerPixel[id]) << id;
    // While the image is locked, a further Lock is ignored: data, lockRect and lockMode all stay
    // those of the first lock.
    img->Lock(&second, img_LOCK_READ_WRITE);
    EXPECT_EQ(img->data, firstData) << id;
    EXPECT_EQ(img->lockRect, first) << id;
    EXPECT_EQ(img->lockMode, img_LOCK_READ) << id;
    img->Unlock();
    EXPECT_EQ(img->data, nullptr) << id;
    // After Unlock a new lock takes effect, and img_LOCK_LINES is recorded as the mode. Its
    // rectangle starts at the origin, so data equals pixels.
    img->Lock(&second, img_LOCK_LINES);
    EXPECT_EQ(img->data, img->pixels) << id;
    EXPECT_EQ(img->lockMode, img_LOCK_LINES) << id;
    img->Unlock();
  }
}

TEST(ImageLock, GetLockRectOfNullIsTheWholeImage) {
  auto img = MakeImage(7, 5, pel_FMT_P8);
  rectCTy out{9, 9, 9, 9};
  // A null rectangle yields the whole image whatever the previous contents of out. A given
  // rectangle is copied through unchanged.
  img->GetLockRect(nullptr, &out, 1);
  EXPECT_EQ(out, (rectCTy{0, 0, 7, 5}));
  const rectCTy r{1, 2, 3, 4};
  img->GetLockRect(&r, &out, 0);
  EXPECT_EQ(out, r);
}

TEST(ImageLock, AnImageWithoutPixelsNeverCountsAsLocked) {
  // A default image has no buffer. Only the format id is set, directly.
  imgRowCTy img;
  img.fmt.id = pel_FMT_R5G6B5;
  img.Lock(nullptr, img_LOCK_READ_WRITE);
  EXPECT_EQ(img.data, nullptr);
  // Fill writes nothing, and PelAtXY returns all ones, the same value it gives for formats it
  // cannot read.
  img.Fill(0x1234, nullptr);
  EXPECT_EQ(img.PelAtXY(0, 0), 0xFFFFFFFFu);
}

TEST(ImageLock, LockGroupLocksThisFAAndEWhole) {
  // LockGroup takes six image arguments. The test shows the receiver and the first, fifth and
  // sixth arguments each locked whole in read-write mode. The second argument stays unlocked, and
  // null arguments are skipped.
  auto self = MakeImage(4, 4, pel_FMT_P8), a = MakeImage(3, 3, pel_FMT_P8), b = MakeImage(3, 3, pel_FMT_P8),
       e = MakeImage(2, 2, pel_FMT_P8), f = MakeImage(5, 5, pel_FMT_P8);
  self->LockGroup(a.get(), b.get(), nullptr, nullptr, e.get(), f.get());
  for (imgRowCTy* img : {self.get(), a.get(), e.get(), f.get()}) {
    EXPECT_EQ(img->data, img->pixels);
    EXPECT_EQ(img->lockRect, (rectCTy{0, 0, img->width, img->height}));
    EXPECT_EQ(img->lockMode, img_LOCK_READ_WRITE);
    img->Unlock();
  }
  EXPECT_EQ(b->data, nullptr);
  // With every argument null, the receiver is still locked.
  self->LockGroup(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(self->data, self->pixels);
}

// ---- Pixel reading ----

TEST(ImagePelAtXY, ReadsTheNativeValueOfEachFormat) {
  struct Case {
    u32 id;
    u32 want;
  };
  // The four bytes AA BB CC DD are read little-endian and only bytesPerPixel of them count. Three
  // bytes give 0x00CCBBAA, two give 0xBBAA and one gives 0xAA.
  const Case cases[] = {
      {pel_FMT_R8G8B8, 0x00CCBBAA},   {pel_FMT_X8R8G8B8, 0xDDCCBBAA}, {pel_FMT_A8R8G8B8, 0xDDCCBBAA},
      {pel_FMT_R5G6B5, 0x0000BBAA},   {pel_FMT_X1R5G5B5, 0x0000BBAA}, {pel_FMT_A1R5G5B5, 0x0000BBAA},
      {pel_FMT_P8, 0x000000AA},       {pel_FMT_D32, 0xDDCCBBAA},
  };
  for (const auto& c : cases) {
    auto img = MakeImage(3, 3, c.id);
    const int bpp = pel_BytesPerPixel[c.id];
    const u8 bytes[4] = {0xAA, 0xBB, 0xCC, 0xDD};
    // Pixel (1, 2) of a 3-wide image sits (2 * 3 + 1) * bpp bytes in.
    std::memcpy(img->pixels + (2 * 3 + 1) * bpp, bytes, static_cast<std::size_t>(bpp));
    EXPECT_EQ(img->PelAtXY(1, 2), c.want) << c.id;
    EXPECT_EQ(img->PelAtXY(0, 0), 0u) << c.id;
    // PelAtXY locks for reading and unlocks again before returning. lockMode keeps the mode of
    // that last lock, while data goes back to null.
    EXPECT_EQ(img->data, nullptr) << c.id;
    EXPECT_EQ(img->lockMode, img_LOCK_READ) << c.id;
  }
}

TEST(ImagePelAtXY, FormatsWithoutAReaderReportAndGiveAllOnes) {
  // The 4-4-4-4 formats have no pixel reader, so each read reports one message and yields
  // 0xFFFFFFFF.
  for (u32 id : {pel_FMT_X4R4G4B4, pel_FMT_A4R4G4B4}) {
    auto img = MakeImage(2, 2, id);
    ReportCatcher catcher;
    EXPECT_EQ(img->PelAtXY(1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(catcher.Texts(), std::vector<std::string>{"imgCTy::PelAtXY : this is not implemented yet"});
    EXPECT_EQ(img->data, nullptr);
  }
}

TEST(ImagePelAtXY, ColorAtXYConvertsToAColourValue) {
  // 0xFFFF in 5-6-5 widens each channel by shifting left with zero low bits: red 31 << 3 = 0xF8,
  // green 63 << 2 = 0xFC, blue 0xF8. Alpha is 0xFF, giving 0xFFF8FCF8. ColorAtXY returns the
  // pointer it was given.
  auto img = MakeImage(2, 1, pel_FMT_R5G6B5);
  pel::Store16(img->pixels + 2, 0xFFFF);
  u32 c = 0;
  EXPECT_EQ(img->ColorAtXY(&c, 1, 0), &c);
  EXPECT_EQ(c, 0xFFF8FCF8u);

  imgRowCTy p8;
  palCTy pal;
  // Entries are blue, green, red, fourth byte. Entry 1 (4, 5, 6) reads back as 0xFF060504 because
  // SetEntries stores 255 as the fourth byte.
  const u8 entries[] = {1, 2, 3, 0, 4, 5, 6, 0};
  pal.SetEntries(entries, 2);
  const pelFmtCTy format(pel_FMT_P8, &pal);
  p8.SetSize(1, 1, &format);
  p8.pixels[0] = 1;
  EXPECT_EQ(*p8.ColorAtXY(&c, 0, 0), 0xFF060504u);
}

// ---- Fill ----

// Fills the rectangle of an image full of 0xEE bytes and checks every byte of the buffer.
void CheckFill(u32 id, u32 pel, const rectCTy* rect, const std::vector<u8>& pixelBytes) {
  // Every byte starts at 0xEE, so any byte outside the rectangle that Fill touches shows up.
  auto img = MakeImage(7, 5, id, 0xEE);
  img->Fill(pel, rect);
  EXPECT_EQ(img->data, nullptr);
  // A null rectangle means the whole 7x5 image.
  const rectCTy r = rect ? *rect : rectCTy{0, 0, 7, 5};
  const int bpp = pel_BytesPerPixel[id];
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x) {
      // Each byte inside must equal the expected pixel byte, and each byte outside must still be
      // 0xEE.
      const bool inside = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
      for (int b = 0; b < bpp; ++b) {
        ASSERT_EQ(img->pixels[(y * 7 + x) * bpp + b], inside ? pixelBytes[static_cast<std::size_t>(b)] : 0xEE)
            << "format " << id << " pixel " << x << "," << y << " byte " << b;
      }
    }
  }
}

TEST(ImageFill, WritesExactlyTheRectangleInEveryFormat) {
  const u32 pel = 0x12345678;
  // The widths are odd, even, single and zero. The cases with odd widths and odd starting columns
  // check the pixels that do not form a full 16-bit pair. A zero width must leave everything
  // untouched.
  const rectCTy odd{1, 1, 3, 2}, even{2, 0, 4, 5}, one{6, 4, 1, 1}, empty{1, 1, 0, 3};
  struct Case {
    u32 id;
    std::vector<u8> bytes;
  };
  // The expected bytes are the low bytesPerPixel bytes of 0x12345678 in little-endian order.
  const Case cases[] = {
      {pel_FMT_R8G8B8, {0x78, 0x56, 0x34}},
      {pel_FMT_X8R8G8B8, {0x78, 0x56, 0x34, 0x12}},
      {pel_FMT_A8R8G8B8, {0x78, 0x56, 0x34, 0x12}},
      {pel_FMT_D32, {0x78, 0x56, 0x34, 0x12}},
      // The value is cut to 16 bits before it is doubled into a pair of pixels.
      {pel_FMT_R5G6B5, {0x78, 0x56}},
      {pel_FMT_X1R5G5B5, {0x78, 0x56}},
      {pel_FMT_A1R5G5B5, {0x78, 0x56}},
      {pel_FMT_P8, {0x78}},
  };
  for (const auto& c : cases) {
    CheckFill(c.id, pel, &odd, c.bytes);
    CheckFill(c.id, pel, &even, c.bytes);
    CheckFill(c.id, pel, &one, c.bytes);
    CheckFill(c.id, pel, &empty, c.bytes);
    CheckFill(c.id, pel, nullptr, c.bytes);
  }
}

TEST(ImageFill, UnsupportedFormatsReportAndWriteNothing) {
  // 3x3 pixels at 2 bytes each is the 18 bytes checked below.
  auto img = MakeImage(3, 3, pel_FMT_A4R4G4B4, 0xEE);
  ReportCatcher catcher;
  img->Fill(0, nullptr);
  EXPECT_EQ(catcher.Texts(), std::vector<std::string>{"imgCTy::Fill: This is not impelmetned yet"});
  for (int i = 0; i < 18; ++i) ASSERT_EQ(img->pixels[i], 0xEE);
  EXPECT_EQ(img->data, nullptr);
}

// FillColor first converts the colour through the image's format. 0x00FFFFFF becomes 0xFFFF in
// 5-6-5, since that format has no alpha, so all eight bytes become 0xFF.
TEST(ImageFill, FillColorConvertsFirst) {
  auto img = MakeImage(2, 2, pel_FMT_R5G6B5);
  const u32 white = 0x00FFFFFF;
  img->FillColor(&white, nullptr);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(img->pixels[i], 0xFF);
}

// Fill raises sup_ERR_MESSAGE for X4R4G4B4. sup_Catch returns that code, and the image must still
// end unlocked after the raise unwinds out of Fill.
TEST(ImageFill, ARaiseUnderAFrameStillUnlocks) {
  auto img = MakeImage(2, 2, pel_FMT_X4R4G4B4);
  // The error state is set up before catching and cleared afterwards, so later tests start clean.
  sup_InitErrors();
  const int code = sup_Catch([&] { img->Fill(0, nullptr); });
  EXPECT_EQ(code, sup_ERR_MESSAGE);
  sup_ClearError();
  EXPECT_EQ(img->data, nullptr);
}

// ---- Colour key ----

TEST(ImageKey, SetColorKeyFromColourAndFromPel) {
  // The colour bytes are blue, green, red, alpha. In 5-6-5 that is red 0xF8 >> 3 = 31, green 0x84
  // >> 2 = 33 and blue 0x10 >> 3 = 2.
  auto img = MakeImage(1, 1, pel_FMT_R5G6B5);
  const u8 colour[4] = {0x10, 0x84, 0xF8, 0x33};
  img->SetColorKey(colour);
  EXPECT_EQ(img->keyOn, 1);
  EXPECT_EQ(img->keyPel, (31u << 11) | (33u << 5) | 2u);
  // KeyColorValue returns the key colour as given, alpha included, not a value rebuilt from
  // keyPel.
  EXPECT_EQ(img->KeyColorValue(), 0x33F88410u);

  // Setting the key by native value also derives the key colour, the same widening as 0xFFFF to
  // 0xFFF8FCF8.
  img->SetColorKeyPel(0xFFFF);
  EXPECT_EQ(img->keyPel, 0xFFFFu);
  EXPECT_EQ(img->KeyColorValue(), 0xFFF8FCF8u);

  // A new format recomputes keyPel from keyColor.
  const pelFmtCTy x1(pel_FMT_X1R5G5B5, nullptr);
  img->SetSize(1, 1, &x1);
  // keyColor 0xFFF8FCF8 converted for X1R5G5B5 is 31 in each 5-bit channel, with bit 15 clear:
  // 0x7FFF.
  EXPECT_EQ(img->keyPel, 0x7FFFu);
}

TEST(ImageKey, PalettisedKeyIsTheNearestEntryAndFollowsThePalette) {
  imgRowCTy img;
  palCTy pal;
  const u8 entries[] = {0, 0, 0, 0, 250, 250, 250, 0};
  pal.SetEntries(entries, 2);
  const pelFmtCTy format(pel_FMT_P8, &pal);
  img.SetSize(2, 2, &format);
  const u8 white[4] = {255, 255, 255, 255};
  img.SetColorKey(white);
  // White is nearest to entry 1 (250, 250, 250).
  EXPECT_EQ(img.keyPel, 1u);
  palCTy other;
  const u8 swapped[] = {255, 255, 255, 0, 0, 0, 0, 0};
  other.SetEntries(swapped, 2);
  // SetPalette recomputes keyPel from the stored key colour. White is now entry 0.
  img.SetPalette(other);
  EXPECT_EQ(img.keyPel, 0u);
}

// ---- Drawing wrappers ----

class DrawSpy : public imgRowCTy {
 public:
  // One recorded DrawEx call. The parameter block is held by value, so the checks read what the
  // wrapper passed.
  struct Call {
    imgCTy* dst;
    int x, y;
    const rectCTy* srcRect;
    imgDrawPrmCTy prm;
  };
  std::vector<Call> calls;
  // Overrides the virtual DrawEx so the test sees exactly what each drawing wrapper forwards.
  void DrawEx(imgCTy* dst, int x, int y, const rectCTy* srcRect, const imgDrawPrmCTy* prm) override {
    calls.push_back({dst, x, y, srcRect, *prm});
  }
};

// Each wrapper forwards to DrawEx with an unscaled 1.0 factor and no depth images. Only the op and
// its operand differ: plain copy, mask image, or constant weight.
TEST(ImageDraw, WrappersCallTheVirtualDrawEx) {
  DrawSpy spy;
  auto dst = MakeImage(2, 2, pel_FMT_R8G8B8);
  auto mask = MakeImage(2, 2, pel_FMT_P8);
  const rectCTy r{1, 2, 3, 4};
  spy.Draw(dst.get(), 5, 6, &r);
  spy.DrawMasked(dst.get(), 7, 8, nullptr, mask.get());
  spy.DrawAlpha(dst.get(), 9, 10, &r, 0.5f);
  ASSERT_EQ(spy.calls.size(), 3u);
  for (const auto& c : spy.calls) {
    EXPECT_EQ(c.dst, dst.get());
    EXPECT_EQ(c.prm.scaled, 0);
    EXPECT_EQ(c.prm.scaleX, 1.0f);
    EXPECT_EQ(c.prm.scaleY, 1.0f);
    EXPECT_EQ(c.prm.srcDepth, nullptr);
    EXPECT_EQ(c.prm.dstDepth, nullptr);
  }
  EXPECT_EQ(spy.calls[0].prm.op, img_OP_COPY);
  EXPECT_EQ(spy.calls[0].srcRect, &r);
  EXPECT_EQ(spy.calls[0].x, 5);
  EXPECT_EQ(spy.calls[1].prm.op, img_OP_ALPHA_MASK);
  EXPECT_EQ(spy.calls[1].prm.mask, mask.get());
  EXPECT_EQ(spy.calls[1].srcRect, nullptr);
  EXPECT_EQ(spy.calls[2].prm.op, img_OP_ALPHA_CONST);
  // DrawAlpha turns 0.5 into a weight of 0.5 * 256 = 128.
  EXPECT_EQ(spy.calls[2].prm.value, 128);
  EXPECT_EQ(spy.calls[2].prm.mask, nullptr);
}

TEST(ImageDraw, DrawAlphaWeightIsTruncatedAndKeptTo0To256) {
  struct Case {
    float alpha;
    int value;
  };
  // The weight is alpha * 256 truncated and held to 0..256. For example, 0.999 gives 255.7, which
  // becomes 255, and 1.5 gives 384, which becomes 256. NaN gives 0 and infinity gives 256.
  const Case cases[] = {
      {0.5f, 128}, {1.0f, 256}, {0.999f, 255}, {0.0039f, 0}, {0.0f, 0}, {1.5f, 256}, {-0.25f, 0},
      {1e30f, 256}, {-1e30f, 0}, {std::numeric_limits<float>::infinity(), 256}, {std::nanf(""), 0},
  };
  for (const auto& c : cases) {
    DrawSpy spy;
    spy.DrawAlpha(nullptr, 0, 0, nullptr, c.alpha);
    ASSERT_EQ(spy.calls.size(), 1u);
    EXPECT_EQ(spy.calls[0].prm.value, c.value) << c.alpha;
  }
}

// On a plain row image, both mirrored draws leave the destination's bytes (all 2) unchanged.
TEST(ImageDraw, MirroredDrawsDoNothingOnPlainImages) {
  auto src = MakeImage(2, 2, pel_FMT_P8, 1), dst = MakeImage(2, 2, pel_FMT_P8, 2);
  src->DrawMirrorH(dst.get(), 0, 0, nullptr);
  imgDrawPrmCTy prm;
  src->DrawExMirrorH(dst.get(), 0, 0, nullptr, &prm);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(dst->pixels[i], 2);
}

// ---- Copies ----

// The content rectangle is not copied: the clone's covers the whole image.
TEST(ImageClone, CopiesFormatKeyAndPixelsNotTheRectangle) {
  imgRowCTy src;
  palCTy pal;
  const u8 entries[] = {1, 2, 3, 0};
  pal.SetEntries(entries, 1);
  pelFmtCTy format(pel_FMT_P8, &pal);
  src.SetSize(3, 2, &format);
  for (int i = 0; i < 6; ++i) src.pixels[i] = static_cast<u8>(i);
  const u8 key[4] = {1, 2, 3, 4};
  src.SetColorKey(key);
  // The content rectangle is narrowed and a part is locked, so the test can show that neither
  // carries over to the clone.
  src.rect = rectCTy{1, 0, 2, 2};
  const rectCTy lock{1, 1, 1, 1};
  src.Lock(&lock, img_LOCK_READ);

  // Clone returns a new image the caller owns, here through unique_ptr.
  std::unique_ptr<imgCTy> clone(src.Clone());
  auto* row = dynamic_cast<imgRowCTy*>(clone.get());
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->kind, img_KIND_ROW);
  EXPECT_EQ(row->width, 3);
  EXPECT_EQ(row->height, 2);
  EXPECT_EQ(row->rowPitch, 3);
  // The clone's rectangle is rebuilt from its width and height, while the source keeps its
  // narrowed one.
  EXPECT_EQ(row->rect, (rectCTy{0, 0, 3, 2}));
  EXPECT_EQ(src.rect, (rectCTy{1, 0, 2, 2}));
  EXPECT_EQ(row->keyOn, 1);
  EXPECT_EQ(row->keyPel, src.keyPel);
  EXPECT_EQ(row->KeyColorValue(), src.KeyColorValue());
  EXPECT_EQ(row->data, nullptr);  // the lock is not copied
  EXPECT_EQ(row->inPlace, 0);
  // The clone gets its own buffer with the same six bytes.
  ASSERT_NE(row->pixels, src.pixels);
  EXPECT_EQ(0, std::memcmp(row->pixels, src.pixels, 6));
  ASSERT_TRUE(row->fmt.HasStoredPalette());
  // The palette is copied into a new object, not shared with the source's format.
  EXPECT_NE(row->fmt.palette, &pal);
  EXPECT_EQ(row->fmt.palette->entries[2], 3);
  src.Unlock();
}

// The width and height are set without a buffer. The clone takes its rectangle from them and does
// not own any pixels.
TEST(ImageClone, WithoutABufferGivesNoBuffer) {
  imgRowCTy src;
  src.fmt.id = pel_FMT_R8G8B8;
  src.width = 4;
  src.height = 3;
  src.rect = rectCTy{1, 1, 1, 1};
  std::unique_ptr<imgCTy> clone(src.Clone());
  auto* row = dynamic_cast<imgRowCTy*>(clone.get());
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->rect, (rectCTy{0, 0, 4, 3}));
  EXPECT_EQ(row->pixels, nullptr);
  EXPECT_FALSE(row->ownsPixels);
}

// Freeing the buffer of a locked image also clears the lock's data pointer.
TEST(ImageClone, FreeDataReleasesAndLeavesNoPixels) {
  auto img = MakeImage(4, 4, pel_FMT_X8R8G8B8);
  img->Lock(nullptr, img_LOCK_READ);
  img->FreeData();
  EXPECT_EQ(img->pixels, nullptr);
  EXPECT_FALSE(img->ownsPixels);
  EXPECT_EQ(img->data, nullptr);
}

// ---- Class registry ----

TEST(ImageRegistry, RowImagesAreRegisteredByName) {
  // The registry maps the class name to imgRowCTy::Create, and rw_CreateObject builds an empty row
  // image from that name.
  EXPECT_EQ(rw_FindClass("imgRowCTy"), &imgRowCTy::Create);
  std::unique_ptr<rwObjCTy> obj(rw_CreateObject("imgRowCTy"));
  ASSERT_NE(obj, nullptr);
  EXPECT_STREQ(obj->ClassName(), "imgRowCTy");
  auto* img = dynamic_cast<imgRowCTy*>(obj.get());
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->kind, img_KIND_ROW);
  EXPECT_EQ(img->pixels, nullptr);
}

}  // namespace
