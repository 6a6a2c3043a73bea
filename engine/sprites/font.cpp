// Bitmap fonts: the glyph table and its image, the cache, measuring and drawing text.
#include "engine/sprites/font.h"
#include "engine/sprites/font_report.h"

#include <strings.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <string>

#include "engine/image/img_row.h"
#include "engine/sprites/spr_rect.h"
#include "platform/file.h"
#include "support/errors.h"
#include "support/format.h"
#include "support/helpers.h"
#include "support/memory.h"
#include "tavol/file.h"

namespace {

// Reads four bytes as a little-endian 32-bit value, whatever the host's byte order, so the
// record's fields come out the same on every platform.
std::int32_t Int32At(const std::uint8_t* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

// Byte offsets of the glyph table's fields.
constexpr std::size_t kDefaultAt = 4, kSpacingAt = 8, kSpaceAt = 12, kLineAt = 16, kGlyphsAt = 28;

// Metrics larger than an image side are not a font's.
bool Metric(std::int32_t v) { return v >= -imgCTy::kMaxSide && v <= imgCTy::kMaxSide; }

// Stays null until fnt_SetTgaAtlasMaker is called, and while it is null fnt_Load refuses fonts
// whose image is a TGA file.
fnt_AtlasMaker tgaAtlasMaker = nullptr;

}  // namespace

void fnt_SetTgaAtlasMaker(fnt_AtlasMaker maker) { tgaAtlasMaker = maker; }

// ---- Loading ----

namespace {

// Reads the record's fields into font, builds the atlas (font->atlas, made by the caller) from
// image and keys it. False when reported.
bool Build(fntFont* font, const std::uint8_t* bytes, imgCTy* image, const char* name) {
  // The whole record is kept in the font as it was read, before the magic is checked.
  std::memcpy(font->record, bytes, fnt_RECORD_BYTES);
  if (static_cast<std::uint32_t>(Int32At(font->record)) != fnt_MAGIC) {
    fnt_Report("Wrong font's version : %s", name);
    return false;
  }
  // Only the three metrics below are range-checked here; defaultGlyph is checked by fnt_Pack,
  // which fnt_BuildAtlas calls.
  font->defaultGlyph = Int32At(font->record + kDefaultAt);
  font->spacing = Int32At(font->record + kSpacingAt);
  font->spaceAdvance = Int32At(font->record + kSpaceAt);
  font->lineHeight = Int32At(font->record + kLineAt);
  if (!Metric(font->spacing) || !Metric(font->spaceAdvance) || !Metric(font->lineHeight)) {
    fnt_Report("Font's metrics are out of range : %s", name);
    return false;
  }
  // Glyph i starts at byte 28 + 16 * i, so the table ends at byte 4124 of the 4128-byte record.
  for (int i = 0; i < fnt_GLYPHS; ++i) {
    const std::uint8_t* g = font->record + kGlyphsAt + 16 * static_cast<std::size_t>(i);
    font->glyphs[i] = fntGlyph{Int32At(g), Int32At(g + 4), Int32At(g + 8), Int32At(g + 12)};
  }
  // The fields must be filled in first, because packing reads the glyphs and defaultGlyph;
  // fnt_BuildAtlas then rewrites the glyphs to their atlas places. The key is taken only after the
  // atlas pixels are drawn.
  if (!fnt_BuildAtlas(font, image, font->atlas.get(), name)) return false;
  fnt_SetKeyFromCorner(font->atlas.get());
  return true;
}

}  // namespace

// A null image gives null without a report; a short record is reported first.
fntFont* fnt_FromRecord(const std::uint8_t* bytes, std::size_t size, imgCTy* image, const char* name) {
  if (!bytes || size < fnt_RECORD_BYTES) {
    fnt_Report("Font's file is too short : %s", name);
    return nullptr;
  }
  if (!image) return nullptr;
  auto font = std::make_unique<fntFont>();
  font->atlas = std::make_unique<imgRowCTy>();
  // When Build fails, the unique_ptr destroys the half-built font and its atlas.
  return Build(font.get(), bytes, image, name) ? font.release() : nullptr;
}

fntFont* fnt_Load(const char* name) {
  if (!name) return nullptr;
  const std::string base(name);
  const std::string fda = base + ".fda";
  std::uint8_t record[fnt_RECORD_BYTES] = {};
  std::int64_t got = 0;
  {
    const plat::FileHandle file = plat::OpenFile(fda.c_str(), plat::FILE_READ, plat::FileCreation::OpenExisting);
    if (file == plat::kInvalidFile) {
      fnt_Report("Font's file not found : %s", fda.c_str());
      return nullptr;
    }
    // ReadFile may return fewer bytes than asked, so it loops until the record is full, the end of
    // the file is reached (0) or an error occurs (negative).
    while (got < static_cast<std::int64_t>(fnt_RECORD_BYTES)) {
      const std::int64_t n = plat::ReadFile(file, record + got, fnt_RECORD_BYTES - static_cast<std::size_t>(got));
      if (n <= 0) break;
      got += n;
    }
    plat::CloseFile(file);
  }
  // The record is checked before the image is read.
  if (got < static_cast<std::int64_t>(fnt_RECORD_BYTES)) {
    fnt_Report("Font's file is too short : %s", fda.c_str());
    return nullptr;
  }
  if (static_cast<std::uint32_t>(Int32At(record)) != fnt_MAGIC) {
    fnt_Report("Wrong font's version : %s", name);
    return nullptr;
  }
  auto font = std::make_unique<fntFont>();
  imgRowCTy picture;
  std::string path;
  // Because || stops at the first file found, path holds the name that exists. The search order is
  // .fnt, then .bmp, then .tga.
  if (tavol::file_exists((path = base + ".fnt").c_str()) || tavol::file_exists((path = base + ".bmp").c_str())) {
    font->atlas = std::make_unique<imgRowCTy>();
    picture.LoadBMP(path.c_str());
  } else if (tavol::file_exists((path = base + ".tga").c_str())) {
    if (!tgaAtlasMaker) {
      fnt_Report("Font's TGA image is not available yet : %s", path.c_str());
      return nullptr;
    }
    font->atlas = tgaAtlasMaker();
    picture.LoadTGA(path.c_str());
  } else {
    fnt_Report("Font's image not found : %s", name);
    return nullptr;
  }
  // A loader that failed has reported it and left no pixels.
  if (!font->atlas || !picture.pixels || picture.fmt.id == 0) return nullptr;
  // picture is a local and is freed on return; the atlas holds its own copy of the glyph pixels.
  return Build(font.get(), record, &picture, name) ? font.release() : nullptr;
}

void fnt_Destroy(fntFont* font) { delete font; }

// ---- The cache ----

namespace {

// count is the number of fnt_Get results not yet passed to fnt_Release.
struct CacheEntry {
  char* name;  // owned, from sup_StrDup
  fntFont* font;
  std::int32_t count;
};

sup_Array cache{};
bool cacheCreated = false;

CacheEntry* Entries() { return static_cast<CacheEntry*>(cache.data); }

int Find(const fntFont* font) {
  for (int i = 0; i < cache.count; ++i) {
    if (Entries()[i].font == font) return i;
  }
  return -1;
}

}  // namespace

void fnt_CacheInit() {
  if (cacheCreated) return;
  // If creation fails, cacheCreated stays false and fnt_Get returns null.
  if (sup_ArrayCreate(&cache, 10, static_cast<int>(sizeof(CacheEntry)), 10)) cacheCreated = true;
}

void fnt_CacheFree() {
  if (!cacheCreated) return;
  for (int i = 0; i < cache.count; ++i) {
    fnt_Destroy(Entries()[i].font);
    sup_Free(Entries()[i].name);
  }
  sup_ArrayFree(&cache);
  // Reset so that a later fnt_CacheInit creates the array afresh.
  cache = sup_Array{};
  cacheCreated = false;
}

int fnt_Startup() {
  fnt_CacheInit();
  return 1;
}

int fnt_Shutdown() {
  fnt_CacheFree();
  return 1;
}

fntFont* fnt_Get(const char* format, ...) {
  if (!format) return nullptr;
  char name[256];
  std::va_list args;
  va_start(args, format);
  sup_VFormat(name, sizeof name, format, args);
  va_end(args);
  fnt_CacheInit();
  if (!cacheCreated) return nullptr;
  for (int i = 0; i < cache.count; ++i) {
    // The lookup is linear and ignores case, so "Arial" and "arial" share one entry.
    if (strcasecmp(Entries()[i].name, name) == 0) {
      ++Entries()[i].count;
      return Entries()[i].font;
    }
  }
  // The font stays owned by the unique_ptr until it is appended, so a failed name copy or append
  // destroys it and nothing is cached.
  std::unique_ptr<fntFont> font(fnt_Load(name));
  if (!font) return nullptr;
  CacheEntry entry{sup_StrDup(name), font.get(), 1};
  if (!entry.name) return nullptr;
  if (sup_ArrayAppend(&cache, &entry) < 0) {
    sup_Free(entry.name);
    return nullptr;
  }
  return font.release();
}

void fnt_Release(fntFont* font) {
  if (!cacheCreated || !font) return;
  const int i = Find(font);
  if (i < 0) return;
  // The font is destroyed only when the count reaches 0; after that, callers' pointers to it are
  // dangling.
  if (--Entries()[i].count > 0) return;
  fnt_Destroy(Entries()[i].font);
  sup_Free(Entries()[i].name);
  sup_ArrayRemove(&cache, i);
}

int fnt_RefCount(const fntFont* font) {
  if (!cacheCreated || !font) return 0;
  const int i = Find(font);
  return i < 0 ? 0 : Entries()[i].count;
}

// ---- Measuring and drawing ----

namespace {

// For other bytes it takes w + 1, capped at the atlas width - x - 1. For example, an atlas 64 wide
// and a glyph at x 60 with w 10 give min(11, 3) = 3. The 64-bit math keeps the subtraction from
// overflowing.
std::int64_t Advance(const fntFont* font, std::uint8_t c) {
  if (c == ' ') return font->spaceAdvance;
  if (c == '\t') return 1;
  const fntGlyph& g = font->glyphs[c];
  const std::int64_t right = font->atlas ? std::int64_t{font->atlas->width} - g.x - 1 : std::int64_t{g.w} + 1;
  return std::min<std::int64_t>(std::int64_t{g.w} + 1, right);
}

}  // namespace

int fnt_CharWidth(const fntFont* font, std::uint8_t c) { return font ? spr_Clamp(Advance(font, c)) : 0; }

int fnt_CharHeight(const fntFont* font, std::uint8_t c) { return font ? font->glyphs[c].h : 0; }

int fnt_TextWidth(const fntFont* font, const char* text) {
  if (!font || !text) return 0;
  std::int64_t width = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  // For example, "ab" with advances 5 and 6 and spacing 1 gives (5+1) + (6+1) - 1 = 12. Empty text
  // stays 0 because the trailing spacing is removed only when text is not empty.
  for (; *p; ++p) width += Advance(font, *p) + font->spacing;
  if (*text) width -= font->spacing;
  return spr_Clamp(width);
}

void fnt_DrawText(const fntFont* font, const char* text, int x, int y, const rectCTy* clip, imgCTy* target,
                  const imgDrawPrmCTy* prm) {
  if (!font || !text || !target || !prm || !font->atlas) return;
  const rectCTy unlimited{0, 0, 0x3FFFFFFF, 0x3FFFFFFF};
  if (!clip) clip = &unlimited;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  std::int64_t pen = 0;
  // Skips characters that end before the clip's left edge without drawing them, still moving the
  // pen. For example, with clip x 10, spacing 1 and an advance of 8, the first character is
  // skipped (8 < 10) and the pen goes to 9.
  while (*p && pen + Advance(font, *p) < clip->x) {
    pen += Advance(font, *p) + font->spacing;
    ++p;
  }
  const std::int64_t end = std::int64_t{clip->x} + clip->w;
  // Drawing stops once the pen reaches the clip's right edge.
  for (; *p && pen < end; ++p) {
    const std::int64_t advance = Advance(font, *p);
    // Space and tab only move the pen.
    if (*p != ' ' && *p != '\t') {
      const fntGlyph& glyph = font->glyphs[*p];
      // The cell is in text coordinates: it starts at the pen and is as wide as the advance and as
      // high as the glyph.
      const rectCTy cell{spr_Clamp(pen), 0, spr_Clamp(advance), glyph.h};
      rectCTy g;
      if (spr_Intersect(cell, *clip, &g)) {
        // The visible part of the cell lands at (x + g.x, y + g.y).
        const rectCTy from{spr_Clamp(glyph.x + (g.x - pen)), glyph.y + g.y, g.w, g.h};
        // The offset maps atlas coordinates to target ones, so the atlas column glyph.x lands at x
        // + pen.
        font->atlas->DrawEx(target, spr_Clamp(x + pen - glyph.x), y - glyph.y, &from, prm);
      }
    }
    // The pen moves on even for cells that are clipped away.
    pen += advance + font->spacing;
  }
}

void fnt_DrawTextPlain(const fntFont* font, const char* text, int x, int y, const rectCTy* clip, imgCTy* target) {
  // Every parameter except the blend operation keeps its default value.
  imgDrawPrmCTy prm;
  prm.op = img_OP_BLEND;
  fnt_DrawText(font, text, x, y, clip, target, &prm);
}
