// The house image model's scaler and raster operations against reference libraries doing the same
// work in the same run, on 800x600 pictures:
//   reduce_x8r8g8b8, reduce_r5g6b5   filtered reduction to 400x300 (the box path) vs pixman
//                                    scaling with a separable-convolution box filter of 2 x 2
//   assign_x8r8g8b8_to_r5g6b5, assign_r8g8b8_to_x8r8g8b8
//                                    Image::assign with conversion vs pixman's SRC composite
//   fill_x8r8g8b8, fill_r5g6b5       Image::fill vs SDL_FillRect
//   alpha128_x8r8g8b8                constant alpha 128 vs pixman OVER with a solid mask of 128
// After the runs a summary prints ours / reference for each (below 1 is faster).
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "blit_harness.h"
#include "img/raster.h"
#include "img/scale.h"

namespace {

namespace g = tavol::g;

// The reduction benchmarks halve this to 400 x 300.
constexpr int kW = 800, kH = 600;

// A picture of random bytes in the given format, tightly packed (pixman wants 4-byte strides:
// every width here gives one).
void Random(g::ImageRow& image, int id, int w, int h, unsigned seed) {
  image.create(w, h, g::PelFmt(id));
  std::uint32_t s = seed;
  // Fills pitch * h bytes, so any row padding is randomised too; each byte is the top byte of the
  // linear congruential step.
  for (int i = 0; i < image.pitch * h; ++i) image.pixels[i] = static_cast<std::uint8_t>((s = s * 1664525u + 1013904223u) >> 24);
}

pixman_image_t* Pixman(pixman_format_code_t format, g::ImageRow& image) {
  // pixman wraps the image's own pixel memory with its pitch as the stride, so the ImageRow must
  // outlive the pixman image.
  return pixman_image_create_bits(format, image.width, image.height, reinterpret_cast<std::uint32_t*>(image.pixels), image.pitch);
}

// ---- reduction ----

void OursReduce(benchmark::State& state, int id) {
  g::ImageRow src, dst;
  Random(src, id, kW, kH, 1);
  // The destination is created at half size and prefilled, so its pages are touched before timing.
  Random(dst, id, kW / 2, kH / 2, 2);
  for (auto _ : state) {
    g::scale_rows(1, src.fmt, dst.pixels, dst.pitch, dst.width, dst.height, src.pixels, src.pitch, kW, kH, 0);
    benchmark::DoNotOptimize(dst.pixels);
    benchmark::ClobberMemory();
  }
}

void PixmanReduce(benchmark::State& state, int id, pixman_format_code_t format) {
  g::ImageRow src, dst;
  Random(src, id, kW, kH, 1);
  Random(dst, id, kW / 2, kH / 2, 2);
  pixman_image_t* s = Pixman(format, src);
  pixman_image_t* d = Pixman(format, dst);
  pixman_transform_t t;
  // Scaling the transform by 2 maps destination pixel coordinates to source coordinates twice as
  // large, so the 400 x 300 destination covers the whole source.
  pixman_transform_init_scale(&t, pixman_double_to_fixed(2.0), pixman_double_to_fixed(2.0));
  pixman_image_set_transform(s, &t);
  int n = 0;
  // Impulse reconstruction with box sampling of width 2 on both axes, so each output pixel
  // averages a 2 x 2 block, with no subpixel phases; n receives the number of parameter values.
  pixman_fixed_t* params = pixman_filter_create_separable_convolution(
      &n, pixman_double_to_fixed(2.0), pixman_double_to_fixed(2.0), PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_IMPULSE,
      PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 0, 0);
  pixman_image_set_filter(s, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, kW / 2, kH / 2);
    benchmark::DoNotOptimize(dst.pixels);
    benchmark::ClobberMemory();
  }
  free(params);
  pixman_image_unref(s);
  pixman_image_unref(d);
}

// ---- assign ----

void OursAssign(benchmark::State& state, int from, int to) {
  g::ImageRow src, dst;
  Random(src, from, kW, kH, 3);
  Random(dst, to, kW, kH, 4);
  for (auto _ : state) {
    // Copies the whole source at (0, 0), converting to the destination's format.
    dst.assign(0, 0, &src, nullptr);
    benchmark::DoNotOptimize(dst.pixels);
    benchmark::ClobberMemory();
  }
}

void PixmanSrc(benchmark::State& state, int from, pixman_format_code_t pf, int to, pixman_format_code_t pt) {
  g::ImageRow src, dst;
  Random(src, from, kW, kH, 3);
  // Same seeds as OursAssign, so both sides start from identical bytes.
  Random(dst, to, kW, kH, 4);
  pixman_image_t* s = Pixman(pf, src);
  pixman_image_t* d = Pixman(pt, dst);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::DoNotOptimize(dst.pixels);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(s);
  pixman_image_unref(d);
}

// ---- fill ----

void OursFill(benchmark::State& state, int id) {
  g::ImageRow dst;
  Random(dst, id, kW, kH, 5);
  // The colour changes each iteration so no fill repeats the previous one; SdlFill does the same.
  std::uint32_t colour = 0x12345678;
  for (auto _ : state) {
    dst.fill(colour++, nullptr);
    benchmark::DoNotOptimize(dst.pixels);
    benchmark::ClobberMemory();
  }
}

void SdlFill(benchmark::State& state, Uint32 format) {
  SDL_Surface* s = blitbench::SdlFilled(format, kW, kH);
  Uint32 colour = 0x12345678;
  for (auto _ : state) {
    SDL_FillRect(s, nullptr, colour++);
    benchmark::DoNotOptimize(s->pixels);
    benchmark::ClobberMemory();
  }
  SDL_FreeSurface(s);
}

// ---- constant alpha ----

void OursAlpha(benchmark::State& state) {
  g::ImageRow src, dst;
  Random(src, g::kFmtRgbx8888, kW, kH, 6);
  Random(dst, g::kFmtRgbx8888, kW, kH, 7);
  g::ImageContext& ctx = dst.context();
  for (auto _ : state) {
    // Creating and releasing the operation sits inside the timed loop, so its cost is counted.
    g::BOp* op = ctx.create_alpha_k(128);
    dst.apply_at(0, 0, &src, nullptr, *op);
    ctx.release(op);
    benchmark::DoNotOptimize(dst.pixels);
    benchmark::ClobberMemory();
  }
}

void PixmanOverSolid(benchmark::State& state) {
  g::ImageRow src, dst;
  Random(src, g::kFmtRgbx8888, kW, kH, 6);
  Random(dst, g::kFmtRgbx8888, kW, kH, 7);
  pixman_image_t* s = Pixman(PIXMAN_x8r8g8b8, src);
  pixman_image_t* d = Pixman(PIXMAN_x8r8g8b8, dst);
  // pixman colour channels are 16-bit, and 0x8080 is 128 * 257, the 8-bit alpha 128 widened.
  const pixman_color_t half = {0, 0, 0, 0x8080};
  pixman_image_t* mask = pixman_image_create_solid_fill(&half);
  for (auto _ : state) {
    // The x8 source counts as opaque, so OVER through the mask gives about half source plus half
    // destination.
    pixman_image_composite32(PIXMAN_OP_OVER, s, mask, d, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::DoNotOptimize(dst.pixels);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(mask);
  pixman_image_unref(s);
  pixman_image_unref(d);
}

struct Pair {
  const char* work;
  const char* reference;
};
// main registers the benchmarks by index into this array, and the summary prints rows in this
// order.
constexpr Pair kPairs[] = {{"reduce_x8r8g8b8", "pixman"},           {"reduce_r5g6b5", "pixman"},
                           {"assign_x8r8g8b8_to_r5g6b5", "pixman"}, {"assign_r8g8b8_to_x8r8g8b8", "pixman"},
                           {"fill_x8r8g8b8", "sdl2"},               {"fill_r5g6b5", "sdl2"},
                           {"alpha128_x8r8g8b8", "pixman"}};

std::string Name(const Pair& p, bool ours) { return std::string(p.work) + "/" + (ours ? "ours" : p.reference); }

}  // namespace

int main(int argc, char** argv) {
  auto reg = [](const Pair& p, bool ours, auto fn) {
    benchmark::RegisterBenchmark(Name(p, ours).c_str(), fn)->Unit(benchmark::kMicrosecond);
  };
  reg(kPairs[0], true, [](benchmark::State& s) { OursReduce(s, g::kFmtRgbx8888); });
  reg(kPairs[0], false, [](benchmark::State& s) { PixmanReduce(s, g::kFmtRgbx8888, PIXMAN_x8r8g8b8); });
  reg(kPairs[1], true, [](benchmark::State& s) { OursReduce(s, g::kFmtRgb565); });
  reg(kPairs[1], false, [](benchmark::State& s) { PixmanReduce(s, g::kFmtRgb565, PIXMAN_r5g6b5); });
  reg(kPairs[2], true, [](benchmark::State& s) { OursAssign(s, g::kFmtRgbx8888, g::kFmtRgb565); });
  reg(kPairs[2], false, [](benchmark::State& s) { PixmanSrc(s, g::kFmtRgbx8888, PIXMAN_x8r8g8b8, g::kFmtRgb565, PIXMAN_r5g6b5); });
  reg(kPairs[3], true, [](benchmark::State& s) { OursAssign(s, g::kFmtRgb888, g::kFmtRgbx8888); });
  reg(kPairs[3], false, [](benchmark::State& s) { PixmanSrc(s, g::kFmtRgb888, PIXMAN_r8g8b8, g::kFmtRgbx8888, PIXMAN_x8r8g8b8); });
  reg(kPairs[4], true, [](benchmark::State& s) { OursFill(s, g::kFmtRgbx8888); });
  // SDL's RGB888 is the 32-bit XRGB layout, the match for x8r8g8b8.
  reg(kPairs[4], false, [](benchmark::State& s) { SdlFill(s, SDL_PIXELFORMAT_RGB888); });
  reg(kPairs[5], true, [](benchmark::State& s) { OursFill(s, g::kFmtRgb565); });
  reg(kPairs[5], false, [](benchmark::State& s) { SdlFill(s, SDL_PIXELFORMAT_RGB565); });
  reg(kPairs[6], true, OursAlpha);
  reg(kPairs[6], false, PixmanOverSolid);

  blitbench::Collector collector;  // medians of the repetitions
  if (!blitbench::RunBenchmarks(argc, argv, collector)) return 1;
  std::printf("\n%-28s %12s %14s %12s\n", "work", "ours us", "reference us", "ours/ref");
  for (const Pair& p : kPairs) {
    const double ours = collector.Time(Name(p, true)), ref = collector.Time(Name(p, false));
    // The ratio prints as 0 when either time is zero or missing.
    std::printf("%-28s %12.1f %14.1f %12.3f  (%s)\n", p.work, ours, ref, ours > 0 && ref > 0 ? ours / ref : 0.0, p.reference);
  }
  return 0;
}
