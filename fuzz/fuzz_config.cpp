// The configuration file: read, looked up, written and read again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/app/config.h"
#include "fuzz_quiet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_QuietErrors();
  static const std::string path = "/tmp/fuzz_config_" + std::to_string(getpid()) + ".cfg";
  if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, out);
    std::fclose(out);
  } else {
    return 0;
  }
  cfgCTy cfg;
  cfg.Load(path.c_str());
  for (std::uint32_t i = 0; i < cfg.count; ++i) (void)cfg.GetInt(cfg.entries[i]->name);
  (void)cfg.GetStr("n_kinds");
  cfg.SetInt("best_result", 7);
  cfg.Save(path.c_str());
  cfgCTy again;
  again.Load(path.c_str());
  return 0;
}
