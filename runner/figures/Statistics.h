// The statistics behind every interval and verdict the runner gives: exact
// where an exact method is cheap, and bounded in cost for any counts a
// report can hold. None of them draws random numbers: the same figures give
// the same answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace runner::stats {

/// A figure and its interval.
struct Estimate {
    double value = 0;
    double low = 0;
    double high = 0;
};

/// The p-quantile of the standard normal distribution.
double NormalQuantile(double p);

/// The p-quantile of Student's t distribution with dof degrees of freedom
/// (the normal's beyond a million).
double StudentQuantile(double p, double dof);

/// How likely a standard normal value lies beyond multiplier either way:
/// the error rate of an interval of that many standard errors.
double TwoSidedErrorOf(double multiplier);

/// The same for Student's t with dof degrees of freedom (the normal's for
/// none, or beyond a million).
double TwoSidedErrorOf(double multiplier, double dof);

/// The ranks (1 to n, in rising order) of n independent values between
/// which their q-quantile lies with probability at least 1 - alpha, from
/// the binomial distribution of how many values lie below it; none when no
/// ranks within 1 to n give that (a 99th percentile of 100 values has no
/// upper end at 95 %).
std::optional<std::pair<std::uint64_t, std::uint64_t>> QuantileRanks(std::uint64_t n, double q, double alpha);

/// How far QuantileRanks' interval reaches as its error rate is made that of
/// a multiplier of a standard error (TwoSidedErrorOf): beyond lowTo(rank)
/// its low end is at rank or below, beyond highTo(rank) its high end at rank
/// or above, and up to most it has both ends.
struct RankReach {
    std::uint64_t n = 0;
    double q = 0.5;
    double LowTo(std::uint64_t rank) const;
    double HighTo(std::uint64_t rank) const;
    double Most() const;
};

/// The fewest values that give a q-quantile both ends at error rate alpha
/// (368 for a 99th percentile at 5 %).
std::uint64_t LeastValuesFor(double q, double alpha);

/// Fisher's exact test, two-sided, of failed1 of passes1 against failed2 of
/// passes2: the p-value. Tables are summed from the most likely outward
/// until the rest cannot matter, so its cost follows the spread of the
/// counts, not their size; beyond a spread of 10^5 tables, where the
/// hypergeometric distribution is normal to many digits, the normal's
/// tails stand in for the sum.
double FisherExact(std::uint64_t failed1, std::uint64_t passes1, std::uint64_t failed2, std::uint64_t passes2);

/// The Wilson score interval of failed of passes at error rate alpha; a
/// value of 0 and the interval 0 to 1 without passes.
Estimate WilsonInterval(std::uint64_t failed, std::uint64_t passes, double alpha = 0.05);

/// The difference of two rates (the second's minus the first's) with
/// Newcombe's hybrid score interval from their Wilson intervals, at error
/// rate alpha.
Estimate RateDifference(std::uint64_t failed1, std::uint64_t passes1, std::uint64_t failed2,
                        std::uint64_t passes2, double alpha = 0.05);

/// What two runs, or two nights, of one setting differ by in time: 5 %,
/// and for the quickest calls 10 microseconds. A change of time is held as
/// the logarithm of a ratio, the later time over the earlier.
struct NoiseBand {
    static constexpr double kShare = 0.05;
    static constexpr double kMs = 0.01;
    /// Whether the 10 microseconds are the wider bound for a time of baseMs.
    static bool InMs(double baseMs);
    /// The logarithm of a ratio above which a time of baseMs has grown
    /// beyond the band.
    static double Slower(double baseMs);
    /// The logarithm of a ratio below which it has shrunk beyond the band;
    /// minus infinity for a time under 10 microseconds, which no ratio
    /// shrinks by that much.
    static double Faster(double baseMs);
};

/// Where an interval of a change lies against a band around no change.
enum class Beyond { Within, Straddles, Above, Below };

/// Where [low, high] lies against the band (faster, slower) around 0.
Beyond PlaceOf(double low, double high, double faster, double slower);

/// A ratio on a logarithmic scale: its logarithm, and how far its interval
/// reaches below and above it.
struct LogRatio {
    double value = 0, below = 0, above = 0;
};

/// The ratio second/first of two independent positive values, each given
/// with its interval at one level: their errors add as independent ones on
/// a logarithmic scale, and bound (a logarithm, such as the histograms'
/// bins) adds to both reaches as the bound it is.
LogRatio RatioOfIntervals(const Estimate& first, const Estimate& second, double bound = 0);

/// Two samples' means and Welch's test of their difference.
struct MeanDifference {
    double first = 0, second = 0;  ///< the means
    double se = 0;                 ///< of second less first
    double dof = 0;
    /// second less first over its standard error; infinite when the means
    /// differ and neither sample varies.
    double T() const;
    /// The two-sided p-value of T.
    double P() const;
    /// second less first, with its interval at error rate alpha.
    Estimate At(double alpha) const;
};

/// Welch's test of first against second, each of two values or more.
MeanDifference Welch(std::span<const double> first, std::span<const double> second);

/// Welch's test from two samples' means, standard deviations and sizes
/// (two or more each).
MeanDifference Welch(double mean1, double sd1, std::uint64_t n1, double mean2, double sd2, std::uint64_t n2);

/// The mean of replicates (runs of one setting), each a value with its own
/// standard error: its standard error from how the replicates differ, or
/// from their own errors where those are the larger, as one run alone must.
struct ReplicateMean {
    double mean = 0;
    double se = 0;
    double dof = 0;
    /// The mean with its interval at error rate alpha.
    Estimate At(double alpha) const;
};

/// Replicates' values, their own standard errors, and those errors'
/// degrees of freedom.
ReplicateMean OfReplicates(std::span<const double> values, std::span<const double> ownSe, double ownDof);

/// The difference of two replicate means (second less first), by Welch and
/// Satterthwaite.
MeanDifference Between(const ReplicateMean& first, const ReplicateMean& second);

/// A straight line through values taken at the places 0, 1, 2 ...,
/// fitted by least squares: the slope a place, with its standard error.
struct Trend {
    double slope = 0;
    double se = 0;
    double dof = 0;
    /// The values' residual sum of squares about the line.
    double residual = 0;
    double P() const;
    /// The slope with its interval at error rate alpha.
    Estimate At(double alpha) const;
};

/// The line through values, three or more.
Trend LinearTrend(std::span<const double> values);

/// The weighted sum of squares of values about the weighted means of the
/// values before at and from at on.
double StepResidual(std::span<const double> values, std::span<const double> weights, std::size_t at);

/// The places, first and last, that a step in values could be at with
/// probability 1 - alpha, given the best one at best and at least least
/// values a side: those whose step's residual exceeds the best's by at most
/// chi-squared's 1 - alpha quantile times the values' variance (the
/// residual at best over its degrees of freedom, and at least
/// leastVariance), as a likelihood ratio's interval has it.
std::pair<std::size_t, std::size_t> StepPlaces(std::span<const double> values, std::span<const double> weights,
                                               std::size_t best, std::size_t least, double alpha,
                                               double leastVariance = 0);

/// Failures of so many passes.
struct Counts {
    std::uint64_t failed = 0;
    std::uint64_t passes = 0;
};

/// Nights' failures taken together, before a step and after, each side's
/// pooled rate weighing each night by its passes. Where the nights of a
/// side differ more than their counts would by chance, the counts are taken
/// as that many times fewer (a quasi-binomial dispersion, never below 1),
/// so that nights that do not vary still have each night's binomial
/// uncertainty, and nights that do vary have theirs.
struct PooledRates {
    double before = 0, after = 0;  ///< the pooled rates
    double dispersion = 1;
    Counts first, second;  ///< the pooled counts
    /// after less before, over its standard error under no change.
    double Z() const;
    /// The two-sided p-value of Z.
    double P() const;
    /// after less before, with Newcombe's interval from the Wilson
    /// intervals of the counts divided by the dispersion, at error rate
    /// alpha: a change is told when it leaves out 0.
    Estimate At(double alpha) const;
};

PooledRates PoolRates(std::span<const Counts> before, std::span<const Counts> after);

/// Runs' failures taken together, as PoolRates takes a side's: their pooled
/// rate with its Wilson interval at error rate alpha, the counts taken as
/// that many times fewer where the runs differ more than their counts would
/// by chance.
Estimate PooledRate(std::span<const Counts> runs, double alpha = 0.05);

}  // namespace runner::stats
