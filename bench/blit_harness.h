// What the blit benchmarks share: engine images and SDL2 surfaces filled from byte rows, the
// timed loop of one draw, the memcpy baseline, the sprite-like shape of keyed sources, a reporter
// that keeps each benchmark's time for the summary, and the registration and ratio summary of the
// benchmarks that compare ours with SDL2 per destination format.
#pragma once

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/draw/draw.h"

namespace blitbench {

using u8 = std::uint8_t;

// A w x h engine image of format id holding px (rows without gaps), or filled with 0x40.
inline std::unique_ptr<imgRowCTy> EngineImage(std::uint32_t id, int w, int h, const std::vector<u8>* px) {
  auto img = std::make_unique<imgRowCTy>();
  pelFmtCTy format(id, nullptr);
  img->SetSize(w, h, &format);
  const std::size_t bytes = static_cast<std::size_t>(w) * h * pel_BytesPerPixel[id];
  if (px) {
    std::memcpy(img->pixels, px->data(), bytes);
  } else {
    std::memset(img->pixels, 0x40, bytes);
  }
  return img;
}

// A w x h SDL2 surface of the given format holding px, rows of rowBytes without gaps.
inline SDL_Surface* SdlSurface(Uint32 sdlFormat, int w, int h, const std::vector<u8>& px, int rowBytes) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, SDL_BITSPERPIXEL(sdlFormat), sdlFormat);
  for (int y = 0; y < h; ++y) {
    std::memcpy(static_cast<u8*>(s->pixels) + y * s->pitch, &px[static_cast<std::size_t>(y) * rowBytes], rowBytes);
  }
  return s;
}

// A w x h SDL2 surface of the given format filled with 0x40 bytes, as EngineImage without pixels.
inline SDL_Surface* SdlFilled(Uint32 sdlFormat, int w, int h) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, SDL_BITSPERPIXEL(sdlFormat), sdlFormat);
  SDL_FillRect(s, nullptr, 0x40404040u);
  return s;
}

// n seeded random bytes (destination contents).
inline std::vector<u8> RandomBytes(std::size_t n, unsigned seed) {
  std::vector<u8> px(n);
  std::mt19937 rng(seed);
  for (auto& b : px) b = static_cast<u8>(rng());
  return px;
}

// Sprite-like sources: pixel (x, y) lies in the transparent background around discs of radius
// 45 every 100 pixels (about a third of the image, in runs).
inline bool Background(int x, int y) {
  const int cx = (x % 100) - 50, cy = (y % 100) - 50;
  return cx * cx + cy * cy > 45 * 45;
}

// Times draw() per iteration, keeping the writes to dstPixels, and counts bytesPerDraw per draw.
template <class Draw>
void TimeDraws(benchmark::State& state, const void* dstPixels, std::int64_t bytesPerDraw, Draw draw) {
  for (auto _ : state) {
    draw();
    benchmark::DoNotOptimize(dstPixels);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * bytesPerDraw);
}

// The baseline: memcpy of bytes.
inline void Memcpy(benchmark::State& state, std::size_t bytes) {
  std::vector<u8> from(bytes, 0x12), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}

// Keeps the time per iteration of every benchmark, by its registered name, for the summary: the
// median of the repetitions (--benchmark_repetitions=N), else the one run. Every blit benchmark
// summarises by this one rule.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const std::string name = r.run_name.str();  // repetitions share it
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        times[name] = r.GetAdjustedRealTime();
        medians_.insert(name);
      } else if (r.run_type == Run::RT_Iteration && !medians_.count(name)) {
        times[name] = r.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The kept time of name, 0 when it did not run.
  double Time(const std::string& name) const {
    const auto it = times.find(name);
    return it == times.end() ? 0.0 : it->second;
  }

  std::map<std::string, double> times;

 private:
  std::set<std::string> medians_;
};

// Parses the benchmark flags and runs the registered benchmarks through collector; false when
// the command line holds arguments the library does not know.
inline bool RunBenchmarks(int argc, char** argv, Collector& collector) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
  return true;
}

// ---- Ours against SDL2 per destination format ----

// A destination format and SDL2's format of the same layout.
struct Target {
  const char* name;
  std::uint32_t id;
  Uint32 sdlFormat;
};
inline constexpr Target kTargets[] = {{"R5G6B5", pel_FMT_R5G6B5, SDL_PIXELFORMAT_RGB565},
                                      {"X8R8G8B8", pel_FMT_X8R8G8B8, SDL_PIXELFORMAT_XRGB8888}};

// "<source>_to_<target>/<what>/<impl>".
inline std::string TargetName(const char* source, const Target& t, const char* what, const char* impl) {
  return std::string(source) + "_to_" + t.name + "/" + what + "/" + impl;
}

// Registers, for every target, ours(state, work, target) and sdl(state, work, target) of each
// work 0..works-1 and the memcpy of a w x h destination.
template <class Ours, class Sdl>
void RegisterTargets(const char* source, const char* const* workNames, int works, int w, int h, Ours ours, Sdl sdl) {
  for (const Target& t : kTargets) {
    for (int o = 0; o < works; ++o) {
      benchmark::RegisterBenchmark(TargetName(source, t, workNames[o], "ours").c_str(),
                                   [o, t, ours](benchmark::State& s) { ours(s, o, t); })
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(TargetName(source, t, workNames[o], "sdl2").c_str(),
                                   [o, t, sdl](benchmark::State& s) { sdl(s, o, t); })
          ->Unit(benchmark::kMicrosecond);
    }
    const std::size_t bytes = static_cast<std::size_t>(w) * h * pel_BytesPerPixel[t.id];
    benchmark::RegisterBenchmark(TargetName(source, t, "destination_bytes", "memcpy").c_str(),
                                 [bytes](benchmark::State& s) { Memcpy(s, bytes); })
        ->Unit(benchmark::kMicrosecond);
  }
}

// Prints each of ours as a ratio to SDL2 and to memcpy (below 1 is faster), the work column
// workWidth wide; rows whose runs are missing are left out.
inline void PrintTargetSummary(const Collector& collector, const char* source, const char* const* workNames, int works,
                               int workWidth) {
  std::printf("\n%-10s %-*s %12s %12s %12s %12s %14s\n", "dest", workWidth, "work", "ours us", "sdl2 us", "memcpy us",
              "ours/sdl2", "ours/memcpy");
  for (const Target& t : kTargets) {
    const auto mc = collector.times.find(TargetName(source, t, "destination_bytes", "memcpy"));
    for (int o = 0; o < works; ++o) {
      const auto ours = collector.times.find(TargetName(source, t, workNames[o], "ours"));
      const auto sdl = collector.times.find(TargetName(source, t, workNames[o], "sdl2"));
      if (ours == collector.times.end() || sdl == collector.times.end() || mc == collector.times.end()) continue;
      std::printf("%-10s %-*s %12.1f %12.1f %12.1f %12.2f %14.2f\n", t.name, workWidth, workNames[o], ours->second,
                  sdl->second, mc->second, ours->second / sdl->second, ours->second / mc->second);
    }
  }
}

}  // namespace blitbench
