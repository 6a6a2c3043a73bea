// The sound device's state shared by the mixer and the backends (not for use outside platform/).
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/audio.h"

namespace plat::ds {

struct Device::Impl {
  Backend backend = Backend::Headless;
  std::mutex lock;  // the buffers, their contents and state, the mix
  std::vector<Buffer::Impl*> buffers;
  std::uint32_t level = 0;
  bool focusWindow = false;  // a cooperative window was given: the application's focus applies
  WaveFormat primaryFormat;
  std::uint32_t nextId = 1;
  std::vector<std::int32_t> acc;  // the sum of one block before saturation

  // headless: the virtual clock at creation, frames mixed since, and, when the device records,
  // the mix and the call log
  std::int64_t origin = 0;
  std::uint64_t mixed = 0;
  bool recording = false;
  std::vector<std::int16_t> mix;
  std::vector<headless::Call> calls;

  // sdl: the audio device (0 when none)
  std::uint32_t sdlDevice = 0;

  // Mixes the playing buffers and the music into `frames` stereo frames. Called with lock held.
  void MixBlock(std::int16_t* out, int frames);
  // headless: mixes up to the virtual clock's present. Called with lock held.
  void CatchUp();
  void Log(headless::Call::Kind kind, std::uint32_t buffer, std::int64_t value);
};

// The sdl backend: opens SDL2 audio at the device rate with a callback that mixes, and closes it.
Result OpenSdlOutput(Device::Impl* device);
void CloseSdlOutput(Device::Impl* device);

// Closes the output of every open device: when this returns no mixing callback runs, nor will
// one run again. The devices stay for their owners to release.
void CloseOutputs();

}  // namespace plat::ds
