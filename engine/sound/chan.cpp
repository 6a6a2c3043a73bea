#include "engine/sound/chan.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/sound/snd_wav.h"
#include "platform/audio.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/gui.h"
#include "platform/sync.h"
#include "support/errors.h"
#include "support/memory.h"

chanSlot chan_Slots[chan_COUNT];
int chan_GlobalFocus = 0;

namespace {

namespace ds = plat::ds;

// A queued start of a WAV image in memory.
struct chanRequest {
  sup_ListNode link;
  const sndWavInfo* info;
  std::uint32_t flags;
  std::int32_t volume;
  std::int32_t pan;
  std::int32_t first;
  std::int32_t last;
  std::uint8_t priority;
};

ds::Device* g_device = nullptr;
ds::Buffer* g_primary = nullptr;
plat::WindowHandle g_notifyWindow = nullptr;
sup_ListNode* g_requests = nullptr;
plat::CriticalSection g_lock;  // the slots and the queue

// The thread's state, under g_threadMutex. The thread holds g_threadMutex only while it waits,
// never together with g_lock.
std::mutex g_threadMutex;
std::condition_variable g_threadWake;  // a start resumed the thread, or it must stop
std::condition_variable g_sweepDone;   // for chan_SyncThread
plat::Thread* g_thread = nullptr;
bool g_stop = false;
bool g_suspended = false;
bool g_sweepOwed = false;         // resumed: a sweep is due at once
std::uint64_t g_startCount = 0;   // starts seen; the thread suspends only if none came during an idle sweep
std::uint32_t g_lastSweep = 0;    // clock (ms) at the end of the last sweep
bool g_processEnding = false;     // the process is ending: the thread is stopped and starts no more
thread_local bool t_onThread = false;

constexpr std::uint32_t kPollMs = 50;
constexpr std::uint32_t kStallPolls = 10;
constexpr std::uint32_t kNoCursor = 0xFFFFFFFF;

void ZeroSlot(chanSlot& slot) { slot = chanSlot{}; }

void ReleaseBuffer(chanSlot& slot) {
  if (!slot.buffer) return;
  slot.buffer->Stop();
  slot.buffer->Release();
  slot.buffer = nullptr;
}

chanFormat WavFormat(const sndWavInfo* info) {
  chanFormat f{};
  f.channels = info->channels;
  f.rate = info->samplesPerSec;
  f.bits = info->bitsPerSample;
  f.dataBytes = info->dataBytes;
  f.bufferBytes = ((std::uint32_t{info->channels} * info->bitsPerSample * info->samplesPerSec) >> 3) << 1;
  return f;
}

// Called with g_lock held: counts the start and wakes a suspended thread, creating it first.
// False when the thread could not be created.
bool WakeThread();

}  // namespace

int chan_CreateBuffer(chanSlot* slot, const chanFormat* format, int channel, chanFillFn fill, void* userData);

namespace {

void Finish(int channel, bool failed) {
  chanSlot& slot = chan_Slots[channel];
  bool notify = (slot.state & chan_NOTIFY) != 0;
  ReleaseBuffer(slot);
  ZeroSlot(slot);
  for (sup_ListNode* node = g_requests; node; node = node->next) {
    auto* request = reinterpret_cast<chanRequest*>(node);
    if (request->first > channel || request->last < channel) continue;
    int result = -1;
    const int code = sup_Catch([&] {
      const chanFormat format = WavFormat(request->info);
      result = chan_Start(&format, request->priority, request->flags, request->volume, request->pan, channel, channel,
                          &chan_FillFromMemory, const_cast<sndWavInfo*>(request->info));
    });
    if (code != 0) {
      sup_ClearError();
      break;
    }
    if (result == channel && notify) {
      chan_RequestNotify(channel);
      notify = false;
    }
    sup_ListRemove(&g_requests, node);
    sup_Free(node);
    break;
  }
  if (notify && g_notifyWindow) {
    plat::PostMessage(g_notifyWindow, chan_MSG_NOTIFY, failed ? chan_NOTIFY_FAILED : chan_NOTIFY_ENDED,
                      chan_NOTIFY_BASE + channel);
  }
}

// Refills `size` bytes at `offset` of a streamed buffer. False when a buffer call failed.
bool Refill(chanSlot& slot, int channel, std::uint32_t offset, std::uint32_t size, std::uint32_t cursor) {
  const std::uint32_t half = slot.bufferBytes / 2;
  const std::uint32_t n = std::min(size, slot.format.dataBytes - slot.srcPos);
  void* first = nullptr;
  void* second = nullptr;
  std::uint32_t firstBytes = 0, secondBytes = 0;
  if (slot.buffer->Lock(offset, size, &first, &firstBytes, &second, &secondBytes, 0) != ds::DS_OK) return false;
  const bool loop = (slot.flags & chan_LOOP) != 0;
  auto* region = static_cast<std::uint8_t*>(first);
  if (n < size && !loop) std::memset(region, slot.format.bits == 8 ? 0x80 : 0, firstBytes);
  slot.srcPos = slot.fill(slot.userData, region, slot.srcPos, n, channel);
  const bool ended = slot.srcPos >= slot.format.dataBytes;
  if (ended) {
    slot.endPos = offset + n;
    if (loop) {
      slot.srcPos = size - n;
      if (n < size) slot.srcPos = slot.fill(slot.userData, region + n, 0, size - n, channel);
    }
  }
  if (secondBytes) slot.srcPos = slot.fill(slot.userData, second, slot.srcPos, secondBytes, channel);
  if (slot.buffer->Unlock(first, firstBytes, second, secondBytes) != ds::DS_OK) return false;
  slot.state ^= chan_NEXT_SECOND;
  if (ended && !loop) {
    if (cursor >= half) slot.flags |= chan_FLAG_SILENCE_SECOND;
    if (offset >= half && slot.buffer->Play(0, 0, 0) != ds::DS_OK) return false;
  }
  return true;
}

// One channel's work in a sweep; returns false when the channel needed no watching.
bool Watch(int channel) {
  chanSlot& slot = chan_Slots[channel];
  if (slot.state & chan_CREATE_LATER) {
    slot.state &= ~chan_CREATE_LATER;
    if (chan_CreateBuffer(&slot, &slot.format, channel, slot.fill, slot.userData) != ds::DS_OK) {
      Finish(channel, true);
      return false;
    }
    // The buffer plays from now on: it is watched like any other, so the thread stays awake to
    // refill and end it even when nothing else plays.
    return true;
  }
  const std::uint32_t half = slot.bufferBytes / 2;
  std::uint32_t status = 0, cursor = 0;
  if (slot.buffer->GetStatus(&status) != ds::DS_OK || (status & ds::DSBSTATUS_BUFFERLOST) ||
      slot.buffer->GetCurrentPosition(&cursor, nullptr) != ds::DS_OK) {
    Finish(channel, true);
    return true;
  }
  const bool playing = (status & ds::DSBSTATUS_PLAYING) != 0;
  const bool loop = (slot.flags & chan_LOOP) != 0;

  // A playing buffer whose cursor stands still for half a second is started again, once, in the
  // mode it was playing in.
  if (playing) {
    slot.stallCount = cursor == slot.lastCursor ? slot.stallCount + 1 : 0;
    slot.lastCursor = cursor;
    if (slot.stallCount == kStallPolls) {
      slot.buffer->Stop();
      slot.buffer->Play(0, 0, (status & ds::DSBSTATUS_LOOPING) ? ds::DSBPLAY_LOOPING : 0);
    }
  }

  // The end: once the cursor is in the half that holds the last byte (armed), the sound has ended
  // when the cursor reaches the end position or leaves that half.
  bool loopNotify = false;
  if (slot.endPos <= slot.bufferBytes) {
    const bool endHigh = slot.endPos - 1 >= half;
    const bool inFinalHalf = (cursor >= half) == endHigh;
    bool reached = false;
    if (slot.state & chan_END_ARMED) {
      reached = !inFinalHalf || cursor >= slot.endPos;
    } else if (inFinalHalf) {
      slot.state |= chan_END_ARMED;
      reached = cursor >= slot.endPos;
    }
    if (reached) {
      if (!loop) {
        slot.buffer->Stop();
        Finish(channel, false);
        return true;
      }
      loopNotify = (slot.state & chan_NOTIFY) != 0;
      slot.state &= ~chan_END_ARMED;
      slot.endPos = chan_OPEN_LENGTH;
    }
  }

  bool ok = true;
  if (slot.srcPos >= slot.format.dataBytes && !playing) {
    Finish(channel, false);
    return true;
  }
  const bool exhausted = slot.srcPos >= slot.format.dataBytes;
  if (!(slot.flags & chan_FLAG_STATIC) && !(exhausted && !(slot.flags & chan_FLAG_SILENCE_SECOND))) {
    if ((slot.flags & chan_FLAG_SILENCE_SECOND) && cursor < half) {
      void* first = nullptr;
      void* second = nullptr;
      std::uint32_t firstBytes = 0, secondBytes = 0;
      ok = slot.buffer->Lock(half, slot.bufferBytes - half, &first, &firstBytes, &second, &secondBytes, 0) == ds::DS_OK;
      if (ok) {
        std::memset(first, slot.format.bits == 8 ? 0x80 : 0, firstBytes);
        ok = slot.buffer->Unlock(first, firstBytes, second, secondBytes) == ds::DS_OK;
      }
      slot.flags &= ~chan_FLAG_SILENCE_SECOND;
    } else if (!exhausted && cursor < half && (slot.state & chan_NEXT_SECOND)) {
      ok = Refill(slot, channel, half, slot.bufferBytes - half, cursor);
    } else if (!exhausted && cursor >= half && !(slot.state & chan_NEXT_SECOND)) {
      ok = Refill(slot, channel, 0, half, cursor);
    }
  }
  if (!ok) {
    Finish(channel, true);
    return true;
  }
  if (loopNotify && g_notifyWindow) {
    plat::PostMessage(g_notifyWindow, chan_MSG_NOTIFY, chan_NOTIFY_ENDED, chan_NOTIFY_BASE + channel);
  }
  return true;
}

// One sweep over the slots; true when nothing needed watching.
bool Sweep() {
  bool idle = true;
  plat::CriticalSectionLock hold(g_lock);
  for (int channel = 0; channel < chan_COUNT; ++channel) {
    const std::uint32_t state = chan_Slots[channel].state;
    if (!(state & chan_ACTIVE)) continue;
    if (state & chan_HELD) {
      idle = false;
      continue;
    }
    if (Watch(channel)) idle = false;
  }
  return idle;
}

void ThreadMain() {
  t_onThread = true;
  std::unique_lock wait(g_threadMutex);
  while (!g_stop) {
    const std::uint64_t starts = g_startCount;
    wait.unlock();
    const bool idle = Sweep();
    wait.lock();
    g_lastSweep = plat::TickCount();
    g_sweepOwed = false;
    if (g_stop) break;
    if (idle && starts == g_startCount) {
      g_suspended = true;
      g_sweepDone.notify_all();
      g_threadWake.wait(wait, [] { return !g_suspended || g_stop; });
      continue;
    }
    g_sweepDone.notify_all();
    // 50 ms of the clock: real time, or the virtual clock that a test moves.
    const bool virtualClock = plat::IsHeadless();
    while (!g_stop && plat::TickCount() - g_lastSweep < kPollMs) {
      const auto left = virtualClock ? std::chrono::milliseconds(1)
                                     : std::chrono::milliseconds(kPollMs - (plat::TickCount() - g_lastSweep));
      g_threadWake.wait_for(wait, left);
    }
  }
  g_sweepDone.notify_all();
}

// The process ends (exit, a return from main) with the thread perhaps still running: it is
// stopped and joined before the static objects it reads (its mutex and condition variables, the
// slots' lock, what the fill functions read) are destroyed; a condition variable destroyed under a
// waiting thread would hold the end up for ever. Registered when the thread first starts, so it
// runs before the destructors of every static object made until then, and before the sound
// device's own end (registered when the device opened, earlier still), which closes the output
// the thread feeds.
void StopThreadAtExit() {
  plat::Thread* thread = nullptr;
  {
    std::lock_guard guard(g_threadMutex);
    g_processEnding = true;
    g_stop = true;
    g_threadWake.notify_all();
    if (t_onThread) return;  // the end came from the thread itself: it runs no more sweeps
    thread = g_thread;
    g_thread = nullptr;
  }
  if (thread) {
    thread->Join();
    delete thread;
  }
}

bool WakeThread() {
  std::lock_guard guard(g_threadMutex);
  ++g_startCount;
  if (g_processEnding) return true;  // nothing is refilled any more: the output closes next
  if (!g_thread) {
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(&StopThreadAtExit); });
    g_thread = new plat::Thread;
    g_suspended = false;
    g_stop = false;
    g_sweepOwed = true;
    if (!g_thread->Start(&ThreadMain, plat::ThreadPriority::Highest)) {
      delete g_thread;
      g_thread = nullptr;
      return false;
    }
    return true;
  }
  if (g_suspended) {
    g_suspended = false;
    g_sweepOwed = true;
    g_threadWake.notify_all();
  }
  return true;
}

void StopThread() {
  plat::Thread* thread = nullptr;
  {
    std::lock_guard guard(g_threadMutex);
    g_stop = true;
    thread = g_thread;
    g_threadWake.notify_all();
  }
  if (thread && !t_onThread) {  // the process ends from the thread itself, which cannot join itself
    thread->Join();
    delete thread;
  }
  std::lock_guard guard(g_threadMutex);
  g_thread = nullptr;
  g_stop = false;
  g_suspended = false;
  g_sweepOwed = false;
  g_sweepDone.notify_all();
}

}  // namespace

void chan_EnterLock() { g_lock.Enter(); }
void chan_LeaveLock() { g_lock.Leave(); }
int chan_HasDevice() { return g_device != nullptr; }

void chan_Init(plat::WindowHandle window) {
  g_notifyWindow = window;
  if (g_device) return;
  {
    plat::CriticalSectionLock hold(g_lock);
    for (chanSlot& slot : chan_Slots) ZeroSlot(slot);
  }
  const int code = sup_Catch([window] {
    sup_Raise(ds::Create(&g_device));
    sup_Raise(g_device->SetCooperativeLevel(window, ds::DSSCL_EXCLUSIVE));
    ds::Caps caps;
    sup_Raise(g_device->GetCaps(&caps));
    ds::BufferDesc desc;
    desc.flags = ds::DSBCAPS_PRIMARYBUFFER;
    sup_Raise(g_device->CreateSoundBuffer(&desc, &g_primary));
    ds::WaveFormat format;
    format.formatTag = ds::WAVE_FORMAT_PCM;
    format.samplesPerSec = 22050;
    format.bitsPerSample = (caps.flags & ds::DSCAPS_PRIMARY16BIT) ? 16 : 8;
    format.channels = (caps.flags & ds::DSCAPS_PRIMARYSTEREO) ? 2 : 1;
    format.blockAlign = static_cast<std::uint16_t>(format.channels * format.bitsPerSample / 8);
    format.avgBytesPerSec = format.blockAlign * 22050u;
    sup_Raise(g_primary->SetFormat(&format));
    sup_Raise(g_primary->Play(0, 0, ds::DSBPLAY_LOOPING));
  });
  if (code != 0) {
    if (g_primary) {
      g_primary->Stop();
      g_primary->Release();
      g_primary = nullptr;
    }
    if (g_device) {
      g_device->Release();
      g_device = nullptr;
    }
    sup_ClearError();
  }
  g_notifyWindow = window;
}

void chan_Shutdown() {
  if (!g_device) return;
  StopThread();
  plat::CriticalSectionLock hold(g_lock);
  sup_ListFreeAll(&g_requests);
  for (chanSlot& slot : chan_Slots) {
    slot.state &= ~chan_NOTIFY;
    ReleaseBuffer(slot);
    ZeroSlot(slot);
  }
  if (g_primary) {
    g_primary->Stop();
    g_primary->Release();
    g_primary = nullptr;
  }
  g_device->Release();
  g_device = nullptr;
}

int chan_CreateBuffer(chanSlot* slot, const chanFormat* format, int channel, chanFillFn fill, void* userData) {
  slot->endPos = chan_OPEN_LENGTH;
  slot->lastCursor = kNoCursor;
  const std::uint32_t size = std::min(format->bufferBytes, format->dataBytes);
  const bool isStatic = size == format->dataBytes;
  slot->bufferBytes = size;

  ds::WaveFormat wave;
  wave.formatTag = ds::WAVE_FORMAT_PCM;
  wave.channels = format->channels;
  wave.samplesPerSec = format->rate;
  wave.bitsPerSample = format->bits;
  wave.avgBytesPerSec = static_cast<std::uint32_t>(std::uint64_t{format->channels} * format->bits * format->rate / 8);
  wave.blockAlign = static_cast<std::uint16_t>(format->channels * format->bits / 8);
  ds::BufferDesc desc;
  desc.flags = ds::DSBCAPS_CTRLVOLUME | ds::DSBCAPS_CTRLPAN | ds::DSBCAPS_CTRLFREQUENCY | ds::DSBCAPS_LOCSOFTWARE |
               (chan_GlobalFocus ? ds::DSBCAPS_GLOBALFOCUS : 0) |
               (isStatic ? ds::DSBCAPS_STATIC : ds::DSBCAPS_GETCURRENTPOSITION2);
  desc.bufferBytes = size;
  desc.format = &wave;
  ds::Result r = g_device->CreateSoundBuffer(&desc, &slot->buffer);
  if (r != ds::DS_OK) {
    slot->buffer = nullptr;
    return r;
  }
  if (isStatic) slot->flags |= chan_FLAG_STATIC;

  void* first = nullptr;
  void* second = nullptr;
  std::uint32_t firstBytes = 0, secondBytes = 0;
  r = slot->buffer->Lock(0, size, &first, &firstBytes, &second, &secondBytes, ds::DSBLOCK_ENTIREBUFFER);
  if (r == ds::DS_OK) {
    slot->srcPos = fill(userData, first, slot->srcPos, firstBytes, channel);
    if (secondBytes) slot->srcPos = fill(userData, second, slot->srcPos, secondBytes, channel);
    r = slot->buffer->Unlock(first, firstBytes, second, secondBytes);
  }
  if (r == ds::DS_OK) r = slot->buffer->SetVolume(slot->volume);
  if (r == ds::DS_OK) r = slot->buffer->SetPan(slot->pan);
  slot->startTime = plat::TickCount();
  // A streamed sound whose data all came with the first fill ends with the buffer, played once.
  const bool endedEarly = !isStatic && slot->srcPos >= format->dataBytes;
  if (endedEarly) slot->endPos = size;
  const bool looping = (!isStatic && !endedEarly) || (slot->flags & chan_LOOP);
  if (r == ds::DS_OK) r = slot->buffer->Play(0, 0, looping ? ds::DSBPLAY_LOOPING : 0);
  if (r != ds::DS_OK) {
    ReleaseBuffer(*slot);
    return r;
  }
  slot->state |= chan_ACTIVE;
  return 0;
}

int chan_Start(const chanFormat* format, std::uint8_t priority, std::uint32_t flags, int volume, int pan, int first,
               int last, chanFillFn fill, void* userData) {
  if (!g_device || !format || !fill) return sup_ERR_BAD_ARGUMENT;
  g_lock.Enter();
  if (first < 0) first = 0;
  if (last < 0 || last > chan_COUNT - 1) last = chan_COUNT - 1;
  if (flags & chan_UNIQUE) {
    for (const chanSlot& slot : chan_Slots) {
      if ((slot.state & chan_ACTIVE) && slot.owner == userData && slot.priority == priority) {
        g_lock.Leave();
        return -1;
      }
    }
  }
  if (!WakeThread()) {
    g_lock.Leave();
    sup_Raise(sup_ERR_INTERNAL);
    return -1;
  }
  int channel = -1;
  int same = 0;
  for (int i = first; i <= last; ++i) {
    const chanSlot& slot = chan_Slots[i];
    if (!(slot.state & chan_ACTIVE)) {
      if (channel < 0) channel = i;
    } else if (slot.owner == userData && slot.priority == priority) {
      ++same;
    }
  }
  if (same > 5) {
    g_lock.Leave();
    return -1;
  }
  if (channel < 0 && (flags & chan_QUEUE) && fill == &chan_FillFromMemory) {
    auto* request = static_cast<chanRequest*>(sup_Malloc(sizeof(chanRequest)));
    if (request) {
      *request = chanRequest{{nullptr}, static_cast<const sndWavInfo*>(userData), flags, volume, pan, first, last, priority};
      sup_ListAppend(&g_requests, &request->link);
    }
    g_lock.Leave();
    return -1;
  }
  if (channel < 0) {
    for (int i = first; i <= last; ++i) {
      if (channel < 0 || chan_Slots[i].priority < chan_Slots[channel].priority) channel = i;
    }
    if (channel < 0 || priority <= chan_Slots[channel].priority) {
      g_lock.Leave();
      return sup_ERR_BAD_INDEX;
    }
    ReleaseBuffer(chan_Slots[channel]);
    ZeroSlot(chan_Slots[channel]);
  }
  chanSlot& slot = chan_Slots[channel];
  slot.volume = volume;
  slot.priority = priority;
  slot.flags = flags;
  slot.pan = pan;
  slot.owner = userData;
  slot.userData = userData;
  slot.fill = fill;
  slot.format = *format;
  if (flags & chan_DEFER) {
    slot.state |= chan_ACTIVE | chan_CREATE_LATER;
  } else if (chan_CreateBuffer(&slot, format, channel, fill, userData) != 0) {
    ZeroSlot(slot);
  }
  g_lock.Leave();
  return channel;
}

int chan_StartWav(const sndWavInfo* info, std::uint8_t priority, std::uint32_t flags, int volume, int pan, int first,
                  int last) {
  if (!info) return sup_ERR_BAD_ARGUMENT;
  const chanFormat format = WavFormat(info);
  return chan_Start(&format, priority, flags, volume, pan, first, last, &chan_FillFromMemory,
                    const_cast<sndWavInfo*>(info));
}

std::uint32_t chan_FillFromMemory(void* userData, void* destination, std::uint32_t position, std::uint32_t bytes,
                                  int) {
  const auto* info = static_cast<const sndWavInfo*>(userData);
  const std::uint32_t available = position < info->dataBytes ? info->dataBytes - position : 0;
  const std::uint32_t n = std::min(bytes, available);
  if (n) std::memcpy(destination, info->data + position, n);
  if (n < bytes) std::memset(static_cast<std::uint8_t*>(destination) + n, info->bitsPerSample == 8 ? 0x80 : 0, bytes - n);
  return position + bytes;
}

void chan_Stop(int channel) {
  if (!g_device || channel < 0 || channel >= chan_COUNT) return;
  plat::CriticalSectionLock hold(g_lock);
  chanSlot& slot = chan_Slots[channel];
  if (!(slot.state & chan_ACTIVE)) return;
  slot.state &= ~chan_NOTIFY;
  ReleaseBuffer(slot);
  ZeroSlot(slot);
}

void chan_StopOwner(const void* owner) {
  if (!g_device || !owner) return;
  plat::CriticalSectionLock hold(g_lock);
  for (chanSlot& slot : chan_Slots) {
    if (!(slot.state & chan_ACTIVE) || slot.owner != owner) continue;
    ReleaseBuffer(slot);
    ZeroSlot(slot);
  }
  for (sup_ListNode* node = g_requests; node;) {
    sup_ListNode* next = node->next;
    if (reinterpret_cast<chanRequest*>(node)->info == owner) {
      sup_ListRemove(&g_requests, node);
      sup_Free(node);
    }
    node = next;
  }
}

int chan_SetVolume(int channel, int volume) {
  if (!g_device) return sup_ERR_BAD_ARGUMENT;
  if (channel < 0 || channel >= chan_COUNT) return sup_ERR_BAD_INDEX;
  plat::CriticalSectionLock hold(g_lock);
  chanSlot& slot = chan_Slots[channel];
  if (!(slot.state & chan_ACTIVE)) return sup_ERR_BAD_INDEX;
  ds::Result r = ds::DS_OK;
  if (slot.buffer) {
    // A neighbouring value first, so the target is always a change the device applies.
    const int neighbour = volume == 0 ? -1 : (volume > ds::DSBVOLUME_MIN && volume < 0) ? volume - 1 : -9999;
    slot.buffer->SetVolume(neighbour);
    r = slot.buffer->SetVolume(volume);
  }
  slot.volume = volume;
  if (r != ds::DS_OK) sup_Raise(r);
  return r;
}

int chan_GetStatus(int channel, int* active, int* held) {
  if (!g_device) return sup_ERR_BAD_ARGUMENT;
  if (channel < 0 || channel >= chan_COUNT) return sup_ERR_BAD_INDEX;
  plat::CriticalSectionLock hold(g_lock);
  const std::uint32_t state = chan_Slots[channel].state;
  if (active) *active = (state & chan_ACTIVE) ? 1 : 0;
  if (held) *held = (state & chan_HELD) ? 1 : 0;
  return 0;
}

int chan_RequestNotify(int channel) {
  if (!g_device) return sup_ERR_BAD_ARGUMENT;
  if (channel < 0 || channel >= chan_COUNT) return sup_ERR_BAD_INDEX;
  plat::CriticalSectionLock hold(g_lock);
  chanSlot& slot = chan_Slots[channel];
  if (!(slot.state & chan_ACTIVE)) return sup_ERR_BAD_INDEX;
  slot.state |= chan_NOTIFY;
  return 0;
}

void chan_SyncThread() {
  if (!plat::IsHeadless()) return;
  std::unique_lock wait(g_threadMutex);
  g_sweepDone.wait(wait, [] {
    return !g_thread || g_stop || g_suspended || (!g_sweepOwed && plat::TickCount() - g_lastSweep < kPollMs);
  });
}

int chan_ThreadAwake() {
  std::lock_guard guard(g_threadMutex);
  return g_thread && !g_suspended;
}
