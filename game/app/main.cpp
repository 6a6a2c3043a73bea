// The game's program: the application shell with the pair-matching game's hooks.
#include <string>

#include "game/game.h"

int main(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line.push_back(' ');
    line.append(argv[i]);
  }
  app_SetGameHooks(game_Hooks());
  app_SetServices(game_Services());
  return WinMain(nullptr, nullptr, line.data(), plat::SW_SHOWDEFAULT);
}
