// Cost of reading the frame clock, against the standard library's steady clock.
#include <benchmark/benchmark.h>

#include <chrono>

#include "platform/clock.h"

static void BM_PerfCounter(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(plat::PerfCounter());
}
BENCHMARK(BM_PerfCounter);

static void BM_SteadyClock(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(std::chrono::steady_clock::now());
}
BENCHMARK(BM_SteadyClock);

BENCHMARK_MAIN();
