// The clocks a run reads: the steady one that times its calls and its
// intervals, the calendar's, which its records carry, and the processors'
// time, which tells how busy the machine was, and the machine probe. A run is given
// them, so that a run in a simulated time can be made of the same parts.
#pragma once

#include "RunFigures.h"
#include "System.h"

#include <chrono>

namespace runner {

class RunClock {
public:
    using Steady = std::chrono::steady_clock::time_point;
    virtual ~RunClock() = default;
    /// For the times between two moments of the run.
    virtual Steady SteadyNow() const = 0;
    /// The calendar's time, to the millisecond as a report keeps it.
    virtual TimePoint Now() const = 0;
    /// The processors' time so far, the machine's and the run's own.
    virtual std::optional<CpuTimes> Cpu() const = 0;
    /// Probes the machine once: how long the program's own fixed work took,
    /// and how late a short sleep woke.
    virtual ProbeTimes Probe() const = 0;
};

/// The machine's own clocks.
const RunClock& MachineClock();

}  // namespace runner
