// The support layer's formatter against snprintf on the same work: a report line with
// numbers, a file name built from a pattern, and a long padded string.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "support/format.h"

namespace {

// Every benchmark in this file writes into this one 1024-byte buffer, and each call passes sizeof
// g_out as the limit, so both formatters work under the same bound.
char g_out[1024];

void BM_FormatReportLine(benchmark::State& state) {
  for (auto _ : state) {
    // The expected text holds "0xFFFFFFEF" from the eight-digit upper-case hex field, then
    // "(-17)", then the file name and line number joined by a colon.
    sup_Format(g_out, sizeof g_out, "Error Code  : 0x%08X (%d) at %s:%d", 0xFFFFFFEFu, -17, "engine/image.cpp", 412);
    // The buffer is otherwise never read, so this keeps the compiler from dropping the formatting
    // call as dead work.
    benchmark::DoNotOptimize(g_out);
  }
}
BENCHMARK(BM_FormatReportLine);

void BM_SnprintfReportLine(benchmark::State& state) {
  for (auto _ : state) {
    std::snprintf(g_out, sizeof g_out, "Error Code  : 0x%08X (%d) at %s:%d", 0xFFFFFFEFu, -17, "engine/image.cpp", 412);
    benchmark::DoNotOptimize(g_out);
  }
}
BENCHMARK(BM_SnprintfReportLine);

void BM_FormatFileName(benchmark::State& state) {
  for (auto _ : state) {
    sup_Format(g_out, sizeof g_out, "%s.fda", "data/big-digits");
    benchmark::DoNotOptimize(g_out);
  }
}
BENCHMARK(BM_FormatFileName);

void BM_SnprintfFileName(benchmark::State& state) {
  for (auto _ : state) {
    std::snprintf(g_out, sizeof g_out, "%s.fda", "data/big-digits");
    benchmark::DoNotOptimize(g_out);
  }
}
BENCHMARK(BM_SnprintfFileName);

// With 400 characters padded left-justified to a width of 600, the bracketed result is 602
// characters plus the terminator, which fits in g_out, so neither formatter truncates.
const std::string g_long(400, 'w');

void BM_FormatLongPadded(benchmark::State& state) {
  for (auto _ : state) {
    sup_Format(g_out, sizeof g_out, "[%-600s]", g_long.c_str());
    benchmark::DoNotOptimize(g_out);
  }
}
BENCHMARK(BM_FormatLongPadded);

void BM_SnprintfLongPadded(benchmark::State& state) {
  for (auto _ : state) {
    std::snprintf(g_out, sizeof g_out, "[%-600s]", g_long.c_str());
    benchmark::DoNotOptimize(g_out);
  }
}
BENCHMARK(BM_SnprintfLongPadded);

}  // namespace

BENCHMARK_MAIN();
