// Reads arbitrary bytes as a configuration file, plainly and under a handler frame. Whatever was
// read must save and read back to the same settings, in the same order.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/app/config.h"
#include "support/errors.h"

namespace {

void Quiet(sup_ErrorState*) {}

std::string Scratch(const char* what) {
  return "/tmp/fuzz_config_" + std::to_string(getpid()) + what;
}

void CheckRoundTrip(cfgCTy& store) {
  const std::string saved = Scratch(".out.cfg");
  if (!store.Save(saved.c_str())) return;
  cfgCTy again;
  again.Load(saved.c_str());
  std::remove(saved.c_str());
  if (again.count != store.count) __builtin_trap();
  for (std::uint32_t i = 0; i < store.count; ++i) {
    if (std::strcmp(again.entries[i]->name, store.entries[i]->name) != 0 ||
        std::strcmp(again.entries[i]->value, store.entries[i]->value) != 0) {
      __builtin_trap();  // a setting read from a file must survive a save and a read
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    sup_InitErrors();
    sup_SetErrorHook(&Quiet);
    return true;
  }();
  (void)ready;
  if (size > (1u << 16)) return 0;
  const std::string input = Scratch(".in.cfg");
  if (std::FILE* f = std::fopen(input.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  {
    cfgCTy store;
    store.Load(input.c_str());
    CheckRoundTrip(store);
  }
  {
    cfgCTy store;
    sup_Catch([&] { store.Load(input.c_str()); });
    sup_ClearError();
    store.GetInt("SCR_LX");
    store.GetStr("WND_NAME");
    // Every value of a bounded setting reads inside its bounds.
    const int limit = store.GetIntIn("FPS_LIMIT", 0, 1000);
    if (limit < 0 || limit > 1000) __builtin_trap();
    const int side = store.GetIntIn("SCR_LX", 1, 16384);
    if (side < 1 || side > 16384) __builtin_trap();
  }
  std::remove(input.c_str());
  return 0;
}
