// An independent reference of run-length 8-bit images, written from the rules: its own reader
// of the row codes (to plain pixels: an index or transparent), a coder that writes any valid
// coding of a row (runs split at random, short fills, equal pixels in literals), and the drawing
// rules of the entry points: where each position of a draw reads and lands (plain, mirrored at
// W - m, magnified by 16.16 steps), clipping per pixel to the content, the destination and the
// depth images, then the depth test, the key test and the per-pixel work of the palettised model
// (draw/blit_pal_model.h). It never calls the engine's codec or blitters.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include "draw/blit_pal_model.h"

namespace rle8model {

using u8 = std::uint8_t;

// One pixel of a row: an index, or transparent (-1).
using Row = std::vector<int>;

// The pixels of a row that covers width pixels; nullopt when the codes are not a valid row
// (a code of 0 pixels, or the end of size bytes before the width).
inline std::optional<Row> Decode(const u8* codes, std::size_t size, int width) {
  Row row;
  std::size_t at = 0;
  while (static_cast<int>(row.size()) < width) {
    if (at >= size) return std::nullopt;
    const int code = codes[at++];
    if (code < 0x80) {
      if (code == 0) return std::nullopt;
      row.insert(row.end(), static_cast<std::size_t>(code), -1);
      continue;
    }
    const int n = code & 0x3F;
    if (n == 0) return std::nullopt;
    if (code >= 0xC0) {
      if (at >= size) return std::nullopt;
      row.insert(row.end(), static_cast<std::size_t>(n), codes[at++]);
    } else {
      for (int i = 0; i < n; ++i) {
        if (at >= size) return std::nullopt;
        row.push_back(codes[at++]);
      }
    }
  }
  row.resize(static_cast<std::size_t>(width));  // a last run may reach past the width
  return row;
}

// Some valid coding of the row, chosen by rng: transparent runs as skips of 1 to 127, opaque
// pixels as fills of 1 to 63 of equal indices or literals of 1 to 63.
inline std::vector<u8> RandomCoding(const Row& row, std::mt19937& rng) {
  std::vector<u8> out;
  const int n = static_cast<int>(row.size());
  int i = 0;
  while (i < n) {
    if (row[i] < 0) {
      int m = 1;
      while (i + m < n && row[i + m] < 0 && m < 127) ++m;
      m = 1 + static_cast<int>(rng() % static_cast<unsigned>(m));
      out.push_back(static_cast<u8>(m));
      i += m;
      continue;
    }
    int same = 1, opaque = 1;
    while (i + same < n && row[i + same] == row[i] && same < 63) ++same;
    while (i + opaque < n && row[i + opaque] >= 0 && opaque < 63) ++opaque;
    if (rng() % 2) {
      const int m = 1 + static_cast<int>(rng() % static_cast<unsigned>(same));
      out.push_back(static_cast<u8>(0xC0 | m));
      out.push_back(static_cast<u8>(row[i]));
      i += m;
    } else {
      const int m = 1 + static_cast<int>(rng() % static_cast<unsigned>(opaque));
      out.push_back(static_cast<u8>(0x80 | m));
      for (int k = 0; k < m; ++k) out.push_back(static_cast<u8>(row[i + k]));
      i += m;
    }
  }
  return out;
}

// A run-length picture as plain pixels: width W, content rectangle (cx, cy, cw, ch) and its rows
// (an empty row for a null one), palette and key colour.
struct Picture {
  int W = 0, H = 0;
  int cx = 0, cy = 0, cw = 0, ch = 0;
  std::vector<Row> rows;
  std::vector<model::pal::Entry> palette;
  bool keyOn = false;
  u8 key[4] = {0, 0, 0, 0};

  // The pixel of content position (u, v): an index, or -1 for transparent and outside.
  int At(long long u, long long v) const {
    if (u < 0 || v < 0 || u >= cw || v >= ch) return -1;
    const Row& r = rows[static_cast<std::size_t>(v)];
    return r.empty() ? -1 : r[static_cast<std::size_t>(u)];
  }
};

enum class Entry { kDraw, kDrawAlpha, kDrawEx, kDrawMirrorH, kDrawExMirrorH };

struct Call {
  Entry entry = Entry::kDrawEx;
  int op = 0;
  int value = 0;       // DrawEx weight
  float alpha = 1.0f;  // DrawAlpha
  float sx = 1.0f, sy = 1.0f;
  bool depth = false;  // depth images given
  int x = 0, y = 0;
  bool hasRect = false;
  int rx = 0, ry = 0, rw = 0, rh = 0;
};

inline long long Trunc(double v) { return static_cast<long long>(v); }
inline std::int32_t StepOf(float s) { return static_cast<std::int32_t>((1.0 / static_cast<double>(s)) * 65536.0); }
// Magnified positions whose sample lies inside n pixels.
inline long long ScaledSide(int n, std::int32_t step) { return n <= 0 ? 0 : (static_cast<long long>(n) * 65536 + step - 1) / step; }

// Draws the call into dst (ids 1 to 6) with the depth images zs, zd (image coordinates).
inline void Apply(const Picture& pic, const Call& c, model::Image& dst, const model::Image* zs, model::Image* zd) {
  const bool mirror = c.entry == Entry::kDrawMirrorH || c.entry == Entry::kDrawExMirrorH;
  const bool ex = c.entry == Entry::kDrawEx || c.entry == Entry::kDrawExMirrorH;
  int op = ex ? c.op : c.entry == Entry::kDrawAlpha ? 1 : 0;
  int a = c.value;
  if (c.entry == Entry::kDrawAlpha) {
    const double w = static_cast<double>(c.alpha) * 256.0;
    a = w >= 256.0 ? 256 : w > 0.0 ? static_cast<int>(w) : 0;
  }
  const bool scaled = op == 13;
  if (!(op == 0 || op == 1 || (op >= 4 && op <= 11) || scaled)) return;
  if (scaled && !(c.sx > 0.0f && c.sy > 0.0f && std::isfinite(c.sx) && std::isfinite(c.sy))) return;
  const bool keyed = ex && pic.keyOn && !scaled;
  const bool depth = c.entry == Entry::kDrawEx && c.depth && op != 1 && !scaled;
  const std::int32_t stepX = scaled ? StepOf(c.sx) : 65536, stepY = scaled ? StepOf(c.sy) : 65536;
  const double sx = c.sx, sy = c.sy;

  long long rx = c.rx, ry = c.ry, rw = c.rw, rh = c.rh;
  if (!c.hasRect) {
    if (!scaled) {
      rx = mirror ? pic.W - pic.cw - pic.cx + 1 : pic.cx;
      ry = pic.cy;
      rw = pic.cw;
      rh = pic.ch;
    } else {
      rw = ScaledSide(pic.cw, stepX);
      rh = ScaledSide(pic.ch, stepY);
      rx = mirror ? Trunc(pic.W * sx - pic.cx * sx) - rw + 1 : Trunc(pic.cx * sx);
      ry = Trunc(pic.cy * sy);
    }
  }
  for (long long i = 0; i < rh; ++i) {
    for (long long j = 0; j < rw; ++j) {
      const long long tx = c.x + rx + j, ty = c.y + ry + i;
      if (!dst.Inside(tx, ty)) continue;
      long long u, v;
      if (!scaled) {
        u = (mirror ? pic.W - (rx + j) : rx + j) - pic.cx;
        v = ry + i - pic.cy;
      } else {
        const long long px = mirror ? Trunc(static_cast<double>(Trunc(pic.W * sx - static_cast<double>(rw + rx - 1))) - pic.cx * sx) + (rw - 1 - j)
                                    : Trunc(static_cast<double>(rx) - pic.cx * sx) + j;
        const long long py = Trunc(static_cast<double>(ry) - pic.cy * sy) + i;
        if (px < 0 || py < 0) continue;
        u = (px * stepX) >> 16;
        v = (py * stepY) >> 16;
      }
      const int index = pic.At(u, v);
      if (index < 0) continue;
      const std::vector<u8> entry = model::pal::TableEntry(pic.palette, index, dst.id);
      u8* d = dst.At(tx, ty);
      if (scaled) {
        std::memcpy(d, entry.data(), entry.size());
        continue;
      }
      if (depth) {
        const long long ix = pic.cx + u, iy = pic.cy + v;
        if (!zs->Inside(ix, iy) || !zd->Inside(ix, iy)) continue;
        const std::int32_t z = zs->Depth(ix, iy);
        if (z <= zd->Depth(ix, iy)) continue;
        zd->SetDepth(ix, iy, z);
      }
      if (keyed && model::pal::Transparent(entry, pic.key, dst.id)) continue;
      if (op == 0) {
        std::memcpy(d, entry.data(), entry.size());
      } else if (op == 1) {
        model::pal::AlphaWork(dst.id, entry, d, a);
      } else {
        model::pal::OpWork(dst.id, op, entry, d, a);
      }
    }
  }
}

}  // namespace rle8model
