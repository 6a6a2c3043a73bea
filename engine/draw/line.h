// Line drawing into engine images: horizontal and vertical spans with a repeating 32-bit
// pattern, and general lines between two end points, written as one native pel value per pixel.
// The span writers work on an image already locked at the span or the line's bounding box; the
// imgCTy operations DrawHLine, DrawVLine and DrawLine lock, pick the writer by pel format and
// unlock. Lines ignore colour keys, draw ops and clipping.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "engine/image/img.h"
#include "engine/image/pel_pixel.h"

namespace line {

// Pixel i of a span is written when bit (i mod 32) of the pattern is set.
inline bool PatternBit(std::uint32_t pattern, int i) { return (pattern >> (i & 31)) & 1u; }

// Span from the lock origin to the right, count pixels.
template <class F>
void HLine(imgCTy* img, std::uint32_t pel, int count, std::uint32_t pattern) {
  std::uint8_t* p = img->data;
  for (int i = 0; i < count; ++i, p += F::kBytes) {
    if (PatternBit(pattern, i)) F::Store(p, static_cast<typename F::Word>(pel));
  }
}

// Span from the lock origin downward, count pixels, rows pitch pixels apart.
template <class F>
void VLine(imgCTy* img, std::uint32_t pel, int count, std::uint32_t pattern) {
  std::uint8_t* p = img->data;
  const std::ptrdiff_t step = static_cast<std::ptrdiff_t>(img->pitch) * F::kBytes;
  for (int i = 0; i < count; ++i, p += step) {
    if (PatternBit(pattern, i)) F::Store(p, static_cast<typename F::Word>(pel));
  }
}

// The walk along the longer axis, one pixel per step (dx + 1 or dy + 1 pixels). The minor
// coordinate h starts at the start point's and moves by (minor extent) / (pixel count) per step,
// rounded by trunc(h + 0.5), so a line covers a little less than its full minor extent:
// (0, 0) to (10, 10) ends at (10, 9). The image is locked at the line's bounding box.
template <class F>
void Line(imgCTy* img, std::uint32_t pel, int x0, int y0, int x1, int y1) {
  const int dx = std::abs(x0 - x1), dy = std::abs(y0 - y1);
  const int minX = x0 < x1 ? x0 : x1, minY = y0 < y1 ? y0 : y1;
  const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(img->pitch) * F::kBytes;
  const auto word = static_cast<typename F::Word>(pel);
  auto put = [&](int col, int row) { F::Store(img->data + row * rowBytes + static_cast<std::ptrdiff_t>(col) * F::kBytes, word); };
  if (dx >= dy) {
    const bool fromFirst = x0 <= x1;
    const int startY = fromFirst ? y0 : y1, endY = fromFirst ? y1 : y0;
    const double step = (endY < startY ? -1.0 : 1.0) * dy / (dx + 1);
    double h = startY - minY;
    for (int i = 0; i <= dx; ++i, h += step) put(i, static_cast<int>(std::trunc(h + 0.5)));
  } else {
    const bool fromFirst = y0 <= y1;
    const int startX = fromFirst ? x0 : x1, endX = fromFirst ? x1 : x0;
    const double step = (endX < startX ? -1.0 : 1.0) * dx / (dy + 1);
    double h = startX - minX;
    for (int i = 0; i <= dy; ++i, h += step) put(static_cast<int>(std::trunc(h + 0.5)), i);
  }
}

}  // namespace line

// The span writers by storage size.
using img_SpanFn = void (*)(imgCTy* img, std::uint32_t pel, int count, std::uint32_t pattern);
using img_LineFn = void (*)(imgCTy* img, std::uint32_t pel, int x0, int y0, int x1, int y1);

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
