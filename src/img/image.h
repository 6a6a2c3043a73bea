// The house image model: the rectangle, the abstract image with its format, colour key and clip
// rectangle, the scoped pixel access (Image::Lock) and the row-major image ImageRow.
//
//   tavol::g::ImageRow image;
//   image.create(64, 32, tavol::g::PelFmt(tavol::g::kFmtRgb565));
//   {
//     tavol::g::Image::Lock lock(image, tavol::g::Image::Lock::kWrite);
//     image.lock(lock, nullptr, lock.mode);   // lock.pixels, lock.pitch: the whole image
//   }                                         // the destructor unlocks
//
// Raster operations (raster.h) run through apply, apply_at, apply_to_rect, fill and assign;
// scaling through ImageRow::scale_from and resize (scale.h).
#pragma once

#include <cstdint>
#include <memory>

#include "img/palette.h"
#include "img/pel.h"

namespace tavol::g {

// left, top inclusive; right, bottom exclusive.
struct Rect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;

  int width() const { return right - left; }
  int height() const { return bottom - top; }
  // left <= x < right and top <= y < bottom.
  bool contains(int x, int y) const { return left <= x && x < right && top <= y && y < bottom; }
  // The common part; an empty result has its right raised to left and its bottom to top.
  Rect& intersect(const Rect& other);
  Rect intersected(const Rect& other) const {
    Rect r = *this;
    return r.intersect(other);
  }
  bool operator==(const Rect&) const = default;
};

class ImageContext;
struct Op;
struct BOp;

class Image {
 public:
  // Scoped pixel access. The taker stores image and mode (the constructor), then calls the
  // image's lock; the destructor unlocks when pixels is set.
  class Lock {
   public:
    enum Mode : int { kWrite = 0, kRead = 1, kDecoderWrite = 3 };
    Lock(Image& locked, int lockMode) : image(&locked), mode(lockMode) {}
    // Takes the lock over rect (null: the whole image).
    Lock(Image& locked, const Rect* r, int lockMode) : Lock(locked, lockMode) { locked.lock(*this, r, lockMode); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    virtual ~Lock();

    // The address of pixel x of row y of the locked rectangle.
    u8* at(int x, int y) const {
      return pixels + static_cast<std::ptrdiff_t>(y) * pitch +
             static_cast<std::ptrdiff_t>(x) * bytes_per_pixel(image->fmt.id);
    }

    Image* image;
    Rect rect;
    int mode;
    u8* pixels = nullptr;  // the rectangle's first pixel; null while not locked
    int pitch = 0;         // bytes from one row to the next, negative for bottom-up rows
  };

  Image() = default;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  virtual ~Image();

  // A new image of the same kind, size, format and pixels.
  virtual std::unique_ptr<Image> clone() const = 0;
  // Pixel storage for width, height and format.
  virtual void allocate() = 0;
  virtual void free_pixels() = 0;
  // Fills lock for rect (null: the whole image). The rectangle is not checked.
  virtual void lock(Lock& lock, const Rect* rect, int mode) = 0;
  virtual void unlock(Lock& lock) = 0;
  // Turns the key on: keyValue = value (own format), keyRgbx = its colour.
  virtual void set_key(u32 value);
  virtual void clear_key();
  // The raw value at (x, y); 0 for formats 0, 10, 11 and for a point outside the image.
  virtual u32 get_pixel(int x, int y);
  // (0, 0, width, height).
  virtual void bounds(Rect& out) const;
  // The smallest rectangle holding every pixel that differs from keyValue (see image.cpp).
  virtual void trimmed_bounds(Rect& out);
  // The one object that creates raster operations.
  virtual ImageContext& context();

  Rect bounds() const {
    Rect r;
    bounds(r);
    return r;
  }
  // The key given as a colour: the nearest palette index, or the colour in this format.
  void set_key_rgbx(u32 rgbx);
  // Copies srcRect of source (null: all of it) to (left, top) of this image, converting to this
  // image's format; source pixels equal to its key are skipped when its key is on.
  void assign(int left, int top, const Image* source, const Rect* srcRect);
  // Sets every pixel of rect (null: the whole image) to color, a value of this image's format.
  void fill(u32 color, const Rect* rect);
  // Runs an operation with a source so that srcRect (null: the whole source) lands at (x, y).
  void apply_at(int x, int y, const Image* source, const Rect* srcRect, BOp& op);
  // Runs an operation with a source from srcRect (null: the whole source) to dstRect; only the
  // position of dstRect matters, the size is srcRect's.
  void apply_to_rect(const Rect& dstRect, const Image* source, const Rect* srcRect, BOp& op);
  // Runs op with this image as the visited one: a null target rectangle becomes the whole image,
  // the clip rectangle narrows it when clipOn is set, and the slot of this image's format runs.
  void apply(Op& op);
  // The second visit on a source image: the slot of its format, without touching the target
  // rectangle (the source's clip rectangle does not narrow the target).
  void apply_as_source_(Op& op);

  std::int32_t width = 0, height = 0;
  PelFmt fmt;
  int keyOn = 0;
  u32 keyRgbx = 0;   // the key as Rgbx8888
  u32 keyValue = 0;  // the key in the image's own format (an index for indexed images)
  int clipOn = 0;
  Rect clipRect;
};

class ImageRow : public Image {
 public:
  ImageRow() = default;
  // An image over the caller's pixels (not owned); pitch may be negative for bottom-up rows.
  ImageRow(int w, int h, const PelFmt& format, void* pixelData, int rowPitch);
  ~ImageRow() override;

  std::unique_ptr<Image> clone() const override;
  // pitch = bytes per pixel x width; pitch x height bytes, owned, not cleared. Sizes below 0 and
  // images of 2 GiB or more are refused with tavol::Exception; no memory: std::bad_alloc.
  void allocate() override;
  void free_pixels() override;
  void lock(Lock& lock, const Rect* rect, int mode) override;
  void unlock(Lock& lock) override;

  // New owned pixels of the size and format (palette copied); the key is off afterwards.
  void create(int w, int h, const PelFmt& format);
  // As create, but over pixels allocated with new[] that the image takes over (rowPitch > 0).
  void adopt(int w, int h, const PelFmt& format, u8* owned, int rowPitch);
  // Makes this image a scaled copy of itself at (w, h) in the same format with the scale mode
  // (0 nearest, 1 to 4 averaging); nothing when the size is the same.
  void resize(int w, int h, int scaleMode);
  // Makes this image a copy of source (which may be this image) at (w, h) in source's format:
  // copied as it is (key included) at the same size, scaled otherwise (without a key). Sizes
  // must be 1 to kMaxScaleSize; others are refused with tavol::Exception before anything changes.
  void scale_from(const Image& source, int w, int h, int scaleMode);

  u8* pixels = nullptr;  // row 0
  int pitch = 0;
  bool ownsPixels = false;
};

}  // namespace tavol::g
