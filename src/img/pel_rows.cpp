// Row conversions for every pair of pixel types, with builds for processors that have AVX2 or
// AVX-512 (byte and word lanes).
#include "img/pel.h"

namespace tavol::g {

namespace {

#if defined(__x86_64__) || defined(__i386__)
// The processor is queried once; the function-local static keeps the answer for every later call.
bool has_avx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
bool has_avx512bw() {
  // The AVX-512 build uses byte and word lanes on vectors of every width, so both BW and VL must
  // be present.
  static const bool has = __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
  return has;
}

// The same portable convert_row body, compiled so the compiler may vectorise it with AVX2; it is
// reached only after has_avx2 returns true.
template <class D, class S>
__attribute__((target("avx2"))) void convert_row_avx2(D* d, const S* s, int count) {
  convert_row(d, s, count);
}
// GCC takes a 512-bit vector preference per function; clang has no such target option.
#if defined(__clang__)
#define IMG_AVX512_TARGET "avx512bw,avx512vl"
#else
#define IMG_AVX512_TARGET "avx512bw,avx512vl,prefer-vector-width=512"
#endif
template <class D, class S>
__attribute__((target(IMG_AVX512_TARGET))) void convert_row_avx512(D* d, const S* s, int count) {
  convert_row(d, s, count);
}
#endif

}  // namespace

template <class D, class S>
void convert_row_fast(D* d, const S* s, int count) {
#if defined(__x86_64__) || defined(__i386__)
  // The widest build is tried first; without AVX2 either, or on a processor that is not x86, the
  // portable loop runs.
  if (has_avx512bw()) {
    convert_row_avx512(d, s, count);
    return;
  }
  if (has_avx2()) {
    convert_row_avx2(d, s, count);
    return;
  }
#endif
  convert_row(d, s, count);
}

// Explicit instantiations: for each source type, all eight targets, 64 pairs in all, since the
// template body of convert_row_fast exists only in this file.
#define TAVOL_G_ROWS_FROM(S)                                                  \
  template void convert_row_fast<Rgb888, S>(Rgb888*, const S*, int);          \
  template void convert_row_fast<Rgbx8888, S>(Rgbx8888*, const S*, int);      \
  template void convert_row_fast<Rgba8888, S>(Rgba8888*, const S*, int);      \
  template void convert_row_fast<Rgb565, S>(Rgb565*, const S*, int);          \
  template void convert_row_fast<Rgbx5551, S>(Rgbx5551*, const S*, int);      \
  template void convert_row_fast<Rgba5551, S>(Rgba5551*, const S*, int);      \
  template void convert_row_fast<Rgbx4444, S>(Rgbx4444*, const S*, int);      \
  template void convert_row_fast<Rgba4444, S>(Rgba4444*, const S*, int);
TAVOL_G_ROWS_FROM(Rgb888)
TAVOL_G_ROWS_FROM(Rgbx8888)
TAVOL_G_ROWS_FROM(Rgba8888)
TAVOL_G_ROWS_FROM(Rgb565)
TAVOL_G_ROWS_FROM(Rgbx5551)
TAVOL_G_ROWS_FROM(Rgba5551)
TAVOL_G_ROWS_FROM(Rgbx4444)
TAVOL_G_ROWS_FROM(Rgba4444)
#undef TAVOL_G_ROWS_FROM

}  // namespace tavol::g
