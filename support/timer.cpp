/*
 * Converts the platform performance counter to milliseconds, calibrating ticks per millisecond
 * once behind a double-checked atomic flag and mutex; sup_TimerMs calibrates on demand, and
 * sup_TimerDone clears the flag so the next use recalibrates.
 */
#include "support/timer.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "platform/clock.h"

namespace {

std::atomic<bool> g_calibrated{false};
std::atomic<std::int64_t> g_ticksPerMs{1};
std::mutex g_initMutex;
// Guarded by g_initMutex; it keeps atexit to one registration even when sup_TimerDone forces
// recalibration.
bool g_exitRegistered = false;

void TimerDoneAtExit() { sup_TimerDone(); }

}  // namespace

void sup_TimerInit() {
  if (g_calibrated.load(std::memory_order_acquire)) return;
  std::lock_guard lock(g_initMutex);
  if (g_calibrated.load(std::memory_order_relaxed)) return;
  // A counter slower than 1 kHz would give 0 ticks per millisecond; count its ticks instead.
  std::int64_t perMs = plat::PerfFrequency() / 1000;
  g_ticksPerMs.store(perMs > 0 ? perMs : 1, std::memory_order_relaxed);
  if (!g_exitRegistered) {
    g_exitRegistered = true;
    std::atexit(TimerDoneAtExit);
  }
  // Release after storing the rate, so acquiring readers see it.
  g_calibrated.store(true, std::memory_order_release);
}

std::int64_t sup_TimerMs() {
  if (!g_calibrated.load(std::memory_order_acquire)) sup_TimerInit();
  // A 10 MHz counter gives 10000 ticks/ms, so 25,000,000 ticks read as 2500 ms.
  return plat::PerfCounter() / g_ticksPerMs.load(std::memory_order_relaxed);
}

void sup_TimerDone() { g_calibrated.store(false, std::memory_order_release); }
