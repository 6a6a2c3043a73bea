/*
 * Implements the rectangle arithmetic, the key, single-pixel reads and trimmed bounds through the
 * virtual lock, and ImageRow's owned or borrowed row storage. Reads take a Lock whose destructor
 * unlocks. ImageRow addresses pixel (x, y) as pixels + y x pitch + x x bytes per pixel; ownsPixels
 * decides whether its buffer is deleted when freed, replaced or destroyed, and create and adopt
 * reset the clip rectangle to the whole image when clipping is on.
 */
#include "img/image.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "tavol/exception.h"

namespace tavol::g {

namespace {

// Copies 1 to 4 bytes into a zeroed value; the bytes not copied stay zero.
u32 load_value(const u8* p, int bytes) {
  u32 v = 0;
  std::memcpy(&v, p, static_cast<std::size_t>(bytes));
  return v;
}

// The bits of a pixel that trimmed_bounds compares with the key, by format id; 0: not compared.
constexpr u32 kTrimMask[12] = {0,      0xFFFFFF, 0xFFFFFF, 0xFFFFFFFF, 0xFFFF, 0x7FFF,
                               0xFFFF, 0x0FFF,   0xFFFF,   0xFF,       0xFFFF, 0xFFFFFFFF};

}  // namespace

Rect& Rect::intersect(const Rect& other) {
  left = std::max(left, other.left);
  top = std::max(top, other.top);
  right = std::min(right, other.right);
  bottom = std::min(bottom, other.bottom);
  // Disjoint rectangles collapse to an empty one: {0, 0, 5, 5} with {8, 8, 10, 10} gives {8, 8, 8,
  // 8}.
  if (right < left) right = left;
  if (bottom < top) bottom = top;
  return *this;
}

Image::Lock::~Lock() {
  if (pixels) image->unlock(*this);
}

Image::~Image() = default;

void Image::set_key(u32 value) {
  keyOn = 1;
  keyValue = value;
  keyRgbx = fmt.convert(value, kFmtRgbx8888);
}

void Image::clear_key() { keyOn = 0; }

void Image::set_key_rgbx(u32 rgbx) {
  set_key(fmt.from_rgba(rgbx));  // the nearest index when the format has a palette
  // set_key stored the colour of the chosen palette entry; this keeps the colour exactly as given
  // instead.
  keyRgbx = rgbx;
}

u32 Image::get_pixel(int x, int y) {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  const int id = fmt.id;
  if (id < kFmtRgb888 || id > kFmtIndex8) return 0;
  Rect r{x, y, x + 1, y + 1};
  Lock lock(*this, Lock::kRead);
  // The constructor taking only a mode does not lock, so the lock is taken here over the single
  // pixel.
  this->lock(lock, &r, Lock::kRead);
  if (!lock.pixels) return 0;
  const u32 v = load_value(lock.pixels, pixel_bytes[id]);
  // An Rgbx8888 value loses its top byte.
  return id == kFmtRgbx8888 ? v & 0xFFFFFF : v;
}

void Image::bounds(Rect& out) const { out = Rect{0, 0, width, height}; }

void Image::trimmed_bounds(Rect& out) {
  const int id = fmt.id;
  // Formats outside the mask table leave out unchanged.
  if (id <= kFmtNone || id > kFmt32) return;
  const u32 mask = kTrimMask[id];
  const int bytes = pixel_bytes[id];
  Rect found;
  Lock lock(*this, Lock::kRead);
  this->lock(lock, nullptr, Lock::kRead);
  if (lock.pixels && width > 0 && height > 0) {
    // Only the masked bits are compared with the key.
    auto differs = [&](int x, int y) { return ((load_value(lock.at(x, y), bytes) ^ keyValue) & mask) != 0; };
    auto column_differs = [&](int x) {
      for (int y = 0; y < height; ++y)
        if (differs(x, y)) return true;
      return false;
    };
    auto row_differs = [&](int y) {
      for (int x = 0; x < width; ++x)
        if (differs(x, y)) return true;
      return false;
    };
    int left = 0;
    while (left < width && !column_differs(left)) ++left;
    // left equal to width means every pixel matches the key: out becomes the empty default
    // rectangle.
    if (left < width) {
      int right = width;
      while (!column_differs(right - 1)) --right;
      int top = 0;
      while (!row_differs(top)) ++top;
      int bottom = height;
      while (!row_differs(bottom - 1)) --bottom;
      // In a 4x3 image whose only differing pixel is (2, 1), this gives {2, 1, 3, 2}.
      found = Rect{left, top, right, bottom};
    }
  }
  out = found;
}

// ---- ImageRow ----

ImageRow::ImageRow(int w, int h, const PelFmt& format, void* pixelData, int rowPitch)
    : pixels(static_cast<u8*>(pixelData)), pitch(rowPitch) {
  width = w;
  height = h;
  fmt.assign(format);
}

ImageRow::~ImageRow() {
  if (ownsPixels) delete[] pixels;
  keyOn = 0;
}

void ImageRow::allocate() {
  if (width < 0 || height < 0) throw_exception("Invalid image size");
  // Computed in long long so the products cannot overflow before the checks.
  const long long rowBytes = static_cast<long long>(bytes_per_pixel(fmt.id)) * width;
  // Row offsets are 32-bit: the whole image must stay below 2 GiB.
  if (rowBytes > INT_MAX || rowBytes * height > INT_MAX) throw_exception("Image too large");
  // Allocated before the old pixels are freed, so std::bad_alloc leaves the image as it was.
  u8* block = new u8[static_cast<std::size_t>(rowBytes * height)];
  if (ownsPixels) delete[] pixels;
  pixels = block;
  pitch = static_cast<int>(rowBytes);
  ownsPixels = true;
}

void ImageRow::free_pixels() {
  if (ownsPixels) delete[] pixels;
  pixels = nullptr;
  ownsPixels = false;
  keyOn = 0;
}

void ImageRow::lock(Lock& lock, const Rect* rect, int mode) {
  lock.mode = mode;
  lock.rect = rect ? *rect : Rect{0, 0, width, height};
  lock.pitch = pitch;
  // Offsets are widened to ptrdiff_t before multiplying; a negative pitch moves upward from row 0
  // for bottom-up rows.
  lock.pixels = pixels ? pixels + static_cast<std::ptrdiff_t>(lock.rect.top) * pitch +
                             static_cast<std::ptrdiff_t>(lock.rect.left) * bytes_per_pixel(fmt.id)
                       : nullptr;
}

// Nothing to release: a lock only points into the row memory.
void ImageRow::unlock(Lock&) {}

void ImageRow::create(int w, int h, const PelFmt& format) {
  free_pixels();
  width = w;
  height = h;
  fmt.assign(format);
  try {
    allocate();
  } catch (...) {
    width = height = 0;  // no pixels: an empty image, not one that claims a size
    throw;
  }
  if (clipOn) clipRect = Rect{0, 0, width, height};
}

void ImageRow::adopt(int w, int h, const PelFmt& format, u8* owned, int rowPitch) {
  free_pixels();
  width = w;
  height = h;
  fmt.assign(format);
  pixels = owned;
  pitch = rowPitch;
  // From here free_pixels, create or the destructor deletes the block with delete[].
  ownsPixels = true;
  if (clipOn) clipRect = Rect{0, 0, width, height};
}

std::unique_ptr<Image> ImageRow::clone() const {
  auto copy = std::make_unique<ImageRow>();
  copy->create(width, height, fmt);
  // The copy owns its pixels, which assign fills from this image.
  copy->assign(0, 0, this, nullptr);
  return copy;
}

}  // namespace tavol::g
