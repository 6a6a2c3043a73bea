/*
 * Holds a palette as count 4-byte entries (blue, green, red, fourth byte) and derives a lookup
 * table from it in one pel format. BuildTbl converts each slot into the table and records the
 * format in tableFmt. SetEntries, Copy and Read set tableFmt to 0, so the next BuildTbl rebuilds
 * the table instead of returning stale colours. Read checks the whole stored palette before it
 * replaces the entries.
 */
#include "engine/image/palette.h"

#include <algorithm>
#include <cstring>

#include "engine/image/pel_pixel.h"
#include "engine/image/record.h"
#include "support/errors.h"
#include "support/memory.h"
#include "support/rwobj.h"

namespace {

// Entry returns this for indices at or past count, which fills the table slots beyond the real
// entries.
const std::uint8_t kZeroEntry[4] = {0, 0, 0, 0};

// Entry bytes of a palette in one table format.
void ConvertEntry(std::uint32_t toFmt, const std::uint8_t* entry, std::uint8_t* out) {
  switch (toFmt) {
    case pel_FMT_R8G8B8:
      pel::Convert<pel::A8R8G8B8, pel::R8G8B8>(out, entry);
      break;
    case pel_FMT_X8R8G8B8:
    case pel_FMT_A8R8G8B8:
      std::memcpy(out, entry, 4);
      break;
    case pel_FMT_R5G6B5:
      pel::Convert<pel::A8R8G8B8, pel::R5G6B5>(out, entry);
      break;
    default:  // 5 and 6: bit 15 set in every entry, those past count included, so palettised
              // copies into A1R5G5B5 images always give opaque pixels
      pel::Convert<pel::A8R8G8B8, pel::X1R5G5B5, pel::TopOpaque>(out, entry);
      break;
  }
}

}  // namespace

palCTy::~palCTy() {
  ReleaseEntries();
  ReleaseTable();
}

void palCTy::ReleaseEntries() {
  sup_Free(entries);
  entries = nullptr;
  count = 0;
}

void palCTy::ReleaseTable() {
  sup_Free(table);
  table = nullptr;
  tableFmt = 0;
}

void palCTy::SetEntries(const std::uint8_t* source, std::uint32_t n) {
  ReleaseEntries();
  tableFmt = 0;
  // A count of 0, or a failed allocation, leaves the palette empty.
  if (n == 0) return;
  auto* block = static_cast<std::uint8_t*>(sup_Malloc(std::size_t{n} * 4));
  if (!block) return;
  for (std::uint32_t i = 0; i < n; ++i) {
    block[i * 4 + 0] = source[i * 4 + 0];
    block[i * 4 + 1] = source[i * 4 + 1];
    block[i * 4 + 2] = source[i * 4 + 2];
    block[i * 4 + 3] = 255;
  }
  entries = block;
  count = n;
}

void palCTy::Copy(const palCTy& other) {
  // Copying into itself would free the source entries before reading them.
  if (&other == this) return;
  ReleaseEntries();
  tableFmt = 0;
  if (other.count == 0 || !other.entries) return;
  auto* block = static_cast<std::uint8_t*>(sup_Malloc(std::size_t{other.count} * 4));
  if (!block) return;
  std::memcpy(block, other.entries, std::size_t{other.count} * 4);
  entries = block;
  count = other.count;
}

const std::uint8_t* palCTy::Entry(std::uint32_t i) const { return i < count ? entries + std::size_t{i} * 4 : kZeroEntry; }

std::uint8_t* palCTy::BuildTbl(std::uint32_t toFmt) {
  if (table && tableFmt == toFmt) return table;
  if (toFmt < pel_FMT_R8G8B8 || toFmt > pel_FMT_A1R5G5B5) {
    sup_BreakOnRetry(sup_RaiseMessage(sup_SEV_ERROR, "palCTy::BuildTbl: not impelmetned yet"));
    return nullptr;
  }
  ReleaseTable();
  // At least 256 slots let any 8-bit index read the table: with 16 entries and a 2-byte format the
  // table takes 512 bytes, and slots 16 to 255 hold the converted zero entry.
  const std::uint32_t slots = std::max(count, kTableEntries);
  const int bpp = pel_BytesPerPixel[toFmt];
  const std::size_t bytes = std::size_t{slots} * static_cast<std::size_t>(bpp);
  auto* block = static_cast<std::uint8_t*>(sup_Malloc(bytes));
  // The old table is already released, so on failure the palette has no table and tableFmt 0.
  if (!block) return nullptr;
  for (std::uint32_t i = 0; i < slots; ++i) ConvertEntry(toFmt, Entry(i), block + std::size_t{i} * static_cast<std::size_t>(bpp));
  table = block;
  tableFmt = toFmt;
  return table;
}

std::uint8_t palCTy::FindNearest(const std::uint8_t* bgr) const {
  if (count == 0) return 0;
  std::uint32_t best = 0;
  // Starting at 10000 means entry 0 wins unless another entry is both closer and under 10000: with
  // entry 0 at distance 20000 and entry 1 at 12000, index 0 is returned.
  int minimum = 10000;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* e = entries + std::size_t{i} * 4;
    const int db = e[0] - bgr[0], dg = e[1] - bgr[1], dr = e[2] - bgr[2];
    const int d = db * db + dg * dg + dr * dr;
    if (d == 0) return static_cast<std::uint8_t>(i);
    if (d < minimum) {
      minimum = d;
      best = i;
    }
  }
  return static_cast<std::uint8_t>(best);
}

void palCTy::Write(rwBufCTy& buf) const {
  buf.WriteInt(static_cast<std::int32_t>(count));
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* e = entries + std::size_t{i} * 4;
    // Entries are stored as red, green, blue, the reverse of the in-memory order; the fourth byte
    // is not stored, and Read sets it back to 255.
    const std::uint8_t rgb[3] = {e[2], e[1], e[0]};
    buf.Write(rgb, 3);
  }
}

bool palCTy::Read(rwBufCTy& buf) {
  if (img_BytesLeft(buf) < 4) {
    sup_BreakOnRetry(sup_Raise(sup_ERR_UNEXPECTED_END));
    return false;
  }
  const auto n = static_cast<std::uint32_t>(buf.ReadInt());
  // A negative stored count becomes a huge unsigned value and is rejected here: -1 becomes
  // 4294967295.
  if (n > kMaxStoredEntries) {
    sup_BreakOnRetry(sup_Raise(sup_ERR_DATA));
    return false;
  }
  // The product is taken in 64 bits, and every check comes before allocating, so a short record
  // leaves the palette unchanged.
  if (img_BytesLeft(buf) < std::int64_t{n} * 3) {
    sup_BreakOnRetry(sup_Raise(sup_ERR_UNEXPECTED_END));
    return false;
  }
  std::uint8_t* block = nullptr;
  if (n != 0) {
    block = static_cast<std::uint8_t*>(sup_Malloc(std::size_t{n} * 4));
    if (!block) return false;
    for (std::uint32_t i = 0; i < n; ++i) {
      std::uint8_t rgb[3];
      buf.Read(rgb, 3);
      block[i * 4 + 0] = rgb[2];
      block[i * 4 + 1] = rgb[1];
      block[i * 4 + 2] = rgb[0];
      block[i * 4 + 3] = 255;
    }
  }
  ReleaseEntries();
  entries = block;
  count = n;
  tableFmt = 0;
  return true;
}
