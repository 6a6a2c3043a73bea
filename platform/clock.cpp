#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/backend.h"

namespace plat {
namespace {

// The virtual clock counts microseconds and starts at one second, so differences are never
// taken against a zero origin by accident.
std::atomic<std::uint64_t> g_virtualMicros{1'000'000};

std::int64_t RealNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::int64_t PerfCounter() {
  if (IsHeadless()) return static_cast<std::int64_t>(g_virtualMicros.load());
  return RealNanoseconds();
}

std::int64_t PerfFrequency() { return IsHeadless() ? 1'000'000 : 1'000'000'000; }

std::uint32_t TickCount() {
  return static_cast<std::uint32_t>(PerfCounter() / (PerfFrequency() / 1000));
}

void Sleep(std::uint32_t milliseconds) {
  if (IsHeadless()) {
    headless::AdvanceClock(std::uint64_t{milliseconds} * 1000);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace headless {
void AdvanceClock(std::uint64_t microseconds) { g_virtualMicros.fetch_add(microseconds); }
}  // namespace headless

}  // namespace plat
