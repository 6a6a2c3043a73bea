// A model of the house pixel types written from the rules: the bit layouts of the eight types
// and round-half-up(v * (2^d - 1) / (2^s - 1)) per channel, alpha at its maximum from a type
// without alpha, the target's padding bits kept.
#pragma once

#include <cmath>
#include <cstdint>

namespace pel_model {

using std::uint32_t;

struct Field {
  int shift, bits;
};
struct Layout {
  int bytes;
  Field r, gr, b, a;  // a.bits 0: no alpha
  uint32_t pad;
};

// By format id 1 to 8, from the layout table: bit 0 is the low bit of the little-endian value.
inline const Layout kLayouts[9] = {
    {},
    {3, {16, 8}, {8, 8}, {0, 8}, {0, 0}, 0},             // Rgb888: bytes blue, green, red
    {4, {16, 8}, {8, 8}, {0, 8}, {0, 0}, 0xFF000000u},   // Rgbx8888
    {4, {16, 8}, {8, 8}, {0, 8}, {24, 8}, 0},            // Rgba8888
    {2, {11, 5}, {5, 6}, {0, 5}, {0, 0}, 0},             // Rgb565
    {2, {10, 5}, {5, 5}, {0, 5}, {0, 0}, 0x8000},        // Rgbx5551
    {2, {10, 5}, {5, 5}, {0, 5}, {15, 1}, 0},            // Rgba5551
    {2, {8, 4}, {4, 4}, {0, 4}, {0, 0}, 0xF000},         // Rgbx4444
    {2, {8, 4}, {4, 4}, {0, 4}, {12, 4}, 0},             // Rgba4444
};

inline int model_rescale(int v, int s, int d) {
  if (s == d) return v;
  return static_cast<int>(std::floor(v * double((1 << d) - 1) / double((1 << s) - 1) + 0.5));
}

inline uint32_t get(uint32_t v, Field f) { return (v >> f.shift) & ((1u << f.bits) - 1); }
inline uint32_t put(uint32_t c, Field f) { return c << f.shift; }

inline uint32_t model_convert(int from, uint32_t v, int to, uint32_t old) {
  const Layout& s = kLayouts[from];
  const Layout& d = kLayouts[to];
  uint32_t out = old & d.pad;
  out |= put(model_rescale(get(v, s.r), s.r.bits, d.r.bits), d.r);
  out |= put(model_rescale(get(v, s.gr), s.gr.bits, d.gr.bits), d.gr);
  out |= put(model_rescale(get(v, s.b), s.b.bits, d.b.bits), d.b);
  if (d.a.bits) {
    out |= put(s.a.bits ? model_rescale(get(v, s.a), s.a.bits, d.a.bits) : (1u << d.a.bits) - 1, d.a);
  }
  return out;
}

inline uint32_t mask_of(int id) { return kLayouts[id].bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * kLayouts[id].bytes)) - 1; }

}  // namespace pel_model
