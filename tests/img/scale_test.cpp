// The scaler: whole-factor reductions against numpy's floored block mean; every other factor and
// edge mode, keyed and not, against a model written from the rules; nearest neighbour; the
// entry points' copying, keying and refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "img/raster.h"
#include "img/scale.h"
#include "img_test_util.h"
#include "pel_model.h"
#include "tavol/exception.h"

namespace g = tavol::g;
using namespace pel_model;

namespace {

// A picture of values of format id `id`, row by row.
struct Pic {
  // The scale tests' picture: pixel values by format id, with no palette or key.
  int id = 0, w = 0, h = 0;
  std::vector<uint32_t> px;
  uint32_t& at(int x, int y) { return px[static_cast<std::size_t>(y) * w + x]; }
  // This const overload serves the model scaler.
  uint32_t at(int x, int y) const { return px[static_cast<std::size_t>(y) * w + x]; }
};

uint32_t value_mask(int id) { return g::pixel_bytes[id] == 4 ? 0xFFFFFFFFu : (1u << (8 * g::pixel_bytes[id])) - 1; }

Pic random_pic(int id, int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  Pic p{id, w, h, {}};
  for (int i = 0; i < w * h; ++i) p.px.push_back(static_cast<uint32_t>(rng()) & value_mask(id));
  return p;
}

// An image holding the picture, top-down or bottom-up with padded rows.
struct Held {
  // Rows are padded by 3 bytes pre-filled with 0xCD. Bottom-up images point at the last row with a
  // negative pitch, and the buffer is declared before the image that points into it.
  Held(const Pic& p, bool bottomUp) : rowBytes(p.w * g::pixel_bytes[p.id] + 3), buffer(static_cast<std::size_t>(rowBytes) * p.h, 0xCD),
        image(p.w, p.h, g::PelFmt(p.id), bottomUp ? buffer.data() + static_cast<std::size_t>(rowBytes) * (p.h - 1) : buffer.data(),
              bottomUp ? -rowBytes : rowBytes) {
    for (int y = 0; y < p.h; ++y)
      for (int x = 0; x < p.w; ++x) {
        const uint32_t v = p.at(x, y);
        std::memcpy(image.pixels + static_cast<std::ptrdiff_t>(y) * image.pitch + x * g::pixel_bytes[p.id], &v,
                    static_cast<std::size_t>(g::pixel_bytes[p.id]));
      }
  }
  int rowBytes;
  std::vector<std::uint8_t> buffer;
  g::ImageRow image;
};

// Reads any image, including ones scale_from allocated, using that image's own format id, size and
// pitch.
Pic pic_of(const g::ImageRow& image) {
  Pic p{image.fmt.id, image.width, image.height, {}};
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      uint32_t v = 0;
      std::memcpy(&v, image.pixels + static_cast<std::ptrdiff_t>(y) * image.pitch + x * g::pixel_bytes[p.id],
                  static_cast<std::size_t>(g::pixel_bytes[p.id]));
      p.px.push_back(v);
    }
  return p;
}

// The channels of a type, alpha last when it has one.
std::vector<Field> channels(int id) {
  // The order r, gr, b, then alpha is also the order in which channels are written for numpy and
  // read back.
  const Layout& l = kLayouts[id];
  std::vector<Field> out{l.r, l.gr, l.b};
  if (l.a.bits) out.push_back(l.a);
  return out;
}

// Compares colour and alpha, not the x bits (which the mean leaves unspecified).
uint32_t significant(int id, uint32_t v) { return v & value_mask(id) & ~kLayouts[id].pad; }

// The same masking as above, applied to every pixel.
std::vector<uint32_t> significant(const Pic& p) {
  std::vector<uint32_t> out;
  for (uint32_t v : p.px) out.push_back(significant(p.id, v));
  return out;
}

// ---- numpy ----

TEST(ScaleNumpy, WholeFactorReductionsAreFlooredBlockMeans) {
  struct Job {
    int id, w, h, tw, th, mode;
    bool bottomUp;
  };
  std::vector<Job> jobs;
  int n = 0;
  // Each format gets four jobs with factors 2x2, 3x3, 1x3 and 10x10, all whole. n cycles the mode
  // through 1 to 4.
  for (int id = 1; id <= 8; ++id) {
    jobs.push_back({id, 16, 12, 8, 6, 1 + n++ % 4, false});
    jobs.push_back({id, 15, 12, 5, 4, 1 + n++ % 4, true});
    jobs.push_back({id, 12, 9, 12, 3, 1 + n++ % 4, false});  // the width keeps its size
    jobs.push_back({id, 30, 20, 3, 2, 1 + n++ % 4, true});
  }
  tavol_test::TempDir dir;
  std::string manifest;
  std::vector<Pic> results;
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    const Job& job = jobs[j];
    const Pic src = random_pic(job.id, job.w, job.h, 1000 + static_cast<unsigned>(j));
    Held held(src, job.bottomUp);
    g::ImageRow target;
    target.scale_from(held.image, job.tw, job.th, job.mode);
    results.push_back(pic_of(target));
    const std::vector<Field> ch = channels(job.id);
    std::string in;
    // Each pixel's channels are written as consecutive 16-bit values in the host's byte order.
    for (uint32_t v : src.px)
      for (Field f : ch) {
        const std::uint16_t c = static_cast<std::uint16_t>(get(v, f));
        in.append(reinterpret_cast<const char*>(&c), 2);
      }
    tavol_test::write_file(dir / ("j" + std::to_string(j) + ".in"), in);
    // Each manifest line holds the job name, source width and height, block width and height, and
    // channel count.
    manifest += "j" + std::to_string(j) + " " + std::to_string(job.w) + " " + std::to_string(job.h) + " " +
                std::to_string(job.w / job.tw) + " " + std::to_string(job.h / job.th) + " " + std::to_string(ch.size()) + "\n";
  }
  tavol_test::write_file(dir / "manifest", manifest);
  const std::string line = img_test::python() + " " TEST_SOURCE_DIR "/img/block_mean.py " + dir.path();
  // The script must exit with 0 before any output is read.
  ASSERT_EQ(std::system(line.c_str()), 0) << line;
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    const Job& job = jobs[j];
    SCOPED_TRACE("format " + std::to_string(job.id) + " " + std::to_string(job.w) + "x" + std::to_string(job.h) + " to " +
                 std::to_string(job.tw) + "x" + std::to_string(job.th));
    const std::string out = tavol_test::read_file(dir / ("j" + std::to_string(j) + ".out"));
    const std::vector<Field> ch = channels(job.id);
    // The output must hold exactly tw * th pixels of ch.size() 16-bit channel values.
    ASSERT_EQ(out.size(), static_cast<std::size_t>(job.tw) * job.th * ch.size() * 2);
    std::vector<uint32_t> want;
    for (int i = 0; i < job.tw * job.th; ++i) {
      uint32_t v = 0;
      for (std::size_t c = 0; c < ch.size(); ++c) {
        std::uint16_t m;
        std::memcpy(&m, out.data() + (static_cast<std::size_t>(i) * ch.size() + c) * 2, 2);
        // put places each channel value in its field. Only significant bits are compared, since
        // pad bits stay 0 here.
        v |= put(m, ch[c]);
      }
      want.push_back(v);
    }
    EXPECT_EQ(significant(results[j]), want);
  }
}

// ---- the model ----

struct Sum {
  // Per-channel sums at 65536 times a channel's value, plus the number of samples that
  // contributed.
  long long c[4] = {0, 0, 0, 0};
  int count = 0;
};

struct ModelScaler {
  const Pic& src;
  int mode;
  bool keyed;
  uint32_t voidColor;
  std::vector<Field> ch;

  // Only a keyed source has void pixels: those equal to voidColor outside the pad bits.
  bool is_void(uint32_t v) const {
    return keyed && ((v ^ voidColor) & value_mask(src.id) & ~kLayouts[src.id].pad) == 0;
  }
  // Mode 2 wraps x, 3 wraps y and 4 wraps both; any other mode wraps neither.
  bool wrapX() const { return mode == 2 || mode == 4; }
  bool wrapY() const { return mode == 3 || mode == 4; }
  // The neighbour index after i on an axis of the size: wrapping to 0, or (our rule) the last
  // index itself for an axis that does not wrap.
  static int next(int i, int size, bool wrap) { return i + 1 < size ? i + 1 : (wrap ? 0 : i); }
  uint32_t px(int x, int y) const { return src.at(x, y); }

  // A whole pixel at full weight, scaled by 65536 to match add2 and add4. Void pixels add nothing
  // and are not counted.
  void add(Sum& s, uint32_t p) const {
    if (is_void(p)) return;
    for (std::size_t c = 0; c < ch.size(); ++c) s.c[c] += static_cast<long long>(get(p, ch[c])) * 65536;
    ++s.count;
  }
  // w is p1's 16.16 weight; w = 0x4000 gives p0 three quarters. A void pixel hands its weight to
  // the other, and two voids add nothing.
  void add2(Sum& s, uint32_t p0, uint32_t p1, long long w) const {
    const bool v0 = is_void(p0), v1 = is_void(p1);
    if (v0 && v1) return;
    if (v0) w = 65536;
    else if (v1) w = 0;
    for (std::size_t c = 0; c < ch.size(); ++c) s.c[c] += get(p0, ch[c]) * (65536 - w) + get(p1, ch[c]) * w;
    ++s.count;
  }
  // Bilinear blending: wt and wb weight the right pixel of the top (a, b) and bottom (c0, d)
  // pairs, and wy weights the bottom row. A void pair passes all vertical weight to the other row,
  // and four voids add nothing. The final >> 16 returns the sum to the 65536 scale.
  void add4(Sum& s, uint32_t a, uint32_t b, uint32_t c0, uint32_t d, long long wx, long long wy) const {
    long long wt = wx, wb = wx;
    const bool va = is_void(a), vb = is_void(b), vc = is_void(c0), vd = is_void(d);
    if (va && vb) wy = 65536;
    else if (va) wt = 65536;
    else if (vb) wt = 0;
    if (vc && vd) {
      if (wy == 65536) return;
      wy = 0;
    } else if (vc) {
      wb = 65536;
    } else if (vd) {
      wb = 0;
    }
    for (std::size_t c = 0; c < ch.size(); ++c) {
      const long long top = get(a, ch[c]) * (65536 - wt) + get(b, ch[c]) * wt;
      const long long bottom = get(c0, ch[c]) * (65536 - wb) + get(d, ch[c]) * wb;
      s.c[c] += (top * (65536 - wy) + bottom * wy) >> 16;
    }
    ++s.count;
  }
  // The integer part of a position and its neighbour on an axis.
  static void axis(long long pos, int size, bool wrap, int& at, int& nb) {
    // A wrapping axis folds an index past the end back once by size. The neighbour then comes from
    // next.
    at = static_cast<int>(pos >> 16);
    if (wrap && at >= size) at -= size;
    nb = next(at, size, wrap);
  }
  uint32_t flush(Sum& s) const {
    // An empty sum gives voidColor. Otherwise each channel is the floored mean shifted down by 16
    // and masked to its field, with pad bits 0.
    if (s.count == 0) return voidColor;
    uint32_t v = 0;
    for (std::size_t c = 0; c < ch.size(); ++c) v |= put(static_cast<uint32_t>((s.c[c] / s.count) >> 16) & ((1u << ch[c].bits) - 1), ch[c]);
    return v;
  }

  Pic run(int tw, int th) const {
    Pic out{src.id, tw, th, {}};
    // Source pixels per target pixel, in 16.16 fixed point.
    const long long stepX = (static_cast<long long>(src.w) << 16) / tw, stepY = (static_cast<long long>(src.h) << 16) / th;
    // When both axes reduce by whole factors (or keep their size) and neither is one pixel wide,
    // block sums are used.
    const bool box = stepX % 65536 == 0 && stepY % 65536 == 0 && src.w > 1 && src.h > 1;
    // A non-wrapping axis that enlarges, or that keeps its size while the other axis rules out box
    // mode, spans size - 1. Its last sample then lands on the last pixel; other axes span the full
    // size.
    const int ex = box || wrapX() || stepX > 65536 ? src.w : src.w - 1;
    const int ey = box || wrapY() || stepY > 65536 ? src.h : src.h - 1;
    // The j-th boundary is floor(j * e * 65536 / size). For 2 to 5 wrapping, j = 1 gives 26214 and
    // j = 4 gives 104857, which is pixel 1 at fraction 39321. Not wrapping, e = 1 and j = 4 gives
    // 52428 = 0xCCCC.
    auto edge = [](long long j, int e, int size) { return j == 0 ? 0 : (j * e * 65536) / size; };
    for (int i = 0; i < th; ++i) {
      const long long y0 = edge(i, ey, th), y1 = edge(i + 1, ey, th);
      for (int j = 0; j < tw; ++j) {
        const long long x0 = edge(j, ex, tw), x1 = edge(j + 1, ex, tw);
        Sum s;
        if (box) {
          // Sums every pixel in the half-open block between the boundaries.
          for (long long r = y0 >> 16; r < y1 >> 16; ++r)
            for (long long k = x0 >> 16; k < x1 >> 16; ++k) add(s, px(static_cast<int>(k), static_cast<int>(r)));
        } else {
          // First the corner sample at (x0, y0). Next each whole column up to x1 is blended
          // vertically at y0's fraction. Then for each whole row up to y1, the left edge is
          // blended horizontally and the inner pixels are added at full weight.
          int xa, xb, ya, yb;
          axis(x0, src.w, wrapX(), xa, xb);
          axis(y0, src.h, wrapY(), ya, yb);
          add4(s, px(xa, ya), px(xb, ya), px(xa, yb), px(xb, yb), x0 & 0xFFFF, y0 & 0xFFFF);
          for (long long k = (x0 >> 16) + 1; k <= (x1 - 1) >> 16; ++k) add2(s, px(static_cast<int>(k), ya), px(static_cast<int>(k), yb), y0 & 0xFFFF);
          for (long long r = (y0 >> 16) + 1; r <= (y1 - 1) >> 16; ++r) {
            add2(s, px(xa, static_cast<int>(r)), px(xb, static_cast<int>(r)), x0 & 0xFFFF);
            for (long long k = (x0 >> 16) + 1; k <= (x1 - 1) >> 16; ++k) add(s, px(static_cast<int>(k), static_cast<int>(r)));
          }
        }
        out.px.push_back(flush(s));
      }
    }
    return out;
  }
};

struct Size {
  int sw, sh, tw, th;
};

TEST(ScaleModel, EveryFormatModeAndFactor) {
  // The sizes mix enlargements, reductions, equal sizes and one-pixel axes.
  const Size sizes[] = {{5, 4, 3, 2}, {2, 3, 5, 7}, {7, 5, 7, 5}, {4, 4, 4, 3}, {1, 4, 1, 2}, {1, 1, 3, 2},
                        {2, 1, 4, 3}, {2, 2, 1, 1}, {9, 6, 4, 5}, {3, 7, 6, 2}, {1, 3, 4, 3}, {6, 6, 3, 2}};
  unsigned seed = 77;
  for (int id = 1; id <= 8; ++id) {
    for (int mode = 1; mode <= 4; ++mode) {
      for (const Size& sz : sizes) {
        for (bool keyed : {false, true}) {
          ++seed;
          SCOPED_TRACE("format " + std::to_string(id) + " mode " + std::to_string(mode) + " " + std::to_string(sz.sw) + "x" +
                       std::to_string(sz.sh) + " to " + std::to_string(sz.tw) + "x" + std::to_string(sz.th) +
                       (keyed ? " keyed" : ""));
          Pic src = random_pic(id, sz.sw, sz.sh, seed);
          // A separate generator picks the keyed pixels. These differ from the key only in pad
          // bits, so each one counts as void.
          std::mt19937 rng(seed);
          const uint32_t key = src.px[0];
          if (keyed) {
            for (uint32_t& v : src.px)
              if (rng() % 3 == 0) v = key ^ (static_cast<uint32_t>(rng()) & kLayouts[id].pad);
          }
          Held held(src, seed % 2 == 0);
          if (keyed) held.image.set_key(key);
          g::ImageRow target;
          target.scale_from(held.image, sz.tw, sz.th, mode);
          // Equal sizes must copy and keep the key. Pixels matching the key apart from pad bits
          // come back as the key itself.
          if (sz.sw == sz.tw && sz.sh == sz.th) {  // a copy, key included; key pixels hold the key itself
            EXPECT_EQ(target.keyOn, keyed ? 1 : 0);
            Pic want = src;
            for (uint32_t& v : want.px)
              if (keyed && ((v ^ key) & value_mask(id) & ~kLayouts[id].pad) == 0) v = key;
            EXPECT_EQ(pic_of(target).px, want.px);
            continue;
          }
          // Any other size drops the key, so void pixels turn into voidColor instead.
          EXPECT_EQ(target.keyOn, 0);
          uint32_t voidColor = key & value_mask(id);
          // For format 3 in mode 4 the void colour's alpha byte is set full.
          if (id == 3 && mode == 4) voidColor |= 0xFF000000u;
          const ModelScaler model{src, mode, keyed, voidColor, channels(id)};
          const Pic want = model.run(sz.tw, sz.th);
          EXPECT_EQ(significant(pic_of(target)), significant(want));
        }
      }
    }
  }
}

TEST(ScaleModel, SpecExamplesOfOneAxis) {
  // 2 columns to 5 in a wrapping axis: columns 3 and 4 mix source column 1 with column 0
  // (column 0 at 1/5 and 3/5 of the weight).
  Pic src{g::kFmtRgbx8888, 2, 2, {0x000000, 0x0000FF, 0x000000, 0x0000FF}};
  Held held(src, false);
  g::ImageRow target;
  // Mode 2 wraps x only.
  target.scale_from(held.image, 5, 2, 2);
  const Pic got = pic_of(target);
  auto blue = [&](int x) { return static_cast<int>(got.at(x, 0) & 0xFF); };
  EXPECT_EQ(blue(0), 0);
  EXPECT_EQ(blue(1), (255 * 26214) >> 16);  // column 1 at 2/5 (the start truncated to 16.16)
  EXPECT_EQ(blue(4), (255 * (65536 - 39321)) >> 16);  // column 1 mixed with column 0 at 3/5
  // Not wrapping: the last column takes column 1 at 4/5.
  target.scale_from(held.image, 5, 2, 1);
  // Non-wrapping spans e = 1, so column 4 starts at 0xCCCC. That is column 0 blended with column 1
  // at that weight.
  EXPECT_EQ(static_cast<int>(pic_of(target).at(4, 0) & 0xFF), (255 * 0xCCCC) >> 16);
}

TEST(ScaleModel, OnePixelSourcesReadOnlyThemselves) {
  // A one-pixel source on an axis that does not wrap: every sample is the pixel itself, keyed or not.
  for (int mode = 1; mode <= 4; ++mode) {
    for (bool keyed : {false, true}) {
      // With one pixel, next returns the same pixel whether the axis wraps or not. Every sample
      // therefore reads it, and box mode is ruled out.
      Pic src{g::kFmtRgb565, 1, 1, {0x1234}};
      Held held(src, false);
      if (keyed) held.image.set_key(0x1234);
      g::ImageRow target;
      target.scale_from(held.image, 3, 4, mode);
      for (uint32_t v : pic_of(target).px) EXPECT_EQ(v, 0x1234u) << mode;
    }
  }
}

// ---- nearest neighbour ----

TEST(ScaleNearest, SamplesUnderTheCentreWithTheStepRoundedDown) {
  // Pixel values encode x * 16 + y + 1, so each output names its source column and row. For 4 to 3
  // the step is 87381, and column 2's centre 2 * 87381 + 43690 lies in pixel 3.
  struct Axis {
    int from, to;
    std::vector<int> columns;
  };
  const Axis cases[] = {{4, 3, {0, 1, 3}}, {2, 5, {0, 0, 0, 1, 1}}, {5, 2, {1, 3}}, {3, 2, {0, 2}}, {1, 3, {0, 0, 0}}};
  for (int id : {1, 2, 4, 9}) {
    for (const Axis& a : cases) {
      Pic src{id, a.from, a.from, {}};
      for (int y = 0; y < a.from; ++y)
        for (int x = 0; x < a.from; ++x) src.px.push_back(static_cast<uint32_t>(x * 16 + y + 1));
      // Format 2 is read bottom-up.
      Held held(src, id == 2);
      for (int mode : {0, 1}) {
        if (mode == 1 && id != 9) continue;  // format 9 scales by nearest neighbour in every mode
        g::ImageRow target;
        target.scale_from(held.image, a.to, a.to, mode);
        const Pic got = pic_of(target);
        for (int y = 0; y < a.to; ++y)
          for (int x = 0; x < a.to; ++x)
            EXPECT_EQ(got.at(x, y), static_cast<uint32_t>(a.columns[x] * 16 + a.columns[y] + 1)) << id << " " << a.from << "->" << a.to;
      }
    }
  }
}

// ---- entry points ----

TEST(ScaleFrom, SameSizeCopiesExactlyWithTheKey) {
  g::Palette palette;
  const uint32_t words[3] = {0xFF000000u, 0xFFFFFFFFu, 0xFF808080u};
  palette.set_rgba(words, 3);
  g::ImageRow src;
  src.create(4, 3, g::PelFmt(g::kFmtRgba4444));
  // 24 bytes are 4 by 3 pixels of 2 bytes each.
  for (int i = 0; i < 12 * 2; ++i) src.pixels[i] = static_cast<std::uint8_t>(i * 37);
  src.set_key(0x3F1A);
  src.pixels[4] = 0x1A, src.pixels[5] = 0x3F;  // a key pixel
  g::ImageRow copy;
  copy.scale_from(src, 4, 3, 3);
  EXPECT_EQ(copy.fmt.id, g::kFmtRgba4444);
  EXPECT_EQ(copy.keyOn, 1);
  EXPECT_EQ(copy.keyValue, 0x3F1Au);
  EXPECT_EQ(std::memcmp(copy.pixels, src.pixels, 24), 0);

  g::ImageRow indexed;
  indexed.create(3, 2, g::PelFmt(g::kFmtIndex8, &palette));
  std::memset(indexed.pixels, 2, 6);
  g::ImageRow out;
  // The indexed copy must keep a palette with all 3 entries and the same bytes.
  out.scale_from(indexed, 3, 2, 1);
  ASSERT_NE(out.fmt.palette, nullptr);
  EXPECT_EQ(out.fmt.palette->count, 3);
  EXPECT_EQ(std::memcmp(out.pixels, indexed.pixels, 6), 0);
}

TEST(ScaleFrom, KeyedIndexedSameSizeCopyIsRefusedAndLeavesTheTarget) {
  g::ImageRow src;
  src.create(2, 2, g::PelFmt(g::kFmtIndex8));
  std::memset(src.pixels, 7, 4);
  src.set_key(7);
  g::ImageRow target;
  target.create(5, 5, g::PelFmt(g::kFmtRgb565));
  // The target's buffer pointer, width and last byte are checked after the refusal.
  std::memset(target.pixels, 0x42, 50);
  std::uint8_t* before = target.pixels;
  try {
    target.scale_from(src, 2, 2, 1);
    FAIL();
  } catch (const tavol::Exception& e) {
    EXPECT_STREQ(e.what(), "NOT IMPLEMENTED");
  }
  EXPECT_EQ(target.pixels, before);
  EXPECT_EQ(target.width, 5);
  EXPECT_EQ(target.pixels[49], 0x42);
  // Another size scales it by nearest neighbour, key or not.
  target.scale_from(src, 4, 4, 1);
  EXPECT_EQ(target.fmt.id, g::kFmtIndex8);
  EXPECT_EQ(target.pixels[15], 7);
}

TEST(ScaleFrom, ResizeInPlaceAroundTheKeyLeavesNoKey) {
  g::ImageRow image;
  image.create(4, 2, g::PelFmt(g::kFmtRgbx8888));
  const uint32_t px[8] = {0x00FF00FF, 0x10000000, 0x00FF00FF, 0x00000000, 0x00FF00FF, 0x00FF00FF, 0x00FF00FF, 0x00FF00FF};
  std::memcpy(image.pixels, px, sizeof px);
  image.set_key(0x00FF00FF);
  // Each 2x2 block averages only its non-key pixels, and the key is dropped afterwards.
  image.resize(2, 1, 1);
  EXPECT_EQ(image.keyOn, 0);
  ASSERT_EQ(image.width, 2);
  uint32_t out[2];
  std::memcpy(out, image.pixels, 8);
  // The left block has one non-key pixel (black); the right block one black and key pixels.
  EXPECT_EQ(out[0] & 0xFFFFFF, 0x000000u);
  EXPECT_EQ(out[1] & 0xFFFFFF, 0x000000u);
  image.resize(2, 1, 4);  // same size: nothing
  EXPECT_EQ(image.width, 2);
}

TEST(ScaleFrom, ModesOutsideTheRangeLeaveTheTargetUnwritten) {
  g::ImageRow src;
  src.create(3, 3, g::PelFmt(g::kFmtRgb888));
  std::memset(src.pixels, 0x55, 27);
  for (int mode : {5, -1}) {
    g::ImageRow target;
    // Only size and format are checked for modes 5 and -1.
    target.scale_from(src, 6, 2, mode);
    EXPECT_EQ(target.width, 6);
    EXPECT_EQ(target.height, 2);
    EXPECT_EQ(target.fmt.id, g::kFmtRgb888);
  }
}

TEST(ScaleFrom, SizesOutsideTheLimitsAreRefusedBeforeAnythingChanges) {
  g::ImageRow src;
  src.create(3, 3, g::PelFmt(g::kFmtRgb565));
  g::ImageRow target;
  target.create(2, 2, g::PelFmt(g::kFmtRgb888));
  // Zero and negative sizes and a width of 40000 must throw while leaving the target's size and
  // format as they were.
  for (const Size& sz : {Size{3, 3, 0, 4}, Size{3, 3, 4, -2}, Size{3, 3, 40000, 2}}) {
    EXPECT_THROW(target.scale_from(src, sz.tw, sz.th, 1), tavol::Exception);
    EXPECT_EQ(target.width, 2);
    EXPECT_EQ(target.fmt.id, g::kFmtRgb888);
  }
  g::ImageRow empty;
  empty.create(0, 5, g::PelFmt(g::kFmtRgb565));
  // A source of width 0 is also refused.
  EXPECT_THROW(target.scale_from(empty, 4, 4, 0), tavol::Exception);
  EXPECT_EQ(target.width, 2);
  std::vector<std::uint8_t> big(4);
  EXPECT_THROW(g::scale_rows(1, g::PelFmt(g::kFmtRgb565), big.data(), 2, 1, 1, big.data(), 2, 0, 1, 0), tavol::Exception);
}

// ---- collectors ----

TEST(Collectors, VoidRules) {
  g::RGBCollectorVoid<g::Rgbx8888> c(g::Rgbx8888::make(0xAA112233u));
  g::Rgbx8888 out;
  // For a void collector, a pixel equal to the void colour outside the x byte is not counted.
  // Flushing with no samples returns the void colour, and does so again on a second flush.
  c.add(g::Rgbx8888::make(0x00112233u));  // differs only in the x byte: void
  EXPECT_EQ(c.count, 0);
  EXPECT_EQ(c.flush(out).value(), 0xAA112233u);
  EXPECT_EQ(c.flush(out).value(), 0xAA112233u);
  // The first pixel matches the void colour, so the second takes full weight despite weight 0.
  c.add2(g::Rgbx8888::make(0x112233), g::Rgbx8888::make(0x000080), 0);
  EXPECT_EQ(c.flush(out).value() & 0xFFFFFF, 0x000080u);
  g::RGBACollectorVoid<g::Rgba8888> a(g::Rgba8888::make(0xFF112233u));
  a.add(g::Rgba8888::make(0x00112233u));  // alpha differs: counts
  EXPECT_EQ(a.count, 1);
  g::RGBCollector<g::Rgb565> green;
  green.add(g::Rgb565::make(62 << 5));
  green.add(g::Rgb565::make(63 << 5));
  g::Rgb565 o;
  // The mean of 62 and 63 is 62.5, floored to 62.
  EXPECT_EQ(green.flush(o).value(), 62u << 5);
  g::RGBACollector<g::Rgba5551> alpha;
  for (int i = 0; i < 3; ++i) alpha.add(g::Rgba5551::make(0x8000));
  alpha.add(g::Rgba5551::make(0));
  g::Rgba5551 a1;
  // Three opaque and one clear alpha bit average to 0.75, which floors to clear.
  EXPECT_EQ(alpha.flush(a1).value() & 0x8000, 0u);
  g::RGBCollectorVoid<g::Rgb888> four(g::Rgb888::make(0x010203));
  // The top pair is void, so all vertical weight goes to the bottom pair. That pair blends
  // 0x100000 and 0x300000 at half weight.
  four.add4(g::Rgb888::make(0x010203), g::Rgb888::make(0x010203), g::Rgb888::make(0x100000), g::Rgb888::make(0x300000), 0x8000, 0x1000);
  g::Rgb888 o3;
  EXPECT_EQ(four.flush(o3).value(), 0x200000u);  // the lower pair at full weight
}

}  // namespace
