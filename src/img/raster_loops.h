// The loops of the raster operations, each a template over the pixel types (or pixel size) it
// serves, and the per-pixel rules they share. Internal to the raster-operation code.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "img/raster.h"
#include "tavol/exception.h"

namespace tavol::g {

// ---- per-pixel rules ----

// The assign conversion: a pixel of the target's own type is copied whole, as is an Rgba8888
// word into an Rgbx8888 pixel (its alpha lands in the x byte); every other pair converts by the
// channel rule, keeping the target's x field.
template <class T, class S>
inline void assign_pixel(T& d, const S& s) {
  if constexpr (std::is_same_v<T, S> || (std::is_same_v<T, Rgbx8888> && std::is_same_v<S, Rgba8888>)) {
    std::memcpy(d.bytes, s.bytes, sizeof d.bytes);
  } else {
    convert_pixel(d, s);
  }
}

template <class T, class S>
inline void assign_row(T* d, const S* s, int count) {
  if constexpr (std::is_same_v<T, S> || (std::is_same_v<T, Rgbx8888> && std::is_same_v<S, Rgba8888>)) {
    std::memcpy(d, s, static_cast<std::size_t>(count) * sizeof(T));
  } else {
    convert_row_fast(d, s, count);
  }
}

// One colour field of a value.
constexpr u32 field_of(u32 v, Channel c) { return (v >> c.shift) & ((1u << c.bits) - 1); }

// The weighted sum of one channel in the shortcut form, the direct form and the draw blend:
// ((s * k) >> 8) + ((t * (256 - k)) >> 8), each product shifted on its own; for k from 0 to 256
// it never exceeds the channel's maximum. I may be 16 bits wide for 8-bit channels.
template <class I>
constexpr I blend_channel(I s, I t, I k) {
  return static_cast<I>(static_cast<I>(static_cast<I>(s * k) >> 8) + static_cast<I>(static_cast<I>(t * static_cast<I>(256 - k)) >> 8));
}

// blend_channel on the three colour fields of T; every other bit of t stays. Fields are cut to
// their width.
template <class T>
constexpr u32 blend_fields(u32 t, u32 s, int k) {
  u32 out = t;
  for (const Channel c : {T::kR, T::kG, T::kB}) {
    const u32 f = blend_channel<u32>(field_of(s, c), field_of(t, c), static_cast<u32>(k)) & ((1u << c.bits) - 1);
    out = (out & ~(((1u << c.bits) - 1) << c.shift)) | (f << c.shift);
  }
  return out;
}

// The same on whole rows of two types whose colour bytes are bytes 0 to 2 of pixels of N bytes
// (Rgbx8888 and Rgba8888 with each other, Rgb888 with itself): byte by byte in 16-bit lanes,
// the fourth byte of a four-byte target kept.
template <int N>
inline void blend_byte_row(u8* d, const u8* s, int w, int k) {
  int i = 0;
#if defined(__SSE2__)
  if constexpr (N == 4) {
    // Four pixels at a time in 16-bit lanes; the fourth byte takes the weights (0, 256), which
    // give it back unchanged.
    const short a = static_cast<short>(k), b = static_cast<short>(256 - k);
    const __m128i ks = _mm_setr_epi16(a, a, a, 0, a, a, a, 0), kt = _mm_setr_epi16(b, b, b, 256, b, b, b, 256);
    const __m128i zero = _mm_setzero_si128();
    auto half = [&](__m128i sv, __m128i dv) {
      return _mm_add_epi16(_mm_srli_epi16(_mm_mullo_epi16(sv, ks), 8), _mm_srli_epi16(_mm_mullo_epi16(dv, kt), 8));
    };
    for (; i + 4 <= w; i += 4) {
      const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
      const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * i));
      const __m128i lo = half(_mm_unpacklo_epi8(sv, zero), _mm_unpacklo_epi8(dv, zero));
      const __m128i hi = half(_mm_unpackhi_epi8(sv, zero), _mm_unpackhi_epi8(dv, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), _mm_packus_epi16(lo, hi));
    }
  }
#endif
  const u16 kk = static_cast<u16>(k);
  for (; i < w; ++i) {
    for (int c = 0; c < 3; ++c) d[i * N + c] = static_cast<u8>(blend_channel<u16>(s[i * N + c], d[i * N + c], kk));
  }
}

template <class T, class S>
inline constexpr bool kByteRowPair =
    sizeof(T) == sizeof(S) && sizeof(T) >= 3 && T::kB.bits == 8 && S::kB.bits == 8;

// The one-shift form: each field (s * k + t * (256 - k)) >> 8, one rounding per field; bits
// outside the colour fields come from t.
template <class T>
constexpr u32 blend_fields_one_shift(u32 t, u32 s, int k) {
  u32 out = t;
  for (const Channel c : {T::kR, T::kG, T::kB}) {
    const int sf = static_cast<int>(field_of(s, c)), tf = static_cast<int>(field_of(t, c));
    const u32 f = static_cast<u32>((sf * k + tf * (256 - k)) >> 8) & ((1u << c.bits) - 1);
    out = (out & ~(((1u << c.bits) - 1) << c.shift)) | (f << c.shift);
  }
  return out;
}

// The source's alpha on the scale 0 to 255 (the widening the conversions apply).
template <class S>
constexpr int alpha_255(u32 v) {
  return static_cast<int>(rescale(static_cast<int>(field_of(v, S::kA)), S::kA.bits, 8));
}

// Draws one pixel of an alpha source: alpha 0 leaves the target, 255 replaces it as assign
// does, anything else blends the colour fields by the alpha and keeps the target's other bits.
template <class T, class S>
inline void draw_blend(T& d, const S& s) {
  const u32 sv = s.value();
  const int a = alpha_255<S>(sv);
  if (a == 0) return;
  if (a == 255) {
    assign_pixel(d, s);
    return;
  }
  d.set_value(blend_fields<T>(d.value(), convert_value<T, S>(sv), a));
}

// The constant-alpha blend of one pixel, k 0 to 256. An Rgbx8888 source into an Rgbx8888 target
// blends for every k (the direct form); Rgb565 into Rgb565 rounds once per field (the one-shift
// form); every other pair leaves the target at k = 0 and writes the converted source at 255.
template <class T, class S>
inline void alpha_k_blend(T& d, const S& s, int k) {
  if constexpr (std::is_same_v<T, Rgbx8888> && std::is_same_v<S, Rgbx8888>) {
    d.set_value(blend_fields<T>(d.value(), s.value(), k));
  } else if constexpr (std::is_same_v<T, Rgb565> && std::is_same_v<S, Rgb565>) {
    d.set_value(blend_fields_one_shift<T>(d.value(), s.value(), k));
  } else {
    if (k == 0) return;
    if (k == 255) {
      assign_pixel(d, s);
      return;
    }
    d.set_value(blend_fields<T>(d.value(), convert_value<T, S>(s.value()), k));
  }
}

// ---- rectangles ----

// Refuses a non-empty rectangle that reaches outside the image, before anything is locked.
void require_inside(const Image& image, const Rect& r, const char* what);

template <class P>
inline P* pixels_at(u8* p) {
  return reinterpret_cast<P*>(p);
}
template <class P>
inline const P* pixels_at(const u8* p) {
  return reinterpret_cast<const P*>(p);
}

// Locks the target over {x, y, x + w, y + h} and the source over r (in that order; released in
// the other) and calls row(target row, source row, w) for each of the h rows, top first.
template <class Row>
void for_each_row_pair(Image& dst, int x, int y, Image& src, const Rect& r, const char* what, Row&& row) {
  const int w = r.width(), h = r.height();
  const Rect target{x, y, x + w, y + h};
  if (w > 0 && h > 0) {
    require_inside(dst, target, what);
    require_inside(src, r, what);
  }
  Image::Lock targetLock(dst, &target, Image::Lock::kWrite);
  Image::Lock sourceLock(src, &r, Image::Lock::kRead);
  if (w <= 0 || h <= 0 || !targetLock.pixels || !sourceLock.pixels) return;
  for (int j = 0; j < h; ++j) {
    row(targetLock.pixels + static_cast<std::ptrdiff_t>(j) * targetLock.pitch,
        static_cast<const u8*>(sourceLock.pixels) + static_cast<std::ptrdiff_t>(j) * sourceLock.pitch, w);
  }
}

// A palette's table in the target's format, 256 entries of N bytes: indices at or above the
// palette's count read 0, never past the table.
template <int N>
struct IndexTable {
  explicit IndexTable(Palette& palette, int targetId) {
    const int n = std::min(palette.count, 256);
    if (n > 0) std::memcpy(bytes.data(), palette.table_as(targetId), static_cast<std::size_t>(n) * N);
  }
  const u8* entry(u8 index) const { return bytes.data() + static_cast<std::size_t>(index) * N; }
  std::array<u8, 256 * N> bytes{};
};

// ---- assign ----

template <class T, class S>
void assign_rect(Image& dst, int x, int y, Image& src, const Rect& r) {
  for_each_row_pair(dst, x, y, src, r, "assign", [](u8* d, const u8* s, int w) {
    assign_row(pixels_at<T>(d), pixels_at<S>(s), w);
  });
}

template <class T, class S>
void assign_rect_keyed(Image& dst, int x, int y, Image& src, const Rect& r) {
  const u32 key = src.keyValue;
  for_each_row_pair(dst, x, y, src, r, "assign", [key](u8* d, const u8* s, int w) {
    T* dp = pixels_at<T>(d);
    const S* sp = pixels_at<S>(s);
    for (int i = 0; i < w; ++i) {
      if (!equal_pixels<S>(sp[i].value(), key)) assign_pixel(dp[i], sp[i]);
    }
  });
}

// An indexed source (one byte per pixel) into a target of N bytes per pixel.
template <int N>
void assign_rect_indexed(Image& dst, int x, int y, Image& src, const Rect& r) {
  const IndexTable<N> table(*src.fmt.palette, dst.fmt.id);
  for_each_row_pair(dst, x, y, src, r, "assign", [&table](u8* d, const u8* s, int w) {
    for (int i = 0; i < w; ++i) std::memcpy(d + static_cast<std::ptrdiff_t>(i) * N, table.entry(s[i]), N);
  });
}

template <int N>
void assign_rect_indexed_keyed(Image& dst, int x, int y, Image& src, const Rect& r) {
  const IndexTable<N> table(*src.fmt.palette, dst.fmt.id);
  const u32 key = src.keyValue;
  for_each_row_pair(dst, x, y, src, r, "assign", [&table, key](u8* d, const u8* s, int w) {
    for (int i = 0; i < w; ++i) {
      if (s[i] != key) std::memcpy(d + static_cast<std::ptrdiff_t>(i) * N, table.entry(s[i]), N);
    }
  });
}

// Byte copies between 8-bit images: one byte per pixel in rows and pixels alike.
void copy_rect8(Image& dst, int x, int y, Image& src, const Rect& r);
void copy_rect8_keyed(Image& dst, int x, int y, Image& src, const Rect& r);

// ---- draw ----

template <class T, class S>
void draw_rect(Image& dst, int x, int y, Image& src, const Rect& r) {
  for_each_row_pair(dst, x, y, src, r, "draw", [](u8* d, const u8* s, int w) {
    T* dp = pixels_at<T>(d);
    const S* sp = pixels_at<S>(s);
    for (int i = 0; i < w; ++i) draw_blend(dp[i], sp[i]);
  });
}

template <class T, class S>
void draw_rect_keyed(Image& dst, int x, int y, Image& src, const Rect& r) {
  const u32 key = src.keyValue;
  for_each_row_pair(dst, x, y, src, r, "draw", [key](u8* d, const u8* s, int w) {
    T* dp = pixels_at<T>(d);
    const S* sp = pixels_at<S>(s);
    for (int i = 0; i < w; ++i) {
      if (!equal_pixels<S>(sp[i].value(), key)) draw_blend(dp[i], sp[i]);
    }
  });
}

// ---- constant alpha ----

template <class T, class S>
void alpha_k_rect(Image& dst, int x, int y, Image& src, const Rect& r, const int* k) {
  const int weight = *k;
  for_each_row_pair(dst, x, y, src, r, "alpha_k", [weight](u8* d, const u8* s, int w) {
    if constexpr (kByteRowPair<T, S>) {
      // The formula's weights: every k in the direct form, the shortcut form's others.
      if ((std::is_same_v<T, Rgbx8888> && std::is_same_v<S, Rgbx8888>) || (weight != 0 && weight != 255)) {
        blend_byte_row<sizeof(T)>(d, s, w, weight);
        return;
      }
    }
    T* dp = pixels_at<T>(d);
    const S* sp = pixels_at<S>(s);
    for (int i = 0; i < w; ++i) alpha_k_blend(dp[i], sp[i], weight);
  });
}

template <class T, class S>
void alpha_k_rect_keyed(Image& dst, int x, int y, Image& src, const Rect& r, const int* k) {
  const int weight = *k;
  const u32 key = src.keyValue;
  for_each_row_pair(dst, x, y, src, r, "alpha_k", [weight, key](u8* d, const u8* s, int w) {
    T* dp = pixels_at<T>(d);
    const S* sp = pixels_at<S>(s);
    for (int i = 0; i < w; ++i) {
      if (!equal_pixels<S>(sp[i].value(), key)) alpha_k_blend(dp[i], sp[i], weight);
    }
  });
}

// An indexed source blends its table entry, a pixel of T, as a T source would.
template <class T, bool kKeyed>
void alpha_k_rect_indexed_any(Image& dst, int x, int y, Image& src, const Rect& r, const int* k) {
  const IndexTable<sizeof(T)> table(*src.fmt.palette, dst.fmt.id);
  const int weight = *k;
  const u32 key = src.keyValue;
  for_each_row_pair(dst, x, y, src, r, "alpha_k", [&table, weight, key](u8* d, const u8* s, int w) {
    T* dp = pixels_at<T>(d);
    for (int i = 0; i < w; ++i) {
      if (kKeyed && s[i] == key) continue;
      alpha_k_blend(dp[i], *pixels_at<T>(table.entry(s[i])), weight);
    }
  });
}

template <class T>
void alpha_k_rect_indexed(Image& dst, int x, int y, Image& src, const Rect& r, const int* k) {
  alpha_k_rect_indexed_any<T, false>(dst, x, y, src, r, k);
}
template <class T>
void alpha_k_rect_indexed_keyed(Image& dst, int x, int y, Image& src, const Rect& r, const int* k) {
  alpha_k_rect_indexed_any<T, true>(dst, x, y, src, r, k);
}

// ---- fill and lines, by pixel size N ----

// Writes the colour's low N bytes at p.
template <int N>
inline void store_color(u8* p, u32 color) {
  if constexpr (N == 2) {
    const u16 v = static_cast<u16>(color);
    std::memcpy(p, &v, 2);
  } else if constexpr (N == 3) {
    const u16 v = static_cast<u16>(color);
    std::memcpy(p, &v, 2);
    p[2] = static_cast<u8>(color >> 16);
  } else {
    std::memcpy(p, &color, 4);
  }
}

// Fills r of the image with the colour's low N bytes.
template <int N>
void fill_rect(Image& image, const Rect& r, u32 color);

inline void fill_rect32(Image& image, const Rect& r, u32 color) { fill_rect<4>(image, r, color); }
inline void fill_rect24(Image& image, const Rect& r, u32 color) { fill_rect<3>(image, r, color); }
inline void fill_rect16(Image& image, const Rect& r, u32 color) { fill_rect<2>(image, r, color); }

template <int N>
void pattern_hline(Image& image, const Rect& clip, u32 color, const std::int32_t* start, std::int32_t length,
                   u32 pattern);
template <int N>
void pattern_vline(Image& image, const Rect& clip, u32 color, const std::int32_t* start, std::int32_t length,
                   u32 pattern);
template <int N>
void free_line(Image& image, const Rect& clip, u32 color, const float* ends, std::int32_t param);

}  // namespace tavol::g
