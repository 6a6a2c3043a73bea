// Helpers of the sprite tests: a sprite that records its draw requests, images filled with a
// colour or seeded random pixels with keyed holes, reading the tile grid, and a glyph table
// record written byte by byte as the file holds it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "draw/draw_test_util.h"
#include "engine/sprites/spr_rect.h"
#include "engine/sprites/sprites.h"

namespace sprtest {

using drawtest::MakeImage;
using drawtest::Reports;

inline std::string Str(const rectCTy& r) {
  std::ostringstream out;
  out << "{" << r.x << ", " << r.y << ", " << r.w << ", " << r.h << "}";
  return out.str();
}

// A sprite of fixed size that records each draw request (target, position, clip) and, when it
// has a target with pixels of 4 bytes, paints its clip with its colour.
class BoxSprite : public sprCTy {
 public:
  BoxSprite(int w, int h, std::uint32_t colour = 0x00FFFFFF) : w_(w), h_(h), colour_(colour) {}
  struct Request {
    imgCTy* target;
    int x, y;
    rectCTy clip;
  };
  void Draw() override {
    requests.push_back({target, targetX, targetY, drawClip});
    rectCTy c;
    if (target && pel_BytesPerPixel[target->fmt.id] == 4 &&
        spr_Intersect(drawClip, rectCTy{0, 0, w_, h_}, &c)) {
      const rectCTy at{targetX + c.x, targetY + c.y, c.w, c.h};
      rectCTy in;
      if (spr_Intersect(at, rectCTy{0, 0, target->width, target->height}, &in)) target->Fill(colour_, &in);
    }
  }
  void GetBounds(rectCTy* out) override { *out = rectCTy{x, y, w_, h_}; }
  std::vector<Request> requests;

 private:
  int w_, h_;
  std::uint32_t colour_;
};

// The merged rectangles an update of the set would draw now (the counters are lowered).
inline std::vector<rectCTy> MergeNow(sprsCTy& set) {
  std::vector<rectCTy> out;
  int from = 0;
  do {
    from = set.tiles.Merge(from);
    out.insert(out.end(), set.tiles.rects, set.tiles.rects + set.tiles.rectCount);
    set.tiles.rectCount = 0;
  } while (from >= 0);
  return out;
}

// The tiles (column, row) whose counter is above 0.
inline std::set<std::pair<int, int>> DirtyTiles(const sprsCTy& set) {
  std::set<std::pair<int, int>> out;
  for (int r = 0; r < set.tiles.rows; ++r) {
    for (int c = 0; c < set.tiles.cols; ++c) {
      if (set.tiles.counters[static_cast<std::size_t>(r) * set.tiles.cols + c] > 0) out.insert({c, r});
    }
  }
  return out;
}

inline void CleanTiles(sprsCTy& set) { std::fill(set.tiles.counters.begin(), set.tiles.counters.end(), 0); }

inline constexpr std::uint32_t kKey = 0x00FF00FF;

// An X8R8G8B8 image of random opaque colours (byte 3 zero, never the key) in which about one
// pixel in `holeEvery` is the key, and the key set on.
inline std::unique_ptr<imgRowCTy> RandomKeyedImage(int w, int h, std::mt19937& rng, int holeEvery = 4) {
  auto img = MakeImage(pel_FMT_X8R8G8B8, w, h);
  for (int i = 0; i < w * h; ++i) {
    std::uint32_t v = rng() & 0x00FFFFFF;
    if (v == kKey) v ^= 1;
    if (holeEvery > 0 && rng() % static_cast<unsigned>(holeEvery) == 0) v = kKey;
    pel::Store32(img->pixels + 4 * i, v);
  }
  img->SetColorKeyPel(kKey);
  return img;
}

inline std::uint32_t Pixel32(const imgRowCTy& img, int x, int y) {
  return pel::Load32(img.pixels + 4 * (static_cast<std::size_t>(y) * img.width + x));
}

// ---- Glyph tables ----

struct FontLayout {
  std::uint32_t magic = fnt_MAGIC;
  std::int32_t defaultGlyph = 0;
  std::int32_t spacing = 1;
  std::int32_t space = 4;
  std::int32_t line = 10;
  fntGlyph glyphs[fnt_GLYPHS] = {};
};

inline void PutInt(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The 4128 bytes of the ".fda" file for layout; the reserved fields hold marker bytes.
inline std::vector<std::uint8_t> RecordBytes(const FontLayout& layout) {
  std::vector<std::uint8_t> bytes(fnt_RECORD_BYTES, 0);
  PutInt(bytes, 0, layout.magic);
  PutInt(bytes, 4, static_cast<std::uint32_t>(layout.defaultGlyph));
  PutInt(bytes, 8, static_cast<std::uint32_t>(layout.spacing));
  PutInt(bytes, 12, static_cast<std::uint32_t>(layout.space));
  PutInt(bytes, 16, static_cast<std::uint32_t>(layout.line));
  PutInt(bytes, 20, 0xA1A2A3A4);
  PutInt(bytes, 24, 0xB1B2B3B4);
  for (int i = 0; i < fnt_GLYPHS; ++i) {
    const fntGlyph& g = layout.glyphs[i];
    const std::size_t at = 28 + 16 * static_cast<std::size_t>(i);
    PutInt(bytes, at, static_cast<std::uint32_t>(g.x));
    PutInt(bytes, at + 4, static_cast<std::uint32_t>(g.y));
    PutInt(bytes, at + 8, static_cast<std::uint32_t>(g.w));
    PutInt(bytes, at + 12, static_cast<std::uint32_t>(g.h));
  }
  PutInt(bytes, 4124, 0xC1C2C3C4);
  return bytes;
}

// A font image strip: glyph cells side by side on one row, cell k starting at x = 2 plus the
// widths of the cells before it, each followed by two free columns; every pixel a colour unique
// to its place; the corner columns 0 and 1 and the free columns are black.
struct StripFont {
  FontLayout layout;
  std::unique_ptr<imgRowCTy> image;
};

inline std::uint32_t StripColour(int x, int y) { return static_cast<std::uint32_t>(0x100000 | (y << 13) | x); }

// Glyphs for the byte values in `present` (the first is the default glyph); others are missing
// (they share the default glyph's x). Widths and heights come from the lists (cycled).
inline StripFont MakeStripFont(const std::vector<int>& present, const std::vector<int>& widths,
                               const std::vector<int>& heights = {9}) {
  StripFont f;
  std::vector<int> xs;
  int imageW = 2, imageH = 1;
  for (std::size_t k = 0; k < present.size(); ++k) {
    xs.push_back(imageW);
    imageW += widths[k % widths.size()] + 2;
    imageH = std::max(imageH, heights[k % heights.size()] + 1);
  }
  imageW += 2;
  f.image = MakeImage(pel_FMT_X8R8G8B8, imageW, imageH);
  for (std::size_t k = 0; k < present.size(); ++k) {
    const int w = widths[k % widths.size()], h = heights[k % heights.size()];
    for (int y = 0; y < h; ++y) {
      for (int x = xs[k]; x < xs[k] + w; ++x) pel::Store32(f.image->pixels + 4 * (static_cast<std::size_t>(y) * imageW + x), StripColour(x, y));
    }
  }
  f.layout.defaultGlyph = present[0];
  for (auto& g : f.layout.glyphs) g = fntGlyph{2, 0, 0, 0};
  for (std::size_t k = 0; k < present.size(); ++k) {
    f.layout.glyphs[present[k]] = fntGlyph{xs[k], 0, widths[k % widths.size()], heights[k % heights.size()]};
  }
  return f;
}

inline fntFont* BuildFont(const StripFont& f, const char* name = "strip") {
  const auto bytes = RecordBytes(f.layout);
  return fnt_FromRecord(bytes.data(), bytes.size(), f.image.get(), name);
}

}  // namespace sprtest
