// The statistics behind every interval and verdict the runner gives: exact
// where an exact method is cheap, and bounded in cost for any counts a
// report can hold. None of them draws random numbers: the same figures give
// the same answers.
#pragma once

#include <cstdint>
#include <optional>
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

/// The ranks (1 to n, in rising order) of n independent values between
/// which their q-quantile lies with probability at least 1 - alpha, from
/// the binomial distribution of how many values lie below it; none when no
/// ranks within 1 to n give that (a 99th percentile of 100 values has no
/// upper end at 95 %).
std::optional<std::pair<std::uint64_t, std::uint64_t>> QuantileRanks(std::uint64_t n, double q, double alpha);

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

}  // namespace runner::stats
