// The surface service: a small DirectDraw-like device with surfaces in system memory in the
// display's pixel format (R5G6B5 unless another desktop format or display mode is chosen), colour
// fills, copies with a source colour key, stretching (or "unsupported"), flip chains, lost
// surfaces and their restoring, and device contexts with a small text renderer. Result codes
// keep DirectDraw's numeric values, since the engine words them through its message table.
//
// What is written into a primary surface is shown in the cooperative window: in a window the
// primary's coordinates are screen coordinates, clipped to the window's client area; with a
// display mode set (full screen) they start at the client area's origin.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/gui.h"

namespace plat::dd {

using Result = std::int32_t;
constexpr Result Code(std::uint32_t bits) { return static_cast<Result>(bits); }

inline constexpr Result DD_OK = 0;
inline constexpr Result DDERR_GENERIC = Code(0x80004005);
inline constexpr Result DDERR_UNSUPPORTED = Code(0x80004001);
inline constexpr Result DDERR_OUTOFMEMORY = Code(0x8007000E);
inline constexpr Result DDERR_INVALIDPARAMS = Code(0x80070057);
inline constexpr Result DDERR_CURRENTLYNOTAVAIL = Code(0x88760028);
inline constexpr Result DDERR_INVALIDMODE = Code(0x88760078);
// The largest width or height of a surface or a display mode.
inline constexpr int kMaxSurfaceSide = 16384;
inline constexpr Result DDERR_INVALIDOBJECT = Code(0x88760082);
inline constexpr Result DDERR_INVALIDPIXELFORMAT = Code(0x88760091);
inline constexpr Result DDERR_INVALIDRECT = Code(0x88760096);
inline constexpr Result DDERR_NOCOLORKEY = Code(0x887600D7);
inline constexpr Result DDERR_NOEXCLUSIVEMODE = Code(0x887600E1);
inline constexpr Result DDERR_NOTFOUND = Code(0x887600FF);
inline constexpr Result DDERR_NOSTRETCHHW = Code(0x88760136);
inline constexpr Result DDERR_OUTOFVIDEOMEMORY = Code(0x8876017C);
inline constexpr Result DDERR_SURFACEBUSY = Code(0x887601AE);
inline constexpr Result DDERR_SURFACELOST = Code(0x887601C2);
inline constexpr Result DDERR_WASSTILLDRAWING = Code(0x8876021C);
inline constexpr Result DDERR_PRIMARYSURFACEALREADYEXISTS = Code(0x88760234);
inline constexpr Result DDERR_NOTFLIPPABLE = Code(0x88760246);
inline constexpr Result DDERR_NOTLOCKED = Code(0x88760248);
inline constexpr Result DDERR_CANTCREATEDC = Code(0x88760249);
inline constexpr Result DDERR_WRONGMODE = Code(0x8876024B);
inline constexpr Result DDERR_IMPLICITLYCREATED = Code(0x8876024C);
inline constexpr Result DDERR_DCALREADYCREATED = Code(0x8876026C);

// Cooperative levels.
inline constexpr std::uint32_t DDSCL_FULLSCREEN = 0x01;
inline constexpr std::uint32_t DDSCL_NORMAL = 0x08;
inline constexpr std::uint32_t DDSCL_EXCLUSIVE = 0x10;
inline constexpr std::uint32_t DDSCL_ALLOWMODEX = 0x40;

// Surface capabilities.
inline constexpr std::uint32_t DDSCAPS_BACKBUFFER = 0x4;
inline constexpr std::uint32_t DDSCAPS_COMPLEX = 0x8;
inline constexpr std::uint32_t DDSCAPS_FLIP = 0x10;
inline constexpr std::uint32_t DDSCAPS_FRONTBUFFER = 0x20;
inline constexpr std::uint32_t DDSCAPS_OFFSCREENPLAIN = 0x40;
inline constexpr std::uint32_t DDSCAPS_PRIMARYSURFACE = 0x200;
inline constexpr std::uint32_t DDSCAPS_SYSTEMMEMORY = 0x800;
inline constexpr std::uint32_t DDSCAPS_VIDEOMEMORY = 0x4000;
inline constexpr std::uint32_t DDSCAPS_NONLOCALVIDMEM = 0x8000000;
inline constexpr std::uint32_t DDSCAPS_LOCALVIDMEM = 0x10000000;

// Which fields of a surface description are given.
inline constexpr std::uint32_t DDSD_CAPS = 0x1;
inline constexpr std::uint32_t DDSD_HEIGHT = 0x2;
inline constexpr std::uint32_t DDSD_WIDTH = 0x4;
inline constexpr std::uint32_t DDSD_BACKBUFFERCOUNT = 0x20;

// Pixel format flags.
inline constexpr std::uint32_t DDPF_PALETTEINDEXED4 = 0x8;
inline constexpr std::uint32_t DDPF_PALETTEINDEXEDTO8 = 0x10;
inline constexpr std::uint32_t DDPF_PALETTEINDEXED8 = 0x20;
inline constexpr std::uint32_t DDPF_RGB = 0x40;
inline constexpr std::uint32_t DDPF_PALETTEINDEXED1 = 0x800;

// Blt flags and colour-key kinds.
inline constexpr std::uint32_t DDBLT_COLORFILL = 0x400;
inline constexpr std::uint32_t DDBLT_KEYSRC = 0x8000;
inline constexpr std::uint32_t DDCKEY_SRCBLT = 0x8;

struct PixelFormat {
  std::uint32_t flags = 0;
  std::uint32_t bitCount = 0;
  std::uint32_t redMask = 0, greenMask = 0, blueMask = 0;
};

struct SurfaceDesc {
  std::uint32_t flags = 0;  // DDSD_*
  int width = 0, height = 0;
  std::uint32_t caps = 0;   // DDSCAPS_*
  int backBufferCount = 0;
  PixelFormat format;       // filled by GetSurfaceDesc
};

struct Caps {
  std::uint32_t vidMemTotal = 0;
  std::uint32_t vidMemFree = 0;
};

class Device;
class Surface;
namespace headless {
void LoseAllSurfaces();
}

// A clipper that limits blits into a primary surface to a window's client area.
class Clipper {
 public:
  Result SetHWnd(WindowHandle window);
  void Release();

 private:
  friend class Device;
  friend class Surface;
  Clipper() = default;
  WindowHandle window_ = nullptr;
};

// A device context over a surface: text in a small fixed font, 12 x 18 pixels a character.
class DeviceContext {
 public:
  void SetTextColor(std::uint32_t colorref) { text_ = colorref; }
  void SetBkColor(std::uint32_t colorref) { back_ = colorref; }
  void SetViewportOrg(int x, int y) {
    originX_ = x;
    originY_ = y;
  }
  // Draws length characters at (x, y) on an opaque background; clipped to the surface.
  bool TextOut(int x, int y, const char* text, int length);
  // GDI's SetDIBitsToDevice with DIB_RGB_COLORS: the w x h rectangle at (x, y) shows the packed
  // DIB's pixels from source column srcX and source row srcY, rows counted from the picture's
  // bottom; bits hold lines rows from scan line startScan. info is the DIB's 40-byte header and
  // its colour table; 8-, 24- and 32-bit plain DIBs. Clipped to the picture and the surface.
  // Returns the number of rows set.
  int SetDIBitsToDevice(int x, int y, int w, int h, int srcX, int srcY, int startScan, int lines, const void* bits,
                        const void* info);
  static constexpr int kCellWidth = 12;
  static constexpr int kCellHeight = 18;

 private:
  friend class Surface;
  Surface* surface_ = nullptr;
  std::uint32_t text_ = 0;
  std::uint32_t back_ = 0xFFFFFF;
  int originX_ = 0, originY_ = 0;
  Rect touched_;
  bool anything_ = false;
};

class Surface {
 public:
  // Pixels of the whole surface; the surface stays locked until Unlock.
  Result Lock(std::uint8_t** pixels, int* pitchBytes);
  Result Unlock();
  // Colour fill (DDBLT_COLORFILL, fill value in the surface's format) or copy from source
  // (DDBLT_KEYSRC skips source pixels equal to the source's colour key). Null rectangles mean
  // the whole surface; different sizes stretch when the device can.
  Result Blt(const Rect* dst, Surface* source, const Rect* srcRect, std::uint32_t flags, std::uint32_t fill);
  Result Flip();
  Result IsLost();
  Result Restore();
  Result GetPixelFormat(PixelFormat* out);
  Result GetSurfaceDesc(SurfaceDesc* out);
  Result GetDC(DeviceContext** out);
  Result ReleaseDC(DeviceContext* dc);
  Result SetColorKey(std::uint32_t kind, std::uint32_t low, std::uint32_t high);
  // Calls visit for each attached back buffer until it returns false.
  Result EnumAttachedSurfaces(const std::function<bool(Surface*)>& visit);
  Result SetClipper(Clipper* clipper);
  // Releases the surface (a primary surface also releases its back buffers).
  void Release();

  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  friend class Device;
  friend class DeviceContext;
  friend class Clipper;
  friend void headless::LoseAllSurfaces();
  Surface() = default;
  // Hands the area to the window (a flip hands on the whole picture, changed or not).
  void Present(const Rect& area, bool whole = false);
  Result Check() const;
  Result Consume(int op) const;

  Device* device_ = nullptr;
  SurfaceDesc desc_;
  PixelFormat format_;
  int width_ = 0, height_ = 0, bpp_ = 2, pitch_ = 0;
  std::uint8_t* memory_ = nullptr;
  std::uint64_t videoBytes_ = 0;
  bool lost_ = false;
  bool locked_ = false;
  bool keyOn_ = false;
  std::uint32_t key_ = 0;
  Surface* frontOf_ = nullptr;  // the primary that owns this back buffer
  Surface* chain_[3] = {nullptr, nullptr, nullptr};
  int chainCount_ = 0;
  Clipper* clipper_ = nullptr;
  DeviceContext dc_;
  bool dcOut_ = false;
};

class Device {
 public:
  ~Device();
  Result SetCooperativeLevel(WindowHandle window, std::uint32_t flags);
  // Full screen: the window covers the desktop in this mode until RestoreDisplayMode. Every
  // surface is lost by a change of mode.
  Result SetDisplayMode(int width, int height, int bitsPerPixel);
  Result RestoreDisplayMode();
  Result CreateSurface(const SurfaceDesc& desc, Surface** out);
  Result CreateClipper(Clipper** out);
  Result GetCaps(Caps* out);
  Result RestoreAllSurfaces();
  void Release();

 private:
  friend class Surface;
  friend class Clipper;
  friend void headless::LoseAllSurfaces();
  friend Result CreateDevice(Device** out);
  Device() = default;
  void LoseAll();
  void Forget(Surface* surface);
  PixelFormat CurrentFormat() const;

  WindowHandle window_ = nullptr;
  std::uint32_t level_ = 0;
  bool modeSet_ = false;
  int modeW_ = 0, modeH_ = 0, modeBpp_ = 0;
  Rect savedDesktop_, savedWork_;
  std::uint64_t videoUsed_ = 0;
  Surface* primary_ = nullptr;
  std::vector<Surface*> surfaces_;
  std::vector<Clipper*> clippers_;
};

Result CreateDevice(Device** out);

// The desktop's pixel format in a window: 16 bits 5-6-5 (the default), 15 (5-5-5), 24 or 32;
// also from ENGINE_DESKTOP_BPP at the first device creation.
void SetDesktopBits(int bitsPerPixel);
int DesktopBits();

namespace headless {

enum class Op { CreateSurface, Lock, Blt, Flip, GetDC, ReleaseDC, Restore, SetColorKey, Unlock, Enum, SetMode };
// The next count calls of op fail with code (a lost or busy result behaves as such).
void FailNext(Op op, Result code, int count = 1);
// Every surface of every device is lost (as when another program takes the display).
void LoseAllSurfaces();
// Video memory of the device (default 16 MiB).
void SetVideoMemory(std::uint64_t bytes);
void SetStretchSupported(bool supported);
// Pictures handed to a window since the last reset (each blit, fill or flip into a primary).
int PresentCount();
// Forgets injected failures and settings, and the present count.
void ResetSurfaces();

}  // namespace headless
}  // namespace plat::dd
