// An independent reference of drawing an R8G8B8 image into a true-colour image, written from the
// drawing rules alone: the op-to-slot choice, the unscaled and scaled walks, the depth and key
// tests, the copy rules per destination and the channel formulas, with its own pixel packing.
// It never calls the engine's blitters, pixel policies or operators.
//
// Clipping is modelled per pixel: a position is drawn only when everything it reads and writes
// lies inside its image; scaled positions sample (j*stepX/65536, i*stepY/65536) in exact
// arithmetic, which equals the 32-bit products wherever the sample lies inside the source.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace model {

using u8 = std::uint8_t;

inline int BytesOf(std::uint32_t id) {
  static const int kBytes[] = {4, 3, 4, 4, 2, 2, 2, 2, 2, 1, 4};
  return kBytes[id];
}

// A plain image: rows of w pixels without gaps.
struct Image {
  std::uint32_t id = 1;
  int w = 0, h = 0;
  std::vector<u8> px;
  Image() = default;
  Image(std::uint32_t fmt, int width, int height)
      : id(fmt), w(width), h(height), px(static_cast<std::size_t>(width * height * BytesOf(fmt))) {}
  bool Inside(long long x, long long y) const { return x >= 0 && y >= 0 && x < w && y < h; }
  u8* At(long long x, long long y) { return px.data() + (y * w + x) * BytesOf(id); }
  const u8* At(long long x, long long y) const { return px.data() + (y * w + x) * BytesOf(id); }
  std::int32_t Depth(long long x, long long y) const {
    std::int32_t v;
    std::memcpy(&v, At(x, y), 4);
    return v;
  }
  void SetDepth(long long x, long long y, std::int32_t v) { std::memcpy(At(x, y), &v, 4); }
};

inline int Word(const u8* p) { return p[0] | (p[1] << 8); }
inline void SetWord(u8* p, int v) {
  p[0] = static_cast<u8>(v & 0xFF);
  p[1] = static_cast<u8>((v >> 8) & 0xFF);
}

// ---- Channel formulas ----

inline int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// ops 4 to 11 and 12 on one 8-bit channel: source s, destination d, weight a (op 12 only).
inline int ChannelOp(int op, int s, int d, int a) {
  switch (op) {
    case 4: return (s * d) >> 8;
    case 5: return std::min(255, (s * d) >> 7);
    case 6: return std::min(255, (s * d) >> 6);
    case 7: return std::min(255, d + s);
    case 8: return Clamp255(d + s - 128);
    case 9: return Clamp255(2 * (d + s) - 256);
    case 10: return d > s ? d - s : 0;
    case 11: return std::min(255, d + (((256 - d) * s) >> 8));
    case 12: return std::min(255, ((d * (256 - a)) >> 8) + s);
    default: return d;
  }
}

// The weighted blend of one field.
inline int Blend(int fs, int fd, int a) { return ((fd * (256 - a)) >> 8) + ((fs * a) >> 8); }

// ---- Per-pixel work of an R8G8B8 source pixel s (blue, green, red) on destination pixel d ----

enum class Work { kCopy, kAlpha, kOp };

// The destination's colour fields: blue, green, red and their widths.
struct Fields {
  int b, g, r;
};
inline Fields Widths(std::uint32_t id) {
  if (id <= 3) return {8, 8, 8};
  if (id == 4) return {5, 6, 5};
  return {5, 5, 5};
}
inline Fields ReadFields(std::uint32_t id, const u8* d) {
  if (id <= 3) return {d[0], d[1], d[2]};
  const int w = Word(d);
  if (id == 4) return {w & 31, (w >> 5) & 63, (w >> 11) & 31};
  return {w & 31, (w >> 5) & 31, (w >> 10) & 31};
}
// Writes the colour fields, leaving byte 3 and bit 15 as they are.
inline void WriteFields(std::uint32_t id, u8* d, Fields f) {
  if (id <= 3) {
    d[0] = static_cast<u8>(f.b & 0xFF);
    d[1] = static_cast<u8>(f.g & 0xFF);
    d[2] = static_cast<u8>(f.r & 0xFF);
    return;
  }
  if (id == 4) {
    SetWord(d, ((f.r & 31) << 11) | ((f.g & 63) << 5) | (f.b & 31));
    return;
  }
  SetWord(d, (Word(d) & 0x8000) | ((f.r & 31) << 10) | ((f.g & 31) << 5) | (f.b & 31));
}

inline void CopyPixel(std::uint32_t id, const u8* s, u8* d) {
  WriteFields(id, d, {s[0] >> (8 - Widths(id).b), s[1] >> (8 - Widths(id).g), s[2] >> (8 - Widths(id).r)});
  if (id == 2 || id == 3) d[3] = 255;
  if (id == 6) SetWord(d, Word(d) | 0x8000);
}

inline void AlphaPixel(std::uint32_t id, const u8* s, u8* d, int a) {
  const Fields wd = Widths(id), fd = ReadFields(id, d);
  const Fields fs{s[0] >> (8 - wd.b), s[1] >> (8 - wd.g), s[2] >> (8 - wd.r)};
  WriteFields(id, d, {Blend(fs.b, fd.b, a), Blend(fs.g, fd.g, a), Blend(fs.r, fd.r, a)});
}

inline void OpPixel(std::uint32_t id, int op, const u8* s, u8* d, int a) {
  const Fields wd = Widths(id), fd = ReadFields(id, d);
  const int db = fd.b << (8 - wd.b), dg = fd.g << (8 - wd.g), dr = fd.r << (8 - wd.r);
  const int rb = ChannelOp(op, s[0], db, a), rg = ChannelOp(op, s[1], dg, a), rr = ChannelOp(op, s[2], dr, a);
  WriteFields(id, d, {rb >> (8 - wd.b), rg >> (8 - wd.g), rr >> (8 - wd.r)});
}

// ---- A draw ----

struct Draw {
  int op = 0;
  bool scaled = false;
  int value = 0;
  float scaleX = 1.0f, scaleY = 1.0f;
  bool keyOn = false;
  u8 key[3] = {0, 0, 0};  // blue, green, red
  const Image* mask = nullptr;
  const Image* srcDepth = nullptr;
  Image* dstDepth = nullptr;
  int x = 0, y = 0;
  int rx = 0, ry = 0, rw = 0, rh = 0;
};

// What the draw does by op and scaled flag, as the dispatcher chooses it for a true-colour pair.
struct Kind {
  bool draws = false, scaled = false, depth = false, mask = false;
  Work work = Work::kCopy;
  int op = 0;  // for kOp: the channel op (4 to 12, 7 for scaled add)
};
inline Kind KindOf(const Draw& dr) {
  Kind k;
  const int op = dr.op;
  if (dr.scaled || op == 13) {
    k.scaled = true;
    if (op == 0 || op == 13 || op == 14) {
      k.draws = true;
      k.work = Work::kCopy;
    } else if (op == 1 || op == 15) {
      k.draws = true;
      k.work = Work::kAlpha;
    } else if (op == 7) {
      k.draws = true;
      k.work = Work::kOp;
      k.op = 7;
    }
    return k;
  }
  if (op == 0 || op == 14) {
    k.draws = true;
    k.depth = dr.srcDepth != nullptr;
  } else if (op == 1 || op == 15) {
    k.draws = true;
    k.work = Work::kAlpha;
  } else if (op == 3) {
    k.draws = true;
    k.work = Work::kAlpha;
    k.mask = true;
  } else if (op >= 4 && op <= 11) {
    k.draws = true;
    k.work = Work::kOp;
    k.op = op;
    k.depth = dr.srcDepth != nullptr;
  } else if (op == 12) {
    k.draws = true;
    k.work = Work::kOp;
    k.op = 12;
  }
  return k;
}

inline std::int32_t StepOf(float scale) { return static_cast<std::int32_t>((1.0 / static_cast<double>(scale)) * 65536.0); }

// The walk every draw shares: the rectangle's positions (j, i) in order, their targets and, for
// scaled kinds, their 16.16 samples; positions that read or write outside an image are counted
// and left out, the depth test is done (a passing position writes its depth) and work(s, d, a) is
// called with the source pixel at the sample, the target pixel and the weight (the mask byte for
// mask alpha, else dr.value). Returns the count of positions left out. With fromDestinationEdges
// the walk starts and ends at the destination's edges (keeping huge rectangles cheap), so
// positions whose target lies outside the destination are neither visited nor counted.
template <class PixelWork>
long long Walk(const Image& src, Image& dst, const Draw& dr, const Kind& k, bool fromDestinationEdges, PixelWork work) {
  long long outside = 0;
  const std::int32_t stepX = k.scaled ? StepOf(dr.scaleX) : 0, stepY = k.scaled ? StepOf(dr.scaleY) : 0;
  long long iBegin = dr.ry, jBegin = dr.rx;
  long long iEnd = static_cast<long long>(dr.ry) + dr.rh, jEnd = static_cast<long long>(dr.rx) + dr.rw;
  if (fromDestinationEdges) {
    iBegin = std::max<long long>(iBegin, -static_cast<long long>(dr.y));
    jBegin = std::max<long long>(jBegin, -static_cast<long long>(dr.x));
    iEnd = std::min<long long>(iEnd, static_cast<long long>(dst.h) - dr.y);
    jEnd = std::min<long long>(jEnd, static_cast<long long>(dst.w) - dr.x);
  }
  for (long long i = iBegin; i < iEnd; ++i) {
    for (long long j = jBegin; j < jEnd; ++j) {
      const long long tx = dr.x + j, ty = dr.y + i;
      long long sx = j, sy = i;
      if (k.scaled) {
        if (j < 0 || i < 0) {
          ++outside;
          continue;
        }
        sx = j * stepX / 65536;
        sy = i * stepY / 65536;
      }
      if (!dst.Inside(tx, ty) || !src.Inside(sx, sy) || (k.mask && !dr.mask->Inside(j, i)) ||
          (k.depth && (!dr.srcDepth->Inside(j, i) || !dr.dstDepth->Inside(j, i)))) {
        ++outside;
        continue;
      }
      if (k.depth) {
        const std::int32_t zs = dr.srcDepth->Depth(j, i);
        if (zs <= dr.dstDepth->Depth(j, i)) continue;
        dr.dstDepth->SetDepth(j, i, zs);
      }
      work(src.At(sx, sy), dst.At(tx, ty), k.mask ? int{*dr.mask->At(j, i)} : dr.value);
    }
  }
  return outside;
}

// Draws src (R8G8B8) into dst (ids 1 to 6). Returns the number of rectangle positions inside
// the destination left out because something they read or write lies outside its image.
inline long long Apply(const Image& src, Image& dst, const Draw& dr) {
  const Kind k = KindOf(dr);
  if (!k.draws) return 0;
  return Walk(src, dst, dr, k, true, [&](const u8* s, u8* d, int a) {
    if (dr.keyOn && s[0] == dr.key[0] && s[1] == dr.key[1] && s[2] == dr.key[2]) return;
    switch (k.work) {
      case Work::kCopy: CopyPixel(dst.id, s, d); break;
      case Work::kAlpha: AlphaPixel(dst.id, s, d, a); break;
      case Work::kOp: OpPixel(dst.id, k.op, s, d, dr.value); break;
    }
  });
}

}  // namespace model
