// The summary of a soak: passes run, OK and failed; the failures by step
// and code with the first and last pass that had each; each library call's
// times; the frame's transfer rate; the longest run of OK passes.
#pragma once

#include "Console.h"
#include "Distribution.h"
#include "PassRecord.h"

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace runner {

/// Why a soak stopped before its count or its time was up.
enum class StopReason {
    None,
    Interrupted,
    FirstFailure,      ///< --fail-fast
    FirstPassEndedEarly,
};

class Summary {
public:
    struct FailureCount {
        Failure failure;
        std::uint64_t times = 0;
        std::uint64_t firstPass = 0;
        std::uint64_t lastPass = 0;
    };
    struct OkRun {
        std::uint64_t length = 0;
        std::uint64_t firstPass = 0;
    };

    void Add(const PassRecord& pass);
    void Stop(StopReason reason) { stopReason_ = reason; }

    std::uint64_t Passes() const { return passes_; }
    std::uint64_t Failed() const { return failed_; }
    const std::vector<FailureCount>& Failures() const { return failures_; }
    const OkRun& LongestOkRun() const { return longest_; }
    const std::optional<BoardIdentity>& Board() const { return board_; }
    StopReason Stopped() const { return stopReason_; }

    /// Writes the summary as text, for a person.
    void Print(Console& console, std::chrono::system_clock::time_point end) const;
    /// The summary for the report.
    nlohmann::ordered_json Json() const;

private:
    std::uint64_t passes_ = 0;
    std::uint64_t failed_ = 0;
    std::chrono::system_clock::time_point start_{};
    std::optional<BoardIdentity> board_;
    std::vector<FailureCount> failures_;
    std::array<Distribution, tresko::kFunctionCount> callTimes_{};
    Distribution goodFrameTimes_;
    OkRun current_;
    OkRun longest_;
    StopReason stopReason_ = StopReason::None;
};

}  // namespace runner
