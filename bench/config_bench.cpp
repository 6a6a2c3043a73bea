// Loading a configuration file of many names (1,000 to 100,000 distinct names, as a hostile or
// generated file may hold), plain names and names chosen so that std::hash<std::string> gives
// them all one value (tests/app/colliding_names.h), against reading the same lines into a
// std::unordered_map with std::getline. The load must grow linearly with the names whatever they
// are: the complexity fits say so, and the colliding load takes about the plain one's time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <unordered_map>

#include "app/colliding_names.h"
#include "engine/app/config.h"
#include "support/errors.h"

namespace {

enum class Names { Plain, Colliding };

// The file of n names ("KEY_<i> = <i>", or the colliding names with their number), made once per
// kind and size in the temporary folder and removed at exit.
const std::string& ConfigFile(int n, Names kind = Names::Plain) {
  static std::map<std::pair<int, Names>, std::string> made;
  static const bool removed = (std::atexit([] {
                                 for (const auto& [key, path] : made) std::remove(path.c_str());
                               }),
                               true);
  (void)removed;
  std::string& path = made[{n, kind}];
  if (path.empty()) {
    path = "/tmp/config_bench_" + std::to_string(getpid()) + "_" + std::to_string(n) +
           (kind == Names::Colliding ? "_colliding" : "") + ".cfg";
    std::ofstream out(path, std::ios::binary);
    if (kind == Names::Plain) {
      for (int i = 0; i < n; ++i) out << "Key_" << i << " = " << i << "\r\n";
    } else {
      int i = 0;
      for (const std::string& name : colliding_names::make(n)) out << name << " = " << i++ << "\r\n";
    }
  }
  return path;
}

void Load(benchmark::State& state, Names kind) {
  sup_InitErrors();
  const std::string& path = ConfigFile(static_cast<int>(state.range(0)), kind);
  for (auto _ : state) {
    cfgCTy store;
    store.Load(path.c_str());
    benchmark::DoNotOptimize(store.count);
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ConfigLoad(benchmark::State& state) { Load(state, Names::Plain); }
BENCHMARK(BM_ConfigLoad)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_ConfigLoadColliding(benchmark::State& state) { Load(state, Names::Colliding); }
BENCHMARK(BM_ConfigLoadColliding)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond)->Complexity();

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
