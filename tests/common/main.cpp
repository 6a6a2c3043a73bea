#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <system_error>

#include "platform/audio.h"
#include "platform/backend.h"

int main(int argc, char** argv) {
  plat::SelectBackend(plat::Backend::Headless);
  // The suites read what the headless sound devices mixed and the calls made on their buffers.
  plat::ds::headless::SetRecording(true);
  // The program's once-per-user lock lives in the runtime folder. Each test process gets a
  // folder of its own, so a game or another suite running at the same time cannot make a test
  // quit at start-up as a second instance (which would end the process with 0, unseen).
  char folder[] = "/tmp/enginetest-XXXXXX";
  const bool privateRuntime = mkdtemp(folder) != nullptr;
  if (privateRuntime) setenv("XDG_RUNTIME_DIR", folder, 1);
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  if (privateRuntime) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  return result;
}
