// Run-length 8-bit images against SDL2's run-length keyed blit: an 800 x 600 palettised sprite
// with about 40% transparent pixels in runs, drawn into R5G6B5 and X8R8G8B8. SDL2 accelerates
// keyed blits with run-lengths only between surfaces of one format, so its reference is the
// sprite converted to the destination's format with SDL_SetSurfaceRLE and SDL_SetColorKey (it
// copies runs of ready pixels, as our copies do from a picture's second draw on); a second row
// compares with SDL2 blitting the 8-bit sprite itself (keyed, RLE asked for). The colour-key
// test, the mirrored draw, the op-13 magnified draw (400 x 300 at scale 2, against SDL_BlitScaled
// of the keyed sprite converted to the destination's format, as SDL2 scales no keyed 8-bit one) and a sprite of short one-index runs are reported beside them. The summary prints ours as
// a ratio to SDL2 and to memcpy (below 1 is faster).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "blit_harness.h"
#include "engine/rle8/rle8.h"

namespace {

using blitbench::Target;
using blitbench::u8;

constexpr int kW = 800, kH = 600;
constexpr u8 kKeyIndex = 0;
constexpr u8 kKeyColour[4] = {0xFF, 0x00, 0xFF, 0xFF};  // magenta (blue, green, red, fourth byte)

enum class Work { kKeyedRle, kKeyed8Bit, kKeyTest, kMirrored, kScaled, kShortRuns };
const char* const kWorkNames[] = {"keyed_rle", "keyed_8bit", "colour_key", "mirrored", "scaled_x2", "short_runs"};
constexpr int kWorks = 6;

std::vector<u8> PaletteEntries() {
  std::vector<u8> e(256 * 4);
  std::mt19937 rng(777);
  for (int i = 1; i < 256; ++i) {
    const std::uint32_t r = rng();
    e[i * 4] = static_cast<u8>(r);
    e[i * 4 + 1] = static_cast<u8>(r >> 8);
    e[i * 4 + 2] = static_cast<u8>(r >> 16) & 0x7F;  // never the key colour, also at 16 bits
  }
  std::memcpy(e.data(), kKeyColour, 3);
  return e;
}

// Discs of radius 43 every 100 pixels on the transparent index (about 42% of the pixels). Inside,
// noise (every pixel its own index, so rows code as literal runs), or with shortRuns runs of one
// index of 1 to 12 pixels (many short fill codes, the hardest case for a run walker).
std::vector<u8> Indices(bool shortRuns) {
  std::vector<u8> px(static_cast<std::size_t>(kW) * kH);
  std::mt19937 rng(12345);
  u8 v = 1;
  int left = 0;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const int cx = (x % 100) - 50, cy = (y % 100) - 50;
      if (left-- <= 0) {
        v = static_cast<u8>(1 + rng() % 255);
        left = shortRuns ? static_cast<int>(rng() % 12) : 0;
      }
      px[static_cast<std::size_t>(y) * kW + x] = cx * cx + cy * cy > 43 * 43 ? kKeyIndex : v;
    }
  }
  return px;
}

std::unique_ptr<imgRle8CTy> Sprite(bool shortRuns) {
  const auto px = Indices(shortRuns);
  const auto entries = PaletteEntries();
  palCTy pal;
  pal.SetEntries(entries.data(), 256);
  pelFmtCTy format(pel_FMT_P8, &pal);
  auto img = std::make_unique<imgRle8CTy>();
  img->SetSize(kW, kH, &format);
  img->SetColorKey(kKeyColour);
  img->Lock(nullptr, img_LOCK_READ_WRITE);
  std::memcpy(img->data, px.data(), px.size());
  img->Unlock();
  return img;
}

void Ours(benchmark::State& state, Work work, Target t) {
  auto src = Sprite(work == Work::kShortRuns);
  auto dst = blitbench::EngineImage(t.id, kW, kH, nullptr);
  imgDrawPrmCTy prm;
  const rectCTy whole{0, 0, kW, kH};
  if (work == Work::kScaled) {
    prm.op = img_OP_BLEND_SCALED;
    prm.scaleX = prm.scaleY = 2.0f;
  }
  blitbench::TimeDraws(state, dst->pixels, std::int64_t{kW} * kH * pel_BytesPerPixel[t.id], [&] {
    switch (work) {
      case Work::kKeyedRle:
      case Work::kShortRuns:
      case Work::kKeyed8Bit: src->Draw(dst.get(), 0, 0, &whole); break;
      case Work::kKeyTest: src->DrawEx(dst.get(), 0, 0, &whole, &prm); break;
      case Work::kMirrored: src->DrawMirrorH(dst.get(), -1, 0, &whole); break;
      case Work::kScaled: src->DrawEx(dst.get(), 0, 0, &whole, &prm); break;  // the top-left 400 x 300, magnified
    }
  });
}

SDL_Surface* SdlSprite(int w, int h, bool shortRuns) {
  const auto px = Indices(shortRuns);
  const auto entries = PaletteEntries();
  std::vector<u8> part(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y) std::memcpy(&part[static_cast<std::size_t>(y) * w], &px[static_cast<std::size_t>(y) * kW], w);
  SDL_Surface* src = blitbench::SdlSurface(SDL_PIXELFORMAT_INDEX8, w, h, part, w);
  SDL_Color colours[256];
  for (int i = 0; i < 256; ++i) colours[i] = {entries[i * 4 + 2], entries[i * 4 + 1], entries[i * 4], 255};
  SDL_SetPaletteColors(src->format->palette, colours, 0, 256);
  SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
  SDL_SetColorKey(src, SDL_TRUE, kKeyIndex);
  return src;
}

void Sdl(benchmark::State& state, Work work, Target t) {
  SDL_Surface* dst = blitbench::SdlFilled(t.sdlFormat, kW, kH);
  SDL_Surface* src = nullptr;
  if (work == Work::kScaled) {
    SDL_Surface* eight = SdlSprite(kW / 2, kH / 2, false);  // SDL2 scales keyed 8-bit surfaces into no true-colour format
    src = SDL_ConvertSurfaceFormat(eight, t.sdlFormat, 0);
    SDL_FreeSurface(eight);
    SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
  } else if (work == Work::kKeyed8Bit) {
    src = SdlSprite(kW, kH, false);
    SDL_SetSurfaceRLE(src, 1);
  } else {
    SDL_Surface* eight = SdlSprite(kW, kH, work == Work::kShortRuns);
    src = SDL_ConvertSurfaceFormat(eight, t.sdlFormat, 0);  // keeps the key, in the new format
    SDL_FreeSurface(eight);
    SDL_SetSurfaceBlendMode(src, SDL_BLENDMODE_NONE);
    SDL_SetSurfaceRLE(src, 1);
  }
  if (work == Work::kScaled) {
    SDL_Rect d{0, 0, kW, kH};
    if (SDL_BlitScaled(src, nullptr, dst, &d) != 0) state.SkipWithError(SDL_GetError());
  }
  blitbench::TimeDraws(state, dst->pixels, std::int64_t{kW} * kH * SDL_BYTESPERPIXEL(t.sdlFormat), [&] {
    SDL_Rect d{0, 0, kW, kH};
    if (work == Work::kScaled) {
      SDL_BlitScaled(src, nullptr, dst, &d);
    } else {
      SDL_BlitSurface(src, nullptr, dst, &d);
    }
  });
  if (work != Work::kScaled && work != Work::kKeyed8Bit && !SDL_HasSurfaceRLE(src)) state.SkipWithError("SDL2 did not RLE-code the sprite");
  SDL_FreeSurface(src);
  SDL_FreeSurface(dst);
}

}  // namespace

int main(int argc, char** argv) {
  blitbench::RegisterTargets(
      "RLE8", kWorkNames, kWorks, kW, kH, [](benchmark::State& s, int o, Target t) { Ours(s, static_cast<Work>(o), t); },
      [](benchmark::State& s, int o, Target t) { Sdl(s, static_cast<Work>(o), t); });
  blitbench::Collector collector;
  if (!blitbench::RunBenchmarks(argc, argv, collector)) return 1;
  blitbench::PrintTargetSummary(collector, "RLE8", kWorkNames, kWorks, 12);
  return 0;
}
