#include "engine/draw/line.h"

#include "support/errors.h"

namespace {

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
  return formatId <= pel_FMT_LAST ? kWriters[formatId] : nullptr;
}

void imgCTy::DrawHLine(std::uint32_t pel, int x, int y, int len, std::uint32_t pattern) {
  const rectCTy r{x, y, len, 1};
  const imgLockScope lock(this, &r, img_LOCK_LINES);
  if (const img_LineWriters* w = img_LineWritersFor(fmt.id)) {
    if (data) w->hline(this, pel, len, pattern);
  } else {
    Report("imgCTy::DrawHLine: This is not impelmetned yet");
  }
}

void imgCTy::DrawVLine(std::uint32_t pel, int x, int y, int len, std::uint32_t pattern) {
  const rectCTy r{x, y, 1, len};
  const imgLockScope lock(this, &r, img_LOCK_LINES);
  if (const img_LineWriters* w = img_LineWritersFor(fmt.id)) {
    if (data) w->vline(this, pel, len, pattern);
  } else {
    Report("imgCTy::DrawVLine: This is not impelmetned yet");
  }
}

void imgCTy::DrawLine(std::uint32_t pel, int x0, int y0, int x1, int y1, int) {
  const int dx = x0 < x1 ? x1 - x0 : x0 - x1, dy = y0 < y1 ? y1 - y0 : y0 - y1;
  const rectCTy box{x0 < x1 ? x0 : x1, y0 < y1 ? y0 : y1, dx + 1, dy + 1};
  const imgLockScope lock(this, &box, img_LOCK_LINES);
  if (const img_LineWriters* w = img_LineWritersFor(fmt.id)) {
    if (data) w->line(this, pel, x0, y0, x1, y1);
  } else {
    Report("imgCTy::DrawLine: This is not impelmetned yet");
  }
}

void imgCTy::DrawHLineColor(const std::uint32_t* colour, int x, int y, int len, std::uint32_t pattern) {
  DrawHLine(ColorToPel(colour), x, y, len, pattern);
}

void imgCTy::DrawVLineColor(const std::uint32_t* colour, int x, int y, int len, std::uint32_t pattern) {
  DrawVLine(ColorToPel(colour), x, y, len, pattern);
}
