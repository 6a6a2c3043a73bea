// Running a step of a test where memory is short: in a child process that may map at most 512 MiB
// more than it has mapped already, as a machine with little memory (or a capped process) would
// give. A reader that lets a header alone size a large allocation gets std::bad_alloc there.
//
// AddressSanitizer's shadow memory needs far more address space than that, so these tests run in
// the builds without it (release: every one runs in CI) and do not exist in the sanitizer build,
// where they would only skip. A test that calls expect_in_small_address_space carries
// kSmallAddressSpaceMark in its name, "InSmallAddressSpace" at the end:
//   TEST(TgaDecoder, MemoryThatCannotBeHadIsTheDecodersFailureInSmallAddressSpace) { ... }
// and holds nothing else that the sanitizer build should check (that goes in a test of its own).
// The test main leaves every test so named out of the sanitizer build's runs and listings, so CTest
// never registers them there; a test that calls it without the mark fails, in every build.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <new>
#include <string>

#include "common/sanitizer.h"

namespace testing_memory {

// What the name of every test that calls expect_in_small_address_space holds.
inline constexpr char kSmallAddressSpaceMark[] = "InSmallAddressSpace";

// The child of expect_in_small_address_space.
template <class Step>
[[noreturn]] void run_in_small_address_space(Step& step, const std::string& want) {
  std::size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlim_t cap = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{512} << 20);
  const rlimit limit{cap, cap};
  setrlimit(RLIMIT_AS, &limit);
  std::string got;
  try {
    got = step();
  } catch (const std::bad_alloc&) {
    got = "std::bad_alloc";
  } catch (const std::exception& e) {
    got = e.what();
  }
  std::fprintf(stderr, "%s\n", got.c_str());
  std::_Exit(got == want ? 0 : 1);
}

// Runs step (a callable returning a std::string that says how it went) in the capped child and
// expects that text, or the text of the exception that left step ("std::bad_alloc" for that
// one), to be want.
template <class Step>
void expect_in_small_address_space([[maybe_unused]] Step step, [[maybe_unused]] const std::string& want) {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  if (name.find(kSmallAddressSpaceMark) == std::string::npos) {
    ADD_FAILURE() << name << " runs a step in a small address space: its name must hold \""
                  << kSmallAddressSpaceMark << "\" (see small_address_space.h)";
    return;
  }
#if TEST_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer needs an unlimited address space";  // the test main filters these out
#else
  EXPECT_EXIT(run_in_small_address_space(step, want), testing::ExitedWithCode(0), "");
#endif
}

}  // namespace testing_memory
