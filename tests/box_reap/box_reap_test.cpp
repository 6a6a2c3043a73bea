// A close signal that comes just as the process showing a box has been reaped must not end the
// process that is given its pid next. This executable puts its own waitpid, waitid, wait4 and kill
// in front of the C library's (an executable's definitions come first), so it sees every reap and
// every signal the platform sends, and it raises the close signal right after each reap: the
// moment at which a record of the reaped pid would send SIGKILL to whoever has that pid now.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

#include "platform/backend.h"
#include "platform/gui.h"
#include "platform/msgbox.h"

namespace {

constexpr int kMostReaps = 64;
std::atomic<pid_t> g_reaped[kMostReaps];
std::atomic<int> g_reapCount{0};
std::atomic<pid_t> g_signalledAfterReap{0};
std::atomic<bool> g_signalAtReap{false};

bool WasReaped(pid_t pid) {
  const int count = g_reapCount.load();
  for (int i = 0; i < count && i < kMostReaps; ++i) {
    if (g_reaped[i].load() == pid) return true;
  }
  return false;
}

void Reaped(pid_t pid) {
  const int at = g_reapCount.fetch_add(1);
  if (at < kMostReaps) g_reaped[at].store(pid);
  if (g_signalAtReap.load()) raise(SIGTERM);
}

}  // namespace

extern "C" pid_t wait4(pid_t pid, int* status, int options, struct rusage* usage) {
  const pid_t got = static_cast<pid_t>(syscall(SYS_wait4, pid, status, options, usage));
  if (got > 0) Reaped(got);
  return got;
}

extern "C" pid_t waitpid(pid_t pid, int* status, int options) { return wait4(pid, status, options, nullptr); }

extern "C" int waitid(idtype_t type, id_t id, siginfo_t* info, int options) {
  const int result = static_cast<int>(syscall(SYS_waitid, type, id, info, options, nullptr));
  if (result == 0 && !(options & WNOWAIT) && info && info->si_pid > 0) Reaped(info->si_pid);
  return result;
}

// A signal to a reaped pid is noted and not sent: that pid may be another process's by now.
extern "C" int kill(pid_t pid, int signal) {
  if (pid > 0 && WasReaped(pid)) {
    g_signalledAfterReap.store(pid);
    return 0;
  }
  return static_cast<int>(syscall(SYS_kill, pid, signal));
}

namespace {

// The box's process shows nothing here (no display): it is started, answers and is reaped.
TEST(BoxReapTest, ACloseSignalAfterTheBoxProcessIsReapedSignalsNoOne) {
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  plat::SelectBackend(plat::Backend::Sdl);
  plat::CloseOnSignals();
  g_signalAtReap.store(true);
  const int answer = plat::MessageBox(nullptr, "text", "caption", plat::MB_OK);
  g_signalAtReap.store(false);
  plat::SelectBackend(plat::Backend::Headless);
  ASSERT_GT(g_reapCount.load(), 0) << "no process was started for the box";
  EXPECT_EQ(g_signalledAfterReap.load(), 0) << "the close signal was sent on to a pid that had been reaped";
  EXPECT_EQ(answer, plat::IDNONE) << "a close signal leaves the box unanswered";
}

}  // namespace
