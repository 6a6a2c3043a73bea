// A bound on a child process of a test (the statement of an EXPECT_EXIT) that is expected to end
// by itself: GoogleTest waits for such a child without a time limit, so a child whose end hangs
// would hold the whole suite until CTest's timeout. Armed in the child, the bound ends it with
// kHungStatus and a line on its error output instead, a failure like any other. It detects a
// hang, it does not time anything: its length is far beyond what the slowest machine needs.
#pragma once

#include <signal.h>
#include <unistd.h>

namespace testing_exit {

inline constexpr int kHungStatus = 124;

// Ends the calling process with kHungStatus once `seconds` have passed, wherever it is then
// (async-signal-safe: only write and _exit).
inline void BoundTheChild(unsigned seconds) {
  struct sigaction action {};
  action.sa_handler = [](int) {
    static const char said[] = "the process did not end within its bound: it hangs\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, said, sizeof said - 1);
    _exit(kHungStatus);
  };
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, nullptr);
  alarm(seconds);
}

}  // namespace testing_exit
