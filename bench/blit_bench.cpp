// Blitters from R8G8B8 sources against SDL2's software blitter doing the closest same work, and
// against memcpy of the destination's bytes: 800 x 600 copy, keyed copy, constant alpha 128, add
// and a 2x scaled copy (400 x 300 source), into R5G6B5 and X8R8G8B8. After the runs a summary
// prints each of ours as a ratio to SDL2 and to memcpy (below 1 is faster).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "blit_harness.h"

namespace {

using blitbench::Target;
using blitbench::u8;

constexpr int kW = 800, kH = 600;
constexpr u8 kKey[4] = {0xFF, 0x00, 0xFF, 0};  // magenta, the usual transparent colour

enum class Op { kCopy, kKeyed, kAlpha, kAdd, kScaled2x };
const char* const kOpNames[] = {"copy", "keyed_copy", "alpha_const", "add", "scaled_copy_2x"};

// A sprite-like source: noisy colours with a transparent (key-coloured) background around
// ellipses, so that about a third of the pixels are keyed out in runs.
std::vector<u8> SourcePixels(int w, int h) {
  std::vector<u8> px(static_cast<std::size_t>(w) * h * 3);
  std::mt19937 rng(12345);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      u8* p = &px[(static_cast<std::size_t>(y) * w + x) * 3];
      if (blitbench::Background(x, y)) {
        std::memcpy(p, kKey, 3);
      } else {
        const std::uint32_t r = rng();
        p[0] = static_cast<u8>(r);
        p[1] = static_cast<u8>(r >> 8);
        p[2] = static_cast<u8>(r >> 16);
      }
    }
  }
  return px;
}

void Ours(benchmark::State& state, Op op, Target t) {
  const bool scaled = op == Op::kScaled2x;
  const auto px = SourcePixels(scaled ? kW / 2 : kW, scaled ? kH / 2 : kH);
  auto src = blitbench::EngineImage(pel_FMT_R8G8B8, scaled ? kW / 2 : kW, scaled ? kH / 2 : kH, &px);
  auto dst = blitbench::EngineImage(t.id, kW, kH, nullptr);
  imgDrawPrmCTy prm;
  if (op == Op::kKeyed) src->SetColorKey(kKey);
  if (op == Op::kAlpha) {
    prm.op = img_OP_ALPHA_CONST;
    prm.value = 128;
  }
  if (op == Op::kAdd) prm.op = img_OP_ADD;
  if (scaled) {
    prm.scaled = 1;
    prm.scaleX = prm.scaleY = 2.0f;
  }
  const rectCTy whole{0, 0, kW, kH};  // scaled: the rectangle of the scaled image
  blitbench::TimeDraws(state, dst->pixels, std::int64_t{kW} * kH * pel_BytesPerPixel[t.id],
                       [&] { src->DrawEx(dst.get(), 0, 0, &whole, &prm); });
}

void Sdl(benchmark::State& state, Op op, Target t) {
  const bool scaled = op == Op::kScaled2x;
  const int sw = scaled ? kW / 2 : kW, sh = scaled ? kH / 2 : kH;
  const auto px = SourcePixels(sw, sh);
  SDL_Surface* src = blitbench::SdlSurface(SDL_PIXELFORMAT_BGR24, sw, sh, px, sw * 3);  // bytes blue, green, red
  SDL_Surface* dst = blitbench::SdlFilled(t.sdlFormat, kW, kH);
  SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
  if (op == Op::kKeyed) SDL_SetColorKey(src, SDL_TRUE, SDL_MapRGB(src->format, kKey[2], kKey[1], kKey[0]));
  if (op == Op::kAlpha) {
    SDL_SetSurfaceAlphaMod(src, 128);
    SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_BLEND);
  }
  if (op == Op::kAdd) SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_ADD);
  blitbench::TimeDraws(state, dst->pixels, std::int64_t{kW} * kH * SDL_BYTESPERPIXEL(t.sdlFormat), [&] {
    SDL_Rect d{0, 0, kW, kH};
    if (scaled) {
      SDL_BlitScaled(src, nullptr, dst, &d);
    } else {
      SDL_BlitSurface(src, nullptr, dst, &d);
    }
  });
  SDL_FreeSurface(src);
  SDL_FreeSurface(dst);
}

}  // namespace

int main(int argc, char** argv) {
  blitbench::RegisterTargets(
      "R8G8B8", kOpNames, 5, kW, kH, [](benchmark::State& s, int o, Target t) { Ours(s, static_cast<Op>(o), t); },
      [](benchmark::State& s, int o, Target t) { Sdl(s, static_cast<Op>(o), t); });
  blitbench::Collector collector;  // medians of the repetitions
  if (!blitbench::RunBenchmarks(argc, argv, collector)) return 1;
  blitbench::PrintTargetSummary(collector, "R8G8B8", kOpNames, 5, 16);
  return 0;
}
