// The sound device's sdl backend: SDL2 audio pulls blocks that the device mixes on SDL's thread.
#include <SDL.h>

#include "platform/audio_internal.h"

namespace plat::ds {
namespace {

void Pull(void* user, Uint8* stream, int length) {
  auto* d = static_cast<Device::Impl*>(user);
  std::lock_guard hold(d->lock);
  d->MixBlock(reinterpret_cast<std::int16_t*>(stream), length / 4);
}

}  // namespace

Result OpenSdlOutput(Device::Impl* device) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return DSERR_NODRIVER;
  SDL_AudioSpec want{};
  want.freq = kDeviceRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 512;
  want.callback = &Pull;
  want.userdata = device;
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return DSERR_NODRIVER;
  }
  device->sdlDevice = id;
  SDL_PauseAudioDevice(id, 0);
  return DS_OK;
}

void CloseSdlOutput(Device::Impl* device) {
  if (!device->sdlDevice) return;
  // Waits for a running callback to end; the device lock must not be held here.
  SDL_CloseAudioDevice(device->sdlDevice);
  device->sdlDevice = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace plat::ds
