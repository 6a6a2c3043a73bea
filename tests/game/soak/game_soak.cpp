// A long game on the headless backend with random input, for watching the process's memory: the
// pointer wanders and clicks at random over the window (pieces, buttons, anywhere), now and then
// another application takes the front for a while. The exit button is left alone, so it is one
// long game. Every `every` seconds of wall time it prints the resident size and what the allocator
// holds and hands out. Not a test: it runs for as long as it is told.
//
//   game_soak SECONDS [EVERY] [--no-sound] [--short-games] [--sdl-audio]
//
// --no-sound: no sound device; --short-games: the pointer may click the exit button too, and a
// game that ends is started again; --sdl-audio: the sdl backend's sound device (SDL's audio thread
// pulling the mix in real time; SDL_AUDIODRIVER=dummy needs no sound card). With SOAK_MALLOC_INFO set, the allocator's arenas are printed
// at the end (malloc_info) on the standard error.
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "engine/sound/chan.h"
#include "engine/sound/snd.h"
#include "game/game.h"
#include "game/game_sandbox.h"
#include "platform/audio.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/gui.h"
#include "platform/msgbox.h"

namespace {

namespace fs = std::filesystem;
using plat::headless::Event;
using Clock = std::chrono::steady_clock;

long ResidentKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

struct Soak {
  Clock::time_point start, end, nextReport;
  std::chrono::seconds every{10};
  std::mt19937 random{20261214};
  long frames = 0;
  long games = 0;
  bool inactive = false;
  bool releaseDue = false;
  bool shortGames = false;
  int inactiveUntil = 0;

  void Report() {
    const struct mallinfo2 m = mallinfo2();
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%8.1f s  rss %7.1f MB  in use %7.1f MB  held %7.1f MB  mmapped %6.1f MB  frames %9ld  games %5ld  clock %9.0f s\n",
                wall, ResidentKb() / 1024.0, m.uordblks / 1048576.0, (m.arena + m.hblkhd) / 1048576.0,
                m.hblkhd / 1048576.0, frames, games, static_cast<double>(plat::PerfCounter()) / plat::PerfFrequency());
    std::fflush(stdout);
  }

  // Queues the input of frame f + 1 and this call again.
  void Frame(int f) {
    ++frames;
    const Clock::time_point now = Clock::now();
    if (now >= nextReport) {
      Report();
      nextReport += every;
    }
    if (now >= end) {
      plat::headless::AtFrame(f + 1, Event(Event::Close));
      return;
    }
    std::uniform_int_distribution<int> x(0, 799), y(0, 599), roll(0, 999);
    const int r = roll(random);
    if (inactive) {
      if (f >= inactiveUntil) {
        plat::headless::AtFrame(f + 1, Event(Event::Activate, 1));
        inactive = false;
      }
    } else if (r < 2) {
      plat::headless::AtFrame(f + 1, Event(Event::Activate, 0));
      inactive = true;
      inactiveUntil = f + 1 + roll(random) % 200;
    } else if (releaseDue) {
      // A button acts on a release in a later frame than the press, over the same place.
      plat::headless::AtFrame(f + 1, Event(Event::KeyUp, plat::VK_LBUTTON));
      releaseDue = false;
    } else {
      // The pointer never goes near the exit button (at 601, 500): the game goes on until the
      // time is up.
      int px = 0, py = 0;
      do {
        px = x(random);
        py = y(random);
      } while (!shortGames && px >= 580 && py >= 480);
      plat::headless::AtFrame(f + 1, Event(Event::MouseMove, px, py));
      if (r < 300) {
        plat::headless::AtFrame(f + 1, Event(Event::KeyDown, plat::VK_LBUTTON));
        if (r & 1) {
          releaseDue = true;
        } else {
          plat::headless::AtFrame(f + 1, Event(Event::KeyUp, plat::VK_LBUTTON));
        }
      }
    }
    plat::headless::AtFrame(f + 1, Event([this, f] { Frame(f + 1); }));
  }
};

// The sound device of the sdl backend (SDL's audio thread pulling the mix, in real time) under
// the headless window system.
void SoundInitSdl(plat::WindowHandle window) {
  plat::SelectBackend(plat::Backend::Sdl);
  snd_Init(window);
  plat::SelectBackend(plat::Backend::Headless);
  if (!chan_HasDevice()) std::fprintf(stderr, "no sdl sound device\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SECONDS [EVERY] [--no-sound] [--short-games] [--sdl-audio]\n", argv[0]);
    return 2;
  }
  plat::SelectBackend(plat::Backend::Headless);
  Soak soak;
  bool sdlAudio = false;
  const long seconds = std::strtol(argv[1], nullptr, 10);
  if (argc > 2 && argv[2][0] != '-') soak.every = std::chrono::seconds(std::strtol(argv[2], nullptr, 10));
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-sound") == 0) plat::ds::headless::SetNoDevice(true);
    if (std::strcmp(argv[i], "--short-games") == 0) soak.shortGames = true;
    if (std::strcmp(argv[i], "--sdl-audio") == 0) sdlAudio = true;
  }
  soak.start = Clock::now();
  soak.end = soak.start + std::chrono::seconds(seconds);
  soak.nextReport = soak.start;
  while (Clock::now() < soak.end) {
    gametest::Sandbox sandbox;
    fs::copy_file(fs::path(GAME_DATA_DIR) / "pieces.txt", sandbox.root() / "pieces.txt");
    fs::copy_file(fs::path(GAME_DATA_DIR) / "pellimo.cfg", sandbox.root() / "pellimo.cfg");
    fs::current_path(sandbox.root());
    if (sdlAudio) {
      app_ServicesTy services = game_Services();
      services.SoundInit = &SoundInitSdl;
      app_SetServices(services);
    }
    for (int i = 0; i < 1000; ++i) plat::headless::ScriptBoxAnswer(plat::IDOK);
    plat::headless::AtFrame(1, Event([&soak] { soak.Frame(1); }));
    char line[1] = {'\0'};
    WinMain(nullptr, nullptr, line, plat::SW_SHOWDEFAULT);
    ++soak.games;
  }
  soak.Report();
  if (std::getenv("SOAK_MALLOC_INFO")) malloc_info(0, stderr);
  return 0;
}
