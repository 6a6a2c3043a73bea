// The image model: rectangles, row images and their locks, pixels, keys, trimmed bounds, format
// records and palettes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "img/image.h"
#include "tavol/exception.h"

namespace g = tavol::g;
using g::ImageRow;
using g::Palette;
using g::PelFmt;
using g::Rect;

namespace {

TEST(Rect, IntersectNeverInverts) {
  Rect a{0, 0, 10, 10};
  // The two rectangles do not overlap. The result collapses to an empty rectangle at the other's
  // corner instead of giving right < left.
  EXPECT_EQ(a.intersected({20, 20, 30, 30}), (Rect{20, 20, 20, 20}));
  EXPECT_EQ(a, (Rect{0, 0, 10, 10}));
  // intersect changes a in place, while intersected above returns a copy and leaves a as it was.
  EXPECT_EQ(a.intersect({5, -5, 8, 7}), (Rect{5, 0, 8, 7}));
  EXPECT_EQ(a, (Rect{5, 0, 8, 7}));
}

TEST(ImageRow, CreateSizesRowsByTheFormatTable) {
  // Bytes per pixel for format ids 0 to 11. Rows are unpadded, so the pitch is width times these.
  const int bytes[12] = {4, 3, 4, 4, 2, 2, 2, 2, 2, 1, 2, 4};
  for (int id = 0; id < 12; ++id) {
    ImageRow image;
    // create must turn the key off even if one was set before.
    image.set_key(1);
    image.create(7, 3, PelFmt(id));
    EXPECT_EQ(image.pitch, 7 * bytes[id]) << id;
    EXPECT_TRUE(image.ownsPixels);
    EXPECT_NE(image.pixels, nullptr);
    EXPECT_EQ(image.keyOn, 0);
    EXPECT_EQ(image.bounds(), (Rect{0, 0, 7, 3}));
  }
}

TEST(ImageRow, CreateCopiesThePaletteAndResetsTheClip) {
  Palette palette;
  const std::uint32_t words[2] = {0xFF112233u, 0xFF445566u};
  palette.set_rgba(words, 2);
  ImageRow image;
  image.clipOn = 1;
  image.clipRect = Rect{1, 1, 2, 2};
  // The clip is reset to the whole new image, and the palette is copied into one the image owns.
  image.create(5, 4, PelFmt(g::kFmtIndex8, &palette));
  EXPECT_EQ(image.clipRect, (Rect{0, 0, 5, 4}));
  ASSERT_NE(image.fmt.palette, nullptr);
  EXPECT_NE(image.fmt.palette, &palette);
  EXPECT_TRUE(image.fmt.owns);
  EXPECT_EQ(image.fmt.palette->entries, palette.entries);
  // Passing the image's own format must not free the palette before it is copied.
  image.create(2, 2, image.fmt);  // its own format: unchanged
  ASSERT_NE(image.fmt.palette, nullptr);
  EXPECT_EQ(image.fmt.palette->count, 2);
}

TEST(ImageRow, RefusesSizesItCannotAddress) {
  ImageRow image;
  EXPECT_THROW(image.create(-1, 5, PelFmt(g::kFmtRgb888)), tavol::Exception);
  // 40000 x 40000 x 4 is 6.4 billion bytes, past what an int can count. Both failures leave the
  // image empty.
  EXPECT_THROW(image.create(40000, 40000, PelFmt(g::kFmtRgba8888)), tavol::Exception);
  EXPECT_EQ(image.width, 0);
  EXPECT_EQ(image.pixels, nullptr);
  // A 0 x 0 image is allowed and has empty bounds.
  image.create(0, 0, PelFmt(g::kFmtRgb888));
  EXPECT_EQ(image.bounds(), (Rect{}));
}

TEST(ImageRow, LockAddressesTheRectangle) {
  ImageRow image;
  image.create(6, 5, PelFmt(g::kFmtRgb565));
  const Rect r{2, 3, 4, 5};
  g::Image::Lock lock(image, &r, g::Image::Lock::kWrite);
  // The offset is top times pitch plus left times 2 bytes: 3 * 12 + 2 * 2 = 40. The pitch is 6
  // pixels at 2 bytes, so 12.
  EXPECT_EQ(lock.pixels, image.pixels + 3 * 12 + 2 * 2);
  EXPECT_EQ(lock.pitch, 12);
  EXPECT_EQ(lock.rect, r);
  EXPECT_EQ(lock.image, &image);
}

TEST(ImageRow, NegativePitchWalksUpwardOverOutsidePixels) {
  // Three rows stored bottom row first; the image's row 0 is the last one in memory.
  std::vector<std::uint8_t> rows = {1, 1, 2, 2, 3, 3};
  {
    // Pixels point at the last stored row with pitch -2, so image row y is at offset 4 - 2y.
    ImageRow image(2, 3, PelFmt(g::kFmtIndex8), rows.data() + 4, -2);
    EXPECT_FALSE(image.ownsPixels);
    EXPECT_EQ(image.get_pixel(0, 0), 3u);
    EXPECT_EQ(image.get_pixel(1, 2), 1u);
    const Rect r{0, 1, 2, 3};
    g::Image::Lock lock(image, &r, g::Image::Lock::kRead);
    // Lock row 0 is image row 1, at offset 2. Lock row 1 is image row 2, at offset 0.
    EXPECT_EQ(lock.pixels, rows.data() + 2);
    EXPECT_EQ(lock.at(0, 1), rows.data());
  }
  EXPECT_EQ(rows[0], 1);  // not freed, not changed
}

TEST(Image, GetPixelByFormat) {
  const std::uint8_t bytes[4] = {0x11, 0x22, 0x33, 0x44};
  struct Case {
    int id;
    std::uint32_t want;
  } cases[] = {{1, 0x332211}, {2, 0x332211}, {3, 0x44332211}, {4, 0x2211}, {5, 0x2211}, {6, 0x2211},
               {7, 0x2211},   {8, 0x2211},   {9, 0x11},       {10, 0},     {11, 0},     {0, 0}};
  for (const Case& c : cases) {
    ImageRow image;
    image.create(2, 2, PelFmt(c.id));
    std::memset(image.pixels, 0, static_cast<std::size_t>(image.pitch * 2));
    std::memcpy(image.pixels + image.pitch + g::bytes_per_pixel(c.id), bytes, g::bytes_per_pixel(c.id));
    EXPECT_EQ(image.get_pixel(1, 1), c.want) << c.id;
    // x = 2 is past the 2-pixel width and reads 0.
    EXPECT_EQ(image.get_pixel(2, 1), 0u) << "outside";
  }
}

// Sizes the image, then writes value's low bytes into every pixel. This relies on rows being
// unpadded.
void fill(ImageRow& image, int id, int w, int h, std::uint32_t value) {
  image.create(w, h, PelFmt(id));
  const int bytes = g::bytes_per_pixel(id);
  for (int i = 0; i < w * h; ++i) std::memcpy(image.pixels + i * bytes, &value, static_cast<std::size_t>(bytes));
}

void put(ImageRow& image, int x, int y, std::uint32_t value) {
  const int bytes = g::bytes_per_pixel(image.fmt.id);
  std::memcpy(image.pixels + y * image.pitch + x * bytes, &value, static_cast<std::size_t>(bytes));
}

TEST(Image, TrimmedBoundsOfOnePixel) {
  ImageRow image;
  fill(image, g::kFmtRgb565, 4, 4, 0x1234);
  // Every pixel equals the key, so bounds cover only pixels that differ from it.
  image.keyValue = 0x1234;
  put(image, 2, 1, 0x1235);
  Rect out{9, 9, 9, 9};
  image.trimmed_bounds(out);
  // Right and bottom are exclusive, so the single pixel (2, 1) gives {2, 1, 3, 2}.
  EXPECT_EQ(out, (Rect{2, 1, 3, 2}));
  put(image, 0, 3, 0);
  image.trimmed_bounds(out);
  // The new pixel at (0, 3) widens the union to {0, 1, 3, 4}.
  EXPECT_EQ(out, (Rect{0, 1, 3, 4}));
}

TEST(Image, TrimmedBoundsIgnoresPaddingOnly) {
  // Per format: the bits that count. A pixel differing only outside them is key.
  struct Case {
    int id;
    std::uint32_t key, ignoredDifference, countedDifference;
  } cases[] = {
      {1, 0x102030, 0, 0x000001},          {2, 0x102030, 0xFF000000u, 0x010000},
      {3, 0x10203040, 0, 0x01000000},      {4, 0x1234, 0, 0x8000},
      {5, 0x1234, 0x8000, 0x4000},         {6, 0x1234, 0, 0x8000},
      {7, 0x0123, 0xF000, 0x0800},         {8, 0x0123, 0, 0x1000},
      {9, 0x42, 0, 0x01},                  {10, 0x1234, 0, 0x8000},
      {11, 0x10203040, 0, 0x80000000u},
  };
  for (const Case& c : cases) {
    ImageRow image;
  fill(image, c.id, 3, 3, c.key);
    image.keyValue = c.key;
    // The ignored difference touches only bits the format does not use, such as id 2's top byte or
    // id 5's top bit. The pixel still counts as key, and the bounds are empty.
    put(image, 1, 1, c.key ^ c.ignoredDifference);
    Rect out{5, 5, 5, 5};
    image.trimmed_bounds(out);
    EXPECT_EQ(out, (Rect{})) << c.id;
    put(image, 1, 1, c.key ^ c.countedDifference);
    image.trimmed_bounds(out);
    EXPECT_EQ(out, (Rect{1, 1, 2, 2})) << c.id;
  }
  ImageRow none;
  // Format id 0 leaves out as it was given.
  fill(none, g::kFmtNone, 2, 2, 7);
  Rect out{5, 5, 5, 5};
  none.trimmed_bounds(out);
  EXPECT_EQ(out, (Rect{5, 5, 5, 5}));
}

TEST(Image, KeysByValueAndByColour) {
  ImageRow image;
  image.create(1, 1, PelFmt(g::kFmtRgb565));
  image.set_key(0xF800);
  EXPECT_EQ(image.keyOn, 1);
  EXPECT_EQ(image.keyValue, 0xF800u);
  // The 565 red field at its maximum, 31, widens to a red byte of 0xFF.
  EXPECT_EQ(image.keyRgbx, 0xFF0000u);
  image.set_key_rgbx(0xAA00FF00u);
  // Setting the key by colour keeps the given word, top byte included, and stores the 565 pixel
  // with all green bits set.
  EXPECT_EQ(image.keyValue, 0x07E0u);
  EXPECT_EQ(image.keyRgbx, 0xAA00FF00u);
  image.clear_key();
  EXPECT_EQ(image.keyOn, 0);

  Palette palette;
  const std::uint32_t words[3] = {0xFF000000u, 0xFF0000F0u, 0xFFF00000u};
  palette.set_rgba(words, 3);
  ImageRow indexed;
  indexed.create(1, 1, PelFmt(g::kFmtIndex8, &palette));
  indexed.set_key(2);
  EXPECT_EQ(indexed.keyRgbx, 0xF00000u);  // the entry's colour, padding byte cleared
  indexed.set_key_rgbx(0x0000F8);
  // 0x0000F8 is 8 away from entry 1's low byte 0xF0 and 248 from entry 0, so the key picks index
  // 1.
  EXPECT_EQ(indexed.keyValue, 1u);
  EXPECT_EQ(indexed.keyRgbx, 0x0000F8u);
}

TEST(ImageRow, FreePixelsTurnsTheKeyOff) {
  ImageRow image;
  image.create(2, 2, PelFmt(g::kFmtRgb888));
  image.set_key(5);
  image.free_pixels();
  EXPECT_EQ(image.pixels, nullptr);
  EXPECT_EQ(image.keyOn, 0);
  // Freeing the pixels turns the key off but keeps its value.
  EXPECT_EQ(image.keyValue, 5u);
}

TEST(ImageRow, CloneCopiesSizeFormatPaletteAndPixels) {
  Palette palette;
  const std::uint32_t words[3] = {0xFF112233u, 0xFF445566u, 0x80778899u};
  palette.set_rgba(words, 3);
  for (const PelFmt& format : {PelFmt(g::kFmtRgb888), PelFmt(g::kFmtRgba4444), PelFmt(g::kFmtIndex8, &palette)}) {
    ImageRow image;
    image.create(5, 3, format);
    for (int i = 0; i < image.pitch * 3; ++i) image.pixels[i] = static_cast<std::uint8_t>(i * 7 % 3);
    const std::unique_ptr<g::Image> copy = image.clone();
    auto* row = dynamic_cast<ImageRow*>(copy.get());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->width, 5);
    EXPECT_EQ(row->height, 3);
    EXPECT_EQ(row->fmt.id, format.id);
    EXPECT_EQ(row->fmt.palette != nullptr, format.palette != nullptr);
    // Each clone has its own pixel buffer with equal bytes.
    EXPECT_NE(row->pixels, image.pixels);
    EXPECT_EQ(std::memcmp(row->pixels, image.pixels, static_cast<std::size_t>(image.pitch) * 3), 0);
  }
}

TEST(Palette, TableIsCachedPerFormat) {
  Palette palette;
  const std::uint32_t words[2] = {0x80FF8040u, 0x00010203u};
  palette.set_rgba(words, 2);
  const std::uint8_t* rgb = palette.table_as(g::kFmtRgb888);
  // Each entry's three low bytes are kept in memory order: 0x80FF8040 gives 40 80 FF.
  EXPECT_EQ(std::vector<std::uint8_t>(rgb, rgb + 6), (std::vector<std::uint8_t>{0x40, 0x80, 0xFF, 3, 2, 1}));
  // A second request in the same format returns the same table, which is cached.
  EXPECT_EQ(palette.table_as(g::kFmtRgb888), rgb);
  EXPECT_EQ(palette.tableFormat, g::kFmtRgb888);
  const std::uint8_t* x = palette.table_as(g::kFmtRgbx8888);
  EXPECT_EQ(std::vector<std::uint8_t>(x, x + 8), (std::vector<std::uint8_t>{0x40, 0x80, 0xFF, 0, 3, 2, 1, 0}));
  const std::uint8_t* r565 = palette.table_as(g::kFmtRgb565);
  // Byte 2 (0xFF) becomes red 31, byte 1 (0x80) becomes green 32, and byte 0 (0x40) becomes blue
  // 8.
  EXPECT_EQ(r565[0] | (r565[1] << 8), (31 << 11) | (32 << 5) | 8);
  const std::uint8_t* idx = palette.table_as(g::kFmtIndex8);
  EXPECT_EQ(idx[0], 0);
  EXPECT_EQ(idx[1], 0);
  palette.set_rgba(words, 1);
  // Setting the entries again drops the cached table.
  EXPECT_EQ(palette.tableFormat, 0);
}

TEST(Palette, NearestEntry) {
  Palette palette;
  EXPECT_EQ(palette.nearest(0x123456), 0);
  const std::uint32_t words[4] = {0xFF000000u, 0xFF808080u, 0xFF404040u, 0xFF404040u};
  palette.set_rgba(words, 4);
  // 0x414141 is a squared distance of 3 from both entry 2 and entry 3, and the lower index wins.
  EXPECT_EQ(palette.nearest(0x414141), 2);  // the earlier of two equal entries
  EXPECT_EQ(palette.nearest(0x404040), 2);
  EXPECT_EQ(palette.nearest(0x7F807F), 1);
  // 100 or more away from every entry (squared 10000): index 0, though entry 1 is closer.
  EXPECT_EQ(palette.nearest(0xFFFFFF), 0);
  const std::uint32_t far[2] = {0xFF000000u, 0xFFC8C8C8u};
  palette.set_rgba(far, 2);
  // 0x646464 is 100 per channel from both entries, 30000 squared, and the result is index 0.
  EXPECT_EQ(palette.nearest(0x646464), 0);
}

TEST(PelFmt, CopiesOwnTheirPalette) {
  Palette palette;
  const std::uint32_t words[1] = {0xFF0A0B0Cu};
  palette.set_rgba(words, 1);
  PelFmt borrowed(g::kFmtIndex8, &palette);
  EXPECT_FALSE(borrowed.owns);
  // The copy gets its own palette even though the source only borrowed one.
  PelFmt copy(borrowed);
  EXPECT_TRUE(copy.owns);
  EXPECT_NE(copy.palette, &palette);
  // Assigning the format to itself must keep the palette intact.
  copy.assign(copy);
  EXPECT_EQ(copy.palette->count, 1);
  EXPECT_EQ(copy.convert(0, g::kFmtRgb888), 0x0A0B0Cu);
  EXPECT_EQ(copy.convert(1, g::kFmtRgb888), 0u);  // past the palette
  // from_rgba maps a colour to the nearest palette index, here entry 0, which is 1 away in one
  // channel.
  EXPECT_EQ(copy.from_rgba(0xFF0A0B0Du), 0u);
  // Assigning a format without a palette drops the owned palette.
  copy.assign(PelFmt(g::kFmtRgb565));
  EXPECT_EQ(copy.palette, nullptr);
  EXPECT_EQ(copy.convert(0xF800, g::kFmtRgbx8888), 0xFF0000u);
  EXPECT_EQ(copy.from_rgba(0xFF00FF00u), 0x07E0u);
}

}  // namespace
