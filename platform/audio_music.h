// The seam between the sound device's mixer and the music synthesiser: the synthesiser registers
// one source, and the mixer adds its samples into every block it mixes.
#pragma once

#include <cstdint>

namespace plat {

// The device mix: 22050 Hz, 16-bit signed, interleaved stereo.
inline constexpr int kMixRate = 22050;
inline constexpr int kMixChannels = 2;

// Writes exactly `frames` stereo frames into `out` (overwriting it). Called on the mixing thread.
using MusicSourceFn = void (*)(void* user, std::int16_t* out, int frames);

// Installs (or, with a null fn, removes) the music source. When this returns, the mixer no longer
// calls the previous source, so its owner may be destroyed.
void audio_SetMusicSource(MusicSourceFn fn, void* user);

// Adds the music source's next `frames` frames into `mix`, saturating; nothing when none is set.
void audio_MixMusic(std::int16_t* mix, int frames);

}  // namespace plat
