/*
 * Exercises the headless platform layer: a clock that moves only when told, an executable path a
 * test can override, process exit, debugger output capture, and a thread that suspends itself
 * behind a recursive critical section.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include "platform/debug.h"
#include "platform/process.h"
#include "platform/sync.h"

namespace {

TEST(HeadlessClock, OnlySleepAndAdvanceMoveIt) {
  const std::int64_t start = plat::PerfCounter();
  EXPECT_EQ(plat::PerfCounter(), start);
  plat::Sleep(250);
  // Sleep(250) advances the counter by 250 ms in counter units, e.g. 250 * 10000000 / 1000 =
  // 2500000 at a frequency of 10 MHz.
  EXPECT_EQ(plat::PerfCounter() - start, 250 * plat::PerfFrequency() / 1000);
  const std::uint32_t ticks = plat::TickCount();
  plat::headless::AdvanceClock(1500);  // 1.5 ms
  EXPECT_EQ(plat::TickCount() - ticks, 1u);
}

TEST(Process, ExecutablePathCanBeOverridden) {
  EXPECT_FALSE(plat::ExecutablePath().empty());
  plat::headless::SetExecutablePath("/games/pairs/pairs");
  EXPECT_EQ(plat::ExecutablePath(), "/games/pairs/pairs");
  // An empty path drops the override, so the real path comes back.
  plat::headless::SetExecutablePath("");
  EXPECT_NE(plat::ExecutablePath(), "/games/pairs/pairs");
  EXPECT_EQ(plat::TempPath().back(), '/');
}

TEST(Process, ExitProcessEndsWithTheCode) {
  // EXPECT_EXIT runs the call in a child process, so the exit does not end the test run.
  EXPECT_EXIT(plat::ExitProcess(7), testing::ExitedWithCode(7), "");
}

TEST(Debug, BreakWithoutDebuggerDoesNothing) {
  // Under a debugger the break would stop the run, so the test only checks it is harmless without
  // one.
  if (plat::IsDebuggerPresent()) GTEST_SKIP() << "running under a debugger";
  plat::DebugBreak();
  // Cleared first so the comparison sees only this one string.
  plat::headless::ClearDebugOutput();
  plat::OutputDebugString("to the debugger\n");
  EXPECT_EQ(plat::headless::DebugOutput(), "to the debugger\n");
}

TEST(Threads, SuspendedThreadWaitsForResume) {
  plat::CriticalSection section;
  int stage = 0;
  plat::Thread thread;
  ASSERT_TRUE(thread.Start([&] {
    // Suspending before taking the lock keeps stage at 0 while the main thread checks it below.
    thread.SuspendSelf();
    plat::CriticalSectionLock lock(section);
    stage = 1;
  }));
  {
    plat::CriticalSectionLock lock(section);
    plat::CriticalSectionLock again(section);  // recursive
    EXPECT_EQ(stage, 0);
  }
  // Join before reading stage, so the thread's write is finished when it is checked.
  thread.Resume();
  thread.Join();
  EXPECT_EQ(stage, 1);
}

}  // namespace
