/*
 * Picks the line writers by pel format and runs the imgCTy line operations. Each one looks up the
 * writers, reports a format without them, and clips the span or the line's bounding box to the
 * image in 64-bit coordinates. It then locks that rectangle for the scope and, if the lock gave
 * data, calls the writer with coordinates relative to the lock origin. The colour variants convert
 * a colour to a pel value first.
 */
#include "engine/draw/line.h"

#include <algorithm>
#include <cstdlib>

#include "support/errors.h"

namespace {

// One set of writers per storage size; the formats that share a size share it.
constexpr img_LineWriters k24 = {img_HLine_R8G8B8, img_VLine_R8G8B8, img_Line_R8G8B8};
constexpr img_LineWriters k32 = {img_HLine_X8R8G8B8, img_VLine_X8R8G8B8, img_Line_X8R8G8B8};
constexpr img_LineWriters k16 = {img_HLine_R5G6B5, img_VLine_R5G6B5, img_Line_R5G6B5};
constexpr img_LineWriters k8 = {img_HLine_P8, img_VLine_P8, img_Line_P8};
constexpr img_LineWriters kDepth = {img_HLine_D32, img_VLine_D32, img_Line_D32};

// By pel format id 0 to 10.
constexpr const img_LineWriters* kWriters[pel_FMT_LAST + 1] = {
    nullptr,  // 0: no format
    &k24,     // 1 R8G8B8
    &k32,     // 2 X8R8G8B8
    &k32,     // 3 A8R8G8B8
    &k16,     // 4 R5G6B5
    &k16,     // 5 X1R5G5B5
    &k16,     // 6 A1R5G5B5
    nullptr,  // 7 X4R4G4B4
    nullptr,  // 8 A4R4G4B4
    &k8,      // 9 P8
    &kDepth,  // 10 D32
};

void Report(const char* text) { sup_BreakOnRetry(sup_RaiseMessage(sup_SEV_ERROR, "%s", text)); }

}  // namespace

const img_LineWriters* img_LineWritersFor(std::uint32_t formatId) {
  // Ids past pel_FMT_LAST get null instead of reading past the table.
  return formatId <= pel_FMT_LAST ? kWriters[formatId] : nullptr;
}

namespace {

// The part of the rectangle (x, y, w, h) that lies in the image; empty (w or h 0) when none does.
// Wide coordinates, so no sum of a far end point and a length overflows.
rectCTy ClipToImage(const imgCTy* img, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h) {
  const std::int64_t left = std::max<std::int64_t>(x, 0), top = std::max<std::int64_t>(y, 0);
  // For x = -5 and w = 10 in an image 8 wide: left 0, right min(5, 8) = 5, so five columns.
  const std::int64_t right = std::min<std::int64_t>(x + w, img->width), bottom = std::min<std::int64_t>(y + h, img->height);
  if (left >= right || top >= bottom) return {0, 0, 0, 0};
  return {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left), static_cast<int>(bottom - top)};
}

bool Empty(const rectCTy& r) { return r.w <= 0 || r.h <= 0; }

}  // namespace

void imgCTy::DrawHLine(std::uint32_t pel, int x, int y, int len, std::uint32_t pattern) {
  const img_LineWriters* w = img_LineWritersFor(fmt.id);
  if (!w) {
    Report("imgCTy::DrawHLine: This is not impelmetned yet");
    return;
  }
  const rectCTy r = ClipToImage(this, x, y, len, 1);
  if (Empty(r)) return;
  const imgLockScope lock(this, &r, img_LOCK_LINES);
  // The pattern is rotated by the pixels cut off on the left, so the rest keep the unclipped
  // span's phase: x = -3 makes the writer's pixel 0 use bit 3.
  if (data) w->hline(this, pel, r.w, line::PatternFrom(pattern, std::int64_t{r.x} - x));
}

void imgCTy::DrawVLine(std::uint32_t pel, int x, int y, int len, std::uint32_t pattern) {
  const img_LineWriters* w = img_LineWritersFor(fmt.id);
  if (!w) {
    Report("imgCTy::DrawVLine: This is not impelmetned yet");
    return;
  }
  const rectCTy r = ClipToImage(this, x, y, 1, len);
  if (Empty(r)) return;
  const imgLockScope lock(this, &r, img_LOCK_LINES);
  if (data) w->vline(this, pel, r.h, line::PatternFrom(pattern, std::int64_t{r.y} - y));
}

void imgCTy::DrawLine(std::uint32_t pel, int x0, int y0, int x1, int y1, int) {
  const img_LineWriters* w = img_LineWritersFor(fmt.id);
  if (!w) {
    Report("imgCTy::DrawLine: This is not impelmetned yet");
    return;
  }
  const std::int64_t minX = std::min(x0, x1), minY = std::min(y0, y1);
  // 64-bit differences keep far-apart end points, such as INT_MIN and INT_MAX, from overflowing
  // the box size.
  const std::int64_t dx = std::abs(std::int64_t{x0} - x1), dy = std::abs(std::int64_t{y0} - y1);
  const rectCTy box = ClipToImage(this, minX, minY, dx + 1, dy + 1);
  if (Empty(box)) return;
  const imgLockScope lock(this, &box, img_LOCK_LINES);
  // End points go in relative to the box corner, which the lock makes the writer's origin; they
  // may lie outside the box, and the writer writes only the part inside its room.
  if (data) w->line(this, pel, std::int64_t{x0} - box.x, std::int64_t{y0} - box.y, std::int64_t{x1} - box.x, std::int64_t{y1} - box.y);
}

void imgCTy::DrawHLineColor(const std::uint32_t* colour, int x, int y, int len, std::uint32_t pattern) {
  DrawHLine(ColorToPel(colour), x, y, len, pattern);
}

void imgCTy::DrawVLineColor(const std::uint32_t* colour, int x, int y, int len, std::uint32_t pattern) {
  DrawVLine(ColorToPel(colour), x, y, len, pattern);
}
