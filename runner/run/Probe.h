// The machine probe: a thread of the program's own that sleeps beside the
// passes and times how late each wake came, and now and then a fixed
// piece of work, so that a comparison can tell a machine that gave the
// program less from a board that became slower. It touches neither the
// driver nor the thread that calls it.
#pragma once

#include "RunClock.h"

#include <chrono>
#include <memory>

namespace runner {

/// The probe's thread wakes this often: a run of a few seconds holds
/// enough wakes to tell a machine that wakes the program late, at a cost
/// of a few hundredths of a percent of a processor (BENCHMARKS.md).
inline constexpr std::chrono::milliseconds kProbeWakeEvery{50};
/// Every this many wakes it times its work too.
inline constexpr int kWakesAWork = 10;
/// The readings it keeps until they are taken, at the most: a run whose
/// thread is held in a call that long loses the later ones.
inline constexpr std::size_t kMostProbeReadings = 4096;

/// The probe's fixed work: integer arithmetic (so that a driver's change of
/// the floating-point state cannot change it) of some tens of
/// microseconds; how long it took, in milliseconds, by the steady clock.
double TimeProbeWork();

/// Starts the probe's thread, which ends with the watch.
std::unique_ptr<MachineWatch> WatchThisMachine();

}  // namespace runner
