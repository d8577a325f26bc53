// Fills a run's figures: pass by pass while it runs, or from a report's
// records afterwards (where most passes that went well, and failing ones
// beyond those kept whole, are only counted, by the interval that held
// them).
#pragma once

#include "FailureKinds.h"
#include "Records.h"
#include "RunFigures.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace runner {

/// How many passes there were and failed, in which kinds, and the longest
/// run of passes that went well.
class PassCounts {
public:
    /// Counts pass number (later than any counted so far) that failed with
    /// failures of these kinds, each once (none: it went well); the passes
    /// between are counted as OK.
    void CountPass(std::uint64_t number, const std::vector<Failure>& kinds);
    /// Counts the passes up to number that are not counted yet as OK.
    void CountOkPassesUpTo(std::uint64_t number);
    /// Counts an interval's passes (the next ones) from what it holds: its
    /// failing passes by kind, sorted into kinds, and its runs of OK passes.
    void CountInterval(const records::IntervalRecord& interval, FailureKinds& kinds);

    std::uint64_t Passes() const { return passes_; }
    std::uint64_t Failed() const { return failed_; }
    /// Sets the passes, OK, failed, failures by kind and longest OK run.
    void FillIn(RunFigures& figures) const;

private:
    void CountKind(const Failure& kind, std::uint64_t times, std::uint64_t first, std::uint64_t last);
    void Longest();

    std::uint64_t passes_ = 0;
    std::uint64_t failed_ = 0;
    std::vector<FailureKind> failures_;
    OkRun current_;
    OkRun longest_;
};

/// A run's passes as it makes them: counted, their times added.
class RunTally {
public:
    /// Counts a pass and adds its call times; gives its way of failing.
    FailureKinds::Way AddPass(const records::PassRecord& pass);
    /// Counts a pass whose call times come later, with its interval's:
    /// adding every call's time to both an interval's histograms and the
    /// whole run's cost a soak some 60 ns a pass.
    FailureKinds::Way CountPass(const records::PassRecord& pass);
    /// Adds the call times of passes counted by CountPass.
    void AddTimes(const records::CallTimes& times) { times_.Merge(times); }

    std::uint64_t Passes() const { return counts_.Passes(); }
    std::uint64_t Failed() const { return counts_.Failed(); }
    const records::CallTimes& Times() const { return times_; }

    /// The figures of the passes counted; start, end, board and ending are
    /// the caller's.
    RunFigures Figures() const;

private:
    FailureKinds kinds_;
    PassCounts counts_;
    records::CallTimes times_;
};

/// The step of a crash on a thread of the library's own, which no call made.
inline constexpr char kLibraryThreadStep[] = "library thread";

/// The failure that a hang or a crash makes of the pass it ended: the call
/// under way (or "library thread" for a thread of the library's own) and
/// what became of it; none for any other ending.
std::optional<Failure> FailureOfEnding(const Ending& ending);

/// Counts the pass that a hang or a crash ended as a failed pass of its own
/// kind, where figures do not count it yet: those of a report of an earlier
/// version, which left it out. A pass ended by Ctrl+C or a signal ran to its
/// end and is counted as it went; a crash on a thread of the library's own
/// between passes ended none.
void CountEndingPass(RunFigures& figures);

/// The figures of a run's calls: each call's, the frames' rates and how
/// far the quantiles may lie from the exact ones.
void FillInTimes(RunFigures& figures, const records::CallTimes& times);

}  // namespace runner
