// Worked values: one stored pixel drawn over one target pixel, by operation, form, run kind,
// storage and target, with the results worked out by hand from the formulas.
#include <gtest/gtest.h>

#include "alpha/alpha_test_util.h"

namespace {

using namespace alphatest;

// Short names for the two run kinds the cases use. In OnePixel's stream only the translucent kind
// carries an alpha byte.
constexpr int kOpaque = alpha_RUN_OPAQUE, kTranslucent = alpha_RUN_TRANSLUCENT;

// A 1 x 1 picture read from its stored form: one pixel of kind, colour value bytes, alpha byte s.
std::unique_ptr<imgAlpha> OnePixel(int storage, bool pm, int kind, const std::vector<u8>& colour, u8 s) {
  // Builds the stored form byte by byte, in the order Deserialize reads it, so every case goes
  // through the same loader as a saved picture.
  std::vector<u8> b;
  // Nine leading integers. The seventh is 1 for premultiplied colour and 0 otherwise, the eighth
  // is the storage code, and the rest are the same for every case.
  for (std::int32_t v : {1, 1, 0, 3, 0, 0, pm ? 1 : 0, storage, 1}) PutInt(b, v);
  // One byte ORs the kind into the low bits under a 1 shifted left by two, followed by a zero
  // byte.
  b.push_back(static_cast<u8>((1 << 2) | kind));
  b.push_back(0);
  // The integer is 1 when a translucent pixel's alpha byte s follows. It is 0 for an opaque pixel,
  // which stores no alpha byte.
  PutInt(b, kind == kTranslucent ? 1 : 0);
  if (kind == kTranslucent) b.push_back(s);
  // The integer 1, then the raw colour bytes as the case supplies them: three for storage 1, a
  // Word for storages 4 and 5, four bytes for storage 2.
  PutInt(b, 1);
  b.insert(b.end(), colour.begin(), colour.end());
  // Closing integers, the same for every case.
  for (std::int32_t v : {0, 0, 1, 1}) PutInt(b, v);
  rwBufCTy buf;
  buf.Write(b.data(), static_cast<std::int32_t>(b.size()));
  // Reading starts again from the first byte written.
  buf.pos = 0;
  auto img = std::make_unique<imgAlpha>();
  img->Deserialize(&buf);
  // A picture that did not load is flagged here, before its draw results are compared.
  EXPECT_TRUE(img->Drawable());
  return img;
}

// A 16-bit word, low byte first: Word(0x8000) is {0x00, 0x80}.
std::vector<u8> Word(int w) { return {static_cast<u8>(w), static_cast<u8>(w >> 8)}; }
// Equal bytes in every channel, so channel order cannot change a grey case's result.
std::vector<u8> Grey(u8 c) { return {c, c, c}; }
std::vector<u8> Grey4(u8 c, u8 a) { return {c, c, c, a}; }

// One worked draw. target is the pelFmtCTy code of the 1 x 1 target, s is the stored alpha byte, k
// goes into prm.value, and before and after are the target pixel's bytes around the draw.
struct Case {
  const char* what;
  std::uint32_t target;
  int storage;
  bool pm;
  int op;  // img_OP_*
  int kind;
  std::vector<u8> colour;
  // The cases take a plain pixel's alpha as s itself (copy at 128 writes alpha 128). For a
  // premultiplied pixel they take it as 255 - s: 127 gives 128, 0 covers fully and 254 is almost
  // clear.
  u8 s;
  int k;
  std::vector<u8> before, after;
};

// Draws the pixel with the case's operation and constant and compares every target byte. It then
// restores before and draws again with scaled set, which must give the same bytes.
void Check(const Case& c) {
  auto img = OnePixel(c.storage, c.pm, c.kind, c.colour, c.s);
  auto dst = std::make_unique<imgRowCTy>();
  pelFmtCTy format(c.target, nullptr);
  dst->SetSize(1, 1, &format);
  // The target pixel starts as before, byte for byte.
  std::memcpy(dst->pixels, c.before.data(), c.before.size());
  imgDrawPrmCTy prm;
  prm.op = c.op;
  prm.value = c.k;
  const rectCTy r{0, 0, 1, 1};
  // The source rectangle is the whole picture, drawn at the target's origin.
  img->DrawEx(dst.get(), 0, 0, &r, &prm);
  EXPECT_EQ(PixelsOf(*dst), c.after) << c.what;
  // The scaled member of the same key draws the same.
  std::memcpy(dst->pixels, c.before.data(), c.before.size());
  // Only scaled changes between the two draws; op and value stay as set.
  prm.scaled = 1;
  img->DrawEx(dst.get(), 0, 0, &r, &prm);
  EXPECT_EQ(PixelsOf(*dst), c.after) << c.what << " (scaled)";
}

TEST(AlphaWorkedValues, EightBitTargets) {
  // Worked example: a plain blend of 0x40 at 128 over 0x11 gives (64*128 + 17*127) >> 8 = 10351 >>
  // 8 = 40 = 0x28. A premultiplied copy of {25, 50, 100} at s = 127 divides by alpha 128, so
  // 25*256/128 = 50. A BlendConst with k = 0 over 255 keeps 255*255 >> 8 = 254.
  const Case cases[] = {
      {"BlendConst 256 copies an opaque black pixel over white", 1, 1, false, img_OP_BLEND_CONST, kOpaque, Grey(0), 0, 256,
       Grey(255), Grey(0)},
      {"BlendConst 0 darkens 255 to 254", 1, 1, false, img_OP_BLEND_CONST, kOpaque, Grey(0), 0, 0, Grey(255), Grey(254)},
      {"Add saturates per channel", 1, 1, false, img_OP_ADD, kOpaque, Grey(200), 0, 0, {0, 30, 100}, {200, 230, 255}},
      {"premultiplied copy divides back", 1, 1, true, img_OP_COPY, kTranslucent, {25, 50, 100}, 127, 0, Grey(9),
       {50, 100, 200}},
      {"premultiplied R5G6B5 fields are widened before dividing", 1, 4, true, img_OP_COPY, kTranslucent,
       Word(12 << 11 | 25 << 5 | 6), 127, 0, Grey(9), {96, 200, 192}},
      {"plain blend 0x40 at 128 over 0x11", 1, 1, false, img_OP_BLEND, kTranslucent, Grey(0x40), 128, 0, Grey(0x11),
       Grey(0x28)},
      {"BlendConst 256 on a premultiplied pixel is Blend", 1, 1, true, img_OP_BLEND_CONST, kTranslucent, Grey(100), 127,
       256, Grey(100), Grey(149)},
      {"copy into X8R8G8B8 sets the fourth byte", 2, 1, false, img_OP_COPY, kTranslucent, Grey(7), 30, 0, Grey4(1, 0),
       Grey4(7, 255)},
      {"add into X8R8G8B8 keeps it", 2, 1, false, img_OP_ADD, kOpaque, Grey(7), 0, 0, Grey4(1, 9), Grey4(8, 9)},
      {"blend of an opaque pixel into X8R8G8B8 sets it", 2, 2, false, img_OP_BLEND, kOpaque, Grey4(7, 0), 0, 0,
       Grey4(1, 9), Grey4(7, 255)},
      {"blend of a translucent pixel into X8R8G8B8 keeps it", 2, 1, false, img_OP_BLEND, kTranslucent, Grey(200), 128, 0,
       Grey4(100, 9), Grey4(149, 9)},
      // A8R8G8B8
      {"copy of an opaque pixel sets alpha 255", 3, 1, false, img_OP_COPY, kOpaque, Grey(10), 0, 0, Grey4(0, 7),
       Grey4(10, 255)},
      {"copy does not compose alpha", 3, 1, false, img_OP_COPY, kTranslucent, Grey(10), 128, 0, Grey4(0, 255),
       Grey4(10, 128)},
      {"plain blend 200 at 128 over 100 with alpha 50", 3, 1, false, img_OP_BLEND, kTranslucent, Grey(200), 128, 0,
       Grey4(100, 50), Grey4(149, 152)},
      {"premultiplied blend of the same pixel", 3, 1, true, img_OP_BLEND, kTranslucent, Grey(100), 127, 0, Grey4(100, 50),
       Grey4(149, 152)},
      {"premultiplied copy of 64 at 127", 3, 1, true, img_OP_COPY, kTranslucent, Grey(64), 127, 0, Grey4(0, 0),
       Grey4(128, 128)},
      {"premultiplied R5G6B5 red 8 copies as red 128", 3, 4, true, img_OP_COPY, kTranslucent, Word(8 << 11), 127, 0,
       Grey4(0, 0), {0, 0, 128, 128}},
      {"add of an opaque pixel keeps alpha", 3, 1, false, img_OP_ADD, kOpaque, Grey(10), 0, 0, Grey4(100, 77),
       Grey4(110, 77)},
      {"add of a translucent pixel of alpha 1", 3, 1, false, img_OP_ADD, kTranslucent, Grey(10), 1, 0, Grey4(100, 50),
       Grey4(110, 51)},
      {"add saturates colour and alpha", 3, 1, false, img_OP_ADD, kTranslucent, Grey(200), 250, 0, Grey4(100, 50),
       Grey4(255, 255)},
      {"BlendConst 128 of a translucent pixel", 3, 1, false, img_OP_BLEND_CONST, kTranslucent, Grey(200), 128, 128,
       Grey4(100, 50), Grey4(124, 101)},
      {"BlendConst 128 of an opaque pixel", 3, 1, false, img_OP_BLEND_CONST, kOpaque, Grey(200), 0, 128, Grey4(100, 50),
       Grey4(149, 50)},
      {"BlendConst 0 under an opaque pixel", 3, 1, false, img_OP_BLEND_CONST, kOpaque, Grey(200), 0, 0, Grey4(100, 50),
       Grey4(99, 50)},
      {"BlendConst 0 under a translucent pixel", 3, 1, false, img_OP_BLEND_CONST, kTranslucent, Grey(200), 128, 0,
       Grey4(100, 50), Grey4(99, 49)},
      {"BlendConst 256 of an opaque pixel", 3, 1, false, img_OP_BLEND_CONST, kOpaque, Grey(200), 0, 256, Grey4(100, 50),
       Grey4(200, 50)},
  };
  // Every case is checked in turn, and its what labels any mismatch.
  for (const Case& c : cases) Check(c);
}

TEST(AlphaWorkedValues, SixteenBitTargets) {
  // BlendConst 256 of {8, 4, 8} cuts each byte to its field: 8 >> 3, 4 >> 2 and 8 >> 3 are 1, 1
  // and 1, packed as 1 << 11 | 1 << 5 | 1 = 0x0821. For a plain blend or copy into target 6, s =
  // 127 clears bit 15 and 128 sets it.
  const Case cases[] = {
      {"X1R5G5B5 bit 15 stays under copy from storage 1", 5, 1, false, img_OP_COPY, kOpaque, Grey(8), 0, 0, Word(0x8000),
       Word(0x8000 | 1 << 10 | 1 << 5 | 1)},
      {"X1R5G5B5 bit 15 stays under blend from storage 4", 5, 4, false, img_OP_BLEND, kOpaque, Word(0), 0, 0,
       Word(0xFFFF), Word(0x8000)},
      {"X1R5G5B5 bit 15 stays under premultiplied copy from storage 5", 5, 5, true, img_OP_COPY, kTranslucent,
       Word(0x0421), 127, 0, Word(0x8000), Word(0x8000 | 2 << 10 | 2 << 5 | 2)},
      {"storage 5 copies its word whole", 5, 5, false, img_OP_COPY, kTranslucent, Word(0x0421), 10, 0, Word(0x8000),
       Word(0x0421)},
      {"storage 5 blends an opaque word whole", 5, 5, true, img_OP_BLEND, kOpaque, Word(0x0421), 0, 0, Word(0x8000),
       Word(0x0421)},
      {"storage 5 adds keeping bit 15", 5, 5, false, img_OP_ADD, kOpaque, Word(0x0421), 0, 0, Word(0x8000),
       Word(0x8421)},
      {"plain copy of a translucent pixel writes its colour", 4, 1, false, img_OP_COPY, kTranslucent, {0, 0, 255}, 1, 0,
       Word(0), Word(31 << 11)},
      {"blend on the 6-bit green field", 4, 1, false, img_OP_BLEND, kTranslucent, Grey(0), 128, 0, Word(63 << 5),
       Word(31 << 5)},
      {"premultiplied copy of storage 4 red 8 at 127", 4, 4, true, img_OP_COPY, kTranslucent, Word(8 << 11), 127, 0,
       Word(0), Word(16 << 11)},
      {"premultiplied blend of red 100 at 127 over red 20", 4, 1, true, img_OP_BLEND, kTranslucent, {0, 0, 100}, 127, 0,
       Word(20 << 11), Word(21 << 11)},
      {"add of red 30 and red 24", 4, 1, false, img_OP_ADD, kOpaque, {0, 0, 24}, 0, 0, Word(30 << 11), Word(31 << 11)},
      {"BlendConst 0 lowers a field by one", 5, 1, false, img_OP_BLEND_CONST, kOpaque, Grey(0), 0, 0, Word(31 << 10),
       Word(30 << 10)},
      {"BlendConst 256 writes the colour", 4, 1, false, img_OP_BLEND_CONST, kOpaque, {8, 4, 8}, 0, 256, Word(0xFFFF),
       Word(0x0821)},
      // A1R5G5B5
      {"blend at 127 clears the alpha bit", 6, 1, false, img_OP_BLEND, kTranslucent, Grey(0), 127, 0, Word(0x8000),
       Word(0)},
      {"blend at 128 sets it", 6, 1, false, img_OP_BLEND, kTranslucent, Grey(0), 128, 0, Word(0), Word(0x8000)},
      {"copy at 127 clears it", 6, 1, false, img_OP_COPY, kTranslucent, Grey(0), 127, 0, Word(0x8000), Word(0)},
      {"copy of an opaque pixel sets it", 6, 1, false, img_OP_COPY, kOpaque, Grey(0), 0, 0, Word(0x7FFF), Word(0x8000)},
      {"green 0x7C of storage 2 is the field 15", 6, 2, false, img_OP_COPY, kOpaque, {0, 0x7C, 0, 0}, 0, 0, Word(0),
       Word(0x8000 | 15 << 5)},
      {"add of opaque black changes nothing", 6, 1, false, img_OP_ADD, kOpaque, Grey(0), 0, 0, Word(0x1234),
       Word(0x1234)},
      {"add saturates at 255 before packing", 6, 1, false, img_OP_ADD, kOpaque, {0, 0, 128}, 0, 0, Word(31 << 10),
       Word(31 << 10)},
      {"add at 100 keeps a clear bit clear", 6, 1, false, img_OP_ADD, kTranslucent, Grey(0), 100, 0, Word(0), Word(0)},
      {"add at 100 keeps a set bit set", 6, 1, false, img_OP_ADD, kTranslucent, Grey(0), 100, 0, Word(0x8000),
       Word(0x8000)},
      {"BlendConst 0 on an opaque pixel", 6, 1, false, img_OP_BLEND_CONST, kOpaque, Grey(0), 0, 0,
       Word(0x8000 | 31 << 10 | 1), Word(0x8000 | 30 << 10)},
      {"BlendConst 256 on an opaque pixel", 6, 1, false, img_OP_BLEND_CONST, kOpaque, Grey(255), 0, 256, Word(0),
       Word(0x7FFF)},
      {"BlendConst takes bit 15 from a' (a = 200, k = 160: 125)", 6, 1, false, img_OP_BLEND_CONST, kTranslucent, Grey(0),
       200, 160, Word(0x8000), Word(0)},
      {"premultiplied s = 0 covers fully", 6, 1, true, img_OP_BLEND, kTranslucent, Grey(255), 0, 0, Word(0x7FFF),
       Word(0xFFFF)},
      {"premultiplied s = 254 is almost clear", 6, 1, true, img_OP_BLEND, kTranslucent, Grey(0), 254, 0, Word(31 << 10),
       Word(30 << 10)},
  };
  for (const Case& c : cases) Check(c);
}

// Here 77 * 256 = 19712, whose low eight bits are 0. So the copy writes 0 and the add leaves the
// target's 9 unchanged.
TEST(AlphaWorkedValues, DamagedPremultipliedPixelDividesByOne) {
  // Stored alpha byte 255 is alpha 0: copy and add give defined colours (e * 256 kept to 8 bits).
  const Case cases[] = {
      {"copy", 1, 1, true, img_OP_COPY, kTranslucent, Grey(77), 255, 0, Grey(9), Grey(0)},
      {"add", 1, 1, true, img_OP_ADD, kTranslucent, Grey(77), 255, 0, Grey(9), Grey(9)},
  };
  // Both damaged cases also go through the scaled draw in Check.
  for (const Case& c : cases) Check(c);
}

}  // namespace
