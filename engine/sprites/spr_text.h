// The text sprite: a formatted text in one of its bitmap fonts (taken from the font cache),
// aligned left (0), centred (1, the default) or right (2) on its position.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/sprites/font.h"
#include "engine/sprites/spr.h"

class sprDfStrCTy : public sprCTy {
 public:
  sprDfStrCTy() = default;
  // Releases the fonts.
  ~sprDfStrCTy() override;

  void Draw() override;
  // {x - alignX, y - alignY, textW, textH}.
  void GetBounds(rectCTy* out) override;

  // Appends the font of that name from the cache (null when it failed to load); its index.
  int AddFont(const char* name);
  // Sets the text, formatted with the support layer's formatter (at most 255 characters), and
  // invalidates the old and the new area. The text it already has, in the font it was given in
  // and at the same bounds, invalidates nothing.
  void Printf(const char* format, ...);
  void SetAlign(int a);
  // textW (the text's width plus one letter spacing), textH (the line height) and alignX. Without
  // a text or a usable current font only textW changes, to 0.
  void Measure();

  int align = 1;
  int fontCount = 0;
  int curFont = 0;  // changing it directly invalidates nothing
  int textW = 0;
  int textH = 0;
  int alignX = 0;
  int alignY = 0;
  std::optional<std::string> text;
  std::vector<fntFont*> fonts;
  std::vector<std::string> fontNames;

 private:
  fntFont* CurrentFont() const;
  // The current font when the text was last given: a font changed since shows other pixels.
  const fntFont* printedFont = nullptr;
  // Draws the text with its top-left corner at offset o from the position.
  void DrawText(const fntFont* font, int ox, int oy);
};
