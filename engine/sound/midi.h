// The music player as the game uses it: play a MIDI file on a window and start it again when it
// ends. Until the synthesiser lands nothing sounds; Play records the file asked for.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/window.h"

// The message the player posts to its window when the music has ended.
inline constexpr unsigned midi_MSG_END = 0x8000 + 0x101;

class midiCTy {
 public:
  explicit midiCTy(plat::WindowHandle window) : hWnd(window) {}
  virtual ~midiCTy() = default;
  midiCTy(const midiCTy&) = delete;
  midiCTy& operator=(const midiCTy&) = delete;

  // Plays the file, looping; 0 when it cannot be played.
  virtual int Play(const char* name);
  // Window messages; midi_MSG_END starts the current file again. 0: not handled.
  virtual int OnMessage(plat::WindowHandle window, unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

  plat::WindowHandle hWnd = nullptr;
  int playing = 0;
  std::string current;  // the file being played
};

// Called with the file name of every midiCTy::Play; empty to stop recording.
void midi_SetPlayHook(std::function<void(const char* name)> hook);
