// The raster operations with a source (assign, draw, constant alpha): the families' slots and
// their Implementations, one per target pixel type, whose slots pick the loop for the pair.
#include <algorithm>

#include "img/raster.h"
#include "img/raster_loops.h"

namespace tavol::g {

namespace {

[[noreturn]] void refuse() { throw_not_implemented(); }

// The source rectangle, the whole source when the operation was applied without one.
Rect source_rect(const BOp& op) { return op.src_rect ? *op.src_rect : op.src->bounds(); }

// The 8-bit copy of assign and draw into an 8-bit target: indices of an 8-bit source (with or
// without a palette) copied unchanged; any other source leaves the target.
void copy8(BOp& op) {
  if (op.src->fmt.id != kFmtIndex8) return;
  const Rect r = source_rect(op);
  if (op.src->keyOn) {
    copy_rect8_keyed(*op.dst, op.dst_rect->left, op.dst_rect->top, *op.src, r);
  } else {
    copy_rect8(*op.dst, op.dst_rect->left, op.dst_rect->top, *op.src, r);
  }
}

}  // namespace

// ---- assign ----

template <class T>
struct OpAssignStdImplementation : OpAssignStd {
  explicit OpAssignStdImplementation(const OpAssignStd& f) : OpAssignStd(f) {}

  void apply_palettized() override {
    const Rect r = source_rect(*this);
    if (src->keyOn) {
      assign_rect_indexed_keyed<sizeof(T)>(*dst, dst_rect->left, dst_rect->top, *src, r);
    } else {
      assign_rect_indexed<sizeof(T)>(*dst, dst_rect->left, dst_rect->top, *src, r);
    }
  }
  void apply_8bit(const u8*) override { refuse(); }
  void apply_16bit(const u16*) override { refuse(); }
  void apply_32bit(const u32*) override { refuse(); }
  TAVOL_G_PIXEL_SLOTS(run)

  template <class S>
  void run(const S*) {
    const Rect r = source_rect(*this);
    if (src->keyOn) {
      assign_rect_keyed<T, S>(*dst, dst_rect->left, dst_rect->top, *src, r);
    } else {
      assign_rect<T, S>(*dst, dst_rect->left, dst_rect->top, *src, r);
    }
  }
};

// ---- draw ----

template <class T>
struct OpDrawStdImplementation : OpDrawStd {
  explicit OpDrawStdImplementation(const OpDrawStd& f) : OpDrawStd(f) {}

  // Sources without alpha, and palettised ones, copy as assign does.
  void apply_palettized() override {
    OpAssignStdImplementation<T> assign(as_assign());
    assign.apply_palettized();
  }
  void apply_8bit(const u8*) override { refuse(); }
  void apply_16bit(const u16*) override { refuse(); }
  void apply_32bit(const u32*) override { refuse(); }
  TAVOL_G_PIXEL_SLOTS(run)

  template <class S>
  void run(const S* tag) {
    if constexpr (S::kA.bits == 0) {
      OpAssignStdImplementation<T> assign(as_assign());
      assign.run(tag);
    } else {
      const Rect r = source_rect(*this);
      if (src->keyOn) {
        draw_rect_keyed<T, S>(*dst, dst_rect->left, dst_rect->top, *src, r);
      } else {
        draw_rect<T, S>(*dst, dst_rect->left, dst_rect->top, *src, r);
      }
    }
  }

 private:
  OpAssignStd as_assign() const {
    OpAssignStd a;
    a.dst_rect = dst_rect;
    a.dst = dst;
    a.src = src;
    a.src_rect = src_rect;
    return a;
  }
};

// ---- constant alpha ----

template <class T>
struct BOpAlphaKImplementation : BOpAlphaK {
  explicit BOpAlphaKImplementation(const BOpAlphaK& f) : BOpAlphaK(f) {}

  void apply_palettized() override {
    const int weight = clamped_k();
    const Rect r = source_rect(*this);
    if (src->keyOn) {
      alpha_k_rect_indexed_keyed<T>(*dst, dst_rect->left, dst_rect->top, *src, r, &weight);
    } else {
      alpha_k_rect_indexed<T>(*dst, dst_rect->left, dst_rect->top, *src, r, &weight);
    }
  }
  // apply_8bit, apply_16bit, apply_32bit: refused as in the family.
  TAVOL_G_PIXEL_SLOTS(run)

  template <class S>
  void run(const S*) {
    const int weight = clamped_k();
    const Rect r = source_rect(*this);
    if (src->keyOn) {
      alpha_k_rect_keyed<T, S>(*dst, dst_rect->left, dst_rect->top, *src, r, &weight);
    } else {
      alpha_k_rect<T, S>(*dst, dst_rect->left, dst_rect->top, *src, r, &weight);
    }
  }

 private:
  // Weights outside 0 to 256 are taken as the nearest end, so every field stays in its range.
  int clamped_k() const { return std::clamp(k, 0, 256); }
};

// ---- the families' slots ----

#define TAVOL_G_DEFINE_REDISPATCH(Family, Impl)                                                    \
  void Family::apply_rgbx4444(const Rgbx4444*) { Impl<Rgbx4444> i(*this); src->apply_as_source_(i); } \
  void Family::apply_rgba4444(const Rgba4444*) { Impl<Rgba4444> i(*this); src->apply_as_source_(i); } \
  void Family::apply_rgbx5551(const Rgbx5551*) { Impl<Rgbx5551> i(*this); src->apply_as_source_(i); } \
  void Family::apply_rgba5551(const Rgba5551*) { Impl<Rgba5551> i(*this); src->apply_as_source_(i); } \
  void Family::apply_rgb565(const Rgb565*) { Impl<Rgb565> i(*this); src->apply_as_source_(i); }       \
  void Family::apply_rgb888(const Rgb888*) { Impl<Rgb888> i(*this); src->apply_as_source_(i); }       \
  void Family::apply_rgba8888(const Rgba8888*) { Impl<Rgba8888> i(*this); src->apply_as_source_(i); } \
  void Family::apply_rgbx8888(const Rgbx8888*) { Impl<Rgbx8888> i(*this); src->apply_as_source_(i); }

void OpAssignStd::apply_palettized() { copy8(*this); }
void OpAssignStd::apply_8bit(const u8*) { copy8(*this); }
TAVOL_G_DEFINE_REDISPATCH(OpAssignStd, OpAssignStdImplementation)

void OpDrawStd::apply_palettized() { copy8(*this); }
void OpDrawStd::apply_8bit(const u8*) { copy8(*this); }
TAVOL_G_DEFINE_REDISPATCH(OpDrawStd, OpDrawStdImplementation)

void BOpAlphaK::apply_palettized() { refuse(); }
void BOpAlphaK::apply_8bit(const u8*) { refuse(); }
void BOpAlphaK::apply_16bit(const u16*) { refuse(); }
void BOpAlphaK::apply_32bit(const u32*) { refuse(); }
TAVOL_G_DEFINE_REDISPATCH(BOpAlphaK, BOpAlphaKImplementation)

}  // namespace tavol::g
