// The shell with the stand-in test scene, for checks of the real window path (tests/app/
// xvfb_scene_test.sh): a window that draws a known scene and marks where it is clicked.
#include <string>

#include "engine/app/test_scene.h"

int main(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  app_SetGameHooks(app_TestSceneHooks());
  return WinMain(nullptr, nullptr, line.data(), plat::SW_SHOWDEFAULT);
}
