// Blitters from palettised (P8) sources against SDL2's software blitter doing the closest same
// work (an 8-bit surface with a 256-colour palette, blitted into a 16- or 32-bit surface), and
// against memcpy of the destination's bytes: 800 x 600 keyed copy (SDL2 keys by index, we by the
// entry's colour), unkeyed copy and constant alpha 128, into R5G6B5 and X8R8G8B8. After the runs
// a summary prints each of ours as a ratio to SDL2 and to memcpy (below 1 is faster); run it with
// --benchmark_repetitions=N on a busy machine.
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
constexpr u8 kKeyIndex = 0;
constexpr u8 kKeyColour[4] = {0xFF, 0x00, 0xFF, 0xFF};  // magenta (blue, green, red, fourth byte)

enum class Op { kKeyed, kCopy, kAlpha };
const char* const kOpNames[] = {"keyed_copy", "copy", "alpha_const"};

// 256 palette entries (blue, green, red, 0): entry 0 is the key colour, the others random.
std::vector<u8> PaletteEntries() {
  std::vector<u8> e(256 * 4);
  std::mt19937 rng(777);
  for (int i = 1; i < 256; ++i) {
    const std::uint32_t r = rng();
    e[i * 4] = static_cast<u8>(r);
    e[i * 4 + 1] = static_cast<u8>(r >> 8);
    e[i * 4 + 2] = static_cast<u8>(r >> 16);
  }
  std::memcpy(e.data(), kKeyColour, 3);
  return e;
}

// A sprite-like index image: noisy indices inside ellipses, the key index around them, so that
// about a third of the pixels are keyed out in runs.
std::vector<u8> Indices() {
  std::vector<u8> px(static_cast<std::size_t>(kW) * kH);
  std::mt19937 rng(12345);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      px[static_cast<std::size_t>(y) * kW + x] = blitbench::Background(x, y) ? kKeyIndex : static_cast<u8>(1 + rng() % 255);
    }
  }
  return px;
}

void Ours(benchmark::State& state, Op op, Target t) {
  const auto px = Indices();
  const auto entries = PaletteEntries();
  auto src = blitbench::EngineImage(pel_FMT_P8, kW, kH, &px);
  palCTy pal;
  pal.SetEntries(entries.data(), 256);
  src->SetPalette(pal);
  auto dst = blitbench::EngineImage(t.id, kW, kH, nullptr);
  imgDrawPrmCTy prm;
  if (op == Op::kKeyed) src->SetColorKey(kKeyColour);
  if (op == Op::kAlpha) {
    prm.op = img_OP_ALPHA_CONST;
    prm.value = 128;
  }
  const rectCTy whole{0, 0, kW, kH};
  blitbench::TimeDraws(state, dst->pixels, std::int64_t{kW} * kH * pel_BytesPerPixel[t.id],
                       [&] { src->DrawEx(dst.get(), 0, 0, &whole, &prm); });
}

void Sdl(benchmark::State& state, Op op, Target t) {
  const auto px = Indices();
  const auto entries = PaletteEntries();
  SDL_Surface* src = blitbench::SdlSurface(SDL_PIXELFORMAT_INDEX8, kW, kH, px, kW);
  SDL_Color colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = {entries[i * 4 + 2], entries[i * 4 + 1], entries[i * 4], 255};
  SDL_SetPaletteColors(src->format->palette, colours, 0, 256);
  SDL_Surface* dst = blitbench::SdlFilled(t.sdlFormat, kW, kH);
  SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
  if (op == Op::kKeyed) SDL_SetColorKey(src, SDL_TRUE, kKeyIndex);
  if (op == Op::kAlpha) {
    SDL_SetSurfaceAlphaMod(src, 128);
    SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_BLEND);
  }
  blitbench::TimeDraws(state, dst->pixels, std::int64_t{kW} * kH * SDL_BYTESPERPIXEL(t.sdlFormat), [&] {
    SDL_Rect d{0, 0, kW, kH};
    SDL_BlitSurface(src, nullptr, dst, &d);
  });
  SDL_FreeSurface(src);
  SDL_FreeSurface(dst);
}

}  // namespace

int main(int argc, char** argv) {
  blitbench::RegisterTargets(
      "P8", kOpNames, 3, kW, kH, [](benchmark::State& s, int o, Target t) { Ours(s, static_cast<Op>(o), t); },
      [](benchmark::State& s, int o, Target t) { Sdl(s, static_cast<Op>(o), t); });
  blitbench::Collector collector;  // medians of the repetitions
  if (!blitbench::RunBenchmarks(argc, argv, collector)) return 1;
  blitbench::PrintTargetSummary(collector, "P8", kOpNames, 3, 12);
  return 0;
}
