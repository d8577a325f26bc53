// The figures of a soak, gathered pass by pass: for the whole run (the
// summary) and for each interval of time (the report's time-line). How they
// are shown lives elsewhere (SummaryText, ReportRecords).
#pragma once

#include "Distribution.h"
#include "PassRecord.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace runner {

/// The time each library call took, and the time of each frame the board
/// took.
struct CallTimes {
    std::array<Distribution, tresko::kFunctionCount> calls;
    Distribution goodFrames;

    void Add(const PassRecord& pass);
    void Clear();
    const Distribution& Of(tresko::Function call) const { return calls[tresko::Index(call)]; }
};

/// One kind of failure, how often it came and where first and last.
struct FailureCount {
    Failure failure;
    std::uint64_t times = 0;
    std::uint64_t firstPass = 0;
    std::uint64_t lastPass = 0;
};

/// A run of passes that went well.
struct OkRun {
    std::uint64_t length = 0;
    std::uint64_t firstPass = 0;
};

/// The whole run so far.
class RunFigures {
public:
    void Add(const PassRecord& pass);

    std::uint64_t Passes() const { return passes_; }
    std::uint64_t Failed() const { return failed_; }
    std::uint64_t Ok() const { return passes_ - failed_; }
    std::chrono::system_clock::time_point Start() const { return start_; }
    const std::optional<BoardIdentity>& Board() const { return board_; }
    const std::vector<FailureCount>& Failures() const { return failures_; }
    const CallTimes& Times() const { return times_; }
    const OkRun& LongestOkRun() const { return longest_; }

private:
    std::uint64_t passes_ = 0;
    std::uint64_t failed_ = 0;
    std::chrono::system_clock::time_point start_{};
    std::optional<BoardIdentity> board_;
    std::vector<FailureCount> failures_;
    CallTimes times_;
    OkRun current_;
    OkRun longest_;
};

/// The passes that ended within one interval of time.
class IntervalFigures {
public:
    explicit IntervalFigures(std::chrono::system_clock::time_point start) : start_(start) {}

    void Add(const PassRecord& pass);
    /// Starts the next interval, in the memory of this one.
    void Restart(std::chrono::system_clock::time_point start);
    bool Empty() const { return passes_ == 0; }

    std::chrono::system_clock::time_point Start() const { return start_; }
    std::uint64_t FirstPass() const { return firstPass_; }
    std::uint64_t LastPass() const { return lastPass_; }
    std::uint64_t Passes() const { return passes_; }
    std::uint64_t Failed() const { return failed_; }
    /// Failures by the step that had them.
    const std::map<std::string, std::uint64_t>& FailuresByStep() const { return failuresByStep_; }
    const CallTimes& Times() const { return times_; }

private:
    std::chrono::system_clock::time_point start_;
    std::uint64_t firstPass_ = 0;
    std::uint64_t lastPass_ = 0;
    std::uint64_t passes_ = 0;
    std::uint64_t failed_ = 0;
    std::map<std::string, std::uint64_t> failuresByStep_;
    CallTimes times_;
};

}  // namespace runner
