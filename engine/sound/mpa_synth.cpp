// Polyphase synthesis filter bank and PCM output: one driver per output rate, sample width and
// channel arrangement, chosen once per stream, from the baseline build of the kernels or, on
// processors with AVX2 and FMA, from their AVX2 build.
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/sound/mpa_synth_kernels.h"
#include "engine/sound/mpa_tables.h"

namespace mpa {

const float* DctCoefficients() {
  static const auto table = [] {
    std::array<float, 31> t{};
    const long double pi = 4 * std::atan(1.0L);
    int i = 0;
    for (int n = 16; n >= 1; n /= 2)
      for (int k = 0; k < n; ++k) t[size_t(i++)] = float(0.5L / std::cos((2 * k + 1) * pi / (4 * n)));
    return t;
  }();
  return table.data();
}

const Windows& GetWindows() {
  static const Windows windows = [] {
    Windows w{};
    const float* d = Tables().window;
    for (int i = 0; i < 16; ++i) {
      for (int j = 0; j < 32; ++j) w.w32[i][j] = d[j + 32 * i];
      for (int j = 0; j < 16; ++j) w.w16[i][j] = d[2 * j + 32 * i];
      for (int j = 0; j < 8; ++j) w.w8[i][j] = d[4 * j + 32 * i];
    }
    return w;
  }();
  return windows;
}

namespace {

// True when the AVX2 build may run: the processor has AVX2 and FMA, and the environment variable
// ENGINE_MPA_CPU does not ask for the baseline ("sse2"). Read at each stream's set-up.
bool UseAvx2() {
#if MPA_SYNTH_AVX2
  if (const char* want = std::getenv("ENGINE_MPA_CPU"); want && std::strcmp(want, "sse2") == 0) return false;
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

}  // namespace

mpaSynthFn SelectSynth12(int reduction, bool eightBit, int arrangement) {
  const mpaSynthFn* const* table = kDrivers12;
#if MPA_SYNTH_AVX2
  if (UseAvx2()) table = kAvx2Drivers12;
#endif
  return table[reduction + (eightBit ? 3 : 0)][arrangement];
}

mpaSynthFn SelectSynth3(int reduction, bool eightBit, int outChannels) {
  const mpaSynthFn* table = kDrivers3;
#if MPA_SYNTH_AVX2
  if (UseAvx2()) table = kAvx2Drivers3;
#endif
  return table[outChannels - 1 + 2 * (reduction + 3 * (eightBit ? 1 : 0))];
}

void ResetSynth(mpaState* s) {
  GetWindows();
  DctCoefficients();
  std::memset(s->ring, 0, sizeof(s->ring));
  s->ringPos[0] = s->ringPos[1] = 0;
}

}  // namespace mpa
