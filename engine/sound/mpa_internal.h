// Steps of the MPEG audio decoder shared between its files.
#pragma once

#include <cstdint>

#include "engine/sound/mpa_decoder.h"

namespace mpa {

// Frame length in bytes (without padding) from a parsed header's bitrate; 0 for free format or an
// invalid index, negative for the reserved rate.
int FrameLength(const mpaHeader& h);

// How frames of `channels` channels reach the output that mpa_Init chose: 0 one channel, 1 stereo,
// 2 mixed to one, 3 left alone, 4 right alone, kOneToBoth one channel to both sides.
constexpr int kOneToBoth = 5;
int Arrangement(const mpaState* s, int channels);
// Sets the state up for frames of `channels` channels (1 or 2) of the stream mpa_Init saw, kept in
// the output layout it chose; a stream may change its channel count from frame to frame, and the
// filter memories then start empty. Layers I/II then need their lists again (UseLists).
void UseChannels(mpaState* s, int channels);

// Layers I and II.
void InitLayer12Tables(mpaState* s);
mpaResult DecodeLayer1(mpaState* s, const uint8_t* frame, size_t length, uint8_t* pcm);
mpaResult DecodeLayer2(mpaState* s, const uint8_t* frame, size_t length, uint8_t* pcm);
// The entry lists that frames of this header with `channels` channels are read with: a Layer II
// allocation table (0 to 4), kLayer1Lists for Layer I, or -1 for a Layer II bitrate and channel
// count that the standard forbids. Each frame's own header chooses them, as it gives its length.
constexpr int kLayer1Lists = 5;
int Layer12Lists(const mpaHeader& h, int channels);
// Sets the entry lists up for `lists` (a result of Layer12Lists) in the state's channel layout;
// nothing changes when they are already in use. The subband samples start from zero.
void UseLists(mpaState* s, int lists);

// Layer III.
void InitLayer3(mpaState* s, const mpaHeader& h);
mpaResult DecodeLayer3(mpaState* s, const uint8_t* frame, size_t length, uint8_t* pcm);
mpaResult DecodeLayer3Lsf(mpaState* s, const uint8_t* frame, size_t length, uint8_t* pcm);
// Forgets the main data of the frames decoded so far (see mpa_EmptyReservoir).
void EmptyReservoir(mpaState* s);

// The synthesis reads subband samples in columns of time slots padded to a multiple of
// kColumnPad. The Layer III hybrid output is stored so: subband k's 18 time slots from
// hybridOut[k * kHybridStride].
constexpr int kColumnPad = 8;
constexpr int kHybridStride = 24;

// Whether the synthesis also comes in a build for AVX2 with FMA (x86-64 with GCC or clang).
#if defined(__x86_64__) && defined(__GNUC__)
#define MPA_SYNTH_AVX2 1
#else
#define MPA_SYNTH_AVX2 0
#endif

// Synthesis: driver selection and reset.
mpaSynthFn SelectSynth12(int reduction, bool eightBit, int arrangement);
mpaSynthFn SelectSynth3(int reduction, bool eightBit, int outChannels);
void ResetSynth(mpaState* s);

}  // namespace mpa

namespace mpa {

// Bit reader over the bytes of one frame, most significant bit first; bits past the end read as
// zero (the frame routines check the frame's length before they read).
struct FrameBits {
  const uint8_t* ptr;
  const uint8_t* end;
  uint32_t acc;
  int held;

  void Start(const uint8_t* p, size_t length) {
    ptr = p;
    end = p + length;
    acc = 0;
    held = 0;
  }
  // n from 1 to 24.
  uint32_t Get(int n) {
    while (held < n) {
      acc <<= 8;
      if (ptr < end) acc |= *ptr++;
      held += 8;
    }
    held -= n;
    return (acc >> held) & ((1u << n) - 1);
  }
  // Skips n bits (n >= 0) without reading them.
  void Skip(int64_t n) {
    if (n <= held) {
      held -= int(n);
      return;
    }
    n -= held;
    held = 0;
    const int64_t room = end > ptr ? end - ptr : 0;
    ptr += n / 8 < room ? n / 8 : room;
    if (n % 8) Get(int(n % 8));
  }
};

}  // namespace mpa
