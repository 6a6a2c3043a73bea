#include "engine/sound/midi.h"

#include <utility>

namespace {
std::function<void(const char*)> g_playHook;
}  // namespace

int midiCTy::Play(const char* name) {
  if (!name) return 0;
  current = name;
  if (g_playHook) g_playHook(name);
  playing = 1;
  return 0;
}

int midiCTy::OnMessage(plat::WindowHandle window, unsigned message, std::uintptr_t, std::intptr_t) {
  if (message != midi_MSG_END || window != hWnd || !playing) return 0;
  const std::string again = current;
  Play(again.c_str());
  return 1;
}

void midi_SetPlayHook(std::function<void(const char* name)> hook) { g_playHook = std::move(hook); }
