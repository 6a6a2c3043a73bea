// Rectangle intersection, string duplication, the readability probe and the timer.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "fixture.h"
#include "platform/clock.h"

namespace {

class HelpersTest : public SupportTest {};

// Rectangles are x, y, w, h, and a result of 1 means a non-empty overlap. For {0,0,10,10} and
// {5,5,10,10} the overlap runs from 5 to min(10,15)=10 on each axis, giving {5,5,5,5}. A zero or
// negative width gives 0. In the last case both right edges are 2147483700, which is past
// INT32_MAX, so the expected width 2147483700-2147483640=60 holds only if the edges are computed
// without 32-bit wrap.
TEST_F(HelpersTest, IntersectRect) {
  struct Case {
    sup_Rect a, b;
    int result;
    sup_Rect out;
  };
  const Case cases[] = {
      {{0, 0, 10, 10}, {10, 0, 5, 5}, 0, {}},  // touching edges do not overlap
      {{0, 0, 10, 10}, {5, 5, 10, 10}, 1, {5, 5, 5, 5}},
      {{0, 0, 10, 10}, {2, 3, 4, 5}, 1, {2, 3, 4, 5}},
      {{5, 5, 10, 10}, {0, 0, 10, 10}, 1, {5, 5, 5, 5}},
      {{0, 0, 10, 10}, {0, 10, 10, 10}, 0, {}},
      {{0, 0, 10, 10}, {-5, -5, 6, 6}, 1, {0, 0, 1, 1}},
      {{0, 0, 0, 10}, {0, 0, 10, 10}, 0, {}},
      {{0, 0, -5, 10}, {-10, 0, 20, 10}, 0, {}},
      {{2147483600, 0, 100, 10}, {2147483640, 0, 100, 10}, 1, {2147483640, 0, 60, 10}},  // no overflow
  };
  for (const Case& c : cases) {
    // Filled with -1 so that a succeeding case must write every field. Cases expecting 0 leave the
    // output unchecked.
    sup_Rect out{-1, -1, -1, -1};
    EXPECT_EQ(sup_IntersectRect(&out, c.a, c.b), c.result);
    if (c.result) {
      EXPECT_EQ(out.x, c.out.x);
      EXPECT_EQ(out.y, c.out.y);
      EXPECT_EQ(out.w, c.out.w);
      EXPECT_EQ(out.h, c.out.h);
    }
  }
}

TEST_F(HelpersTest, StrDup) {
  // A null source gives null rather than an allocation.
  EXPECT_EQ(sup_StrDup(nullptr), nullptr);
  char* empty = sup_StrDup("");
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  const char* text = "a longer text with\nlines";
  char* copy = sup_StrDup(text);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, text);
  EXPECT_STREQ(copy, text);
  sup_Free(empty);
  sup_Free(copy);
  EXPECT_EQ(sup_Zero(), 0);
}

TEST_F(HelpersTest, IsReadable) {
  EXPECT_EQ(sup_IsReadable(nullptr), nullptr);
  int local = 5;
  EXPECT_EQ(sup_IsReadable(&local), &local);
  static const char text[] = "abcd";
  EXPECT_EQ(sup_IsReadable(text), text);

  // Two pages are mapped and the second is made PROT_NONE. The first page reads and the second
  // faults, so the probe must return its argument for readable memory and null otherwise.
  long page = sysconf(_SC_PAGESIZE);
  void* mapped = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  char* second = static_cast<char*>(mapped) + page;
  ASSERT_EQ(mprotect(second, page, PROT_NONE), 0);
  EXPECT_EQ(sup_IsReadable(mapped), mapped);
  EXPECT_EQ(sup_IsReadable(second), nullptr);  // protected page
  // Two bytes before the protected page still fail, so the probe reads more than the single byte
  // at the address.
  EXPECT_EQ(sup_IsReadable(second - 2), nullptr);  // the word runs into it
  ASSERT_EQ(munmap(mapped, 2 * page), 0);
  // The same address that passed before the munmap now fails, so the answer comes from the current
  // mapping on each call.
  EXPECT_EQ(sup_IsReadable(mapped), nullptr);  // no longer mapped
}

TEST_F(HelpersTest, TimerCountsMillisecondsOfTheCounter) {
  // Drops any earlier calibration so the next sup_TimerMs calibrates afresh.
  sup_TimerDone();
  std::int64_t start = sup_TimerMs();  // calibrates on first use
  // Milliseconds are the counter divided by the ticks per millisecond, both in integer division.
  EXPECT_EQ(start, plat::PerfCounter() / (plat::PerfFrequency() / 1000));
  plat::headless::AdvanceClock(7500);  // 7.5 ms of the virtual clock
  // 7.5 ms truncates to 7.
  EXPECT_EQ(sup_TimerMs() - start, 7);
  // Two more inits after calibration leave the scale alone: another 0.5 ms brings the total to 8.0
  // ms, read as 8 from the same start.
  sup_TimerInit();
  sup_TimerInit();
  plat::headless::AdvanceClock(500);
  EXPECT_EQ(sup_TimerMs() - start, 8);
}

}  // namespace
