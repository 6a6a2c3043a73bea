// The synthesis kernels built for processors with AVX2 and FMA; chosen at run time by
// SelectSynth12 and SelectSynth3 (mpa_synth.cpp) only where the processor has both.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/sound/mpa_internal.h"

#if MPA_SYNTH_AVX2

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif

#define MPA_SYNTH_FMA 1
#include "engine/sound/mpa_synth_kernels.h"

namespace mpa {

const mpaSynthFn* const kAvx2Drivers12[6] = {kDrivers12[0], kDrivers12[1], kDrivers12[2],
                                             kDrivers12[3], kDrivers12[4], kDrivers12[5]};
const mpaSynthFn kAvx2Drivers3[12] = {kDrivers3[0], kDrivers3[1], kDrivers3[2],  kDrivers3[3],
                                      kDrivers3[4], kDrivers3[5], kDrivers3[6],  kDrivers3[7],
                                      kDrivers3[8], kDrivers3[9], kDrivers3[10], kDrivers3[11]};

}  // namespace mpa

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif  // MPA_SYNTH_AVX2
