/*
 * Implements the sound device and its buffers with a software mixer that adds every playing
 * secondary buffer into one 22050 Hz stereo stream, then the music. A Device::Impl owns its
 * Buffer::Impl objects, and buffer calls take the device lock; most also call CatchUp first, so on
 * the headless backend the mix advances to the virtual clock before a change and each change lands
 * at a known frame. MixBlock sums buffers into a 32-bit accumulator through MixBuffer, which is
 * instantiated per sample width and channel count, then clamps to 16 bits. Headless devices
 * register in a process-wide record so the test hooks can read or change the live one; sdl devices
 * register in an open list so CloseOutputs can stop their output. Injected faults are global
 * atomics read on each call.
 */
#include "platform/audio.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/audio_internal.h"
#include "platform/audio_music.h"
#include "platform/clock.h"
#include "platform/sound_exit.h"

namespace plat::ds {

namespace {

// Faults a test asked for (headless only).
std::atomic<bool> g_noDevice{false};
// Counts down: each headless secondary buffer creation that fails consumes one.
std::atomic<int> g_failCreations{0};
// The result those injected creation failures return.
std::atomic<Result> g_failResult{DSERR_OUTOFMEMORY};
// While set, MixBlock skips every buffer of a headless device, so cursors freeze and the mix is
// silent apart from music.
std::atomic<bool> g_stalled{false};
// Once set, secondary buffers report themselves lost until ResetFaults clears it.
std::atomic<bool> g_lost{false};

// Whether headless devices opened from now on keep their mix and call log.
std::atomic<bool> g_recording{false};

// Whether the application is the active one, as the window system last said.
std::atomic<bool> g_appActive{false};

// The live headless device and the mix of the last one released.
struct HeadlessRecord {
  // Where both are held, this lock is taken before the live device's lock, in every function
  // below.
  std::mutex lock;
  // The last headless device created; its Release clears this only if no newer headless device
  // replaced it.
  Device::Impl* live = nullptr;
  // Kept after Release so a test can still read the mix; cleared when the next headless device is
  // created.
  std::vector<std::int16_t> lastMix;
  std::vector<headless::Call> lastCalls;
};
HeadlessRecord& Record() {
  static HeadlessRecord r;
  return r;
}

// The open devices of the sdl backend, whose output is SDL's audio thread. Never destroyed: the
// process's end closes what is still open here (CloseOutputs), whenever the static objects go.
struct OpenDevices {
  std::mutex lock;
  std::vector<Device::Impl*> devices;
};
OpenDevices& Open() {
  static OpenDevices* open = new OpenDevices;
  return *open;
}

// The most frames one MixBlock call mixes (about 23 ms at 22050 Hz); also the lead of the write
// cursor.
constexpr int kBlockFrames = 512;

// Gain in 16.16 fixed point, 65536 being unity. For example -600 gives round(65536 * 10^-0.3) =
// 32846, and -2000 gives 6554.
std::int32_t GainOf(std::int32_t attenuation) {
  // The formula would still give 1 at -10000 (65536 * 10^-5 rounds to 1), so the minimum is forced
  // to true silence.
  if (attenuation <= DSBVOLUME_MIN) return 0;
  if (attenuation >= 0) return 65536;
  return static_cast<std::int32_t>(std::lround(65536.0 * std::pow(10.0, attenuation / 2000.0)));
}

// The format rules shared by secondary buffers and the primary format. blockAlign must equal the
// frame size exactly (4 for 16-bit stereo), because frame counts and byte cursors divide or
// multiply by it.
bool ValidPcm(const WaveFormat& f) {
  return f.formatTag == WAVE_FORMAT_PCM && (f.channels == 1 || f.channels == 2) &&
         (f.bitsPerSample == 8 || f.bitsPerSample == 16) && f.samplesPerSec >= DSBFREQUENCY_MIN &&
         f.samplesPerSec <= DSBFREQUENCY_MAX && f.blockAlign == f.channels * f.bitsPerSample / 8;
}

}  // namespace

// One buffer's state, listed in its device's buffers and freed by Buffer::Release or
// Device::Release.
struct Buffer::Impl {
  Device::Impl* device = nullptr;
  // Lets Device::Release delete the public Buffer objects that are still alive.
  Buffer* self = nullptr;
  // Stays 0 for the primary buffer; secondaries take the device's nextId.
  std::uint32_t id = 0;
  std::uint32_t flags = 0;
  bool primary = false;
  WaveFormat format;
  std::vector<std::uint8_t> data;
  std::vector<std::uint8_t> staging;  // what Lock hands out
  // bufferBytes / blockAlign, rounded down: trailing bytes that do not fill a frame never play.
  std::uint32_t frames = 0;
  bool locked = false;
  // Recorded by Lock so that Unlock can check the pointers and sizes it gets back.
  std::uint32_t lockOffset = 0, lockFirst = 0, lockSecond = 0;
  bool playing = false, looping = false;
  std::uint32_t pos = 0;   // frame the mixer reads next
  std::uint32_t frac = 0;  // progress towards the next frame, in 1/22050 of a source frame
  std::int32_t volume = 0, pan = 0;
  // Defaults are the gains of volume 0 and pan 0.
  std::int32_t gainLeft = 65536, gainRight = 65536;

  // A positive pan attenuates the left side. For example, volume -300 and pan 1000 give left
  // GainOf(-1300) and right GainOf(-300).
  void SetGains() {
    gainLeft = GainOf(volume - std::max(pan, 0));
    gainRight = GainOf(volume + std::min(pan, 0));
  }
};

// Stamps each entry with the frames mixed so far, which CatchUp has brought to the present in most
// callers.
void Device::Impl::Log(headless::Call::Kind kind, std::uint32_t buffer, std::int64_t value) {
  if (recording) calls.push_back({kind, buffer, value, mixed});
}

namespace {

// Adds the next `frames` output frames of a playing buffer into acc (stereo pairs); a buffer that
// is not heard adds nothing but moves on all the same.
template <int Bits, int Channels>
void MixBuffer(Buffer::Impl& b, std::int32_t* acc, int frames, bool heard) {
  const std::uint8_t* d = b.data.data();
  const std::uint32_t rate = b.format.samplesPerSec;
  // An unheard buffer is multiplied by zero gain, so the cursor arithmetic below runs unchanged.
  const std::int64_t gl = heard ? b.gainLeft : 0, gr = heard ? b.gainRight : 0;
  for (int k = 0; k < frames; ++k) {
    std::int32_t left, right;
    if constexpr (Bits == 8) {
      const std::uint8_t* p = d + std::size_t{b.pos} * Channels;
      // Unsigned 8-bit is centred on 128 and scaled: 0 becomes -32768 and 255 becomes 32512.
      left = (p[0] - 128) * 256;
      right = Channels == 2 ? (p[Channels - 1] - 128) * 256 : left;
    } else {
      const std::uint8_t* p = d + std::size_t{b.pos} * 2 * Channels;
      // Samples are little-endian signed 16-bit, whatever the host byte order.
      left = static_cast<std::int16_t>(p[0] | (p[1] << 8));
      right = Channels == 2 ? static_cast<std::int16_t>(p[2] | (p[3] << 8)) : left;
    }
    // The product fits in 64 bits, and the shift floors: -1 at half gain (32768) gives -1, not 0.
    acc[2 * k] += static_cast<std::int32_t>((left * gl) >> 16);
    acc[2 * k + 1] += static_cast<std::int32_t>((right * gr) >> 16);
    // For example, an 11025 Hz buffer reaches 22050 every second output frame and advances one
    // frame; a 44100 Hz buffer advances two frames per output frame through the while loop.
    b.frac += rate;
    while (b.frac >= static_cast<std::uint32_t>(kDeviceRate)) {
      b.frac -= kDeviceRate;
      // A one-shot buffer that reaches its end stops with its cursor at 0, and the rest of the
      // block gets nothing from it.
      if (++b.pos >= b.frames) {
        b.pos = 0;
        if (!b.looping) {
          b.playing = false;
          b.frac = 0;
          return;
        }
      }
    }
  }
}

}  // namespace

void Device::Impl::MixBlock(std::int16_t* out, int frames) {
  // acc is reused across blocks and zeroed for this one.
  acc.assign(static_cast<std::size_t>(frames) * 2, 0);
  const bool stalled = backend == Backend::Headless && g_stalled.load();
  const bool outOfFocus = focusWindow && !g_appActive.load();
  for (Buffer::Impl* b : buffers) {
    // The primary buffer is never mixed. A stalled device skips the calls entirely, so positions
    // do not move either.
    if (b->primary || !b->playing || stalled) continue;
    const bool heard = !outOfFocus || (b->flags & DSBCAPS_GLOBALFOCUS);
    // Bit 1 selects 16-bit and bit 0 stereo; ValidPcm leaves only these four cases.
    const int key = (b->format.bitsPerSample == 16 ? 2 : 0) + (b->format.channels == 2 ? 1 : 0);
    switch (key) {
      case 0: MixBuffer<8, 1>(*b, acc.data(), frames, heard); break;
      case 1: MixBuffer<8, 2>(*b, acc.data(), frames, heard); break;
      case 2: MixBuffer<16, 1>(*b, acc.data(), frames, heard); break;
      default: MixBuffer<16, 2>(*b, acc.data(), frames, heard); break;
    }
  }
  // The buffers' sum is clamped first; audio_MixMusic then clamps its own addition again.
  for (std::size_t i = 0; i < acc.size(); ++i) out[i] = static_cast<std::int16_t>(std::clamp(acc[i], -32768, 32767));
  audio_MixMusic(out, frames);
}

// Only the headless backend mixes here; the sdl output is mixed from SDL's callback. The target is
// elapsed ticks * 22050 / frequency: with a frequency of 1000000 and 0.5 s elapsed, the target is
// 11025 frames, mixed as 21 blocks of 512 and one of 273.
void Device::Impl::CatchUp() {
  if (backend != Backend::Headless) return;
  const std::uint64_t now = static_cast<std::uint64_t>(PerfCounter() - origin);
  const std::uint64_t target = now * kDeviceRate / static_cast<std::uint64_t>(PerfFrequency());
  // A device that does not record mixes each block into this one and lets it go.
  std::int16_t block[kBlockFrames * 2];
  while (mixed < target) {
    const int n = static_cast<int>(std::min<std::uint64_t>(target - mixed, kBlockFrames));
    std::int16_t* out = block;
    // A recording device grows mix by n stereo frames and mixes straight into them.
    if (recording) {
      const std::size_t at = mix.size();
      mix.resize(at + static_cast<std::size_t>(n) * 2);
      out = mix.data() + at;
    }
    MixBlock(out, n);
    mixed += static_cast<std::uint64_t>(n);
  }
}

// ---- Buffer ----

Result Buffer::GetStatus(std::uint32_t* status) {
  if (!status) return DSERR_INVALIDPARAM;
  std::lock_guard hold(impl_->device->lock);
  impl_->device->CatchUp();
  // Checked after catching up. The primary buffer never reports itself lost.
  if (!impl_->primary && g_lost.load()) {
    *status = DSBSTATUS_BUFFERLOST;
    return DS_OK;
  }
  *status = (impl_->playing ? DSBSTATUS_PLAYING : 0) | (impl_->playing && impl_->looping ? DSBSTATUS_LOOPING : 0);
  return DS_OK;
}

Result Buffer::GetCurrentPosition(std::uint32_t* play, std::uint32_t* write) {
  Impl& b = *impl_;
  if (b.primary) return DSERR_INVALIDCALL;
  std::lock_guard hold(b.device->lock);
  b.device->CatchUp();
  if (g_lost.load()) return DSERR_BUFFERLOST;
  const std::uint32_t size = static_cast<std::uint32_t>(b.data.size());
  const std::uint32_t cursor = b.pos * b.format.blockAlign;
  // The source bytes that one output block consumes, plus a frame. For example, 44100 Hz 16-bit
  // stereo gives (1024 + 1) * 4 = 4100 bytes.
  const std::uint64_t ahead = (std::uint64_t{kBlockFrames} * b.format.samplesPerSec / kDeviceRate + 1) * b.format.blockAlign;
  if (play) *play = cursor;
  // Taken modulo the buffer size, so the write cursor wraps past the end.
  if (write) *write = static_cast<std::uint32_t>((cursor + ahead) % size);
  return DS_OK;
}

Result Buffer::Lock(std::uint32_t offset, std::uint32_t bytes, void** first, std::uint32_t* firstBytes, void** second,
                    std::uint32_t* secondBytes, std::uint32_t flags) {
  Impl& b = *impl_;
  if (!first || !firstBytes) return DSERR_INVALIDPARAM;
  if (b.primary) return DSERR_INVALIDCALL;
  std::lock_guard hold(b.device->lock);
  if (g_lost.load()) return DSERR_BUFFERLOST;
  // A second Lock before Unlock is refused.
  if (b.locked) return DSERR_INVALIDCALL;
  const std::uint32_t size = static_cast<std::uint32_t>(b.data.size());
  if (flags & DSBLOCK_ENTIREBUFFER) {
    offset = 0;
    bytes = size;
  }
  // This check applies after DSBLOCK_ENTIREBUFFER has replaced offset and bytes.
  if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
  // For example, size 1000, offset 800 and 500 bytes give 200 bytes at 800 and 300 bytes from the
  // start.
  const std::uint32_t n1 = std::min(bytes, size - offset);
  const std::uint32_t n2 = bytes - n1;
  if (n2 && (!second || !secondBytes)) return DSERR_INVALIDPARAM;
  // The staging copy starts equal to the data, so bytes the caller leaves unwritten keep their
  // contents.
  std::memcpy(b.staging.data() + offset, b.data.data() + offset, n1);
  if (n2) std::memcpy(b.staging.data(), b.data.data(), n2);
  b.locked = true;
  b.lockOffset = offset;
  b.lockFirst = n1;
  b.lockSecond = n2;
  *first = b.staging.data() + offset;
  *firstBytes = n1;
  if (second) *second = n2 ? b.staging.data() : nullptr;
  if (secondBytes) *secondBytes = n2;
  // Lock does not catch up, so this entry carries the frame last mixed.
  b.device->Log(headless::Call::Lock, b.id, offset);
  return DS_OK;
}

Result Buffer::Unlock(void* first, std::uint32_t firstBytes, void* second, std::uint32_t secondBytes) {
  Impl& b = *impl_;
  std::lock_guard hold(b.device->lock);
  if (!b.locked) return DSERR_INVALIDCALL;
  // The caller may write back fewer bytes than it locked, but only through the pointers Lock
  // returned.
  if (first != b.staging.data() + b.lockOffset || firstBytes > b.lockFirst || secondBytes > b.lockSecond ||
      (secondBytes && second != b.staging.data()))
    return DSERR_INVALIDPARAM;
  // Frames up to the present are mixed from the old contents before the new bytes are copied in.
  b.device->CatchUp();
  std::memcpy(b.data.data() + b.lockOffset, b.staging.data() + b.lockOffset, firstBytes);
  if (secondBytes) std::memcpy(b.data.data(), b.staging.data(), secondBytes);
  b.locked = false;
  return DS_OK;
}

Result Buffer::Play(std::uint32_t, std::uint32_t, std::uint32_t flags) {
  Impl& b = *impl_;
  std::lock_guard hold(b.device->lock);
  // The primary buffer accepts only looping play; it neither catches up nor logs.
  if (b.primary) {
    if (!(flags & DSBPLAY_LOOPING)) return DSERR_INVALIDPARAM;
    b.playing = b.looping = true;
    return DS_OK;
  }
  if (g_lost.load()) return DSERR_BUFFERLOST;
  b.device->CatchUp();
  // frac is reset only when starting from a stop, so replaying a playing buffer keeps its phase.
  // The position is kept either way.
  if (!b.playing) b.frac = 0;
  b.playing = true;
  b.looping = (flags & DSBPLAY_LOOPING) != 0;
  b.device->Log(headless::Call::Play, b.id, flags);
  return DS_OK;
}

Result Buffer::Stop() {
  Impl& b = *impl_;
  std::lock_guard hold(b.device->lock);
  b.device->CatchUp();
  b.playing = false;
  if (!b.primary) b.device->Log(headless::Call::Stop, b.id, 0);
  return DS_OK;
}

Result Buffer::SetVolume(std::int32_t volume) {
  Impl& b = *impl_;
  // The range is checked before the control flag, so an out-of-range value returns INVALIDPARAM
  // even without CTRLVOLUME.
  if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
  if (!(b.flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
  std::lock_guard hold(b.device->lock);
  b.device->CatchUp();
  b.volume = volume;
  b.SetGains();
  b.device->Log(headless::Call::SetVolume, b.id, volume);
  return DS_OK;
}

Result Buffer::GetVolume(std::int32_t* volume) {
  if (!volume) return DSERR_INVALIDPARAM;
  std::lock_guard hold(impl_->device->lock);
  *volume = impl_->volume;
  return DS_OK;
}

Result Buffer::SetPan(std::int32_t pan) {
  Impl& b = *impl_;
  if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
  if (!(b.flags & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
  std::lock_guard hold(b.device->lock);
  b.device->CatchUp();
  b.pan = pan;
  b.SetGains();
  b.device->Log(headless::Call::SetPan, b.id, pan);
  return DS_OK;
}

Result Buffer::GetPan(std::int32_t* pan) {
  if (!pan) return DSERR_INVALIDPARAM;
  std::lock_guard hold(impl_->device->lock);
  *pan = impl_->pan;
  return DS_OK;
}

Result Buffer::SetFormat(const WaveFormat* format) {
  Impl& b = *impl_;
  if (!b.primary) return DSERR_INVALIDCALL;
  if (!format || !ValidPcm(*format) || format->avgBytesPerSec != format->samplesPerSec * format->blockAlign)
    return DSERR_BADFORMAT;
  std::lock_guard hold(b.device->lock);
  // The format is validated before the level, so a bad format gives BADFORMAT at any level.
  if (b.device->level < DSSCL_PRIORITY) return DSERR_PRIOLEVELNEEDED;
  b.device->primaryFormat = *format;
  // GetFormat reads the primary format from the device, not from this copy.
  b.format = *format;
  return DS_OK;
}

Result Buffer::GetFormat(WaveFormat* format) {
  if (!format) return DSERR_INVALIDPARAM;
  std::lock_guard hold(impl_->device->lock);
  *format = impl_->primary ? impl_->device->primaryFormat : impl_->format;
  return DS_OK;
}

void Buffer::Release() {
  Device::Impl* d = impl_->device;
  {
    std::lock_guard hold(d->lock);
    d->CatchUp();
    if (!impl_->primary) d->Log(headless::Call::Release, impl_->id, 0);
    // The buffer leaves the device's list under the lock, so no mix can reach it once it is
    // deleted below.
    d->buffers.erase(std::remove(d->buffers.begin(), d->buffers.end(), impl_), d->buffers.end());
  }
  delete impl_;
  delete this;
}

// ---- Device ----

Result Device::SetCooperativeLevel(WindowHandle window, std::uint32_t level) {
  if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
  std::lock_guard hold(impl_->lock);
  impl_->CatchUp();
  impl_->level = level;
  // A null window turns off focus muting for every buffer of the device.
  impl_->focusWindow = window != nullptr;
  return DS_OK;
}

Result Device::GetCaps(Caps* caps) {
  // The structure is zeroed before filling, so unused fields return 0.
  if (!caps || caps->size != kCapsSize) return DSERR_INVALIDPARAM;
  *caps = Caps{};
  caps->flags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO | DSCAPS_SECONDARY8BIT | DSCAPS_SECONDARY16BIT;
  caps->minSecondaryRate = DSBFREQUENCY_MIN;
  caps->maxSecondaryRate = DSBFREQUENCY_MAX;
  caps->primaryBuffers = 1;
  caps->maxSoftwareBuffers = 256;
  return DS_OK;
}

Result Device::CreateSoundBuffer(const BufferDesc* desc, Buffer** out) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  if (!desc || desc->size != kBufferDescSize) return DSERR_INVALIDPARAM;
  const bool primary = (desc->flags & DSBCAPS_PRIMARYBUFFER) != 0;
  if (primary) {
    if (desc->bufferBytes != 0 || desc->format) return DSERR_INVALIDPARAM;
  } else {
    if (!desc->format) return DSERR_INVALIDPARAM;
    if (!ValidPcm(*desc->format)) return DSERR_BADFORMAT;
    if (desc->bufferBytes < DSBSIZE_MIN || desc->bufferBytes > DSBSIZE_MAX) return DSERR_INVALIDPARAM;
  }
  std::lock_guard hold(impl_->lock);
  // Level 0 means SetCooperativeLevel was never called.
  if (impl_->level == 0) return DSERR_PRIOLEVELNEEDED;
  if (!primary && impl_->backend == Backend::Headless) {
    int pending = g_failCreations.load();
    // The compare-and-swap lets concurrent creations each consume one count. pending > 0
    // afterwards means this creation took one: with a count of 2, two creations fail and the third
    // succeeds.
    while (pending > 0 && !g_failCreations.compare_exchange_weak(pending, pending - 1)) {
    }
    if (pending > 0) return g_failResult.load();
  }
  auto* b = new (std::nothrow) Buffer::Impl;
  if (!b) return DSERR_OUTOFMEMORY;
  b->device = impl_;
  b->flags = desc->flags;
  b->primary = primary;
  if (primary) {
    b->format = impl_->primaryFormat;
  } else {
    b->format = *desc->format;
    try {
      // assign throws bad_alloc on failure, and it is turned into DSERR_OUTOFMEMORY.
      b->data.assign(desc->bufferBytes, 0);
      b->staging.assign(desc->bufferBytes, 0);
    } catch (const std::bad_alloc&) {
      delete b;
      return DSERR_OUTOFMEMORY;
    }
    b->frames = desc->bufferBytes / b->format.blockAlign;
    // Only secondary buffers consume ids, so the first one gets 1.
    b->id = impl_->nextId++;
  }
  b->self = new (std::nothrow) Buffer(b);
  if (!b->self) {
    delete b;
    return DSERR_OUTOFMEMORY;
  }
  // Catching up first makes the Create entry carry the present frame.
  impl_->CatchUp();
  impl_->buffers.push_back(b);
  if (!primary) impl_->Log(headless::Call::Create, b->id, desc->bufferBytes);
  *out = b->self;
  return DS_OK;
}

void Device::Release() {
  Impl* d = impl_;
  {
    OpenDevices& open = Open();
    std::lock_guard hold(open.lock);
    // The device leaves the open list before it is freed, so a later CloseOutputs never sees it;
    // this does nothing for headless devices.
    std::erase(open.devices, d);
    if (d->backend == Backend::Sdl) CloseSdlOutput(d);
  }
  if (d->backend == Backend::Headless) {
    HeadlessRecord& r = Record();
    std::lock_guard keep(r.lock);
    std::lock_guard hold(d->lock);
    d->CatchUp();
    // If a newer headless device has already replaced this one, the newer device's record is left
    // alone.
    if (r.live == d) {
      r.lastMix = std::move(d->mix);
      r.lastCalls = std::move(d->calls);
      r.live = nullptr;
    }
  }
  // Buffers still alive are destroyed with their public objects, so their Buffer pointers die here
  // too.
  for (Buffer::Impl* b : d->buffers) {
    delete b->self;
    delete b;
  }
  delete d;
  delete this;
}

Result Create(Device** out) { return Create(out, CurrentBackend()); }

Result Create(Device** out, Backend backend) {
  if (!out) return DSERR_INVALIDPARAM;
  *out = nullptr;
  if (backend == Backend::Headless && g_noDevice.load()) return DSERR_NODRIVER;
  auto* d = new (std::nothrow) Device::Impl;
  if (!d) return DSERR_OUTOFMEMORY;
  d->backend = backend;
  // The default primary format is 22050 Hz 16-bit stereo: blockAlign 4 and 88200 bytes per second.
  d->primaryFormat = WaveFormat{WAVE_FORMAT_PCM, 2, 22050, 22050 * 4, 4, 16, 0};
  if (backend == Backend::Sdl) {
    EndSoundAtExit();
    OpenDevices& open = Open();
    // The output is opened and registered under one lock, so CloseOutputs cannot run between the
    // two.
    std::lock_guard hold(open.lock);
    const Result r = OpenSdlOutput(d);
    if (r != DS_OK) {
      delete d;
      return r;
    }
    open.devices.push_back(d);
  } else {
    // The mixed count starts from this tick.
    d->origin = PerfCounter();
    // Captured at creation, so SetRecording affects only devices created later.
    d->recording = g_recording.load();
    HeadlessRecord& rec = Record();
    std::lock_guard keep(rec.lock);
    rec.live = d;
    rec.lastMix.clear();
    rec.lastCalls.clear();
  }
  *out = new Device(d);
  return DS_OK;
}

// Closes outputs but neither removes nor frees the devices.
void CloseOutputs() {
  OpenDevices& open = Open();
  std::lock_guard hold(open.lock);
  for (Device::Impl* d : open.devices) CloseSdlOutput(d);
}

namespace {

// Runs `change` on the live headless device (null when none) mixed up to the present and locked,
// so that what it changes holds from the present on.
template <class Change>
void AtThePresent(Change change) {
  HeadlessRecord& r = Record();
  std::lock_guard keep(r.lock);
  if (!r.live) {
    change(static_cast<Device::Impl*>(nullptr));
    return;
  }
  // Catching up under the old state first means the change takes effect from the present frame,
  // not retroactively.
  std::lock_guard hold(r.live->lock);
  r.live->CatchUp();
  change(r.live);
}

}  // namespace

void SetApplicationActive(bool active) {
  // The flag is global, so it also affects sdl devices; only the live headless device is caught up
  // first.
  AtThePresent([active](Device::Impl*) { g_appActive = active; });
}

namespace headless {

std::vector<std::int16_t> Mix() {
  HeadlessRecord& r = Record();
  std::lock_guard keep(r.lock);
  // With no live device, returns the last released device's mix, which is empty if it did not
  // record.
  if (!r.live) return r.lastMix;
  std::lock_guard hold(r.live->lock);
  r.live->CatchUp();
  return r.live->mix;
}

std::uint64_t MixedFrames() {
  HeadlessRecord& r = Record();
  std::lock_guard keep(r.lock);
  // Computed from the kept mix, so a released device that did not record reports 0.
  if (!r.live) return r.lastMix.size() / 2;
  std::lock_guard hold(r.live->lock);
  r.live->CatchUp();
  return r.live->mixed;
}

std::vector<Call> Calls() {
  HeadlessRecord& r = Record();
  std::lock_guard keep(r.lock);
  if (!r.live) return r.lastCalls;
  std::lock_guard hold(r.live->lock);
  // No catch-up is needed: entries come only from calls that have already happened.
  return r.live->calls;
}

void SetRecording(bool on) { g_recording = on; }
void SetNoDevice(bool none) { g_noDevice = none; }
void FailBufferCreations(int count, Result result) {
  // The result is stored before the count, so a creation that sees the new count returns the new
  // result.
  g_failResult = result;
  g_failCreations = count;
}
void SetStalled(bool stalled) {
  AtThePresent([stalled](Device::Impl*) { g_stalled = stalled; });
}
void LoseBuffers() {
  // Secondary buffers are stopped at the present frame.
  AtThePresent([](Device::Impl* live) {
    if (!live) return;
    for (Buffer::Impl* b : live->buffers)
      if (!b->primary) b->playing = false;
  });
  // Set only after the stop, outside the locks, so later calls report the buffers lost.
  g_lost = true;
}
// Recording and the application's active state are not injected faults and are left as they are.
void ResetFaults() {
  g_noDevice = false;
  g_failCreations = 0;
  g_stalled = false;
  g_lost = false;
}

}  // namespace headless
}  // namespace plat::ds
