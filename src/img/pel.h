// Pixel formats of the house image model: the format ids, the bytes per pixel, the eight pixel
// types and the conversion between any two of them.
//
// A pixel type is a little-endian value of 2, 3 or 4 bytes stored as bytes (no alignment needed)
// with a static description of its channels: kR, kG, kB, kA give each channel's bit position and
// width (alpha width 0: no alpha), kPad the bits that carry nothing (the x field of the Rgbx
// types). Conversions between types follow one rule (rescale below); a conversion writes the
// channels of the target and leaves its padding bits as they were.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace tavol::g {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;

// Format ids.
enum PelFmtId : int {
  kFmtNone = 0,
  kFmtRgb888 = 1,
  kFmtRgbx8888 = 2,
  kFmtRgba8888 = 3,
  kFmtRgb565 = 4,
  kFmtRgbx5551 = 5,
  kFmtRgba5551 = 6,
  kFmtRgbx4444 = 7,
  kFmtRgba4444 = 8,
  kFmtIndex8 = 9,  // an index into the palette, or a plain byte
  kFmt16 = 10,     // two bytes without a pixel type
  kFmt32 = 11,     // four bytes without a pixel type
};

// Bytes per pixel of format ids 0 to 11: the table by which images size their rows.
inline constexpr int pixel_bytes[12] = {4, 3, 4, 4, 2, 2, 2, 2, 2, 1, 2, 4};
// pixel_bytes for a known id; 0 for an id outside 0 to 11.
constexpr int bytes_per_pixel(int id) { return id >= 0 && id < 12 ? pixel_bytes[id] : 0; }

// ---- the channel rule ----

// The one rule by which a channel of s bits becomes d bits: round-half-up(v * (2^d - 1) / (2^s - 1)).
constexpr int rescale(int v, int s, int d) {
  if (s == d) return v;
  const int ms = (1 << s) - 1, md = (1 << d) - 1;
  return (2 * v * md + ms) / (2 * ms);
}

namespace detail {

// rescale<S, D> in the form u16(v * mul + add) >> shift, every step within 16 bits, so that a
// loop over many pixels can work on 16-bit lanes; the constants are searched at compile time and
// checked against the rule for every input.
struct MulAdd {
  u32 mul = 0, add = 0, shift = 0;
  bool ok = false;
};

constexpr MulAdd find_mul_add(int s, int d) {
  const int n = 1 << s;
  for (int shift = 0; shift <= 15; ++shift) {
    const long long ideal = (static_cast<long long>((1 << d) - 1) << shift) / ((1 << s) - 1);
    for (long long mul = ideal - 2; mul <= ideal + 3; ++mul) {
      if (mul < 0) continue;
      // The add must place every v * mul + add inside [t << shift, (t + 1) << shift).
      long long lo = 0, hi = (1LL << shift) - 1;
      for (int v = 0; v < n; ++v) {
        const long long t = rescale(v, s, d);
        const long long p = v * mul;
        lo = lo > (t << shift) - p ? lo : (t << shift) - p;
        hi = hi < ((t + 1) << shift) - 1 - p ? hi : ((t + 1) << shift) - 1 - p;
      }
      if (lo <= hi && (n - 1) * mul + lo <= 0xFFFF) {
        return {static_cast<u32>(mul), static_cast<u32>(lo), static_cast<u32>(shift), true};
      }
    }
  }
  return {};
}

template <int S, int D>
struct Rescale {
  static constexpr MulAdd kForm = find_mul_add(S, D);
  static_assert(S == D || kForm.ok, "no exact 16-bit multiply-add form for this channel pair");
  static constexpr u32 apply(u32 v) {
    if constexpr (S == D) {
      return v;
    } else {
      return static_cast<u16>(static_cast<u16>(v) * static_cast<u16>(kForm.mul) + static_cast<u16>(kForm.add)) >>
             kForm.shift;
    }
  }
};

}  // namespace detail

// The rounding table of the rule for s bits to d bits (1 << s entries).
template <int S, int D>
inline constexpr std::array<u8, (1 << S)> rescale_table = [] {
  std::array<u8, (1 << S)> t{};
  for (int v = 0; v < (1 << S); ++v) t[v] = static_cast<u8>(rescale(v, S, D));
  return t;
}();

// ---- pixel types ----

struct Channel {
  int shift;
  int bits;
};

// Storage and value access shared by the pixel types.
template <int Bytes>
struct PixelBytes {
  u8 bytes[Bytes];
  // Loads and stores of the value's own width, which a vectorising compiler can follow.
  u32 value() const {
    if constexpr (Bytes == 2) {
      u16 v;
      std::memcpy(&v, bytes, 2);
      return v;
    } else if constexpr (Bytes == 3) {
      return bytes[0] | (static_cast<u32>(bytes[1]) << 8) | (static_cast<u32>(bytes[2]) << 16);
    } else {
      u32 v;
      std::memcpy(&v, bytes, 4);
      return v;
    }
  }
  void set_value(u32 v) {
    if constexpr (Bytes == 2) {
      const u16 w = static_cast<u16>(v);
      std::memcpy(bytes, &w, 2);
    } else if constexpr (Bytes == 3) {
      bytes[0] = static_cast<u8>(v);
      bytes[1] = static_cast<u8>(v >> 8);
      bytes[2] = static_cast<u8>(v >> 16);
    } else {
      std::memcpy(bytes, &v, 4);
    }
  }
};

struct Rgb888;
struct Rgbx8888;
struct Rgba8888;
struct Rgb565;
struct Rgbx5551;
struct Rgba5551;
struct Rgbx4444;
struct Rgba4444;

// Converts the source pixel into the target pixel by the rule: each colour channel rescaled to
// the target's width; alpha from a source with alpha rescaled, from one without set to the
// target's maximum; the target's padding bits kept.
template <class D, class S>
inline void convert_pixel(D& d, const S& s);

// The members shared by every pixel type: the generic conversion and the named ones.
#define TAVOL_G_PIXEL_COMMON(Type)                      \
  template <class S>                                    \
  void from(const S& s) {                               \
    convert_pixel(*this, s);                            \
  }                                                     \
  static Type make(u32 v) {                             \
    Type p;                                             \
    p.set_value(v);                                     \
    return p;                                           \
  }

struct Rgb888 : PixelBytes<3> {
  static constexpr int kId = kFmtRgb888;
  static constexpr Channel kR{16, 8}, kG{8, 8}, kB{0, 8}, kA{0, 0};
  static constexpr u32 kPad = 0;
  TAVOL_G_PIXEL_COMMON(Rgb888)
  void from_Rgb565(const Rgb565& s);
  void from_Rgbx5551(const Rgbx5551& s);
  void from_Rgbx4444(const Rgbx4444& s);
};

struct Rgbx8888 : PixelBytes<4> {
  static constexpr int kId = kFmtRgbx8888;
  static constexpr Channel kR{16, 8}, kG{8, 8}, kB{0, 8}, kA{0, 0};
  static constexpr u32 kPad = 0xFF000000u;
  TAVOL_G_PIXEL_COMMON(Rgbx8888)
  void from_Rgb565(const Rgb565& s);
  void from_Rgba5551(const Rgba5551& s);
};

struct Rgba8888 : PixelBytes<4> {
  static constexpr int kId = kFmtRgba8888;
  static constexpr Channel kR{16, 8}, kG{8, 8}, kB{0, 8}, kA{24, 8};
  static constexpr u32 kPad = 0;
  TAVOL_G_PIXEL_COMMON(Rgba8888)
  void from_Rgb888(const Rgb888& s);
  void from_Rgb565(const Rgb565& s);
  void from_Rgba5551(const Rgba5551& s);
  void from_Rgbx5551(const Rgbx5551& s);
  void from_Rgba4444(const Rgba4444& s);
  void from_Rgbx4444(const Rgbx4444& s);
};

struct Rgb565 : PixelBytes<2> {
  static constexpr int kId = kFmtRgb565;
  static constexpr Channel kR{11, 5}, kG{5, 6}, kB{0, 5}, kA{0, 0};
  static constexpr u32 kPad = 0;
  TAVOL_G_PIXEL_COMMON(Rgb565)
  void from_Rgb888(const Rgb888& s);
  void from_Rgbx8888(const Rgbx8888& s);
  void from_Rgbx5551(const Rgbx5551& s);
  void from_Rgbx4444(const Rgbx4444& s);
};

struct Rgbx5551 : PixelBytes<2> {
  static constexpr int kId = kFmtRgbx5551;
  static constexpr Channel kR{10, 5}, kG{5, 5}, kB{0, 5}, kA{0, 0};
  static constexpr u32 kPad = 0x8000;
  TAVOL_G_PIXEL_COMMON(Rgbx5551)
  void from_Rgb888(const Rgb888& s);
  void from_Rgbx8888(const Rgbx8888& s);
  void from_Rgb565(const Rgb565& s);
  void from_Rgba5551(const Rgba5551& s);
  void from_Rgbx4444(const Rgbx4444& s);
};

struct Rgba5551 : PixelBytes<2> {
  static constexpr int kId = kFmtRgba5551;
  static constexpr Channel kR{10, 5}, kG{5, 5}, kB{0, 5}, kA{15, 1};
  static constexpr u32 kPad = 0;
  TAVOL_G_PIXEL_COMMON(Rgba5551)
  void from_Rgb888(const Rgb888& s);
  void from_Rgba8888(const Rgba8888& s);
  void from_Rgbx8888(const Rgbx8888& s);
  void from_Rgb565(const Rgb565& s);
  void from_Rgbx5551(const Rgbx5551& s);
  void from_Rgba4444(const Rgba4444& s);
  void from_Rgbx4444(const Rgbx4444& s);
};

struct Rgbx4444 : PixelBytes<2> {
  static constexpr int kId = kFmtRgbx4444;
  static constexpr Channel kR{8, 4}, kG{4, 4}, kB{0, 4}, kA{0, 0};
  static constexpr u32 kPad = 0xF000;
  TAVOL_G_PIXEL_COMMON(Rgbx4444)
  void from_Rgb888(const Rgb888& s);
  void from_Rgbx8888(const Rgbx8888& s);
  void from_Rgb565(const Rgb565& s);
  void from_Rgbx5551(const Rgbx5551& s);
  void from_Rgba4444(const Rgba4444& s);
};

struct Rgba4444 : PixelBytes<2> {
  static constexpr int kId = kFmtRgba4444;
  static constexpr Channel kR{8, 4}, kG{4, 4}, kB{0, 4}, kA{12, 4};
  static constexpr u32 kPad = 0;
  TAVOL_G_PIXEL_COMMON(Rgba4444)
  void from_Rgb888(const Rgb888& s);
  void from_Rgba8888(const Rgba8888& s);
  void from_Rgbx8888(const Rgbx8888& s);
  void from_Rgb565(const Rgb565& s);
  void from_Rgbx5551(const Rgbx5551& s);
  void from_Rgba5551(const Rgba5551& s);
  void from_Rgbx4444(const Rgbx4444& s);
};

#undef TAVOL_G_PIXEL_COMMON

// The channels of a source value rescaled and placed at the target's positions (padding 0).
template <class D, class S>
constexpr u32 convert_value(u32 v) {
  auto field = [v](Channel c) -> u32 { return (v >> c.shift) & ((1u << c.bits) - 1); };
  u32 out;
  if constexpr (S::kR.shift == S::kB.shift + 16 && S::kR.bits == S::kB.bits && D::kR.bits == D::kB.bits &&
                S::kR.bits != D::kR.bits) {
    // Red and blue 16 bits apart: both through one 32-bit multiply-add. The form keeps each
    // half below 1 << 16, so the halves cannot reach each other.
    constexpr detail::MulAdd f = detail::Rescale<S::kR.bits, D::kR.bits>::kForm;
    constexpr u32 wide = (1u << S::kR.bits) - 1, narrow = (1u << D::kR.bits) - 1;
    const u32 rb = (((v >> S::kB.shift) & (wide * 0x10001u)) * f.mul + f.add * 0x10001u) >> f.shift;
    out = (((rb >> 16) & narrow) << D::kR.shift) | ((rb & narrow) << D::kB.shift);
  } else {
    out = detail::Rescale<S::kR.bits, D::kR.bits>::apply(field(S::kR)) << D::kR.shift;
    out |= detail::Rescale<S::kB.bits, D::kB.bits>::apply(field(S::kB)) << D::kB.shift;
  }
  out |= detail::Rescale<S::kG.bits, D::kG.bits>::apply(field(S::kG)) << D::kG.shift;
  if constexpr (D::kA.bits > 0) {
    if constexpr (S::kA.bits > 0) {
      out |= detail::Rescale<S::kA.bits, D::kA.bits>::apply(field(S::kA)) << D::kA.shift;
    } else {
      out |= ((1u << D::kA.bits) - 1) << D::kA.shift;
    }
  }
  return out;
}

// Stores the source value v (a pixel of type S) into d by the rule.
template <class D, class S>
inline void store_converted(D& d, u32 v) {
  const u32 colour = convert_value<D, S>(v);
  if constexpr (D::kPad != 0) {
    d.set_value((d.value() & D::kPad) | colour);
  } else {
    d.set_value(colour);
  }
}

template <class D, class S>
inline void convert_pixel(D& d, const S& s) {
  store_converted<D, S>(d, s.value());
}

// Converts count pixels; the loop form that whole rows use.
template <class D, class S>
inline void convert_row(D* d, const S* s, int count) {
  int i = 0;
  if constexpr (sizeof(S) == 3) {
    // Four 3-byte pixels in three 32-bit loads: byte loads of a 3-byte stride do not vectorise.
    for (; i + 4 <= count; i += 4) {
      u32 w[3];
      std::memcpy(w, s + i, 12);
      store_converted<D, S>(d[i], w[0] & 0xFFFFFF);
      store_converted<D, S>(d[i + 1], (w[0] >> 24) | ((w[1] & 0xFFFF) << 8));
      store_converted<D, S>(d[i + 2], (w[1] >> 16) | ((w[2] & 0xFF) << 16));
      store_converted<D, S>(d[i + 3], w[2] >> 8);
    }
  }
  for (; i < count; ++i) convert_pixel(d[i], s[i]);
}

// convert_row compiled for the widest vectors the processor offers (AVX2 when it has it);
// instantiated for every pair of the eight types. Loops over whole rows call this one.
template <class D, class S>
void convert_row_fast(D* d, const S* s, int count);

// The named conversions.
#define TAVOL_G_FROM(Dst, Src) \
  inline void Dst::from_##Src(const Src& s) { convert_pixel(*this, s); }
TAVOL_G_FROM(Rgb888, Rgb565)
TAVOL_G_FROM(Rgb888, Rgbx5551)
TAVOL_G_FROM(Rgb888, Rgbx4444)
TAVOL_G_FROM(Rgba8888, Rgb888)
TAVOL_G_FROM(Rgba8888, Rgb565)
TAVOL_G_FROM(Rgba8888, Rgba5551)
TAVOL_G_FROM(Rgba8888, Rgbx5551)
TAVOL_G_FROM(Rgba8888, Rgba4444)
TAVOL_G_FROM(Rgba8888, Rgbx4444)
TAVOL_G_FROM(Rgbx8888, Rgb565)
TAVOL_G_FROM(Rgbx8888, Rgba5551)
TAVOL_G_FROM(Rgb565, Rgb888)
TAVOL_G_FROM(Rgb565, Rgbx8888)
TAVOL_G_FROM(Rgb565, Rgbx5551)
TAVOL_G_FROM(Rgb565, Rgbx4444)
TAVOL_G_FROM(Rgba5551, Rgb888)
TAVOL_G_FROM(Rgba5551, Rgba8888)
TAVOL_G_FROM(Rgba5551, Rgbx8888)
TAVOL_G_FROM(Rgba5551, Rgb565)
TAVOL_G_FROM(Rgba5551, Rgbx5551)
TAVOL_G_FROM(Rgba5551, Rgba4444)
TAVOL_G_FROM(Rgba5551, Rgbx4444)
TAVOL_G_FROM(Rgbx5551, Rgb888)
TAVOL_G_FROM(Rgbx5551, Rgbx8888)
TAVOL_G_FROM(Rgbx5551, Rgb565)
TAVOL_G_FROM(Rgbx5551, Rgba5551)
TAVOL_G_FROM(Rgbx5551, Rgbx4444)
TAVOL_G_FROM(Rgbx4444, Rgb888)
TAVOL_G_FROM(Rgbx4444, Rgbx8888)
TAVOL_G_FROM(Rgbx4444, Rgb565)
TAVOL_G_FROM(Rgbx4444, Rgbx5551)
TAVOL_G_FROM(Rgbx4444, Rgba4444)
TAVOL_G_FROM(Rgba4444, Rgb888)
TAVOL_G_FROM(Rgba4444, Rgba8888)
TAVOL_G_FROM(Rgba4444, Rgbx8888)
TAVOL_G_FROM(Rgba4444, Rgb565)
TAVOL_G_FROM(Rgba4444, Rgbx5551)
TAVOL_G_FROM(Rgba4444, Rgba5551)
TAVOL_G_FROM(Rgba4444, Rgbx4444)
#undef TAVOL_G_FROM

// The bits of a value of P: 16, 24 or 32.
template <class P>
inline constexpr u32 kValueMask = sizeof(P) == 2 ? 0xFFFFu : sizeof(P) == 3 ? 0xFFFFFFu : 0xFFFFFFFFu;
// The bits that decide whether two pixels of P are equal: all but the x field.
template <class P>
inline constexpr u32 kEqualMask = kValueMask<P> & ~P::kPad;
// The pixel types' own equality, also the colour-key test: the x bits never take part, alpha
// always does; bits above the value's width are not compared (a key word's high bits).
template <class P>
constexpr bool equal_pixels(u32 a, u32 b) {
  return ((a ^ b) & kEqualMask<P>) == 0;
}

// Calls f(P{}) with a value of the pixel type of format id, for ids 1 to 8; false for others.
template <class F>
inline bool visit_pixel_type(int id, F&& f) {
  switch (id) {
    case kFmtRgb888: f(Rgb888{}); return true;
    case kFmtRgbx8888: f(Rgbx8888{}); return true;
    case kFmtRgba8888: f(Rgba8888{}); return true;
    case kFmtRgb565: f(Rgb565{}); return true;
    case kFmtRgbx5551: f(Rgbx5551{}); return true;
    case kFmtRgba5551: f(Rgba5551{}); return true;
    case kFmtRgbx4444: f(Rgbx4444{}); return true;
    case kFmtRgba4444: f(Rgba4444{}); return true;
    default: return false;
  }
}

// Value conversions by source type: the source pixel at src converted to format id target.
// Targets 1 to 8 give the converted value with padding bits 0; a target equal to the source
// gives the value unchanged (for Rgbx8888 with the padding byte cleared); other targets give 0.
int convert_from_Rgbx8888(const void* src, int target);
int convert_from_Rgba8888(const void* src, int target);
int convert_from_Rgb888(const void* src, int target);
int convert_from_Rgb565(const void* src, int target);
int convert_from_Rgbx5551(const void* src, int target);
int convert_from_Rgba5551(const void* src, int target);
int convert_from_Rgbx4444(const void* src, int target);
int convert_from_Rgba4444(const void* src, int target);
// The same dispatched on the source's format id; 0 for a source without a pixel type.
int convert_from(int source, const void* src, int target);

}  // namespace tavol::g
