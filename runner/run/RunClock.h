// The clocks a run reads: the steady one that times its calls and its
// intervals, the calendar's, which its records carry, and the processors'
// time, which tells how busy the machine was, and the machine probe. A run is given
// them, so that a run in a simulated time can be made of the same parts.
#pragma once

#include "RunFigures.h"
#include "System.h"

#include <chrono>
#include <memory>
#include <vector>

namespace runner {

/// One reading of the machine probe: how late a wake of its thread came,
/// or how long its fixed piece of work took, in milliseconds.
struct ProbeSample {
    bool work = false;
    double ms = 0;
};

/// The machine probe of a run under way, from the run's start to its end:
/// it times the program's own waits and work beside the passes, never the
/// driver's calls.
class MachineWatch {
public:
    virtual ~MachineWatch() = default;
    /// Whether it holds readings not yet taken: cheap enough to ask after
    /// every pass.
    virtual bool Ready() const = 0;
    /// Its readings since it was last asked, the oldest first.
    virtual std::vector<ProbeSample> Take() = 0;
    /// Times its work once, on the thread that asks.
    virtual double TimeWork() = 0;
};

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
    /// Starts the machine probe for a run; none: the run is not probed.
    virtual std::unique_ptr<MachineWatch> WatchMachine() const { return nullptr; }
};

/// The machine's own clocks.
const RunClock& MachineClock();

}  // namespace runner
