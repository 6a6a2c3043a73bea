#include "engine/sound/snd.h"

#include <utility>

namespace {
std::function<void(const char*)> g_playHook;
int g_effectsVolume = 100;
}  // namespace

int snd_PlayFile(const char* name) {
  if (g_playHook && name) g_playHook(name);
  return 0;
}

void snd_SetEffectsVolume(int volume) { g_effectsVolume = volume < 0 ? 0 : volume > 100 ? 100 : volume; }

int snd_GetEffectsVolume() { return g_effectsVolume; }

void snd_SetPlayHook(std::function<void(const char* name)> hook) { g_playHook = std::move(hook); }
