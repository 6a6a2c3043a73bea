// A whole screen update of an 800 x 600 R5G6B5 frame through the headless surface service: the
// dirty cells flagged, turned into rectangles and blitted from the back surface into the window's
// primary surface (scr_Update without the frame-rate overlay), with 5% of the cells dirty and
// with all of them. Beside it pixman copies the same rectangles between two buffers of that size
// (pixman_blt), and memcpy the whole frame. The summary prints microseconds per frame and the
// ratios (below 1 is faster), from the fastest of repetitions (--benchmark_repetitions=N).
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdio>
#include <random>
#include <vector>

#include "blit_harness.h"
#include "engine/display/display.h"
#include "engine/display/screen.h"
#include "platform/backend.h"
#include "platform/ddraw.h"
#include "platform/gui.h"

namespace {

constexpr int kW = 800, kH = 600, kCols = kW / 32, kRows = kH / 24;

std::intptr_t Proc(plat::WindowHandle w, unsigned m, std::uintptr_t wp, std::intptr_t lp) {
  return plat::DefWindowProc(w, m, wp, lp);
}

// The cells of one frame's dirt: every cell, or 5% of them (31 of 625) spread by a fixed seed.
std::vector<int> DirtyCells(bool all) {
  std::vector<int> cells;
  if (all) {
    for (int i = 0; i < kCols * kRows; ++i) cells.push_back(i);
    return cells;
  }
  std::vector<int> order(kCols * kRows);
  for (int i = 0; i < kCols * kRows; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(2026));
  cells.assign(order.begin(), order.begin() + (kCols * kRows) * 5 / 100);
  return cells;
}

// The rectangles the update builds for those cells (built once by the engine itself).
std::vector<rectCTy> RectsOf(const std::vector<int>& cells) {
  for (int c : cells) scr_Invalidate((c % kCols) * 32, (c / kCols) * 24, 32, 24);
  scr_BuildRects();
  std::vector<rectCTy> rects(scr_Rects, scr_Rects + scr_RectCount);
  scr_RectCount = 0;
  return rects;
}

void Ours(benchmark::State& state, bool all) {
  const std::vector<int> cells = DirtyCells(all);
  for (auto _ : state) {
    for (int c : cells) scr_Invalidate((c % kCols) * 32, (c / kCols) * 24, 32, 24);
    scr_Update();
  }
  benchmark::DoNotOptimize(gfx_Display->primary->surface);
}

void Pixman(benchmark::State& state, bool all) {
  const std::vector<rectCTy> rects = RectsOf(DirtyCells(all));
  std::vector<std::uint32_t> src(kW * kH / 2, 0x12345678u), dst(kW * kH / 2, 0);
  const int stride = kW / 2;  // in 32-bit units
  for (auto _ : state) {
    for (const rectCTy& r : rects) pixman_blt(src.data(), dst.data(), stride, stride, 16, 16, r.x, r.y, r.x, r.y, r.w, r.h);
    benchmark::DoNotOptimize(dst.data());
  }
}

const char* Name(bool all, const char* impl) {
  static std::string names[4];
  std::string& n = names[(all ? 2 : 0) + (impl[0] == 'o' ? 0 : 1)];
  n = std::string(all ? "present_all_dirty/" : "present_5pct_dirty/") + impl;
  return n.c_str();
}

}  // namespace

int main(int argc, char** argv) {
  plat::SelectBackend(plat::Backend::Headless);
  plat::RegisterWindowClass("PresentBench", &Proc);
  plat::WindowHandle window = plat::CreateWindow(0, "PresentBench", "bench", plat::WS_POPUP | plat::WS_VISIBLE | plat::WS_CAPTION,
                                                 0, 0, kW, kH);
  gfx_Init(window, 0, kW, kH, 16);
  scr_Init();
  scr_FpsOn = 0;
  scr_Update();

  for (bool all : {false, true}) {
    benchmark::RegisterBenchmark(Name(all, "ours"), [all](benchmark::State& s) { Ours(s, all); })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(Name(all, "pixman"), [all](benchmark::State& s) { Pixman(s, all); })->Unit(benchmark::kMicrosecond);
  }
  benchmark::RegisterBenchmark("memcpy_frame", [](benchmark::State& s) { blitbench::Memcpy(s, std::size_t{kW} * kH * 2); })
      ->Unit(benchmark::kMicrosecond);
  blitbench::Collector collector(blitbench::Keep::kFastestReal);
  if (!blitbench::RunBenchmarks(argc, argv, collector)) return 1;

  const double frame = collector.Time("memcpy_frame");
  std::printf("\n%-20s %10s %10s %12s %12s\n", "frame", "ours us", "pixman us", "ours/pixman", "ours/memcpy");
  for (bool all : {false, true}) {
    const double ours = collector.Time(Name(all, "ours")), pix = collector.Time(Name(all, "pixman"));
    std::printf("%-20s %10.1f %10.1f %12.2f %12.2f\n", all ? "all cells dirty" : "5% of cells dirty", ours, pix,
                pix > 0 ? ours / pix : 0.0, frame > 0 ? ours / frame : 0.0);
  }
  gfx_Shutdown();
  return 0;
}
