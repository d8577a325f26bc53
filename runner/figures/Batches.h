// How much a run's call times move from one part of the run to another.
// A machine's calls come in episodes (another program, the disk, the
// scheduler), so a night's calls are not independent of each other: the
// run is cut into batches of neighbouring passes (of neighbouring report
// intervals, for a report read back cut short), and what moves between
// batches widens the interval of each call's median and 99th percentile.
//
// The method: the share of a batch's calls below a time is an average, and
// averages of batches longer than the episodes are independent; so the
// share of the whole run below a time has a standard error from the
// batches' shares (batch means), and a quantile's interval is every time
// at which the run's share could be the quantile's within so many of those
// errors (inverting the test of each time, as Woodruff's interval does).
// Neighbouring batches whose shares still move together are merged until
// they do not. The interval is never narrower than the exact binomial one
// of independent calls. Nothing here draws random numbers.
#pragma once

#include "Records.h"
#include "RunFigures.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace runner {

class Batches {
public:
    /// A batch closes at the pass, or the end of the first interval, that
    /// brings it this many passes; twice as many each time the batches are
    /// halved.
    static constexpr std::uint64_t kLeastPasses = 20;
    /// Beyond this many, neighbouring batches are merged in pairs.
    static constexpr std::size_t kMostBatches = 32;
    /// Fewer batches than this give no interval at 95 %: Student's t of
    /// one degree of freedom is 12.7 standard errors, beyond the
    /// kMostStandardErrors a run keeps its interval for. With few more, a
    /// comparison takes Student's t on their degrees of freedom, whose
    /// multiplier at the comparison's level decides whether so few can tell
    /// at all.
    static constexpr std::size_t kLeastBatches = 3;
    /// Neighbouring batches that move together are merged in pairs only
    /// while this many or more remain.
    static constexpr std::size_t kMergedAtLeast = 8;
    /// A batch's times are counted in 16 bins a power of two.
    static constexpr int kBits = 4;

    /// An interval ended: its passes, and its calls' times; for a run read
    /// from its report's intervals.
    void Add(std::uint64_t passes, const records::CallTimes& times);
    /// A pass ended: for a run under way, whose batches then follow its
    /// passes, whatever its report's interval.
    void AddPass(const records::PassRecord& pass);

    /// Each call's figures over its calls that worked, given the whole
    /// run's times (which the batches' add up to).
    std::array<std::optional<OkCalls>, tresko::kFunctionCount> Figures(const records::CallTimes& whole) const;


private:
    /// The batch under way, its counts taken at the first call.
    std::size_t Open();
    /// Counts passes more into the batch under way, which closes at its
    /// least passes, and halves the batches when they are full.
    void Passed(std::uint64_t passes);
    /// A batch's calls of one function, counted in its bins.
    std::uint64_t* Counts(std::size_t batch, std::size_t call);
    const std::uint64_t* Counts(std::size_t batch, std::size_t call) const;
    /// The batches of one call's calls, as lists of bins: the closed ones,
    /// and the one under way alone or within the last.
    std::vector<std::vector<Histogram::Bin>> BatchesOf(std::size_t call) const;

    // Every batch's counts in one block, taken at the first interval, so
    // that a run of any length holds the same memory: the closed batches
    // and the one under way, at most kMostBatches, each call's bins in turn.
    std::vector<std::uint64_t> counts_;
    std::vector<std::uint64_t> passes_;  // of each closed batch
    std::uint64_t openPasses_ = 0;
    std::uint64_t leastPasses_ = kLeastPasses;
};

/// The interval of a q-quantile of times given batches of them (each a
/// list of bins at Batches::kBits), at every multiplier of a standard error
/// up to kMostStandardErrors; none when fewer than Batches::kLeastBatches
/// batches hold calls. batches is the
/// count after merging those that move together.
QuantileFigure QuantileWithin(const Histogram& whole, std::vector<std::vector<Histogram::Bin>> batches, double q);

}  // namespace runner
