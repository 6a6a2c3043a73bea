// Layer III signal path, called by the bitstream side for each granule.
#pragma once

#include <cstdint>

#include "engine/sound/mpa_decoder.h"

namespace mpa {

// Requantises, applies stereo processing and alias reduction to the granule's spectral values
// (ints, per channel) and outputs it through the state's channel routine into pcm.
void ProcessGranule(mpaState* s, int slot, int32_t (*ints)[576], uint8_t* pcm);

// Channel routine by arrangement (see Arrangement).
mpaL3OutFn SelectL3Out(int arrangement);

}  // namespace mpa
