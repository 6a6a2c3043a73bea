/*
 * Hooks that drive a fixed scene. Update advances a frame counter and the square's position, and
 * records left clicks and Escape from the input poller. Draw repaints only what changed since its
 * last call, tracking what it drew in the g_drawn values. It repaints everything after Init or
 * Invalidate sets g_full. Every fill is clipped to the back surface and marks its rectangle for
 * the screen update.
 */
#include "engine/app/test_scene.h"

#include "engine/app/input.h"
#include "engine/display/display.h"
#include "engine/display/screen.h"
#include "engine/image/img_row.h"
#include "support/helpers.h"

namespace {

app_TestSceneTy g_scene;
bool g_full = true;
int g_drawnSquareX = -1;
int g_drawnClickX = -1, g_drawnClickY = -1;
int g_drawnClicks = -1;


// Nothing is drawn when the rectangle misses the surface; a mark near an edge draws only its
// visible part.
void FillRect(gSurfDxdCTy* back, std::uint32_t colour, int x, int y, int w, int h) {
  sup_Rect cut;
  if (!sup_IntersectRect(&cut, {x, y, w, h}, {0, 0, back->width, back->height})) return;
  rectCTy r{cut.x, cut.y, cut.w, cut.h};
  back->FillColor(&colour, &r);
  scr_Invalidate(r.x, r.y, r.w, r.h);
}

// A grey ramp in an R8G8B8 image, drawn by the software blitters (format conversion included).
void DrawRamp(gSurfDxdCTy* back) {
  imgRowCTy ramp;
  pelFmtCTy format(pel_FMT_R8G8B8, nullptr);
  ramp.SetSize(app_SCENE_PATCH_W, app_SCENE_PATCH_H, &format);
  ramp.Lock(nullptr, img_LOCK_READ_WRITE);
  for (int y = 0; y < app_SCENE_PATCH_H; ++y) {
    for (int x = 0; x < app_SCENE_PATCH_W; ++x) {
      // Pitch counts pixels here: the row offset y * pitch is scaled by 3 bytes along with x.
      std::uint8_t* p = ramp.data + (y * ramp.pitch + x) * 3;
      // x runs from 0 to 63, so the grey goes from 0 to 252 across the patch.
      p[0] = p[1] = p[2] = static_cast<std::uint8_t>(x * 4);
    }
  }
  ramp.Unlock();
  ramp.Draw(back, app_SCENE_PATCH_X[3], app_SCENE_PATCH_Y, nullptr);
}

void PreInit() {}
void Init() { g_full = true; }

void Update() {
  ++g_scene.frames;
  // Eight pixels a frame, wrapping at 512: frame 70 puts the left edge at 560 % 512 = 48.
  g_scene.squareX = (g_scene.frames * 8) % 512;
  if (inp_KeyPressed(plat::VK_LBUTTON) && app_Instance) {
    plat::Point p{inp_CursorX(), inp_CursorY()};
    plat::ScreenToClient(app_Instance->hWnd, &p);
    // In full screen the picture is scaled: the client position is already in board pixels.
    ++g_scene.clicks;
    g_scene.clickX = p.x;
    g_scene.clickY = p.y;
  }
  if (inp_KeyPressed(plat::VK_ESCAPE) && app_Instance) app_Instance->quit = 1;
}

int Draw() {
  ++g_scene.draws;
  if (!gfx_Display || !gfx_Display->back) return 0;
  gSurfDxdCTy* back = gfx_Display->back;
  if (g_full) {
    ++g_scene.fullRedraws;
    FillRect(back, app_SCENE_BACKGROUND, 0, 0, back->width, back->height);
    for (int i = 0; i < 3; ++i) FillRect(back, app_SCENE_PATCH_COLOUR[i], app_SCENE_PATCH_X[i], app_SCENE_PATCH_Y, app_SCENE_PATCH_W, app_SCENE_PATCH_H);
    DrawRamp(back);
    // No drawn value is ever -1, so every part below is drawn again after a full redraw.
    g_drawnSquareX = g_drawnClickX = g_drawnClickY = g_drawnClicks = -1;
    g_full = false;
  }
  if (g_drawnSquareX != g_scene.squareX) {
    // Skipped on the first draw after a full redraw, whose background already covers the old
    // place.
    if (g_drawnSquareX >= 0) FillRect(back, app_SCENE_BACKGROUND, g_drawnSquareX, app_SCENE_SQUARE_Y, app_SCENE_SQUARE, app_SCENE_SQUARE);
    FillRect(back, app_SCENE_SQUARE_COLOUR, g_scene.squareX, app_SCENE_SQUARE_Y, app_SCENE_SQUARE, app_SCENE_SQUARE);
    g_drawnSquareX = g_scene.squareX;
  }
  if (g_scene.clicks != g_drawnClicks) {
    // clickX stays -1 until the first click, so only the counter text is drawn before then.
    if (g_scene.clickX >= 0) {
      FillRect(back, app_SCENE_MARK_COLOUR, g_scene.clickX - app_SCENE_MARK / 2, g_scene.clickY - app_SCENE_MARK / 2, app_SCENE_MARK,
               app_SCENE_MARK);
    }
    gfx_TextOut(10, 40, "CLICKS %d", g_scene.clicks);
    scr_Invalidate(10, 40, 12 * 12, 18);
    g_drawnClicks = g_scene.clicks;
  }
  return 1;
}

void Shutdown() {}
void Invalidate() { g_full = true; }

}  // namespace

app_TestSceneTy& app_TestScene() { return g_scene; }

app_GameHooksTy app_TestSceneHooks() {
  g_scene = app_TestSceneTy{};
  g_full = true;
  app_GameHooksTy hooks;
  hooks.PreInit = &PreInit;
  hooks.Init = &Init;
  hooks.Update = &Update;
  hooks.Draw = &Draw;
  hooks.Shutdown = &Shutdown;
  hooks.Invalidate = &Invalidate;
  return hooks;
}
