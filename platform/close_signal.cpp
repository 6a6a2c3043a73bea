// SIGINT and SIGTERM as the request to close the windows (see CloseOnSignals in gui.h).
//
// The handler only sets flags and ends the process that shows a message box, which ends the box
// with no button pressed (the box then answers IDNONE). The sdl backend shows a box from a process
// it starts for it, whose pid it records here until that process has ended, and forgets before it
// is reaped: a reaped pid may name another process by the time a signal comes. Where that process
// cannot be started, SDL shows the box in a child it forks and reaps itself, so that child is
// never signalled by pid: it ends itself, on a short timer, once a close has been asked for (a
// flag in memory shared with it).
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <new>

#include "platform/gui_internal.h"

namespace plat {
namespace {

// Shared with the box's child process (an anonymous shared mapping survives the fork).
struct SharedBoxState {
  std::atomic<int> closeAsked{0};
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free,
              "the signal handler and the box's process only use lock-free atomics");

SharedBoxState* g_shared = nullptr;           // set once, before the handlers are installed
std::atomic<bool> g_closePending{false};      // for the next drain of the message queue
std::atomic<bool> g_closeSignalled{false};    // ever, in this process
std::atomic<bool> g_boxUp{false};             // a box is being shown (read in the fork handler)
std::atomic<pid_t> g_boxStarted{0};           // the process started to show the box that is up

void OnCloseSignal(int) {
  const int savedErrno = errno;
  g_closeSignalled.store(true);
  g_closePending.store(true);
  if (const pid_t started = g_boxStarted.load(); started > 0) kill(started, SIGKILL);
  if (SharedBoxState* shared = g_shared) shared->closeAsked.store(1);
  errno = savedErrno;
}

// In the box's child: its end once a close was asked for.
void EndIfCloseAsked(int) {
  if (g_shared->closeAsked.load()) _exit(1);
}

// Runs in every child the process forks; only a child forked while a box is shown is the box's.
void InForkedChild() {
  SharedBoxState* shared = g_shared;
  if (!shared || !g_boxUp.load()) return;
  if (shared->closeAsked.load()) _exit(1);  // asked to close before the box appeared
  struct sigaction action {};
  action.sa_handler = &EndIfCloseAsked;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGALRM, &action, nullptr);
  sigset_t alarm;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);
  const itimerval everyTwentieth{{0, 50'000}, {0, 50'000}};
  setitimer(ITIMER_REAL, &everyTwentieth, nullptr);
}

}  // namespace

void CloseOnSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    void* page = mmap(nullptr, sizeof(SharedBoxState), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page != MAP_FAILED) {
      g_shared = new (page) SharedBoxState;
      pthread_atfork(nullptr, nullptr, &InForkedChild);
    }
    struct sigaction action {};
    action.sa_handler = &OnCloseSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
  });
}

bool CloseSignalPending() { return g_closePending.load(); }

namespace gui {

bool TakeCloseSignal() { return g_closePending.exchange(false); }

bool CloseSignalled() { return g_closeSignalled.load(); }

BoxShown::BoxShown() { g_boxUp.store(true); }

void BoxShown::Started(int process) {
  // Either the handler sees the process, or this sees the signal that came before.
  g_boxStarted.store(process);
  if (g_closeSignalled.load()) kill(process, SIGKILL);
}

void BoxShown::Ended() { g_boxStarted.store(0); }

BoxShown::~BoxShown() {
  g_boxUp.store(false);
  g_boxStarted.store(0);
}

}  // namespace gui
}  // namespace plat
