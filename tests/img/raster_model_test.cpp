// The raster operations against a model written from their rules: every pair of target and
// source among the eight pixel types, an 8-bit image, a palettised one (and targets without a
// pixel type), for assign, draw and the constant-alpha blend at several weights, keyed and not;
// fill and the patterned lines on every target. Fixed-seed images; the whole target is compared,
// outside the rectangle too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "img/raster.h"
#include "pel_model.h"
#include "tavol/exception.h"

namespace g = tavol::g;
using namespace pel_model;

namespace {

// Kinds of image beyond the format ids 1 to 11.
constexpr int kPalettised = 100;  // format 9 with a palette

// The expected state of an image. Each pixel is an integer masked to the format's byte width.
// palette is filled only for kPalettised, and keyOn/key mirror the colour key set on the built
// image.
struct Picture {
  int kind = 0;  // a format id, or kPalettised
  int w = 0, h = 0;
  std::vector<uint32_t> px;  // values, row by row
  std::vector<uint32_t> palette;  // Rgba8888 words
  bool keyOn = false;
  uint32_t key = 0;

  // kPalettised is mapped onto format 9, so pixel_bytes and PelFmt only ever see a real format id.
  int id() const { return kind == kPalettised ? 9 : kind; }
  int bytes() const { return g::pixel_bytes[id()]; }
  uint32_t& at(int x, int y) { return px[static_cast<std::size_t>(y) * w + x]; }
};

// Gives the low 8 * bytes bits, for example 0xFFFF for 2 bytes. The 4-byte case is separate
// because shifting 1u by 32 is undefined.
uint32_t value_mask(int bytes) { return bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1; }

// A fixed-seed picture; a keyed one has about a quarter of its pixels at the key and some more
// that differ from it only in the x field or the alpha.
Picture make_picture(int kind, int w, int h, bool keyed, unsigned seed) {
  // Every value comes from the seeded generator, so a failing case named by the trace reproduces
  // exactly.
  std::mt19937 rng(seed);
  Picture p;
  p.kind = kind;
  p.w = w;
  p.h = h;
  const uint32_t mask = value_mask(p.bytes());
  for (int i = 0; i < w * h; ++i) p.px.push_back(static_cast<uint32_t>(rng()) & mask);
  if (kind == kPalettised) {
    for (int i = 0; i < 200; ++i) p.palette.push_back(static_cast<uint32_t>(rng()));  // indices 200 to 255 lie past it
  }
  if (keyed) {
    p.keyOn = true;
    // The key is copied from pixel 3, so that pixel holds the key even before the loop below.
    p.key = p.px[3];
    // For typed formats, near covers the pad bits plus the alpha positions that alpha_of reads.
    // Flipping pad bits gives pixels that is_key still treats as key, and flipping alpha bits
    // gives pixels it must not. For the other kinds near is 0, so only exact copies of the key are
    // added.
    const uint32_t near = kind >= 1 && kind <= 8 ? (kLayouts[kind].pad | (kLayouts[kind].a.bits ? 0x8000u | 0xF000u | 0xFF000000u : 0u)) & mask : 0;
    for (uint32_t& v : p.px) {
      // Values 0 and 1 of 8 give the quarter at the key; value 2 gives about another eighth near
      // it.
      const unsigned r = rng() % 8;
      if (r < 2) v = p.key;
      else if (r == 2 && near) v = p.key ^ (static_cast<uint32_t>(rng()) & near);
    }
  }
  return p;
}

// The image of a picture: padded rows (5 bytes more than the pixels), bottom-up on request.
struct Built {
  // Each image gets a buffer pre-filled with 0xEE and rows 5 bytes wider than the pixels. For
  // bottom-up images the pixel pointer is the last row's start and the pitch is negative, so row y
  // is at pixels + y * pitch either way. palette, rowBytes and buffer are declared before image,
  // so they are initialised before the image takes their addresses and values.
  Built(const Picture& p, bool bottomUp)
      : palette(palette_of(p)),
        rowBytes(p.w * p.bytes() + 5),
        buffer(static_cast<std::size_t>(rowBytes) * p.h, 0xEE),
        image(p.w, p.h, p.kind == kPalettised ? g::PelFmt(9, &palette) : g::PelFmt(p.id()),
              bottomUp ? buffer.data() + static_cast<std::size_t>(rowBytes) * (p.h - 1) : buffer.data(),
              bottomUp ? -rowBytes : rowBytes) {
    for (int y = 0; y < p.h; ++y) {
      for (int x = 0; x < p.w; ++x) {
        const uint32_t v = p.px[static_cast<std::size_t>(y) * p.w + x];
        // Copies the first p.bytes() bytes of the value into the pixel's slot, leaving the row's
        // trailing padding at 0xEE.
        std::memcpy(image.pixels + static_cast<std::ptrdiff_t>(y) * image.pitch + x * p.bytes(), &v,
                    static_cast<std::size_t>(p.bytes()));
      }
    }
    // The key is set only after the pixels are stored.
    if (p.keyOn) image.set_key(p.key);
  }
  static g::Palette palette_of(const Picture& p) {
    g::Palette out;
    // Without palette words the default g::Palette is returned untouched.
    if (!p.palette.empty()) out.set_rgba(p.palette.data(), static_cast<int>(p.palette.size()));
    return out;
  }

  g::Palette palette;
  int rowBytes;
  std::vector<std::uint8_t> buffer;
  g::ImageRow image;
};

// The image's pixels back as values, and its padding bytes (which nothing may write).
Picture read_back(const Picture& like, const Built& b) {
  // Starting from a copy keeps kind, palette and key; only px is replaced by what the image holds.
  Picture out = like;
  for (int y = 0; y < like.h; ++y) {
    for (int x = 0; x < like.w; ++x) {
      uint32_t v = 0;
      std::memcpy(&v, b.image.pixels + static_cast<std::ptrdiff_t>(y) * b.image.pitch + x * like.bytes(), static_cast<std::size_t>(like.bytes()));
      out.at(x, y) = v;
    }
  }
  return out;
}

// Each row's bytes past used must still be 0xEE. The buffer rows are contiguous whichever way the
// pitch points, so i % rowBytes locates the column. For example, 13 pixels of 2 bytes give used 26
// and rowBytes 31, so bytes 26 to 30 of every row are checked.
bool padding_untouched(const Picture& p, const Built& b) {
  const int used = p.w * p.bytes();
  const int rowBytes = std::abs(b.image.pitch);
  for (std::size_t i = 0; i < b.buffer.size(); ++i) {
    if (static_cast<int>(i % rowBytes) >= used && b.buffer[i] != 0xEE) return false;
  }
  return true;
}

// ---- the model ----

enum class OpKind { kAssign, kDraw, kAlphaK };

// Only formats 1 to 8 are converted or blended by the model; the others are copied or refused.
bool has_type(int kind) { return kind >= 1 && kind <= 8; }

// A palette entry in a target type: Rgba8888 converted, the x field 0.
uint32_t entry_in(const Picture& s, uint32_t index, int target) {
  // An index past the palette's end yields 0 with no conversion, which the 200-entry palettes
  // exercise.
  if (index >= s.palette.size()) return 0;
  return model_convert(3, s.palette[index], target, 0);
}

// Only reached for palettised or typed sources. An index must equal the key exactly, while a typed
// pixel is keyed when it differs from the key only in pad bits.
bool is_key(const Picture& s, uint32_t v) {
  if (!s.keyOn) return false;
  if (s.kind == kPalettised) return v == s.key;
  const uint32_t mask = value_mask(s.bytes()) & ~kLayouts[s.kind].pad;
  return ((v ^ s.key) & mask) == 0;
}

uint32_t assign_rule(int t, int sKind, uint32_t sv, uint32_t old) {
  // A pixel of the same type, or of type 3 into type 2, is copied bit for bit. Every other pair
  // goes through model_convert, which is also passed old.
  if (t == sKind || (t == 2 && sKind == 3)) return sv;
  return model_convert(sKind, sv, t, old);
}

// Each colour field f(s, t); the other bits of old kept.
template <class F>
uint32_t per_field(int t, uint32_t s, uint32_t old, F&& f) {
  // f gets each colour field of s (already in the target's layout) and of old, and its result is
  // masked back into that field. Alpha and pad bits keep old's value.
  const Layout& l = kLayouts[t];
  uint32_t out = old;
  for (Field fl : {l.r, l.gr, l.b}) {
    const uint32_t m = ((1u << fl.bits) - 1) << fl.shift;
    out = (out & ~m) | ((static_cast<uint32_t>(f(static_cast<int>(get(s, fl)), static_cast<int>(get(old, fl)))) << fl.shift) & m);
  }
  return out;
}

// Only called for types with alpha bits. Format 3 reads the top byte, and format 6 maps its single
// bit to 0 or 255. The remaining types hold a 4-bit alpha widened by 17, so 0xF gives 255.
int alpha_of(int s, uint32_t v) {
  if (s == 3) return static_cast<int>(v >> 24);
  if (s == 6) return (v & 0x8000) ? 255 : 0;
  return static_cast<int>((v >> 12) & 0xF) * 17;
}

// The target pixel after one source pixel (its value sv of kind sKind) under the operation.
uint32_t model_pixel(OpKind op, int k, int t, int sKind, const Picture& s, uint32_t sv, uint32_t old) {
  // A palettised source first becomes its palette entry in the target's type, and from then on it
  // is treated as a source of type t.
  uint32_t colour = sv;  // the source as a pixel of its own type
  int type = sKind;
  if (sKind == kPalettised) {
    colour = entry_in(s, sv, t);
    type = t;
  }
  // Assign, and draw of a palettised source, store the colour with no blending.
  if (op == OpKind::kAssign || (op == OpKind::kDraw && (type == t && sKind == kPalettised))) {
    return sKind == kPalettised ? colour : assign_rule(t, type, colour, old);
  }
  if (op == OpKind::kDraw) {
    // Draw with an alpha source blends each field as (sf * a) >> 8 plus (tf * (256 - a)) >> 8,
    // each floored on its own. For a = 128, sf = 200 and tf = 100 this gives 100 + 50 = 150. A
    // source without alpha, or with a = 255, assigns instead, and a = 0 keeps the target.
    if (kLayouts[type].a.bits == 0) return assign_rule(t, type, colour, old);
    const int a = alpha_of(type, colour);
    if (a == 0) return old;
    if (a == 255) return assign_rule(t, type, colour, old);
    const uint32_t conv = model_convert(type, colour, t, 0);
    return per_field(t, conv, old, [a](int sf, int tf) { return ((sf * a) >> 8) + ((tf * (256 - a)) >> 8); });
  }
  // The weight is clamped first, so -5 acts as 0 and 300 as 256.
  const int kk = std::clamp(k, 0, 256);
  // 4-to-4 blends with a single rounding and has no shortcuts. With kk = 255, sf = 255 and tf = 0
  // the result is 65025 >> 8 = 254, not 255.
  if (t == 4 && type == 4) {
    return per_field(t, colour, old, [kk](int sf, int tf) { return (sf * kk + tf * (256 - kk)) >> 8; });
  }
  // Outside 2-to-2, weight 0 keeps the target and 255 assigns. A weight of 256 still blends: (sf *
  // 256) >> 8 = sf, plus a target term of 0.
  const bool direct = t == 2 && type == 2;
  if (!direct && kk == 0) return old;
  if (!direct && kk == 255) return assign_rule(t, type, colour, old);
  const uint32_t conv = model_convert(type, colour, t, 0);
  return per_field(t, conv, old, [kk](int sf, int tf) { return ((sf * kk) >> 8) + ((tf * (256 - kk)) >> 8); });
}

// The expected target, or false when the operation must refuse.
bool model_binary(OpKind op, int k, const Picture& target, const Picture& s, const g::Rect& r, int x, int y,
                  Picture& out) {
  // out starts as the target, so pixels outside the rectangle must come back unchanged.
  out = target;
  const int t = target.kind;
  // Index targets refuse alpha-k. A non-index source leaves them unchanged without a refusal, and
  // an index source is copied raw, skipping pixels whose low byte matches the key's.
  if (t == kPalettised || t == 9) {
    if (op == OpKind::kAlphaK) return false;
    if (s.id() != 9) return true;
    for (int j = 0; j < r.height(); ++j)
      for (int i = 0; i < r.width(); ++i) {
        const uint32_t v = const_cast<Picture&>(s).at(r.left + i, r.top + j);
        if (s.keyOn && (v & 0xFF) == (s.key & 0xFF)) continue;
        out.at(x + i, y + j) = v;
      }
    return true;
  }
  // Targets 10 and 11 accept assign and draw as no-ops and refuse alpha-k.
  if (!has_type(t)) return op != OpKind::kAlphaK;
  // A typed target refuses a source of formats 9 to 11 unless it carries a palette.
  if (s.kind != kPalettised && !has_type(s.kind)) return false;
  for (int j = 0; j < r.height(); ++j)
    for (int i = 0; i < r.width(); ++i) {
      const uint32_t v = const_cast<Picture&>(s).at(r.left + i, r.top + j);
      if (is_key(s, v)) continue;
      uint32_t& d = out.at(x + i, y + j);
      // The result is masked to the target's width so it compares with what read_back yields.
      d = model_pixel(op, k, t, s.kind, s, v, d) & value_mask(target.bytes());
    }
  return true;
}

std::string kind_name(int kind) { return kind == kPalettised ? "palettised" : "id" + std::to_string(kind); }

// Twelve kinds give 144 target and source pairs, each run unkeyed and keyed.
const int kKinds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, kPalettised};

struct Case {
  OpKind op;
  int k;
};

void run_binary(const Case& c) {
  // The seed grows per case, so target (seed * 31) and source (seed * 17) differ. Orientation
  // alternates on seed % 2 and seed % 3.
  unsigned seed = 1;
  for (int tk : kKinds) {
    for (int sk : kKinds) {
      for (bool keyed : {false, true}) {
        ++seed;
        SCOPED_TRACE("target " + kind_name(tk) + " source " + kind_name(sk) + (keyed ? " keyed" : "") + " k " +
                     std::to_string(c.k));
        const Picture target = make_picture(tk, 13, 9, false, seed * 31);
        const Picture source = make_picture(sk, 11, 7, keyed, seed * 17);
        Built bt(target, seed % 2 == 0), bs(source, seed % 3 == 0);
        const g::Rect r{2, 1, 9, 6};
        Picture want;
        const bool works = model_binary(c.op, c.k, target, source, r, 3, 2, want);
        // The operation comes from the target's context. It is released after the try block, so it
        // is released whether or not the call threw.
        g::ImageContext& ctx = bt.image.context();
        g::BOp* op = c.op == OpKind::kAssign ? static_cast<g::BOp*>(ctx.create_assign())
                     : c.op == OpKind::kDraw ? static_cast<g::BOp*>(ctx.create_draw())
                                             : static_cast<g::BOp*>(ctx.create_alpha_k(c.k));
        bool threw = false;
        try {
          // On odd seeds assign goes through assign() rather than apply_at, so both entry points
          // are held to the same model.
          if (c.op == OpKind::kAssign && seed % 2) {
            bt.image.assign(3, 2, &bs.image, &r);
          } else {
            bt.image.apply_at(3, 2, &bs.image, &r, *op);
          }
        } catch (const tavol::Exception& e) {
          threw = true;
          // A refusal must throw this exact message. The target is still compared afterwards, so a
          // refused call must leave it untouched.
          EXPECT_STREQ(e.what(), "NOT IMPLEMENTED");
        }
        ctx.release(op);
        EXPECT_EQ(threw, !works);
        const Picture got = read_back(target, bt);
        EXPECT_EQ(got.px, want.px);
        EXPECT_TRUE(padding_untouched(target, bt));
        // The source image must never be modified.
        EXPECT_EQ(read_back(source, bs).px, source.px);
      }
    }
  }
}

TEST(RasterModel, Assign) { run_binary({OpKind::kAssign, 0}); }
TEST(RasterModel, Draw) { run_binary({OpKind::kDraw, 0}); }

class AlphaK : public ::testing::TestWithParam<int> {};
TEST_P(AlphaK, EveryPair) { run_binary({OpKind::kAlphaK, GetParam()}); }
// The weights include the clamped -5 and 300 and the edges of the shortcuts at 0, 255 and 256.
INSTANTIATE_TEST_SUITE_P(Weights, AlphaK, ::testing::Values(0, 1, 128, 254, 255, 256, -5, 300));

// ---- fill and patterned lines ----

TEST(RasterModel, FillEveryTarget) {
  unsigned seed = 5;
  // A null rectangle means the whole image.
  const g::Rect part{2, 3, 11, 8}, empty{4, 4, 4, 9};
  for (int tk : kKinds) {
    for (const g::Rect* rect : {static_cast<const g::Rect*>(nullptr), &part, &empty}) {
      SCOPED_TRACE(kind_name(tk));
      const Picture target = make_picture(tk, 13, 9, false, ++seed);
      Built bt(target, seed % 2 == 0);
      const uint32_t colour = 0xA1B2C3D4u;
      Picture want = target;
      // Targets without a pixel type must throw and stay unchanged. The colour is masked to the
      // target's width, so a 2-byte target expects 0xC3D4.
      const bool works = has_type(tk);
      if (works) {
        const g::Rect r = rect ? *rect : g::Rect{0, 0, 13, 9};
        for (int y = r.top; y < r.bottom; ++y)
          for (int x = r.left; x < r.right; ++x) want.at(x, y) = colour & value_mask(target.bytes());
      }
      bool threw = false;
      try {
        bt.image.fill(colour, rect);
      } catch (const tavol::Exception& e) {
        threw = true;
        EXPECT_STREQ(e.what(), "NOT IMPLEMENTED");
      }
      EXPECT_EQ(threw, !works);
      EXPECT_EQ(read_back(target, bt).px, want.px);
      EXPECT_TRUE(padding_untouched(target, bt));
    }
  }
}

struct LineCase {
  bool vertical;
  int x, y, length;
  uint32_t pattern;
};

TEST(RasterModel, PatternedLinesEveryTarget) {
  // The cases cover negative lengths, starts off the image or past its last column, a zero length,
  // a zero pattern and INT32_MIN lengths.
  const LineCase cases[] = {{false, 10, 2, 5, 1},       {false, 10, 2, 5, 0xFFFFFFFFu}, {false, 10, 3, -3, 0x80000001u},
                            {false, -7, 4, 40, 0x5A5A3C3Cu}, {true, 5, -6, 30, 0xF0F0AAAAu}, {true, 12, 8, -20, 0x12345678u},
                            {true, 0, 0, 0, 1},          {false, 2, 9, 3, 0xFFFFFFFFu},  {true, 13, 0, 5, 0xFFFFFFFFu},
                            {false, 3, 6, 4, 0},
                            // Spans of 2^31 pixels, beyond what an int holds.
                            {false, 10, 2, INT32_MIN, 0xF0F0AAAAu}, {true, 5, 7, INT32_MIN, 0x5A5A3C3Cu},
                            {false, 12, 5, INT32_MIN, 0xFFFFFFFFu}};
  const g::Rect clip{1, 1, 12, 8};
  unsigned seed = 9;
  for (int tk : kKinds) {
    for (const LineCase& lc : cases) {
      for (const g::Rect* rect : {&clip, static_cast<const g::Rect*>(nullptr)}) {
        SCOPED_TRACE(kind_name(tk) + (lc.vertical ? " v " : " h ") + std::to_string(lc.x) + "," + std::to_string(lc.y) +
                     " len " + std::to_string(lc.length));
        const Picture target = make_picture(tk, 13, 9, false, ++seed);
        Built bt(target, seed % 2 == 0);
        const uint32_t colour = 0x8899AABBu;
        Picture want = target;
        const bool works = has_type(tk);
        const g::Rect c = rect ? *rect : g::Rect{0, 0, 13, 9};
        // s is the start coordinate along the line's own axis.
        const int s = lc.vertical ? lc.y : lc.x;
        if (works) {
          // Only the pixels near the picture can be drawn.
          const long long end = static_cast<long long>(s) + lc.length;
          for (int p = static_cast<int>(std::max(-64LL, std::min<long long>(s, end)));
               p <= static_cast<int>(std::min(64LL, std::max<long long>(s, end))); ++p) {
            const int px = lc.vertical ? lc.x : p, py = lc.vertical ? p : lc.y;
            if (px < c.left || px >= c.right || py < c.top || py >= c.bottom) continue;
            // The pattern bit is the offset from the start modulo 32, and the unsigned cast wraps
            // negative offsets. With length -3 from 10, p = 7 reads bit 29.
            if ((lc.pattern >> (static_cast<unsigned>(p - s) & 31)) & 1) want.at(px, py) = colour & value_mask(target.bytes());
          }
        }
        g::ImageContext& ctx = bt.image.context();
        const std::int32_t point[2] = {lc.x, lc.y};
        g::UOp* op = lc.vertical ? static_cast<g::UOp*>(ctx.create_vline(colour, point, lc.length, lc.pattern))
                                 : static_cast<g::UOp*>(ctx.create_hline(colour, point, lc.length, lc.pattern));
        // The target and clip rectangle are set on the operation itself before apply.
        op->dst = &bt.image;
        op->dst_rect = rect;
        bool threw = false;
        try {
          bt.image.apply(*op);
        } catch (const tavol::Exception& e) {
          threw = true;
          EXPECT_STREQ(e.what(), "NOT IMPLEMENTED");
        }
        ctx.release(op);
        EXPECT_EQ(threw, !works);
        EXPECT_EQ(read_back(target, bt).px, want.px);
        EXPECT_TRUE(padding_untouched(target, bt));
      }
    }
  }
}

}  // namespace
