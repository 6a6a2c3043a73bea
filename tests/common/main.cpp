#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "common/sanitizer.h"
#include "common/small_address_space.h"
#include "platform/audio.h"
#include "platform/backend.h"

// The status of a run in which nothing failed but a test skipped: CTest counts the process as
// skipped (SKIP_RETURN_CODE), never as passed, so a test that could not run is seen.
constexpr int kSkippedStatus = 77;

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
#if TEST_UNDER_ASAN
  // The tests that need a small address space do not exist in this build (their listing too):
  // see small_address_space.h.
  std::string filter = GTEST_FLAG_GET(filter);
  filter += filter.find('-') == std::string::npos ? "-" : ":";
  filter += std::string("*") + testing_memory::kSmallAddressSpaceMark + "*";
  GTEST_FLAG_SET(filter, filter);
#endif
  int result = RUN_ALL_TESTS();
  if (result == 0 && testing::UnitTest::GetInstance()->skipped_test_count() > 0) result = kSkippedStatus;
  if (privateRuntime) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  return result;
}
