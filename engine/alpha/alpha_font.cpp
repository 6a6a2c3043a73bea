/*
 * Picks the colour storage of a font's glyph atlas from the display back surface's pel format,
 * dropping any alpha channel so that glyph colours match what the display holds.
 */
#include "engine/alpha/alpha_font.h"

#include "engine/alpha/alpha_image.h"
#include "engine/display/display.h"

int alpha_AtlasStorageFor(std::uint32_t displayFormat) {
  switch (displayFormat) {
    case pel_FMT_R8G8B8:
    case pel_FMT_X8R8G8B8:
    case pel_FMT_R5G6B5:
    case pel_FMT_X1R5G5B5: return static_cast<int>(displayFormat);
    case pel_FMT_A8R8G8B8: return pel_FMT_X8R8G8B8;
    case pel_FMT_A1R5G5B5: return pel_FMT_X1R5G5B5;
    default: return 0;
  }
}

std::unique_ptr<imgCTy> alpha_NewFontAtlas() {
  auto atlas = std::make_unique<imgAlpha>();
  const std::uint32_t display = gfx_Display && gfx_Display->back ? gfx_Display->back->fmt.id : 0;
  // A 0 from alpha_AtlasStorageFor, or no display, keeps the atlas at its default storage.
  if (const int storage = alpha_AtlasStorageFor(display)) atlas->SetStorageFormat(&storage);
  return atlas;
}
