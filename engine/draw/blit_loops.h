// Blitter loop forms: the unscaled rectangle walk and the scaled 16.16 walk, written once over
// small policies, and the per-pixel works that the family tables name.
//
//   Reader   where the colour of a source pixel lies: the pixel itself (DirectReader) or, for
//            palettised sources, a table entry in the destination's format. Colour is the pixel
//            policy (pel_pixel.h) of what At() points to; kStep the source bytes per pixel.
//   Dst      the destination's pixel policy; the walk steps the destination by Dst::kBytes.
//   Work     the per-pixel work: Apply(destination address, source colour address, weight a).
//            kIdentity marks a work whose result is the source colour's bytes unchanged, so an
//            unkeyed row of it is one memcpy.
//   Key      NoKey, or KeyTest<Colour>: a pixel is left when its colour equals the key on the
//            colour's key bits.
//   Weight   none, a constant a, or the mask byte of each pixel.
//   kDepth   the depth test: the source depth must be greater than the destination depth, which
//            then takes it (also when the key test then leaves the pixel).
//
// Only the key and depth tests branch per pixel; everything else is chosen at compile time.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/image/img.h"
#include "engine/image/pel_ops.h"
#include "engine/image/pel_pixel.h"

namespace blit {

using u8 = std::uint8_t;
using u32 = std::uint32_t;

// ---- Source readers ----

template <class P>
struct DirectReader {
  using Colour = P;
  static constexpr int kStep = P::kBytes;
  static DirectReader From(const imgCTy*) { return {}; }
  const u8* At(const u8* p) const { return p; }
};

// ---- Key tests ----

struct NoKey {
  static constexpr bool kOn = false;
  bool Skips(const u8*) const { return false; }
};

template <class C>
struct KeyTest {
  static constexpr bool kOn = true;
  typename C::Word key;  // already limited to C::kKeyMask
  static KeyTest Of(typename C::Word word) { return {static_cast<typename C::Word>(word & C::kKeyMask)}; }
  bool Skips(const u8* colour) const { return (C::Load(colour) & C::kKeyMask) == key; }
};

// ---- Weights ----

enum class Weight { kNone, kConst, kMask };

// ---- Per-pixel works ----

// The source colour converted by the engine's resizing rule; the destination's byte 3 or bit 15
// by Top (pel::TopKeep, pel::TopOpaque, pel::TopFromSource).
template <class S, class D, class Top>
struct Copy {
  static constexpr bool kIdentity =
      std::is_same_v<S, D> && (S::kTopBits == 0 || std::is_same_v<Top, pel::TopFromSource>);
  static void Apply(u8* d, const u8* s, int) { pel::Convert<S, D, Top>(d, s); }
};

// The source colour's bytes stored unchanged (index copies, same-layout word copies).
template <class S, class D>
struct Raw {
  static_assert(S::kBytes == D::kBytes, "a raw copy needs pixels of one size");
  static constexpr bool kIdentity = true;
  static void Apply(u8* d, const u8* s, int) { D::Store(d, static_cast<typename D::Word>(S::Load(s))); }
};

// Ops 4 to 11: both pixels widened to 8-bit channels, the op's channel formula, narrowed back.
template <class Op, class S, class D>
struct ChannelOp {
  static constexpr bool kIdentity = false;
  static void Apply(u8* d, const u8* s, int) { pel::ApplyOp<Op, S, D>(d, s); }
};

// Op 12: the same with the weight.
template <class Op, class S, class D>
struct WeightedChannelOp {
  static constexpr bool kIdentity = false;
  static void Apply(u8* d, const u8* s, int a) { pel::ApplyWeightedOp<Op, S, D>(d, s, a); }
};

// Constant and mask alpha: the weighted blend at the destination's field widths.
template <class S, class D>
struct FieldBlend {
  static constexpr bool kIdentity = false;
  static void Apply(u8* d, const u8* s, int a) { pel::Blend<S, D>(d, s, a); }
};

// ---- The 16.16 step of a scale ----

// trunc((1.0 / scale) * 65536.0), computed in double from the float scale. False when the scale
// is not a finite positive number or the step does not fit a signed 32-bit integer; such a draw
// draws nothing.
inline bool StepOf(float scale, std::int32_t* step) {
  if (!(scale > 0.0f) || !std::isfinite(scale)) return false;
  const double v = (1.0 / static_cast<double>(scale)) * 65536.0;
  if (!(v < 2147483648.0)) return false;
  *step = static_cast<std::int32_t>(v);
  return true;
}

// ---- Unscaled walk ----

// Addresses of the locked views at the rectangle's first pixel, and their row pitches in bytes.
struct Frame {
  const u8* s = nullptr;
  std::ptrdiff_t sPitch = 0;
  u8* d = nullptr;
  std::ptrdiff_t dPitch = 0;
  const u8* m = nullptr;  // mask, one byte a pixel
  std::ptrdiff_t mPitch = 0;
  const u8* zs = nullptr;  // source depth, four bytes a pixel
  std::ptrdiff_t zsPitch = 0;
  u8* zd = nullptr;  // destination depth
  std::ptrdiff_t zdPitch = 0;
  int w = 0, h = 0;
};

// Row pitch in bytes of a locked image: its pitch in pixels times the bytes of its format id.
inline std::ptrdiff_t RowBytes(const imgCTy* img) {
  return static_cast<std::ptrdiff_t>(img->pitch) * pel_BytesOf(img->fmt.id);
}

inline Frame FrameOf(const imgCTy* src, imgCTy* dst, const rectCTy* rect) {
  Frame f;
  f.s = src->data;
  f.sPitch = RowBytes(src);
  f.d = dst->data;
  f.dPitch = RowBytes(dst);
  f.w = rect->w;
  f.h = rect->h;
  return f;
}

template <class Reader, class Dst, class Work, class Key, Weight kWeight, bool kDepth>
void Unscaled(const Frame& f, const Reader& rd, const Key& key, int a) {
  if (f.w <= 0 || f.h <= 0) return;
  const int w = f.w;
  const u8* s = f.s;
  u8* d = f.d;
  const u8* m = f.m;
  const u8* zs = f.zs;
  u8* zd = f.zd;
  for (int y = 0; y < f.h; ++y) {
    if constexpr (Work::kIdentity && !Key::kOn && !kDepth && std::is_same_v<Reader, DirectReader<typename Reader::Colour>>) {
      std::memcpy(d, s, static_cast<std::size_t>(w) * Dst::kBytes);
    } else {
      for (int x = 0; x < w; ++x) {
        if constexpr (kDepth) {
          const std::int32_t z = pel::D32::Load(zs + 4 * x);
          if (z <= pel::D32::Load(zd + 4 * x)) continue;
          pel::D32::Store(zd + 4 * x, z);
        }
        const u8* c = rd.At(s + static_cast<std::ptrdiff_t>(x) * Reader::kStep);
        if constexpr (Key::kOn) {
          if (key.Skips(c)) continue;
        }
        int weight = a;
        if constexpr (kWeight == Weight::kMask) weight = m[x];
        Work::Apply(d + static_cast<std::ptrdiff_t>(x) * Dst::kBytes, c, weight);
      }
    }
    s += f.sPitch;
    d += f.dPitch;
    if constexpr (kWeight == Weight::kMask) m += f.mPitch;
    if constexpr (kDepth) {
      zs += f.zsPitch;
      zd += f.zdPitch;
    }
  }
}

// ---- Scaled walk ----

// Output position (j, i) of the rectangle (scaled-image coordinates) takes the source pixel at
// ((j * stepX) >> 16, (i * stepY) >> 16), the products kept to 32 bits unsigned; the source is
// locked whole. The caller keeps every product inside the source.
template <class Reader, class Dst, class Work, class Key>
void Scaled(const imgCTy* src, imgCTy* dst, const rectCTy* rect, float scaleX, float scaleY, const Reader& rd,
            const Key& key, int a) {
  std::int32_t stepX = 0, stepY = 0;
  if (!StepOf(scaleX, &stepX) || !StepOf(scaleY, &stepY)) return;
  if (rect->w <= 0 || rect->h <= 0) return;
  const int w = rect->w;
  const std::ptrdiff_t sPitch = RowBytes(src);
  const std::ptrdiff_t dPitch = RowBytes(dst);
  const u32 sx = static_cast<u32>(stepX);
  const u32 sy = static_cast<u32>(stepY);
  u8* d = dst->data;
  for (int i = 0; i < rect->h; ++i, d += dPitch) {
    const u32 r = (static_cast<u32>(rect->y + i) * sy) >> 16;
    const u8* row = src->data + static_cast<std::ptrdiff_t>(r) * sPitch;
    u32 col = static_cast<u32>(rect->x) * sx;  // j * stepX, advanced by addition (same value mod 2^32)
    if constexpr (Work::kIdentity && !Key::kOn && std::is_same_v<Reader, DirectReader<typename Reader::Colour>>) {
      if (sx == 0x10000) {
        std::memcpy(d, row + static_cast<std::ptrdiff_t>(col >> 16) * Reader::kStep, static_cast<std::size_t>(w) * Dst::kBytes);
        continue;
      }
    }
    for (int x = 0; x < w; ++x, col += sx) {
      const u8* c = rd.At(row + static_cast<std::ptrdiff_t>(col >> 16) * Reader::kStep);
      if constexpr (Key::kOn) {
        if (key.Skips(c)) continue;
      }
      Work::Apply(d + static_cast<std::ptrdiff_t>(x) * Dst::kBytes, c, a);
    }
  }
}

}  // namespace blit
