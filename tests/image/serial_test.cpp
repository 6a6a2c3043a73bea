// The stored form of engine images: the worked 52-byte record, palettes in records, round trips
// in every format, reading in place, and short or damaged records.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/image/image.h"
#include "report_catcher.h"

namespace {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

// Copies exactly buf.size bytes from buf.data, so the comparison sees only what was written and
// not any spare capacity.
std::vector<u8> Bytes(const rwBufCTy& buf) { return std::vector<u8>(buf.data, buf.data + buf.size); }

// Empties the buffer, then writes the bytes and rewinds so a read starts at offset 0. An empty
// record skips the write, which leaves the buffer empty for the "cut to 0 bytes" case.
void Load(rwBufCTy& buf, const std::vector<u8>& bytes) {
  buf.Release();
  if (!bytes.empty()) buf.Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  buf.Rewind();
}

// Appends v as four little-endian bytes. Going through u32 makes negative values keep their
// two's-complement bits, so -1 becomes FF FF FF FF.
void PutInt(std::vector<u8>& out, std::int32_t v) {
  const auto u = static_cast<u32>(v);
  out.insert(out.end(), {u8(u), u8(u >> 8), u8(u >> 16), u8(u >> 24)});
}
// Overwrites four bytes at offset at with v in little-endian order. The caller must give at + 4 <=
// out.size().
void SetInt(std::vector<u8>& out, std::size_t at, std::int32_t v) {
  const auto u = static_cast<u32>(v);
  out[at] = u8(u);
  out[at + 1] = u8(u >> 8);
  out[at + 2] = u8(u >> 16);
  out[at + 3] = u8(u >> 24);
}

// The keyed 2 x 2 R5G6B5 image of the worked example, and its 52 bytes.
std::unique_ptr<imgRowCTy> KeyedR5G6B5() {
  auto img = std::make_unique<imgRowCTy>();
  // R5G6B5 has two bytes per pixel, so the 2 x 2 image holds the 8 bytes copied below.
  const pelFmtCTy format(pel_FMT_R5G6B5, nullptr);
  img->SetSize(2, 2, &format);
  const u8 pixels[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
  std::memcpy(img->pixels, pixels, 8);
  const u8 key[4] = {0x10, 0x84, 0xF8, 0xFF};
  // The key's four bytes, read as one little-endian word, are 0xFFF88410. That is the
  // KeyColorValue checked after reading.
  img->SetColorKey(key);
  return img;
}

std::vector<u8> KeyedR5G6B5Record() {
  // The field offsets in this record are used by the damage cases: width 0, height 4, keyOn 8,
  // keyColor 12, keyPel 16, format id 20, palette kind 24, rect 28 to 43, and pixels from 44.
  std::vector<u8> r;
  PutInt(r, 2);       // width
  PutInt(r, 2);       // height
  PutInt(r, 1);       // keyOn
  r.insert(r.end(), {0x10, 0x84, 0xF8, 0xFF});  // keyColor
  PutInt(r, 0xFC22);  // keyPel: red 31, green 33, blue 2
  PutInt(r, 4);       // format id
  PutInt(r, 0);       // no palette
  PutInt(r, 0);       // rect
  PutInt(r, 0);
  PutInt(r, 2);
  PutInt(r, 2);
  r.insert(r.end(), {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08});
  return r;
}

TEST(ImageRecord, WorkedExampleIs52Bytes) {
  auto img = KeyedR5G6B5();
  rwBufCTy buf;
  // The record is 7 header words (28 bytes), then a 16-byte rect, then 8 pixel bytes, for 52 in
  // all.
  img->Serialize(&buf);
  EXPECT_EQ(buf.size, 52);
  EXPECT_EQ(Bytes(buf), KeyedR5G6B5Record());

  buf.Rewind();
  imgRowCTy back;
  back.Deserialize(&buf);
  // The reader stops exactly at the record's end, with nothing read past the pixels.
  EXPECT_EQ(buf.pos, 52);
  EXPECT_EQ(back.width, 2);
  EXPECT_EQ(back.height, 2);
  // rowPitch is 2 for a 2-pixel-wide image, matching the pixel count per row rather than the 4
  // bytes a row takes.
  EXPECT_EQ(back.rowPitch, 2);
  EXPECT_EQ(back.rect, (rectCTy{0, 0, 2, 2}));
  EXPECT_EQ(back.keyOn, 1);
  EXPECT_EQ(back.KeyColorValue(), 0xFFF88410u);
  EXPECT_EQ(back.keyPel, 0xFC22u);
  EXPECT_EQ(back.fmt.id, pel_FMT_R5G6B5);
  EXPECT_FALSE(back.fmt.HasPalette());
  ASSERT_NE(back.pixels, nullptr);
  EXPECT_EQ(0, std::memcmp(back.pixels, img->pixels, 8));
  EXPECT_TRUE(back.ownsPixels);
  EXPECT_FALSE(back.inPlace);
}

TEST(ImageRecord, UnkeyedHeaderHasNoKeyFields) {
  imgRowCTy img;
  const pelFmtCTy format(pel_FMT_P8, nullptr);
  img.SetSize(1, 1, &format);
  img.pixels[0] = 7;
  img.rect = rectCTy{-1, 2, 3, 4};
  rwBufCTy buf;
  img.Serialize(&buf);
  std::vector<u8> want;
  // With keyOn 0 the keyColor and keyPel words are left out. The header becomes width, height,
  // keyOn, format 9, palette kind 0, then the rect. The rect may hold a negative value.
  for (int v : {1, 1, 0, 9, 0, -1, 2, 3, 4}) PutInt(want, v);
  want.push_back(7);
  EXPECT_EQ(Bytes(buf), want);
  buf.Rewind();
  imgRowCTy back;
  back.Deserialize(&buf);
  EXPECT_EQ(back.rect, (rectCTy{-1, 2, 3, 4}));
  EXPECT_EQ(back.keyOn, 0);
}

TEST(ImageRecord, PalettisedImagesStoreOwnedPalettesOnly) {
  palCTy pal;
  std::vector<u8> entries(256 * 4);
  for (int i = 0; i < 256; ++i) {
    entries[i * 4 + 0] = u8(i);
    entries[i * 4 + 1] = u8(255 - i);
    entries[i * 4 + 2] = u8(i * 7);
  }
  pal.SetEntries(entries.data(), 256);

  imgRowCTy owned;
  pelFmtCTy format;
  format.id = pel_FMT_P8;
  format.SetPalette(pal);
  owned.SetSize(3, 1, &format);
  std::memcpy(owned.pixels, "\x01\x80\xFF", 3);
  rwBufCTy buf;
  owned.Serialize(&buf);
  // The parts are 12 for width, height and keyOn; 8 for format id and palette kind; 4 for the
  // entry count; 768 for 256 entries at 3 bytes each; 16 for the rect; and 3 pixel bytes.
  EXPECT_EQ(buf.size, 12 + 8 + 4 + 768 + 16 + 3);
  EXPECT_EQ(buf.data[16], 1);                 // palette kind
  EXPECT_EQ(buf.data[20], 0);                 // count 256
  EXPECT_EQ(buf.data[21], 1);
  // Each entry is stored as its bytes 2, 1, 0 with byte 3 dropped. Entry 5, whose bytes are {5,
  // 250, 35}, therefore appears as 35, 250, 5.
  EXPECT_EQ(buf.data[24 + 3 * 5 + 0], 35);   // entry 5: red 35, green 250, blue 5
  EXPECT_EQ(buf.data[24 + 3 * 5 + 1], 250);
  EXPECT_EQ(buf.data[24 + 3 * 5 + 2], 5);
  buf.Rewind();
  imgRowCTy back;
  back.Deserialize(&buf);
  ASSERT_TRUE(back.fmt.HasStoredPalette());
  EXPECT_EQ(back.fmt.palette->count, 256u);
  EXPECT_EQ(0, std::memcmp(back.fmt.palette->entries, pal.entries, 1024));
  EXPECT_EQ(0, std::memcmp(back.pixels, owned.pixels, 3));

  // A referenced palette is not stored; reading gives an image whose palette must be supplied.
  imgRowCTy referencing;
  // fmt.Set with a palette pointer gives a format that refers to pal, unlike SetPalette, which
  // gives a stored copy.
  referencing.fmt.Set(pel_FMT_P8, &pal);
  referencing.SetSize(3, 1, nullptr);
  std::memcpy(referencing.pixels, "\x01\x80\xFF", 3);
  rwBufCTy buf2;
  referencing.Serialize(&buf2);
  // Palette kind 2 carries no count and no entries, so only the 4-byte entry count and 768 entry
  // bytes are missing from the size above.
  EXPECT_EQ(buf2.size, 12 + 8 + 16 + 3);
  EXPECT_EQ(buf2.data[16], 2);
  buf2.Rewind();
  imgRowCTy marker;
  marker.Deserialize(&buf2);
  EXPECT_TRUE(marker.fmt.HasUnstoredPalette());
  EXPECT_EQ(marker.fmt.palette, nullptr);
  EXPECT_FALSE(marker.fmt.owned);
  // Cloning and saving it again treat the marker explicitly.
  std::unique_ptr<imgCTy> clone(marker.Clone());
  EXPECT_TRUE(clone->fmt.HasUnstoredPalette());
  rwBufCTy again;
  clone->Serialize(&again);
  // Saving the clone again yields the same bytes, so the unstored-palette marker survives both
  // Clone and Serialize.
  EXPECT_EQ(Bytes(again), Bytes(buf2));
  marker.SetPalette(pal);
  EXPECT_TRUE(marker.fmt.HasStoredPalette());
}

TEST(ImageRecord, RoundTripInEveryFormat) {
  std::mt19937 rng(7);
  // Format ids 1 to 10, each unkeyed and keyed. Only P8 gets a palette, of 40 random entries.
  for (u32 id = 1; id <= 10; ++id) {
    for (int keyed = 0; keyed < 2; ++keyed) {
      imgRowCTy img;
      pelFmtCTy format(id, nullptr);
      palCTy pal;
      if (id == pel_FMT_P8) {
        std::vector<u8> e(40 * 4);
        for (auto& b : e) b = u8(rng());
        pal.SetEntries(e.data(), 40);
        format.SetPalette(pal);
      }
      img.SetSize(5, 3, &format);
      const int bytes = 5 * 3 * pel_BytesPerPixel[id];
      for (int i = 0; i < bytes; ++i) img.pixels[i] = u8(rng());
      if (keyed) {
        u32 pel = 0;
        // The key is copied from pixel 7's bytes, so it is a real pixel value no wider than the
        // format's pixel.
        std::memcpy(&pel, img.pixels + 7 * pel_BytesPerPixel[id], static_cast<std::size_t>(pel_BytesPerPixel[id]));
        img.SetColorKeyPel(pel);
      }
      rwBufCTy buf;
      img.Serialize(&buf);
      buf.Rewind();
      imgRowCTy back;
      back.Deserialize(&buf);
      // For each format the reader must consume exactly what the writer produced.
      EXPECT_EQ(buf.pos, buf.size) << id;
      EXPECT_EQ(back.fmt.id, id);
      EXPECT_EQ(back.width, 5);
      EXPECT_EQ(back.height, 3);
      EXPECT_EQ(back.keyOn, keyed);
      EXPECT_EQ(back.keyPel, img.keyPel) << id;
      EXPECT_EQ(back.KeyColorValue(), img.KeyColorValue()) << id;
      ASSERT_NE(back.pixels, nullptr);
      EXPECT_EQ(0, std::memcmp(back.pixels, img.pixels, static_cast<std::size_t>(bytes))) << id;
      EXPECT_EQ(back.fmt.HasStoredPalette(), id == pel_FMT_P8);
    }
  }
}

TEST(ImageRecord, ImageWithoutPixelsStillWritesACompleteRecord) {
  imgRowCTy img;
  img.fmt.id = pel_FMT_X8R8G8B8;
  img.width = 3;
  img.height = 2;
  rwBufCTy buf;
  img.Serialize(&buf);
  // The image has no pixel buffer, yet the writer still emits 24 pixel bytes: 3 x 2 pixels at 4
  // bytes each, given the 24 zeros checked after reading.
  EXPECT_EQ(buf.size, 12 + 8 + 16 + 24);
  buf.Rewind();
  imgRowCTy back;
  back.Deserialize(&buf);
  ASSERT_NE(back.pixels, nullptr);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(back.pixels[i], 0);
}

TEST(ImageRecord, ReadingIntoAnImageWithABufferReplacesIt) {
  auto img = KeyedR5G6B5();
  const pelFmtCTy big(pel_FMT_X8R8G8B8, nullptr);
  imgRowCTy target;
  target.SetSize(64, 64, &big);
  rwBufCTy buf;
  img->Serialize(&buf);
  buf.Rewind();
  // Deserialize must release the 64 x 64 buffer before taking the record's size and pixels.
  target.Deserialize(&buf);  // the 64 x 64 buffer is released (the leak checker watches)
  EXPECT_EQ(target.width, 2);
  EXPECT_EQ(0, std::memcmp(target.pixels, img->pixels, 8));
}

TEST(ImageRecord, ReadInPlaceBorrowsThePixelBytes) {
  auto img = KeyedR5G6B5();
  rwBufCTy buf;
  img->Serialize(&buf);
  const std::vector<u8> before = Bytes(buf);
  buf.Rewind();
  {
    imgRowCTy inPlace;
    ASSERT_TRUE(inPlace.ReadInPlace(&buf));
    // Offset 44 is where the worked record's pixel bytes begin. The image points into the buffer
    // instead of copying.
    EXPECT_EQ(inPlace.pixels, buf.data + 44);
    EXPECT_EQ(buf.pos, 44);  // not moved past the pixel bytes
    EXPECT_TRUE(inPlace.inPlace);
    EXPECT_TRUE(inPlace.ownsPixels);
    EXPECT_EQ(inPlace.rowPitch, 2);
    // Pixel (1, 1) is the fourth pixel, bytes 6 and 7 (07, 08), read little-endian as 0x0807.
    EXPECT_EQ(inPlace.PelAtXY(1, 1), 0x0807u);
    std::unique_ptr<imgCTy> clone(inPlace.Clone());  // a clone owns a copy
    EXPECT_NE(static_cast<imgRowCTy*>(clone.get())->pixels, inPlace.pixels);
    EXPECT_FALSE(clone->inPlace);
    // FreeData only drops the borrowed pointer. The buffer's bytes are compared unchanged just
    // after.
    inPlace.FreeData();
    EXPECT_EQ(inPlace.pixels, nullptr);
    EXPECT_EQ(Bytes(buf), before);
  }
  {
    // An image read in place and then read normally owns its new buffer.
    buf.Rewind();
    imgRowCTy img2;
    ASSERT_TRUE(img2.ReadInPlace(&buf));
    buf.Rewind();
    // A normal read after an in-place read must allocate its own buffer and clear inPlace.
    img2.Deserialize(&buf);
    EXPECT_NE(img2.pixels, buf.data + 44);
    EXPECT_FALSE(img2.inPlace);
    // SetSize also gives it an owned buffer.
    buf.Rewind();
    ASSERT_TRUE(img2.ReadInPlace(&buf));
    // SetSize with a null format keeps the current format and replaces the borrowed pixels with an
    // owned buffer.
    img2.SetSize(3, 3, nullptr);
    EXPECT_FALSE(img2.inPlace);
  }
  EXPECT_EQ(Bytes(buf), before);
}

// ---- Damaged records ----

struct Damage {
  std::string what;
  std::vector<u8> record;
  int code;
};

std::vector<Damage> DamagedRecords() {
  std::vector<Damage> out;
  const std::vector<u8> good = KeyedR5G6B5Record();
  // Every proper prefix, from 0 to 51 bytes, must be reported as an unexpected end, including cuts
  // inside the header and the pixels.
  for (std::size_t n = 0; n < good.size(); ++n) {
    out.push_back({"cut to " + std::to_string(n) + " bytes", std::vector<u8>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)),
                   sup_ERR_UNEXPECTED_END});
  }
  // Copies the good record and overwrites one 4-byte field, at the offsets listed for the record
  // above.
  auto with = [&](const std::string& what, std::size_t at, std::int32_t v, int code) {
    std::vector<u8> r = good;
    SetInt(r, at, v);
    out.push_back({what, r, code});
  };
  with("negative width", 0, -1, sup_ERR_DATA);
  with("negative height", 4, -2, sup_ERR_DATA);
  // 70000 is refused as data, while 65535 below passes the size check and fails only on the
  // missing bytes.
  with("width beyond the limit", 0, 70000, sup_ERR_DATA);
  with("height of 2^31 - 1", 4, 0x7FFFFFFF, sup_ERR_DATA);
  // 65535 x 2 pixels at 2 bytes is 262140 pixel bytes. That is a valid size, but the record holds
  // only 8 bytes.
  with("wide image beyond the data present", 0, 65535, sup_ERR_UNEXPECTED_END);
  // 2 x 1000 x 2 is 4000 pixel bytes against the 8 present.
  with("size beyond the data present", 4, 1000, sup_ERR_UNEXPECTED_END);
  // Offset 16 is keyPel. 0x10000 needs more than the 16 bits of an R5G6B5 pixel.
  with("key wider than the pixel", 16, 0x10000, sup_ERR_DATA);
  with("format id 0", 20, 0, sup_ERR_DATA);
  with("format id 11", 20, 11, sup_ERR_DATA);
  with("format id all ones", 20, -1, sup_ERR_DATA);
  // Offset 24 is the palette kind. The kinds used here are 0, 1 and 2, and 3 raises a different
  // code from the other data errors.
  with("unknown palette kind", 24, 3, sup_ERR_MESSAGE);
  {
    // Both sides at the limit: 65535 x 65535 x 2 bytes is more than a record may hold.
    std::vector<u8> r = good;
    // 65535 x 65535 x 2 is 8,589,672,450 bytes, which does not fit in 31 bits. It is refused as
    // bad data before any lack of bytes is noticed.
    SetInt(r, 0, 65535);
    SetInt(r, 4, 65535);
    out.push_back({"pixel bytes beyond 2^31 - 1", r, sup_ERR_DATA});
  }
  {
    // A palette of 257 entries, and one cut short.
    std::vector<u8> r;
    // A P8 header without a key: width 1, height 1, keyOn 0, format 9, stored palette kind 1, then
    // the entry count.
    for (int v : {1, 1, 0, 9, 1, 257}) PutInt(r, v);
    out.push_back({"palette of 257 entries", r, sup_ERR_DATA});
    std::vector<u8> s;
    for (int v : {1, 1, 0, 9, 1, 100}) PutInt(s, v);
    // 100 entries need 300 bytes, and only 30 follow.
    s.insert(s.end(), 30, 0);
    out.push_back({"palette cut short", s, sup_ERR_UNEXPECTED_END});
  }
  return out;
}

TEST(ImageRecordDamaged, IsRaisedAndLeavesAnEmptyImage) {
  for (const auto& d : DamagedRecords()) {
    // The image starts with pixels, so the test shows that a failed read drops the old content.
    auto img = KeyedR5G6B5();
    rwBufCTy buf;
    Load(buf, d.record);
    {
      // The catcher is scoped so the previous hook is back before the image is used again below.
      ReportCatcher catcher;
      img->Deserialize(&buf);
      ASSERT_EQ(catcher.reports.size(), 1u) << d.what;
      EXPECT_EQ(catcher.reports[0].code, d.code) << d.what;
    }
    EXPECT_EQ(img->pixels, nullptr) << d.what;
    EXPECT_EQ(img->width, 0) << d.what;
    EXPECT_EQ(img->height, 0) << d.what;
    // A read lock and a fill on the emptied image must cope with null data.
    img->Lock(nullptr, img_LOCK_READ);
    EXPECT_EQ(img->data, nullptr) << d.what;
    img->Fill(0, nullptr);  // nothing to write into

    // The image can be read again from a good record.
    rwBufCTy good;
    Load(good, KeyedR5G6B5Record());
    img->Deserialize(&good);
    EXPECT_EQ(img->width, 2) << d.what;
    // Row 0, pixel 1 is bytes 2 and 3 (03, 04), giving 0x0403.
    EXPECT_EQ(img->PelAtXY(1, 0), 0x0403u) << d.what;
  }
}

TEST(ImageRecordDamaged, ReadInPlaceChecksTheSameWay) {
  for (const auto& d : DamagedRecords()) {
    imgRowCTy img;
    rwBufCTy buf;
    Load(buf, d.record);
    // A new catcher is made for each record, so each iteration counts only its own reports.
    ReportCatcher catcher;
    EXPECT_FALSE(img.ReadInPlace(&buf)) << d.what;
    EXPECT_EQ(catcher.Codes(), std::vector<int>{d.code}) << d.what;
    EXPECT_EQ(img.pixels, nullptr) << d.what;
  }
}

TEST(ImageRecordDamaged, UnwindsToAHandlerFrame) {
  sup_InitErrors();
  for (const auto& d : DamagedRecords()) {
    auto img = KeyedR5G6B5();
    rwBufCTy buf;
    Load(buf, d.record);
    // sup_Catch returns the raised code instead of reporting it. The error is cleared before the
    // next record is tried.
    const int code = sup_Catch([&] { img->Deserialize(&buf); });
    sup_ClearError();
    EXPECT_EQ(code, d.code) << d.what;
    EXPECT_EQ(img->pixels, nullptr) << d.what;
  }
}

TEST(ImageRecordDamaged, ARawPositionOutsideTheBufferIsRejected) {
  rwBufCTy buf;
  Load(buf, KeyedR5G6B5Record());
  // -4 is before the start, 53 is past the 52-byte end, and 1 << 30 is far beyond it. Each is set
  // directly on pos and must be reported as an unexpected end.
  for (std::int32_t pos : {-4, 53, 1 << 30}) {
    buf.pos = pos;
    imgRowCTy img;
    ReportCatcher catcher;
    EXPECT_FALSE(img.ReadInPlace(&buf));
    EXPECT_EQ(catcher.Codes(), std::vector<int>{sup_ERR_UNEXPECTED_END});
    EXPECT_EQ(img.pixels, nullptr);
  }
}

}  // namespace
