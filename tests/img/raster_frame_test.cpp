// The raster-operation frame: dispatch by format, the target's clip rectangle, rectangles that
// reach outside an image, locks released when an operation throws, the factory; and the named
// cases of the per-pixel rules and of the free lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "img/raster.h"
#include "tavol/exception.h"

namespace g = tavol::g;

namespace {

using u32 = std::uint32_t;

// The fill covers pitch * h bytes, so any bytes past each row's pixels are set too, and bytes_of
// compares them.
void make(g::ImageRow& image, int id, int w, int h, std::uint8_t fill) {
  image.create(w, h, g::PelFmt(id));
  std::memset(image.pixels, fill, static_cast<std::size_t>(image.pitch) * h);
}

// Copies only the pixel's pixel_bytes[id] bytes into the start of a zeroed word, so a 2- or 3-byte
// pixel leaves the rest of v at 0.
u32 pixel(const g::ImageRow& image, int x, int y) {
  u32 v = 0;
  const int bytes = g::pixel_bytes[image.fmt.id];
  std::memcpy(&v, image.pixels + static_cast<std::ptrdiff_t>(y) * image.pitch + x * bytes, static_cast<std::size_t>(bytes));
  return v;
}

// Writes only the low-address pixel_bytes[id] bytes of v, so bits beyond the pixel's size are
// dropped.
void set_pixel(g::ImageRow& image, int x, int y, u32 v) {
  const int bytes = g::pixel_bytes[image.fmt.id];
  std::memcpy(image.pixels + static_cast<std::ptrdiff_t>(y) * image.pitch + x * bytes, &v, static_cast<std::size_t>(bytes));
}

// Covers pitch * height bytes, so a comparison also catches writes into row padding.
std::vector<std::uint8_t> bytes_of(const g::ImageRow& image) {
  return std::vector<std::uint8_t>(image.pixels, image.pixels + static_cast<std::size_t>(image.pitch) * image.height);
}

// Passes only if f throws a tavol::Exception whose message is exactly "NOT IMPLEMENTED". A call
// that returns normally is a failure. Other exception types are not caught here.
void expect_not_implemented(const std::function<void()>& f) {
  try {
    f();
    ADD_FAILURE() << "no exception";
  } catch (const tavol::Exception& e) {
    EXPECT_STREQ(e.what(), "NOT IMPLEMENTED");
  }
}

// A row image that counts its locks and can refuse one.
class CountingImage : public g::ImageRow {
 public:
  // failNext refuses one lock and then clears itself, so the next attempt succeeds. open counts
  // only locks that the base class actually granted.
  void lock(Lock& l, const g::Rect* r, int mode) override {
    if (failNext) {
      failNext = false;
      tavol::throw_exception("lock refused");
    }
    g::ImageRow::lock(l, r, mode);
    ++open;
    lastLock = l.rect;
  }
  // Every unlock reaching this override lowers the count, so open returns to 0 only when each
  // granted lock has been released.
  void unlock(Lock& l) override {
    --open;
    g::ImageRow::unlock(l);
  }
  int open = 0;
  bool failNext = false;
  g::Rect lastLock;
};

// ---- dispatch ----

TEST(RasterFrame, PaletteDecidesWhateverTheId) {
  // The id says Rgbx8888, but the palette makes the target palettised. fill is then refused, and
  // an assign from a non-8-bit source leaves all 64 bytes untouched.
  g::Palette palette;
  const u32 words[2] = {0xFF0000FFu, 0xFF00FF00u};
  palette.set_rgba(words, 2);
  g::ImageRow target;
  target.create(4, 4, g::PelFmt(g::kFmtRgbx8888, &palette));
  std::memset(target.pixels, 0x11, 64);
  const auto before = bytes_of(target);
  expect_not_implemented([&] { target.fill(0, nullptr); });
  g::ImageRow source;
  make(source, g::kFmtRgb565, 2, 2, 0x77);
  target.assign(0, 0, &source, nullptr);  // palettised target, source not 8-bit: nothing
  EXPECT_EQ(bytes_of(target), before);
}

TEST(RasterFrame, FormatsWithoutSlotsAreLeftAlone) {
  // The image is created as Rgb565 so that it has 8 bytes of pixels. Its id is then changed to one
  // with no slot, and both fill and assign must leave those bytes at 0x5A.
  for (int id : {0, 12}) {
    g::ImageRow image;
    image.create(2, 2, g::PelFmt(g::kFmtRgb565));
    std::memset(image.pixels, 0x5A, 8);
    image.fmt.id = id;
    image.fill(0, nullptr);
    g::ImageRow source;
  make(source, g::kFmtRgb565, 2, 2, 1);
    image.assign(0, 0, &source, nullptr);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(image.pixels[i], 0x5A);
  }
  // Targets of format 10 and 11: assign and draw leave them, the others refuse.
  g::ImageRow t16;
  make(t16, g::kFmt16, 3, 3, 0x33);
  g::ImageRow src;
  make(src, g::kFmtRgb888, 3, 3, 0x44);
  t16.assign(0, 0, &src, nullptr);
  // A 2-byte pixel still at 0x3333 shows that the assign from Rgb888 wrote nothing.
  EXPECT_EQ(pixel(t16, 1, 1), 0x3333u);
  expect_not_implemented([&] { t16.fill(1, nullptr); });
}

TEST(RasterFrame, EightBitSourcesAndTargets) {
  g::ImageRow grey;
  make(grey, g::kFmtIndex8, 4, 3, 0);
  // Even positions hold their own index and odd positions hold 0x34, the low byte of the key set
  // below.
  for (int i = 0; i < 12; ++i) grey.pixels[i] = static_cast<std::uint8_t>(i % 2 ? 0x34 : i);
  g::ImageRow rgb;
  make(rgb, g::kFmtRgb565, 4, 3, 0xAB);
  const auto before = bytes_of(rgb);
  expect_not_implemented([&] { rgb.assign(0, 0, &grey, nullptr); });
  EXPECT_EQ(bytes_of(rgb), before);
  g::ImageRow target;
  make(target, g::kFmtIndex8, 4, 3, 0xEE);
  expect_not_implemented([&] { target.fill(1, nullptr); });
  // Odd pixels equal the key's low byte, so they are skipped and the target keeps 0xEE there. Even
  // pixels are copied as their index.
  grey.set_key(0x1234);  // compared by its low byte
  target.assign(0, 0, &grey, nullptr);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(target.pixels[i], i % 2 ? 0xEE : i) << i;
}

// ---- rectangles ----

TEST(RasterFrame, ClipRectangleNarrowsTheTarget) {
  g::ImageRow target;
  make(target, g::kFmtRgbx8888, 120, 120, 0);
  target.clipOn = 1;
  target.clipRect = g::Rect{10, 10, 100, 100};
  g::ImageRow source;
  source.create(50, 50, g::PelFmt(g::kFmtRgbx8888));
  // Every source value is at least 1, so a zero target pixel means nothing was written there.
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 50; ++x) set_pixel(source, x, y, static_cast<u32>(y * 256 + x + 1));
  target.assign(0, 0, &source, nullptr);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 120; ++x) {
      // The clip runs to 100, but the 50 x 50 source placed at 0,0 ends at 50. The written area is
      // therefore the overlap from 10 up to 50 on each axis.
      const bool in = x >= 10 && x < 50 && y >= 10 && y < 50;
      ASSERT_EQ(pixel(target, x, y), in ? static_cast<u32>(y * 256 + x + 1) : 0u) << x << "," << y;
    }
  // A rectangle wholly outside the clip: nothing runs.
  target.clipRect = g::Rect{110, 110, 120, 120};
  const auto before = bytes_of(target);
  target.assign(0, 0, &source, nullptr);
  const g::Rect corner{0, 0, 50, 50};
  target.fill(0xFFFFFFFF, &corner);
  EXPECT_EQ(bytes_of(target), before);
  // A null rectangle is the whole image, clipped.
  target.fill(0x01020304, nullptr);
  EXPECT_EQ(pixel(target, 110, 110), 0x01020304u);
  EXPECT_EQ(pixel(target, 109, 110), 0u);
}

TEST(RasterFrame, SourceClipDoesNotMoveTheTarget) {
  g::ImageRow target;
  make(target, g::kFmtRgb565, 8, 8, 0);
  g::ImageRow source;
  make(source, g::kFmtRgb565, 4, 4, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) set_pixel(source, x, y, static_cast<u32>(0x100 * y + x + 1));
  source.clipOn = 1;
  source.clipRect = g::Rect{2, 2, 4, 4};
  // The source clip does not restrict what is read. All 16 source pixels land at 3,1, as the loop
  // below checks.
  target.assign(3, 1, &source, nullptr);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(pixel(target, 3 + x, 1 + y), static_cast<u32>(0x100 * y + x + 1));
}

// The target is 6 x 5. A 4 x 4 source at 3,3 would reach column 7, and so would the rectangle
// "wide". "beyond" reaches column 5 of a 4-wide source. Each throws before writing, which the byte
// comparison confirms.
TEST(RasterFrame, RectanglesReachingOutsideAreRefused) {
  g::ImageRow target;
  make(target, g::kFmtRgb888, 6, 5, 0x10);
  g::ImageRow source;
  make(source, g::kFmtRgb888, 4, 4, 0x20);
  const auto before = bytes_of(target);
  EXPECT_THROW(target.assign(3, 3, &source, nullptr), tavol::Exception);
  EXPECT_THROW(target.assign(-1, 0, &source, nullptr), tavol::Exception);
  const g::Rect beyond{2, 2, 5, 4};
  EXPECT_THROW(target.assign(0, 0, &source, &beyond), tavol::Exception);
  const g::Rect wide{4, 0, 7, 2};
  EXPECT_THROW(target.fill(0, &wide), tavol::Exception);
  EXPECT_EQ(bytes_of(target), before);
  // Empty rectangles write nothing, wherever they are.
  const g::Rect none{9, 9, 9, 20};
  target.fill(0, &none);
  target.assign(0, 0, &source, &none);
  EXPECT_EQ(bytes_of(target), before);
  EXPECT_THROW(target.assign(0, 0, nullptr, nullptr), tavol::Exception);
}

TEST(RasterFrame, ApplyToRectTakesTheSourceSizeAndClips) {
  g::ImageRow target;
  make(target, g::kFmtRgbx8888, 10, 10, 0);
  g::ImageRow source;
  make(source, g::kFmtRgbx8888, 6, 6, 0);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) set_pixel(source, x, y, static_cast<u32>(y * 16 + x + 1));
  target.clipOn = 1;
  target.clipRect = g::Rect{4, 5, 10, 10};
  g::ImageContext& ctx = target.context();
  g::BOp* op = ctx.create_assign();
  const g::Rect src{1, 1, 5, 5};
  // The 4 x 4 source rectangle sets the size, so the target area is 2,3 to 6,7. Clipping by 4,5
  // leaves x 4 to 5 and y 5 to 6. For example, target 4,5 takes source 3,3, whose value is 3 * 16
  // + 3 + 1 = 52.
  target.apply_to_rect(g::Rect{2, 3, 100, 100}, &source, &src, *op);  // only the corner matters
  // An operation made by the context is given back through release once it has been applied.
  ctx.release(op);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) {
      const bool in = x >= 4 && x < 6 && y >= 5 && y < 7;
      EXPECT_EQ(pixel(target, x, y), in ? static_cast<u32>((y - 3 + 1) * 16 + (x - 2 + 1) + 1) : 0u) << x << "," << y;
    }
}

// ---- locks ----

TEST(RasterFrame, AThrowingLockLeavesNothingLocked) {
  CountingImage target;
  target.create(4, 4, g::PelFmt(g::kFmtRgba8888));
  CountingImage source;
  source.create(4, 4, g::PelFmt(g::kFmtRgb565));
  source.failNext = true;
  // The source refuses its lock. The counts show that any lock already granted on either image was
  // released when the exception left assign.
  EXPECT_THROW(target.assign(0, 0, &source, nullptr), tavol::Exception);
  EXPECT_EQ(target.open, 0);
  EXPECT_EQ(source.open, 0);
  // failNext cleared itself, so this second assign succeeds, and both images end with no open
  // lock.
  target.assign(0, 0, &source, nullptr);
  EXPECT_EQ(target.open, 0);
  EXPECT_EQ(source.open, 0);
  // Zero-size rectangles still take and release both locks.
  const g::Rect none{1, 1, 1, 3};
  target.assign(0, 0, &source, &none);
  EXPECT_EQ(target.open, 0);
}

// ---- the factory ----

TEST(ImageContext, CreatesWithTheirDataAndReleases) {
  // Two temporary images return the same context, so the context is shared rather than owned per
  // image.
  g::ImageContext& ctx = g::ImageRow().context();
  EXPECT_EQ(&ctx, &g::ImageRow().context());
  int x = 5;
  EXPECT_EQ(ctx.pass_through(&x), &x);
  ctx.discard(&x, &x);
  ctx.release(nullptr);
  const std::int32_t point[2] = {3, -4};
  // point supplies x and y. The colour, length and pattern are stored as given.
  g::UOpHLineStd* h = ctx.create_hline(7, point, 9, 0xF0);
  EXPECT_EQ(h->color, 7u);
  EXPECT_EQ(h->x, 3);
  EXPECT_EQ(h->y, -4);
  EXPECT_EQ(h->length, 9);
  EXPECT_EQ(h->pattern, 0xF0u);
  ctx.release(h);
  const float ends[4] = {1.5f, 2.5f, 3.5f, 4.5f};
  g::UOpLineStd* l = ctx.create_line(9, ends, 42);
  // ends hold x0, y0, x1, y1 in that order, so ends[2], which is 3.5, becomes x1.
  EXPECT_EQ(l->x1, 3.5f);
  EXPECT_EQ(l->param, 42);
  ctx.release(l);
  g::BOpAlphaK* k = ctx.create_alpha_k(-7);
  // A negative k is stored unchanged.
  EXPECT_EQ(k->k, -7);
  ctx.release(k);
}

// ---- named cases of the rules ----

// One source pixel through an operation onto one target pixel.
u32 one_pixel(g::BOp* (*create)(g::ImageContext&, int), int k, int targetId, u32 t, int sourceId, u32 s) {
  g::ImageRow target;
  make(target, targetId, 1, 1, 0);
  set_pixel(target, 0, 0, t);
  g::ImageRow source;
  make(source, sourceId, 1, 1, 0);
  set_pixel(source, 0, 0, s);
  g::ImageContext& ctx = target.context();
  g::BOp* op = create(ctx, k);
  target.apply_at(0, 0, &source, nullptr, *op);
  ctx.release(op);
  return pixel(target, 0, 0);
}

u32 alpha_k_one(int targetId, u32 t, int sourceId, u32 s, int k) {
  // The lambdas capture nothing, so they convert to the function pointer that one_pixel takes.
  return one_pixel([](g::ImageContext& c, int kk) -> g::BOp* { return c.create_alpha_k(kk); }, k, targetId, t, sourceId, s);
}

u32 draw_one(int targetId, u32 t, int sourceId, u32 s) {
  return one_pixel([](g::ImageContext& c, int) -> g::BOp* { return c.create_draw(); }, 0, targetId, t, sourceId, s);
}

TEST(RasterRules, ConstantAlphaNamedCases) {
  // White over white gives 254 for k 1 to 254 and, in the direct form, 255.
  for (int k : {1, 100, 254}) EXPECT_EQ(alpha_k_one(g::kFmtRgbx8888, 0xFFFFFF, g::kFmtRgbx8888, 0xFFFFFF, k) & 0xFF, 254u);
  EXPECT_EQ(alpha_k_one(g::kFmtRgbx8888, 0xFFFFFF, g::kFmtRgbx8888, 0xFFFFFF, 255) & 0xFF, 254u);
  EXPECT_EQ(alpha_k_one(g::kFmtRgb888, 0xFFFFFF, g::kFmtRgbx8888, 0xFFFFFF, 255), 0xFFFFFFu);
  // Black under white at k 128 gives 127, not 128.
  EXPECT_EQ(alpha_k_one(g::kFmtRgbx8888, 0x000000, g::kFmtRgbx8888, 0xFFFFFF, 128) & 0xFF, 127u);
  // k = 256 keeps an Rgba8888 target's alpha; 255 takes the source's.
  EXPECT_EQ(alpha_k_one(g::kFmtRgba8888, 0x40000000, g::kFmtRgba8888, 0x80123456, 256), 0x40123456u);
  EXPECT_EQ(alpha_k_one(g::kFmtRgba8888, 0x40000000, g::kFmtRgba8888, 0x80123456, 255), 0x80123456u);
  EXPECT_EQ(alpha_k_one(g::kFmtRgbx8888, 0x00000000, g::kFmtRgba8888, 0x80123456, 255), 0x80123456u);
  // Rgb565 into Rgb565 rounds once: 31, 63, 31 over 0 at k = 255 gives 30, 62, 30.
  EXPECT_EQ(alpha_k_one(g::kFmtRgb565, 0, g::kFmtRgb565, 0xFFFF, 255), (30u << 11) | (62u << 5) | 30u);
  // k = 100, target field 20, source 10: one shift gives 16, the shortcut form 15.
  EXPECT_EQ(alpha_k_one(g::kFmtRgb565, 20, g::kFmtRgb565, 10, 100), 16u);
  EXPECT_EQ(alpha_k_one(g::kFmtRgba5551, 20, g::kFmtRgba5551, 10, 100), 15u);
  // k = 128 into Rgba5551 (alpha 1, 20, 31, 0) under (10, 0, 31): 15, 15, 15, alpha kept.
  EXPECT_EQ(alpha_k_one(g::kFmtRgba5551, 0x8000 | (20 << 10) | (31 << 5), g::kFmtRgbx5551, (10 << 10) | 31, 128),
            0x8000u | (15u << 10) | (15u << 5) | 15u);
}

TEST(RasterRules, DrawNamedCases) {
  // Alpha 0x80 blends 200 over 100 and gives 150, halfway between them.
  EXPECT_EQ(draw_one(g::kFmtRgbx8888, 0x00000064, g::kFmtRgba8888, 0x800000C8) & 0xFF, 150u);
  // Alpha 254 puts 255 over 0 and gives 253. The next case, alpha 1, puts 0 over 255 and gives
  // 254.
  EXPECT_EQ(draw_one(g::kFmtRgbx8888, 0x00000000, g::kFmtRgba8888, 0xFE0000FF) & 0xFF, 253u);
  EXPECT_EQ(draw_one(g::kFmtRgbx8888, 0x000000FF, g::kFmtRgba8888, 0x01000000) & 0xFF, 254u);
  // A zero alpha leaves the target word whole. A full alpha replaces every byte, including the
  // target's byte 3.
  EXPECT_EQ(draw_one(g::kFmtRgbx8888, 0x11223344, g::kFmtRgba8888, 0x00FFFFFF), 0x11223344u);
  EXPECT_EQ(draw_one(g::kFmtRgbx8888, 0x11223344, g::kFmtRgba8888, 0xFF010203), 0xFF010203u);
  // An Rgba4444 pixel with alpha 8 blends with 136: red 2 (34) over 10 gives 22.
  EXPECT_EQ((draw_one(g::kFmtRgba8888, 0x000A0000, g::kFmtRgba4444, 0x8200) >> 16) & 0xFF, 22u);
  // Replacing from Rgba5551 into Rgbx8888 leaves byte 3.
  EXPECT_EQ(draw_one(g::kFmtRgbx8888, 0x7F000000, g::kFmtRgba5551, 0xFFFF), 0x7FFFFFFFu);
}

// ---- free lines ----

std::vector<std::pair<int, int>> drawn(const float (&ends)[4], const g::Rect* clip = nullptr) {
  g::ImageRow image;
  make(image, g::kFmtRgb565, 8, 6, 0);
  g::ImageContext& ctx = image.context();
  g::UOpLineStd* op = ctx.create_line(0xFFFF, ends, 0);
  op->dst = &image;
  op->dst_rect = clip;
  image.apply(*op);
  ctx.release(op);
  std::vector<std::pair<int, int>> out;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x)
      if (pixel(image, x, y)) out.emplace_back(x, y);
  return out;
}

using Pixels = std::vector<std::pair<int, int>>;

TEST(FreeLine, NamedCases) {
  EXPECT_EQ(drawn({0, 0, 4, 2}), (Pixels{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}));
  // Swapping the ends gives the same pixels.
  EXPECT_EQ(drawn({4, 2, 0, 0}), (Pixels{{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}}));
  EXPECT_EQ(drawn({1, 0, 2, 3}), (Pixels{{1, 0}, {1, 1}, {1, 2}, {2, 3}}));
  // Ends at pixel centres, 0.5 to 3.5, cover exactly columns 0 to 3 of row 0.
  EXPECT_EQ(drawn({0.5f, 0.5f, 3.5f, 0.5f}), (Pixels{{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
  // A segment lying within pixel 3,1 sets only that pixel.
  EXPECT_EQ(drawn({3.2f, 1.0f, 3.8f, 1.3f}), (Pixels{{3, 1}}));
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // A NaN or infinite end draws nothing, and so does a line lying wholly above and to the left of
  // the image.
  EXPECT_TRUE(drawn({nan, 0, 3, 3}).empty());
  EXPECT_TRUE(drawn({0, 0, 3, nan}).empty());
  EXPECT_TRUE(drawn({0, 0, inf, 3}).empty());
  EXPECT_TRUE(drawn({-5, -5, -1, -1}).empty());
  const g::Rect clip{2, 1, 6, 5};
  // Crossing the clip's top edge in its last column: drawn from that edge on.
  EXPECT_EQ(drawn({5, -3, 5, 2}, &clip), (Pixels{{5, 1}, {5, 2}}));
}

TEST(FreeLine, NeverWritesOutsideTheClip) {
  std::mt19937 rng(4242);
  std::uniform_real_distribution<float> coord(-30.0f, 40.0f);
  const g::Rect clip{3, 2, 17, 13};
  for (int i = 0; i < 3000; ++i) {
    g::ImageRow image;
  make(image, g::kFmtRgb888, 20, 16, 0);
    // The coordinates range well beyond the 20 x 16 image. Every third line has x1 within about
    // 4e-5 of 10, which tests ends that sit close to a pixel-boundary coordinate.
    const float ends[4] = {coord(rng), coord(rng), i % 3 ? coord(rng) : 10.0f + coord(rng) * 1e-6f, coord(rng)};
    g::ImageContext& ctx = image.context();
    g::UOpLineStd* op = ctx.create_line(0xFFFFFF, ends, 0);
    op->dst = &image;
    op->dst_rect = &clip;
    image.apply(*op);
    ctx.release(op);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 20; ++x)
        if (pixel(image, x, y)) {
          // The clip is half-open: x from 3 up to 16 and y from 2 up to 12 may be written.
          ASSERT_TRUE(x >= 3 && x < 17 && y >= 2 && y < 13) << x << "," << y << " line " << i;
        }
  }
}

}  // namespace
