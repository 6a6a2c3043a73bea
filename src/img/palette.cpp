/*
 * Implements the palette's entry conversions and the pixel format's palette ownership. Entries are
 * kept as raw bytes of entryFormat; entry_as converts one through convert_from, table_as converts
 * all of them into a table cached by target id, and nearest compares entries read as Rgbx8888.
 * Every change to the entries clears that cache so the next table_as rebuilds it. A PelFmt owns
 * its palette only after assign, which deep-copies; a palette given to the constructor is
 * borrowed.
 */
#include "img/palette.h"

#include <cstring>

namespace tavol::g {

void Palette::set_rgba(const u32* words, int n) {
  entryFormat = kFmtRgba8888;
  // A negative n counts as empty and the copy is skipped; otherwise count words fill count * 4
  // bytes.
  count = n > 0 ? n : 0;
  entries.resize(static_cast<std::size_t>(count) * 4);
  if (count) std::memcpy(entries.data(), words, entries.size());
  table.clear();
  tableFormat = 0;
}

void Palette::assign(const Palette& other) {
  if (&other == this) return;
  entryFormat = other.entryFormat;
  count = other.count;
  entries = other.entries;
  table.clear();
  tableFormat = 0;
}

u32 Palette::entry_as(int index, int target) const {
  if (index < 0 || index >= count) return 0;
  const int bytes = bytes_per_pixel(entryFormat);
  // An entry format outside ids 0 to 11 has no byte size, so every entry reads as 0.
  if (bytes == 0) return 0;
  return static_cast<u32>(convert_from(entryFormat, entries.data() + static_cast<std::size_t>(index) * bytes, target));
}

const u8* Palette::table_as(int target) {
  // Id 0 marks "no table", so a request for target 0 is never a cache hit and is rebuilt each
  // time.
  if (tableFormat == target && tableFormat != 0) return table.data();
  const int bytes = bytes_per_pixel(target);
  table.assign(static_cast<std::size_t>(count) * bytes, 0);
  for (int i = 0; i < count; ++i) {
    const u32 v = entry_as(i, target);
    std::memcpy(table.data() + static_cast<std::size_t>(i) * bytes, &v, static_cast<std::size_t>(bytes));
  }
  tableFormat = target;
  return table.data();
}

int Palette::nearest(u32 rgbx) const {
  // Blue is the low byte and red bits 16 to 23; the top byte (alpha or x) takes no part.
  const int b = rgbx & 0xFF, g = (rgbx >> 8) & 0xFF, r = (rgbx >> 16) & 0xFF;
  int best = 0, bestDistance = 10000;
  for (int i = 0; i < count; ++i) {
    const u32 e = entry_as(i, kFmtRgbx8888);
    const int db = static_cast<int>(e & 0xFF) - b, dg = static_cast<int>((e >> 8) & 0xFF) - g,
              dr = static_cast<int>((e >> 16) & 0xFF) - r;
    const int distance = db * db + dg * dg + dr * dr;
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
      // An exact match ends the search; on equal distances the lowest index wins, since only a
      // strictly smaller distance replaces the best.
      if (distance == 0) break;
    }
  }
  return best;
}

PelFmt::~PelFmt() { release_palette(); }

void PelFmt::release_palette() {
  // A borrowed palette is only dropped, never deleted.
  if (owns) delete palette;
  palette = nullptr;
  owns = false;
}

void PelFmt::assign(const PelFmt& other) {
  if (&other == this) return;
  id = other.id;
  // Copy first: other's palette may be the one this format owns.
  Palette* copy = other.palette ? new Palette(*other.palette) : nullptr;
  release_palette();
  palette = copy;
  owns = copy != nullptr;
}

u32 PelFmt::convert(u32 value, int target) const {
  // With a palette an out-of-range index converts to 0.
  if (palette) return palette->entry_as(static_cast<int>(value), target);
  return static_cast<u32>(convert_from(id, &value, target));
}

u32 PelFmt::from_rgba(u32 rgba) const {
  if (palette) return static_cast<u32>(palette->nearest(rgba));
  return static_cast<u32>(convert_from_Rgba8888(&rgba, id));
}

}  // namespace tavol::g
