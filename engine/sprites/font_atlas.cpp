// The atlas of a font: checking the glyph table against the font image, packing the used glyphs
// into rows of a power-of-two width, and drawing them into the atlas.
#include <algorithm>
#include <cstdint>

#include "engine/sprites/font.h"
#include "engine/sprites/font_report.h"
#include "support/errors.h"

namespace {

// The widest atlas: a power of two that an image side can hold.
constexpr std::int64_t kMaxAtlasW = 32768;
static_assert(kMaxAtlasW <= imgCTy::kMaxSide && kMaxAtlasW * 2 > imgCTy::kMaxSide);

bool Missing(const fntFont& font, int i) {
  return i != font.defaultGlyph && font.glyphs[i].x == font.glyphs[font.defaultGlyph].x;
}

// The columns taken from the font image for a glyph: the glyph and the column right of it,
// kept left of the image's last column.
std::int64_t Taken(const fntGlyph& g, int sourceW) {
  return std::min<std::int64_t>(std::int64_t{g.w} + 1, std::int64_t{sourceW} - g.x - 1);
}

// A used glyph must lie inside the image and leave at least one column to take.
bool Inside(const fntGlyph& g, int sourceW, int sourceH) {
  if (g.x < 0 || g.y < 0 || g.w < 0 || g.h < 0) return false;
  if (std::int64_t{g.x} + g.w > sourceW || std::int64_t{g.y} + g.h > sourceH) return false;
  return Taken(g, sourceW) >= 1;
}

}  // namespace

bool fnt_Pack(const fntFont& font, int sourceW, int sourceH, const char* name, fntPacking* out) {
  const int d = font.defaultGlyph;
  if (d < 0 || d >= fnt_GLYPHS) {
    fnt_Report("Font's default glyph is out of range : %s", name);
    return false;
  }
  for (int i = 0; i < fnt_GLYPHS; ++i) {
    if (Missing(font, i) || Inside(font.glyphs[i], sourceW, sourceH)) continue;
    sup_BreakOnRetry(sup_RaiseMessage(sup_SEV_ERROR, "Font's glyph %d lies outside its image : %s", i, name));
    return false;
  }
  std::int64_t w = 32;
  for (const fntGlyph& g : font.glyphs) {
    while (g.w > w) w *= 2;
  }
  const fntGlyph& dg = font.glyphs[d];
  for (;;) {
    w *= 2;
    if (w > kMaxAtlasW) {
      fnt_Report("Font's atlas would be too large : %s", name);
      return false;
    }
    const fntGlyph placed{0, 0, dg.w, dg.h};
    std::int64_t penX = std::int64_t{dg.w} + 1, penY = 0, rowH = dg.h;
    for (int i = 0; i < fnt_GLYPHS; ++i) {
      const fntGlyph& g = font.glyphs[i];
      if (i == d || Missing(font, i)) {
        out->glyphs[i] = placed;
        continue;
      }
      if (penX + g.w + 1 >= w) {
        penY += rowH;
        penX = 0;
        rowH = 0;
      }
      const std::int64_t a = Taken(g, sourceW);
      out->glyphs[i] = fntGlyph{static_cast<std::int32_t>(penX), static_cast<std::int32_t>(penY),
                                static_cast<std::int32_t>(a - 1), g.h};
      penX += a;
      rowH = std::max<std::int64_t>(rowH, g.h);
    }
    if (penY + rowH <= 4 * w) {
      if (penY + rowH > imgCTy::kMaxSide) {
        fnt_Report("Font's atlas would be too large : %s", name);
        return false;
      }
      out->width = static_cast<int>(w);
      out->height = static_cast<int>(penY + rowH);
      return true;
    }
  }
}

bool fnt_BuildAtlas(fntFont* font, imgCTy* source, imgCTy* atlas, const char* name) {
  fntPacking packing;
  if (!fnt_Pack(*font, source->width, source->height, name, &packing)) return false;
  if (imgCTy::PixelBytes(packing.width, packing.height, source->fmt.id) < 0) {
    fnt_Report("Font's atlas would be too large : %s", name);
    return false;
  }
  atlas->SetSize(packing.width, packing.height, &source->fmt);
  if (atlas->width != packing.width || atlas->height != packing.height) return false;  // reported by SetSize
  const std::uint32_t black = 0;
  atlas->FillColor(&black, nullptr);
  imgDrawPrmCTy copy;
  copy.op = img_OP_COPY;
  for (int i = 0; i < fnt_GLYPHS; ++i) {
    if (Missing(*font, i)) continue;
    const fntGlyph& g = font->glyphs[i];
    const fntGlyph& to = packing.glyphs[i];
    const rectCTy from{g.x, g.y, static_cast<int>(Taken(g, source->width)), g.h};
    source->DrawEx(atlas, to.x - g.x, to.y - g.y, &from, &copy);
  }
  std::copy(std::begin(packing.glyphs), std::end(packing.glyphs), std::begin(font->glyphs));
  return true;
}

void fnt_SetKeyFromCorner(imgCTy* atlas) {
  // An atlas without pixels (every used glyph 0 high) draws nothing and needs no key.
  if (atlas->width <= 0 || atlas->height <= 0) return;
  atlas->SetColorKeyPel(atlas->PelAtXY(0, 0));
}
