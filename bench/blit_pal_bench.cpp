// Blitters from palettised (P8) sources against SDL2's software blitter doing the closest same
// work (an 8-bit surface with a 256-colour palette, blitted into a 16- or 32-bit surface), and
// against memcpy of the destination's bytes: 800 x 600 keyed copy (SDL2 keys by index, we by the
// entry's colour), unkeyed copy and constant alpha 128, into R5G6B5 and X8R8G8B8. After the runs
// a summary prints each of ours as a ratio to SDL2 and to memcpy (below 1 is faster); run it with
// --benchmark_repetitions=N on a busy machine.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/draw/draw.h"

namespace {

using u8 = std::uint8_t;

constexpr int kW = 800, kH = 600;
constexpr u8 kKeyIndex = 0;
constexpr u8 kKeyColour[4] = {0xFF, 0x00, 0xFF, 0xFF};  // magenta (blue, green, red, fourth byte)

enum class Op { kKeyed, kCopy, kAlpha };
const char* const kOpNames[] = {"keyed_copy", "copy", "alpha_const"};

struct Target {
  const char* name;
  std::uint32_t id;
  Uint32 sdlFormat;
};
const Target kTargets[] = {{"R5G6B5", pel_FMT_R5G6B5, SDL_PIXELFORMAT_RGB565},
                           {"X8R8G8B8", pel_FMT_X8R8G8B8, SDL_PIXELFORMAT_XRGB8888}};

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
      const int cx = (x % 100) - 50, cy = (y % 100) - 50;
      px[static_cast<std::size_t>(y) * kW + x] = cx * cx + cy * cy > 45 * 45 ? kKeyIndex : static_cast<u8>(1 + rng() % 255);
    }
  }
  return px;
}

void Ours(benchmark::State& state, Op op, Target t) {
  const auto px = Indices();
  const auto entries = PaletteEntries();
  auto src = std::make_unique<imgRowCTy>();
  pelFmtCTy p8(pel_FMT_P8, nullptr);
  src->SetSize(kW, kH, &p8);
  std::memcpy(src->pixels, px.data(), px.size());
  palCTy pal;
  pal.SetEntries(entries.data(), 256);
  src->SetPalette(pal);
  auto dst = std::make_unique<imgRowCTy>();
  pelFmtCTy format(t.id, nullptr);
  dst->SetSize(kW, kH, &format);
  std::memset(dst->pixels, 0x40, static_cast<std::size_t>(kW) * kH * pel_BytesPerPixel[t.id]);
  imgDrawPrmCTy prm;
  if (op == Op::kKeyed) src->SetColorKey(kKeyColour);
  if (op == Op::kAlpha) {
    prm.op = img_OP_ALPHA_CONST;
    prm.value = 128;
  }
  const rectCTy whole{0, 0, kW, kH};
  for (auto _ : state) {
    src->DrawEx(dst.get(), 0, 0, &whole, &prm);
    benchmark::DoNotOptimize(dst->pixels);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kW * kH * pel_BytesPerPixel[t.id]);
}

void Sdl(benchmark::State& state, Op op, Target t) {
  const auto px = Indices();
  const auto entries = PaletteEntries();
  SDL_Surface* src = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 8, SDL_PIXELFORMAT_INDEX8);
  for (int y = 0; y < kH; ++y) std::memcpy(static_cast<u8*>(src->pixels) + y * src->pitch, &px[static_cast<std::size_t>(y) * kW], kW);
  SDL_Color colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = {entries[i * 4 + 2], entries[i * 4 + 1], entries[i * 4], 255};
  SDL_SetPaletteColors(src->format->palette, colours, 0, 256);
  SDL_Surface* dst = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, SDL_BITSPERPIXEL(t.sdlFormat), t.sdlFormat);
  SDL_FillRect(dst, nullptr, 0x40404040u);
  SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
  if (op == Op::kKeyed) SDL_SetColorKey(src, SDL_TRUE, kKeyIndex);
  if (op == Op::kAlpha) {
    SDL_SetSurfaceAlphaMod(src, 128);
    SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_BLEND);
  }
  for (auto _ : state) {
    SDL_Rect d{0, 0, kW, kH};
    SDL_BlitSurface(src, nullptr, dst, &d);
    benchmark::DoNotOptimize(dst->pixels);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kW * kH * SDL_BYTESPERPIXEL(t.sdlFormat));
  SDL_FreeSurface(src);
  SDL_FreeSurface(dst);
}

void Memcpy(benchmark::State& state, Target t) {
  const std::size_t bytes = static_cast<std::size_t>(kW) * kH * pel_BytesPerPixel[t.id];
  std::vector<u8> from(bytes, 0x12), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

// Keeps the processor time per iteration of every benchmark for the summary (time the process
// spent descheduled does not count): the fastest of its runs when they are repeated
// (--benchmark_repetitions), the one least disturbed by other work on the machine.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
      const std::string name = r.run_name.str();
      const double t = r.GetAdjustedCPUTime();
      const auto it = times.find(name);
      if (it == times.end() || t < it->second) times[name] = t;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

std::string Name(const Target& t, const char* what, const char* impl) {
  return std::string("P8_to_") + t.name + "/" + what + "/" + impl;
}

}  // namespace

int main(int argc, char** argv) {
  for (const Target& t : kTargets) {
    for (int o = 0; o < 3; ++o) {
      const Op op = static_cast<Op>(o);
      benchmark::RegisterBenchmark(Name(t, kOpNames[o], "ours").c_str(), [op, t](benchmark::State& s) { Ours(s, op, t); })
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(Name(t, kOpNames[o], "sdl2").c_str(), [op, t](benchmark::State& s) { Sdl(s, op, t); })
          ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark(Name(t, "destination_bytes", "memcpy").c_str(), [t](benchmark::State& s) { Memcpy(s, t); })
        ->Unit(benchmark::kMicrosecond);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  std::printf("\n%-10s %-12s %12s %12s %12s %12s %14s\n", "dest", "work", "ours us", "sdl2 us", "memcpy us", "ours/sdl2",
              "ours/memcpy");
  for (const Target& t : kTargets) {
    const auto mc = collector.times.find(Name(t, "destination_bytes", "memcpy"));
    for (int o = 0; o < 3; ++o) {
      const auto ours = collector.times.find(Name(t, kOpNames[o], "ours"));
      const auto sdl = collector.times.find(Name(t, kOpNames[o], "sdl2"));
      if (ours == collector.times.end() || sdl == collector.times.end() || mc == collector.times.end()) continue;
      std::printf("%-10s %-12s %12.1f %12.1f %12.1f %12.2f %14.2f\n", t.name, kOpNames[o], ours->second, sdl->second,
                  mc->second, ours->second / sdl->second, ours->second / mc->second);
    }
  }
  return 0;
}
