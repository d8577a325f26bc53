// Nights side by side: two or more reports compared, each later one with the
// first, by methods that work from what a report holds (counts and
// histograms, not each call's time), with a plain verdict per measure.
//
// Failure rates: each with its 95 % Wilson score interval; a difference is
// told when Fisher's exact test gives p below 0.05 divided by the number of
// runs compared with the first (Bonferroni).
//
// Medians and 99th percentiles: each with its 95 % interval from order
// statistics (the ranks n*q -/+ 1.96*sqrt(n*q*(1-q)) of the run's times, as a
// bootstrap of the quantile would give them), widened to the bins that hold
// those ranks; the ratio of a run's to the first run's with the interval
// the two give together on a logarithmic scale. A difference is told when
// that interval lies wholly beyond 5 % either way: smaller differences are
// within what two runs of the same setting on one machine differ by.
#pragma once

#include "Console.h"
#include "ReportReader.h"

#include <optional>
#include <string>
#include <vector>

namespace runner {

/// A figure and its 95 % interval.
struct Estimate {
    double value = 0;
    double low = 0;
    double high = 0;
};

/// How a measure of a run stands against the first run's.
struct Verdict {
    enum class Kind { Same, Higher, Lower, CannotTell };
    Kind kind = Kind::Same;
    std::string text;  ///< "DIO_StreamFrame median: B is 1.31 ± 0.02 times slower than A"
};

/// One run of a comparison.
struct ComparedRun {
    std::string label;  ///< "A", "B", ...
    std::string path;
    /// What tells it apart from the first run, when its board, driver or
    /// host differ: "host bench-2, driver 2.1.0.7".
    std::string differs;
    RunStory story;
    Estimate failureRate;  ///< failed passes over passes
};

/// One call's median or 99th percentile in each run.
struct QuantileRow {
    tresko::Function call = tresko::Function::ResolveDeviceIndex;
    double q = 0.5;
    std::vector<std::optional<Estimate>> perRun;  ///< in milliseconds
    /// Against the first run's (none for the first, or without figures).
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
    std::vector<KindRow> kinds;
    std::vector<QuantileRow> quantiles;
    /// "3 runs, each held against A".
    std::string Headline() const;
    /// How the verdicts are reached, in a few sentences.
    static const char* Method();
    /// Each later run's verdicts with its label, differences first, then
    /// what cannot be told, then what is the same.
    std::vector<std::pair<std::string, Verdict>> Verdicts() const;
};

/// Compares the runs of stories, read from the reports at paths; the first
/// is the one the others are held against.
Comparison Compare(std::vector<RunStory> stories, const std::vector<std::string>& paths);

/// The comparison as text, for a console.
void PrintComparison(Console& console, const Comparison& comparison);

/// Fisher's exact test, two-sided, for failed1 of passes1 against failed2 of
/// passes2: the p-value.
double FisherExact(std::uint64_t failed1, std::uint64_t passes1, std::uint64_t failed2, std::uint64_t passes2);

/// The Wilson score interval (95 %) of failed of passes.
Estimate WilsonInterval(std::uint64_t failed, std::uint64_t passes);

/// A fraction as a percentage with three significant digits: "1.00 %",
/// "0.100 %", "12.5 %".
std::string Percent(double fraction);

/// A call's q-quantile with its 95 % interval from order statistics.
std::optional<Estimate> QuantileEstimate(const Histogram& times, double q);

}  // namespace runner
