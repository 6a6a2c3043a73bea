// The synthesis filter bank's kernels, compiled once for the baseline processor (mpa_synth.cpp)
// and once for AVX2 with FMA (mpa_synth_avx2.cpp): everything here has internal linkage so that
// the two builds never mix. A file that defines MPA_SYNTH_FMA before including this one fuses the
// window sum's products and sums.
//
// Per time slot the N subband samples (N = 32, 16 or 8 at full, half or quarter rate) go through
// an N-point DCT-II; the 2N-value matrixing vector V that follows from it by symmetry is stored in
// the channel's ring of 16 vectors, and output sample j is sum over the vectors' ages i of
// D[(32/N) j + 32 i] * V_i[j + N (i & 1)], which is the standard's windowed sum (and, at reduced
// rates, exactly every second or fourth full-rate sample of the lowest subbands).
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "engine/sound/mpa_internal.h"
#include "engine/sound/mpa_lanes.h"

namespace mpa {

// 0.5 / cos((2k + 1) pi / 4N) for N = 16 (k from 0 to 15), then N = 8, 4, 2, 1.
const float* DctCoefficients();

// One windowing table per rate: [age][sample].
struct Windows {
  alignas(32) float w32[16][32];
  alignas(32) float w16[16][16];
  alignas(32) float w8[16][8];
};
const Windows& GetWindows();

// Driver tables, indexed as SelectSynth12 and SelectSynth3 say, of the AVX2 build.
extern const mpaSynthFn* const kAvx2Drivers12[6];
extern const mpaSynthFn kAvx2Drivers3[12];

namespace {

template <int N>
const float (*WindowRows(const Windows& w))[N] {
  if constexpr (N == 32) return w.w32;
  else if constexpr (N == 16) return w.w16;
  else return w.w8;
}

// Lee's fast DCT-II, X[m] = sum x[k] cos((2k + 1) m pi / 2N): the sums of mirrored inputs give the
// even outputs, the weighted differences the odd ones (each the sum of two neighbours).
// coef: the table of DctCoefficients().
template <int N, class T>
[[gnu::always_inline]] inline void Dct(const float* coef, const T* x, T* out) {
  if constexpr (N == 1) {
    out[0] = x[0];
  } else {
    constexpr int h = N / 2;
    const float* c = coef + (N == 32 ? 0 : N == 16 ? 16 : N == 8 ? 24 : N == 4 ? 28 : 30);
    T a[h], b[h], ea[h], eb[h];
    for (int k = 0; k < h; ++k) {
      a[k] = x[k] + x[N - 1 - k];
      b[k] = (x[k] - x[N - 1 - k]) * c[k];
    }
    Dct<h, T>(coef, a, ea);
    Dct<h, T>(coef, b, eb);
    for (int m = 0; m < h; ++m) out[2 * m] = ea[m];
    for (int m = 0; m < h - 1; ++m) out[2 * m + 1] = eb[m] + eb[m + 1];
    out[N - 1] = eb[h - 1];
  }
}

// Float to PCM: truncation toward zero, clipped to 16 bits (NaN gives -32768); 8-bit keeps the
// top byte offset by 128. Sample j goes to position j * Stride + offset; with two channels the
// other channel's half of each pair is kept. Written so that the compiler vectorises it.
template <int N, bool Eight, int Stride>
inline void StoreAll(uint8_t* pcm, const float* v, int offset) {
#if defined(__SSE2__)
  if constexpr (!Eight && std::endian::native == std::endian::little) {
    // Four samples at a time: clipped in float (max first, so that NaN gives the low limit) and
    // truncated by the conversion.
    const __m128 low = _mm_set1_ps(-32768.0f), high = _mm_set1_ps(32767.0f);
    auto convert = [&](int j) { return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(_mm_loadu_ps(v + j), low), high)); };
    if constexpr (Stride == 1) {
      for (int j = 0; j < N; j += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pcm + 2 * j), _mm_packs_epi32(convert(j), convert(j + 4)));
    } else {
      const __m128i keep = _mm_set1_epi32(offset ? 0x0000FFFF : int32_t(0xFFFF0000u));
      const __m128i own = _mm_set1_epi32(0xFFFF);
      for (int j = 0; j < N; j += 4) {
        __m128i* at = reinterpret_cast<__m128i*>(pcm + 4 * j);
        __m128i x = _mm_and_si128(convert(j), own);
        if (offset) x = _mm_slli_epi32(x, 16);
        _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(at), keep), x));
      }
    }
    return;
  }
#endif
  int16_t x[N];
  for (int j = 0; j < N; ++j) x[j] = int16_t(std::min(32767.0f, std::max(-32768.0f, v[j])));
  if constexpr (std::endian::native == std::endian::little) {
    if constexpr (Eight && Stride == 1) {
      for (int j = 0; j < N; ++j) pcm[j] = uint8_t((x[j] >> 8) ^ 0x80);
    } else if constexpr (Eight) {
      const uint16_t keep = offset ? 0x00FF : 0xFF00;
      const int shift = 8 * offset;
      uint16_t w[N];
      std::memcpy(w, pcm, sizeof(w));
      for (int j = 0; j < N; ++j) w[j] = uint16_t((w[j] & keep) | (((x[j] >> 8) ^ 0x80) & 0xFF) << shift);
      std::memcpy(pcm, w, sizeof(w));
    } else if constexpr (Stride == 1) {
      std::memcpy(pcm, x, sizeof(x));
    } else {
      const uint32_t keep = offset ? 0x0000FFFFu : 0xFFFF0000u;
      const int shift = 16 * offset;
      uint32_t w[N];
      std::memcpy(w, pcm, sizeof(w));
      for (int j = 0; j < N; ++j) w[j] = (w[j] & keep) | uint32_t(uint16_t(x[j])) << shift;
      std::memcpy(pcm, w, sizeof(w));
    }
  } else {
    for (int j = 0; j < N; ++j) {
      const auto u = uint16_t(x[j]);
      if constexpr (Eight) {
        pcm[j * Stride + offset] = uint8_t((u >> 8) ^ 0x80);
      } else {
        pcm[2 * (j * Stride + offset)] = uint8_t(u);
        pcm[2 * (j * Stride + offset) + 1] = uint8_t(u >> 8);
      }
    }
  }
}

// The windowed sum over 16 matrixing vectors of 2N values side by side, the newest first.
template <int N>
inline void WindowSum(const float (*__restrict win)[N], const float* __restrict vectors, float* __restrict out) {
  float acc[N] = {};
  for (int i = 0; i < 16; ++i) {
    const float* __restrict vi = vectors + i * 2 * N + N * (i & 1);
    const float* __restrict wi = win[i];
#if defined(MPA_SYNTH_FMA)
    for (int j = 0; j < N; ++j) acc[j] = __builtin_fmaf(wi[j], vi[j], acc[j]);
#else
    for (int j = 0; j < N; ++j) acc[j] += wi[j] * vi[j];
#endif
  }
  for (int j = 0; j < N; ++j) out[j] = acc[j];
}

// The DCT runs on kSlotLanes time slots at once: eight in the AVX2 build, four otherwise.
#if defined(MPA_SYNTH_FMA)
constexpr int kSlotLanes = 8;
using SlotLanes = float __attribute__((vector_size(32)));
#else
constexpr int kSlotLanes = 4;
using SlotLanes = Lanes;
#endif
static_assert(kColumnPad % kSlotLanes == 0);

inline SlotLanes LoadSlotLanes(const float* p) {
  SlotLanes v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}

// kSlotLanes vectors of the slots' values m..m+3 into each slot's m..m+3.
inline void TransposeSlots(const SlotLanes* in, float (*out)[36], int m) {
  if constexpr (kSlotLanes == 4) {
    StoreRows(reinterpret_cast<const Lanes*>(in), out, m);
  } else {
    Lanes low[4], high[4];
    for (int i = 0; i < 4; ++i) {
      std::memcpy(&low[i], &in[i], sizeof(Lanes));
      std::memcpy(&high[i], reinterpret_cast<const char*>(&in[i]) + sizeof(Lanes), sizeof(Lanes));
    }
    StoreRows(low, out, m);
    StoreRows(high, out + 4, m);
  }
}

// One slot: stores the DCT output x (N values, x[N] = 0) as the newest matrixing vector of the
// ring, then writes the windowed sum into pcm.
template <int N, bool Eight, int Stride>
inline void SynthSlot(const float (*win)[N], float* ring, int32_t& position, const float* __restrict x,
                      uint8_t* pcm, int offset) {
  const int pos = (position + 15) & 15;
  position = pos;
  float* __restrict v = ring + pos * 2 * N;
  float* __restrict copy = v + 16 * 2 * N;
  constexpr int h = N / 2;
  for (int n = 0; n < h; ++n) v[n] = copy[n] = x[h + n];
  for (int n = h; n < 3 * h; ++n) v[n] = copy[n] = -x[3 * h - n];
  for (int n = 3 * h; n < 2 * N; ++n) v[n] = copy[n] = -x[n - 3 * h];
  alignas(32) float out[N];
  WindowSum<N>(win, v, out);
  StoreAll<N, Eight, Stride>(pcm, out, offset);
}

// The synthesis of `slots` time slots of one channel whose N subband samples lie in columns:
// subband k of slot t at cols[k * stride + t], readable up to the next multiple of kColumnPad.
// Writes slot t's samples from pcm + t * advance (in samples) at every Stride-th position.
template <int N, bool Eight, int Stride>
void SynthColumns(float* ring, int32_t& position, const float* cols, int stride, int slots,
                  const mpaEqualizer* eq, uint8_t* pcm, int offset, int advance) {
  constexpr int used = N == 16 ? 15 : N;   // half rate: subband 15 is taken as 0
  const bool gains = N == 32 && eq && eq->enabled;
  const int bytes = Eight ? 1 : 2;
  const float* coef = DctCoefficients();
  const float (*win)[N] = WindowRows<N>(GetWindows());
  for (int t = 0; t < slots; t += kSlotLanes) {
    SlotLanes in[N], out[N];
    for (int k = 0; k < N; ++k) in[k] = k < used ? LoadSlotLanes(cols + k * stride + t) : SlotLanes{};
    if (gains)
      for (int k = 0; k < N; ++k) in[k] *= eq->gain[k];
    Dct<N, SlotLanes>(coef, in, out);
    alignas(16) float x[kSlotLanes][36];
    for (int m = 0; m < N; m += 4) TransposeSlots(out + m, x, m);
    for (int l = 0; l < kSlotLanes && t + l < slots; ++l) {
      x[l][N] = 0.0f;
      SynthSlot<N, Eight, Stride>(win, ring, position, x[l], pcm + (t + l) * advance * bytes, offset);
    }
  }
}

// Layers I/II: slots of 64 values (two channels interleaved, or the first 32 of one channel),
// gathered into columns by the arrangement (see mpa::Arrangement). One channel to both sides runs
// it through both rings, which hold the same since both started empty.
template <int N, bool Eight, int Arrangement>
void Synth12(mpaState* s, const float* subbands, uint8_t* pcm, int slots) {
  constexpr int kStride = 36 + kColumnPad - 36 % kColumnPad;
  alignas(16) float x[N][kStride];
  auto gather = [&](auto pick) {
    for (int t = 0; t < slots; ++t)
      for (int k = 0; k < N; ++k) x[k][t] = pick(subbands + 64 * t, k);
    for (int t = slots; t < kStride; ++t)
      for (int k = 0; k < N; ++k) x[k][t] = 0.0f;
  };
  if constexpr (Arrangement == 1) {
    const int32_t start = s->ringPos[0];
    gather([](const float* in, int k) { return in[2 * k]; });
    SynthColumns<N, Eight, 2>(s->ring[0], s->ringPos[0], x[0], kStride, slots, nullptr, pcm, 0, 2 * N);
    s->ringPos[1] = start;
    gather([](const float* in, int k) { return in[2 * k + 1]; });
    SynthColumns<N, Eight, 2>(s->ring[1], s->ringPos[1], x[0], kStride, slots, nullptr, pcm, 1, 2 * N);
  } else if constexpr (Arrangement == kOneToBoth) {
    const int32_t start = s->ringPos[0];
    gather([](const float* in, int k) { return in[k]; });
    SynthColumns<N, Eight, 2>(s->ring[0], s->ringPos[0], x[0], kStride, slots, s->equalizer, pcm, 0, 2 * N);
    s->ringPos[1] = start;
    SynthColumns<N, Eight, 2>(s->ring[1], s->ringPos[1], x[0], kStride, slots, s->equalizer, pcm, 1, 2 * N);
  } else {
    if constexpr (Arrangement == 0) gather([](const float* in, int k) { return in[k]; });
    else if constexpr (Arrangement == 2) gather([](const float* in, int k) { return (in[2 * k] + in[2 * k + 1]) * 0.5f; });
    else if constexpr (Arrangement == 3) gather([](const float* in, int k) { return in[2 * k]; });
    else gather([](const float* in, int k) { return in[2 * k + 1]; });
    SynthColumns<N, Eight, 1>(s->ring[0], s->ringPos[0], x[0], kStride, slots,
                              Arrangement == 0 ? s->equalizer : nullptr, pcm, 0, N);
  }
}

// Layer III: 18 slots of one channel in the hybrid output's columns; count is the channel written.
template <int N, bool Eight, int OutChannels>
void Synth3(mpaState* s, const float* subbands, uint8_t* pcm, int channel) {
  SynthColumns<N, Eight, OutChannels>(s->ring[channel], s->ringPos[channel], subbands, kHybridStride, 18,
                                      s->equalizer, pcm, channel, N * OutChannels);
}

template <int N, bool Eight>
constexpr mpaSynthFn kRow12[6] = {Synth12<N, Eight, 0>, Synth12<N, Eight, 1>, Synth12<N, Eight, 2>,
                                  Synth12<N, Eight, 3>, Synth12<N, Eight, 4>, Synth12<N, Eight, kOneToBoth>};

// Layer I/II drivers: [reduction + (8-bit ? 3 : 0)][arrangement].
constexpr const mpaSynthFn* kDrivers12[6] = {kRow12<32, false>, kRow12<16, false>, kRow12<8, false>,
                                             kRow12<32, true>,  kRow12<16, true>,  kRow12<8, true>};

// Layer III drivers: [output channels - 1 + 2 * (reduction + 3 * 8-bit)].
constexpr mpaSynthFn kDrivers3[12] = {
    Synth3<32, false, 1>, Synth3<32, false, 2>, Synth3<16, false, 1>, Synth3<16, false, 2>,
    Synth3<8, false, 1>,  Synth3<8, false, 2>,  Synth3<32, true, 1>,  Synth3<32, true, 2>,
    Synth3<16, true, 1>,  Synth3<16, true, 2>,  Synth3<8, true, 1>,   Synth3<8, true, 2>};

}  // namespace
}  // namespace mpa
