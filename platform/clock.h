// Monotonic clocks and sleeping. The headless backend runs a virtual clock that only Sleep and
// AdvanceClock move, so timed code is deterministic under test.
#pragma once

#include <cstdint>

namespace plat {

// High-resolution counter and its ticks per second (the performance counter).
std::int64_t PerfCounter();
std::int64_t PerfFrequency();

// Milliseconds since an arbitrary origin, wrapping at 2^32.
std::uint32_t TickCount();

void Sleep(std::uint32_t milliseconds);

namespace headless {
// Moves the virtual clock forward (headless backend only).
void AdvanceClock(std::uint64_t microseconds);
}  // namespace headless

}  // namespace plat
