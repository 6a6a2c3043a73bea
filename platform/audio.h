// The sound device: a small DirectSound-like device with a primary buffer and secondary buffers
// of PCM (8-bit unsigned or 16-bit signed, mono or stereo, any rate), each with its volume and
// pan in hundredths of a decibel, played once or looping. Our own mixer adds the playing buffers
// into one 22050 Hz 16-bit stereo stream, saturating, and then the music source
// (audio_music.h). Result codes keep DirectSound's numeric values, since the engine raises them.
//
// Backends: "sdl" sends the mix to an SDL2 audio device (SDL's callback mixes); "headless" mixes
// as the virtual clock moves (every call first mixes up to the clock's present) and, for a test
// that asks for it, keeps the whole mix and the calls made on buffers.
//
// Mixing rules, one place (the tests model them):
// - a buffer at rate r advances floor(k * r / 22050) frames after k output frames since its Play
//   (a sample is held, not interpolated); a looping buffer wraps, a buffer played once stops at
//   its end and its play cursor returns to 0;
// - the gain of a channel is round(65536 * 10^(a / 2000)) for an attenuation a in hundredths of a
//   decibel, 0 at -10000 or below; the left channel's attenuation is volume - max(pan, 0), the
//   right's volume + min(pan, 0) (a pan attenuates the opposite channel);
// - a sample contributes (s * gain) >> 16 (floor), 8-bit samples as (u - 128) << 8, mono samples
//   to both sides; the sum over buffers is clamped to 16 bits, then the music is added;
// - on a device whose cooperative level was set with a window, a buffer created without
//   DSBCAPS_GLOBALFOCUS contributes nothing while the application is not the active one; its
//   cursor moves on all the same.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/backend.h"
#include "platform/window.h"

namespace plat::ds {

using Result = std::int32_t;
constexpr Result Code(std::uint32_t bits) { return static_cast<Result>(bits); }

inline constexpr Result DS_OK = 0;
inline constexpr Result DSERR_GENERIC = Code(0x80004005);
inline constexpr Result DSERR_UNSUPPORTED = Code(0x80004001);
inline constexpr Result DSERR_OUTOFMEMORY = Code(0x8007000E);
inline constexpr Result DSERR_INVALIDPARAM = Code(0x80070057);
inline constexpr Result DSERR_ALLOCATED = Code(0x8878000A);
inline constexpr Result DSERR_CONTROLUNAVAIL = Code(0x8878001E);
inline constexpr Result DSERR_INVALIDCALL = Code(0x88780032);
inline constexpr Result DSERR_PRIOLEVELNEEDED = Code(0x88780046);
inline constexpr Result DSERR_BADFORMAT = Code(0x88780064);
inline constexpr Result DSERR_NODRIVER = Code(0x88780078);
inline constexpr Result DSERR_BUFFERLOST = Code(0x88780096);
inline constexpr Result DSERR_UNINITIALIZED = Code(0x887800AA);

// Cooperative levels.
inline constexpr std::uint32_t DSSCL_NORMAL = 1;
inline constexpr std::uint32_t DSSCL_PRIORITY = 2;
inline constexpr std::uint32_t DSSCL_EXCLUSIVE = 3;
inline constexpr std::uint32_t DSSCL_WRITEPRIMARY = 4;

// Buffer description flags.
inline constexpr std::uint32_t DSBCAPS_PRIMARYBUFFER = 0x1;
inline constexpr std::uint32_t DSBCAPS_STATIC = 0x2;
inline constexpr std::uint32_t DSBCAPS_LOCSOFTWARE = 0x8;
inline constexpr std::uint32_t DSBCAPS_CTRLFREQUENCY = 0x20;
inline constexpr std::uint32_t DSBCAPS_CTRLPAN = 0x40;
inline constexpr std::uint32_t DSBCAPS_CTRLVOLUME = 0x80;
inline constexpr std::uint32_t DSBCAPS_GLOBALFOCUS = 0x8000;
inline constexpr std::uint32_t DSBCAPS_GETCURRENTPOSITION2 = 0x10000;

// Device capability flags.
inline constexpr std::uint32_t DSCAPS_PRIMARYMONO = 0x1;
inline constexpr std::uint32_t DSCAPS_PRIMARYSTEREO = 0x2;
inline constexpr std::uint32_t DSCAPS_PRIMARY8BIT = 0x4;
inline constexpr std::uint32_t DSCAPS_PRIMARY16BIT = 0x8;
inline constexpr std::uint32_t DSCAPS_SECONDARYMONO = 0x100;
inline constexpr std::uint32_t DSCAPS_SECONDARYSTEREO = 0x200;
inline constexpr std::uint32_t DSCAPS_SECONDARY8BIT = 0x400;
inline constexpr std::uint32_t DSCAPS_SECONDARY16BIT = 0x800;

inline constexpr std::uint32_t DSBPLAY_LOOPING = 0x1;
inline constexpr std::uint32_t DSBSTATUS_PLAYING = 0x1;
inline constexpr std::uint32_t DSBSTATUS_BUFFERLOST = 0x2;
inline constexpr std::uint32_t DSBSTATUS_LOOPING = 0x4;
inline constexpr std::uint32_t DSBLOCK_ENTIREBUFFER = 0x2;

inline constexpr std::int32_t DSBVOLUME_MIN = -10000;
inline constexpr std::int32_t DSBVOLUME_MAX = 0;
inline constexpr std::int32_t DSBPAN_LEFT = -10000;
inline constexpr std::int32_t DSBPAN_RIGHT = 10000;
inline constexpr std::uint32_t DSBFREQUENCY_MIN = 100;
inline constexpr std::uint32_t DSBFREQUENCY_MAX = 200000;
inline constexpr std::uint32_t DSBSIZE_MIN = 4;
inline constexpr std::uint32_t DSBSIZE_MAX = 0x0FFFFFFF;

inline constexpr std::uint16_t WAVE_FORMAT_PCM = 1;

// The rate of the device's mix (frames of two 16-bit samples per second).
inline constexpr int kDeviceRate = 22050;

struct WaveFormat {
  std::uint16_t formatTag = 0;
  std::uint16_t channels = 0;
  std::uint32_t samplesPerSec = 0;
  std::uint32_t avgBytesPerSec = 0;
  std::uint16_t blockAlign = 0;
  std::uint16_t bitsPerSample = 0;
  std::uint16_t extraSize = 0;
};

// A buffer description; `size` must hold kBufferDescSize.
inline constexpr std::uint32_t kBufferDescSize = 36;
struct BufferDesc {
  std::uint32_t size = kBufferDescSize;
  std::uint32_t flags = 0;
  std::uint32_t bufferBytes = 0;  // 0 for the primary buffer
  std::uint32_t reserved = 0;
  const WaveFormat* format = nullptr;  // null for the primary buffer
};

// Device capabilities; `size` must hold kCapsSize.
inline constexpr std::uint32_t kCapsSize = 96;
struct Caps {
  std::uint32_t size = kCapsSize;
  std::uint32_t flags = 0;
  std::uint32_t minSecondaryRate = 0;
  std::uint32_t maxSecondaryRate = 0;
  std::uint32_t primaryBuffers = 0;
  std::uint32_t maxSoftwareBuffers = 0;
  std::uint32_t unused[18] = {};
};

class Device;

// A sound buffer. The primary buffer only takes a format and Play/Stop; secondary buffers hold
// PCM. Lock hands out regions of a copy that Unlock writes into the buffer, so a writer never
// races the mixer.
class Buffer {
 public:
  Result GetStatus(std::uint32_t* status);
  // The play cursor in bytes (where the mixer reads next) and the write cursor (one mix block
  // ahead); either may be null.
  Result GetCurrentPosition(std::uint32_t* play, std::uint32_t* write);
  // Locks bytes from offset (wrapping to the start: a second region), or the whole buffer with
  // DSBLOCK_ENTIREBUFFER. One lock at a time.
  Result Lock(std::uint32_t offset, std::uint32_t bytes, void** first, std::uint32_t* firstBytes, void** second,
              std::uint32_t* secondBytes, std::uint32_t flags);
  Result Unlock(void* first, std::uint32_t firstBytes, void* second, std::uint32_t secondBytes);
  // Plays from the current position, once or with DSBPLAY_LOOPING.
  Result Play(std::uint32_t reserved, std::uint32_t priority, std::uint32_t flags);
  // Stops, keeping the position.
  Result Stop();
  Result SetVolume(std::int32_t volume);  // DSBVOLUME_MIN..DSBVOLUME_MAX
  Result GetVolume(std::int32_t* volume);
  Result SetPan(std::int32_t pan);        // DSBPAN_LEFT..DSBPAN_RIGHT
  Result GetPan(std::int32_t* pan);
  // Primary buffer only (with a cooperative level of DSSCL_PRIORITY or higher).
  Result SetFormat(const WaveFormat* format);
  Result GetFormat(WaveFormat* format);
  // Destroys the buffer; the pointer is dead afterwards.
  void Release();

  struct Impl;

 private:
  friend class Device;
  explicit Buffer(Impl* impl) : impl_(impl) {}
  ~Buffer() = default;
  Impl* impl_;
};

class Device {
 public:
  Result SetCooperativeLevel(WindowHandle window, std::uint32_t level);
  Result GetCaps(Caps* caps);
  Result CreateSoundBuffer(const BufferDesc* desc, Buffer** out);
  // Closes the device and destroys the buffers still alive; the pointer is dead afterwards.
  void Release();

  struct Impl;

 private:
  friend Result Create(Device** out, Backend backend);
  explicit Device(Impl* impl) : impl_(impl) {}
  ~Device() = default;
  Impl* impl_;
};

// Told by the window system when the application becomes the active one (true) or another
// application takes the front (false); false until the first activation.
void SetApplicationActive(bool active);

// Opens the default device of the current backend (DirectSoundCreate).
Result Create(Device** out);
// Opens the default device of the given backend.
Result Create(Device** out, Backend backend);

namespace headless {

// What a test can see of the calls made on buffers.
struct Call {
  enum Kind { Create, Play, Stop, SetVolume, SetPan, Lock, Release };
  Kind kind;
  std::uint32_t buffer;  // buffer id, counted from 1 for each device
  std::int64_t value;    // Play: flags; SetVolume/SetPan: the value; Lock: offset; Create: size
  std::uint64_t frame;   // mix frame at which the call took effect
};

// Whether the headless devices opened from now on keep their whole mix and their call log for
// Mix() and Calls(). Off unless a test turns it on: a device that is not read keeps nothing it
// has mixed, so a long run holds the same memory at its end as at its start.
void SetRecording(bool on);

// Mixes up to the virtual clock and returns the mix of the last headless device opened (frames
// of two samples; empty for a device that does not record), or its length in frames (counted
// whether it records or not).
std::vector<std::int16_t> Mix();
std::uint64_t MixedFrames();
std::vector<Call> Calls();

// Fault injection for the next device or its buffers: no device at all (Create fails with
// DSERR_NODRIVER); the next secondary buffer creations fail with the given result; playing
// buffers stop moving their cursors; every buffer reports itself lost.
void SetNoDevice(bool none);
void FailBufferCreations(int count, Result result);
void SetStalled(bool stalled);
void LoseBuffers();
// Clears the injections above.
void ResetFaults();

}  // namespace headless
}  // namespace plat::ds
