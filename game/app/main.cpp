// The game's program: the application shell with the pair-matching game's hooks.
#include <string>

#include "game/game.h"

int main(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
  app_SetGameHooks(game_Hooks());
  app_SetServices(game_Services());
  return WinMain(nullptr, nullptr, line.data(), plat::SW_SHOWDEFAULT);
}
