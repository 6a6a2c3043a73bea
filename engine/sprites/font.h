// Bitmap fonts.
//
// A font is a glyph table file "<name>.fda" (4128 bytes: magic "fnt\1", default glyph, letter
// spacing, space advance, line height, and 256 glyph rectangles {x, y, w, h} in byte-value
// order) and a font image: "<name>.fnt" or "<name>.bmp" (BMP files) or "<name>.tga". At load the
// glyphs are repacked into an atlas whose width is a power of two; missing glyphs (whose x is the
// default glyph's x) share the default glyph's cell. The atlas's colour key is its pixel (0, 0),
// the default glyph's top-left pixel. Fonts are shared through a cache keyed by name, without
// regard to case, with reference counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/image/img.h"

inline constexpr std::uint32_t fnt_MAGIC = 0x01746E66;  // "fnt" and 1, little-endian
inline constexpr std::size_t fnt_RECORD_BYTES = 4128;
inline constexpr int fnt_GLYPHS = 256;

struct fntGlyph {
  std::int32_t x, y, w, h;
};

struct fntFont {
  std::uint8_t record[fnt_RECORD_BYTES] = {};  // the glyph table file's bytes as read
  std::int32_t defaultGlyph = 0;
  std::int32_t spacing = 0;       // added after every character
  std::int32_t spaceAdvance = 0;  // advance of the space character
  std::int32_t lineHeight = 0;
  fntGlyph glyphs[fnt_GLYPHS] = {};  // the glyphs' places in the atlas once loaded
  std::unique_ptr<imgCTy> atlas;
};

// Where each glyph goes in the atlas: atlas width (a power of two), height and the new table.
struct fntPacking {
  int width = 0;
  int height = 0;
  fntGlyph glyphs[fnt_GLYPHS] = {};
};

// Makes the atlas when the font image is a TGA file; the alpha image class sets it. Without it
// a TGA font image is reported as not available.
using fnt_AtlasMaker = std::unique_ptr<imgCTy> (*)();
void fnt_SetTgaAtlasMaker(fnt_AtlasMaker maker);

// ---- The cache ----

int fnt_Startup();   // fnt_CacheInit; 1
int fnt_Shutdown();  // fnt_CacheFree; 1
void fnt_CacheInit();
// Destroys every cached font whatever its count.
void fnt_CacheFree();
// The font named by the formatted name: a cached one (count + 1) or a newly loaded one (count
// 1). Null for a null format or when the load fails; a failed load is not cached.
fntFont* fnt_Get(const char* format, ...);
// Count - 1; the font is destroyed at 0. A font that is not cached is left alone.
void fnt_Release(fntFont* font);
// The count of the cached font, 0 when it is not cached.
int fnt_RefCount(const fntFont* font);

// ---- Loading ----

// Reads "<name>.fda" and its image and builds the font; null (reported) on failure.
fntFont* fnt_Load(const char* name);
// Builds a font from the bytes of a glyph table and a font image drawn from (not kept); the
// atlas is a new row image. name is for reports. Null (reported) on failure.
fntFont* fnt_FromRecord(const std::uint8_t* bytes, std::size_t size, imgCTy* image, const char* name);
void fnt_Destroy(fntFont* font);
// Checks the glyph table of font against a font image of sourceW x sourceH pixels and computes
// the atlas layout; false (reported with name) when a used glyph lies outside the image or the
// atlas would be too large.
bool fnt_Pack(const fntFont& font, int sourceW, int sourceH, const char* name, fntPacking* out);
// Packs, sizes atlas in the source's format, draws the glyphs into it and rewrites the table.
bool fnt_BuildAtlas(fntFont* font, imgCTy* source, imgCTy* atlas, const char* name);
// The atlas's native pixel at (0, 0) becomes its colour key.
void fnt_SetKeyFromCorner(imgCTy* atlas);

// ---- Measuring and drawing ----

// Space: the space advance; tab: 1; other bytes: min(w + 1, atlas width - x - 1).
int fnt_CharWidth(const fntFont* font, std::uint8_t c);
int fnt_CharHeight(const fntFont* font, std::uint8_t c);
// Sum of (advance + spacing) over the bytes, less one spacing; 0 for null or empty.
int fnt_TextWidth(const fntFont* font, const char* text);
// Draws text with its top-left corner at (x, y), only the part inside clip (relative to (x, y);
// null: no limit), with the given parameters.
void fnt_DrawText(const fntFont* font, const char* text, int x, int y, const rectCTy* clip, imgCTy* target,
                  const imgDrawPrmCTy* prm);
// fnt_DrawText with img_OP_BLEND, unscaled.
void fnt_DrawTextPlain(const fntFont* font, const char* text, int x, int y, const rectCTy* clip, imgCTy* target);
