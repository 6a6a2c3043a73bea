// Running a step of a test where memory is short: in a child process that may map at most 512 MiB
// more than it has mapped already, as a machine with little memory (or a capped process) would
// give. A reader that lets a header alone size a large allocation gets std::bad_alloc there.
// Not under AddressSanitizer, whose shadow memory needs far more address space.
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
#if TEST_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer needs an unlimited address space";
#else
  EXPECT_EXIT(run_in_small_address_space(step, want), testing::ExitedWithCode(0), "");
#endif
}

}  // namespace testing_memory
