// The sound manager: sound effects by file path. A path names a file and its numbered variants
// ("click.wav", "click1.wav", ...), of which one is chosen at random; each file is loaded once
// into a cache shared by every later use of the same path; an instance has a position, a volume
// class and a volume, from which its attenuation, pan and channel priority follow (distance to
// the listener), and is handed to the channel layer (chan.h). Main thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/window.h"

inline constexpr std::int32_t snd_KIND_WAV = 0;
inline constexpr std::int32_t snd_KIND_MP3 = 1;
inline constexpr std::int32_t snd_KIND_OGG = 2;

// One loaded sound file.
struct sndCacheEntry {
  char* name;    // the path as asked for; compared without regard to case
  void* source;  // sndWavSource, sndMp3Source or sndOggSource
  std::int32_t refCount;
  std::int32_t kind;
};

// One requested playback.
struct sndInstance {
  void* source;  // the cache entry's
  std::int32_t channel;  // 0..9 while it holds a channel, -1 otherwise
  std::int32_t x, y;
  std::int32_t volumeClass;  // 0 effects
  std::int32_t kind;
  std::int32_t freeAfterPlay;
  std::int32_t volume;  // 0..100
};

void snd_Init(plat::WindowHandle window);
void snd_SetGlobalFocus(int flag);
void snd_Shutdown();

// Plays a sound effect (or one of its numbered variants) once at the listener; 1 when it took a
// channel, 0 otherwise.
int snd_PlayFile(const char* path);
// Volume of the sound effects, 0 to 100 (0 stops them and plays no more).
void snd_SetEffectsVolume(int volume);
int snd_GetEffectsVolume();

sndInstance* snd_Create(const char* path, int x, int y, int freeAfterPlay);
void snd_Destroy(sndInstance* instance);
int snd_Play(sndInstance* instance);
// volume and pan in hundredths of a decibel; a priority outside 0..255 is computed from distance.
void snd_StartEx(sndInstance* instance, int volume, int pan, std::uint32_t flags, int priority);
void snd_Stop(sndInstance* instance);

void* snd_CacheLoad(const char* path, std::int32_t* kind);
void snd_CacheFree(sndCacheEntry* entry);
sndCacheEntry* snd_CacheFindByName(const char* path);
sndCacheEntry* snd_CacheFindByData(const void* source);
int snd_CacheIndexOf(const sndCacheEntry* entry);
int snd_CacheCount();

int snd_CalcVolume(const sndInstance* instance);
int snd_CalcPan(const sndInstance* instance);
int snd_CalcPriority(const sndInstance* instance);
void snd_ApplyVolume(int volumeClass);
void snd_StopEffects();

// The instance last started on a channel, or null.
sndInstance* snd_ChannelInstance(int channel);

// Called with the path of every snd_PlayFile (before a variant is chosen); empty to stop.
void snd_SetPlayHook(std::function<void(const char* path)> hook);
