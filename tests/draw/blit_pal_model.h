// An independent reference of drawing a palettised (P8) image into a true-colour image, written
// from the rules of the palettised path alone: the palette turned into a table of entries in the
// destination's layout, the colour key turned into such an entry (so transparency is decided by
// colour, not by index) and the per-pixel work of each destination including the fast blends of
// the 4-byte and 5-6-5 destinations. It shares the channel formulas, the family blend of one
// field, the field packing and the unscaled and scaled walk of blit_model.h, and never calls the
// engine's blitters, pixel policies, operators or palette tables.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "draw/blit_model.h"

namespace model::pal {

// A palette entry: blue, green, red and the fourth byte.
using Entry = std::array<u8, 4>;

inline std::vector<u8> WordBytes(int w) { return {static_cast<u8>(w & 0xFF), static_cast<u8>((w >> 8) & 0xFF)}; }

// Palette entry e in the layout of destination id: 3 bytes; the 4 bytes as stored; the 5-6-5
// word; the 1-5-5-5 word with bit 15 set (the same for every entry of a table).
inline std::vector<u8> InLayout(const Entry& e, std::uint32_t dstId) {
  switch (dstId) {
    case 1: return {e[0], e[1], e[2]};
    case 2:
    case 3: return {e[0], e[1], e[2], e[3]};
    case 4: return WordBytes(((e[2] >> 3) << 11) | ((e[1] >> 2) << 5) | (e[0] >> 3));
    default: return WordBytes(0x8000 | ((e[2] >> 3) << 10) | ((e[1] >> 3) << 5) | (e[0] >> 3));
  }
}

// The table entry of an index: every 8-bit index has one; beyond the palette's count it is the
// entry of a zero palette entry.
inline std::vector<u8> TableEntry(const std::vector<Entry>& palette, int index, std::uint32_t dstId) {
  const Entry zero{0, 0, 0, 0};
  return InLayout(static_cast<std::size_t>(index) < palette.size() ? palette[static_cast<std::size_t>(index)] : zero, dstId);
}

// A table entry equals the key (the key colour converted like a palette entry): on 3 bytes, on
// all 4 bytes, on the 16-bit word, or on bits 0-14 of the 1-5-5-5 word.
inline bool Transparent(const std::vector<u8>& entry, const u8 keyColour[4], std::uint32_t dstId) {
  const std::vector<u8> key = InLayout({keyColour[0], keyColour[1], keyColour[2], keyColour[3]}, dstId);
  if (dstId == 5 || dstId == 6) return ((Word(entry.data()) ^ Word(key.data())) & 0x7FFF) == 0;
  return entry == key;
}

// The entry's colour as 8-bit channels blue, green, red (5- and 6-bit fields shifted left).
inline std::array<u8, 3> Widened(const std::vector<u8>& entry, std::uint32_t dstId) {
  if (dstId <= 3) return {entry[0], entry[1], entry[2]};
  const int w = Word(entry.data());
  if (dstId == 4) return {static_cast<u8>((w & 31) << 3), static_cast<u8>(((w >> 5) & 63) << 2), static_cast<u8>((w >> 11) << 3)};
  return {static_cast<u8>((w & 31) << 3), static_cast<u8>(((w >> 5) & 31) << 3), static_cast<u8>(((w >> 10) & 31) << 3)};
}

// Constant and mask alpha: the family blend into R8G8B8 and the 1-5-5-5 destinations; into the
// 4-byte destinations (s*a + d*(256-a)) >> 8 on bytes 0-2; into R5G6B5 fd + (((fs-fd)*a) >> 8)
// on each field, the shift rounding toward minus infinity.
inline void AlphaWork(std::uint32_t dstId, const std::vector<u8>& entry, u8* d, int a) {
  if (dstId == 2 || dstId == 3) {
    for (int c = 0; c < 3; ++c) d[c] = static_cast<u8>(((entry[c] * a + d[c] * (256 - a)) >> 8) & 0xFF);
    return;
  }
  if (dstId == 4) {
    const int s = Word(entry.data()), t = Word(d);
    auto field = [&](int shift, int mask) {
      const int fs = (s >> shift) & mask, fd = (t >> shift) & mask;
      const int diff = (fs - fd) * a;
      const int step = diff >= 0 ? diff / 256 : -((-diff + 255) / 256);  // floor division by 256
      return ((fd + step) & mask) << shift;
    };
    SetWord(d, field(11, 31) | field(5, 63) | field(0, 31));
    return;
  }
  const std::array<u8, 3> s = Widened(entry, dstId);
  AlphaPixel(dstId, s.data(), d, a);
}

// Ops 4 to 12 and scaled add: entry and destination widened, the op's channel formula, narrowed
// back; byte 3 and bit 15 of the destination kept. (The fast modulate x2 and subtract of the
// 4-byte destinations and the R5G6B5 subtract have these same results.)
inline void OpWork(std::uint32_t dstId, int op, const std::vector<u8>& entry, u8* d, int a) {
  const std::array<u8, 3> s = Widened(entry, dstId);
  OpPixel(dstId, op, s.data(), d, a);
}

// Draws the P8 image src through palette into dst (ids 1 to 6); the key colour counts when
// dr.keyOn is set (dr.key is not read). Returns the number of rectangle positions inside the
// destination left out because something they read or write lies outside its image.
inline long long Apply(const Image& src, const std::vector<Entry>& palette, const u8 keyColour[4], Image& dst,
                       const Draw& dr) {
  const Kind k = KindOf(dr);
  if (!k.draws) return 0;
  return Walk(src, dst, dr, k, true, [&](const u8* s, u8* d, int a) {
    const std::vector<u8> entry = TableEntry(palette, *s, dst.id);
    if (dr.keyOn && Transparent(entry, keyColour, dst.id)) return;
    switch (k.work) {
      case Work::kCopy: std::memcpy(d, entry.data(), entry.size()); break;
      case Work::kAlpha: AlphaWork(dst.id, entry, d, a); break;
      case Work::kOp: OpWork(dst.id, k.op, entry, d, dr.value); break;
    }
  });
}

}  // namespace model::pal
