// The raster-operation frame: the visit in Image::apply, the entry points, the factory, and the
// operations without a source (fill, patterned lines, free lines) with their loops.
#include "img/raster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "img/raster_loops.h"

namespace tavol::g {

// ---- the visit and the entry points ----

namespace {

// Calls the slot of the image's format; an image with a palette goes to apply_palettized.
void call_slot(const Image& image, Op& op) {
  if (image.fmt.palette) {
    op.apply_palettized();
    return;
  }
  switch (image.fmt.id) {
    case kFmtRgb888: op.apply_rgb888(nullptr); break;
    case kFmtRgbx8888: op.apply_rgbx8888(nullptr); break;
    case kFmtRgba8888: op.apply_rgba8888(nullptr); break;
    case kFmtRgb565: op.apply_rgb565(nullptr); break;
    case kFmtRgbx5551: op.apply_rgbx5551(nullptr); break;
    case kFmtRgba5551: op.apply_rgba5551(nullptr); break;
    case kFmtRgbx4444: op.apply_rgbx4444(nullptr); break;
    case kFmtRgba4444: op.apply_rgba4444(nullptr); break;
    case kFmtIndex8: op.apply_8bit(nullptr); break;
    case kFmt16: op.apply_16bit(nullptr); break;
    case kFmt32: op.apply_32bit(nullptr); break;
    default: break;
  }
}

}  // namespace

void Image::apply(Op& op) {
  const Rect* const given = op.dst_rect;
  Rect whole{0, 0, width, height};
  if (!op.dst_rect) op.dst_rect = &whole;
  Rect clipped;
  if (clipOn) {
    clipped = op.dst_rect->intersected(clipRect);
    if (clipped.width() <= 0 || clipped.height() <= 0) return;
    op.dst_rect = &clipped;
  }
  // The rectangles of this frame live only while the slot runs.
  struct Restore {
    Op& op;
    const Rect* given;
    ~Restore() { op.dst_rect = given; }
  } restore{op, given};
  call_slot(*this, op);
}

void Image::apply_as_source_(Op& op) { call_slot(*this, op); }

ImageContext& Image::context() {
  static ImageContext theContext;
  return theContext;
}

void Image::fill(u32 color, const Rect* rect) {
  ImageContext& ctx = context();
  UOpFillStd* op = ctx.create_fill(color);
  struct Release {
    ImageContext& ctx;
    Op* op;
    ~Release() { ctx.release(op); }
  } release{ctx, op};
  op->dst = this;
  op->dst_rect = rect;
  apply(*op);
}

void Image::assign(int left, int top, const Image* source, const Rect* srcRect) {
  ImageContext& ctx = context();
  OpAssignStd* op = ctx.create_assign();
  struct Release {
    ImageContext& ctx;
    Op* op;
    ~Release() { ctx.release(op); }
  } release{ctx, op};
  apply_at(left, top, source, srcRect, *op);
}

void Image::apply_at(int x, int y, const Image* source, const Rect* srcRect, BOp& op) {
  if (!source) throw_exception("tavol::g::Image::apply_at: no source image");
  const Rect r = srcRect ? *srcRect : source->bounds();
  const Rect d{x, y, x + r.width(), y + r.height()};
  apply_to_rect(d, source, &r, op);
}

void Image::apply_to_rect(const Rect& dstRect, const Image* source, const Rect* srcRect, BOp& op) {
  if (!source) throw_exception("tavol::g::Image::apply_to_rect: no source image");
  Rect s = srcRect ? *srcRect : source->bounds();
  if (clipOn) {
    const Rect c = dstRect.intersected(clipRect);
    const int dl = c.left - dstRect.left, dt = c.top - dstRect.top;
    // The part of the source that lands inside c, never more than the source rectangle holds.
    const int w = std::min(c.width(), s.width() - dl), h = std::min(c.height(), s.height() - dt);
    if (w <= 0 || h <= 0) return;
    s = Rect{s.left + dl, s.top + dt, s.left + dl + w, s.top + dt + h};
  }
  op.dst_rect = &dstRect;
  op.dst = this;
  // The loops only read the source.
  op.src = const_cast<Image*>(source);
  op.src_rect = &s;
  struct Forget {
    BOp& op;
    ~Forget() { op.dst_rect = op.src_rect = nullptr; }
  } forget{op};
  apply(op);
}

// ---- the factory ----

void* ImageContext::pass_through(void* value) { return value; }
void ImageContext::discard(void*, void*) {}

UOpFillStd* ImageContext::create_fill(u32 color) {
  auto* op = new UOpFillStd;
  op->color = color;
  return op;
}

namespace {

// The horizontal and vertical lines hold the same data.
template <class Line>
Line* create_axis_line(u32 color, const std::int32_t* point, std::int32_t length, u32 pattern) {
  auto* op = new Line;
  op->color = color;
  op->x = point[0];
  op->y = point[1];
  op->length = length;
  op->pattern = pattern;
  return op;
}

}  // namespace

UOpHLineStd* ImageContext::create_hline(u32 color, const std::int32_t* point, std::int32_t length, u32 pattern) {
  return create_axis_line<UOpHLineStd>(color, point, length, pattern);
}

UOpVLineStd* ImageContext::create_vline(u32 color, const std::int32_t* point, std::int32_t length, u32 pattern) {
  return create_axis_line<UOpVLineStd>(color, point, length, pattern);
}

UOpLineStd* ImageContext::create_line(u32 color, const float* ends, std::int32_t param) {
  auto* op = new UOpLineStd;
  op->color = color;
  op->x0 = ends[0];
  op->y0 = ends[1];
  op->x1 = ends[2];
  op->y1 = ends[3];
  op->param = param;
  return op;
}

OpAssignStd* ImageContext::create_assign() { return new OpAssignStd; }
OpDrawStd* ImageContext::create_draw() { return new OpDrawStd; }

BOpAlphaK* ImageContext::create_alpha_k(std::int32_t k) {
  auto* op = new BOpAlphaK;
  op->k = k;
  return op;
}

void ImageContext::release(Op* op) { delete op; }

// ---- rectangles ----

void require_inside(const Image& image, const Rect& r, const char* what) {
  if (r.left >= 0 && r.top >= 0 && r.right <= image.width && r.bottom <= image.height) return;
  char text[160];
  std::snprintf(text, sizeof text, "tavol::g::%s: rectangle (%d, %d, %d, %d) outside the %dx%d image", what, r.left,
                r.top, r.right, r.bottom, image.width, image.height);
  throw_exception(text);
}

namespace {

// The locked rectangle's rows: row(address of the first pixel, width) for each, top first.
template <class Row>
void for_each_row(Image& image, const Rect& r, Row&& row) {
  Image::Lock lock(image, &r, Image::Lock::kWrite);
  if (!lock.pixels) return;
  for (int j = 0; j < r.height(); ++j) row(lock.pixels + static_cast<std::ptrdiff_t>(j) * lock.pitch, r.width());
}

}  // namespace

void copy_rect8(Image& dst, int x, int y, Image& src, const Rect& r) {
  for_each_row_pair(dst, x, y, src, r, "assign", [](u8* d, const u8* s, int w) {
    std::memcpy(d, s, static_cast<std::size_t>(w));
  });
}

void copy_rect8_keyed(Image& dst, int x, int y, Image& src, const Rect& r) {
  const u8 key = static_cast<u8>(src.keyValue);
  for_each_row_pair(dst, x, y, src, r, "assign", [key](u8* d, const u8* s, int w) {
    for (int i = 0; i < w; ++i) {
      if (s[i] != key) d[i] = s[i];
    }
  });
}

namespace {

// Writes count bytes from p on, repeating the colour's low N bytes (N 2 or 4) from p. Aligned
// 16-byte blocks go out as one store each; with stream set they bypass the cache (for fills far
// larger than it), and the caller fences once at the end.
template <int N>
void fill_bytes(u8* p, std::size_t count, u32 color, bool stream) {
  u8 unit[4];
  std::memcpy(unit, &color, 4);
  std::size_t i = 0;
  const std::size_t head = std::min(count, static_cast<std::size_t>(-reinterpret_cast<std::uintptr_t>(p) & 15));
  for (; i < head; ++i) p[i] = unit[i % N];
  if (count - i >= 16) {
    alignas(16) u8 block[16];
    for (int j = 0; j < 16; ++j) block[j] = unit[(i + static_cast<std::size_t>(j)) % N];
#if defined(__SSE2__)
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(block));
    if (stream) {
      for (; i + 64 <= count; i += 64) {
        for (int j = 0; j < 64; j += 16) _mm_stream_si128(reinterpret_cast<__m128i*>(p + i + j), v);
      }
      for (; i + 16 <= count; i += 16) _mm_stream_si128(reinterpret_cast<__m128i*>(p + i), v);
    } else {
      for (; i + 16 <= count; i += 16) _mm_store_si128(reinterpret_cast<__m128i*>(p + i), v);
    }
#else
    (void)stream;
    for (; i + 16 <= count; i += 16) std::memcpy(p + i, block, 16);
#endif
  }
  for (; i < count; ++i) p[i] = unit[i % N];
}

// Fills larger than this bypass the cache.
constexpr long long kStreamBytes = 256 * 1024;

}  // namespace

template <int N>
void fill_rect(Image& image, const Rect& r, u32 color) {
  if (r.width() <= 0 || r.height() <= 0) return;
  require_inside(image, r, "fill");
  const bool stream = static_cast<long long>(r.width()) * r.height() * N >= kStreamBytes;
  for_each_row(image, r, [color, stream](u8* p, int w) {
    if constexpr (N == 3) {
      (void)stream;
      // The first pixel, then the row copied forward from it.
      store_color<3>(p, color);
      for (int i = 3; i < w * 3; ++i) p[i] = p[i - 3];
    } else {
      fill_bytes<N>(p, static_cast<std::size_t>(w) * N, color, stream);
    }
  });
#if defined(__SSE2__)
  if (stream) _mm_sfence();
#endif
}

// ---- segments ----

namespace {

// Coordinates of integer segments are subtracted in 64 bits: an axis line may span more than an
// int holds (a length of INT_MIN).
template <class V>
using Wide = std::conditional_t<std::is_floating_point_v<V>, V, std::int64_t>;

template <class V>
bool between(V e, V a, V b) {
  return (a <= e && e <= b) || (b <= e && e <= a);
}

}  // namespace

template <class V>
BasicRect<V> BasicSegment<V>::bounds() const {
  const V l = std::min(a.x, b.x), t = std::min(a.y, b.y);
  const Wide<V> dx = Wide<V>{std::max(a.x, b.x)} - l, dy = Wide<V>{std::max(a.y, b.y)} - t;
  return BasicRect<V>{l, t, static_cast<V>(l + dx + 1), static_cast<V>(t + dy + 1)};
}

template <class V>
bool BasicSegment<V>::cross_horizontal(V e, V x0, V x1, BasicPoint<V>& at) const {
  if (a.x == b.x) {
    if (!(x0 <= a.x && a.x <= x1) || !between(e, a.y, b.y)) return false;
    at = {a.x, e};
    return true;
  }
  const BasicPoint<V>& l = a.x < b.x ? a : b;
  const BasicPoint<V>& r = a.x < b.x ? b : a;
  if constexpr (std::is_floating_point_v<V>) {
    if (!((e - b.y) * (e - a.y) <= 0)) return false;
  } else {
    if (!between(e, a.y, b.y)) return false;
  }
  const Wide<V> m = (Wide<V>{r.y} - l.y) / (Wide<V>{r.x} - l.x);
  if (m == 0) return false;
  const Wide<V> x = (Wide<V>{e} - l.y) / m + l.x;
  if (!(x0 <= x && x <= x1)) return false;
  at = {static_cast<V>(x), e};
  return true;
}

template <class V>
bool BasicSegment<V>::cross_vertical(V e, V y0, V y1, BasicPoint<V>& at) const {
  if (a.x == b.x) return false;
  const BasicPoint<V>& l = a.x < b.x ? a : b;
  const BasicPoint<V>& r = a.x < b.x ? b : a;
  if constexpr (std::is_floating_point_v<V>) {
    if (!((e - b.x) * (e - a.x) <= 0)) return false;
  } else {
    if (!between(e, a.x, b.x)) return false;
  }
  // |m| x |e - l.x| is at most |r.y - l.y|, so the product stays in range.
  const Wide<V> m = (Wide<V>{r.y} - l.y) / (Wide<V>{r.x} - l.x);
  const Wide<V> y = m * (Wide<V>{e} - l.x) + l.y;
  if (!(y0 <= y && y <= y1)) return false;
  at = {e, static_cast<V>(y)};
  return true;
}

template <class V>
bool BasicSegment<V>::clip(const BasicRect<V>& rect, BasicSegment& out) const {
  const BasicSegment l = b.x < a.x ? BasicSegment{b, a} : *this;
  const V lastX = rect.right - 1, lastY = rect.bottom - 1;
  bool entry = false, exit = false;
  if (rect.contains(l.a)) {
    out.a = l.a;
    if (rect.contains(l.b)) {
      out.b = l.b;
      return true;
    }
    entry = true;
  }
  if (rect.contains(l.b)) {
    out.b = l.b;
    exit = true;
  }
  const bool downward = l.a.y < l.b.y;
  BasicPoint<V> at;
  if (l.cross_horizontal(downward ? rect.top : lastY, rect.left, lastX, at)) out.a = at, entry = true;
  if (l.cross_vertical(rect.left, rect.top, lastY, at)) out.a = at, entry = true;
  if (l.cross_horizontal(downward ? lastY : rect.top, rect.left, lastX, at)) out.b = at, exit = true;
  if (l.cross_vertical(lastX, rect.top, lastY, at)) out.b = at, exit = true;
  return entry && exit;
}

template struct BasicSegment<std::int32_t>;
template struct BasicSegment<float>;

// ---- lines ----

namespace {

// Draws the visible part of an axis line: pixel p (along the axis) is written when bit
// ((p - start) & 31) of the pattern is set.
template <int N>
void pattern_line(Image& image, const Rect& clip, u32 color, const std::int32_t* start, std::int32_t length,
                  u32 pattern, bool vertical) {
  if (clip.width() <= 0 || clip.height() <= 0) return;
  require_inside(image, clip, vertical ? "vline" : "hline");
  const long long end = static_cast<long long>(vertical ? start[1] : start[0]) + length;
  if (end < INT32_MIN || end > INT32_MAX) throw_exception("tavol::g: line length out of range");
  Segment line{{start[0], start[1]}, vertical ? BasicPoint<std::int32_t>{start[0], static_cast<std::int32_t>(end)}
                                              : BasicPoint<std::int32_t>{static_cast<std::int32_t>(end), start[1]}};
  Segment seen;
  if (!line.clip({clip.left, clip.top, clip.right, clip.bottom}, seen)) return;
  const BasicRect<std::int32_t> box = seen.bounds();
  const Rect locked{box.left, box.top, box.right, box.bottom};
  Image::Lock lock(image, &locked, Image::Lock::kWrite);
  if (!lock.pixels) return;
  const int first = vertical ? box.top : box.left;
  const int n = vertical ? box.bottom - box.top : box.right - box.left;
  const int s = vertical ? start[1] : start[0];
  for (int i = 0; i < n; ++i) {
    const u32 bit = static_cast<u32>(first + i - s) & 31;
    if (!((pattern >> bit) & 1)) continue;
    store_color<N>(vertical ? lock.at(0, i) : lock.at(i, 0), color);
  }
}

}  // namespace

template <int N>
void pattern_hline(Image& image, const Rect& clip, u32 color, const std::int32_t* start, std::int32_t length,
                   u32 pattern) {
  pattern_line<N>(image, clip, color, start, length, pattern, false);
}

template <int N>
void pattern_vline(Image& image, const Rect& clip, u32 color, const std::int32_t* start, std::int32_t length,
                   u32 pattern) {
  pattern_line<N>(image, clip, color, start, length, pattern, true);
}

template <int N>
void free_line(Image& image, const Rect& clip, u32 color, const float* ends, std::int32_t) {
  if (clip.width() <= 0 || clip.height() <= 0) return;
  require_inside(image, clip, "line");
  for (int i = 0; i < 4; ++i) {
    if (!std::isfinite(ends[i])) return;  // a NaN or infinite end draws nothing
  }
  const SegmentF line{{ends[0], ends[1]}, {ends[2], ends[3]}};
  const RectF r{static_cast<float>(clip.left), static_cast<float>(clip.top), static_cast<float>(clip.right),
                static_cast<float>(clip.bottom)};
  SegmentF seen;
  if (!line.clip(r, seen)) return;
  const RectF box = seen.bounds();
  // The locked rectangle, kept inside the clipping rectangle.
  Rect locked{static_cast<int>(box.left), static_cast<int>(box.top), static_cast<int>(box.right),
              static_cast<int>(box.bottom)};
  locked.intersect(clip);
  if (locked.width() <= 0 || locked.height() <= 0) return;
  Image::Lock lock(image, &locked, Image::Lock::kWrite);
  if (!lock.pixels) return;
  const int ox = locked.left, oy = locked.top;
  // Every write lands in the locked rectangle: a step that single-precision drift carries past
  // its edge is drawn on the edge.
  auto plot = [&](long long px, long long py) {
    px = std::clamp<long long>(px, ox, locked.right - 1);
    py = std::clamp<long long>(py, oy, locked.bottom - 1);
    store_color<N>(lock.at(static_cast<int>(px - ox), static_cast<int>(py - oy)), color);
  };
  // floor as an integer; the walk's running values stay finite but can be far out on a steep step.
  auto floor_of = [](float v) {
    return std::isnan(v) ? 0LL : static_cast<long long>(std::floor(std::clamp(v, -1e9f, 1e9f)));
  };
  BasicPoint<float> a = seen.a, b = seen.b;
  const int dx = static_cast<int>(std::fabs(a.x - b.x)), dy = static_cast<int>(std::fabs(a.y - b.y));
  if (dx >= dy) {
    if (a.x > b.x) std::swap(a, b);
    plot(floor_of(a.x), floor_of(a.y));
    const float m = b.x != a.x ? (b.y - a.y) / (b.x - a.x) : 0.0f;
    float v = a.y + (std::ceil(a.x) - a.x) * m - static_cast<float>(oy);
    const long long last = floor_of(b.x);
    for (long long c = floor_of(std::ceil(a.x)); c <= last; ++c) {
      plot(c, oy + floor_of(v));
      v += m;
    }
  } else {
    if (a.y > b.y) std::swap(a, b);
    plot(floor_of(a.x), floor_of(a.y));
    const float m = (b.x - a.x) / (b.y - a.y);
    float u = a.x + (std::ceil(a.y) - a.y) * m - static_cast<float>(ox);
    const long long last = floor_of(b.y);
    for (long long rr = floor_of(std::ceil(a.y)); rr <= last; ++rr) {
      plot(ox + floor_of(u), rr);
      u += m;
    }
  }
}

// ---- the families without a source ----

namespace {

void refuse() { throw_not_implemented(); }

}  // namespace

#define TAVOL_G_DEFINE_REFUSING(Class)                     \
  void Class::apply_palettized() { refuse(); }             \
  void Class::apply_8bit(const u8*) { refuse(); }          \
  void Class::apply_16bit(const u16*) { refuse(); }        \
  void Class::apply_32bit(const u32*) { refuse(); }

// The family's pixel-type slots: the Implementation for the slot's type, built on the stack from
// this operation, visits `visited` (the source, or the target again).
#define TAVOL_G_DEFINE_REDISPATCH(Family, Impl, visit)                                          \
  void Family::apply_rgbx4444(const Rgbx4444*) { Impl<Rgbx4444> i(*this); visit; }             \
  void Family::apply_rgba4444(const Rgba4444*) { Impl<Rgba4444> i(*this); visit; }             \
  void Family::apply_rgbx5551(const Rgbx5551*) { Impl<Rgbx5551> i(*this); visit; }             \
  void Family::apply_rgba5551(const Rgba5551*) { Impl<Rgba5551> i(*this); visit; }             \
  void Family::apply_rgb565(const Rgb565*) { Impl<Rgb565> i(*this); visit; }                   \
  void Family::apply_rgb888(const Rgb888*) { Impl<Rgb888> i(*this); visit; }                   \
  void Family::apply_rgba8888(const Rgba8888*) { Impl<Rgba8888> i(*this); visit; }             \
  void Family::apply_rgbx8888(const Rgbx8888*) { Impl<Rgbx8888> i(*this); visit; }

// An Implementation of a unary family: the loop for T's pixel size in T's own slot (the second
// visit is on the target, so no other pixel-type slot is reached).
#define TAVOL_G_UNARY_IMPLEMENTATION(Family, ...)                    \
  template <class T>                                                 \
  struct Family##Implementation : Family {                           \
    explicit Family##Implementation(const Family& f) : Family(f) {}  \
    TAVOL_G_PIXEL_SLOTS(run)                                         \
    template <class P>                                               \
    void run(const P*) {                                             \
      constexpr int N = sizeof(T);                                   \
      __VA_ARGS__;                                                   \
    }                                                                \
  };

TAVOL_G_UNARY_IMPLEMENTATION(UOpFillStd, fill_rect<N>(*dst, *dst_rect, color))
TAVOL_G_UNARY_IMPLEMENTATION(UOpHLineStd, {
  const std::int32_t point[2] = {x, y};
  pattern_hline<N>(*dst, *dst_rect, color, point, length, pattern);
})
TAVOL_G_UNARY_IMPLEMENTATION(UOpVLineStd, {
  const std::int32_t point[2] = {x, y};
  pattern_vline<N>(*dst, *dst_rect, color, point, length, pattern);
})
TAVOL_G_UNARY_IMPLEMENTATION(UOpLineStd, {
  const float ends[4] = {x0, y0, x1, y1};
  free_line<N>(*dst, *dst_rect, color, ends, param);
})

TAVOL_G_DEFINE_REFUSING(UOpFillStd)
TAVOL_G_DEFINE_REFUSING(UOpHLineStd)
TAVOL_G_DEFINE_REFUSING(UOpVLineStd)
TAVOL_G_DEFINE_REFUSING(UOpLineStd)
TAVOL_G_DEFINE_REDISPATCH(UOpFillStd, UOpFillStdImplementation, dst->apply(i))
TAVOL_G_DEFINE_REDISPATCH(UOpHLineStd, UOpHLineStdImplementation, dst->apply(i))
TAVOL_G_DEFINE_REDISPATCH(UOpVLineStd, UOpVLineStdImplementation, dst->apply(i))
TAVOL_G_DEFINE_REDISPATCH(UOpLineStd, UOpLineStdImplementation, dst->apply(i))

}  // namespace tavol::g
