// The sound channels: the device, its primary buffer, ten channel slots and the streaming thread.
// A sound starts on a slot with its PCM format, a fill callback and the callback's user data. A
// sound that fits its buffer gets a static buffer filled once; a longer one (or one of open
// length) gets a looping buffer that the thread refills half by half while it plays. The thread
// also ends finished sounds, restarts stalled buffers, starts queued requests and may post
// chan_MSG_NOTIFY for a channel that asked for it.
//
// Results: a channel 0..9; -1 refused or queued; -4 (sup_ERR_BAD_INDEX) bad channel, inactive
// slot or no channel to be had; -63 (sup_ERR_BAD_ARGUMENT) no device, or no format or callback.
#pragma once

#include <cstdint>

#include "platform/window.h"

struct sndWavInfo;

inline constexpr int chan_COUNT = 10;

// The PCM description every source hands to the channel layer.
struct chanFormat {
  std::uint16_t channels;     // 1 or 2
  std::uint32_t rate;         // samples per second
  std::uint16_t bits;         // 8 (unsigned) or 16 (signed little-endian)
  std::uint32_t dataBytes;    // total PCM bytes; chan_OPEN_LENGTH when the length is open
  std::uint32_t bufferBytes;  // the buffer to use when the sound is streamed
};
inline constexpr std::uint32_t chan_OPEN_LENGTH = 0x7FFFFFFF;

// Writes `bytes` bytes of PCM at destination, taken from byte `position` of the sound, and
// returns the position that follows them; a result at or beyond dataBytes means the sound has
// no more data (a source that ends early writes silence over the rest of the request).
using chanFillFn = std::uint32_t (*)(void* userData, void* destination, std::uint32_t position, std::uint32_t bytes,
                                     int channel);

// Request flags.
inline constexpr std::uint32_t chan_LOOP = 1;
inline constexpr std::uint32_t chan_UNIQUE = 2;
inline constexpr std::uint32_t chan_QUEUE = 4;
inline constexpr std::uint32_t chan_DEFER = 8;
// Slot flags besides the request flags.
inline constexpr std::uint32_t chan_FLAG_STATIC = 0x40;
inline constexpr std::uint32_t chan_FLAG_SILENCE_SECOND = 0x80;

// Slot states.
inline constexpr std::uint32_t chan_ACTIVE = 0x01;
inline constexpr std::uint32_t chan_HELD = 0x02;
inline constexpr std::uint32_t chan_NEXT_SECOND = 0x04;
inline constexpr std::uint32_t chan_NOTIFY = 0x08;
inline constexpr std::uint32_t chan_END_ARMED = 0x10;
inline constexpr std::uint32_t chan_CREATE_LATER = 0x20;

// The message posted for a channel that asked to be notified.
inline constexpr unsigned chan_MSG_NOTIFY = 0x3B9;
inline constexpr std::uintptr_t chan_NOTIFY_ENDED = 1;
inline constexpr std::uintptr_t chan_NOTIFY_FAILED = 8;
inline constexpr std::intptr_t chan_NOTIFY_BASE = 0x44530000;

namespace plat::ds {
class Buffer;
}

struct chanSlot {
  std::uint32_t state;
  std::uint32_t flags;
  std::uint32_t startTime;
  plat::ds::Buffer* buffer;  // owned
  std::uint32_t bufferBytes;
  std::uint32_t endPos;  // where the data ends in the buffer; chan_OPEN_LENGTH while not known
  void* owner;
  std::uint32_t srcPos;  // bytes of the sound delivered so far
  std::int32_t volume;
  std::int32_t pan;
  std::uint8_t priority;
  chanFormat format;
  chanFillFn fill;
  void* userData;
  std::uint32_t lastCursor;
  std::uint32_t stallCount;
};

// The slots; read them only under chan_EnterLock.
extern chanSlot chan_Slots[chan_COUNT];
// Set by snd_SetGlobalFocus: new buffers keep playing while another application has the focus.
extern int chan_GlobalFocus;

void chan_Init(plat::WindowHandle window);
void chan_Shutdown();
int chan_Start(const chanFormat* format, std::uint8_t priority, std::uint32_t flags, int volume, int pan, int first,
               int last, chanFillFn fill, void* userData);
int chan_StartWav(const sndWavInfo* info, std::uint8_t priority, std::uint32_t flags, int volume, int pan, int first,
                  int last);
std::uint32_t chan_FillFromMemory(void* userData, void* destination, std::uint32_t position, std::uint32_t bytes,
                                  int channel);
void chan_Stop(int channel);
// Stops every channel playing the given user data and drops its queued requests, so that the
// owner may be released.
void chan_StopOwner(const void* owner);
int chan_SetVolume(int channel, int volume);
int chan_GetStatus(int channel, int* active, int* held);
int chan_RequestNotify(int channel);
// Nonzero while the layer has a device.
int chan_HasDevice();

// The channel lock (recursive), for readers of chan_Slots.
void chan_EnterLock();
void chan_LeaveLock();

// For tests on the headless backend, whose virtual clock only the test moves: returns once the
// streaming thread has swept at the clock's present (it sweeps every 50 ms of the clock), or at
// once when no sweep is due or the thread is not running or suspended.
void chan_SyncThread();
// Nonzero while the streaming thread exists and is not suspended.
int chan_ThreadAwake();
