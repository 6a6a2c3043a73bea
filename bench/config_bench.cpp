// Loading a configuration file of many names (1,000 to 100,000 distinct names, as a hostile or
// generated file may hold), against reading the same lines into a std::unordered_map with
// std::getline. The load must grow linearly with the names: the complexity fit says so.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unordered_map>

#include "engine/app/config.h"
#include "support/errors.h"

namespace {

// The file of n names ("KEY_<i> = <i>"), made once per size in the temporary folder.
const std::string& ConfigFile(int n) {
  static std::unordered_map<int, std::string> made;
  std::string& path = made[n];
  if (path.empty()) {
    path = "/tmp/config_bench_" + std::to_string(getpid()) + "_" + std::to_string(n) + ".cfg";
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < n; ++i) out << "Key_" << i << " = " << i << "\r\n";
  }
  return path;
}

void BM_ConfigLoad(benchmark::State& state) {
  sup_InitErrors();
  const std::string& path = ConfigFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    cfgCTy store;
    store.Load(path.c_str());
    benchmark::DoNotOptimize(store.count);
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ConfigLoad)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond)->Complexity();

// The reference: every line split at " = " into a hash map.
void BM_GetlineIntoUnorderedMap(benchmark::State& state) {
  const std::string& path = ConfigFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::unordered_map<std::string, std::string> store;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
      const std::size_t eq = line.find(" = ");
      if (eq != std::string::npos) store.emplace(line.substr(0, eq), line.substr(eq + 3));
    }
    benchmark::DoNotOptimize(store.size());
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GetlineIntoUnorderedMap)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
