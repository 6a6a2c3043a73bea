// The game's layout file "pieces.txt": a piece count and that many positions on the board, no
// two at one place.
#include <cstdint>
#include <cstdio>
#include <string>

#include "game/game.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::FILE* file = fmemopen(text.data(), text.size() + 1, "r");
  if (!file) return 0;
  game_LayoutTy layout;
  std::string problem;
  if (game_ReadLayout(file, &layout, &problem)) {
    if (layout.count < 2 || layout.count > game_MAX_PIECES || layout.count % 2) __builtin_trap();
    for (int i = 0; i < layout.count; ++i) {
      if (layout.x[i] < 0 || layout.x[i] >= game_BOARD_W || layout.y[i] < 0 || layout.y[i] >= game_BOARD_H) {
        __builtin_trap();
      }
      for (int earlier = 0; earlier < i; ++earlier) {
        if (layout.x[earlier] == layout.x[i] && layout.y[earlier] == layout.y[i]) __builtin_trap();
      }
    }
  } else if (problem.empty()) {
    __builtin_trap();
  }
  std::fclose(file);
  return 0;
}
