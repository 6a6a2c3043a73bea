// The millisecond clock over the platform's performance counter.
#pragma once

#include <cstdint>

void sup_TimerInit();         // calibrates once
std::int64_t sup_TimerMs();   // milliseconds from an arbitrary origin; calibrates on first use
void sup_TimerDone();         // forgets the calibration
