// The display: one gDDCTy over the surface service, with a primary surface and the back surface
// into which the whole program draws; the gfx_ functions are the rest of the program's way to it
// (start-up, mode changes, presenting, the native 16-bit layout, text on the back surface and the
// frame-rate figures). The screen-update manager (screen.h) decides what reaches the window.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/display/surface.h"
#include "platform/ddraw.h"
#include "platform/gui.h"
#include "support/errors.h"

// Display mode flags.
inline constexpr std::uint32_t gfx_FLAG_FULLSCREEN = 1;
inline constexpr std::uint32_t gfx_FLAG_VIDMEM = 2;
inline constexpr std::uint32_t gfx_FLAG_FLIP = 4;  // implies full screen
inline constexpr std::uint32_t gfx_FLAG_CLIPPER = 8;

class gCTy {
 public:
  virtual ~gCTy();
  virtual void SetWindow(plat::WindowHandle window) = 0;
  virtual void Release() = 0;
  virtual void SetMode(int width, int height, int bpp, int refresh, std::uint32_t flags) = 0;
  virtual void Present() = 0;
};

class gDDCTy : public gCTy {
 public:
  gDDCTy() = default;
  gDDCTy(const gDDCTy&) = delete;
  gDDCTy& operator=(const gDDCTy&) = delete;
  ~gDDCTy() override;

  void SetWindow(plat::WindowHandle window) override { hWnd = window; }
  void Release() override;
  void SetMode(int width, int height, int bpp, int refresh, std::uint32_t flags) override;
  void Present() override;

  void CreateDirectDraw();
  void CreateSurfaces();
  void ReleaseSurfaces();

  gSurfDxdCTy* primary = nullptr;
  gSurfDxdCTy* back = nullptr;
  plat::WindowHandle hWnd = nullptr;
  int width = 0;
  int height = 0;
  std::uint32_t flags = 0;
  plat::dd::Device* dd = nullptr;
  plat::dd::Clipper* clipper = nullptr;
};

// The native 16-bit layout: masks, shifts (lowest bit of each channel) and losses (8 minus the
// channel's width), in the order red, green, blue.
struct gfx_PixelLayout {
  std::uint16_t mask[3];
  int shift[3];
  int loss[3];
};

extern gDDCTy* gfx_Display;
extern plat::dd::Device* gfx_DirectDraw;
extern int gfx_ScreenW;
extern int gfx_ScreenH;
extern int gfx_Bpp;
extern int gfx_BytesPerPel;
extern gfx_PixelLayout gfx_Layout;
extern std::uint32_t gfx_TextColor;    // COLORREF, white after every mode set
extern std::uint32_t gfx_TextBkColor;  // COLORREF, black, drawn opaque

// The words of the DirectDraw results (119 rows), put at the head of the message tables by
// gfx_Init.
extern sup_MsgTable gfx_DDErrTable;
std::size_t gfx_DDErrCount();

// A screen size that the display can address: 1 to dd::kMaxSurfaceSide pixels each way, so
// that products of the sizes (cells, pixels, bytes) stay far inside int.
bool gfx_ModeFits(int width, int height);

int gfx_Init(plat::WindowHandle window, std::uint32_t flags, int width, int height, int bpp);  // 0
int gfx_SetMode(std::uint32_t flags, int width, int height, int bpp);                           // 1
void gfx_Shutdown();
// Whether the display is set up: its surface service, primary surface and back surface exist.
bool gfx_Ready();
void gfx_Present();
plat::WindowHandle gfx_GetHwnd();
void gfx_InitPixelFormat(int bpp);
// A COLORREF (red in the low byte) as a pixel of the native 16-bit layout, whatever gfx_Bpp is.
std::uint16_t gfx_RgbToNative(std::uint32_t colorref);
// The pel format id of a surface pixel format; 0 when none fits.
std::uint32_t gfx_PelFmtFromDDPF(const plat::dd::PixelFormat& format);
// printf-style text on the back surface; a text of 128 characters or more draws nothing.
void gfx_TextOut(int x, int y, const char* format, ...) __attribute__((format(printf, 3, 4)));
// The frame-rate figures, measured every 11 frames, drawn at (x, y).
void gfx_DrawFps(int x, int y);
// The overlay's current text (empty until the first measurement).
const char* gfx_FpsText();

// The shell's resource list and scratch buffer (created at start, freed at exit).
void res_Init();
void res_Shutdown();
void app_FreeScratch();
