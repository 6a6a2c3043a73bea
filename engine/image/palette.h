// palCTy: an engine palette of blue, green, red and a fourth byte per entry, with a lookup table
// in one target pel format built on demand and cached, a nearest-colour search and a stored form.
#pragma once

#include <cstdint>

class rwBufCTy;

class palCTy {
 public:
  // A lookup table always has room for this many entries (zeros beyond count), so any 8-bit
  // index reads a defined entry.
  static constexpr std::uint32_t kTableEntries = 256;
  // The most entries a stored palette may declare.
  static constexpr std::uint32_t kMaxStoredEntries = 256;

  palCTy() = default;
  ~palCTy();
  palCTy(const palCTy&) = delete;
  palCTy& operator=(const palCTy&) = delete;

  // count entries of 4 source bytes: blue, green, red copied, the fourth byte set to 255.
  // Invalidates the table (its memory stays until the next BuildTbl).
  void SetEntries(const std::uint8_t* source, std::uint32_t count);
  // count and all four bytes of every entry; invalidates the table.
  void Copy(const palCTy& other);
  // The table in pel format toFmt (ids 1 to 6), cached until the entries change or another
  // format is asked for. Other formats are reported and give null.
  std::uint8_t* BuildTbl(std::uint32_t toFmt);
  // The entry nearest to the colour (blue, green, red); an entry must be closer than 10000
  // (squared distance) to beat entry 0; an exact match wins at once; ties keep the lower index.
  std::uint8_t FindNearest(const std::uint8_t* bgr) const;
  // Entry i's four bytes, or a zero entry when i is not below count.
  const std::uint8_t* Entry(std::uint32_t i) const;

  // Stored form: count (4 bytes), then red, green, blue per entry.
  void Write(rwBufCTy& buf) const;
  // Reads the stored form; a count above kMaxStoredEntries or beyond the data present is raised
  // (sup_ERR_DATA, sup_ERR_UNEXPECTED_END) and gives false with the palette unchanged.
  bool Read(rwBufCTy& buf);

  std::uint32_t count = 0;
  std::uint8_t* entries = nullptr;  // count entries of 4 bytes
  std::uint8_t* table = nullptr;    // kTableEntries (or count, if more) pixels in tableFmt
  std::uint32_t tableFmt = 0;       // 0: no valid table

 private:
  void ReleaseEntries();
  void ReleaseTable();
};
