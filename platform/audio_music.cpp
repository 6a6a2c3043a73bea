#include "platform/audio_music.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace plat {
namespace {

struct MusicSlot {
  std::mutex lock;  // held while the source renders, so removing it waits for the render to end
  MusicSourceFn fn = nullptr;
  void* user = nullptr;
  std::vector<std::int16_t> scratch;
};

// Never destroyed: the mixing thread reads it, and a static object's destructor must not be able
// to free it under a device that is still open while the process ends.
MusicSlot& slot() {
  static MusicSlot* s = new MusicSlot;
  return *s;
}

}  // namespace

void audio_SetMusicSource(MusicSourceFn fn, void* user) {
  MusicSlot& s = slot();
  std::lock_guard<std::mutex> hold(s.lock);
  s.fn = fn;
  s.user = user;
}

void audio_MixMusic(std::int16_t* mix, int frames) {
  if (frames <= 0) return;
  MusicSlot& s = slot();
  std::lock_guard<std::mutex> hold(s.lock);
  if (!s.fn) return;
  const std::size_t n = static_cast<std::size_t>(frames) * kMixChannels;
  if (s.scratch.size() < n) s.scratch.resize(n);
  s.fn(s.user, s.scratch.data(), frames);
  for (std::size_t i = 0; i < n; ++i) {
    const int sum = mix[i] + s.scratch[i];
    mix[i] = static_cast<std::int16_t>(std::clamp(sum, -32768, 32767));
  }
}

}  // namespace plat
