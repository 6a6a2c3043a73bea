// A sandbox for running the whole shell on the headless backend: a temporary tree with a data
// folder, an executable path two folders below it, a clean window system and surface service,
// report boxes answered with Ignore, and the working directory restored afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/app/app.h"
#include "engine/app/input.h"
#include "engine/app/test_scene.h"
#include "engine/display/display.h"
#include "engine/display/screen.h"
#include "platform/clock.h"
#include "platform/ddraw.h"
#include "platform/msgbox.h"
#include "platform/process.h"

namespace shelltest {

namespace fs = std::filesystem;

// Hooks around the test scene that tests can extend.
struct Probe {
  std::function<void()> onUpdate;
  std::function<void()> onDraw;  // after the scene drew
  int updates = 0;
  int draws = 0;
  int drawsInactive = 0;
};

inline Probe*& CurrentProbe() {
  static Probe* probe = nullptr;
  return probe;
}

inline app_GameHooksTy& SceneHooks() {
  static app_GameHooksTy hooks;
  return hooks;
}

inline void ProbeUpdate() {
  SceneHooks().Update();
  if (Probe* p = CurrentProbe()) {
    ++p->updates;
    if (p->onUpdate) p->onUpdate();
  }
}

inline int ProbeDraw() {
  int result = SceneHooks().Draw();
  if (Probe* p = CurrentProbe()) {
    ++p->draws;
    if (app_Instance && !app_Instance->active) ++p->drawsInactive;
    if (p->onDraw) p->onDraw();
  }
  return result;
}

class ShellTest : public testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    char pattern[] = "/tmp/shelltest-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ / "DATA");
    fs::create_directories(root_ / "bin" / "sub");
    exe_ = root_ / "bin" / "sub" / "pellimo";
    plat::headless::SetExecutablePath(exe_.string());
    plat::headless::ResetGui();
    plat::dd::headless::ResetSurfaces();
    plat::headless::ClearBoxes();
    for (int i = 0; i < 20; ++i) plat::headless::ScriptBoxAnswer(plat::IDIGNORE);
    inp_State = inp_StateTy{};
    SceneHooks() = app_TestSceneHooks();
    app_GameHooksTy hooks = SceneHooks();
    hooks.Update = &ProbeUpdate;
    hooks.Draw = &ProbeDraw;
    app_SetGameHooks(hooks);
    CurrentProbe() = &probe_;
  }

  void TearDown() override {
    CurrentProbe() = nullptr;
    app_SetGameHooks(app_GameHooksTy{});
    fs::current_path(previous_);
    plat::headless::SetExecutablePath("");
    plat::headless::ResetGui();
    plat::ReleaseInstance();
    plat::headless::ClearBoxes();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  void WriteConfig(const std::string& text, const fs::path& folder = {}) {
    std::ofstream out((folder.empty() ? root_ : folder) / "pellimo.cfg", std::ios::binary);
    out << text;
  }

  std::string ReadConfig(const fs::path& folder = {}) const {
    std::ifstream in((folder.empty() ? root_ : folder) / "pellimo.cfg", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // "KEY = value" lines of the saved file, without their line ends.
  std::vector<std::string> ConfigLines(const fs::path& folder = {}) const {
    std::vector<std::string> lines;
    std::stringstream s(ReadConfig(folder));
    std::string line;
    while (std::getline(s, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }

  // Queues a close of the window at the start of the given frame.
  static void CloseAt(int frame) { plat::headless::AtFrame(frame, {plat::headless::Event::Close}); }
  static void At(int frame, std::function<void()> call) {
    plat::headless::AtFrame(frame, plat::headless::Event(std::move(call)));
  }

  int Run() { return WinMain(nullptr, nullptr, cmdLine_, plat::SW_SHOWDEFAULT); }

  fs::path previous_;
  fs::path root_;
  fs::path exe_;
  Probe probe_;
  char cmdLine_[1] = {'\0'};
};

}  // namespace shelltest
