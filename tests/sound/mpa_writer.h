// A small MPEG audio stream writer for the cases the outside encoders do not make: Layer I, and
// Layer III granules with chosen side information (mixed blocks, intensity stereo, every Huffman
// table). The content is random but valid; libmpg123 decoding the same bytes is the reference.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "engine/sound/mpa_tables.h"

namespace mpatest {

class BitWriter {
 public:
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (count_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= uint8_t(0x80 >> (count_ % 8));
      ++count_;
    }
  }
  size_t Bits() const { return count_; }
  std::vector<uint8_t>& Bytes() { return bytes_; }
  // Pads with zero bits to `bytes` bytes.
  void PadTo(size_t bytes) {
    bytes_.resize(bytes, 0);
    count_ = bytes * 8;
  }

 private:
  std::vector<uint8_t> bytes_;
  size_t count_ = 0;
};

inline void PutHeader(BitWriter& w, int sync, int id, int layer, int bitrate, int rate, int padding, int mode,
                      int extension, bool crc) {
  w.Put(sync == 2 ? 0xFFE : 0xFFF, 12);
  w.Put(uint32_t(id), 1);
  w.Put(uint32_t(layer), 2);
  w.Put(crc ? 0 : 1, 1);
  w.Put(uint32_t(bitrate), 4);
  w.Put(uint32_t(rate), 2);
  w.Put(uint32_t(padding), 1);
  w.Put(0, 1);
  w.Put(uint32_t(mode), 2);
  w.Put(uint32_t(extension), 2);
  w.Put(0, 4);
  if (crc) w.Put(0xBEEF, 16);   // not checked by either decoder
}

// A Layer I stream of random frames at 448 kbit/s 44.1 kHz. Subband 31 stays empty and scale
// factors stay small enough that the sum never clips.
inline std::vector<uint8_t> Layer1Stream(int frames, int mode, uint32_t seed) {
  std::mt19937 rng(seed);
  const int channels = mode == 3 ? 1 : 2;
  std::vector<uint8_t> out;
  for (int f = 0; f < frames; ++f) {
    const int extension = int(rng() % 4);
    const int bound = mode == 1 ? 4 * (extension + 1) : 32;
    const int padding = int(rng() % 2);
    const bool crc = f % 3 == 1;
    const int length = (448 * 240 / 882) * 4 + 4 * padding;
    BitWriter w;
    PutHeader(w, 1, 1, 3, 14, 0, padding, mode, extension, crc);
    int alloc[32][2] = {};
    // Allocations within the frame's bits: 12 samples of a + 1 bits and a 6-bit scale factor each
    // (twice for a shared subband of two channels).
    int budget = length * 8 - 32 - (crc ? 16 : 0) - 4 * (bound * channels + (32 - bound));
    for (int sb = 0; sb < 32; ++sb)
      for (int ch = 0; ch < (sb < bound ? channels : 1); ++ch) {
        int a = sb == 31 ? 0 : int(rng() % 15);
        const int cost = a ? 12 * (a + 1) + 6 * (sb < bound ? 1 : channels) : 0;
        if (cost > budget) a = 0;
        else budget -= cost;
        alloc[sb][ch] = a;
        w.Put(uint32_t(a), 4);
      }
    if (channels == 2)
      for (int sb = bound; sb < 32; ++sb) alloc[sb][1] = alloc[sb][0];
    for (int sb = 0; sb < 32; ++sb)
      for (int ch = 0; ch < channels; ++ch)
        if (alloc[sb][ch]) w.Put(24 + rng() % 40, 6);
    for (int s = 0; s < 12; ++s)
      for (int sb = 0; sb < 32; ++sb)
        for (int ch = 0; ch < (sb < bound ? channels : 1); ++ch) {
          const int a = alloc[sb][ch];
          if (!a) continue;
          // All-ones is forbidden as a sample code.
          w.Put(uint32_t(rng() % ((1u << (a + 1)) - 1)), a + 1);
        }
    w.PadTo(size_t(length));
    out.insert(out.end(), w.Bytes().begin(), w.Bytes().end());
  }
  return out;
}

}  // namespace mpatest
