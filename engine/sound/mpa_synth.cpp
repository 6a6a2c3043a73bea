// Polyphase synthesis filter bank and PCM output: one driver per output rate, sample width and
// channel arrangement, chosen once per stream.
//
// Per time slot the N subband samples (N = 32, 16 or 8 at full, half or quarter rate) go through
// an N-point DCT-II; the 2N-value matrixing vector V that follows from it by symmetry is stored in
// the channel's ring of 16 vectors, and output sample j is sum over the vectors' ages i of
// D[(32/N) j + 32 i] * V_i[j + N (i & 1)], which is the standard's windowed sum (and, at reduced
// rates, exactly every second or fourth full-rate sample of the lowest subbands).
#include <cstring>

#include "engine/sound/mpa_internal.h"
#include "engine/sound/mpa_tables.h"

namespace mpa {
namespace {

// One windowing table per rate: [age][sample].
struct Windows {
  alignas(16) float w32[16][32];
  alignas(16) float w16[16][16];
  alignas(16) float w8[16][8];
};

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

template <int N>
const float (*WindowRows())[N] {
  if constexpr (N == 32) return GetWindows().w32;
  else if constexpr (N == 16) return GetWindows().w16;
  else return GetWindows().w8;
}

template <int N>
const float (*DctRows())[N] {
  if constexpr (N == 32) return Tables().dct32;
  else if constexpr (N == 16) return Tables().dct16;
  else return Tables().dct8;
}

// Float to PCM: truncation toward zero, clipped to 16 bits; 8-bit keeps the top byte offset by 128.
template <bool Eight>
inline void Store(uint8_t* pcm, int index, float v) {
  int x;
  if (v >= 32767.0f) x = 32767;
  else if (v > -32768.0f) x = int(v);
  else x = -32768;
  if constexpr (Eight) {
    pcm[index] = uint8_t((x >> 8) ^ 0x80);
  } else {
    const auto u = uint16_t(x);
    pcm[2 * index] = uint8_t(u);
    pcm[2 * index + 1] = uint8_t(u >> 8);
  }
}

// How a driver takes one channel's N inputs from the slot's values.
enum class Input { Contiguous, Even, Odd, Pair };

template <int N, Input In>
inline void Gather(const float* in, float* x, const mpaEqualizer* eq) {
  constexpr int used = N == 16 ? 15 : N;   // half rate: subband 15 is taken as 0
  for (int k = 0; k < N; ++k) {
    float v = 0;
    if (k < used) {
      if constexpr (In == Input::Contiguous) v = in[k];
      else if constexpr (In == Input::Even) v = in[2 * k];
      else if constexpr (In == Input::Odd) v = in[2 * k + 1];
      else v = (in[2 * k] + in[2 * k + 1]) * 0.5f;
    }
    x[k] = v;
  }
  if constexpr (N == 32 && In == Input::Contiguous) {
    if (eq && eq->enabled)
      for (int k = 0; k < 32; ++k) x[k] *= eq->gain[k];
  }
}

// DCT of one slot into the channel's ring (newest vector), then the windowed sum into pcm at
// sample positions j * stride + offset.
template <int N, bool Eight>
inline void SynthSlot(float* ring, int32_t& position, const float* subbands, uint8_t* pcm, int stride,
                      int offset) {
  const float(*dct)[N] = DctRows<N>();
  alignas(16) float x[N] = {};
  for (int k = 0; k < N; ++k) {
    const float s = subbands[k];
    if (s == 0.0f) continue;
    for (int m = 0; m < N; ++m) x[m] += s * dct[k][m];
  }
  const int pos = (position + 15) & 15;
  position = pos;
  float* v = ring + pos * 2 * N;
  constexpr int h = N / 2;
  for (int n = 0; n < h; ++n) v[n] = x[h + n];
  v[h] = 0.0f;
  for (int n = h + 1; n < 3 * h; ++n) v[n] = -x[3 * h - n];
  for (int n = 3 * h; n < 2 * N; ++n) v[n] = -x[n - 3 * h];

  const float(*win)[N] = WindowRows<N>();
  alignas(16) float out[N] = {};
  for (int i = 0; i < 16; ++i) {
    const float* vi = ring + ((pos + i) & 15) * 2 * N + N * (i & 1);
    const float* wi = win[i];
    for (int j = 0; j < N; ++j) out[j] += wi[j] * vi[j];
  }
  for (int j = 0; j < N; ++j) Store<Eight>(pcm, j * stride + offset, out[j]);
}

// Layers I/II: slots of 64 values (two channels interleaved, or the first 32 of one channel).
template <int N, bool Eight, int Arrangement>
void Synth12(mpaState* s, const float* subbands, uint8_t* pcm, int slots) {
  const mpaEqualizer* eq = s->equalizer;
  const int bytes = Eight ? 1 : 2;
  for (int t = 0; t < slots; ++t, subbands += 64) {
    alignas(16) float x[N];
    if constexpr (Arrangement == 1) {
      const int32_t start = s->ringPos[0];
      Gather<N, Input::Even>(subbands, x, eq);
      SynthSlot<N, Eight>(s->ring[0], s->ringPos[0], x, pcm, 2, 0);
      s->ringPos[1] = start;
      Gather<N, Input::Odd>(subbands, x, eq);
      SynthSlot<N, Eight>(s->ring[1], s->ringPos[1], x, pcm, 2, 1);
      pcm += 2 * N * bytes;
    } else {
      constexpr Input in = Arrangement == 0   ? Input::Contiguous
                           : Arrangement == 2 ? Input::Pair
                           : Arrangement == 3 ? Input::Even
                                              : Input::Odd;
      Gather<N, in>(subbands, x, eq);
      SynthSlot<N, Eight>(s->ring[0], s->ringPos[0], x, pcm, 1, 0);
      pcm += N * bytes;
    }
  }
}

// Layer III: 18 slots of 32 values of one channel; count is the channel written.
template <int N, bool Eight, int OutChannels>
void Synth3(mpaState* s, const float* subbands, uint8_t* pcm, int channel) {
  const mpaEqualizer* eq = s->equalizer;
  const int bytes = Eight ? 1 : 2;
  for (int t = 0; t < 18; ++t, subbands += 32) {
    alignas(16) float x[N];
    Gather<N, Input::Contiguous>(subbands, x, eq);
    SynthSlot<N, Eight>(s->ring[channel], s->ringPos[channel], x, pcm, OutChannels, channel);
    pcm += N * OutChannels * bytes;
  }
}

template <int N, bool Eight>
constexpr mpaSynthFn kRow12[5] = {Synth12<N, Eight, 0>, Synth12<N, Eight, 1>, Synth12<N, Eight, 2>,
                                  Synth12<N, Eight, 3>, Synth12<N, Eight, 4>};

// Layer I/II drivers: [reduction * 5 + (8-bit ? 15 : 0) + arrangement].
constexpr const mpaSynthFn* kDrivers12[6] = {kRow12<32, false>, kRow12<16, false>, kRow12<8, false>,
                                             kRow12<32, true>,  kRow12<16, true>,  kRow12<8, true>};

// Layer III drivers: [output channels - 1 + 2 * (reduction + 3 * 8-bit)].
constexpr mpaSynthFn kDrivers3[12] = {
    Synth3<32, false, 1>, Synth3<32, false, 2>, Synth3<16, false, 1>, Synth3<16, false, 2>,
    Synth3<8, false, 1>,  Synth3<8, false, 2>,  Synth3<32, true, 1>,  Synth3<32, true, 2>,
    Synth3<16, true, 1>,  Synth3<16, true, 2>,  Synth3<8, true, 1>,   Synth3<8, true, 2>};

}  // namespace

mpaSynthFn SelectSynth12(int reduction, bool eightBit, int arrangement) {
  return kDrivers12[reduction + (eightBit ? 3 : 0)][arrangement];
}

mpaSynthFn SelectSynth3(int reduction, bool eightBit, int outChannels) {
  return kDrivers3[outChannels - 1 + 2 * (reduction + 3 * (eightBit ? 1 : 0))];
}

void ResetSynth(mpaState* s) {
  GetWindows();
  std::memset(s->ring, 0, sizeof(s->ring));
  s->ringPos[0] = s->ringPos[1] = 0;
}

}  // namespace mpa
