// An independent reference of drawing a true-colour image of any source format (R8G8B8,
// X8R8G8B8, A8R8G8B8, R5G6B5, X1R5G5B5, A1R5G5B5) into a true-colour image, written from the
// drawing rules alone: the key each source format builds and compares, the widening and
// narrowing of fields, what each copy writes into byte 3 and bit 15, the family blends and ops,
// and the fast pairs (4-byte into 4-byte, R5G6B5 into R5G6B5) with their own blend arithmetic.
// It shares only the image type, the op-to-kind choice and the walk over the rectangle with
// blit_model.h and never calls the engine's blitters, pixel policies or operators.
#pragma once

#include <cstdint>
#include <cstring>

#include "draw/blit_model.h"

namespace model {

// A source pixel as the rules read it: its 8-bit channels after widening, its fields at its own
// widths, the non-colour part and the raw value the key test compares.
struct Pixel {
  int b8, g8, r8;       // widened channels (shifts only, zero low bits)
  int bf, gf, rf;       // fields at the format's own widths (8, 8, 8 for the byte formats)
  int top;              // byte 3 of a 4-byte pixel, bit 15 of a 16-bit word, else 0
  std::uint32_t value;  // the whole pixel: 3 or 4 bytes little-endian, or the 16-bit word
};

inline Pixel ReadPixel(std::uint32_t id, const u8* p) {
  Pixel px{};
  if (id <= 3) {
    px.b8 = px.bf = p[0];
    px.g8 = px.gf = p[1];
    px.r8 = px.rf = p[2];
    px.top = id == 1 ? 0 : p[3];
    px.value = p[0] | (p[1] << 8) | (p[2] << 16) | (id == 1 ? 0u : static_cast<std::uint32_t>(p[3]) << 24);
    return px;
  }
  const int w = Word(p);
  px.value = static_cast<std::uint32_t>(w);
  px.bf = w & 31;
  if (id == 4) {
    px.gf = (w >> 5) & 63;
    px.rf = (w >> 11) & 31;
    px.g8 = px.gf << 2;
  } else {
    px.gf = (w >> 5) & 31;
    px.rf = (w >> 10) & 31;
    px.top = (w >> 15) & 1;
    px.g8 = px.gf << 3;
  }
  px.b8 = px.bf << 3;
  px.r8 = px.rf << 3;
  return px;
}

// The source's fields brought to the destination's widths: from 8-bit channels low bits dropped;
// 5-6-5 into 1-5-5-5 green >> 1; 1-5-5-5 into 5-6-5 green << 1; same widths as they are.
inline Fields SourceAtWidths(std::uint32_t srcId, const Pixel& s, std::uint32_t dstId) {
  const Fields wd = Widths(dstId);
  if (srcId <= 3) return {s.b8 >> (8 - wd.b), s.g8 >> (8 - wd.g), s.r8 >> (8 - wd.r)};
  if (dstId <= 3) return {s.b8, s.g8, s.r8};
  if (srcId == 4 && dstId != 4) return {s.bf, s.gf >> 1, s.rf};
  if (srcId != 4 && dstId == 4) return {s.bf, s.gf << 1, s.rf};
  return {s.bf, s.gf, s.rf};
}

// The key word a source format builds from the key colour (blue, green, red, alpha) and the
// bits of a source pixel it compares.
inline bool KeyedOut(std::uint32_t srcId, const Pixel& s, const u8 kc[4]) {
  switch (srcId) {
    case 1: return (s.value & 0xFFFFFF) == static_cast<std::uint32_t>(kc[0] | (kc[1] << 8) | (kc[2] << 16));
    case 2:
    case 3:
      return s.value == (kc[0] | (kc[1] << 8) | (kc[2] << 16) | (static_cast<std::uint32_t>(kc[3]) << 24));
    case 4: return s.value == static_cast<std::uint32_t>(((kc[2] >> 3) << 11) | ((kc[1] >> 2) << 5) | (kc[0] >> 3));
    case 5: return (s.value & 0x7FFF) == static_cast<std::uint32_t>(((kc[2] >> 3) << 10) | ((kc[1] >> 3) << 5) | (kc[0] >> 3));
    default:
      return s.value == static_cast<std::uint32_t>(0x8000 | ((kc[2] >> 3) << 10) | ((kc[1] >> 3) << 5) | (kc[0] >> 3));
  }
}

// Copy rule by source and destination.
inline void CopyFrom(std::uint32_t srcId, const Pixel& s, std::uint32_t dstId, u8* d) {
  if (dstId == 4 && srcId == 4) return SetWord(d, static_cast<int>(s.value));
  if ((dstId == 5 && srcId == 5) || (dstId == 6 && srcId == 6)) return SetWord(d, static_cast<int>(s.value));
  WriteFields(dstId, d, SourceAtWidths(srcId, s, dstId));  // keeps byte 3 and bit 15
  if (dstId == 2 || dstId == 3) {
    if (srcId == 2 || srcId == 3) {
      d[3] = static_cast<u8>(s.top);  // the fourth byte carried unchanged
    } else if (srcId == 6) {
      d[3] = s.top ? 255 : 0;
    } else {
      d[3] = 255;
    }
  }
  if (dstId == 6) {
    int top = 1;
    if (srcId == 2 || srcId == 3) top = s.top >> 7;  // alpha 128 or more
    SetWord(d, (Word(d) & 0x7FFF) | (top << 15));
  }
}

// The family blend on the destination's fields.
inline void BlendFrom(std::uint32_t srcId, const Pixel& s, std::uint32_t dstId, u8* d, int a) {
  const Fields fs = SourceAtWidths(srcId, s, dstId), fd = ReadFields(dstId, d);
  WriteFields(dstId, d, {Blend(fs.b, fd.b, a), Blend(fs.g, fd.g, a), Blend(fs.r, fd.r, a)});
}

// Ops 4 to 12 on widened channels.
inline void OpFrom(const Pixel& s, std::uint32_t dstId, int op, u8* d, int a) {
  const Fields wd = Widths(dstId), fd = ReadFields(dstId, d);
  const int db = fd.b << (8 - wd.b), dg = fd.g << (8 - wd.g), dr = fd.r << (8 - wd.r);
  const int rb = ChannelOp(op, s.b8, db, a), rg = ChannelOp(op, s.g8, dg, a), rr = ChannelOp(op, s.r8, dr, a);
  WriteFields(dstId, d, {rb >> (8 - wd.b), rg >> (8 - wd.g), rr >> (8 - wd.r)});
}

// The fast pairs and the ops they take.
inline bool FastPair(std::uint32_t srcId, std::uint32_t dstId) {
  const bool four = (srcId == 2 || srcId == 3) && (dstId == 2 || dstId == 3);
  return four || (srcId == 4 && dstId == 4);
}

// Fast blends: one sum and one shift on bytes 0-2 (4-byte pairs), fd + ((fs - fd) * a >> 8) on
// 5-6-5 fields with an arithmetic shift.
inline void FastBlendFrom(std::uint32_t dstId, const Pixel& s, u8* d, int a) {
  if (dstId == 4) {
    const Fields fd = ReadFields(4, d);
    auto f = [a](int fs, int fdv) { return fdv + (((fs - fdv) * a) >> 8); };
    WriteFields(4, d, {f(s.bf, fd.b), f(s.gf, fd.g), f(s.rf, fd.r)});
    return;
  }
  const int sc[3] = {s.b8, s.g8, s.r8};
  for (int i = 0; i < 3; ++i) d[i] = static_cast<u8>((sc[i] * a + d[i] * (256 - a)) >> 8);
}

struct DirectDraw : Draw {
  u8 keyColor[4] = {0, 0, 0, 0};  // blue, green, red, alpha
};

// Draws src (ids 1 to 6) into dst (ids 1 to 6) as the direct-colour dispatcher and the families
// do. Returns the number of rectangle positions left out because something they read or write
// lies outside its image.
inline long long ApplyDirect(const Image& src, Image& dst, const DirectDraw& dr) {
  const Kind k = KindOf(dr);
  if (!k.draws) return 0;
  const bool fast = FastPair(src.id, dst.id);
  return Walk(src, dst, dr, k, false, [&](const u8* sp, u8* d, int a) {
    const Pixel s = ReadPixel(src.id, sp);
    if (dr.keyOn && KeyedOut(src.id, s, dr.keyColor)) return;
    switch (k.work) {
      case Work::kCopy: CopyFrom(src.id, s, dst.id, d); break;
      case Work::kAlpha:
        if (fast) {
          FastBlendFrom(dst.id, s, d, a);
        } else {
          BlendFrom(src.id, s, dst.id, d, a);
        }
        break;
      case Work::kOp:
        // Modulate x2 and subtract of the fast pairs use the same formulas as the families.
        OpFrom(s, dst.id, k.op, d, a);
        break;
    }
  });
}

}  // namespace model
