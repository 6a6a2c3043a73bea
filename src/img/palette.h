// The format record of a house image (format id and optional palette) and the palette with its
// cached table of entries converted to one format.
#pragma once

#include <cstdint>
#include <vector>

#include "img/pel.h"

namespace tavol::g {

class Palette {
 public:
  Palette() = default;
  Palette(const Palette& other) { assign(other); }
  Palette& operator=(const Palette& other) {
    assign(other);
    return *this;
  }

  // Replaces the entries by count Rgba8888 words (entry format 3); no table cached.
  void set_rgba(const u32* words, int count);
  // Copies entry format, count and entries; no table cached.
  void assign(const Palette& other);
  // Entry index converted to format id target; 0 for an index outside the palette.
  u32 entry_as(int index, int target) const;
  // The entries converted to format id target, pixel_bytes of target bytes each (the low bytes
  // of each converted value), count of them. Cached until another id is asked for.
  const u8* table_as(int target);
  // The index of the entry nearest to the colour's blue, green and red (squared distance);
  // index 0 when none comes closer than 10000 or the palette is empty.
  int nearest(u32 rgbx) const;

  int entryFormat = kFmtRgba8888;
  int count = 0;
  std::vector<u8> entries;  // count values of entryFormat
  std::vector<u8> table;    // count values of tableFormat
  int tableFormat = 0;      // 0: no table cached
};

class PelFmt {
 public:
  PelFmt() = default;
  explicit PelFmt(int formatId) : id(formatId) {}
  // A format over a palette that it does not own.
  PelFmt(int formatId, Palette* pal) : id(formatId), palette(pal) {}
  // A deep copy: the copy owns a copy of the palette.
  PelFmt(const PelFmt& other) { assign(other); }
  PelFmt& operator=(const PelFmt& other) {
    assign(other);
    return *this;
  }
  virtual ~PelFmt();

  // Copies the id and, when other has a palette, a new owned copy of it; nothing for itself.
  void assign(const PelFmt& other);
  // With a palette, value is an index and its entry is converted; without one, value is a pixel
  // of this format converted to format id target.
  u32 convert(u32 value, int target) const;
  // The colour in this format: converted without a palette, the nearest index with one.
  u32 from_rgba(u32 rgba) const;
  // Drops the palette (freed when owned).
  void release_palette();

  int id = kFmtNone;
  Palette* palette = nullptr;
  bool owns = false;
};

}  // namespace tavol::g
