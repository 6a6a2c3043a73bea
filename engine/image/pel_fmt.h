// pelFmtCTy: the format record of an engine image: a pel format id and, for indexed pixels, a
// palette that the record owns or refers to, or the note that the image has a palette that was
// not stored with it and must be supplied by SetPalette.
#pragma once

#include <cstdint>

#include "engine/image/palette.h"
#include "engine/image/pel_format.h"

class rwBufCTy;

class pelFmtCTy {
 public:
  // Palette kinds of the stored form.
  static constexpr std::int32_t kNoPalette = 0;
  static constexpr std::int32_t kOwnedPalette = 1;    // the palette record follows
  static constexpr std::int32_t kUnstoredPalette = 2;  // present but not owned, not stored

  pelFmtCTy() = default;
  pelFmtCTy(std::uint32_t formatId, palCTy* referenced) { Set(formatId, referenced); }
  ~pelFmtCTy();
  // Copies never share an owned palette: they deep-copy it.
  pelFmtCTy(const pelFmtCTy& other) { Assign(other); }
  pelFmtCTy& operator=(const pelFmtCTy& other) {
    Assign(other);
    return *this;
  }
  // Moves take the palette over (owned or referenced) and leave other without one.
  pelFmtCTy(pelFmtCTy&& other) noexcept { Take(other); }
  pelFmtCTy& operator=(pelFmtCTy&& other) noexcept;

  // No palette (an owned one is released); the id stays.
  void Clear();
  // id set, palette referenced (may be null), not owned.
  void Set(std::uint32_t formatId, palCTy* referenced);
  // id and palette of other; an owned or referenced palette is deep-copied and owned, the
  // note of an unstored palette is carried. Nothing when other is this record.
  void Assign(const pelFmtCTy& other);
  // Makes the record own a copy of source (reusing a palette it owns already).
  void SetPalette(const palCTy& source);

  // True when the image has a palette: a real one or one that was not stored. Drawing chooses
  // its path by this.
  bool HasPalette() const { return palette != nullptr || unstoredPalette_; }
  // True when a real palette is held, so entries and tables can be read.
  bool HasStoredPalette() const { return palette != nullptr; }
  // True when the image has a palette that was not stored with it (the marker of the stored form).
  bool HasUnstoredPalette() const { return unstoredPalette_; }

  // Colour value (blue, green, red, alpha bytes) to a native pixel value, when fromFmt is 2;
  // other fromFmt values are returned unchanged. An unstored palette counts as empty.
  std::uint32_t ColorToPel(std::uint32_t value, std::uint32_t fromFmt) const;
  // Native pixel value (an index when the record has a palette) to the format toFmt.
  std::uint32_t PelToColor(std::uint32_t value, std::uint32_t toFmt) const;
  // The palette's table in toFmt; null (reported) without a stored palette.
  std::uint8_t* BuildTbl(std::uint32_t toFmt);

  // Stored form: id, palette kind, and for kind 1 the palette record.
  void Write(rwBufCTy& buf) const;
  // Reads the stored form. A format id outside 1 to 10, an unknown palette kind or a damaged
  // palette record is raised and gives false with the record unchanged.
  bool Read(rwBufCTy& buf);

  std::uint32_t id = 0;
  palCTy* palette = nullptr;  // a real palette or null; never a marker value
  std::int32_t owned = 0;     // nonzero when this record deletes palette

 private:
  void ReleaseOwned();
  void Take(pelFmtCTy& other) noexcept;
  bool unstoredPalette_ = false;
};
