// The machine probe: a fixed piece of the program's own work, timed once a
// report interval, so that a comparison can tell a machine that gave the
// program less from a board that became slower.
#pragma once

#include "RunFigures.h"

#include <chrono>

namespace runner {

/// The machine is probed as each report interval closes, and within a
/// longer interval this often: a short soak has probes enough, at a cost
/// of some 0.09 % of its time.
inline constexpr std::chrono::seconds kProbeEvery{2};

/// Runs the probe on this machine: a fixed workload of integer arithmetic
/// (so that a driver's change of the floating-point state cannot change
/// it), then a sleep of kProbeSleep; its times by the steady clock.
ProbeTimes RunProbe();

}  // namespace runner
