// Sound effects as the game asks for them. Until the mixer lands nothing is played: each request
// is handed to a recording hook (tests see which sound was asked for, and when).
#pragma once

#include <functional>

// Plays a sound file once; 0 when nothing was played.
int snd_PlayFile(const char* name);
// Volume of the sound effects, 0 to 100.
void snd_SetEffectsVolume(int volume);
int snd_GetEffectsVolume();

// Called with the file name of every snd_PlayFile; empty to stop recording.
void snd_SetPlayHook(std::function<void(const char* name)> hook);
