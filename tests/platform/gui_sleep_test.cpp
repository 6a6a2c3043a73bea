// SleepUnlessClosing: the pause between frames, ended at once by a request to close and by nothing
// else.
#include <SDL.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "common/exit_bound.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/gui.h"

namespace {

constexpr std::uint32_t kHour = 60 * 60 * 1000;

std::intptr_t Quiet(plat::WindowHandle w, unsigned m, std::uintptr_t wp, std::intptr_t lp) {
  return plat::DefWindowProc(w, m, wp, lp);
}

plat::WindowHandle MakeWindow() {
  plat::RegisterWindowClass("GuiSleepTest", &Quiet);
  return plat::CreateWindow(0, "GuiSleepTest", "sleep", plat::WS_POPUP, 0, 0, 100, 100);
}

class GuiSleepTest : public testing::Test {
 protected:
  void SetUp() override { plat::headless::ResetGui(); }
  void TearDown() override { plat::headless::ResetGui(); }
};

// Headless: the virtual clock moves on by the whole pause, or not at all when a close is asked;
// other messages waiting do not shorten it.
TEST_F(GuiSleepTest, HeadlessPauseIsWholeUnlessACloseIsAsked) {
  struct Case {
    const char* name;
    void (*ask)(plat::WindowHandle);
    bool closing;
  };
  const Case cases[] = {
      {"nothing waiting", [](plat::WindowHandle) {}, false},
      {"mouse moved, key pressed",
       [](plat::WindowHandle w) {
         plat::PostMessage(w, plat::WM_MOUSEMOVE, 0, 0);
         plat::PostMessage(w, plat::WM_KEYDOWN, plat::VK_SPACE, 0);
       },
       false},
      {"WM_CLOSE queued", [](plat::WindowHandle w) { plat::PostMessage(w, plat::WM_CLOSE, 0, 0); }, true},
      {"quit posted", [](plat::WindowHandle) { plat::PostQuitMessage(0); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::headless::ResetGui();
    plat::WindowHandle w = MakeWindow();
    ASSERT_NE(w, nullptr);
    c.ask(w);
    const std::int64_t before = plat::PerfCounter();
    EXPECT_EQ(plat::SleepUnlessClosing(kHour), c.closing);
    EXPECT_EQ(plat::PerfCounter() - before, c.closing ? 0 : std::int64_t{kHour} * 1000);
  }
}

TEST_F(GuiSleepTest, HeadlessPauseEndsAtOnceAtAPendingSignal) {
  EXPECT_EXIT(
      {
        testing_exit::BoundTheChild(60);
        plat::CloseOnSignals();
        plat::WindowHandle w = MakeWindow();
        kill(getpid(), SIGTERM);
        const std::int64_t before = plat::PerfCounter();
        const bool closing = plat::SleepUnlessClosing(kHour);
        // The next drain turns the signal into WM_CLOSE.
        plat::Message message{};
        const bool closed = plat::PeekMessage(&message, nullptr) && message.window == w && message.message == plat::WM_CLOSE;
        std::_Exit(closing && plat::PerfCounter() == before && closed ? 0 : 2);
      },
      testing::ExitedWithCode(0), "");
}

// The sdl backend waits in real time (here without a display: SDL's video is not set up). A pause
// of an hour ends when another thread asks for the close while it lasts: a SIGTERM, or WM_CLOSE
// posted. A pause that does not end is ended by the bound, a failure.
TEST_F(GuiSleepTest, RealPauseEndsWhenACloseIsAskedFromAnotherThread) {
  struct Case {
    const char* name;
    void (*ask)(plat::WindowHandle);
  };
  const Case cases[] = {
      {"SIGTERM", [](plat::WindowHandle) { kill(getpid(), SIGTERM); }},
      {"SIGINT", [](plat::WindowHandle) { kill(getpid(), SIGINT); }},
      {"WM_CLOSE", [](plat::WindowHandle w) { plat::PostMessage(w, plat::WM_CLOSE, 0, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          testing_exit::BoundTheChild(60);
          plat::CloseOnSignals();
          plat::WindowHandle w = MakeWindow();  // a window of the headless backend: no display needed
          plat::SelectBackend(plat::Backend::Sdl);
          std::thread asker([&c, w] {
            // Most likely while the pause lasts; asked before it, the pause must not begin at all.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            c.ask(w);
          });
          const bool closing = plat::SleepUnlessClosing(kHour);
          asker.join();
          std::_Exit(closing ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
  }
}

// The window system's close of a real window (SDL's offscreen driver, whose windows nobody
// sees), arriving while a pause of an hour lasts, ends the pause; the window then gets WM_CLOSE
// at the next drain. The close is pushed from another thread once the pause's first pump has
// taken a marker event sent ahead of it, so only what the pause takes while it waits can see it.
// A pause that does not end is ended by the bound, a failure.
TEST_F(GuiSleepTest, RealPauseEndsAtTheWindowSystemsClose) {
  EXPECT_EXIT(
      {
        testing_exit::BoundTheChild(60);
        plat::SelectBackend(plat::Backend::Sdl);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        plat::WindowHandle w = MakeWindow();
        if (!w) std::_Exit(3);
        // The SDL window behind it: the only one, by its title.
        SDL_Window* native = nullptr;
        for (Uint32 id = 1; id < 64 && !native; ++id) {
          SDL_Window* candidate = SDL_GetWindowFromID(id);
          if (candidate && std::strcmp(SDL_GetWindowTitle(candidate), "sleep") == 0) native = candidate;
        }
        if (!native) std::_Exit(4);
        const Uint32 windowId = SDL_GetWindowID(native);
        SDL_Event marker{};
        marker.type = SDL_USEREVENT;
        if (SDL_PushEvent(&marker) != 1) std::_Exit(5);
        std::thread closer([windowId] {
          SDL_Event waiting;
          while (SDL_PeepEvents(&waiting, 1, SDL_PEEKEVENT, SDL_USEREVENT, SDL_USEREVENT) > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          SDL_Event close{};
          close.type = SDL_WINDOWEVENT;
          close.window.windowID = windowId;
          close.window.event = SDL_WINDOWEVENT_CLOSE;
          SDL_PushEvent(&close);
        });
        const bool closing = plat::SleepUnlessClosing(kHour);
        closer.join();
        plat::Message message{};
        const bool closed = plat::PeekMessage(&message, nullptr) && message.window == w && message.message == plat::WM_CLOSE;
        std::_Exit(!closing ? 6 : !closed ? 7 : 0);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
