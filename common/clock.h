#pragma once
// Clocks: the wall clock for reading timestamps, the steady clock for pacing.
#include <cstdint>

namespace gp {

// System-clock nanoseconds since the Unix epoch.
int64_t wallClockNs();
// Steady-clock milliseconds and nanoseconds since an arbitrary start.
int64_t steadyMs();
int64_t steadyNs();

}  // namespace gp
