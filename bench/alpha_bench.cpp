// Alpha run-length images against SDL2's per-pixel alpha blit and pixman's OVER: an 800 x 600
// picture of 30% transparent, 50% opaque and 20% translucent pixels, in stretches of 1 to 48
// pixels of one kind (translucent alphas random 1 to 254), blended into X8R8G8B8 and R5G6B5.
// SDL2 blits the picture as an ARGB8888 surface with SDL_BLENDMODE_BLEND; pixman composites the
// premultiplied picture (a8r8g8b8) with PIXMAN_OP_OVER. Ours draws the picture stored in the
// target's layout (as font atlases are) and, in a second row, stored as R8G8B8 (the default).
// A 64-glyph text line drawn from a TGA-style font atlas is reported too, against SDL2 blitting
// the same glyph cells from an ARGB8888 atlas. The summary prints ours as a ratio (below 1 is
// faster).
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "blit_harness.h"
#include "engine/alpha/alpha.h"

namespace {

using blitbench::u8;

constexpr int kW = 800, kH = 600;

// B, G, R, A pixels of the picture.
const std::vector<u8>& Picture() {
  static const std::vector<u8> px = [] {
    std::vector<u8> out(static_cast<std::size_t>(kW) * kH * 4);
    std::mt19937 rng(2021);
    std::size_t i = 0, n = static_cast<std::size_t>(kW) * kH;
    while (i < n) {
      const unsigned r = rng() % 10;
      const int kind = r < 3 ? 0 : r < 8 ? 2 : 1;
      const int len = 1 + static_cast<int>(rng() % 48);
      for (int j = 0; j < len && i < n; ++j, ++i) {
        u8* p = out.data() + 4 * i;
        p[0] = static_cast<u8>(rng());
        p[1] = static_cast<u8>(rng());
        p[2] = static_cast<u8>(rng());
        p[3] = kind == 0 ? 0 : kind == 2 ? 255 : static_cast<u8>(1 + rng() % 254);
      }
    }
    return out;
  }();
  return px;
}

std::unique_ptr<imgAlpha> Alpha(const std::vector<u8>& px, int w, int h, int storage) {
  auto img = std::make_unique<imgAlpha>();
  img->SetStorageFormat(&storage);
  img->SetSize(w, h, nullptr);
  img->Lock(nullptr, 3);
  std::memcpy(img->data, px.data(), px.size());
  img->Unlock();
  return img;
}

struct Target {
  const char* name;
  std::uint32_t id;
  Uint32 sdl;
  pixman_format_code_t pixman;
  int storage;  // the storage in the target's layout
};
const Target kTargets[] = {{"X8R8G8B8", pel_FMT_X8R8G8B8, SDL_PIXELFORMAT_XRGB8888, PIXMAN_x8r8g8b8, 2},
                           {"R5G6B5", pel_FMT_R5G6B5, SDL_PIXELFORMAT_RGB565, PIXMAN_r5g6b5, 4}};

std::vector<u8> Destination(const Target& t) {
  return blitbench::RandomBytes(static_cast<std::size_t>(kW) * kH * pel_BytesPerPixel[t.id], 5);
}

void Ours(benchmark::State& state, const Target& t, int storage) {
  auto src = Alpha(Picture(), kW, kH, storage);
  const std::vector<u8> d = Destination(t);
  auto dst = blitbench::EngineImage(t.id, kW, kH, &d);
  const rectCTy whole{0, 0, kW, kH};
  blitbench::TimeDraws(state, dst->pixels, std::int64_t{kW} * kH * 4, [&] { src->Draw(dst.get(), 0, 0, &whole); });
}

void Sdl(benchmark::State& state, const Target& t) {
  SDL_Surface* src = blitbench::SdlSurface(SDL_PIXELFORMAT_ARGB8888, kW, kH, Picture(), kW * 4);
  SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_BLEND);
  const std::vector<u8> d = Destination(t);
  SDL_Surface* dst = blitbench::SdlSurface(t.sdl, kW, kH, d, kW * SDL_BYTESPERPIXEL(t.sdl));
  blitbench::TimeDraws(state, dst->pixels, std::int64_t{kW} * kH * 4, [&] {
    SDL_Rect r{0, 0, kW, kH};
    SDL_BlitSurface(src, nullptr, dst, &r);
  });
  SDL_FreeSurface(src);
  SDL_FreeSurface(dst);
}

void Pixman(benchmark::State& state, const Target& t) {
  std::vector<u8> pm = Picture();
  for (std::size_t i = 0; i < pm.size(); i += 4) {
    for (int c = 0; c < 3; ++c) pm[i + c] = static_cast<u8>((pm[i + c] * pm[i + 3] + 127) / 255);
  }
  std::vector<u8> d = Destination(t);
  const int dstStride = kW * pel_BytesPerPixel[t.id];
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, reinterpret_cast<uint32_t*>(pm.data()), kW * 4);
  pixman_image_t* dst = pixman_image_create_bits(t.pixman, kW, kH, reinterpret_cast<uint32_t*>(d.data()), dstStride);
  blitbench::TimeDraws(state, d.data(), std::int64_t{kW} * kH * 4,
                       [&] { pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kW, kH); });
  pixman_image_unref(src);
  pixman_image_unref(dst);
}

// ---- A text line ----

// A glyph atlas like a font's: 128 x 64, 64 glyph cells of 10 x 10 (12 a row), each pixel clear,
// opaque or an edge of alpha 40 to 219.
constexpr int kAtlasW = 128, kAtlasH = 64, kGlyphW = 10, kGlyphH = 10, kGlyphs = 64;

const std::vector<u8>& AtlasPixels() {
  static const std::vector<u8> px = [] {
    std::vector<u8> out(static_cast<std::size_t>(kAtlasW) * kAtlasH * 4, 0);
    std::mt19937 rng(64);
    for (int g = 0; g < kGlyphs; ++g) {
      const int gx = (g % 12) * kGlyphW, gy = (g / 12) * kGlyphH;
      for (int y = 0; y < kGlyphH; ++y) {
        for (int x = 0; x < kGlyphW - 1; ++x) {
          const unsigned r = rng() % 10;
          if (r < 4) continue;
          u8* p = &out[4 * (static_cast<std::size_t>(gy + y) * kAtlasW + gx + x)];
          p[0] = p[1] = p[2] = 255;
          p[3] = r < 7 ? static_cast<u8>(40 + rng() % 180) : 255;
        }
      }
    }
    return out;
  }();
  return px;
}

// The cell of the line's g-th character (the glyphs in a scrambled order).
rectCTy GlyphCell(int g) {
  const int i = g * 7 % kGlyphs;
  return {i % 12 * kGlyphW, i / 12 * kGlyphH, kGlyphW, kGlyphH};
}

void OursText(benchmark::State& state, const Target& t) {
  auto atlas = Alpha(AtlasPixels(), kAtlasW, kAtlasH, t.storage);
  const std::vector<u8> d = Destination(t);
  auto dst = blitbench::EngineImage(t.id, kW, kH, &d);
  blitbench::TimeDraws(state, dst->pixels, std::int64_t{kGlyphs} * kGlyphW * kGlyphH * 4, [&] {
    for (int g = 0; g < kGlyphs; ++g) {
      const rectCTy cell = GlyphCell(g);
      atlas->Draw(dst.get(), 20 + g * kGlyphW - cell.x, 300 - cell.y, &cell);
    }
  });
}

void SdlText(benchmark::State& state, const Target& t) {
  SDL_Surface* src = blitbench::SdlSurface(SDL_PIXELFORMAT_ARGB8888, kAtlasW, kAtlasH, AtlasPixels(), kAtlasW * 4);
  SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_BLEND);
  const std::vector<u8> d = Destination(t);
  SDL_Surface* dst = blitbench::SdlSurface(t.sdl, kW, kH, d, kW * SDL_BYTESPERPIXEL(t.sdl));
  blitbench::TimeDraws(state, dst->pixels, std::int64_t{kGlyphs} * kGlyphW * kGlyphH * 4, [&] {
    for (int g = 0; g < kGlyphs; ++g) {
      const rectCTy cell = GlyphCell(g);
      SDL_Rect s{cell.x, cell.y, cell.w, cell.h}, r{20 + g * kGlyphW, 300, cell.w, cell.h};
      SDL_BlitSurface(src, &s, dst, &r);
    }
  });
  SDL_FreeSurface(src);
  SDL_FreeSurface(dst);
}

std::string Name(const char* work, const Target& t, const char* who) {
  return std::string("ALPHA/") + work + "/" + t.name + "/" + who;
}

}  // namespace

int main(int argc, char** argv) {
  for (const Target& t : kTargets) {
    benchmark::RegisterBenchmark(Name("picture", t, "ours").c_str(), [&t](benchmark::State& s) { Ours(s, t, t.storage); });
    benchmark::RegisterBenchmark(Name("picture", t, "ours_r8g8b8").c_str(), [&t](benchmark::State& s) { Ours(s, t, 1); });
    benchmark::RegisterBenchmark(Name("picture", t, "sdl2").c_str(), [&t](benchmark::State& s) { Sdl(s, t); });
    benchmark::RegisterBenchmark(Name("picture", t, "pixman").c_str(), [&t](benchmark::State& s) { Pixman(s, t); });
    benchmark::RegisterBenchmark(Name("text64", t, "ours").c_str(), [&t](benchmark::State& s) { OursText(s, t); });
    benchmark::RegisterBenchmark(Name("text64", t, "sdl2").c_str(), [&t](benchmark::State& s) { SdlText(s, t); });
  }
  blitbench::Collector collector;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks(&collector);
  std::printf("\n%-28s %10s %10s %10s %11s %12s\n", "work", "ours us", "sdl2 us", "pixman us", "ours/sdl2", "ours/pixman");
  for (const Target& t : kTargets) {
    for (const char* who : {"ours", "ours_r8g8b8"}) {
      const double o = collector.Time(Name("picture", t, who)) / 1e3, s = collector.Time(Name("picture", t, "sdl2")) / 1e3,
                   p = collector.Time(Name("picture", t, "pixman")) / 1e3;
      const std::string row = std::string("picture ") + t.name + (who[4] ? " (R8G8B8)" : "");
      std::printf("%-28s %10.1f %10.1f %10.1f %11.2f %12.2f\n", row.c_str(), o, s, p, s > 0 ? o / s : 0.0,
                  p > 0 ? o / p : 0.0);
    }
    const double o = collector.Time(Name("text64", t, "ours")) / 1e3, s = collector.Time(Name("text64", t, "sdl2")) / 1e3;
    std::printf("%-28s %10.1f %10.1f %10s %11.2f %12s\n", (std::string("text64 ") + t.name).c_str(), o, s, "-",
                s > 0 ? o / s : 0.0, "-");
  }
  benchmark::Shutdown();
  return 0;
}
