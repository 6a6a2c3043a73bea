// The blitter cases furthest from the machine's limit, each against SDL2's software blitter doing
// the closest same work and against memcpy of the destination's bytes, 800 x 600 destinations:
// conversion copies, keyed conversion copies, keyed palettised copies with sprite-like and with
// scattered keys, 2x scaled copies (400 x 300 sources), constant alpha 200 and the keyed 16-bit
// copy also against SDL2's run-length encoded colour key. After the runs a summary prints each of
// ours as ratios of speed (above 1 is faster): SDL2 time / ours and memcpy time / ours, from the
// medians of the repetitions (--benchmark_repetitions=N), under the blitters' processor level in
// force (the machine's; ENGINE_BLIT_CPU=avx2 and so on measures a lower one).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "blit_harness.h"
#include "engine/draw/blit_cpu.h"

namespace {

using blitbench::u8;

constexpr int kW = 800, kH = 600;
constexpr u8 kKey[4] = {0xFF, 0x00, 0xFF, 0xFF};  // magenta (blue, green, red, fourth byte)
constexpr u8 kKeyIndex = 0;                        // the palette entry holding kKey

enum class Work { kCopy, kKeyed, kScaled2x, kAlpha200 };
enum class Content { kNoise, kSprite, kScattered };

struct Case {
  const char* name;
  std::uint32_t srcId, dstId;
  Work work;
  Content content;
  bool rle = false;  // SDL2 with SDL_RLEACCEL
};
const Case kCases[] = {
    {"copy_R8G8B8_R5G6B5", pel_FMT_R8G8B8, pel_FMT_R5G6B5, Work::kCopy, Content::kNoise},
    {"copy_R8G8B8_X8R8G8B8", pel_FMT_R8G8B8, pel_FMT_X8R8G8B8, Work::kCopy, Content::kNoise},
    {"copy_R8G8B8_X1R5G5B5", pel_FMT_R8G8B8, pel_FMT_X1R5G5B5, Work::kCopy, Content::kNoise},
    {"copy_X8R8G8B8_R5G6B5", pel_FMT_X8R8G8B8, pel_FMT_R5G6B5, Work::kCopy, Content::kNoise},
    {"copy_X8R8G8B8_A1R5G5B5", pel_FMT_X8R8G8B8, pel_FMT_A1R5G5B5, Work::kCopy, Content::kNoise},
    {"keyed_X8R8G8B8_R5G6B5", pel_FMT_X8R8G8B8, pel_FMT_R5G6B5, Work::kKeyed, Content::kSprite},
    {"keyed_P8_R5G6B5_sprite", pel_FMT_P8, pel_FMT_R5G6B5, Work::kKeyed, Content::kSprite},
    {"keyed_P8_R5G6B5_scattered", pel_FMT_P8, pel_FMT_R5G6B5, Work::kKeyed, Content::kScattered},
    {"keyed_P8_X8R8G8B8_sprite", pel_FMT_P8, pel_FMT_X8R8G8B8, Work::kKeyed, Content::kSprite},
    {"keyed_P8_X8R8G8B8_scattered", pel_FMT_P8, pel_FMT_X8R8G8B8, Work::kKeyed, Content::kScattered},
    {"scaled2x_R5G6B5_R5G6B5", pel_FMT_R5G6B5, pel_FMT_R5G6B5, Work::kScaled2x, Content::kNoise},
    {"scaled2x_X8R8G8B8_X8R8G8B8", pel_FMT_X8R8G8B8, pel_FMT_X8R8G8B8, Work::kScaled2x, Content::kNoise},
    {"scaled2x_R8G8B8_R5G6B5", pel_FMT_R8G8B8, pel_FMT_R5G6B5, Work::kScaled2x, Content::kNoise},
    {"alpha200_X8R8G8B8_X8R8G8B8", pel_FMT_X8R8G8B8, pel_FMT_X8R8G8B8, Work::kAlpha200, Content::kNoise},
    {"alpha200_R5G6B5_R5G6B5", pel_FMT_R5G6B5, pel_FMT_R5G6B5, Work::kAlpha200, Content::kNoise},
    {"keyed_R5G6B5_R5G6B5", pel_FMT_R5G6B5, pel_FMT_R5G6B5, Work::kKeyed, Content::kSprite},
    {"keyed_R5G6B5_R5G6B5_rle", pel_FMT_R5G6B5, pel_FMT_R5G6B5, Work::kKeyed, Content::kSprite, true},
};

Uint32 SdlFormatOf(std::uint32_t id) {
  switch (id) {
    case pel_FMT_R8G8B8: return SDL_PIXELFORMAT_BGR24;  // bytes blue, green, red
    case pel_FMT_X8R8G8B8: return SDL_PIXELFORMAT_XRGB8888;
    case pel_FMT_R5G6B5: return SDL_PIXELFORMAT_RGB565;
    case pel_FMT_X1R5G5B5: return SDL_PIXELFORMAT_XRGB1555;
    case pel_FMT_A1R5G5B5: return SDL_PIXELFORMAT_ARGB1555;
    default: return SDL_PIXELFORMAT_INDEX8;
  }
}

int SourceW(const Case& c) { return c.work == Work::kScaled2x ? kW / 2 : kW; }
int SourceH(const Case& c) { return c.work == Work::kScaled2x ? kH / 2 : kH; }
std::size_t DestinationBytes(const Case& c) { return static_cast<std::size_t>(kW) * kH * pel_BytesPerPixel[c.dstId]; }

// The key colour as one source pixel's bytes.
std::vector<u8> KeyPixel(std::uint32_t id) {
  switch (id) {
    case pel_FMT_P8: return {kKeyIndex};
    case pel_FMT_R8G8B8: return {kKey[0], kKey[1], kKey[2]};
    case pel_FMT_R5G6B5: return {0x1F, 0xF8};
    default: return {kKey[0], kKey[1], kKey[2], kKey[3]};
  }
}

// Noise (fourth bytes 0xFF, indices 1 to 255) with the key colour where the content puts it: the
// background of sprite-like discs, or about a third of the pixels one by one.
std::vector<u8> SourcePixels(const Case& c) {
  const int w = SourceW(c), h = SourceH(c), bpp = pel_BytesPerPixel[c.srcId];
  std::vector<u8> px(static_cast<std::size_t>(w) * h * bpp);
  const std::vector<u8> key = KeyPixel(c.srcId);
  std::mt19937 rng(12345);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      u8* p = &px[(static_cast<std::size_t>(y) * w + x) * bpp];
      std::uint32_t r = rng();
      if (bpp == 4) r |= 0xFF000000u;
      if (bpp == 1) r = 1 + r % 255;
      std::memcpy(p, &r, bpp);
      const bool keyed = (c.content == Content::kSprite && blitbench::Background(x, y)) ||
                         (c.content == Content::kScattered && rng() % 3 == 0);
      if (keyed) std::memcpy(p, key.data(), key.size());
    }
  }
  return px;
}

// 256 palette entries (blue, green, red, 0xFF): entry 0 is the key colour, the others random.
std::vector<u8> PaletteEntries() {
  std::vector<u8> e(256 * 4);
  std::mt19937 rng(777);
  for (int i = 0; i < 256; ++i) {
    const std::uint32_t r = rng() | 0xFF000000u;
    std::memcpy(&e[i * 4], &r, 4);
  }
  std::memcpy(e.data(), kKey, 4);
  return e;
}

std::vector<u8> DestinationPixels(const Case& c) { return blitbench::RandomBytes(DestinationBytes(c), 999); }

void Ours(benchmark::State& state, const Case& c) {
  const std::vector<u8> s = SourcePixels(c), d = DestinationPixels(c);
  auto src = blitbench::EngineImage(c.srcId, SourceW(c), SourceH(c), &s);
  auto dst = blitbench::EngineImage(c.dstId, kW, kH, &d);
  palCTy pal;
  if (c.srcId == pel_FMT_P8) {
    const std::vector<u8> entries = PaletteEntries();
    pal.SetEntries(entries.data(), 256);
    src->SetPalette(pal);
  }
  imgDrawPrmCTy prm;
  if (c.work == Work::kKeyed) src->SetColorKey(kKey);
  if (c.work == Work::kAlpha200) {
    prm.op = img_OP_ALPHA_CONST;
    prm.value = 200;
  }
  if (c.work == Work::kScaled2x) {
    prm.scaled = 1;
    prm.scaleX = prm.scaleY = 2.0f;
  }
  const rectCTy whole{0, 0, kW, kH};  // scaled: the rectangle of the scaled image
  blitbench::TimeDraws(state, dst->pixels, static_cast<std::int64_t>(DestinationBytes(c)),
                       [&] { src->DrawEx(dst.get(), 0, 0, &whole, &prm); });
}

void Sdl(benchmark::State& state, const Case& c) {
  const int w = SourceW(c);
  const std::vector<u8> s = SourcePixels(c);
  SDL_Surface* src = blitbench::SdlSurface(SdlFormatOf(c.srcId), w, SourceH(c), s, w * pel_BytesPerPixel[c.srcId]);
  SDL_Surface* dst = blitbench::SdlSurface(SdlFormatOf(c.dstId), kW, kH, DestinationPixels(c), kW * pel_BytesPerPixel[c.dstId]);
  if (c.srcId == pel_FMT_P8) {
    const std::vector<u8> e = PaletteEntries();
    SDL_Color colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = {e[i * 4 + 2], e[i * 4 + 1], e[i * 4], 255};
    SDL_SetPaletteColors(src->format->palette, colours, 0, 256);
  }
  SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
  if (c.work == Work::kKeyed) {
    const Uint32 key = c.srcId == pel_FMT_P8 ? kKeyIndex : SDL_MapRGB(src->format, kKey[2], kKey[1], kKey[0]);
    SDL_SetColorKey(src, SDL_TRUE, key);
    if (c.rle) SDL_SetSurfaceRLE(src, 1);
  }
  if (c.work == Work::kAlpha200) {
    SDL_SetSurfaceAlphaMod(src, 200);
    SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_BLEND);
  }
  blitbench::TimeDraws(state, dst->pixels, static_cast<std::int64_t>(DestinationBytes(c)), [&] {
    SDL_Rect r{0, 0, kW, kH};
    if (c.work == Work::kScaled2x) {
      SDL_BlitScaled(src, nullptr, dst, &r);
    } else {
      SDL_BlitSurface(src, nullptr, dst, &r);
    }
  });
  SDL_FreeSurface(src);
  SDL_FreeSurface(dst);
}

std::string Name(const Case& c, const char* impl) { return std::string(c.name) + "/" + impl; }
std::string MemcpyName(const Case& c) { return "memcpy_" + std::to_string(pel_BytesPerPixel[c.dstId] * 8) + "bit"; }

}  // namespace

int main(int argc, char** argv) {
  for (const Case& c : kCases) {
    if (!c.rle) {
      benchmark::RegisterBenchmark(Name(c, "ours").c_str(), [&c](benchmark::State& s) { Ours(s, c); })->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark(Name(c, "sdl2").c_str(), [&c](benchmark::State& s) { Sdl(s, c); })->Unit(benchmark::kMicrosecond);
  }
  for (int bits : {16, 32}) {
    const std::size_t bytes = static_cast<std::size_t>(kW) * kH * (bits / 8);
    benchmark::RegisterBenchmark(("memcpy_" + std::to_string(bits) + "bit").c_str(),
                                 [bytes](benchmark::State& s) { blitbench::Memcpy(s, bytes); })
        ->Unit(benchmark::kMicrosecond);
  }
  blitbench::Collector collector;
  if (!blitbench::RunBenchmarks(argc, argv, collector)) return 1;
  std::printf("\nprocessor level %s\n", blit::CpuName(blit::CpuLevel()));
  std::printf("%-30s %10s %10s %10s %11s %13s\n", "case", "ours us", "sdl2 us", "memcpy us", "sdl2/ours", "memcpy/ours");
  for (const Case& c : kCases) {
    // The run-length case compares our keyed copy of the same content with SDL2's RLE blit.
    const Case* mine = &c;
    if (c.rle) {
      for (const Case& o : kCases) {
        if (!o.rle && o.srcId == c.srcId && o.dstId == c.dstId && o.work == c.work && o.content == c.content) mine = &o;
      }
    }
    const double ours = collector.Time(Name(*mine, "ours")), sdl = collector.Time(Name(c, "sdl2")),
                 mc = collector.Time(MemcpyName(c));
    if (ours <= 0) continue;
    std::printf("%-30s %10.1f %10.1f %10.1f %11.2f %13.2f\n", c.name, ours, sdl, mc, sdl / ours, mc / ours);
  }
  return 0;
}
