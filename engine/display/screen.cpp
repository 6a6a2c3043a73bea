/*
 * Tracks which parts of the screen need copying from the back surface. Callers flag areas with
 * scr_Invalidate or scr_InvalidateRect, which mark cells of a grid. Once a frame, scr_Update turns
 * the marked cells into rectangles, restores lost surfaces, copies the rectangles to the window
 * and unlocks both surfaces. scr_Init must run after each mode set, because the grid is sized from
 * the screen globals.
 */
#include "engine/display/screen.h"

#include <algorithm>
#include <cstring>

#include "engine/display/display.h"
#include "support/helpers.h"
#include "support/memory.h"

int scr_Enabled = 0;
rectCTy scr_ScreenRect{0, 0, 0, 0};
int scr_Cols = 0;
int scr_Rows = 0;
std::int32_t* scr_Cells = nullptr;
rectCTy scr_Rects[scr_MAX_RECTS];
int scr_RectCount = 0;
int scr_FpsOn = 0;

namespace {

// The frame-rate overlay's area.
constexpr rectCTy kFpsArea{10, 10, 400, 20};

bool FlipMode() { return gfx_Display && (gfx_Display->flags & gfx_FLAG_FLIP); }

}  // namespace

int scr_Startup() {
  scr_Init();
  return 0;
}

int scr_Init() {
  scr_FreeGrid();
  // A screen the display cannot address (its mode set was refused) gets no cells and no updates.
  const bool fits = gfx_ModeFits(gfx_ScreenW, gfx_ScreenH);
  // Floor division: 800 x 600 gives 25 x 25 cells.
  scr_Cols = fits ? gfx_ScreenW / scr_CELL_W : 0;
  scr_Rows = fits ? gfx_ScreenH / scr_CELL_H : 0;
  const std::size_t cells = static_cast<std::size_t>(scr_Cols) * static_cast<std::size_t>(scr_Rows);
  // At least one cell is allocated, so an empty grid still has a buffer.
  scr_Cells = static_cast<std::int32_t*>(sup_Calloc(std::max<std::size_t>(cells, 1) * sizeof(std::int32_t)));
  scr_ScreenRect = {0, 0, gfx_ScreenW, gfx_ScreenH};
  scr_Enabled = scr_Cells && fits ? gfx_ScreenW * gfx_ScreenH : 0;
  scr_RectCount = 0;
  rectCTy whole = scr_ScreenRect;
  // The whole screen starts dirty, so the first frame shows everything.
  scr_InvalidateRect(&whole, &scr_ScreenRect);
  return 1;
}

void scr_FreeGrid() {
  sup_Free(scr_Cells);
  scr_Cells = nullptr;
  scr_Enabled = 0;
  scr_RectCount = 0;
}

int scr_Invalidate(int x, int y, int w, int h) {
  rectCTy r{x, y, w, h};
  return scr_InvalidateRect(&r, &scr_ScreenRect);
}

int scr_InvalidateRect(rectCTy* r, const rectCTy* clip) {
  if (!scr_Enabled || scr_Cols == 0 || scr_Rows == 0) return 1;
  sup_Rect cut;
  if (!sup_IntersectRect(&cut, {r->x, r->y, r->w, r->h}, {clip->x, clip->y, clip->w, clip->h})) return 1;
  *r = {cut.x, cut.y, cut.w, cut.h};
  // The cut rectangle becomes a range of cells: {40, 30, 50, 10} covers columns 1 to 2 of row 1,
  // and the last column and row are clamped to the grid.
  const int c0 = r->x / scr_CELL_W, c1 = std::min((r->x + r->w - 1) / scr_CELL_W, scr_Cols - 1);
  const int r0 = r->y / scr_CELL_H, r1 = std::min((r->y + r->h - 1) / scr_CELL_H, scr_Rows - 1);
  for (int row = r0; row <= r1; ++row) {
    for (int col = c0; col <= c1; ++col) scr_Cells[row * scr_Cols + col] = 1;
  }
  return 1;
}

void scr_BuildRects() {
  if (!scr_Enabled) return;
  bool previousWholeRow = false;
  bool overflow = false;
  for (int row = 0; row < scr_Rows; ++row) {
    std::int32_t* cells = scr_Cells + row * scr_Cols;
    bool wholeRow = false;
    for (int col = 0; col < scr_Cols;) {
      if (!cells[col]) {
        ++col;
        continue;
      }
      int n = 0;
      while (col + n < scr_Cols && cells[col + n]) cells[col + n++] = 0;
      wholeRow = n == scr_Cols;
      // A full row directly below another full row grows the previous rectangle by one cell
      // height: rows 0 to 2 all dirty give one rectangle 72 pixels high.
      if (wholeRow && previousWholeRow && scr_RectCount > 0) {
        scr_Rects[scr_RectCount - 1].h += scr_CELL_H;
      } else if (scr_RectCount < scr_MAX_RECTS) {
        scr_Rects[scr_RectCount++] = {col * scr_CELL_W, row * scr_CELL_H, n * scr_CELL_W, scr_CELL_H};
      } else {
        overflow = true;  // the list is full: everything goes out as one rectangle below
      }
      col += n;
    }
    previousWholeRow = wholeRow;
  }
  // Flipping shows the whole frame, so the list shrinks to the one rectangle of the whole screen.
  if (overflow || FlipMode()) {
    scr_Rects[0] = scr_ScreenRect;
    scr_RectCount = 1;
  }
}

void scr_RestoreSurfaces() {
  if (!scr_Enabled || !gfx_Display) return;
  gSurfDxdCTy* surfaces[2] = {gfx_Display->back, gfx_Display->primary};
  for (gSurfDxdCTy* s : surfaces) {
    if (s && s->surface && s->surface->IsLost() == plat::dd::DDERR_SURFACELOST) s->Restore();
  }
}

void scr_Present() {
  if (!scr_Enabled || !gfx_Display) return;
  if (scr_FpsOn) gfx_DrawFps(10, 10);
  gSurfDxdCTy* back = gfx_Display->back;
  gSurfDxdCTy* primary = gfx_Display->primary;
  if (!FlipMode() && back && primary) {
    plat::Point origin{0, 0};
    if (!(gfx_Display->flags & gfx_FLAG_FULLSCREEN)) plat::ClientToScreen(gfx_Display->hWnd, &origin);
    // Each rectangle is in back-surface coordinates and lands offset by the window's client
    // origin.
    for (int i = 0; i < scr_RectCount; ++i) back->Draw(primary, origin.x, origin.y, &scr_Rects[i]);
  }
  scr_RectCount = 0;
  if (back) back->Unlock();
  if (primary) primary->Unlock();
  // The flip comes after both surfaces are unlocked.
  if (FlipMode()) gfx_Present();
}

void scr_Update() {
  if (!scr_Enabled) return;
  if (scr_FpsOn) {
    // The overlay's area is flagged before the rectangles are built, so the redrawn text is
    // copied.
    rectCTy area = kFpsArea;
    scr_InvalidateRect(&area, &scr_ScreenRect);
  }
  scr_BuildRects();
  scr_RestoreSurfaces();
  scr_Present();
}
