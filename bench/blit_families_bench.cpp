// Blitters from direct-colour sources into their own format against SDL2's software blitter and
// pixman's compositor doing the closest same work, and against memcpy of the destination's bytes,
// on 800 x 600 images:
//   R5G6B5 -> R5G6B5 constant alpha 128 and 200 (fast members): SDL2 alpha modulation with
//     blending (SDL2 has a special path for 128), pixman OVER with a solid mask of that alpha
//     over an opaque source;
//   X8R8G8B8 -> X8R8G8B8 add: SDL2 additive blending of an opaque source, pixman ADD;
//   X8R8G8B8 -> X8R8G8B8 constant alpha 128 and 200 (fast members): as for R5G6B5;
//   R5G6B5 -> R5G6B5 keyed copy: SDL2 colour key (pixman has no colour key).
// After the runs a summary prints each of ours as a ratio to the others (below 1 is faster),
// taking the median of repetitions (--benchmark_repetitions=N).
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "blit_harness.h"

namespace {

using blitbench::u8;

constexpr int kW = 800, kH = 600;

enum class Work { kAlpha, kAlpha200, kAdd, kKeyed };
int AlphaOf(Work w) { return w == Work::kAlpha ? 128 : 200; }

struct Case {
  const char* name;
  std::uint32_t id;  // source and destination format
  Work work;
  Uint32 sdlFormat;
  pixman_format_code_t pixmanFormat;  // 0: pixman has no such work
};
const Case kCases[] = {
    {"R5G6B5_alpha_const_128", pel_FMT_R5G6B5, Work::kAlpha, SDL_PIXELFORMAT_RGB565, PIXMAN_r5g6b5},
    {"R5G6B5_alpha_const_200", pel_FMT_R5G6B5, Work::kAlpha200, SDL_PIXELFORMAT_RGB565, PIXMAN_r5g6b5},
    {"X8R8G8B8_add", pel_FMT_X8R8G8B8, Work::kAdd, SDL_PIXELFORMAT_XRGB8888, PIXMAN_x8r8g8b8},
    {"X8R8G8B8_alpha_const_128", pel_FMT_X8R8G8B8, Work::kAlpha, SDL_PIXELFORMAT_XRGB8888, PIXMAN_x8r8g8b8},
    {"X8R8G8B8_alpha_const_200", pel_FMT_X8R8G8B8, Work::kAlpha200, SDL_PIXELFORMAT_XRGB8888, PIXMAN_x8r8g8b8},
    {"R5G6B5_keyed_copy", pel_FMT_R5G6B5, Work::kKeyed, SDL_PIXELFORMAT_RGB565, static_cast<pixman_format_code_t>(0)},
};
constexpr std::uint16_t kKey565 = 0xF81F;  // magenta, the usual transparent colour

std::size_t Bytes(const Case& c) { return static_cast<std::size_t>(kW) * kH * pel_BytesPerPixel[c.id]; }

// Noise, and for the keyed copy a key-coloured background around ellipses (about a third keyed
// out, in runs); the fourth byte of 32-bit pixels is 0xFF.
std::vector<u8> SourcePixels(const Case& c) {
  std::vector<u8> px(Bytes(c));
  std::mt19937 rng(12345);
  const int bpp = pel_BytesPerPixel[c.id];
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      u8* p = &px[(static_cast<std::size_t>(y) * kW + x) * bpp];
      const std::uint32_t r = rng() | (bpp == 4 ? 0xFF000000u : 0u);
      std::memcpy(p, &r, bpp);
      if (c.work == Work::kKeyed && blitbench::Background(x, y)) std::memcpy(p, &kKey565, 2);
    }
  }
  return px;
}

std::vector<u8> DestinationPixels(const Case& c) { return blitbench::RandomBytes(Bytes(c), 999); }

void Ours(benchmark::State& state, const Case& c) {
  const std::vector<u8> srcPixels = SourcePixels(c), dstPixels = DestinationPixels(c);
  auto src = blitbench::EngineImage(c.id, kW, kH, &srcPixels);
  auto dst = blitbench::EngineImage(c.id, kW, kH, &dstPixels);
  imgDrawPrmCTy prm;
  if (c.work == Work::kAlpha || c.work == Work::kAlpha200) {
    prm.op = img_OP_ALPHA_CONST;
    prm.value = AlphaOf(c.work);
  }
  if (c.work == Work::kAdd) prm.op = img_OP_ADD;
  if (c.work == Work::kKeyed) {
    const u8 magenta[4] = {0xFF, 0x00, 0xFF, 0};  // narrows to kKey565
    src->SetColorKey(magenta);
  }
  blitbench::TimeDraws(state, dst->pixels, static_cast<std::int64_t>(Bytes(c)), [&] { src->DrawEx(dst.get(), 0, 0, nullptr, &prm); });
}

SDL_Surface* SdlSurface(const Case& c, const std::vector<u8>& px) {
  return blitbench::SdlSurface(c.sdlFormat, kW, kH, px, kW * pel_BytesPerPixel[c.id]);
}

void Sdl(benchmark::State& state, const Case& c) {
  SDL_Surface* src = SdlSurface(c, SourcePixels(c));
  SDL_Surface* dst = SdlSurface(c, DestinationPixels(c));
  SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
  if (c.work == Work::kAlpha || c.work == Work::kAlpha200) {
    SDL_SetSurfaceAlphaMod(src, static_cast<Uint8>(AlphaOf(c.work)));
    SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_BLEND);
  }
  if (c.work == Work::kAdd) SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_ADD);
  if (c.work == Work::kKeyed) SDL_SetColorKey(src, SDL_TRUE, kKey565);
  blitbench::TimeDraws(state, dst->pixels, static_cast<std::int64_t>(Bytes(c)), [&] {
    SDL_Rect d{0, 0, kW, kH};
    SDL_BlitSurface(src, nullptr, dst, &d);
  });
  SDL_FreeSurface(src);
  SDL_FreeSurface(dst);
}

void Pixman(benchmark::State& state, const Case& c) {
  std::vector<u8> s = SourcePixels(c), d = DestinationPixels(c);
  const int stride = kW * pel_BytesPerPixel[c.id];
  pixman_image_t* src = pixman_image_create_bits(c.pixmanFormat, kW, kH, reinterpret_cast<uint32_t*>(s.data()), stride);
  pixman_image_t* dst = pixman_image_create_bits(c.pixmanFormat, kW, kH, reinterpret_cast<uint32_t*>(d.data()), stride);
  pixman_image_t* mask = nullptr;
  pixman_op_t op = PIXMAN_OP_ADD;
  if (c.work == Work::kAlpha || c.work == Work::kAlpha200) {
    const std::uint16_t alpha = static_cast<std::uint16_t>(AlphaOf(c.work) * 0x101);  // 128 or 200 of 255
    const pixman_color_t weight{0, 0, 0, alpha};
    mask = pixman_image_create_solid_fill(&weight);
    op = PIXMAN_OP_OVER;
  }
  blitbench::TimeDraws(state, d.data(), static_cast<std::int64_t>(Bytes(c)),
                       [&] { pixman_image_composite32(op, src, mask, dst, 0, 0, 0, 0, 0, 0, kW, kH); });
  if (mask) pixman_image_unref(mask);
  pixman_image_unref(src);
  pixman_image_unref(dst);
}

std::string Name(const char* what, const char* impl) { return std::string(what) + "/" + impl; }
std::string MemcpyName(const Case& c) { return std::string("memcpy_") + std::to_string(pel_BytesPerPixel[c.id] * 8) + "bit"; }

}  // namespace

int main(int argc, char** argv) {
  for (const Case& c : kCases) {
    benchmark::RegisterBenchmark(Name(c.name, "ours").c_str(), [&c](benchmark::State& s) { Ours(s, c); })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(Name(c.name, "sdl2").c_str(), [&c](benchmark::State& s) { Sdl(s, c); })->Unit(benchmark::kMicrosecond);
    if (c.pixmanFormat) {
      benchmark::RegisterBenchmark(Name(c.name, "pixman").c_str(), [&c](benchmark::State& s) { Pixman(s, c); })
          ->Unit(benchmark::kMicrosecond);
    }
  }
  for (int bits : {16, 32}) {
    const std::size_t bytes = static_cast<std::size_t>(kW) * kH * (bits / 8);
    benchmark::RegisterBenchmark(("memcpy_" + std::to_string(bits) + "bit").c_str(), [bytes](benchmark::State& s) { blitbench::Memcpy(s, bytes); })
        ->Unit(benchmark::kMicrosecond);
  }
  blitbench::Collector collector;  // medians of the repetitions
  if (!blitbench::RunBenchmarks(argc, argv, collector)) return 1;
  auto ratio = [](double a, double b) { return b > 0 && a > 0 ? a / b : 0.0; };
  std::printf("\n%-26s %10s %10s %10s %10s %11s %12s %12s\n", "work", "ours us", "sdl2 us", "pixman us", "memcpy us",
              "ours/sdl2", "ours/pixman", "ours/memcpy");
  for (const Case& c : kCases) {
    const double ours = collector.Time(Name(c.name, "ours")), sdl = collector.Time(Name(c.name, "sdl2")),
                 pix = collector.Time(Name(c.name, "pixman")), mc = collector.Time(MemcpyName(c));
    if (ours <= 0) continue;
    std::printf("%-26s %10.1f %10.1f %10.1f %10.1f %11.2f %12.2f %12.2f\n", c.name, ours, sdl, pix, mc, ratio(ours, sdl),
                ratio(ours, pix), ratio(ours, mc));
  }
  std::printf("(0.00: no such run)\n");
  return 0;
}
