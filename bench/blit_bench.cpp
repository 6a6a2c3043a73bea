// Blitters from R8G8B8 sources against SDL2's software blitter doing the closest same work, and
// against memcpy of the destination's bytes: 800 x 600 copy, keyed copy, constant alpha 128, add
// and a 2x scaled copy (400 x 300 source), into R5G6B5 and X8R8G8B8. After the runs a summary
// prints each of ours as a ratio to SDL2 and to memcpy (below 1 is faster).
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

namespace {

using u8 = std::uint8_t;

constexpr int kW = 800, kH = 600;
constexpr u8 kKey[4] = {0xFF, 0x00, 0xFF, 0};  // magenta, the usual transparent colour

enum class Op { kCopy, kKeyed, kAlpha, kAdd, kScaled2x };
const char* const kOpNames[] = {"copy", "keyed_copy", "alpha_const", "add", "scaled_copy_2x"};

struct Target {
  const char* name;
  std::uint32_t id;
  Uint32 sdlFormat;
};
const Target kTargets[] = {{"R5G6B5", pel_FMT_R5G6B5, SDL_PIXELFORMAT_RGB565},
                           {"X8R8G8B8", pel_FMT_X8R8G8B8, SDL_PIXELFORMAT_XRGB8888}};

// A sprite-like source: noisy colours with a transparent (key-coloured) background around
// ellipses, so that about a third of the pixels are keyed out in runs.
std::vector<u8> SourcePixels(int w, int h) {
  std::vector<u8> px(static_cast<std::size_t>(w) * h * 3);
  std::mt19937 rng(12345);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      u8* p = &px[(static_cast<std::size_t>(y) * w + x) * 3];
      const int cx = (x % 100) - 50, cy = (y % 100) - 50;
      if (cx * cx + cy * cy > 45 * 45) {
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

std::unique_ptr<imgRowCTy> EngineImage(std::uint32_t id, int w, int h, const std::vector<u8>* px) {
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

SDL_Surface* SdlSource(int w, int h, const std::vector<u8>& px) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 24, SDL_PIXELFORMAT_BGR24);  // bytes blue, green, red
  for (int y = 0; y < h; ++y) std::memcpy(static_cast<u8*>(s->pixels) + y * s->pitch, &px[static_cast<std::size_t>(y) * w * 3], w * 3);
  return s;
}

void Ours(benchmark::State& state, Op op, Target t) {
  const bool scaled = op == Op::kScaled2x;
  const auto px = SourcePixels(scaled ? kW / 2 : kW, scaled ? kH / 2 : kH);
  auto src = EngineImage(pel_FMT_R8G8B8, scaled ? kW / 2 : kW, scaled ? kH / 2 : kH, &px);
  auto dst = EngineImage(t.id, kW, kH, nullptr);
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
  for (auto _ : state) {
    src->DrawEx(dst.get(), 0, 0, &whole, &prm);
    benchmark::DoNotOptimize(dst->pixels);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kW * kH * pel_BytesPerPixel[t.id]);
}

void Sdl(benchmark::State& state, Op op, Target t) {
  const bool scaled = op == Op::kScaled2x;
  const int sw = scaled ? kW / 2 : kW, sh = scaled ? kH / 2 : kH;
  const auto px = SourcePixels(sw, sh);
  SDL_Surface* src = SdlSource(sw, sh, px);
  SDL_Surface* dst = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, SDL_BITSPERPIXEL(t.sdlFormat), t.sdlFormat);
  SDL_FillRect(dst, nullptr, 0x40404040u);
  SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
  if (op == Op::kKeyed) SDL_SetColorKey(src, SDL_TRUE, SDL_MapRGB(src->format, kKey[2], kKey[1], kKey[0]));
  if (op == Op::kAlpha) {
    SDL_SetSurfaceAlphaMod(src, 128);
    SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_BLEND);
  }
  if (op == Op::kAdd) SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_ADD);
  SDL_Rect full{0, 0, kW, kH};
  for (auto _ : state) {
    SDL_Rect d = full;
    if (scaled) {
      SDL_BlitScaled(src, nullptr, dst, &d);
    } else {
      SDL_BlitSurface(src, nullptr, dst, &d);
    }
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

// Keeps the time per iteration of every benchmark for the summary: the median when the runs are
// repeated (--benchmark_repetitions), else the one run.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      const std::string name = r.run_name.str();
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
        times[name] = r.GetAdjustedRealTime();
        medians.insert(name);
      } else if (r.run_type == Run::RT_Iteration && !medians.count(name)) {
        times[name] = r.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
  std::set<std::string> medians;
};

std::string Name(const Target& t, const char* what, const char* impl) {
  return std::string("R8G8B8_to_") + t.name + "/" + what + "/" + impl;
}

}  // namespace

int main(int argc, char** argv) {
  for (const Target& t : kTargets) {
    for (int o = 0; o < 5; ++o) {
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

  std::printf("\n%-10s %-16s %12s %12s %12s %12s %14s\n", "dest", "work", "ours us", "sdl2 us", "memcpy us", "ours/sdl2",
              "ours/memcpy");
  for (const Target& t : kTargets) {
    const auto mc = collector.times.find(Name(t, "destination_bytes", "memcpy"));
    for (int o = 0; o < 5; ++o) {
      const auto ours = collector.times.find(Name(t, kOpNames[o], "ours"));
      const auto sdl = collector.times.find(Name(t, kOpNames[o], "sdl2"));
      if (ours == collector.times.end() || sdl == collector.times.end() || mc == collector.times.end()) continue;
      std::printf("%-10s %-16s %12.1f %12.1f %12.1f %12.2f %14.2f\n", t.name, kOpNames[o], ours->second, sdl->second,
                  mc->second, ours->second / sdl->second, ours->second / mc->second);
    }
  }
  return 0;
}
