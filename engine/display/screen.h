// The screen-update manager: a grid of 32 x 24-pixel cells over the screen in which areas to be
// shown again are flagged; once a frame the dirty cells become rectangles (row runs, whole rows
// merged) that are copied from the back surface to the window, or the frame is flipped.
#pragma once

#include <cstdint>

#include "engine/image/img.h"

inline constexpr int scr_CELL_W = 32;
inline constexpr int scr_CELL_H = 24;
inline constexpr int scr_MAX_RECTS = 1000;

extern int scr_Enabled;  // screen width x height while a grid exists, else 0
extern rectCTy scr_ScreenRect;
extern int scr_Cols;
extern int scr_Rows;
extern std::int32_t* scr_Cells;  // scr_Cols x scr_Rows, row order, 1 dirty
extern rectCTy scr_Rects[scr_MAX_RECTS];
extern int scr_RectCount;
extern int scr_FpsOn;

int scr_Startup();  // 0
int scr_Init();     // 1
void scr_FreeGrid();
int scr_Invalidate(int x, int y, int w, int h);          // 1
int scr_InvalidateRect(rectCTy* r, const rectCTy* clip);  // 1; r becomes r clipped
// Dirty cells to rectangles; the cells are cleared. More rectangles than the list holds give
// the one rectangle of the whole screen.
void scr_BuildRects();
void scr_RestoreSurfaces();
void scr_Present();
void scr_Update();
