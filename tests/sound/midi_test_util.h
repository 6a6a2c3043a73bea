// The fixture of the music player tests: a headless window whose procedure hands midi_MSG_END to
// the player, and a recording sink for the streams opened during the test.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "engine/sound/midi.h"
#include "platform/gui.h"
#include "platform/midi_stream.h"

namespace miditest {

inline midiCTy* g_player = nullptr;  // the player the test window passes its messages to

inline std::intptr_t TestWindowProc(plat::WindowHandle window, unsigned message, std::uintptr_t wParam,
                                    std::intptr_t lParam) {
  if (g_player) g_player->OnMessage(message);
  return plat::DefWindowProc(window, message, wParam, lParam);
}

class MidiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::headless::ResetGui();
    ASSERT_TRUE(plat::RegisterWindowClass("MidiTestWindow", &TestWindowProc));
    window_ = plat::CreateWindow(0, "MidiTestWindow", "music", plat::WS_POPUP, 0, 0, 64, 64);
    ASSERT_NE(window_, nullptr);
    recorder_ = std::make_shared<plat::MidiRecorder>();
    plat::MidiSetSink(recorder_);
  }

  void TearDown() override {
    g_player = nullptr;
    plat::MidiSetSink(nullptr);
    plat::headless::ResetGui();
  }

  // Waits (real time, bounded) for the end-of-music message and dispatches it; false when none came.
  bool DispatchEnd(int timeoutMs = 20000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
      plat::Message m;
      while (plat::PeekMessage(&m, window_)) {
        plat::DispatchMessage(m);
        if (m.message == midi_MSG_END) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  // True when no end-of-music message is waiting.
  bool NoEndWaiting() {
    plat::Message m;
    while (plat::PeekMessage(&m, window_)) {
      if (m.message == midi_MSG_END) return false;
    }
    return true;
  }

  plat::WindowHandle window_ = nullptr;
  std::shared_ptr<plat::MidiRecorder> recorder_;
};

}  // namespace miditest
