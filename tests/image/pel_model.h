// A small independent model of the engine's pixel layouts and per-pixel arithmetic, written from
// the rules (layouts, shift-only widening, truncating narrowing, the channel formulas) without
// using the code under test. Tests compare the engine's converters and operators with it.
#pragma once

#include <cstdint>
#include <vector>

namespace model {

enum Fmt { kR8G8B8, kX8R8G8B8, kA8R8G8B8, kR5G6B5, kX1R5G5B5, kA1R5G5B5 };

inline int Bytes(Fmt f) {
  switch (f) {
    case kR8G8B8: return 3;
    case kX8R8G8B8:
    case kA8R8G8B8: return 4;
    default: return 2;
  }
}
inline int RBits(Fmt f) { return f <= kA8R8G8B8 ? 8 : 5; }
inline int GBits(Fmt f) { return f <= kA8R8G8B8 ? 8 : f == kR5G6B5 ? 6 : 5; }
inline int BBits(Fmt f) { return f <= kA8R8G8B8 ? 8 : 5; }

// A pixel as its colour fields at the format's widths plus the non-colour part
// (byte 3 of a 4-byte pixel, bit 15 of a 1-5-5-5 word, 0 otherwise).
struct Pixel {
  int r = 0, g = 0, b = 0, top = 0;
};

inline Pixel Decode(Fmt f, const std::uint8_t* p) {
  Pixel x;
  if (f == kR8G8B8 || f == kX8R8G8B8 || f == kA8R8G8B8) {
    x.b = p[0];
    x.g = p[1];
    x.r = p[2];
    x.top = f == kR8G8B8 ? 0 : p[3];
    return x;
  }
  const int w = p[0] | (p[1] << 8);
  if (f == kR5G6B5) {
    x.r = (w >> 11) & 31;
    x.g = (w >> 5) & 63;
    x.b = w & 31;
  } else {
    x.top = (w >> 15) & 1;
    x.r = (w >> 10) & 31;
    x.g = (w >> 5) & 31;
    x.b = w & 31;
  }
  return x;
}

inline void Encode(Fmt f, const Pixel& x, std::uint8_t* p) {
  if (f == kR8G8B8 || f == kX8R8G8B8 || f == kA8R8G8B8) {
    p[0] = static_cast<std::uint8_t>(x.b);
    p[1] = static_cast<std::uint8_t>(x.g);
    p[2] = static_cast<std::uint8_t>(x.r);
    if (f != kR8G8B8) p[3] = static_cast<std::uint8_t>(x.top);
    return;
  }
  int w;
  if (f == kR5G6B5) {
    w = (x.r << 11) | (x.g << 5) | x.b;
  } else {
    w = (x.top << 15) | (x.r << 10) | (x.g << 5) | x.b;
  }
  p[0] = static_cast<std::uint8_t>(w);
  p[1] = static_cast<std::uint8_t>(w >> 8);
}

inline int Word16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }

// Widening to 8 bits: shift left, new low bits zero. Narrowing: drop low bits.
inline int Widen(int v, int bits) { return v << (8 - bits); }
inline int Narrow(int c, int bits) { return c >> (8 - bits); }

inline int Min255(int v) { return v > 255 ? 255 : v; }
inline int Clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// The channel formulas, one 8-bit channel each (s source, d destination, a weight).
inline int Modulate(int s, int d) { return (s * d) / 256; }
inline int Modulate2x(int s, int d) { return Min255((s * d) / 128); }
inline int Modulate4x(int s, int d) { return Min255((s * d) / 64); }
inline int Add(int s, int d) { return Min255(d + s); }
inline int AddSigned(int s, int d) { return Clamp255(d + s - 128); }
inline int AddSigned2x(int s, int d) { return Clamp255(2 * (d + s) - 256); }
inline int Subtract(int s, int d) { return d > s ? d - s : 0; }
inline int AddSmooth(int s, int d) { return Min255(d + ((256 - d) * s) / 256); }
inline int FadeAdd(int s, int d, int a) { return Min255((d * (256 - a)) / 256 + s); }
inline int AlphaBlend(int s, int d, int a) { return ((d * (256 - a)) / 256 + (s * a) / 256) & 0xFF; }

using ChannelOp = int (*)(int, int);

// Ops 4-11: widen both, apply per channel, narrow into the destination; non-colour part kept.
inline void ApplyChannelOp(ChannelOp op, Fmt sf, const std::uint8_t* s, Fmt df, std::uint8_t* d) {
  const Pixel sp = Decode(sf, s);
  Pixel dp = Decode(df, d);
  const int sr = Widen(sp.r, RBits(sf)), sg = Widen(sp.g, GBits(sf)), sb = Widen(sp.b, BBits(sf));
  const int dr = Widen(dp.r, RBits(df)), dg = Widen(dp.g, GBits(df)), db = Widen(dp.b, BBits(df));
  dp.r = Narrow(op(sr, dr), RBits(df));
  dp.g = Narrow(op(sg, dg), GBits(df));
  dp.b = Narrow(op(sb, db), BBits(df));
  Encode(df, dp, d);
}

inline void ApplyFadeAdd(Fmt sf, const std::uint8_t* s, Fmt df, std::uint8_t* d, int a) {
  const Pixel sp = Decode(sf, s);
  Pixel dp = Decode(df, d);
  dp.r = Narrow(FadeAdd(Widen(sp.r, RBits(sf)), Widen(dp.r, RBits(df)), a), RBits(df));
  dp.g = Narrow(FadeAdd(Widen(sp.g, GBits(sf)), Widen(dp.g, GBits(df)), a), GBits(df));
  dp.b = Narrow(FadeAdd(Widen(sp.b, BBits(sf)), Widen(dp.b, BBits(df)), a), BBits(df));
  Encode(df, dp, d);
}

// Source field brought to the destination's width by the rules for the weighted blend:
// 8-bit channels >> 3 (green into 5-6-5 >> 2); 5-6-5 green into 1-5-5-5 >> 1; 1-5-5-5 green into
// 5-6-5 << 1; equal widths unchanged; into 8-bit channels widened.
inline int ToDstWidth(int v, int from, int to) {
  if (from == to) return v;
  if (to == 8) return v << (8 - from);
  if (from == 8) return v >> (8 - to);
  if (from == 6 && to == 5) return v >> 1;
  return v << 1;  // 5 -> 6
}

inline void ApplyAlpha(Fmt sf, const std::uint8_t* s, Fmt df, std::uint8_t* d, int a) {
  const Pixel sp = Decode(sf, s);
  Pixel dp = Decode(df, d);
  auto field = [a](int fs, int fd, int bits) { return (((fd * (256 - a)) >> 8) + ((fs * a) >> 8)) & ((1 << bits) - 1); };
  dp.r = field(ToDstWidth(sp.r, RBits(sf), RBits(df)), dp.r, RBits(df));
  dp.g = field(ToDstWidth(sp.g, GBits(sf), GBits(df)), dp.g, GBits(df));
  dp.b = field(ToDstWidth(sp.b, BBits(sf), BBits(df)), dp.b, BBits(df));
  Encode(df, dp, d);
}

}  // namespace model
