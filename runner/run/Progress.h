// How far a soak has got: on a terminal a status line rewritten in place,
// without one a line a minute on standard error.
#pragma once

#include "Console.h"
#include "Options.h"
#include "RunClock.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace runner {

class Progress {
public:
    using Clock = std::chrono::steady_clock;

    Progress(const Options& options, Console& console, const RunClock& clock);

    /// After a pass, at now (the run's steady clock): the passes so far,
    /// the failed ones, and the last frame's rate if the board took it.
    void Show(std::uint64_t passes, std::uint64_t failed, std::optional<double> frameRate, Clock::time_point now);

    /// "pass 123 of 1000, 2 failed, frame 1020.5 MB/s, 0:52 to go"
    std::string Text(std::uint64_t passes, std::uint64_t failed, std::optional<double> frameRate,
                     Clock::duration elapsed) const;

private:
    const Options& options_;
    Console& console_;
    const RunClock& clock_;
    Clock::time_point start_;
    Clock::time_point lastStatus_{};
    Clock::time_point lastLine_;
};

}  // namespace runner
