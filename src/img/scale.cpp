// The scaler: the filtered loops, nearest neighbour, the dispatch by mode and format, and the
// ImageRow entry points.
#include "img/scale.h"

#include <cstdio>

#include "img/raster.h"
#include "tavol/exception.h"

namespace tavol::g {

namespace {

// The cell boundaries of one axis: end(j) = ((j + 1) * extent * 0x10000) / size, exact, walked
// with a quotient and a remainder instead of a division per cell.
class CellEdges {
 public:
  // Splits span = extent << 16 into a quotient and a remainder by size once, so next() can walk
  // the exact ends without dividing per cell. For example, extent 1 and size 3 give step 21845 and
  // rest 1.
  CellEdges(int extent, int size) : size_(static_cast<std::uint64_t>(size)) {
    const std::uint64_t span = static_cast<std::uint64_t>(extent) << 16;
    step_ = span / size_;
    rest_ = span % size_;
  }
  // The end of the next cell; the first call gives the end of cell 0.
  int next() {
    // The remainder carries into the quotient whenever it reaches size, so each end equals the
    // exact floor. With extent 1 and size 3 the ends come out 21845, 43690 and then 65536, and the
    // last cell ends exactly on the extent.
    q_ += step_;
    r_ += rest_;
    if (r_ >= size_) {
      ++q_;
      r_ -= size_;
    }
    return static_cast<int>(q_);
  }

 private:
  // The 64-bit counters keep (j + 1) * span from overflowing; q_ and r_ hold the running quotient
  // and remainder.
  std::uint64_t size_, step_ = 0, rest_ = 0, q_ = 0, r_ = 0;
};

template <class Collector, int EdgeMode>
void scale_filtered_with(Collector& c, u8* dst, int dstPitch, int dstWidth, int dstHeight, const u8* src,
                         int srcPitch, int srcWidth, int srcHeight) {
  using P = typename Collector::Pixel;
  // Steps are source pixels per target pixel in 16.16. Shrinking 8 to 4 gives 0x20000, and
  // enlarging 2 to 4 gives 0x8000.
  const int stepX = static_cast<int>((static_cast<std::int64_t>(srcWidth) << 16) / dstWidth);
  const int stepY = static_cast<int>((static_cast<std::int64_t>(srcHeight) << 16) / dstHeight);
  // Box averaging applies only when both steps are whole pixels and both source sides are larger
  // than 1, so every cell edge falls on a pixel boundary. Both 8 to 4 and 8 to 8 qualify.
  const bool box = (stepX & 0xFFFF) == 0 && srcWidth > 1 && (stepY & 0xFFFF) == 0 && srcHeight > 1;
  // Without box, wrapping or shrinking, the cells span only size - 1 pixels, so the sample's right
  // or lower neighbour stays inside the source. Enlarging 2 to 4 without wrapping makes the x cell
  // ends 0x4000, 0x8000, 0xC000 and 0x10000.
  auto extent = [box](int size, int step, bool wrap) { return box || wrap || step > 0x10000 ? size : size - 1; };
  const int extentX = extent(srcWidth, stepX, wraps_x(EdgeMode));
  const int extentY = extent(srcHeight, stepY, wraps_y(EdgeMode));
  auto pixel = [&](int x, int y) { return detail::pixel_at<P>(src, srcPitch, x, y); };

  // y0 to y1 is the current target row's vertical span in source 16.16 coordinates; the next row
  // starts where this one ends.
  CellEdges rows(extentY, dstHeight);
  int y0 = 0;
  for (int i = 0; i < dstHeight; ++i) {
    const int y1 = rows.next();
    // The row offset is computed in ptrdiff_t, so a large or negative pitch times the row index
    // does not overflow int.
    P* out = reinterpret_cast<P*>(dst + static_cast<std::ptrdiff_t>(i) * dstPitch);
    // Column edges restart for every row because CellEdges only walks forward.
    CellEdges columns(extentX, dstWidth);
    int x0 = 0;
    for (int j = 0; j < dstWidth; ++j) {
      const int x1 = columns.next();
      if (box) {
        // Each whole source pixel in the cell is added at full weight. For 8 to 4, target column 1
        // averages source columns 2 and 3 of rows 2 and 3.
        for (int r = y0 >> 16; r < y1 >> 16; ++r) {
          for (int k = x0 >> 16; k < x1 >> 16; ++k) c.add(pixel(k, r));
        }
      } else {
        // The cell mean combines one bilinear sample at its top-left corner, a vertical sample at
        // each whole column along the top edge, and, for each whole row inside the cell, a
        // horizontal sample at the left edge followed by the whole pixels.
        sample4<Collector, EdgeMode>(src, srcPitch, srcWidth, srcHeight, x0, y0, c);
        // These are the whole columns strictly after x0 and starting before x1. With x0 = 0x8000
        // and x1 = 0x28000, firstK is 1 and lastK is 2.
        const int firstK = (x0 >> 16) + 1, lastK = (x1 - 1) >> 16;
        for (int k = firstK; k <= lastK; ++k) {
          sample2_y<Collector, EdgeMode>(src, srcPitch, srcWidth, srcHeight, k << 16, y0, c);
        }
        for (int r = (y0 >> 16) + 1; r <= (y1 - 1) >> 16; ++r) {
          sample2_x<Collector, EdgeMode>(src, srcPitch, srcWidth, srcHeight, x0, r << 16, c);
          for (int k = firstK; k <= lastK; ++k) c.add(pixel(k, r));
        }
      }
      // flush writes the mean and empties the collector, so each target pixel starts with no
      // samples.
      c.flush(out[j]);
      x0 = x1;
    }
    y0 = y1;
  }
}

// Copies the pixel of N bytes under each target pixel's centre (the step rounded down).
template <int N>
void scale_nearest(u8* dst, int dstPitch, int dstWidth, int dstHeight, const u8* src, int srcPitch, int srcWidth,
                   int srcHeight) {
  // The steps are truncated, and each position starts half a step in, so every target pixel reads
  // the source pixel under its centre. Scaling 3 to 2 gives step 0x18000, so the reads fall on
  // columns 0 and 2.
  const int stepX = static_cast<int>((static_cast<std::int64_t>(srcWidth) << 16) / dstWidth);
  const int stepY = static_cast<int>((static_cast<std::int64_t>(srcHeight) << 16) / dstHeight);
  int posY = stepY / 2;
  for (int j = 0; j < dstHeight; ++j, posY += stepY) {
    const u8* row = src + static_cast<std::ptrdiff_t>(posY >> 16) * srcPitch;
    u8* out = dst + static_cast<std::ptrdiff_t>(j) * dstPitch;
    int posX = stepX / 2;
    for (int i = 0; i < dstWidth; ++i, posX += stepX) {
      // memcpy of N bytes also handles 3-byte pixels, which have no native integer type.
      std::memcpy(out + static_cast<std::ptrdiff_t>(i) * N, row + static_cast<std::ptrdiff_t>(posX >> 16) * N, N);
    }
  }
}

void require_scale_sizes(int dstWidth, int dstHeight, int srcWidth, int srcHeight) {
  // The upper bound keeps size << 16 within int for the steps and the 16.16 positions.
  auto ok = [](int v) { return v >= 1 && v <= kMaxScaleSize; };
  if (ok(dstWidth) && ok(dstHeight) && ok(srcWidth) && ok(srcHeight)) return;
  char text[160];
  std::snprintf(text, sizeof text, "tavol::g: cannot scale %dx%d to %dx%d (sizes must be 1 to %d)", srcWidth, srcHeight,
                dstWidth, dstHeight, kMaxScaleSize);
  throw_exception(text);
}

// The filtered loop of mode for a collector.
template <class Collector>
void run_filtered(Collector& c, int mode, u8* dst, int dstPitch, int dstWidth, int dstHeight, const u8* src,
                  int srcPitch, int srcWidth, int srcHeight) {
  // The mode becomes the template's edge mode; mode 0 never reaches this switch because dispatch
  // sends it to nearest neighbour.
  switch (mode) {
    case 1: scale_filtered_with<Collector, 1>(c, dst, dstPitch, dstWidth, dstHeight, src, srcPitch, srcWidth, srcHeight); break;
    case 2: scale_filtered_with<Collector, 2>(c, dst, dstPitch, dstWidth, dstHeight, src, srcPitch, srcWidth, srcHeight); break;
    case 3: scale_filtered_with<Collector, 3>(c, dst, dstPitch, dstWidth, dstHeight, src, srcPitch, srcWidth, srcHeight); break;
    case 4: scale_filtered_with<Collector, 4>(c, dst, dstPitch, dstWidth, dstHeight, src, srcPitch, srcWidth, srcHeight); break;
    default: break;
  }
}

void dispatch(bool keyed, ScaleMode mode, const PelFmt& format, u8* dst, int dstPitch, int dstWidth, int dstHeight,
              const u8* src, int srcPitch, int srcWidth, int srcHeight, u32 key) {
  // Sizes are checked before the mode, so bad sizes throw even for modes that would do nothing.
  require_scale_sizes(dstWidth, dstHeight, srcWidth, srcHeight);
  // The unsigned cast also rejects negative modes.
  if (static_cast<unsigned>(mode) > 4) return;
  const int id = format.id;
  // kFmtIndex8 pixels are always copied by nearest neighbour, whatever the mode, and never
  // averaged.
  if (mode == 0 || id == kFmtIndex8) {
    // Formats outside kFmtRgb888 to kFmtIndex8 multiply out to 0 and fall to the default case,
    // which does nothing.
    switch (bytes_per_pixel(id) * (id >= kFmtRgb888 && id <= kFmtIndex8)) {
      case 1: scale_nearest8(dst, dstPitch, dstWidth, dstHeight, src, srcPitch, srcWidth, srcHeight); break;
      case 2: scale_nearest16(dst, dstPitch, dstWidth, dstHeight, src, srcPitch, srcWidth, srcHeight); break;
      case 3: scale_nearest24(dst, dstPitch, dstWidth, dstHeight, src, srcPitch, srcWidth, srcHeight); break;
      case 4: scale_nearest32(dst, dstPitch, dstWidth, dstHeight, src, srcPitch, srcWidth, srcHeight); break;
      default: break;
    }
    return;
  }
  // The lambda runs with a tag of the pixel type that the format id names, so the collector is
  // built for that type.
  visit_pixel_type(id, [&](auto tag) {
    using P = decltype(tag);
    if (keyed) {
      // The key is cut to the value bits of the type before it becomes the void colour.
      u32 v = key & kValueMask<P>;
      // In mode 4 an Rgba8888 key counts as void only with full alpha.
      if constexpr (std::is_same_v<P, Rgba8888>) {
        if (mode == 4) v |= 0xFF000000u;
      }
      // Pixels equal to this colour are left out of every mean, and cells made only of them get
      // the key back.
      RGBCollectorVoid<P> c(P::make(v));
      run_filtered(c, mode, dst, dstPitch, dstWidth, dstHeight, src, srcPitch, srcWidth, srcHeight);
    } else {
      RGBCollector<P> c;
      run_filtered(c, mode, dst, dstPitch, dstWidth, dstHeight, src, srcPitch, srcWidth, srcHeight);
    }
  });
}

}  // namespace

template <class Collector, int EdgeMode>
void scale_filtered(u8* dst, int dstPitch, int dstWidth, int dstHeight, const u8* src, int srcPitch, int srcWidth,
                    int srcHeight) {
  Collector c;
  scale_filtered_with<Collector, EdgeMode>(c, dst, dstPitch, dstWidth, dstHeight, src, srcPitch, srcWidth, srcHeight);
}

template <class Collector, int EdgeMode>
void scale_filtered(u8* dst, int dstPitch, int dstWidth, int dstHeight, const u8* src, int srcPitch, int srcWidth,
                    int srcHeight, typename Collector::Pixel voidColor) {
  Collector c(voidColor);
  scale_filtered_with<Collector, EdgeMode>(c, dst, dstPitch, dstWidth, dstHeight, src, srcPitch, srcWidth, srcHeight);
}

// Instantiates both forms of scale_filtered for one pixel type and edge mode; the lines below
// cover eight types with four modes each.
#define TAVOL_G_SCALE_MEMBERS(P, M)                                                                       \
  template void scale_filtered<BasicCollector<P, false>, M>(u8*, int, int, int, const u8*, int, int, int); \
  template void scale_filtered<BasicCollector<P, true>, M>(u8*, int, int, int, const u8*, int, int, int, P);
#define TAVOL_G_SCALE_TYPE(P) \
  TAVOL_G_SCALE_MEMBERS(P, 1) TAVOL_G_SCALE_MEMBERS(P, 2) TAVOL_G_SCALE_MEMBERS(P, 3) TAVOL_G_SCALE_MEMBERS(P, 4)
TAVOL_G_SCALE_TYPE(Rgb888)
TAVOL_G_SCALE_TYPE(Rgbx8888)
TAVOL_G_SCALE_TYPE(Rgba8888)
TAVOL_G_SCALE_TYPE(Rgb565)
TAVOL_G_SCALE_TYPE(Rgbx5551)
TAVOL_G_SCALE_TYPE(Rgba5551)
TAVOL_G_SCALE_TYPE(Rgbx4444)
TAVOL_G_SCALE_TYPE(Rgba4444)
#undef TAVOL_G_SCALE_TYPE
#undef TAVOL_G_SCALE_MEMBERS

void scale_nearest8(u8* dst, int dp, int dw, int dh, const u8* src, int sp, int sw, int sh) {
  scale_nearest<1>(dst, dp, dw, dh, src, sp, sw, sh);
}
void scale_nearest16(u8* dst, int dp, int dw, int dh, const u8* src, int sp, int sw, int sh) {
  scale_nearest<2>(dst, dp, dw, dh, src, sp, sw, sh);
}
void scale_nearest24(u8* dst, int dp, int dw, int dh, const u8* src, int sp, int sw, int sh) {
  scale_nearest<3>(dst, dp, dw, dh, src, sp, sw, sh);
}
void scale_nearest32(u8* dst, int dp, int dw, int dh, const u8* src, int sp, int sw, int sh) {
  scale_nearest<4>(dst, dp, dw, dh, src, sp, sw, sh);
}

// The key is passed along, but the unkeyed path never reads it.
void scale_rows(ScaleMode mode, const PelFmt& format, u8* dst, int dstPitch, int dstWidth, int dstHeight,
                const u8* src, int srcPitch, int srcWidth, int srcHeight, u32 key) {
  dispatch(false, mode, format, dst, dstPitch, dstWidth, dstHeight, src, srcPitch, srcWidth, srcHeight, key);
}

void scale_rows_keyed(ScaleMode mode, const PelFmt& format, u8* dst, int dstPitch, int dstWidth, int dstHeight,
                      const u8* src, int srcPitch, int srcWidth, int srcHeight, u32 key) {
  dispatch(true, mode, format, dst, dstPitch, dstWidth, dstHeight, src, srcPitch, srcWidth, srcHeight, key);
}

// ---- the entry points ----

namespace {

// Whether a keyed image can be copied (filled with its key first): fill takes the eight pixel
// types only.
bool fill_refused(const Image& image) {
  return image.fmt.palette || image.fmt.id == kFmtIndex8 || image.fmt.id == kFmt16 || image.fmt.id == kFmt32;
}

// Makes target a copy of source at source's size: created in its format, filled with its key and
// keyed when it has one (so skipped key pixels keep the key colour), then assigned.
void copy_image(ImageRow& target, const Image& source) {
  // create happens first, so the fill and the key apply to the new storage before the pixels are
  // assigned.
  target.create(source.width, source.height, source.fmt);
  if (source.keyOn) {
    target.fill(source.keyValue, nullptr);
    target.set_key(source.keyValue);
  }
  target.assign(0, 0, &source, nullptr);
}

}  // namespace

// Resizing an image to its own size leaves it untouched; any other size scales the image from
// itself.
void ImageRow::resize(int w, int h, int scaleMode) {
  if (w != width || h != height) scale_from(*this, w, h, scaleMode);
}

void ImageRow::scale_from(const Image& source, int w, int h, int scaleMode) {
  // At the source's size no resampling is done; the source is copied instead.
  if (w == source.width && h == source.height) {
    if (&source == this) return;
    // Refused before anything changes: a keyed copy needs a fill this format does not have.
    if (source.keyOn && fill_refused(source)) throw_not_implemented();
    copy_image(*this, source);
    return;
  }
  // Sizes are checked before create replaces this image, so a refused scale leaves it as it was.
  require_scale_sizes(w, h, source.width, source.height);
  ImageRow copy;
  const Image* from = &source;
  // When scaling an image into itself, the pixels are first copied aside, because create would
  // replace the very pixels being read.
  if (&source == this) {
    if (source.keyOn && fill_refused(source)) throw_not_implemented();
    copy_image(copy, source);
    from = &copy;
  }
  create(w, h, from->fmt);
  // The const_cast exists only to take a read lock on the source.
  Image& reading = const_cast<Image&>(*from);  // locked for reading only
  Lock target(*this, nullptr, Lock::kDecoderWrite);
  Lock src(reading, nullptr, Lock::kRead);
  // If either lock yields no pixels, the scale is skipped and the target keeps what create gave
  // it.
  if (target.pixels && src.pixels) {
    if (from->keyOn) {
      scale_rows_keyed(scaleMode, fmt, target.pixels, target.pitch, w, h, src.pixels, src.pitch, from->width,
                       from->height, from->keyValue);
    } else {
      scale_rows(scaleMode, fmt, target.pixels, target.pitch, w, h, src.pixels, src.pitch, from->width, from->height,
                 from->keyValue);
    }
  }
  // Unlocked through their images, the target first.
  unlock(target);
  target.pixels = nullptr;
  reading.unlock(src);
  src.pixels = nullptr;
}

}  // namespace tavol::g
