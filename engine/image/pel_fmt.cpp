/*
 * Describes an image's pixels by a format id, a palette pointer, an owned flag and a flag for a
 * palette that exists but was not stored. Set refers to a palette, while Assign, SetPalette and
 * Read leave the record owning one; ReleaseOwned deletes only what is owned. ColorToPel and
 * PelToColor convert between a 4-byte colour value and a native pixel, going through the palette
 * for indexed formats. Write stores a palette only when it is owned. A referenced palette is
 * written as the unstored kind, so reading it back gives the marker and SetPalette must supply the
 * colours.
 */
#include "engine/image/pel_fmt.h"

#include <memory>
#include <new>
#include <utility>

#include "engine/image/pel_conv.h"
#include "engine/image/record.h"
#include "support/errors.h"
#include "support/rwobj.h"

namespace {

// A colour value (blue, green, red, alpha in bytes 0-3) seen as a 4-byte pixel word.
using Colour = pel::A8R8G8B8;

}  // namespace

pelFmtCTy::~pelFmtCTy() { ReleaseOwned(); }

pelFmtCTy& pelFmtCTy::operator=(pelFmtCTy&& other) noexcept {
  if (&other != this) {
    // An owned palette is deleted first; Take then moves the pointer and flags, leaving other
    // without a palette but with its id.
    ReleaseOwned();
    Take(other);
  }
  return *this;
}

void pelFmtCTy::Take(pelFmtCTy& other) noexcept {
  id = other.id;
  palette = std::exchange(other.palette, nullptr);
  owned = std::exchange(other.owned, 0);
  unstoredPalette_ = std::exchange(other.unstoredPalette_, false);
}

void pelFmtCTy::ReleaseOwned() {
  if (owned) delete palette;
  palette = nullptr;
  owned = 0;
  // Dropping a palette also drops the unstored note, so Clear and Set never leave a stale marker.
  unstoredPalette_ = false;
}

void pelFmtCTy::Clear() { ReleaseOwned(); }

void pelFmtCTy::Set(std::uint32_t formatId, palCTy* referenced) {
  id = formatId;
  unstoredPalette_ = false;
  // Handing the record its own palette keeps it owned: nobody else would delete it.
  if (referenced == palette) return;
  ReleaseOwned();
  palette = referenced;
}

void pelFmtCTy::Assign(const pelFmtCTy& other) {
  if (&other == this) return;
  // Copy before releasing: other may refer to the palette this record owns.
  std::unique_ptr<palCTy> copy;
  if (other.palette) {
    copy.reset(new (std::nothrow) palCTy);
    // On allocation failure the record is left as it was.
    if (!copy) {
      sup_BreakOnRetry(sup_Raise(sup_ERR_NO_MEMORY));
      return;
    }
    copy->Copy(*other.palette);
  }
  const bool unstored = other.unstoredPalette_;
  ReleaseOwned();
  id = other.id;
  unstoredPalette_ = unstored;
  owned = copy ? 1 : 0;
  palette = copy.release();
}

void pelFmtCTy::SetPalette(const palCTy& source) {
  if (!palette || !owned) {
    auto* fresh = new (std::nothrow) palCTy;
    if (!fresh) {
      sup_BreakOnRetry(sup_Raise(sup_ERR_NO_MEMORY));
      return;
    }
    palette = fresh;  // a referenced palette was never ours to delete
    owned = 1;
  }
  palette->Copy(source);
  unstoredPalette_ = false;
}

std::uint32_t pelFmtCTy::ColorToPel(std::uint32_t value, std::uint32_t fromFmt) const {
  if (fromFmt != pel_FMT_X8R8G8B8) return value;
  switch (id) {
    case pel_FMT_R8G8B8:
      // Alpha is dropped: 0x80FF2010 gives 0x00FF2010.
      return value & 0xFFFFFF;
    case pel_FMT_R5G6B5:
      return pel::ConvertWord<Colour, pel::R5G6B5>(0, value);
    case pel_FMT_X1R5G5B5:
      return pel::ConvertWord<Colour, pel::X1R5G5B5>(0, value);
    case pel_FMT_A1R5G5B5:  // the alpha byte keeps its top bit, as in the 4-byte to 1-5-5-5 copy
      return pel::ConvertWord<Colour, pel::A1R5G5B5, pel::TopFromSource>(0, value);
    case pel_FMT_P8: {
      // Without any palette, real or unstored, the value is returned as it is.
      if (!HasPalette()) return value;
      if (!palette) return 0;  // a palette that was not stored has no entries yet
      // Byte 0 of the value is blue: 0x00FF2010 searches for blue 0x10, green 0x20 and red 0xFF.
      const std::uint8_t bgr[3] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16)};
      return palette->FindNearest(bgr);
    }
    default:
      return value;
  }
}

std::uint32_t pelFmtCTy::PelToColor(std::uint32_t value, std::uint32_t toFmt) const {
  if (HasPalette()) {
    // A palette that was not stored reads as empty: every index gives the zero entry.
    static const palCTy kEmpty;
    const std::uint32_t e = pel::Load32((palette ? palette : &kEmpty)->Entry(value));
    switch (toFmt) {
      case pel_FMT_R8G8B8:
        // The result is the entry's three colour bytes with the top byte taken from the input
        // value.
        return (e & 0xFFFFFF) | (value & 0xFF000000);
      case pel_FMT_X8R8G8B8:
      case pel_FMT_A8R8G8B8:
        return e;
      case pel_FMT_R5G6B5:
        return pel::ConvertWord<Colour, pel::R5G6B5>(0, e);
      case pel_FMT_X1R5G5B5:
      case pel_FMT_A1R5G5B5:
        // Bit 15 of the input value is kept as the word's top bit.
        return pel::ConvertWord<Colour, pel::X1R5G5B5>(static_cast<std::uint16_t>(value & 0x8000), e);
      default:
        return value;
    }
  }
  if (toFmt != pel_FMT_X8R8G8B8) return value;
  switch (id) {
    case pel_FMT_R8G8B8:
      // Opaque alpha is added: 0x123456 gives 0xFF123456.
      return (value & 0xFFFFFF) | 0xFF000000;
    case pel_FMT_R5G6B5:
      return pel::ConvertWord<pel::R5G6B5, Colour, pel::TopOpaque>(0, static_cast<std::uint16_t>(value));
    case pel_FMT_X1R5G5B5:
    case pel_FMT_A1R5G5B5:
      return pel::ConvertWord<pel::X1R5G5B5, Colour, pel::TopOpaque>(0, static_cast<std::uint16_t>(value));
    default:  // 2, 3 unchanged; no conversion is defined for 7, 8, 9 and 10
      return value;
  }
}

std::uint8_t* pelFmtCTy::BuildTbl(std::uint32_t toFmt) {
  // An unstored palette also lands here, since it has no entries to convert.
  if (!palette) {
    sup_BreakOnRetry(sup_RaiseMessage(sup_SEV_ERROR, "pelFmtCTy::BuildTbl: the image has no palette to convert"));
    return nullptr;
  }
  return palette->BuildTbl(toFmt);
}

void pelFmtCTy::Write(rwBufCTy& buf) const {
  buf.WriteInt(static_cast<std::int32_t>(id));
  // A referenced palette is not written; HasPalette turns it into the unstored kind.
  if (palette && owned) {
    buf.WriteInt(kOwnedPalette);
    palette->Write(buf);
  } else if (HasPalette()) {
    buf.WriteInt(kUnstoredPalette);
  } else {
    buf.WriteInt(kNoPalette);
  }
}

bool pelFmtCTy::Read(rwBufCTy& buf) {
  // The id and the kind take 8 bytes; nothing changes until both are validated.
  if (img_BytesLeft(buf) < 8) {
    sup_BreakOnRetry(sup_Raise(sup_ERR_UNEXPECTED_END));
    return false;
  }
  const auto formatId = static_cast<std::uint32_t>(buf.ReadInt());
  const std::int32_t kind = buf.ReadInt();
  if (!pel_IsValidFormat(formatId)) {
    sup_BreakOnRetry(sup_Raise(sup_ERR_DATA));
    return false;
  }
  switch (kind) {
    case kNoPalette:
      ReleaseOwned();
      break;
    case kOwnedPalette: {
      std::unique_ptr<palCTy> read(new (std::nothrow) palCTy);
      if (!read) {
        sup_BreakOnRetry(sup_Raise(sup_ERR_NO_MEMORY));
        return false;
      }
      // The palette is read into a temporary, so a damaged record leaves the old one in place.
      if (!read->Read(buf)) return false;
      ReleaseOwned();
      palette = read.release();
      owned = 1;
      break;
    }
    case kUnstoredPalette:
      ReleaseOwned();
      // The flag is set after ReleaseOwned, which clears it.
      unstoredPalette_ = true;
      break;
    default:
      sup_BreakOnRetry(sup_RaiseMessage(sup_SEV_ERROR, "Unknow palette kind: %d", kind));
      return false;
  }
  // The id changes only once the palette part has succeeded.
  id = formatId;
  return true;
}
