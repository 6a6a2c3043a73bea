// Polyphase synthesis filter bank and PCM output: one driver per output rate, sample width and
// channel arrangement, chosen once per stream.
//
// Per time slot the N subband samples (N = 32, 16 or 8 at full, half or quarter rate) go through
// an N-point DCT-II; the 2N-value matrixing vector V that follows from it by symmetry is stored in
// the channel's ring of 16 vectors, and output sample j is sum over the vectors' ages i of
// D[(32/N) j + 32 i] * V_i[j + N (i & 1)], which is the standard's windowed sum (and, at reduced
// rates, exactly every second or fourth full-rate sample of the lowest subbands).
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/sound/mpa_internal.h"
#include "engine/sound/mpa_tables.h"

namespace mpa {
namespace {

// 0.5 / cos((2k + 1) pi / 4N) for N = 16 (k from 0 to 15), then N = 8, 4, 2, 1.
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

// Lee's fast DCT-II, X[m] = sum x[k] cos((2k + 1) m pi / 2N): the sums of mirrored inputs give the
// even outputs, the weighted differences the odd ones (each the sum of two neighbours).
template <int N, class T>
[[gnu::always_inline]] inline void Dct(const T* x, T* out) {
  if constexpr (N == 1) {
    out[0] = x[0];
  } else {
    constexpr int h = N / 2;
    const float* c = DctCoefficients() + (N == 32 ? 0 : N == 16 ? 16 : N == 8 ? 24 : N == 4 ? 28 : 30);
    T a[h], b[h], ea[h], eb[h];
    for (int k = 0; k < h; ++k) {
      a[k] = x[k] + x[N - 1 - k];
      b[k] = (x[k] - x[N - 1 - k]) * c[k];
    }
    Dct<h, T>(a, ea);
    Dct<h, T>(b, eb);
    for (int m = 0; m < h; ++m) out[2 * m] = ea[m];
    for (int m = 0; m < h - 1; ++m) out[2 * m + 1] = eb[m] + eb[m + 1];
    out[N - 1] = eb[h - 1];
  }
}

// Float to PCM: truncation toward zero, clipped to 16 bits (NaN gives -32768); 8-bit keeps the
// top byte offset by 128. Written so that the compiler vectorises it.
template <int N, bool Eight>
inline void StoreAll(uint8_t* pcm, const float* v, int stride, int offset) {
  int16_t x[N];
  for (int j = 0; j < N; ++j) x[j] = int16_t(std::min(32767.0f, std::max(-32768.0f, v[j])));
  if constexpr (Eight) {
    for (int j = 0; j < N; ++j) pcm[j * stride + offset] = uint8_t((x[j] >> 8) ^ 0x80);
  } else if (std::endian::native == std::endian::little) {
    if (stride == 1) {
      std::memcpy(pcm, x, sizeof(x));
    } else {
      for (int j = 0; j < N; ++j) std::memcpy(pcm + 2 * (j * stride + offset), &x[j], 2);
    }
  } else {
    for (int j = 0; j < N; ++j) {
      const auto u = uint16_t(x[j]);
      pcm[2 * (j * stride + offset)] = uint8_t(u);
      pcm[2 * (j * stride + offset) + 1] = uint8_t(u >> 8);
    }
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

// The windowed sum over the 16 vectors of the ring, newest at pos.
template <int N>
inline void WindowSum(const float (*__restrict win)[N], const float* __restrict ring, int pos,
                      float* __restrict out) {
  float acc[N] = {};
  for (int i = 0; i < 16; ++i) {
    const float* __restrict vi = ring + ((pos + i) & 15) * 2 * N + N * (i & 1);
    const float* __restrict wi = win[i];
    for (int j = 0; j < N; ++j) acc[j] += wi[j] * vi[j];
  }
  for (int j = 0; j < N; ++j) out[j] = acc[j];
}

// The full-rate sum is most of the decoder's work: on x86-64 it also comes in a version for
// processors with AVX2 and FMA, chosen once at load time.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("arch=x86-64-v3", "default")))
#endif
void WindowSum32(const float (*win)[32], const float* ring, int pos, float* out) {
  WindowSum<32>(win, ring, pos, out);
}

// Four time slots side by side: the DCT runs on all four at once.
using Lanes = float __attribute__((vector_size(16)));

// The DCTs of all slots (in place: slot t's N inputs become its N outputs), four at a time.
template <int N>
void DctSlots(float (*x)[N], int slots) {
  for (int t = 0; t < slots; t += 4) {
    Lanes in[N], out[N];
    auto at = [&](int l, int k) { return t + l < slots ? x[t + l][k] : 0.0f; };
    for (int k = 0; k < N; ++k) in[k] = Lanes{at(0, k), at(1, k), at(2, k), at(3, k)};
    Dct<N, Lanes>(in, out);
    for (int l = 0; l < 4 && t + l < slots; ++l)
      for (int m = 0; m < N; ++m) x[t + l][m] = out[m][l];
  }
}

// Stores one slot's DCT output as the newest matrixing vector of the ring, then writes the
// windowed sum into pcm at sample positions j * stride + offset.
template <int N, bool Eight>
inline void SynthSlot(float* ring, int32_t& position, const float* x, uint8_t* pcm, int stride, int offset) {
  const int pos = (position + 15) & 15;
  position = pos;
  float* v = ring + pos * 2 * N;
  constexpr int h = N / 2;
  for (int n = 0; n < h; ++n) v[n] = x[h + n];
  v[h] = 0.0f;
  for (int n = h + 1; n < 3 * h; ++n) v[n] = -x[3 * h - n];
  for (int n = 3 * h; n < 2 * N; ++n) v[n] = -x[n - 3 * h];

  alignas(32) float out[N];
  if constexpr (N == 32) WindowSum32(WindowRows<32>(), ring, pos, out);
  else WindowSum<N>(WindowRows<N>(), ring, pos, out);
  StoreAll<N, Eight>(pcm, out, stride, offset);
}

// Layers I/II: slots of 64 values (two channels interleaved, or the first 32 of one channel).
template <int N, bool Eight, int Arrangement>
void Synth12(mpaState* s, const float* subbands, uint8_t* pcm, int slots) {
  const mpaEqualizer* eq = s->equalizer;
  const int bytes = Eight ? 1 : 2;
  alignas(16) float x[36][N];
  if constexpr (Arrangement == 1) {
    alignas(16) float y[36][N];
    for (int t = 0; t < slots; ++t) {
      Gather<N, Input::Even>(subbands + 64 * t, x[t], eq);
      Gather<N, Input::Odd>(subbands + 64 * t, y[t], eq);
    }
    DctSlots<N>(x, slots);
    DctSlots<N>(y, slots);
    for (int t = 0; t < slots; ++t, pcm += 2 * N * bytes) {
      const int32_t start = s->ringPos[0];
      SynthSlot<N, Eight>(s->ring[0], s->ringPos[0], x[t], pcm, 2, 0);
      s->ringPos[1] = start;
      SynthSlot<N, Eight>(s->ring[1], s->ringPos[1], y[t], pcm, 2, 1);
    }
  } else {
    constexpr Input in = Arrangement == 0   ? Input::Contiguous
                         : Arrangement == 2 ? Input::Pair
                         : Arrangement == 3 ? Input::Even
                                            : Input::Odd;
    for (int t = 0; t < slots; ++t) Gather<N, in>(subbands + 64 * t, x[t], eq);
    DctSlots<N>(x, slots);
    for (int t = 0; t < slots; ++t, pcm += N * bytes) SynthSlot<N, Eight>(s->ring[0], s->ringPos[0], x[t], pcm, 1, 0);
  }
}

// Layer III: 18 slots of 32 values of one channel; count is the channel written.
template <int N, bool Eight, int OutChannels>
void Synth3(mpaState* s, const float* subbands, uint8_t* pcm, int channel) {
  const mpaEqualizer* eq = s->equalizer;
  const int bytes = Eight ? 1 : 2;
  alignas(16) float x[18][N];
  for (int t = 0; t < 18; ++t) Gather<N, Input::Contiguous>(subbands + 32 * t, x[t], eq);
  DctSlots<N>(x, 18);
  for (int t = 0; t < 18; ++t, pcm += N * OutChannels * bytes)
    SynthSlot<N, Eight>(s->ring[channel], s->ringPos[channel], x[t], pcm, OutChannels, channel);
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
  DctCoefficients();
  std::memset(s->ring, 0, sizeof(s->ring));
  s->ringPos[0] = s->ringPos[1] = 0;
}

}  // namespace mpa
