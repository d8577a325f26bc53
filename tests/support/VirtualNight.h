// Soaks of the simulated board in a time of their own: the runner's own
// loop, recording and report, and the simulated board's own rules, load
// episodes among them, but every call takes the time a model machine gives
// it instead of the time it takes here. A night of thousands of passes runs
// in a second, and the same night always gives the same report, whatever
// else this machine is doing.
#pragma once

#include "RunFigures.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace night {

/// How the model machine spends time.
struct Machine {
    /// Each call's own cost beside the board's delay, in nanoseconds.
    double callNs = 1500;
    /// The spread of every call's time, as the standard deviation of its
    /// logarithm.
    double jitter = 0.03;
    /// The spread of a whole night's speed, as the standard deviation of
    /// its logarithm: what moves between nights and holds for a whole one.
    double nightToNight = 0.01;
    /// How many times its usual speed the machine gives this night: every
    /// call, and the machine probe, take this many times as long.
    double slowdown = 1;
    /// How many times its usual time every call takes this night, the
    /// probe's work not: a board or driver that drifts or steps by less than
    /// a scenario's delays can.
    double callSlowdown = 1;
    /// A share of calls that the scheduler delays, and by how much on
    /// average (exponentially distributed), in nanoseconds.
    double spikeChance = 0.002;
    double spikeNs = 3e6;
    /// How busy its processors are, as a share of their time.
    double busy = 0.05;
    /// The machine probe's work and how late its sleep wakes, in
    /// nanoseconds, before the night's level (its speed and slowdown); the
    /// spread of each as the standard deviation of its logarithm. A probe
    /// takes none of the night's time, so that nights are the same with
    /// and without it.
    double probeWorkNs = 5e5;
    double probeJitter = 0.05;
    double probeWakeLateNs = 6e4;
    double probeWakeJitter = 0.3;
};

/// One night.
struct Night {
    /// As TRESKO_SIM takes it, several boards too; the night's sequence
    /// stands for its random=N and also chooses the machine's draws.
    std::string scenario;
    std::uint64_t passes = 1000;
    /// Beside the passes, or in their place (passes 0), how long to go on.
    std::optional<std::chrono::milliseconds> duration;
    std::chrono::milliseconds interval{100};
    /// The report keeps every pass, not only the first failing ones.
    bool allPasses = false;
    /// The board the passes run on, by its device index (--board); none:
    /// the first.
    std::optional<std::uint32_t> board;
    std::uint64_t sequence = 1;
    /// None: 2026-01-01 21:00 UTC, a second later for each step of the
    /// sequence, so that the nights of a test are runs of their own, as a
    /// comparison and a history tell runs apart.
    std::optional<runner::TimePoint> start;
    runner::Setup setup{"1.0.0.0", "", std::nullopt, "bench-1", "Windows 10.0 (build 19045)", "Intel(R) Core(TM) i5-8500",
                        6};
    Machine machine{};
    /// Where the runner's own messages go (its progress lines among them);
    /// nowhere when null.
    std::FILE* messages = nullptr;
};

/// Runs the night and writes its report to path; gives the run's exit
/// status.
int Run(const Night& night, const std::string& path);

}  // namespace night
