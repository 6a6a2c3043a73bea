/*
 * Keeps a formatted text with its fonts and measures it. Printf stores the text and the current
 * font, and Measure derives the width, the height and the alignment offset. GetBounds and Draw
 * both place the text at the position less alignX and alignY, so any change goes through Measure
 * before the area is flagged.
 */
#include "engine/sprites/spr_text.h"

#include <cstdarg>

#include "engine/sprites/spr_rect.h"
#include "support/format.h"

sprDfStrCTy::~sprDfStrCTy() {
  for (fntFont* font : fonts) fnt_Release(font);
}

int sprDfStrCTy::AddFont(const char* name) {
  // The name is data, never a format.
  fonts.push_back(name ? fnt_Get("%s", name) : nullptr);
  // A null name still takes an index, with a null font and an empty name, so both lists stay
  // aligned with fontCount.
  fontNames.emplace_back(name ? name : "");
  return fontCount++;
}

fntFont* sprDfStrCTy::CurrentFont() const {
  if (curFont < 0 || curFont >= fontCount) return nullptr;
  return fonts[static_cast<std::size_t>(curFont)];
}

void sprDfStrCTy::Printf(const char* format, ...) {
  char buffer[256];
  buffer[0] = 0;
  if (format) {
    std::va_list args;
    va_start(args, format);
    sup_VFormat(buffer, sizeof buffer, format, args);
    va_end(args);
  }
  rectCTy before;
  // The old bounds are taken, and the old text compared, before anything changes.
  GetBounds(&before);
  const bool sameText = text && *text == buffer && printedFont == CurrentFont();
  text = buffer;
  printedFont = CurrentFont();
  Measure();
  rectCTy after;
  GetBounds(&after);
  // The text it already shows, in the same font and place, changes no pixel.
  if (sameText && after == before) return;
  InvalidateBounds(before);
  InvalidateBounds(after);
}

void sprDfStrCTy::SetAlign(int a) {
  Invalidate();
  align = a;
  Measure();
  Invalidate();
}

void sprDfStrCTy::Measure() {
  const fntFont* font = CurrentFont();
  if (!text || !font) {
    textW = 0;
    return;
  }
  // A width of 50 and a spacing of 2 give textW 52; centred, alignX is then 26.
  textW = spr_Clamp(std::int64_t{fnt_TextWidth(font, text->c_str())} + font->spacing);
  textH = font->lineHeight;
  switch (align) {
    case 0: alignX = 0; break;
    case 1: alignX = textW / 2; break;
    case 2: alignX = textW; break;
    default: break;
  }
}

void sprDfStrCTy::GetBounds(rectCTy* out) { *out = rectCTy{x - alignX, y - alignY, textW, textH}; }

void sprDfStrCTy::Draw() { DrawText(CurrentFont(), -alignX, -alignY); }

void sprDfStrCTy::DrawText(const fntFont* font, int ox, int oy) {
  if (!text || !font || !target) return;
  const rectCTy r{ox, oy, spr_Clamp(std::int64_t{fnt_TextWidth(font, text->c_str())} + font->spacing), font->lineHeight};
  rectCTy c;
  if (!spr_Intersect(r, drawClip, &c)) return;
  // The clip is brought back to the text's corner for the font call.
  c = spr_Moved(c, -ox, -oy);
  fnt_DrawTextPlain(font, text->c_str(), targetX + ox, targetY + oy, &c, target);
}
