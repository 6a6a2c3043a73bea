// Scaling of house images: nearest neighbour, and filtered averaging through per-type collectors
// with wrapping or clamped edges, also around a colour key. ImageRow::scale_from and resize
// (image.h) are the entry points; the pieces below are what they run.
//
// Scale modes (ScaleMode): 0 nearest neighbour; 1 to 4 filtered, the x axis wrapping in modes 2
// and 4, the y axis in modes 3 and 4. Positions and weights are 16.16 fixed point (0x10000 is one
// pixel); colour sums are signed 64-bit.
#pragma once

#include <cstdint>
#include <cstring>

#include "img/image.h"
#include "img/pel.h"

namespace tavol::g {

using ScaleMode = int;

__extension__ typedef unsigned __int128 u128;

// Widths and heights that the scaler takes, source and target alike: 1 to kMaxScaleSize.
inline constexpr int kMaxScaleSize = 32767;

// ---- collectors ----

// Accumulates weighted samples of pixels of P and writes their mean. The void kind (kVoid)
// leaves out pixels equal to its void colour (the source's key): their weight passes to their
// partner, a sample made only of them is dropped, and a pixel without samples gets the void
// colour. Channels are summed at their own depth; alpha too when P has it.
template <class P, bool kVoid>
class BasicCollector {
 public:
  using Pixel = P;

  BasicCollector() = default;
  explicit BasicCollector(const P& voidColor) : void_color(voidColor) {}
  virtual ~BasicCollector() = default;
  BasicCollector(const BasicCollector&) = default;
  BasicCollector& operator=(const BasicCollector&) = default;

  // One sample at full weight.
  void add(const P& p) {
    if (is_void(p)) return;
    const u32 v = p.value();
    sum_r += static_cast<std::int64_t>(field(v, P::kR)) << 16;
    sum_g += static_cast<std::int64_t>(field(v, P::kG)) << 16;
    sum_b += static_cast<std::int64_t>(field(v, P::kB)) << 16;
    if constexpr (kAlpha) sum_a += static_cast<std::int64_t>(field(v, P::kA)) << 16;
    ++count;
  }

  // One sample between p0 and p1; w is p1's weight, 0 to 0x10000.
  void add2(const P& p0, const P& p1, int w) {
    if constexpr (kVoid) {
      const bool v0 = is_void(p0), v1 = is_void(p1);
      if (v0 && v1) return;
      if (v0) w = 0x10000;
      else if (v1) w = 0;
    }
    const u32 a = p0.value(), b = p1.value();
    auto mix = [w](u32 c0, u32 c1) { return static_cast<std::int64_t>(static_cast<int>(c0) * (0x10000 - w) + static_cast<int>(c1) * w); };
    sum_r += mix(field(a, P::kR), field(b, P::kR));
    sum_g += mix(field(a, P::kG), field(b, P::kG));
    sum_b += mix(field(a, P::kB), field(b, P::kB));
    if constexpr (kAlpha) sum_a += mix(field(a, P::kA), field(b, P::kA));
    ++count;
  }

  // One bilinear sample: p01 right of p00, p10 below it, p11 below p01; wx the weight of the
  // right-hand pixels, wy of the lower pair, each 0 to 0x10000.
  void add4(const P& p00, const P& p01, const P& p10, const P& p11, int wx, int wy) {
    int wxTop = wx, wxBottom = wx;
    if constexpr (kVoid) {
      const bool v00 = is_void(p00), v01 = is_void(p01), v10 = is_void(p10), v11 = is_void(p11);
      if (v00 && v01) wy = 0x10000;
      else if (v00) wxTop = 0x10000;
      else if (v01) wxTop = 0;
      if (v10 && v11) {
        if (wy == 0x10000) return;
        wy = 0;
      } else if (v10) {
        wxBottom = 0x10000;
      } else if (v11) {
        wxBottom = 0;
      }
    }
    const u32 a = p00.value(), b = p01.value(), c = p10.value(), d = p11.value();
    auto mix = [&](Channel ch) {
      const std::int64_t top = static_cast<int>(field(a, ch)) * (0x10000 - wxTop) + static_cast<int>(field(b, ch)) * wxTop;
      const std::int64_t bottom =
          static_cast<int>(field(c, ch)) * (0x10000 - wxBottom) + static_cast<int>(field(d, ch)) * wxBottom;
      return (top * (0x10000 - wy) + bottom * wy) >> 16;
    };
    sum_r += mix(P::kR);
    sum_g += mix(P::kG);
    sum_b += mix(P::kB);
    if constexpr (kAlpha) sum_a += mix(P::kA);
    ++count;
  }

  // Writes the mean of the samples into out (truncated: (sum / count) >> 16 per channel) and
  // empties the collector; a void collector without samples writes its void colour whole.
  P& flush(P& out) {
    if (count == 0) {
      if constexpr (kVoid) {
        out = void_color;
        return out;
      }
      // A plain collector is never flushed empty by the loops; write black rather than divide by 0.
      out.set_value(0);
      return out;
    }
    u32 v = 0;
    v |= mean(sum_r, P::kR);
    v |= mean(sum_g, P::kG);
    v |= mean(sum_b, P::kB);
    if constexpr (kAlpha) v |= mean(sum_a, P::kA);
    out.set_value(v);
    sum_r = sum_g = sum_b = sum_a = 0;
    count = 0;
    return out;
  }

  std::int64_t sum_r = 0, sum_g = 0, sum_b = 0, sum_a = 0;
  std::int32_t count = 0;
  P void_color{};

 private:
  static constexpr bool kAlpha = P::kA.bits > 0;
  static constexpr u32 field(u32 v, Channel c) { return (v >> c.shift) & ((1u << c.bits) - 1); }
  bool is_void(const P& p) const {
    if constexpr (kVoid) return equal_pixels<P>(p.value(), void_color.value());
    return false;
  }
  u32 mean(std::int64_t sum, Channel c) {
    // (sum / count) >> 16, the division by the cached reciprocal of count when sum is in its range.
    const std::int64_t q = sum >= 0 && sum < (std::int64_t{1} << kSumBits) ? divide(sum) : sum / count;
    return (static_cast<u32>(q >> 16) & ((1u << c.bits) - 1)) << c.shift;
  }
  // floor(n / count) for 0 <= n < 2^kSumBits: n * m >> (kSumBits + l), with l = ceil(log2 count) and
  // m = floor(2^(kSumBits + l) / count) + 1, exact over that range.
  static constexpr int kSumBits = 58;
  std::int64_t divide(std::int64_t n) {
    if (count != divisor_) {
      divisor_ = count;
      shift_ = kSumBits;
      while ((std::int64_t{1} << (shift_ - kSumBits)) < divisor_) ++shift_;
      magic_ = (static_cast<u128>(1) << shift_) / static_cast<unsigned>(divisor_) + 1;
    }
    return static_cast<std::int64_t>((static_cast<u128>(n) * magic_) >> shift_);
  }
  std::int32_t divisor_ = 0;
  int shift_ = 0;
  u128 magic_ = 0;
};

template <class P>
using RGBCollector = BasicCollector<P, false>;
template <class P>
using RGBACollector = BasicCollector<P, false>;
template <class P>
using RGBCollectorVoid = BasicCollector<P, true>;
template <class P>
using RGBACollectorVoid = BasicCollector<P, true>;

// ---- edge samplers ----

namespace detail {

// The pixel at column x, row y of a source (pitch in bytes, may be negative).
template <class P>
inline P pixel_at(const u8* src, int pitch, int x, int y) {
  P p;
  std::memcpy(p.bytes, src + static_cast<std::ptrdiff_t>(y) * pitch + static_cast<std::ptrdiff_t>(x) * sizeof(P),
              sizeof(P));
  return p;
}

// The column (row) of a position's integer part and of its neighbour, by the axis' edge rule: a
// wrapping axis reads one period back past its end and takes index 0 after the last one; an axis
// that does not wrap takes the next index, or the last itself at the end (one-pixel sources).
template <bool kWrap>
inline void neighbours(int i, int size, int& at, int& next) {
  if constexpr (kWrap) {
    at = i >= size ? i - size : i;
    if (at >= size) at = size - 1;
    next = at + 1 >= size ? 0 : at + 1;
  } else {
    at = i >= size ? size - 1 : i;
    next = at + 1 >= size ? at : at + 1;
  }
  if (at < 0) at = 0;
}

}  // namespace detail

inline constexpr bool wraps_x(int edgeMode) { return edgeMode == 2 || edgeMode == 4; }
inline constexpr bool wraps_y(int edgeMode) { return edgeMode == 3 || edgeMode == 4; }

// The columns x0, x1 and rows y0, y1 that a sample at (x, y) (16.16) reads: the pixel at its
// integer part and the neighbours to the right and below, by the edge mode.
struct SampleCell {
  int x0, x1, y0, y1;
};

template <int EdgeMode>
inline SampleCell sample_cell(int width, int height, int x, int y) {
  SampleCell c;
  detail::neighbours<wraps_x(EdgeMode)>(x >> 16, width, c.x0, c.x1);
  detail::neighbours<wraps_y(EdgeMode)>(y >> 16, height, c.y0, c.y1);
  return c;
}

// Bilinear sample at (x, y) of the pixel there, its right and lower neighbours.
template <class Collector, int EdgeMode>
void sample4(const u8* src, int pitch, int width, int height, int x, int y, Collector& c) {
  using P = typename Collector::Pixel;
  const SampleCell k = sample_cell<EdgeMode>(width, height, x, y);
  c.add4(detail::pixel_at<P>(src, pitch, k.x0, k.y0), detail::pixel_at<P>(src, pitch, k.x1, k.y0),
         detail::pixel_at<P>(src, pitch, k.x0, k.y1), detail::pixel_at<P>(src, pitch, k.x1, k.y1), x & 0xFFFF, y & 0xFFFF);
}

// Sample between the pixel at (x, y) and its right neighbour, by the x fraction.
template <class Collector, int EdgeMode>
void sample2_x(const u8* src, int pitch, int width, int height, int x, int y, Collector& c) {
  using P = typename Collector::Pixel;
  const SampleCell k = sample_cell<EdgeMode>(width, height, x, y);
  c.add2(detail::pixel_at<P>(src, pitch, k.x0, k.y0), detail::pixel_at<P>(src, pitch, k.x1, k.y0), x & 0xFFFF);
}

// Sample between the pixel at (x, y) and the one below it, by the y fraction.
template <class Collector, int EdgeMode>
void sample2_y(const u8* src, int pitch, int width, int height, int x, int y, Collector& c) {
  using P = typename Collector::Pixel;
  const SampleCell k = sample_cell<EdgeMode>(width, height, x, y);
  c.add2(detail::pixel_at<P>(src, pitch, k.x0, k.y0), detail::pixel_at<P>(src, pitch, k.x0, k.y1), y & 0xFFFF);
}

// ---- loops ----

// Resamples a source area into a target area of the same pixel type: an exact whole-factor
// shrink averages blocks of whole pixels; anything else averages a corner sample, edge samples
// and whole pixels per target cell. Sizes 1 to kMaxScaleSize (the caller checks).
template <class Collector, int EdgeMode>
void scale_filtered(u8* dst, int dstPitch, int dstWidth, int dstHeight, const u8* src, int srcPitch, int srcWidth,
                    int srcHeight);
// The keyed form: voidColor is the source's key as a pixel.
template <class Collector, int EdgeMode>
void scale_filtered(u8* dst, int dstPitch, int dstWidth, int dstHeight, const u8* src, int srcPitch, int srcWidth,
                    int srcHeight, typename Collector::Pixel voidColor);

// Nearest neighbour for 1, 2, 3 and 4 bytes per pixel.
void scale_nearest8(u8* dst, int dstPitch, int dstWidth, int dstHeight, const u8* src, int srcPitch, int srcWidth,
                    int srcHeight);
void scale_nearest16(u8* dst, int dstPitch, int dstWidth, int dstHeight, const u8* src, int srcPitch, int srcWidth,
                     int srcHeight);
void scale_nearest24(u8* dst, int dstPitch, int dstWidth, int dstHeight, const u8* src, int srcPitch, int srcWidth,
                     int srcHeight);
void scale_nearest32(u8* dst, int dstPitch, int dstWidth, int dstHeight, const u8* src, int srcPitch, int srcWidth,
                     int srcHeight);

// Picks the scaler by mode and format id: nearest neighbour in mode 0 (and for format 9), the
// filtered loop of the format's collector in modes 1 to 4; other modes and formats do nothing.
// The keyed form averages around key (a value of the format). Sizes outside 1 to kMaxScaleSize
// are refused with tavol::Exception.
void scale_rows(ScaleMode mode, const PelFmt& format, u8* dst, int dstPitch, int dstWidth, int dstHeight,
                const u8* src, int srcPitch, int srcWidth, int srcHeight, u32 key);
void scale_rows_keyed(ScaleMode mode, const PelFmt& format, u8* dst, int dstPitch, int dstWidth, int dstHeight,
                      const u8* src, int srcPitch, int srcWidth, int srcHeight, u32 key);

}  // namespace tavol::g
