// Layers I and II: allocation, scale factors and samples of one frame, turned into subband samples
// in 16-bit PCM units and handed to the synthesis. Subbands are handled as a list of entries
// (channels interleaved for two-channel streams) with one precomputed decode code per entry.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/sound/mpa_internal.h"
#include "engine/sound/mpa_tables.h"

namespace mpa {
namespace {

// Decode codes beyond the classes.
constexpr int kShared2 = 18, kEnd2 = 36, kSkip2 = 37;
constexpr int kShared1 = 15, kEnd1 = 30, kSkip1 = 31;

// Joint-stereo bound in list entries by mode and mode extension.
int JointBound(int mode, int extension) {
  if (mode == 3) return 32;
  if (mode == 1) return 8 * (extension + 1);
  return 64;
}

// Reads the frame's header and sets the lists up for it; the frame's length with its padding, or 0
// when the frame is refused: another version, layer or rate than the stream's, an invalid bitrate,
// a bitrate and channel count the standard forbids (Layer II), or fewer bytes than the frame has.
int ReadHeader(mpaState* s, FrameBits& r, const uint8_t* frame, size_t length) {
  r.Start(frame, length);
  if (r.Get(12) != 0xFFF) return 0;
  mpaHeader h{};
  h.sync = 1;
  h.id = int(r.Get(1));
  h.layer = int(r.Get(2));
  const int protection = int(r.Get(1));
  h.bitrateIndex = int(r.Get(4));
  h.rateIndex = int(r.Get(2));
  h.padding = int(r.Get(1));
  r.Get(1);
  h.mode = int(r.Get(2));
  const int extension = int(r.Get(2));
  r.Get(4);
  if (!protection) r.Get(16);
  if (!mpa_SameStream(&h, &s->header) || h.bitrateIndex == 15) return 0;
  const int channels = h.mode == 3 ? 1 : 2;
  const int lists = Layer12Lists(h, channels);
  if (lists < 0) return 0;
  // Free-format frames have the stream's length; the others the length of their own bitrate.
  const int padBytes = h.padding * (s->layer1 ? 4 : 1);
  const int total = (h.bitrateIndex ? FrameLength(h) : s->frameBytes) + padBytes;
  if (total < 4 || size_t(total) > length) return 0;
  UseChannels(s, channels);
  UseLists(s, lists);
  s->padBytes = padBytes;
  s->jsBound = channels == 2 ? JointBound(h.mode, extension) : 32;
  return total;
}

// Three samples of an ungrouped class of `bits` bits, centred.
inline void ReadPlain(FrameBits& r, int cls, float* v) {
  const int bits = kClassBits3[cls] / 3;
  const float centre = float((kClassLevels[cls] - 1) / 2);
  for (int i = 0; i < 3; ++i) v[i] = float(int(r.Get(bits))) - centre;
}

inline void ReadTriple(const mpaState* s, FrameBits& r, int cls, float* v) {
  switch (cls) {
    case 1: {
      const int8_t* g = s->group3[r.Get(5)];
      for (int i = 0; i < 3; ++i) v[i] = g[i];
      break;
    }
    case 2: {
      const int8_t* g = s->group5[r.Get(7)];
      for (int i = 0; i < 3; ++i) v[i] = g[i];
      break;
    }
    case 4: {
      const int16_t* g = s->group9[r.Get(10)];
      for (int i = 0; i < 3; ++i) v[i] = g[i];
      break;
    }
    default: ReadPlain(r, cls, v);
  }
}

}  // namespace

void InitLayer12Tables(mpaState* s) {
  s->classMult[0] = 0;
  for (int c = 1; c < 18; ++c) s->classMult[c] = float(2.0 / kClassLevels[c]);
  for (int i = 0; i < 64; ++i) s->scaleTable[i] = float(65536.0 * std::pow(2.0, -i / 3.0));
  for (int j = 0; j < 32; ++j)
    for (int k = 0, d = 1; k < 3; ++k, d *= 3) s->group3[j][k] = int8_t((j / d) % 3 - 1);
  for (int j = 0; j < 128; ++j)
    for (int k = 0, d = 1; k < 3; ++k, d *= 5) s->group5[j][k] = int8_t((j / d) % 5 - 2);
  for (int j = 0; j < 1024; ++j)
    for (int k = 0, d = 1; k < 3; ++k, d *= 9) s->group9[j][k] = int16_t((j / d) % 9 - 4);
  s->l1Mult[0] = 0;
  for (int a = 1; a < 16; ++a) s->l1Mult[a] = float(2.0 / ((1 << (a + 1)) - 1));
}

int Layer12Lists(const mpaHeader& h, int channels) {
  if (h.layer == 3) return kLayer1Lists;
  if (h.id != 1) return 4;
  if (h.rateIndex < 0 || h.rateIndex > 2 || h.bitrateIndex < 0 || h.bitrateIndex > 15) return -1;
  return kAllocSelect[channels == 1 ? 1 : 0][h.rateIndex][h.bitrateIndex];
}

void UseLists(mpaState* s, int lists) {
  if (lists == s->lists) return;
  if (lists == kLayer1Lists) {
    s->entries = 32;
  } else {
    const AllocTable& t = kAllocTables[lists];
    s->entries = 0;
    for (int g = 0; g < 4; ++g) {
      s->groupSize[g] = t.groupSize[g];
      s->entries += t.groupSize[g];
      for (int c = 0; c < 16; ++c) s->classMap[g][c] = t.classOf[g][c];
    }
  }
  s->decodeLimit = std::min(s->limitSubbands, s->entries);
  if (s->channelsInStream == 2) {
    s->entries *= 2;
    s->decodeLimit *= 2;
    for (int& g : s->groupSize) g *= 2;
  }
  // Entries these lists do not decode must read as zero.
  std::memset(s->spectrum, 0, sizeof(s->spectrum));
  s->lists = lists;
}

mpaResult DecodeLayer2(mpaState* s, const uint8_t* frame, size_t length, uint8_t* pcm) {
  FrameBits r;
  const int total = ReadHeader(s, r, frame, length);
  if (!total) return {0, 0};
  // Allocation.
  int skip = 0, e = 0;
  for (int g = 0; g < 4; ++g) {
    const int bits = kAllocBits[g];
    for (int j = 0; j < s->groupSize[g];) {
      const int cls = s->classMap[g][r.Get(bits)];
      if (e < s->jsBound) {
        s->allocClass[e] = s->code[e] = cls;
        s->mult[e] = s->classMult[cls];
        if (e >= s->decodeLimit) skip += kClassBits3[cls];
        ++e, ++j;
      } else {
        for (int k = 0; k < 2; ++k) {
          s->allocClass[e + k] = cls;
          s->code[e + k] = cls + kShared2;
          s->mult[e + k] = s->classMult[cls];
        }
        if (e >= s->decodeLimit) skip += kClassBits3[cls];
        e += 2, j += 2;
      }
    }
  }
  const int entries = e;
  s->skipBits = skip;
  s->code[s->decodeLimit] = kSkip2;
  s->code[entries] = kEnd2;
  // Scale factor selection and scale factors.
  for (int k = 0; k < entries; ++k) s->scfsi[k] = s->allocClass[k] ? int(r.Get(2)) : 4;
  for (int k = 0; k < entries; ++k) {
    int idx[3] = {0, 0, 0};
    switch (s->scfsi[k]) {
      case 0: idx[0] = int(r.Get(6)), idx[1] = int(r.Get(6)), idx[2] = int(r.Get(6)); break;
      case 1: idx[0] = idx[1] = int(r.Get(6)), idx[2] = int(r.Get(6)); break;
      case 2: idx[0] = idx[1] = idx[2] = int(r.Get(6)); break;
      case 3: idx[0] = int(r.Get(6)), idx[1] = idx[2] = int(r.Get(6)); break;
      default: continue;
    }
    for (int p = 0; p < 3; ++p) s->factor[p][k] = s->scaleTable[idx[p]] * s->mult[k];
  }
  // Samples: 3 parts x 4 granules x 3 slots.
  float* out = &s->spectrum[0][0][0];
  for (int p = 0; p < 3; ++p) {
    const float* f = s->factor[p];
    for (int g = 0; g < 4; ++g, out += 3 * 64) {
      for (int k = 0;;) {
        const int c = s->code[k];
        float v[3];
        if (c == 0) {
          out[k] = out[64 + k] = out[128 + k] = 0.0f;
          ++k;
        } else if (c < kShared2) {
          ReadTriple(s, r, c, v);
          for (int i = 0; i < 3; ++i) out[64 * i + k] = v[i] * f[k];
          ++k;
        } else if (c < kEnd2) {
          if (c == kShared2) v[0] = v[1] = v[2] = 0.0f;
          else ReadTriple(s, r, c - kShared2, v);
          for (int i = 0; i < 3; ++i) {
            out[64 * i + k] = v[i] * f[k];
            out[64 * i + k + 1] = v[i] * f[k + 1];
          }
          k += 2;
        } else {
          if (c == kSkip2) r.Skip(skip);
          break;
        }
      }
    }
  }
  s->synth(s, &s->spectrum[0][0][0], pcm, 36);
  return {total, s->outBytesPerFrame};
}

mpaResult DecodeLayer1(mpaState* s, const uint8_t* frame, size_t length, uint8_t* pcm) {
  FrameBits r;
  const int total = ReadHeader(s, r, frame, length);
  if (!total) return {0, 0};
  const int entries = s->entries;
  int skip = 0;
  for (int e = 0; e < entries;) {
    const int a = int(r.Get(4));
    if (a == 15) return {0, 0};   // forbidden allocation
    if (e < s->jsBound) {
      s->allocClass[e] = s->code[e] = a;
      s->mult[e] = s->l1Mult[a];
      if (e >= s->decodeLimit && a) skip += a + 1;
      ++e;
    } else {
      for (int k = 0; k < 2; ++k) {
        s->allocClass[e + k] = a;
        s->code[e + k] = a + kShared1;
        s->mult[e + k] = s->l1Mult[a];
      }
      if (e >= s->decodeLimit && a) skip += a + 1;
      e += 2;
    }
  }
  s->skipBits = skip;
  s->code[s->decodeLimit] = kSkip1;
  s->code[entries] = kEnd1;
  float* f = s->factor[0];
  for (int e = 0; e < entries; ++e)
    if (s->allocClass[e]) f[e] = s->scaleTable[r.Get(6)] * s->mult[e];
  float* out = &s->spectrum[0][0][0];
  for (int t = 0; t < 12; ++t, out += 64) {
    for (int k = 0;;) {
      const int c = s->code[k];
      if (c == 0) {
        out[k++] = 0.0f;
      } else if (c < kShared1) {
        out[k] = float(int(r.Get(c + 1)) - ((1 << c) - 1)) * f[k];
        ++k;
      } else if (c < kEnd1) {
        const int a = c - kShared1;
        const float v = a ? float(int(r.Get(a + 1)) - ((1 << a) - 1)) : 0.0f;
        out[k] = v * f[k];
        out[k + 1] = v * f[k + 1];
        k += 2;
      } else {
        if (c == kSkip1) r.Skip(skip);
        break;
      }
    }
  }
  s->synth(s, &s->spectrum[0][0][0], pcm, 12);
  return {total, s->outBytesPerFrame};
}

}  // namespace mpa
