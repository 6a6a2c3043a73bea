// The glyph atlas of a font whose image is a TGA file: an imgAlpha whose colours are stored in
// the display's format, so that text draws without converting them.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/image/img.h"

// The storage format of an atlas for a display of pel format id displayFormat: the display's own
// for 1, 2, 4, 5, its layout without alpha for 3 (2) and 6 (5); 0 (no change) for the others.
int alpha_AtlasStorageFor(std::uint32_t displayFormat);
// A new empty imgAlpha whose storage format follows the display's back surface (when one is up);
// the font loader's atlas maker (fnt_SetTgaAtlasMaker).
std::unique_ptr<imgCTy> alpha_NewFontAtlas();
