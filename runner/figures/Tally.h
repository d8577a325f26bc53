// Fills a run's figures: pass by pass while it runs, or from a report's
// records afterwards (where most passes that went well are only counted, by
// the interval that held them).
#pragma once

#include "Records.h"
#include "RunFigures.h"

#include <cstdint>
#include <vector>

namespace runner {

class RunTally {
public:
    /// Counts a pass and adds its call times (the run, pass by pass).
    void AddPass(const records::PassRecord& pass);
    /// Counts pass number (later than any counted so far) with its
    /// failures; the passes between are counted as OK.
    void CountPass(std::uint64_t number, const std::vector<Failure>& failures);
    /// Counts the passes up to number that are not counted yet as OK.
    void CountOkPassesUpTo(std::uint64_t number);
    void AddTimes(const records::CallTimes& times) { times_.Merge(times); }

    std::uint64_t Passes() const { return passes_; }
    std::uint64_t Failed() const { return failed_; }
    const records::CallTimes& Times() const { return times_; }

    /// The figures of the passes counted; start, end, board and ending are
    /// the caller's.
    RunFigures Figures() const;
    /// The same, with these times in place of the ones added.
    RunFigures Figures(const records::CallTimes& times) const;

private:
    std::uint64_t passes_ = 0;
    std::uint64_t failed_ = 0;
    std::vector<FailureKind> failures_;
    OkRun current_;
    OkRun longest_;
    records::CallTimes times_;
};

}  // namespace runner
