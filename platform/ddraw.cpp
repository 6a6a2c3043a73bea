/*
 * Emulates a DirectDraw-style display device in memory: each surface is a heap pixel buffer in the
 * device's current pixel format. Blt, Unlock, Flip and ReleaseDC hand the area they changed to the
 * device's window through Present. A device tracks its surfaces, clippers, display mode and the
 * video memory charged to its surfaces. Changing or restoring the mode marks every surface lost,
 * and Restore refills it with kLostContent. Process-wide state (the device list, the desktop depth
 * and a mutex-guarded fault table) lets the headless functions fail chosen operations, shrink
 * video memory, refuse stretching and count presents.
 */
#include "platform/ddraw.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "platform/backend.h"

namespace plat::dd {
namespace {

constexpr int kMaxSide = kMaxSurfaceSide;
constexpr std::uint8_t kLostContent = 0xCD;  // what a restored surface holds until redrawn

// Read and written only under g_faultMutex: queued failures per operation, the video memory budget
// CreateSurface charges against and GetCaps reports, whether stretched blits are allowed, and how
// many presents reached a window.
struct Faults {
  std::map<int, std::pair<Result, int>> next;  // op -> code, remaining count
  std::uint64_t videoMemory = 16u << 20;
  bool stretch = true;
  int presents = 0;
};

std::mutex g_faultMutex;
Faults g_faults;
// Every live device: CreateDevice adds it and the destructor removes it, so Clipper::Release and
// headless::LoseAllSurfaces can reach the surfaces of all of them.
std::vector<Device*> g_devices;
int g_desktopBits = 0;  // 0: not chosen yet

// Returns the queued code for op and uses up one of its count, erasing the entry at zero; with
// nothing queued it returns DD_OK, which the callers' if-with-initialiser treats as no failure.
// FailNext(op, code, 2) fails the next two calls and lets the third proceed.
Result Injected(headless::Op op) {
  std::lock_guard lock(g_faultMutex);
  auto it = g_faults.next.find(static_cast<int>(op));
  if (it == g_faults.next.end() || it->second.second <= 0) return DD_OK;
  Result code = it->second.first;
  if (--it->second.second == 0) g_faults.next.erase(it);
  return code;
}

// 15 is 5-5-5 in a 16-bit pixel, 24 and 32 share 8-8-8 masks, 8 is palette-indexed with no masks,
// and every other value, 16 included, gives 5-6-5.
PixelFormat FormatForBits(int bits) {
  switch (bits) {
    case 8: return {DDPF_RGB | DDPF_PALETTEINDEXED8, 8, 0, 0, 0};
    case 15: return {DDPF_RGB, 16, 0x7C00, 0x03E0, 0x001F};
    case 24: return {DDPF_RGB, 24, 0xFF0000, 0x00FF00, 0x0000FF};
    case 32: return {DDPF_RGB, 32, 0xFF0000, 0x00FF00, 0x0000FF};
    default: return {DDPF_RGB, 16, 0xF800, 0x07E0, 0x001F};
  }
}

bool SameFormat(const PixelFormat& a, const PixelFormat& b) {
  return a.flags == b.flags && a.bitCount == b.bitCount && a.redMask == b.redMask && a.greenMask == b.greenMask &&
         a.blueMask == b.blueMask;
}

// Keeps as many top bits of the 8-bit channel as the mask has and moves them to the mask's lowest
// bit: for green 0x07E0 (six bits from bit 5) and 0xFF, 0xFF >> 2 = 0x3F, shifted by 5 gives
// 0x07E0. A zero mask, as in the 8-bit format, yields 0, so every colour there becomes 0.
std::uint32_t Channel(std::uint32_t value8, std::uint32_t mask) {
  if (!mask) return 0;
  int shift = std::countr_zero(mask);
  int bits = std::popcount(mask);
  return ((value8 >> (8 - std::min(bits, 8))) << shift) & mask;
}

// A Windows COLORREF (red in the low byte) in the pixel format's own layout.
std::uint32_t NativeColour(const PixelFormat& f, std::uint32_t colorref) {
  return Channel(colorref & 0xFF, f.redMask) | Channel((colorref >> 8) & 0xFF, f.greenMask) |
         Channel((colorref >> 16) & 0xFF, f.blueMask);
}

std::uint32_t LoadPixel(const std::uint8_t* p, int bpp) {
  std::uint32_t v = 0;
  std::memcpy(&v, p, static_cast<std::size_t>(bpp));
  return v;
}

void StorePixel(std::uint8_t* p, int bpp, std::uint32_t v) { std::memcpy(p, &v, static_cast<std::size_t>(bpp)); }

Rect Intersect(const Rect& a, const Rect& b) {
  Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.left >= r.right || r.top >= r.bottom) return {};
  return r;
}

bool Empty(const Rect& r) { return r.left >= r.right || r.top >= r.bottom; }

bool Inside(const Rect& r, int w, int h) {
  return r.left >= 0 && r.top >= 0 && r.right <= w && r.bottom <= h && r.left <= r.right && r.top <= r.bottom;
}

// Glyphs of the device-context font: 5 x 7, one byte per row, bit 4 the leftmost column;
// characters 32 to 96 and 123 to 126 (lower-case letters use the capitals).
constexpr std::uint8_t kGlyphs[][7] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04},
    {0x0A, 0x0A, 0x0A, 0x00, 0x00, 0x00, 0x00}, {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A},
    {0x04, 0x0F, 0x14, 0x0E, 0x05, 0x1E, 0x04}, {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03},
    {0x0C, 0x12, 0x14, 0x08, 0x15, 0x12, 0x0D}, {0x0C, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00},
    {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}, {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08},
    {0x00, 0x04, 0x15, 0x0E, 0x15, 0x04, 0x00}, {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}, {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}, {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00},
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}, {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x04, 0x08},
    {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02}, {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00},
    {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}, {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04},
    {0x0E, 0x11, 0x01, 0x0D, 0x15, 0x15, 0x0E}, {0x0E, 0x11, 0x11, 0x11, 0x1F, 0x11, 0x11},
    {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}, {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E},
    {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}, {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F},
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}, {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F},
    {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}, {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11},
    {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}, {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11},
    {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}, {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},
    {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}, {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D},
    {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}, {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E},
    {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}, {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E},
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}, {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A},
    {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}, {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04},
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}, {0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E},
    {0x00, 0x10, 0x08, 0x04, 0x02, 0x01, 0x00}, {0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E},
    {0x04, 0x0A, 0x11, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F},
    {0x08, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00}, {0x02, 0x04, 0x04, 0x08, 0x04, 0x04, 0x02},
    {0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}, {0x08, 0x04, 0x04, 0x02, 0x04, 0x04, 0x08},
    {0x00, 0x00, 0x08, 0x15, 0x02, 0x00, 0x00},
};

// Lower case folds to upper; codes 32 to 96 index the table directly ('A' is entry 33), 123 to 126
// follow as entries 65 to 68, and any other byte draws '?'.
const std::uint8_t* Glyph(char c) {
  unsigned u = static_cast<unsigned char>(c);
  if (u >= 'a' && u <= 'z') u -= 'a' - 'A';
  if (u >= 32 && u <= 96) return kGlyphs[u - 32];
  if (u >= 123 && u <= 126) return kGlyphs[65 + (u - 123)];
  return kGlyphs['?' - 32];
}

}  // namespace

// ---- Clipper ----

Result Clipper::SetHWnd(WindowHandle window) {
  window_ = window;
  return DD_OK;
}

// Unhooks itself from every surface of every device and leaves each device's clipper list before
// deleting itself. Device::Release depends on that erase: it keeps releasing the list's last
// clipper until the list is empty.
void Clipper::Release() {
  for (Device* d : g_devices) {
    for (Surface* s : d->surfaces_) {
      if (s->clipper_ == this) s->clipper_ = nullptr;
    }
    std::erase(d->clippers_, this);
  }
  delete this;
}

// ---- Device context ----

bool DeviceContext::TextOut(int x, int y, const char* text, int length) {
  // Each character fills a kCellWidth by kCellHeight cell, clipped to the surface, ink on paper
  // from the DC's text and background colours converted to the surface format. Returns false
  // without a surface or text, or for a negative length; a cell wholly off the surface is skipped.
  Surface* s = surface_;
  if (!s || !text || length < 0) return false;
  const int bpp = s->bpp_;
  const std::uint32_t ink = NativeColour(s->format_, text_);
  const std::uint32_t paper = NativeColour(s->format_, back_);
  const Rect bounds{0, 0, s->width_, s->height_};
  x += originX_;
  y += originY_;
  for (int i = 0; i < length; ++i) {
    const std::uint8_t* glyph = Glyph(text[i]);
    const int cx = x + i * kCellWidth;
    Rect cell = Intersect({cx, y, cx + kCellWidth, y + kCellHeight}, bounds);
    if (Empty(cell)) continue;
    for (int py = cell.top; py < cell.bottom; ++py) {
      std::uint8_t* row = s->memory_ + static_cast<std::ptrdiff_t>(py) * s->pitch_;
      const int gy = (py - y - 2) / 2;  // glyphs doubled, two pixels down in the cell
      for (int px = cell.left; px < cell.right; ++px) {
        // Each glyph bit covers 2 by 2 pixels; division truncates toward zero, so the row just
        // above the glyph would also give gy 0, and the py - y >= 2 and px - cx >= 1 tests exclude
        // it and keep glyph[gy] in range. E.g. px - cx = 3 gives gx 1, tested with 0x10 >> 1.
        const int gx = (px - cx - 1) / 2;
        bool on = py - y >= 2 && px - cx >= 1 && gy < 7 && gx < 5 && (glyph[gy] & (0x10 >> gx));
        StorePixel(row + px * bpp, bpp, on ? ink : paper);
      }
    }
    // touched_ is the bounding box of every cell drawn since GetDC, anything_ whether it holds one
    // yet; ReleaseDC presents it.
    touched_ = anything_ ? Rect{std::min(touched_.left, cell.left), std::min(touched_.top, cell.top),
                                std::max(touched_.right, cell.right), std::max(touched_.bottom, cell.bottom)}
                         : cell;
    anything_ = true;
  }
  return true;
}

// Copies rows of a device-independent bitmap and returns how many destination rows received a
// pixel. info is read as a BITMAPINFOHEADER by byte offset (width 4, height 8, bit count 14,
// compression 16, colours used 32) with its colour table at 40; only uncompressed 8-, 24- and
// 32-bit images are drawn, anything else returns 0.
int DeviceContext::SetDIBitsToDevice(int x, int y, int w, int h, int srcX, int srcY, int startScan, int lines,
                                     const void* bits, const void* info) {
  Surface* s = surface_;
  if (!s || !bits || !info || w <= 0 || h <= 0 || lines <= 0) return 0;
  const auto* head = static_cast<const std::uint8_t*>(info);
  std::int32_t width = 0, height = 0;
  std::uint16_t bitCount = 0;
  std::uint32_t compression = 0, used = 0;
  std::memcpy(&width, head + 4, 4);
  std::memcpy(&height, head + 8, 4);
  std::memcpy(&bitCount, head + 14, 2);
  std::memcpy(&compression, head + 16, 4);
  std::memcpy(&used, head + 32, 4);
  // A negative height marks a top-down image of -height rows.
  if (width <= 0 || height == 0 || height == INT32_MIN || compression != 0) return 0;
  if (bitCount != 8 && bitCount != 24 && bitCount != 32) return 0;
  const std::int64_t rows = height < 0 ? -std::int64_t{height} : height;
  // Rows are padded to four bytes: 3 pixels at 24 bits are 9 bytes, stored as 12.
  const std::int64_t stride = (std::int64_t{width} * bitCount + 31) / 32 * 4;
  // Colours-used of 0, or 256 and more, means 256 table entries; an 8-bit index at or past the
  // count draws colour 0.
  const std::uint32_t colours = bitCount == 8 ? (used && used < 256 ? used : 256) : 0;
  const std::uint8_t* table = head + 40;
  const auto* pixels = static_cast<const std::uint8_t*>(bits);
  const int bpp = s->bpp_;
  x += originX_;
  y += originY_;
  int set = 0;
  for (int k = 0; k < h; ++k) {
    // Scan numbers count up from the image's bottom, so destination row k shows scan srcY + h - 1
    // - k: with srcY 0 and h 4, the top row takes scan 3.
    const std::int64_t scan = std::int64_t{srcY} + (h - 1 - k);  // from the bottom
    const std::int64_t dy = std::int64_t{y} + k;
    // Only scans inside the band startScan to startScan + lines - 1 that bits holds, landing on
    // surface rows, are drawn.
    if (scan < startScan || scan >= std::int64_t{startScan} + lines || scan >= rows || dy < 0 || dy >= s->height_) continue;
    // A bottom-up image keeps scan s at row s - startScan of bits; a top-down one at row rows - 1
    // - s.
    const std::int64_t memRow = height < 0 ? rows - 1 - scan : scan - startScan;
    if (memRow < 0 || memRow >= rows) continue;
    const std::uint8_t* src = pixels + memRow * stride;
    std::uint8_t* drow = s->memory_ + dy * s->pitch_;
    bool any = false;
    for (int i = 0; i < w; ++i) {
      const std::int64_t sx = std::int64_t{srcX} + i, dx = std::int64_t{x} + i;
      if (sx < 0 || sx >= width || dx < 0 || dx >= s->width_) continue;
      std::uint32_t colorref = 0;
      if (bitCount == 8) {
        const std::uint8_t index = src[sx];
        // Table entries and pixels hold blue, green, red in that order; they are rebuilt with red
        // in the low byte before conversion.
        if (index < colours) colorref = table[index * 4 + 2] | table[index * 4 + 1] << 8 | table[index * 4] << 16;
      } else {
        const std::uint8_t* p = src + sx * (bitCount / 8);
        colorref = p[2] | p[1] << 8 | p[0] << 16;
      }
      StorePixel(drow + dx * bpp, bpp, NativeColour(s->format_, colorref));
      any = true;
    }
    if (!any) continue;
    ++set;
    const Rect line{static_cast<int>(std::max<std::int64_t>(x, 0)), static_cast<int>(dy),
                    static_cast<int>(std::min<std::int64_t>(std::int64_t{x} + w, s->width_)), static_cast<int>(dy) + 1};
    touched_ = anything_ ? Rect{std::min(touched_.left, line.left), std::min(touched_.top, line.top),
                                std::max(touched_.right, line.right), std::max(touched_.bottom, line.bottom)}
                         : line;
    anything_ = true;
  }
  return set;
}

// ---- Surface ----

Result Surface::Check() const { return lost_ ? DDERR_SURFACELOST : DD_OK; }

// Only a primary that is not a back buffer, on a device with a window, reaches the window; each
// such call adds one to the present count.
void Surface::Present(const Rect& area, bool whole) {
  Surface* front = frontOf_ ? nullptr : this;
  if (!front || !(desc_.caps & DDSCAPS_PRIMARYSURFACE) || !device_ || !device_->window_) return;
  {
    std::lock_guard lock(g_faultMutex);
    ++g_faults.presents;
  }
  ClientPicture picture{memory_, width_, height_, pitch_, bpp_, format_.greenMask};
  PresentClient(device_->window_, picture, area, whole);
}

// Queued failures come before the lost check, so a Lock can be made to fail on a sound surface.
// Unlock presents the whole surface, since any pixel may have changed through the pointer.
Result Surface::Lock(std::uint8_t** pixels, int* pitchBytes) {
  if (Result r = Injected(headless::Op::Lock)) return r;
  if (Result r = Check()) return r;
  locked_ = true;
  *pixels = memory_;
  *pitchBytes = pitch_;
  return DD_OK;
}

Result Surface::Unlock() {
  if (Result r = Injected(headless::Op::Unlock)) return r;
  if (!locked_) return DDERR_NOTLOCKED;
  locked_ = false;
  Present({0, 0, width_, height_});
  return DD_OK;
}

// Errors come in this order: a queued failure, this surface lost, the source lost, then a missing
// source without DDBLT_COLORFILL.
Result Surface::Blt(const Rect* dst, Surface* source, const Rect* srcRect, std::uint32_t flags, std::uint32_t fill) {
  if (Result r = Injected(headless::Op::Blt)) return r;
  if (Result r = Check()) return r;
  if (source && source->lost_) return DDERR_SURFACELOST;
  if (!source && !(flags & DDBLT_COLORFILL)) return DDERR_INVALIDPARAMS;

  Rect target = dst ? *dst : Rect{0, 0, width_, height_};
  const bool primary = (desc_.caps & DDSCAPS_PRIMARYSURFACE) && !frontOf_;
  // With the client origin at screen (100, 50), dst {100, 50, 420, 290} becomes {0, 0, 320, 240};
  // with a display mode set, no window or no dst, the rect is used unchanged.
  if (primary && dst && device_ && !device_->modeSet_ && device_->window_) {
    // A windowed primary is addressed in screen coordinates.
    Point origin{0, 0};
    ClientToScreen(device_->window_, &origin);
    target = {target.left - origin.x, target.top - origin.y, target.right - origin.x, target.bottom - origin.y};
  }
  if (target.left > target.right || target.top > target.bottom) return DDERR_INVALIDRECT;
  Rect clipped = Intersect(target, {0, 0, width_, height_});
  // Only the visible primary may take a target hanging off its edges, which is clipped; other
  // surfaces reject it. An empty clip draws nothing and still succeeds.
  if (!primary && !(Inside(target, width_, height_))) return DDERR_INVALIDRECT;
  if (Empty(clipped)) return DD_OK;

  // fill is stored as a raw pixel in this surface's format, not converted from a colorref.
  if (flags & DDBLT_COLORFILL) {
    for (int y = clipped.top; y < clipped.bottom; ++y) {
      std::uint8_t* p = memory_ + static_cast<std::ptrdiff_t>(y) * pitch_ + clipped.left * bpp_;
      for (int x = clipped.left; x < clipped.right; ++x, p += bpp_) StorePixel(p, bpp_, fill);
    }
    Present(clipped);
    return DD_OK;
  }

  if (!SameFormat(format_, source->format_)) return DDERR_INVALIDPIXELFORMAT;
  Rect from = srcRect ? *srcRect : Rect{0, 0, source->width_, source->height_};
  if (!Inside(from, source->width_, source->height_) || Empty(from)) return DDERR_INVALIDRECT;
  // Stretching compares the source with the whole target, not its clipped part.
  const bool stretched = from.Width() != target.Width() || from.Height() != target.Height();
  if (stretched) {
    std::lock_guard lock(g_faultMutex);
    if (!g_faults.stretch) return DDERR_NOSTRETCHHW;
  }
  // Keying needs both DDBLT_KEYSRC and a key set on the source, and skips source pixels exactly
  // equal to the key.
  const bool keyed = (flags & DDBLT_KEYSRC) && source->keyOn_;
  const std::uint32_t key = source->key_;
  const int bpp = bpp_;

  // A copy within one surface goes through a temporary so overlapping areas stay right.
  std::vector<std::uint8_t> scratch;
  const std::uint8_t* srcBase = source->memory_;
  int srcPitch = source->pitch_;
  if (source == this) {
    scratch.assign(memory_, memory_ + static_cast<std::size_t>(pitch_) * height_);
    srcBase = scratch.data();
  }
  const std::int64_t tw = target.Width(), th = target.Height();
  // A plain copy into a primary leaves the rows that already show the source alone, and hands
  // the window only the rows between the first and the last that changed: a frame copied again
  // unchanged costs a comparison, not a copy and a comparison.
  const bool plain = !stretched && !keyed;
  Rect changed = clipped;
  if (plain && primary) changed.bottom = changed.top;  // empty until a row changes
  for (int y = clipped.top; y < clipped.bottom; ++y) {
    // Nearest-neighbour scaling by truncating division: a source 100 rows high drawn into 200 maps
    // target row 3 to source row 3 * 100 / 200 = 1. Unstretched, this is from.top + (y -
    // target.top).
    const int sy = from.top + static_cast<int>((y - target.top) * std::int64_t{from.Height()} / th);
    const std::uint8_t* srow = srcBase + static_cast<std::ptrdiff_t>(sy) * srcPitch;
    std::uint8_t* drow = memory_ + static_cast<std::ptrdiff_t>(y) * pitch_;
    if (plain) {
      // The source column starts as far right as clipping moved the target's left edge.
      const int sx = from.left + (clipped.left - target.left);
      std::uint8_t* to = drow + clipped.left * bpp;
      const std::uint8_t* row = srow + sx * bpp;
      const std::size_t bytes = static_cast<std::size_t>(clipped.Width()) * bpp;
      if (primary) {
        // For the primary, a row already equal to its source is neither copied nor counted, and
        // changed spans the first to the last differing row.
        if (std::memcmp(to, row, bytes) == 0) continue;
        if (changed.top == changed.bottom) changed.top = y;
        changed.bottom = y + 1;
      }
      std::memcpy(to, row, bytes);
      continue;
    }
    for (int x = clipped.left; x < clipped.right; ++x) {
      const int sx = from.left + static_cast<int>((x - target.left) * std::int64_t{from.Width()} / tw);
      const std::uint32_t v = LoadPixel(srow + sx * bpp, bpp);
      if (keyed && v == key) continue;
      StorePixel(drow + x * bpp, bpp, v);
    }
  }
  // With every row unchanged, changed is empty and Present still runs with that empty area.
  Present(changed);
  return DD_OK;
}

// Rotates the chain by swapping memory pointers, copying no pixels: with the front and two back
// buffers holding a, b and c, the front then shows b, the first back buffer holds c and the second
// a. Any lost buffer fails the flip before a swap.
Result Surface::Flip() {
  if (Result r = Injected(headless::Op::Flip)) return r;
  if (Result r = Check()) return r;
  if (chainCount_ == 0) return DDERR_NOTFLIPPABLE;
  for (int i = 0; i < chainCount_; ++i) {
    if (chain_[i]->lost_) return DDERR_SURFACELOST;
  }
  // The front takes the first back buffer's memory, each back buffer the next one's, and the
  // last back buffer the old front's.
  std::swap(memory_, chain_[0]->memory_);
  for (int i = 0; i + 1 < chainCount_; ++i) std::swap(chain_[i]->memory_, chain_[i + 1]->memory_);
  Present({0, 0, width_, height_}, true);
  return DD_OK;
}

Result Surface::IsLost() { return Check(); }

// Restores the whole chain from its front; a lost back buffer is refused. The layout was fixed at
// creation, so a changed device format, or a full-screen primary whose mode size differs, fails.
// Memory is refilled with kLostContent, not kept, and any lock is dropped.
Result Surface::Restore() {
  if (Result r = Injected(headless::Op::Restore)) return r;
  // Device::Release leaves its surfaces with no device, so they can never be restored.
  if (!device_) return DDERR_INVALIDOBJECT;
  if (!lost_) return DD_OK;
  if (frontOf_) return DDERR_IMPLICITLYCREATED;
  if (!SameFormat(format_, device_->CurrentFormat())) return DDERR_WRONGMODE;
  if ((desc_.caps & DDSCAPS_PRIMARYSURFACE) && device_->modeSet_ &&
      (width_ != device_->modeW_ || height_ != device_->modeH_)) {
    return DDERR_WRONGMODE;
  }
  auto wipe = [](Surface* s) {
    std::memset(s->memory_, kLostContent, static_cast<std::size_t>(s->pitch_) * s->height_);
    s->lost_ = false;
    s->locked_ = false;
  };
  wipe(this);
  for (int i = 0; i < chainCount_; ++i) wipe(chain_[i]);
  return DD_OK;
}

Result Surface::GetPixelFormat(PixelFormat* out) {
  *out = format_;
  return DD_OK;
}

Result Surface::GetSurfaceDesc(SurfaceDesc* out) {
  *out = desc_;
  out->flags |= DDSD_WIDTH | DDSD_HEIGHT | DDSD_CAPS;
  out->width = width_;
  out->height = height_;
  out->format = format_;
  return DD_OK;
}

// out is cleared first so every failure leaves it null. One DC at a time and none for the 8-bit
// format; dc_ is a member reset here, so its drawn area starts empty.
Result Surface::GetDC(DeviceContext** out) {
  *out = nullptr;
  if (Result r = Injected(headless::Op::GetDC)) return r;
  if (Result r = Check()) return r;
  if (dcOut_) return DDERR_DCALREADYCREATED;
  if (format_.bitCount < 15) return DDERR_CANTCREATEDC;
  dc_ = DeviceContext{};
  dc_.surface_ = this;
  dcOut_ = true;
  *out = &dc_;
  return DD_OK;
}

Result Surface::ReleaseDC(DeviceContext* dc) {
  if (Result r = Injected(headless::Op::ReleaseDC)) return r;
  if (Result r = Check()) return r;
  if (dc != &dc_ || !dcOut_) return DDERR_INVALIDPARAMS;
  dcOut_ = false;
  if (dc_.anything_) Present(dc_.touched_);
  dc_.surface_ = nullptr;
  return DD_OK;
}

// Only source keys are taken; the high end of the range is ignored.
Result Surface::SetColorKey(std::uint32_t kind, std::uint32_t low, std::uint32_t) {
  if (Result r = Injected(headless::Op::SetColorKey)) return r;
  if (Result r = Check()) return r;
  if (kind != DDCKEY_SRCBLT) return DDERR_UNSUPPORTED;
  keyOn_ = true;
  key_ = low;
  return DD_OK;
}

Result Surface::EnumAttachedSurfaces(const std::function<bool(Surface*)>& visit) {
  if (Result r = Injected(headless::Op::Enum)) return r;
  if (Result r = Check()) return r;
  if (chainCount_ > 0) visit(chain_[0]);  // a flip chain shows only its next buffer
  return DD_OK;
}

Result Surface::SetClipper(Clipper* clipper) {
  clipper_ = clipper;
  return DD_OK;
}

// Back buffers ignore Release. A front clears each back buffer's frontOf_ first so that buffer's
// own Release passes the guard, then leaves its device, which takes back its video bytes, and
// frees itself.
void Surface::Release() {
  if (frontOf_) return;  // back buffers live and die with their primary
  for (int i = 0; i < chainCount_; ++i) {
    chain_[i]->frontOf_ = nullptr;
    chain_[i]->chainCount_ = 0;
    chain_[i]->Release();
  }
  chainCount_ = 0;
  if (device_) device_->Forget(this);
  delete[] memory_;
  delete this;
}

// ---- Device ----

Result CreateDevice(Device** out) {
  // The first device fixes the desktop depth from ENGINE_DESKTOP_BPP, default 16; SetDesktopBits
  // turns anything but 15, 24 and 32 into 16, so 8 or unparsable text gives 16.
  if (g_desktopBits == 0) {
    const char* env = std::getenv("ENGINE_DESKTOP_BPP");
    int bits = env ? std::atoi(env) : 16;
    SetDesktopBits(bits);
  }
  *out = new (std::nothrow) Device;
  if (!*out) return DDERR_OUTOFMEMORY;
  g_devices.push_back(*out);
  return DD_OK;
}

Device::~Device() { std::erase(g_devices, this); }

// Subtracting at most videoUsed_ keeps the count from going below zero.
void Device::Forget(Surface* s) {
  std::erase(surfaces_, s);
  if (primary_ == s) primary_ = nullptr;
  videoUsed_ -= std::min(videoUsed_, s->videoBytes_);
}

// Memory of lost surfaces stays as it was until Restore wipes it.
void Device::LoseAll() {
  for (Surface* s : surfaces_) {
    s->lost_ = true;
    for (int i = 0; i < s->chainCount_; ++i) s->chain_[i]->lost_ = true;
  }
}

PixelFormat Device::CurrentFormat() const { return FormatForBits(modeSet_ ? modeBpp_ : DesktopBits()); }

Result Device::SetCooperativeLevel(WindowHandle window, std::uint32_t flags) {
  if ((flags & DDSCL_EXCLUSIVE) && !window) return DDERR_INVALIDPARAMS;
  window_ = window;
  level_ = flags;
  return DD_OK;
}

// The original desktop and work area are saved only on the first mode change, so
// RestoreDisplayMode returns to the real desktop, not to an earlier mode.
Result Device::SetDisplayMode(int width, int height, int bitsPerPixel) {
  if (Result r = Injected(headless::Op::SetMode)) return r;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return DDERR_INVALIDMODE;
  if (bitsPerPixel != 8 && bitsPerPixel != 15 && bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32) {
    return DDERR_INVALIDMODE;
  }
  LoseAll();
  if (IsHeadless()) {
    if (!modeSet_) {
      savedDesktop_ = DesktopRect();
      savedWork_ = WorkArea();
    }
    plat::headless::SetDesktop({0, 0, width, height}, {0, 0, width, height});
  }
  modeSet_ = true;
  modeW_ = width;
  modeH_ = height;
  modeBpp_ = bitsPerPixel;
  if (window_) SetWindowFullScreen(window_, true, width, height);
  return DD_OK;
}

Result Device::RestoreDisplayMode() {
  if (!modeSet_) return DD_OK;
  LoseAll();
  if (IsHeadless()) plat::headless::SetDesktop(savedDesktop_, savedWork_);
  modeSet_ = false;
  if (window_) SetWindowFullScreen(window_, false, 0, 0);
  return DD_OK;
}

Result Device::CreateSurface(const SurfaceDesc& desc, Surface** out) {
  *out = nullptr;
  if (Result r = Injected(headless::Op::CreateSurface)) return r;
  // A primary's size comes from the mode, else the window's client area, else the desktop,
  // ignoring desc's width and height; other surfaces need both DDSD_WIDTH and DDSD_HEIGHT. Back
  // buffers need FLIP and COMPLEX caps, a display mode, and a count of 1 to 3.
  const bool primary = (desc.flags & DDSD_CAPS) && (desc.caps & DDSCAPS_PRIMARYSURFACE);
  int w = desc.width, h = desc.height, backBuffers = 0;
  if (primary) {
    if (primary_) return DDERR_PRIMARYSURFACEALREADYEXISTS;
    if (modeSet_) {
      w = modeW_;
      h = modeH_;
    } else {
      Rect client;
      if (window_ && GetClientRect(window_, &client)) {
        w = client.Width();
        h = client.Height();
      } else {
        Rect d = DesktopRect();
        w = d.Width();
        h = d.Height();
      }
    }
    if (desc.flags & DDSD_BACKBUFFERCOUNT) {
      if (!(desc.caps & DDSCAPS_FLIP) || !(desc.caps & DDSCAPS_COMPLEX)) return DDERR_INVALIDPARAMS;
      if (!modeSet_) return DDERR_NOEXCLUSIVEMODE;
      backBuffers = desc.backBufferCount;
      if (backBuffers < 1 || backBuffers > 3) return DDERR_INVALIDPARAMS;
    }
  } else if ((desc.flags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT)) {
    return DDERR_INVALIDPARAMS;
  }
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return DDERR_INVALIDPARAMS;

  const PixelFormat format = CurrentFormat();
  // Bits round up to whole bytes (15 gives 2), and pitch to a multiple of four (3 pixels at 24
  // bits: 9 bytes, pitch 12).
  const int bpp = static_cast<int>(format.bitCount + 7) / 8;
  const int pitch = (w * bpp + 3) & ~3;
  // The whole chain is charged to the front: 640 by 480 at 16 bits with two back buffers is 1280 *
  // 480 * 3 = 1,843,200 bytes.
  const std::uint64_t bytes = std::uint64_t(pitch) * h * (1 + backBuffers);
  const std::uint32_t memoryCaps = DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM | DDSCAPS_NONLOCALVIDMEM;
  bool video = (desc.caps & memoryCaps) != 0;
  std::uint64_t total;
  {
    std::lock_guard lock(g_faultMutex);
    total = g_faults.videoMemory;
  }
  // An explicit video-memory request fails over budget; a surface asking for neither kind goes to
  // video memory when it fits and to system memory otherwise.
  if (video && videoUsed_ + bytes > total) return DDERR_OUTOFVIDEOMEMORY;
  if (!video && !(desc.caps & DDSCAPS_SYSTEMMEMORY)) video = videoUsed_ + bytes <= total;

  auto make = [&](std::uint32_t caps) -> Surface* {
    auto* s = new (std::nothrow) Surface;
    if (!s) return nullptr;
    s->memory_ = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(pitch) * h]();
    if (!s->memory_) {
      delete s;
      return nullptr;
    }
    s->device_ = this;
    s->desc_ = desc;
    s->desc_.caps = caps;
    s->format_ = format;
    s->width_ = w;
    s->height_ = h;
    s->bpp_ = bpp;
    s->pitch_ = pitch;
    return s;
  };
  std::uint32_t caps = (desc.caps & ~memoryCaps & ~DDSCAPS_SYSTEMMEMORY) |
                       (video ? DDSCAPS_VIDEOMEMORY | DDSCAPS_LOCALVIDMEM : DDSCAPS_SYSTEMMEMORY);
  Surface* s = make(primary && backBuffers ? caps | DDSCAPS_FRONTBUFFER : caps);
  if (!s) return DDERR_OUTOFMEMORY;
  for (int i = 0; i < backBuffers; ++i) {
    // Back buffers drop the primary cap, are reached only through the front's chain, and are
    // neither listed in surfaces_ nor charged separately.
    Surface* b = make((caps & ~DDSCAPS_PRIMARYSURFACE) | DDSCAPS_BACKBUFFER);
    if (!b) {
      // Releasing the front also frees the back buffers made so far.
      s->Release();
      return DDERR_OUTOFMEMORY;
    }
    b->frontOf_ = s;
    s->chain_[s->chainCount_++] = b;
  }
  s->videoBytes_ = video ? bytes : 0;
  videoUsed_ += s->videoBytes_;
  surfaces_.push_back(s);
  if (primary) primary_ = s;
  *out = s;
  return DD_OK;
}

Result Device::CreateClipper(Clipper** out) {
  *out = new (std::nothrow) Clipper;
  if (!*out) return DDERR_OUTOFMEMORY;
  clippers_.push_back(*out);
  return DD_OK;
}

Result Device::GetCaps(Caps* out) {
  std::lock_guard lock(g_faultMutex);
  // A budget over 32 bits reports 0xFFFFFFFF; free never goes below zero.
  out->vidMemTotal = static_cast<std::uint32_t>(std::min<std::uint64_t>(g_faults.videoMemory, 0xFFFFFFFFu));
  out->vidMemFree = out->vidMemTotal - static_cast<std::uint32_t>(std::min<std::uint64_t>(videoUsed_, out->vidMemTotal));
  return DD_OK;
}

Result Device::RestoreAllSurfaces() {
  Result first = DD_OK;
  for (Surface* s : std::vector<Surface*>(surfaces_)) {
    Result r = s->Restore();
    if (r != DD_OK && first == DD_OK) first = r;
  }
  return first;
}

void Device::Release() {
  RestoreDisplayMode();
  // Surfaces still held by their owners outlive the device, detached: every call on them then
  // fails, and their own Release frees them.
  for (Surface* s : surfaces_) {
    s->device_ = nullptr;
    s->lost_ = true;
    for (int i = 0; i < s->chainCount_; ++i) {
      s->chain_[i]->device_ = nullptr;
      s->chain_[i]->lost_ = true;
    }
  }
  surfaces_.clear();
  primary_ = nullptr;
  while (!clippers_.empty()) clippers_.back()->Release();
  delete this;
}

void SetDesktopBits(int bitsPerPixel) {
  g_desktopBits = (bitsPerPixel == 15 || bitsPerPixel == 24 || bitsPerPixel == 32) ? bitsPerPixel : 16;
}

int DesktopBits() { return g_desktopBits == 0 ? 16 : g_desktopBits; }

namespace headless {

// Replaces whatever was queued for op; a count of 0 or less queues nothing that fires.
void FailNext(Op op, Result code, int count) {
  std::lock_guard lock(g_faultMutex);
  g_faults.next[static_cast<int>(op)] = {code, count};
}

void LoseAllSurfaces() {
  for (Device* d : g_devices) d->LoseAll();
}

void SetVideoMemory(std::uint64_t bytes) {
  std::lock_guard lock(g_faultMutex);
  g_faults.videoMemory = bytes;
}

void SetStretchSupported(bool supported) {
  std::lock_guard lock(g_faultMutex);
  g_faults.stretch = supported;
}

int PresentCount() {
  std::lock_guard lock(g_faultMutex);
  return g_faults.presents;
}

// Restores the fault defaults and lets the next CreateDevice read ENGINE_DESKTOP_BPP again;
// existing devices and surfaces keep their state.
void ResetSurfaces() {
  std::lock_guard lock(g_faultMutex);
  g_faults = Faults{};
  g_desktopBits = 0;
}

}  // namespace headless
}  // namespace plat::dd
