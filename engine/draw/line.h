// Line drawing into engine images: horizontal and vertical spans with a repeating 32-bit
// pattern, and general lines between two end points, written as one native pel value per pixel.
// The writers work on an image already locked at the span or at the part of the line's bounding
// box that lies in the image; the imgCTy operations DrawHLine, DrawVLine and DrawLine clip, lock,
// pick the writer by pel format and unlock. Lines ignore colour keys, draw ops and clipping
// rectangles, but never write outside the image nor outside its lock rectangle: inside, the
// pixels (and the pattern's phase) are those the unclipped line would have.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "engine/image/img.h"
#include "engine/image/pel_pixel.h"

namespace line {

// Pixel i of a span is written when bit (i mod 32) of the pattern is set.
inline bool PatternBit(std::uint32_t pattern, int i) { return (pattern >> (i & 31)) & 1u; }

// The pattern of a span that starts skip pixels into another one.
inline std::uint32_t PatternFrom(std::uint32_t pattern, std::int64_t skip) {
  const unsigned r = static_cast<unsigned>(skip & 31);
  return r == 0 ? pattern : (pattern >> r) | (pattern << (32 - r));
}

// Columns and rows that may be written from the lock origin: those of the lock rectangle that
// lie in the image; none when the origin itself lies outside the image.
struct Room {
  std::int64_t cols = 0, rows = 0;
};
inline Room LockRoom(const imgCTy* img) {
  const rectCTy& r = img->lockRect;
  if (!img->data || r.x < 0 || r.y < 0 || r.x >= img->width || r.y >= img->height || r.w <= 0 || r.h <= 0) return {};
  return {std::min<std::int64_t>(r.w, img->width - r.x), std::min<std::int64_t>(r.h, img->height - r.y)};
}

// h after n additions of step, each rounded as h += step rounds it, without doing them one by
// one: within one binade of h every addition adds the same multiple of h's unit once h is an
// even multiple of it (the rounding of a tie goes to even), so three plain additions find that
// multiple and the rest of the run in the binade is added at once. Exact, whatever n.
inline double Advance(double h, double step, std::int64_t n) {
  constexpr std::int64_t kMargin = 2;  // units kept off the binade's ends
  if (step == 0) return h;
  while (n > 0) {
    if (n < 8 || !(h > 0)) {
      h += step;
      --n;
      continue;
    }
    int e = 0;
    std::frexp(h, &e);  // h in [2^(e-1), 2^e)
    const double unit = std::ldexp(1.0, e - 53);
    const double lo = std::ldexp(1.0, e - 1), hi = std::ldexp(1.0, e);
    const double h1 = h + step, h2 = h1 + step, h3 = h2 + step;
    n -= 3;
    h = h3;
    if (!(h1 >= lo && h1 < hi && h2 >= lo && h2 < hi && h3 >= lo && h3 < hi)) continue;
    // Multiples of unit below 2^53: exact in both types.
    const auto m = static_cast<std::int64_t>(h3 / unit), d = static_cast<std::int64_t>((h3 - h2) / unit);
    const std::int64_t loM = std::int64_t{1} << 52, hiM = std::int64_t{1} << 53;
    std::int64_t jumps = n;
    if (d > 0) jumps = std::min(jumps, (hiM - kMargin - m) / d);
    if (d < 0) jumps = std::min(jumps, (m - loM - kMargin) / -d);
    if (jumps <= 0) continue;
    h = static_cast<double>(m + jumps * d) * unit;
    n -= jumps;
  }
  return h;
}

// Span from the lock origin to the right, count pixels, as many as the room allows.
template <class F>
void HLine(imgCTy* img, std::uint32_t pel, int count, std::uint32_t pattern) {
  const Room room = LockRoom(img);
  if (room.rows < 1) return;
  const auto n = static_cast<int>(std::min<std::int64_t>(count, room.cols));
  std::uint8_t* p = img->data;
  for (int i = 0; i < n; ++i, p += F::kBytes) {
    if (PatternBit(pattern, i)) F::Store(p, static_cast<typename F::Word>(pel));
  }
}

// Span from the lock origin downward, count pixels, rows pitch pixels apart, as many as the room
// allows.
template <class F>
void VLine(imgCTy* img, std::uint32_t pel, int count, std::uint32_t pattern) {
  const Room room = LockRoom(img);
  if (room.cols < 1) return;
  const auto n = static_cast<int>(std::min<std::int64_t>(count, room.rows));
  std::uint8_t* p = img->data;
  const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(img->pitch) * F::kBytes;
  for (int i = 0; i < n; ++i, p += step) {
    if (PatternBit(pattern, i)) F::Store(p, static_cast<typename F::Word>(pel));
  }
}

// The walk along the longer axis, one pixel per step (dx + 1 or dy + 1 pixels). The minor
// coordinate h starts at the start point's and moves by (minor extent) / (pixel count) per step,
// rounded by trunc(h + 0.5), so a line covers a little less than its full minor extent:
// (0, 0) to (10, 10) ends at (10, 9). The end points are relative to the lock origin and may lie
// anywhere; only the pixels of the walk inside the room are written, and the steps before the
// room are only counted.
template <class F>
void Line(imgCTy* img, std::uint32_t pel, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  const Room room = LockRoom(img);
  if (room.cols < 1 || room.rows < 1) return;
  const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(img->pitch) * F::kBytes;
  const auto word = static_cast<typename F::Word>(pel);
  const bool alongX = std::abs(x0 - x1) >= std::abs(y0 - y1);
  // Major axis a, minor axis b; the walk starts at the end point with the smaller a.
  const std::int64_t a0 = alongX ? x0 : y0, a1 = alongX ? x1 : y1, b0 = alongX ? y0 : x0, b1 = alongX ? y1 : x1;
  const std::int64_t aRoom = alongX ? room.cols : room.rows, bRoom = alongX ? room.rows : room.cols;
  const bool fromFirst = a0 <= a1;
  const std::int64_t startA = fromFirst ? a0 : a1, startB = fromFirst ? b0 : b1, endB = fromFirst ? b1 : b0;
  const std::int64_t da = std::abs(a0 - a1), db = std::abs(b0 - b1), minB = std::min(b0, b1);
  const double step = (endB < startB ? -1.0 : 1.0) * static_cast<double>(db) / static_cast<double>(da + 1);
  // Steps i with 0 <= startA + i < aRoom.
  const std::int64_t first = std::max<std::int64_t>(0, -startA), last = std::min(da, aRoom - 1 - startA);
  if (first > last) return;
  double h = Advance(static_cast<double>(startB - minB), step, first);
  for (std::int64_t i = first; i <= last; ++i, h += step) {
    const std::int64_t b = minB + static_cast<std::int64_t>(std::trunc(h + 0.5));
    if (b >= 0 && b < bRoom) {
      const std::int64_t a = startA + i;
      const std::int64_t col = alongX ? a : b, row = alongX ? b : a;
      F::Store(img->data + row * rowBytes + static_cast<std::ptrdiff_t>(col) * F::kBytes, word);
    } else if ((step >= 0 && b >= bRoom) || (step <= 0 && b < 0)) {
      break;  // moving away from the room
    }
  }
}

}  // namespace line

// The span writers by storage size.
using img_SpanFn = void (*)(imgCTy* img, std::uint32_t pel, int count, std::uint32_t pattern);
using img_LineFn = void (*)(imgCTy* img, std::uint32_t pel, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                            std::int64_t y1);

inline constexpr auto& img_HLine_R8G8B8 = line::HLine<pel::R8G8B8>;
inline constexpr auto& img_VLine_R8G8B8 = line::VLine<pel::R8G8B8>;
inline constexpr auto& img_Line_R8G8B8 = line::Line<pel::R8G8B8>;
inline constexpr auto& img_HLine_X8R8G8B8 = line::HLine<pel::X8R8G8B8>;
inline constexpr auto& img_VLine_X8R8G8B8 = line::VLine<pel::X8R8G8B8>;
inline constexpr auto& img_Line_X8R8G8B8 = line::Line<pel::X8R8G8B8>;
inline constexpr auto& img_HLine_R5G6B5 = line::HLine<pel::R5G6B5>;
inline constexpr auto& img_VLine_R5G6B5 = line::VLine<pel::R5G6B5>;
inline constexpr auto& img_Line_R5G6B5 = line::Line<pel::R5G6B5>;
inline constexpr auto& img_HLine_P8 = line::HLine<pel::P8>;
inline constexpr auto& img_VLine_P8 = line::VLine<pel::P8>;
inline constexpr auto& img_Line_P8 = line::Line<pel::P8>;
inline constexpr auto& img_HLine_D32 = line::HLine<pel::D32>;
inline constexpr auto& img_VLine_D32 = line::VLine<pel::D32>;
inline constexpr auto& img_Line_D32 = line::Line<pel::D32>;

struct img_LineWriters {
  img_SpanFn hline;
  img_SpanFn vline;
  img_LineFn line;
};

// The writers for a pel format id: 1 R8G8B8; 2, 3 X8R8G8B8; 4, 5, 6 R5G6B5; 9 P8; 10 D32.
// Null for the ids without line drawing.
const img_LineWriters* img_LineWritersFor(std::uint32_t formatId);
