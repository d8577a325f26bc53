#include "Statistics.h"

#include <boost/math/distributions/binomial.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>

#include <algorithm>
#include <cmath>

namespace runner::stats {

namespace {

// Errors are the callers' to prevent: the arguments are checked before any
// call here, and a value out of range gives a NaN rather than an exception.
using Policy = boost::math::policies::policy<boost::math::policies::domain_error<boost::math::policies::ignore_error>,
                                             boost::math::policies::overflow_error<boost::math::policies::ignore_error>,
                                             boost::math::policies::evaluation_error<boost::math::policies::ignore_error>>;
using Normal = boost::math::normal_distribution<double, Policy>;
using Binomial = boost::math::binomial_distribution<double, Policy>;
using Student = boost::math::students_t_distribution<double, Policy>;

// The smallest k in [low, high] for which holds(k), or high + 1 when none
// does; holds must be false below some k and true from it on.
template <typename Holds>
std::uint64_t FirstWhere(std::uint64_t low, std::uint64_t high, Holds holds)
{
    std::uint64_t end = high + 1;
    while (low < end) {
        const std::uint64_t middle = low + (end - low) / 2;
        if (holds(middle))
            end = middle;
        else
            low = middle + 1;
    }
    return low;
}

}  // namespace

double NormalQuantile(double p)
{
    return boost::math::quantile(Normal(), p);
}

double StudentQuantile(double p, double dof)
{
    if (!(dof < 1e6))
        return NormalQuantile(p);
    return boost::math::quantile(Student(dof), p);
}

double TwoSidedErrorOf(double multiplier)
{
    return 2 * boost::math::cdf(boost::math::complement(Normal(), multiplier));
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> QuantileRanks(std::uint64_t n, double q, double alpha)
{
    if (n == 0 || !(q > 0 && q < 1) || !(alpha > 0 && alpha < 1))
        return std::nullopt;
    const Binomial values(static_cast<double>(n), q);
    const double tail = alpha / 2;
    // The lower end is the value of rank l when at most tail of the
    // probability has fewer than l values below the quantile: the largest
    // such l is the first k whose cumulative probability exceeds tail.
    const std::uint64_t lower = FirstWhere(0, n, [&](std::uint64_t k) {
        return boost::math::cdf(values, static_cast<double>(k)) > tail;
    });
    // The upper end is rank u when at most tail has u or more values below.
    const std::uint64_t upper = FirstWhere(1, n, [&](std::uint64_t u) {
        return boost::math::cdf(boost::math::complement(values, static_cast<double>(u - 1))) <= tail;
    });
    if (lower < 1 || upper > n)
        return std::nullopt;
    return std::pair{lower, upper};
}

std::uint64_t LeastValuesFor(double q, double alpha)
{
    // Both ends exist once (1-q)^n and q^n are at most alpha/2.
    const double most = std::max(q, 1 - q);
    return static_cast<std::uint64_t>(std::ceil(std::log(alpha / 2) / std::log(most) - 1e-9));
}

double FisherExact(std::uint64_t failed1, std::uint64_t passes1, std::uint64_t failed2, std::uint64_t passes2)
{
    // The tables with the same margins as this one, by their first cell x:
    // hypergeometric, failed of passes drawn into the first row.
    const double n1 = static_cast<double>(passes1), n2 = static_cast<double>(passes2);
    const double failed = static_cast<double>(failed1) + static_cast<double>(failed2);
    const double all = n1 + n2;
    if (all == 0 || failed == 0 || failed == all)
        return 1.0;
    const double lowest = std::max(0.0, failed - n2), highest = std::min(failed, n1);
    const double mean = failed * n1 / all;
    const double variance = mean * (n2 / all) * ((all - failed) / std::max(all - 1, 1.0));
    const double observed = static_cast<double>(failed1);
    if (variance > 1e10) {
        // A spread of 10^5 tables and more: the normal's two tails beyond
        // the table seen, with a continuity correction.
        const double z = std::max(std::abs(observed - mean) - 0.5, 0.0) / std::sqrt(variance);
        return std::min(1.0, TwoSidedErrorOf(z));
    }
    // Each table's probability relative to the most likely one, x0, by the
    // ratio of neighbours: P(x+1)/P(x) = (n1-x)(failed-x) / ((x+1)(n2-failed+x+1)).
    const double mode = std::clamp(std::floor((failed + 1) * (n1 + 1) / (all + 2)), lowest, highest);
    const auto up = [&](double x) { return (n1 - x) * (failed - x) / ((x + 1) * (n2 - failed + x + 1)); };
    // The observed table's weight, walked to from the mode.
    double seen = 1;
    if (observed > mode) {
        for (double x = mode; x < observed && seen > 0; ++x)
            seen *= up(x);
    } else {
        for (double x = mode; x > observed && seen > 0; --x)
            seen /= up(x - 1);
    }
    // Tables at most as likely as the one seen, with room for rounding.
    const double bar = seen * (1 + 1e-7);
    double total = 1, beyond = 1 <= bar ? 1 : 0;
    // Terms below this share of the total no longer change the sum.
    constexpr double kNegligible = 1e-18;
    double term = 1;
    for (double x = mode; x < highest; ++x) {
        term *= up(x);
        total += term;
        if (term <= bar)
            beyond += term;
        if (term < kNegligible * total)
            break;
    }
    term = 1;
    for (double x = mode; x > lowest; --x) {
        term /= up(x - 1);
        total += term;
        if (term <= bar)
            beyond += term;
        if (term < kNegligible * total)
            break;
    }
    return std::min(1.0, beyond / total);
}

Estimate WilsonInterval(std::uint64_t failed, std::uint64_t passes, double alpha)
{
    if (passes == 0)
        return {0, 0, 1};
    const double z = NormalQuantile(1 - alpha / 2);
    const double n = static_cast<double>(passes);
    const double rate = static_cast<double>(failed) / n;
    const double z2 = z * z;
    const double centre = (rate + z2 / (2 * n)) / (1 + z2 / n);
    const double half = z * std::sqrt(rate * (1 - rate) / n + z2 / (4 * n * n)) / (1 + z2 / n);
    return {rate, std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

Estimate RateDifference(std::uint64_t failed1, std::uint64_t passes1, std::uint64_t failed2, std::uint64_t passes2,
                        double alpha)
{
    const Estimate a = WilsonInterval(failed1, passes1, alpha);
    const Estimate b = WilsonInterval(failed2, passes2, alpha);
    const double difference = b.value - a.value;
    return {difference,
            difference - std::sqrt((b.value - b.low) * (b.value - b.low) + (a.high - a.value) * (a.high - a.value)),
            difference + std::sqrt((b.high - b.value) * (b.high - b.value) + (a.value - a.low) * (a.value - a.low))};
}

}  // namespace runner::stats
