// Nights side by side: two or more reports compared, each later one with the
// first, by methods that work from what a report holds, with a plain verdict
// per measure that says only what the figures can tell.
//
// Failure rates: each with its Wilson interval; a run fails more or less
// often than the first when the difference of the rates has Newcombe's
// interval, at 95 % divided among the runs held against the first, wholly
// on one side of no difference.
//
// A side may be several runs of one setting: then their counts are pooled
// (their spread beyond chance widening the rate's interval), and a time is
// the mean of its runs' logarithms, its error from how the runs differ, as
// the runs are the replicates.
//
// Medians and 99th percentiles, over the calls that worked: each run keeps
// the interval of each at every multiple of its standard error, from how
// its call times moved from one batch of the run to another (Batches.h).
// The verdicts on times form one family: with m of them, each ratio's
// interval is taken at exactly 1 - 0.05/m (Bonferroni), so that all hold
// together at 95 %; a measure whose runs hold too few calls or batches to
// be told at that level is left out of the family, and says so. A run is slower or faster when that interval lies wholly beyond
// 5 % and 10 microseconds either way, the same when it lies wholly within,
// and otherwise the comparison cannot tell. Where a run's machine probe
// (the program's own fixed work, timed in each report interval) took
// measurably longer or shorter than the first run's, no time is told slower
// or faster: the machine, not the board, may be what changed.
#pragma once

#include "Console.h"
#include "Findings.h"
#include "ReportReader.h"
#include "Statistics.h"

#include <optional>
#include <string>
#include <vector>

namespace runner {

using stats::Estimate;

/// A line of a side as every output of a comparison lists it: one of its
/// runs, or, for a side of several, their figures pooled.
struct SideLine {
    std::string label;  ///< "A" (a side), "A2" (its second run)
    /// The run's figures; none for a side's pooled line.
    const RunFigures* run = nullptr;
    std::string path;    ///< the run's report
    std::string passes;  ///< "500 passes", "at least 1200 passes"
    std::uint64_t failed = 0;
    /// Failed passes over passes at 95 %: the run's own, or the pooled
    /// interval of the side's runs; none without passes.
    std::optional<Estimate> rate;
};

/// One side of a comparison: a run, or several runs of one setting.
struct ComparedRun {
    std::string label;  ///< "A", "B", ...
    std::string path;   ///< its first run's
    /// Every run of the side, its first being story's; one unless the
    /// comparison takes several runs a side.
    std::vector<RunFigures> replicates;
    std::vector<std::string> paths;
    /// "A" for a side of one run; "A2" for the second of several.
    std::string ReplicateLabel(std::size_t replicate) const;
    /// What tells it apart from the first run, when its board, driver,
    /// host or processor differ: "host bench-2, driver 2.1.0.7".
    std::string differs;
    RunStory story;
    /// Failed passes over passes of all its runs, at 95 %, their counts
    /// taken as fewer where its runs differ beyond chance.
    Estimate failureRate;
    /// Its machine probe's work time over the first run's, at 95 %; none
    /// for the first run, or where either run has too few probes.
    std::optional<Estimate> probeRatio;
    /// Its probe's sleep, asked for and late, over the first run's, at
    /// 95 %.
    std::optional<Estimate> sleepRatio;
    /// Whether either ratio lies wholly beyond 5 % either way: its machine
    /// gave the program measurably less (above) or more (below).
    stats::Beyond machine = stats::Beyond::Within;
    /// How, where it did.
    MachineFinding MachineDifference() const;
    /// Its lines: its runs pooled, where it has several, then each run.
    std::vector<SideLine> Lines() const;
};

/// One call's median or 99th percentile in each run, over its calls that
/// worked.
struct QuantileRow {
    tresko::Function call = tresko::Function::ResolveDeviceIndex;
    Quantile quantile = kMedian;
    /// Each side's: its run's, or with several runs their geometric mean.
    std::vector<std::optional<QuantileFigure>> perRun;
    /// Each side's time's interval at 95 %: its run's, or that of the mean
    /// of its runs' logarithms (the one its verdicts come from); none where
    /// its runs give none.
    std::vector<std::optional<Range>> within95;
    /// Against the first run's, at the family's level (none for the first,
    /// or where it cannot be told).
    std::vector<std::optional<Estimate>> ratio;
    std::vector<std::optional<Verdict>> verdicts;

    /// "DIO_StreamFrame median", "DIO_StreamFrame p99".
    std::string Name() const;
};

/// One kind of failure, how often in each run.
struct KindRow {
    Failure failure;
    std::vector<std::uint64_t> times;
};

struct Comparison {
    std::vector<ComparedRun> runs;
    std::vector<std::optional<Verdict>> rateVerdicts;  ///< per run; none for the first
    /// Per run, where it or the first hung or crashed; none for the first.
    std::vector<std::optional<Verdict>> endingVerdicts;
    std::vector<KindRow> kinds;
    std::vector<QuantileRow> quantiles;
    /// The verdicts on times told together at one level: the family.
    std::size_t timeMeasures = 0;
    /// The error rate of the interval by which failure rates are told apart.
    double rateThreshold = 0.05;
    /// What the reader should know beside the verdicts: a machine busier
    /// in one run, times of an earlier version that include failed calls.
    std::vector<Note> notes;

    /// "3 runs, each held against A".
    std::string Headline() const;
    /// The levels this comparison's verdicts were reached at.
    std::string Levels() const;
    /// The error rate of each verdict on times, and of its ratio's
    /// interval: 0.05 shared among the family.
    double TimeAlpha() const;
    /// How the verdicts are reached, in a few sentences.
    static const char* Method();
    /// Each later run's verdicts with its label: how the runs ended where
    /// one hung or crashed, then differences, then what cannot be told, then
    /// what is the same.
    std::vector<std::pair<std::string, Verdict>> Verdicts() const;
};

/// Compares the runs of stories, read from the reports at paths, taken
/// runsASide at a time as the sides of the comparison; the first side is the
/// one the others are held against.
Comparison Compare(std::vector<RunStory> stories, const std::vector<std::string>& paths, std::size_t runsASide = 1);

/// The comparison as text, for a console: its verdicts as Glance() gives
/// them; with explain, how they are reached.
void PrintComparison(Console& console, const Comparison& comparison, bool explain = false);


/// A run's q-quantile's interval at 95 %, from how its calls moved between
/// batches; none with too few batches or calls.
std::optional<Range> Within95(const QuantileFigure& figure);

/// A quantile's interval at error rate alpha from the values of a
/// histogram taken as independent: the exact binomial ranks around it.
std::optional<Estimate> QuantileEstimate(const Histogram& times, double q, double alpha = 0.05);

}  // namespace runner
