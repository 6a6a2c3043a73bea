// The sprite set's dirty update against redrawing the whole scene, in one run: an 800 x 600
// R5G6B5 target, a full-screen background, 32 keyed 64 x 64 pieces and 2 text sprites, of which
// 2 pieces move by a pixel each frame (R8G8B8 pictures, as the game's BMP and JPEG files give).
// Prints the time per frame of both and their ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "blit_harness.h"
#include "engine/sprites/sprites.h"

namespace {

using blitbench::EngineImage;

// Owns the target, the pictures and the font through unique_ptr and hands the sprites raw pointers
// from get(), so those must outlive the sprites' drawing.
struct Scene {
  std::unique_ptr<imgRowCTy> target, background, piece[4];
  std::unique_ptr<fntFont> font;
  sprsCTy set;
  sprImgCTy bgSprite;
  sprImgCTy pieces[32];
  sprDfStrCTy texts[2];
  int frame = 0;

  Scene() {
    target = EngineImage(pel_FMT_R5G6B5, 800, 600, nullptr);
    std::vector<blitbench::u8> px(800 * 600 * 3);
    // Rows are 2400 bytes (800 x 3), so i / 2400 adds the row number to the 7-per-byte ramp and no
    // row repeats the one above.
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<blitbench::u8>(i * 7 + i / 2400);
    background = EngineImage(pel_FMT_R8G8B8, 800, 600, &px);
    for (int k = 0; k < 4; ++k) {
      std::vector<blitbench::u8> p(64 * 64 * 3);
      for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
          blitbench::u8* at = &p[static_cast<std::size_t>(y * 64 + x) * 3];
          const int cx = x - 32, cy = y - 32;
          // Pixels outside the radius-30 disc get 0xFF, 0x00, 0xFF, the same three bytes as the
          // key set below, so the four corners are keyed out.
          const bool hole = cx * cx + cy * cy > 30 * 30;  // keyed corners around a disc
          at[0] = hole ? 0xFF : static_cast<blitbench::u8>(x * 4 + k);
          at[1] = hole ? 0x00 : static_cast<blitbench::u8>(y * 4);
          at[2] = hole ? 0xFF : static_cast<blitbench::u8>(40 * k);
        }
      }
      piece[k] = EngineImage(pel_FMT_R8G8B8, 64, 64, &p);
      const std::uint8_t key[4] = {0xFF, 0x00, 0xFF, 0};
      piece[k]->SetColorKey(key);
    }
    font.reset(MakeDigitsFont());
    set.SetScreenSize(800, 600);
    set.Add(&bgSprite);
    bgSprite.SetImage(background.get());
    bgSprite.SetZ(100000);
    bgSprite.Show();
    for (int i = 0; i < 32; ++i) {
      set.Add(&pieces[i]);
      pieces[i].SetImage(piece[i % 4].get());
      // An 8 x 4 grid spaced 90 x 120: the last piece (i = 31) sits at (670, 420), so each 64 x 64
      // piece lies wholly on the 800 x 600 screen.
      pieces[i].Move(40 + (i % 8) * 90, 60 + (i / 8) * 120);
      pieces[i].SetZ(i % 3);
      pieces[i].Show();
    }
    for (int t = 0; t < 2; ++t) {
      texts[t].fonts.push_back(font.get());
      texts[t].fontNames.emplace_back("digits");
      texts[t].fontCount = 1;
      set.Add(&texts[t]);
      texts[t].Move(100 + 600 * t, 20);
      texts[t].SetZ(-1);
      texts[t].Show();
      texts[t].Printf("%d", 1234 + t);
    }
    // The first Update draws the whole scene and three more follow before any timing, so the timed
    // frames begin from a set that has already updated.
    set.Update(target.get());
    for (int k = 0; k < 3; ++k) set.Update(target.get());
  }

  // Ten digits of 10 x 16 in an R8G8B8 strip.
  static fntFont* MakeDigitsFont() {
    std::vector<blitbench::u8> px(124 * 17 * 3, 0);
    for (int y = 0; y < 16; ++y) {
      // Rows 0 to 15, columns 2 to 121 get a green pattern (byte 1 of each pixel); row 16 stays
      // zero.
      for (int x = 2; x < 122; ++x) px[static_cast<std::size_t>(y * 124 + x) * 3 + 1] = (x + y) % 3 ? 0xFF : 0x00;
    }
    auto image = EngineImage(pel_FMT_R8G8B8, 124, 17, &px);
    std::vector<std::uint8_t> record(fnt_RECORD_BYTES, 0);
    auto put = [&](std::size_t at, std::int32_t v) { std::memcpy(&record[at], &v, 4); };
    put(0, static_cast<std::int32_t>(fnt_MAGIC));
    put(4, '0');
    put(8, 1);
    put(12, 6);
    put(16, 16);
    for (int i = 0; i < 256; ++i) {
      const bool digit = i >= '0' && i <= '9';
      const std::size_t at = 28 + 16 * static_cast<std::size_t>(i);
      // Glyph records are 16 bytes from offset 28; digit k starts at x = 2 + 12k ('0' at 2, '9' at
      // 110), 10 wide and 16 high, and every other code points at x = 2.
      put(at, digit ? 2 + 12 * (i - '0') : 2);
      put(at + 8, 10);
      put(at + 12, 16);
    }
    return fnt_FromRecord(record.data(), record.size(), image.get(), "digits");
  }

  // Two pieces move by a pixel, back and forth.
  void Change() {
    ++frame;
    // frame is raised first, so frames 1 to 7 move +1 and 8 to 15 move -1: each moving piece
    // swings within an 8-pixel span and never drifts.
    const int d = (frame / 8) % 2 ? -1 : 1;
    pieces[3].Move(pieces[3].x + d, pieces[3].y);
    pieces[20].Move(pieces[20].x, pieces[20].y + d);
  }
};

void BM_DirtyUpdate(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) {
    scene.Change();
    scene.set.Update(scene.target.get());
    benchmark::ClobberMemory();
  }
}

void BM_FullRedraw(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) {
    scene.Change();
    scene.set.Draw(scene.target.get(), 0, 0, nullptr);
    // This loop never calls Update, so the tile counters are zeroed by hand after each full draw.
    std::fill(scene.set.tiles.counters.begin(), scene.set.tiles.counters.end(), 0);
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_DirtyUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  blitbench::Collector collector(blitbench::Keep::kFastestCpu);
  if (!blitbench::RunBenchmarks(argc, argv, collector)) return 1;
  // Time is in the benchmarks' microsecond unit, hence / 1000 for ms; the check skips the line
  // when either run kept no time.
  const double dirty = collector.Time("BM_DirtyUpdate"), full = collector.Time("BM_FullRedraw");
  if (dirty > 0 && full > 0) {
    std::printf("\nper frame: dirty update %.3f ms, full redraw %.3f ms; dirty / full = %.3f\n", dirty / 1000.0,
                full / 1000.0, dirty / full);
  }
  return 0;
}
