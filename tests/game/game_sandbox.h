// A sandbox for running the game through the whole shell on the headless backend, shared by the
// game's tests and its benchmark: a temporary folder with links to the generated data and the
// program's path inside it, a clean window system, surface service and report boxes, the game's
// hooks and services installed and the random seed's clock fixed. The program's once-per-user
// lock lives in the sandbox too: another process running the game at the same time (a parallel
// test, another build's suite) would otherwise make this one quit at start-up as a second
// instance. The destructor undoes it all.
#pragma once

#include <stdlib.h>

#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "game/game.h"
#include "platform/ddraw.h"
#include "platform/gui.h"
#include "platform/msgbox.h"
#include "platform/process.h"

namespace gametest {

namespace fs = std::filesystem;

inline constexpr std::time_t kSeed = 20261214;
inline std::time_t FixedTime(std::time_t* out) {
  if (out) *out = kSeed;
  return kSeed;
}

class Sandbox {
 public:
  // The program sits in `exeFolder` below the sandbox's root (the data folder's parent).
  explicit Sandbox(const fs::path& exeFolder = {}) : previous_(fs::current_path()) {
    char pattern[] = "/tmp/gametest-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("no temporary folder");
    root_ = pattern;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) runtime_ = runtime;
    setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
    fs::create_directories(root_ / exeFolder);
    fs::create_directory_symlink(fs::path(GAME_DATA_DIR) / "DATA", root_ / "DATA");
    fs::create_directory_symlink(fs::path(GAME_DATA_DIR) / "DATA", root_ / "data");
    plat::headless::SetExecutablePath((root_ / exeFolder / "pellimo").string());
    plat::headless::ResetGui();
    plat::dd::headless::ResetSurfaces();
    plat::headless::ClearBoxes();
    game_Time = &FixedTime;
    app_SetGameHooks(game_Hooks());
    app_SetServices(game_Services());
  }
  ~Sandbox() {
    app_SetGameHooks(app_GameHooksTy{});
    app_SetServices(app_ServicesTy{});
    game_Time = &std::time;
    fs::current_path(previous_);
    plat::headless::SetExecutablePath("");
    plat::headless::ResetGui();
    plat::ReleaseInstance();
    plat::headless::ClearBoxes();
    if (runtime_) {
      setenv("XDG_RUNTIME_DIR", runtime_->c_str(), 1);
    } else {
      unsetenv("XDG_RUNTIME_DIR");
    }
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const fs::path& root() const { return root_; }

 private:
  fs::path previous_, root_;
  std::optional<std::string> runtime_;
};

}  // namespace gametest
