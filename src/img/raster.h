// Raster operations of the house image model: every pixel operation on an image (assign with
// format conversion, draw with per-pixel alpha, constant-alpha blend, fill, patterned and free
// lines) is an operation object made by the one ImageContext and run once by Image::apply.
//
//   tavol::g::ImageRow target, source;
//   ...
//   target.assign(5, 7, &source, nullptr);            // the whole source at (5, 7), converted
//   tavol::g::ImageContext& ctx = target.context();
//   tavol::g::BOp* op = ctx.create_alpha_k(128);      // any operation with a source
//   target.apply_at(0, 0, &source, nullptr, *op);
//   ctx.release(op);
//
// Dispatch is double: the first visit (on the target) picks the family's code for the target's
// pixel type, which builds the family's Implementation for that type on the stack; the second
// visit (on the source, or on the target again for operations without one) picks the loop for
// the pair. A combination without a loop throws Exception("NOT IMPLEMENTED") before any pixel is
// touched. Rectangles must lie inside their images: the target's clip rectangle (clipOn) narrows
// the target, and a rectangle that still reaches outside an image is refused with an exception.
#pragma once

#include <cstdint>

#include "img/image.h"
#include "img/pel.h"

namespace tavol::g {

// The base of every operation: the target and its rectangle (null: the whole target).
struct Op {
  Op() = default;
  Op(const Op&) = default;
  Op& operator=(const Op&) = delete;
  virtual ~Op() = default;

  // Slots in this order; the visit calls the one of the visited image's format. The tag is a
  // null pointer of the pixel type, which no slot reads.
  virtual void apply_palettized() {}
  virtual void apply_8bit(const u8* tag) { ignore(tag); }
  virtual void apply_16bit(const u16* tag) { ignore(tag); }
  virtual void apply_32bit(const u32* tag) { ignore(tag); }
  virtual void apply_rgbx4444(const Rgbx4444* tag) { ignore(tag); }
  virtual void apply_rgba4444(const Rgba4444* tag) { ignore(tag); }
  virtual void apply_rgbx5551(const Rgbx5551* tag) { ignore(tag); }
  virtual void apply_rgba5551(const Rgba5551* tag) { ignore(tag); }
  virtual void apply_rgb565(const Rgb565* tag) { ignore(tag); }
  virtual void apply_rgb888(const Rgb888* tag) { ignore(tag); }
  virtual void apply_rgba8888(const Rgba8888* tag) { ignore(tag); }
  virtual void apply_rgbx8888(const Rgbx8888* tag) { ignore(tag); }

  // The shared empty slot body.
  static void ignore(const void*) {}

  const Rect* dst_rect = nullptr;
  Image* dst = nullptr;
};

// An operation with a source image and rectangle.
struct BOp : Op {
  Image* src = nullptr;
  const Rect* src_rect = nullptr;
};

// An operation without a source.
struct UOp : Op {};

// The eight pixel-type slots, declared.
#define TAVOL_G_PIXEL_SLOT_DECLS                                                 \
  void apply_rgbx4444(const Rgbx4444*) override;                                 \
  void apply_rgba4444(const Rgba4444*) override;                                 \
  void apply_rgbx5551(const Rgbx5551*) override;                                 \
  void apply_rgba5551(const Rgba5551*) override;                                 \
  void apply_rgb565(const Rgb565*) override;                                     \
  void apply_rgb888(const Rgb888*) override;                                     \
  void apply_rgba8888(const Rgba8888*) override;                                 \
  void apply_rgbx8888(const Rgbx8888*) override;

// Defines the eight pixel-type slots of a class as calls of its template member fn(tag).
#define TAVOL_G_PIXEL_SLOTS(fn)                                                  \
  void apply_rgbx4444(const Rgbx4444* tag) override { fn(tag); }                 \
  void apply_rgba4444(const Rgba4444* tag) override { fn(tag); }                 \
  void apply_rgbx5551(const Rgbx5551* tag) override { fn(tag); }                 \
  void apply_rgba5551(const Rgba5551* tag) override { fn(tag); }                 \
  void apply_rgb565(const Rgb565* tag) override { fn(tag); }                     \
  void apply_rgb888(const Rgb888* tag) override { fn(tag); }                     \
  void apply_rgba8888(const Rgba8888* tag) override { fn(tag); }                 \
  void apply_rgbx8888(const Rgbx8888* tag) override { fn(tag); }

// The slots that refuse: the palettised and the three formats without a pixel type.
#define TAVOL_G_REFUSING_SLOTS                                                   \
  void apply_palettized() override;                                              \
  void apply_8bit(const u8*) override;                                           \
  void apply_16bit(const u16*) override;                                         \
  void apply_32bit(const u32*) override;

// ---- the families ----

// Copies the source rectangle into the target, converting pixels; a keyed source's key pixels
// are skipped. An 8-bit target takes the indices of an 8-bit source unchanged.
struct OpAssignStd : BOp {
  void apply_palettized() override;
  void apply_8bit(const u8*) override;
  TAVOL_G_PIXEL_SLOT_DECLS
};

// As assign, but sources with alpha (Rgba8888, Rgba5551, Rgba4444) blend by their own alpha.
struct OpDrawStd : BOp {
  void apply_palettized() override;
  void apply_8bit(const u8*) override;
  TAVOL_G_PIXEL_SLOT_DECLS
};

// Blends the source over the target with the constant weight k / 256 (0 to 256).
struct BOpAlphaK : BOp {
  TAVOL_G_REFUSING_SLOTS
  TAVOL_G_PIXEL_SLOT_DECLS

  std::int32_t k = 0;
};

// Sets every pixel of the rectangle to colour (already in the target's format).
struct UOpFillStd : UOp {
  TAVOL_G_REFUSING_SLOTS
  TAVOL_G_PIXEL_SLOT_DECLS

  u32 color = 0;
};

// A horizontal (UOpHLineStd) or vertical (UOpVLineStd) line of length + 1 pixels from (x, y),
// drawn where the pattern's bit ((p - start) & 31) is set; the rectangle clips.
struct UOpHLineStd : UOp {
  TAVOL_G_REFUSING_SLOTS
  TAVOL_G_PIXEL_SLOT_DECLS

  u32 color = 0;
  std::int32_t x = 0, y = 0, length = 0;
  u32 pattern = 0;
};

struct UOpVLineStd : UOp {
  TAVOL_G_REFUSING_SLOTS
  TAVOL_G_PIXEL_SLOT_DECLS

  u32 color = 0;
  std::int32_t x = 0, y = 0, length = 0;
  u32 pattern = 0;
};

// A solid line between two float end points; the rectangle clips. param has no effect.
struct UOpLineStd : UOp {
  TAVOL_G_REFUSING_SLOTS
  TAVOL_G_PIXEL_SLOT_DECLS

  u32 color = 0;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::int32_t param = 0;
};

// The implementations: the family bound to one target pixel type T (raster_impl.h).
template <class T>
struct OpAssignStdImplementation;
template <class T>
struct OpDrawStdImplementation;
template <class T>
struct BOpAlphaKImplementation;
template <class T>
struct UOpFillStdImplementation;
template <class T>
struct UOpHLineStdImplementation;
template <class T>
struct UOpVLineStdImplementation;
template <class T>
struct UOpLineStdImplementation;

// The factory of operations; one static instance (Image::context), without state.
class ImageContext {
 public:
  virtual ~ImageContext() = default;

  virtual void* pass_through(void* value);
  virtual void discard(void* a, void* b);
  virtual UOpFillStd* create_fill(u32 color);
  // point: {x, y}.
  virtual UOpHLineStd* create_hline(u32 color, const std::int32_t* point, std::int32_t length, u32 pattern);
  virtual UOpVLineStd* create_vline(u32 color, const std::int32_t* point, std::int32_t length, u32 pattern);
  // ends: {x0, y0, x1, y1}.
  virtual UOpLineStd* create_line(u32 color, const float* ends, std::int32_t param);
  virtual OpAssignStd* create_assign();
  virtual OpDrawStd* create_draw();
  virtual BOpAlphaK* create_alpha_k(std::int32_t k);

  // Deletes the operation; null does nothing.
  void release(Op* op);
};

// ---- segments of the line operations ----

template <class V>
struct BasicPoint {
  V x = 0, y = 0;
};

// A rectangle of the line clipper: pixels left <= x < right, top <= y < bottom.
template <class V>
struct BasicRect {
  V left = 0, top = 0, right = 0, bottom = 0;
  bool contains(const BasicPoint<V>& p) const { return left <= p.x && p.x < right && top <= p.y && p.y < bottom; }
};

// A segment whose end points both belong to it; clip works on ints or floats alike.
template <class V>
struct BasicSegment {
  BasicPoint<V> a, b;

  // The part inside the rectangle's pixels into out; false when nothing is visible.
  bool clip(const BasicRect<V>& r, BasicSegment& out) const;
  // {smaller x, smaller y, smaller x + |dx| + 1, smaller y + |dy| + 1}.
  BasicRect<V> bounds() const;
  // The crossing with the row e between x0 and x1 (inclusive), or with the column e between y0
  // and y1; false when there is none.
  bool cross_horizontal(V e, V x0, V x1, BasicPoint<V>& at) const;
  bool cross_vertical(V e, V y0, V y1, BasicPoint<V>& at) const;
};

using Segment = BasicSegment<std::int32_t>;
using SegmentF = BasicSegment<float>;
using RectF = BasicRect<float>;

}  // namespace tavol::g
