/*
 * Owns the single display object and the globals through which the rest of the program reaches it.
 * gfx_Init creates the gDDCTy and installs error tables, box callbacks and surface refill
 * handlers. gfx_SetMode then sets the mode, rebuilds the primary and back surfaces and takes the
 * native pixel layout from the new primary surface. Drawing lands on the back surface and reaches
 * the screen by a flip or by a copy into the primary. gfx_TextOut and gfx_DrawFps write text onto
 * the back surface through its device context, and the resource list and scratch buffer are module
 * state freed at exit.
 */
#include "engine/display/display.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/display/dib_draw.h"
#include "engine/display/sprite_pack.h"
#include "platform/clock.h"
#include "support/memory.h"

namespace dd = plat::dd;

gDDCTy* gfx_Display = nullptr;
dd::Device* gfx_DirectDraw = nullptr;
int gfx_ScreenW = 0;
int gfx_ScreenH = 0;
int gfx_Bpp = 0;
int gfx_BytesPerPel = 0;
// Starts as 5-6-5; gfx_InitPixelFormat resets it, and may replace it, after each mode set.
gfx_PixelLayout gfx_Layout = {{0xF800, 0x07E0, 0x001F}, {11, 5, 0}, {3, 2, 3}};
std::uint32_t gfx_TextColor = 0x00FFFFFF;
std::uint32_t gfx_TextBkColor = 0;

namespace {

constexpr gfx_PixelLayout kLayout565 = {{0xF800, 0x07E0, 0x001F}, {11, 5, 0}, {3, 2, 3}};

bool g_initialised = false;

// The frame-rate overlay.
struct FpsState {
  std::uint32_t since = 0;  // milliseconds of the last measurement
  unsigned frames = 0;
  char text[256] = {};
};
FpsState g_fps;

sup_Array* g_resources = nullptr;
void* g_scratch = nullptr;

// Raises the result as an error and passes the outcome of the raise through sup_BreakOnRetry.
int Report(dd::Result r) { return sup_BreakOnRetry(sup_Raise(r)); }

plat::WindowHandle OwnerWindow() { return gfx_GetHwnd(); }
void Nothing() {}
void NothingAfter(int) {}
// Message boxes get the display's window as their owner; the other hooks do nothing.
const sup_BoxCallbacks kBoxCallbacks = {&OwnerWindow, &Nothing, &Nothing, &Nothing, &NothingAfter};

}  // namespace

gCTy::~gCTy() = default;

gDDCTy::~gDDCTy() = default;

// ---- gDDCTy ----

void gDDCTy::CreateDirectDraw() {
  // The device is made once, and its cooperative level comes from the flags in force at that
  // moment; later mode sets do not change the level.
  if (dd) return;
  if (dd::Result r = dd::CreateDevice(&dd)) {
    Report(r);
    return;
  }
  const std::uint32_t level = (flags & gfx_FLAG_FULLSCREEN)
                                  ? dd::DDSCL_FULLSCREEN | dd::DDSCL_EXCLUSIVE | dd::DDSCL_ALLOWMODEX
                                  : dd::DDSCL_NORMAL;
  if (dd::Result r = dd->SetCooperativeLevel(hWnd, level)) Report(r);
  gfx_DirectDraw = dd;
}

void gDDCTy::SetMode(int w, int h, int bpp, int, std::uint32_t newFlags) {
  if (newFlags & gfx_FLAG_FLIP) newFlags |= gfx_FLAG_FULLSCREEN;
  // Leaving full screen goes through ReleaseSurfaces, so the desktop mode is restored; any other
  // change only frees the clipper and both surfaces, the back surface first.
  if ((flags & gfx_FLAG_FULLSCREEN) && !(newFlags & gfx_FLAG_FULLSCREEN)) {
    ReleaseSurfaces();
  } else {
    if (clipper) {
      clipper->Release();
      clipper = nullptr;
    }
    delete back;
    back = nullptr;
    delete primary;
    primary = nullptr;
  }
  flags = newFlags;
  width = w;
  height = h;
  CreateDirectDraw();
  if (!dd) return;
  if (flags & gfx_FLAG_FULLSCREEN) {
    if (dd::Result r = dd->SetDisplayMode(w, h, bpp)) Report(r);
  } else if (!gfx_ModeFits(w, h)) {
    // The mode a full screen would refuse; the window keeps its size.
    Report(dd::DDERR_INVALIDMODE);
  } else if (hWnd) {
    plat::Rect r;
    plat::GetWindowRect(hWnd, &r);
    // The client area is set to w x h, and AdjustWindowRectEx grows it by the frame, so the outer
    // size leaves a w x h client; SWP_NOMOVE keeps the position.
    r.right = r.left + w;
    r.bottom = r.top + h;
    plat::AdjustWindowRectEx(&r, plat::GetWindowLong(hWnd, plat::GWL_STYLE), plat::WS_EX_APPWINDOW);
    plat::SetWindowPos(hWnd, 0, 0, r.Width(), r.Height(), plat::SWP_NOMOVE);
  }
  CreateSurfaces();
  // Windowed displays always get a clipper bound to the window; full-screen ones get one only with
  // gfx_FLAG_CLIPPER.
  if (!(flags & gfx_FLAG_FULLSCREEN) || (flags & gfx_FLAG_CLIPPER)) {
    if (dd::Result r = dd->CreateClipper(&clipper)) {
      Report(r);
    } else {
      if (dd::Result r2 = clipper->SetHWnd(hWnd)) Report(r2);
      if (primary && primary->surface) {
        if (dd::Result r3 = primary->surface->SetClipper(clipper)) Report(r3);
      }
    }
  }
}

void gDDCTy::CreateSurfaces() {
  primary = new gSurfDxdCTy;
  // With flipping, the back surface is the primary's own back buffer; otherwise it is a separate
  // off-screen surface that Present copies.
  if ((flags & gfx_FLAG_FULLSCREEN) && (flags & gfx_FLAG_FLIP)) {
    primary->CreatePrimary(width, height, 2);
    back = primary->GetBackBuffer();
  } else {
    primary->CreatePrimary(width, height, 0);
    back = new gSurfDxdCTy;
    if (flags & gfx_FLAG_VIDMEM) {
      // sup_Catch returns nonzero when the creation raised.
      if (sup_Catch([&] { back->CreateOffscreen(width, height, 1); }) != 0) {
        // No room in video memory: system memory instead, without a word to the user.
        sup_ClearError();
        back->CreateOffscreen(width, height, 0);
      }
    } else {
      back->CreateOffscreen(width, height, 0);
    }
  }
  // The back surface starts black.
  back->FillAll(0);
}

void gDDCTy::ReleaseSurfaces() {
  if (dd && (flags & gfx_FLAG_FULLSCREEN)) dd->RestoreDisplayMode();
  if (clipper) {
    clipper->Release();
    clipper = nullptr;
  }
  delete back;  // a flip chain's back buffer first: its surface belongs to the primary
  back = nullptr;
  delete primary;
  primary = nullptr;
}

void gDDCTy::Release() {
  ReleaseSurfaces();
  if (dd) dd->Release();
  dd = nullptr;
  gfx_DirectDraw = nullptr;
}

void gDDCTy::Present() {
  if (!primary || !back) return;
  if (flags & gfx_FLAG_FLIP) {
    primary->Flip();
    return;
  }
  // In a window the back surface is copied to the screen position of the client area; in full
  // screen it is copied to the corner.
  plat::Point origin{0, 0};
  if (!(flags & gfx_FLAG_FULLSCREEN)) plat::ClientToScreen(hWnd, &origin);
  const rectCTy whole{0, 0, back->width, back->height};
  back->Draw(primary, origin.x, origin.y, &whole);
}

// ---- gfx_ functions ----

bool gfx_ModeFits(int width, int height) {
  return width > 0 && height > 0 && width <= dd::kMaxSurfaceSide && height <= dd::kMaxSurfaceSide;
}

int gfx_Init(plat::WindowHandle window, std::uint32_t flags, int width, int height, int bpp) {
  // gfx_Display survives re-initialisation, and only gfx_Shutdown deletes it; the function returns
  // 0 whatever the mode set did.
  if (!gfx_Display) gfx_Display = new gDDCTy;
  sup_PushFile(&gfx_DDErrTable);
  sup_SetBoxCallbacks(&kBoxCallbacks);
  gfx_Display->SetWindow(window);
  gfx_SetRefillHandlers(&gfx_RefillFromBmp, &pak_RefillSurface);
  gfx_SetMode(flags, width, height, bpp);
  g_initialised = true;
  return 0;
}

int gfx_SetMode(std::uint32_t flags, int width, int height, int bpp) {
  gfx_Display->SetMode(width, height, bpp, 0, flags);
  // The pixel format is read after the mode set, from the new primary surface.
  gfx_InitPixelFormat(bpp);
  gfx_TextColor = 0x00FFFFFF;
  gfx_ScreenW = width;
  gfx_ScreenH = height;
  // A change of mode loses every surface; the others come back now, their content to be redrawn.
  if (gfx_DirectDraw) gfx_DirectDraw->RestoreAllSurfaces();
  return 1;
}

void gfx_Shutdown() {
  if (!g_initialised) return;
  gfx_Display->Release();
  delete gfx_Display;
  gfx_Display = nullptr;
  g_initialised = false;
  // Resetting the overlay restarts the frame count and empties its text.
  g_fps = FpsState{};
}

bool gfx_Ready() {
  return gfx_DirectDraw && gfx_Display && gfx_Display->primary && gfx_Display->primary->surface &&
         gfx_Display->back && gfx_Display->back->surface;
}

void gfx_Present() {
  if (gfx_Display) gfx_Display->Present();
}

plat::WindowHandle gfx_GetHwnd() { return gfx_Display ? gfx_Display->hWnd : nullptr; }

void gfx_InitPixelFormat(int bpp) {
  gfx_Layout = kLayout565;
  // A depth other than 0 or 16 is only recorded, and the layout stays 5-6-5; for 0 or 16, the
  // depth and masks come from the primary surface.
  if (bpp != 0 && bpp != 16) {
    gfx_Bpp = bpp;
  } else {
    dd::PixelFormat pf;
    if (gfx_Display && gfx_Display->primary && gfx_Display->primary->surface) {
      if (dd::Result r = gfx_Display->primary->surface->GetPixelFormat(&pf)) Report(r);
    }
    gfx_Bpp = static_cast<int>(pf.bitCount);
    const std::uint32_t masks[3] = {pf.redMask, pf.greenMask, pf.blueMask};
    // A layout with an empty channel cannot be described: the 5-6-5 defaults stay.
    if (gfx_Bpp == 16 && masks[0] && masks[1] && masks[2]) {
      for (int c = 0; c < 3; ++c) {
        gfx_Layout.mask[c] = static_cast<std::uint16_t>(masks[c]);
        int shift = 0;
        while (!((masks[c] >> shift) & 1)) ++shift;
        gfx_Layout.shift[c] = shift;
        // The mask is shifted down, then moved left until its top bit reaches bit 7, and the steps
        // count the bits an 8-bit channel loses: 0x3F takes two steps, so green loses 2, and 0x1F
        // loses 3.
        std::uint8_t low = static_cast<std::uint8_t>(masks[c] >> shift);
        int loss = 0;
        while (!(low & 0x80)) {
          low = static_cast<std::uint8_t>(low << 1);
          ++loss;
        }
        gfx_Layout.loss[c] = loss;
      }
    }
  }
  // Rounded up: 15 bits give 2 bytes, and 24 give 3.
  gfx_BytesPerPel = (gfx_Bpp + 7) / 8;
}

std::uint16_t gfx_RgbToNative(std::uint32_t c) {
  const std::uint32_t channel[3] = {c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF};
  std::uint32_t v = 0;
  // Each 8-bit channel drops its low loss bits and moves to its shift; white 0x00FFFFFF becomes
  // 0xF800 | 0x07E0 | 0x001F = 0xFFFF in 5-6-5.
  for (int i = 0; i < 3; ++i) v |= (channel[i] >> gfx_Layout.loss[i]) << gfx_Layout.shift[i];
  return static_cast<std::uint16_t>(v);
}

std::uint32_t gfx_PelFmtFromDDPF(const dd::PixelFormat& f) {
  constexpr std::uint32_t indexed =
      dd::DDPF_PALETTEINDEXED1 | dd::DDPF_PALETTEINDEXED4 | dd::DDPF_PALETTEINDEXEDTO8 | dd::DDPF_PALETTEINDEXED8;
  // Any palette-indexed format counts as 8-bit indices. RGB formats are told apart by depth, and
  // 16-bit ones by the green mask: six bits for 5-6-5, five for 1-5-5-5.
  if (f.flags & indexed) return pel_FMT_P8;
  if (!(f.flags & dd::DDPF_RGB)) return 0;
  if (f.bitCount == 32) return pel_FMT_X8R8G8B8;
  if (f.bitCount == 24) return pel_FMT_R8G8B8;
  if (f.bitCount == 16 && f.greenMask == 0x07E0) return pel_FMT_R5G6B5;
  if (f.bitCount == 16 && f.greenMask == 0x03E0) return pel_FMT_X1R5G5B5;
  return 0;
}

void gfx_TextOut(int x, int y, const char* format, ...) {
  char text[128] = {};
  if (format) {
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // A failed or truncated format leaves the text empty, so a long text is never shown in part.
    if (n < 0 || n >= static_cast<int>(sizeof text)) text[0] = '\0';
  }
  if (!gfx_Display || !gfx_Display->back) return;
  dd::DeviceContext* dc = gfx_Display->back->GetDC();
  if (!dc) return;
  dc->SetTextColor(gfx_TextColor);
  dc->SetBkColor(gfx_TextBkColor);
  dc->TextOut(x, y, text, static_cast<int>(std::strlen(text)));
  gfx_Display->back->ReleaseDC(dc);
}

void gfx_DrawFps(int x, int y) {
  // The first call after a reset starts the clock.
  if (g_fps.frames == 0) g_fps.since = plat::TickCount();
  // After 11 frames the rate is taken: 11 frames in 500 ms give f = 11 * 10000 / 500 = 220, shown
  // as 22.0. The first field is the elapsed time in hundredths of a second, and V_M is the video
  // memory in use.
  if (g_fps.frames > 10) {
    const std::uint32_t now = plat::TickCount();
    const std::uint32_t elapsed = now - g_fps.since;
    g_fps.since = now;
    // A zero interval keeps the previous text instead of dividing by zero.
    if (elapsed != 0) {
      dd::Caps caps;
      if (gfx_DirectDraw) gfx_DirectDraw->GetCaps(&caps);
      const unsigned f = g_fps.frames * 10000u / elapsed;
      std::snprintf(g_fps.text, sizeof g_fps.text, " %3d %5d.%1d  V_M = %d", static_cast<int>(elapsed / 10),
                    static_cast<int>(f / 10), static_cast<int>(f % 10),
                    static_cast<int>(caps.vidMemTotal - caps.vidMemFree));
    }
    // The count restarts at 0, and the increment below makes this frame the first of the next
    // interval; since is not taken again, because frames is then no longer 0.
    g_fps.frames = 0;
  }
  gfx_TextOut(x, y, "%s", g_fps.text);
  ++g_fps.frames;
}

const char* gfx_FpsText() { return g_fps.text; }

// ---- Resource list and scratch buffer ----

void res_Init() {
  // Made once; later calls keep the existing list.
  if (!g_resources) g_resources = sup_ArrayCreate(nullptr, 10, 16, 10);
}

void res_Shutdown() {
  if (g_resources) sup_ArrayFree(g_resources);
  g_resources = nullptr;
}

void app_FreeScratch() {
  sup_Free(g_scratch);
  g_scratch = nullptr;
}
