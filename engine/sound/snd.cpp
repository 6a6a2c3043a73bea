/*
 * Plays sound effects through a shared cache of loaded sources. Each cache entry holds one WAV,
 * MP3 or OGG source with a reference count, and instances point at it with a position, volume
 * class and volume. A per-channel table records which instance last took each channel. snd_Init
 * must succeed first; until then every call returns without effect. snd_PlayFile resolves a
 * variant path, makes a free-after-play instance at the listener and starts it. Volume, pan and
 * priority come from distance to the listener, and a cache entry's source is closed when its last
 * instance is destroyed.
 */
#include "engine/sound/snd.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <utility>

#include "engine/sound/chan.h"
#include "engine/sound/snd_streams.h"
#include "engine/sound/snd_wav.h"
#include "support/errors.h"
#include "support/files.h"
#include "support/memory.h"
#include "tavol/file.h"

namespace {

// Entries are allocated one by one and only their pointers are stored. An entry is removed from
// the array when snd_CacheFree closes it.
sup_Array* g_cache = nullptr;  // of sndCacheEntry pointers
// A slot is cleared when its instance is stopped, destroyed through snd_Stop, or restarted on
// another channel.
sndInstance* g_channelInstance[chan_COUNT] = {};
std::int32_t g_listenerX = 0, g_listenerY = 0;
// Slot 0 holds the effects class and slot 1 every other class (see ClassIndex).
std::int32_t g_classVolume[2] = {100, 100};
std::int32_t g_classEnabled[2] = {1, 1};
int g_initialised = 0;
// Holds a channel number or a negative error code. snd_PlayFile reads it because snd_Play returns
// 0 in every case.
int g_lastStart = -1;  // result of the last start
std::function<void(const char*)> g_playHook;

// Returns null when there is no cache, since entry starts null.
sndCacheEntry* EntryAt(int index) {
  sndCacheEntry* entry = nullptr;
  if (g_cache) sup_ArrayGet(g_cache, index, &entry);
  return entry;
}

// Squares are taken in 64 bits so large coordinates cannot overflow. For example, an offset of
// (3000, 4000) gives 5000.
int Distance(const sndInstance* s) {
  const std::int64_t dx = std::int64_t{s->x} - g_listenerX, dy = std::int64_t{s->y} - g_listenerY;
  return static_cast<int>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
}

// Any nonzero class shares slot 1.
int ClassIndex(int volumeClass) { return volumeClass == 0 ? 0 : 1; }

// The identity a source has in the channel layer (the user data its starts pass).
const void* Owner(const sndCacheEntry* entry) {
  // For MP3 and OGG the source pointer itself is the user data their start functions give
  // chan_Start.
  if (entry->kind == snd_KIND_WAV) return &static_cast<sndWavSource*>(entry->source)->info;
  return entry->source;
}

// path = format of the parts, within the manager's 260-character buffers; false when it does not fit.
template <class... Args>
bool Build(char (&out)[sup_PATH_SIZE], const char* format, Args... args) {
  // snprintf returns the length it wanted, so a result of sup_PATH_SIZE or more means the path was
  // cut short.
  const int n = std::snprintf(out, sizeof out, format, args...);
  return n >= 0 && n < sup_PATH_SIZE;
}

}  // namespace

// chan_Init may raise. The error is caught and cleared, leaving g_initialised at 0 so that every
// other call does nothing.
void snd_Init(plat::WindowHandle window) {
  g_initialised = 0;
  if (sup_Catch([&] {
        chan_Init(window);
        g_initialised = 1;
      }) != 0) {
    sup_ClearError();
  }
  if (!g_initialised) return;
  g_cache = sup_ArrayCreate(nullptr, 10, sizeof(sndCacheEntry*), 10);
  for (sndInstance*& instance : g_channelInstance) instance = nullptr;
  g_classEnabled[0] = g_classEnabled[1] = 1;
  g_listenerX = g_listenerY = 0;
  g_classVolume[0] = g_classVolume[1] = 100;
  chan_GlobalFocus = 0;
}

void snd_SetGlobalFocus(int flag) { chan_GlobalFocus = flag; }

// Only free-after-play instances are destroyed here. Instances the caller made are just dropped
// from the table.
void snd_Shutdown() {
  if (!g_initialised) return;
  for (sndInstance*& instance : g_channelInstance) {
    if (instance && instance->freeAfterPlay) snd_Destroy(instance);
    instance = nullptr;
  }
  sup_ArrayFree(g_cache);
  g_cache = nullptr;
  chan_Shutdown();
  g_initialised = 0;
}

int snd_PlayFile(const char* path) {
  if (!path) return 0;
  // The hook sees the raw path even when the play is later refused or fails.
  if (g_playHook) g_playHook(path);
  char directory[sup_PATH_SIZE], name[sup_PATH_SIZE], extension[sup_PATH_SIZE], chosen[sup_PATH_SIZE];
  sup_SplitPath(path, directory, name, extension);
  // The directory keeps its separator: "DATA/click.wav" becomes "DATA//click.wav". A bare name has
  // no directory and stays relative: "click.wav", not "/click.wav".
  const char* separator = directory[0] ? "/" : "";
  if (!Build(chosen, "%s%s%s%s", directory, separator, name, extension)) return 0;
  // Variants are looked for only when the base file exists, and counting stops at the first gap.
  // With click.wav, click1.wav and click2.wav present, n is 3 and r picks 0, 1 or 2, where 0 keeps
  // click.wav.
  if (tavol::file_exists(chosen)) {
    char variant[sup_PATH_SIZE];
    int n = 1;
    while (Build(variant, "%s%s%s%d%s", directory, separator, name, n, extension) && tavol::file_exists(variant))
      ++n;
    const int r = std::rand() % n;
    if (r != 0 && !Build(chosen, "%s%s%s%d%s", directory, separator, name, r, extension)) return 0;
  }
  // This check comes after the hook and the variant choice, so a disabled class still calls the
  // hook.
  if (!g_initialised || !g_classEnabled[0]) return 0;
  // A free-after-play instance has no other owner. snd_StartEx destroys it when its start fails or
  // another sound takes its channel.
  sndInstance* instance = snd_Create(chosen, g_listenerX, g_listenerY, 1);
  if (!instance) return 0;
  snd_Play(instance);
  // A channel is taken only when the last start returned a value 0 or above.
  return g_lastStart >= 0 ? 1 : 0;
}

void snd_SetEffectsVolume(int volume) {
  if (!g_initialised) return;
  // The value is clamped, so 150 becomes 100 and -5 becomes 0.
  g_classVolume[0] = volume > 100 ? 100 : volume < 0 ? 0 : volume;
  // Zero disables the class. Effects are stopped only on the change, and later starts of class 0
  // are refused.
  if (g_classVolume[0] == 0) {
    if (g_classEnabled[0]) {
      g_classEnabled[0] = 0;
      snd_StopEffects();
    }
    return;
  }
  g_classEnabled[0] = 1;
  // Re-enabling applies the new class volume to class 0 instances already on channels.
  snd_ApplyVolume(0);
}

int snd_GetEffectsVolume() { return g_initialised ? g_classVolume[0] : 0; }

sndInstance* snd_Create(const char* path, int x, int y, int freeAfterPlay) {
  if (!g_initialised || !path) return nullptr;
  // calloc zeroes every field; kind is then filled in by snd_CacheLoad.
  auto* instance = static_cast<sndInstance*>(std::calloc(1, sizeof(sndInstance)));
  if (!instance) return nullptr;
  instance->x = x;
  instance->y = y;
  instance->channel = -1;
  instance->volumeClass = 0;
  // A cache hit raises the entry's reference count, and a failed load frees the instance below.
  instance->source = snd_CacheLoad(path, &instance->kind);
  instance->freeAfterPlay = freeAfterPlay;
  instance->volume = 100;
  if (!instance->source) {
    std::free(instance);
    return nullptr;
  }
  return instance;
}

void snd_Destroy(sndInstance* instance) {
  if (!instance) return;
  // Stopping first clears the channel table's pointer before the memory is freed.
  if (instance->channel != -1) snd_Stop(instance);
  if (sndCacheEntry* entry = snd_CacheFindByData(instance->source)) {
    // At zero the entry is closed, which also stops every channel still reading its source.
    if (--entry->refCount <= 0) snd_CacheFree(entry);
  }
  std::free(instance);
}

void snd_Stop(sndInstance* instance) {
  // An out-of-range channel means the instance is not playing.
  if (!instance || instance->channel < 0 || instance->channel >= chan_COUNT) return;
  chan_Stop(instance->channel);
  // Another instance may have taken the channel since, so the slot is cleared only if this one
  // still holds it.
  if (g_channelInstance[instance->channel] == instance) g_channelInstance[instance->channel] = nullptr;
  instance->channel = -1;
}

int snd_Play(sndInstance* instance) {
  if (!g_initialised || !instance) return 0;
  const int v = snd_CalcVolume(instance);
  // Volume 0..100 becomes hundredths of a decibel: 100 gives 0, 50 gives -5000 and 0 gives -10000.
  // Pan ±100 gives ±10000, and priority -1 asks for the distance-based value.
  snd_StartEx(instance, (v - 100) * 100, snd_CalcPan(instance) * 100, 0, -1);
  return 0;
}

void snd_StartEx(sndInstance* instance, int volume, int pan, std::uint32_t flags, int priority) {
  g_lastStart = -1;
  if (!g_initialised || !instance) return;
  if (instance->volumeClass == 0 && !g_classEnabled[0]) return;
  if (instance->volumeClass == 1 && !g_classEnabled[1]) return;
  if (priority < 0 || priority > 255) priority = snd_CalcPriority(instance);
  const auto p = static_cast<std::uint8_t>(priority);
  // An unknown kind keeps this error, so no channel is taken.
  int result = sup_ERR_BAD_ARGUMENT;
  switch (instance->kind) {
    case snd_KIND_WAV:
      result = snd_StartWav(static_cast<sndWavSource*>(instance->source), p, flags, volume, pan, 0, 10);
      break;
    case snd_KIND_MP3:
      result = snd_StartMp3(static_cast<sndMp3Source*>(instance->source), p, flags, volume, pan, 0, 10);
      break;
    case snd_KIND_OGG:
      result = snd_StartOgg(static_cast<sndOggSource*>(instance->source), p, flags, volume, pan, 0, 10);
      break;
    default:
      break;
  }
  g_lastStart = result;
  // Only a result inside the channel range counts as a channel.
  if (result >= 0 && result < chan_COUNT) {
    // An instance started again elsewhere gives up the channel it held.
    if (instance->channel >= 0 && instance->channel < chan_COUNT && instance->channel != result &&
        g_channelInstance[instance->channel] == instance)
      g_channelInstance[instance->channel] = nullptr;
    // The channel layer gave this channel to a new sound, so the instance that held it is
    // displaced.
    sndInstance* earlier = g_channelInstance[result];
    if (earlier && earlier != instance) {
      earlier->channel = -1;  // so that destroying it cannot stop the new sound
      if (earlier->freeAfterPlay) snd_Destroy(earlier);
    }
    g_channelInstance[result] = instance;
    instance->channel = result;
  } else if (instance->freeAfterPlay) {
    snd_Destroy(instance);
  }
}

void* snd_CacheLoad(const char* path, std::int32_t* kind) {
  if (!g_initialised || !path) return nullptr;
  // Names match without regard to case. A hit shares the source and raises its count.
  if (sndCacheEntry* found = snd_CacheFindByName(path)) {
    ++found->refCount;
    if (kind) *kind = found->kind;
    return found->source;
  }
  auto* entry = static_cast<sndCacheEntry*>(std::calloc(1, sizeof(sndCacheEntry)));
  if (!entry) return nullptr;
  entry->refCount = 1;
  // strdup may return null, which is checked below.
  entry->name = strdup(path);
  char extension[sup_PATH_SIZE];
  sup_SplitPath(entry->name, nullptr, nullptr, extension);
  sup_StrLower(extension);
  // Errors raised by a loader, or an unknown extension, are caught and cleared. A failed load
  // returns null without raising.
  const int code = sup_Catch([&] {
    if (std::strcmp(extension, ".wav") == 0) {
      entry->source = snd_LoadWav(entry->name);
      entry->kind = snd_KIND_WAV;
    } else if (std::strcmp(extension, ".mp3") == 0) {
      entry->source = snd_OpenMp3(entry->name);
      entry->kind = snd_KIND_MP3;
    } else if (std::strcmp(extension, ".ogg") == 0) {
      entry->source = snd_OpenOgg(entry->name);
      entry->kind = snd_KIND_OGG;
    } else {
      sup_RaiseMessage(sup_SEV_ERROR, "Unknown sound format!");
    }
  });
  if (code != 0) sup_ClearError();
  if (code != 0 || !entry->source || !entry->name) {
    std::free(entry->name);
    std::free(entry);
    return nullptr;
  }
  sup_ArrayAppend(g_cache, &entry);
  if (kind) *kind = entry->kind;
  return entry->source;
}

// The reference count is not checked here; callers decide when to close. Channels are stopped
// before the source is freed so no fill reads freed memory.
void snd_CacheFree(sndCacheEntry* entry) {
  if (!entry) return;
  // No channel may go on reading the source once it is closed.
  chan_StopOwner(Owner(entry));
  switch (entry->kind) {
    case snd_KIND_WAV: snd_FreeWav(static_cast<sndWavSource*>(entry->source)); break;
    case snd_KIND_MP3: snd_CloseMp3(static_cast<sndMp3Source*>(entry->source)); break;
    case snd_KIND_OGG: snd_CloseOgg(static_cast<sndOggSource*>(entry->source)); break;
    default: break;
  }
  // The index is found by pointer before the entry is freed.
  const int index = snd_CacheIndexOf(entry);
  std::free(entry->name);
  std::free(entry);
  if (index >= 0) sup_ArrayRemove(g_cache, index);
}

sndCacheEntry* snd_CacheFindByName(const char* path) {
  if (!g_cache || !path) return nullptr;
  for (int i = 0; i < g_cache->count; ++i) {
    sndCacheEntry* entry = EntryAt(i);
    if (entry && strcasecmp(entry->name, path) == 0) return entry;
  }
  return nullptr;
}

// snd_Destroy uses this because an instance keeps only its source pointer.
sndCacheEntry* snd_CacheFindByData(const void* source) {
  if (!g_cache || !source) return nullptr;
  for (int i = 0; i < g_cache->count; ++i) {
    sndCacheEntry* entry = EntryAt(i);
    if (entry && entry->source == source) return entry;
  }
  return nullptr;
}

int snd_CacheIndexOf(const sndCacheEntry* entry) {
  if (!g_cache) return -1;
  for (int i = 0; i < g_cache->count; ++i)
    if (EntryAt(i) == entry) return i;
  return -1;
}

int snd_CacheCount() { return g_cache ? g_cache->count : 0; }

// Loudness falls linearly to nothing at 8000 units. For example, volume 100, class volume 100 and
// distance 4000 give 100 - 50 = 50.
int snd_CalcVolume(const sndInstance* s) {
  const int d = Distance(s);
  if (d >= 8000) return 0;
  const int v = s->volume * g_classVolume[ClassIndex(s->volumeClass)] / 100;
  return v - static_cast<int>(v * d * 0.000125);
}

int snd_CalcPan(const sndInstance* s) {
  // Only the horizontal offset counts, scaled by the effects class volume whatever the instance's
  // class. An offset of 4000 at volume 100 gives 50, and 8000 or more is clamped to 100.
  const int p = static_cast<int>(static_cast<double>(std::int64_t{s->x} - g_listenerX) * g_classVolume[0] * 0.000125);
  return p < -100 ? -100 : p > 100 ? 100 : p;
}

int snd_CalcPriority(const sndInstance* s) {
  // The priority is 255 at the listener and 95 at distance 5000.
  return static_cast<std::uint8_t>(static_cast<int>(255.0 - Distance(s) * 0.032));
}

// Only instances in the channel table are updated, using the same conversion as snd_Play.
void snd_ApplyVolume(int volumeClass) {
  if (!g_initialised) return;
  for (sndInstance* instance : g_channelInstance) {
    if (instance && instance->volumeClass == volumeClass && instance->channel >= 0)
      chan_SetVolume(instance->channel, (snd_CalcVolume(instance) - 100) * 100);
  }
}

void snd_StopEffects() {
  if (!g_initialised) return;
  for (sndInstance*& instance : g_channelInstance) {
    if (!instance || instance->volumeClass != 0) continue;
    // snd_Stop needs the pointer before the slot is cleared.
    sndInstance* stopped = instance;
    snd_Stop(stopped);
    instance = nullptr;
    // Nothing else can reach a stopped free-after-play instance: release it here.
    if (stopped->freeAfterPlay) snd_Destroy(stopped);
  }
}

sndInstance* snd_ChannelInstance(int channel) {
  // Out-of-range channels give null.
  return channel >= 0 && channel < chan_COUNT ? g_channelInstance[channel] : nullptr;
}

void snd_SetPlayHook(std::function<void(const char* path)> hook) { g_playHook = std::move(hook); }
