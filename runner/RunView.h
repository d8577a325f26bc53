// A run as its report's records tell it, gathered for a page: as the run
// writes them, or read back from a report afterwards, even one cut short.
#pragma once

#include "ReportRecords.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace runner {

/// One call's times over a whole run, in milliseconds.
struct CallStats {
    std::uint64_t calls = 0;
    double minMs = 0, medianMs = 0, meanMs = 0, maxMs = 0, p99Ms = 0;
    std::optional<double> stddevMs;  ///< not known for a run cut short
};

/// A kind of failure with its count and where it came first and last.
struct FailureKind {
    std::string step;
    std::string text;
    std::uint64_t times = 0;
    std::uint64_t firstPass = 0;
    std::uint64_t lastPass = 0;
};

/// The figures of a whole run.
struct RunSummary {
    bool fromEnd = false;  ///< the run's own summary, else made from its intervals
    std::uint64_t passes = 0, ok = 0, failed = 0;
    std::vector<FailureKind> failures;
    std::array<std::optional<CallStats>, tresko::kFunctionCount> calls;
    std::optional<double> rateMin, rateMedian, rateMax;  ///< MB/s
    std::optional<std::uint64_t> longestOkRun, longestOkRunFirst;
};

/// The passes of one interval, summed up.
struct IntervalPoint {
    std::chrono::system_clock::time_point start, end;
    std::uint64_t firstPass = 0, lastPass = 0, passes = 0, failed = 0;
    std::map<std::string, std::uint64_t> failuresByStep;
    /// Each call's median and 99th percentile, in milliseconds.
    std::array<std::optional<std::pair<double, double>>, tresko::kFunctionCount> calls;
};

/// A failing pass as the page shows it.
struct FailingPass {
    std::uint64_t number = 0;
    std::string start;
    std::string outcome;
    std::vector<std::string> failures;  ///< "DIO_StreamFrame: Error 7."
    std::vector<std::string> log;
};

class RunView {
public:
    /// The failing passes the page shows in full; it counts the rest.
    static constexpr std::size_t kPassesShown = 200;

    /// Takes one record, in the order the report holds them.
    void Add(const records::Json& record);

    /// Reads a report. Throws std::runtime_error, saying why, when it is not
    /// one; a last line cut short is left out.
    static RunView Read(std::istream& report);

    const records::Json& Run() const { return run_; }
    const std::optional<records::Json>& Board() const { return board_; }
    const std::optional<records::Json>& End() const { return end_; }
    const std::vector<IntervalPoint>& Intervals() const { return intervals_; }
    const std::vector<FailingPass>& FailingPasses() const { return failingPasses_; }
    std::uint64_t FailingPassCount() const { return failingPassCount_; }
    /// The frame call's times, in bins: lowest value in nanoseconds, count.
    const std::map<std::uint64_t, std::uint64_t>& FrameHistogram() const;
    /// The run's summary, or, for a run cut short, one made from what the
    /// report holds.
    RunSummary Summary() const;

private:
    void AddPass(const records::Json& record);
    void AddInterval(const records::Json& record);

    records::Json run_ = records::Json::object();
    std::optional<records::Json> board_;
    std::optional<records::Json> end_;
    std::vector<IntervalPoint> intervals_;
    std::vector<FailingPass> failingPasses_;
    std::uint64_t failingPassCount_ = 0;

    // For a summary made without the run's own.
    std::array<std::map<std::uint64_t, std::uint64_t>, tresko::kFunctionCount> histograms_;
    struct CallTotal {
        std::uint64_t calls = 0;
        double minMs = 0, maxMs = 0, sumMs = 0;
    };
    std::array<CallTotal, tresko::kFunctionCount> callTotals_{};
    std::vector<FailureKind> failureKinds_;
    std::optional<double> rateMin_, rateMax_;
    std::uint64_t lastFailingPass_ = 0;
    std::uint64_t longestGap_ = 0, longestGapFirst_ = 0;
};

}  // namespace runner
