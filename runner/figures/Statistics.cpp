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

namespace {

// The multiplier of a standard error whose one tail holds p: 0 from a half
// on, none (infinite) at 0.
double MultiplierOfTail(double p)
{
    if (!(p > 0))
        return INFINITY;
    if (p >= 0.5)
        return 0;
    return boost::math::quantile(boost::math::complement(Normal(), p));
}

}  // namespace

// The low end is at rank or below while P(fewer than rank+1 below) exceeds
// the tail; the high end at rank or above while P(rank-1 or more below)
// does (QuantileRanks' two searches, turned round).
double RankReach::LowTo(std::uint64_t rank) const
{
    if (rank >= n)
        return 0;
    return MultiplierOfTail(boost::math::cdf(Binomial(static_cast<double>(n), q), static_cast<double>(rank)));
}

double RankReach::HighTo(std::uint64_t rank) const
{
    if (rank <= 1)
        return 0;
    return MultiplierOfTail(
        boost::math::cdf(boost::math::complement(Binomial(static_cast<double>(n), q), static_cast<double>(rank - 2))));
}

double RankReach::Most() const
{
    // No values, or a quantile at either end, leave a tail of 1: none.
    const double nd = static_cast<double>(n);
    return std::min(MultiplierOfTail(std::pow(1 - q, nd)), MultiplierOfTail(std::pow(q, nd)));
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

namespace {

// The Wilson interval of failed of passes, which need not be whole: counts
// taken as fewer for their dispersion.
Estimate Wilson(double failed, double passes, double alpha)
{
    if (!(passes > 0))
        return {0, 0, 1};
    const double z = NormalQuantile(1 - alpha / 2);
    const double rate = failed / passes;
    const double z2 = z * z;
    const double centre = (rate + z2 / (2 * passes)) / (1 + z2 / passes);
    const double half = z * std::sqrt(rate * (1 - rate) / passes + z2 / (4 * passes * passes)) / (1 + z2 / passes);
    return {rate, std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

Estimate Newcombe(const Estimate& a, const Estimate& b)
{
    const double difference = b.value - a.value;
    return {difference,
            difference - std::sqrt((b.value - b.low) * (b.value - b.low) + (a.high - a.value) * (a.high - a.value)),
            difference + std::sqrt((b.high - b.value) * (b.high - b.value) + (a.value - a.low) * (a.value - a.low))};
}

double TwoSidedP(double t, double dof)
{
    if (std::isinf(t))
        return 0.0;
    if (!(dof > 0) || !(dof < 1e6))
        return TwoSidedErrorOf(std::abs(t));
    return 2 * boost::math::cdf(boost::math::complement(Student(dof), std::abs(t)));
}

double Quantile(double p, double dof)
{
    return std::isfinite(dof) && dof > 0 ? StudentQuantile(p, dof) : NormalQuantile(p);
}

double Mean(std::span<const double> x)
{
    double mean = 0;
    for (const double v : x)
        mean += v / static_cast<double>(x.size());
    return mean;
}

double SampleVariance(std::span<const double> x, double mean)
{
    double squares = 0;
    for (const double v : x)
        squares += (v - mean) * (v - mean);
    return x.size() > 1 ? squares / static_cast<double>(x.size() - 1) : 0.0;
}

// The weighted mean of x[from, to) and the weighted squares about it.
std::pair<double, double> WeightedMeanAndSquares(std::span<const double> x, std::span<const double> w,
                                                 std::size_t from, std::size_t to)
{
    double sum = 0, weight = 0;
    for (std::size_t i = from; i < to; ++i) {
        sum += w[i] * x[i];
        weight += w[i];
    }
    const double mean = weight > 0 ? sum / weight : 0.0;
    double squares = 0;
    for (std::size_t i = from; i < to; ++i)
        squares += w[i] * (x[i] - mean) * (x[i] - mean);
    return {mean, squares};
}

Counts Pooled(std::span<const Counts> nights)
{
    Counts all;
    for (const Counts& c : nights) {
        all.failed += c.failed;
        all.passes += c.passes;
    }
    return all;
}

double RateOf(const Counts& c)
{
    return c.passes > 0 ? static_cast<double>(c.failed) / static_cast<double>(c.passes) : 0.0;
}

// Pearson's chi-squared of nights about their pooled rate.
double PearsonSquares(std::span<const Counts> nights, double rate)
{
    if (!(rate > 0 && rate < 1))
        return 0.0;
    double squares = 0;
    for (const Counts& c : nights) {
        const double expected = static_cast<double>(c.passes) * rate;
        const double off = static_cast<double>(c.failed) - expected;
        if (expected > 0)
            squares += off * off / (expected * (1 - rate));
    }
    return squares;
}

}  // namespace

double TwoSidedErrorOf(double multiplier, double dof)
{
    return TwoSidedP(multiplier, dof);
}

LogRatio RatioOfIntervals(const Estimate& first, const Estimate& second, double bound)
{
    // The ratio is low where the second is low and the first high.
    return {std::log(second.value / first.value),
            std::hypot(std::log(second.value / second.low), std::log(first.high / first.value)) + bound,
            std::hypot(std::log(second.high / second.value), std::log(first.value / first.low)) + bound};
}

Estimate WilsonInterval(std::uint64_t failed, std::uint64_t passes, double alpha)
{
    return Wilson(static_cast<double>(failed), static_cast<double>(passes), alpha);
}

Estimate RateDifference(std::uint64_t failed1, std::uint64_t passes1, std::uint64_t failed2, std::uint64_t passes2,
                        double alpha)
{
    return Newcombe(WilsonInterval(failed1, passes1, alpha), WilsonInterval(failed2, passes2, alpha));
}

bool NoiseBand::InMs(double baseMs)
{
    return kMs / baseMs > kShare;
}

double NoiseBand::Slower(double baseMs)
{
    return std::log1p(std::max(kShare, kMs / baseMs));
}

double NoiseBand::Faster(double baseMs)
{
    // B - A beyond 10 us is a ratio above 1 + 10 us / A, but A - B beyond
    // it is one below 1 - 10 us / A.
    const double share = std::min(1 / (1 + kShare), 1 - kMs / baseMs);
    return share > 0 ? std::log(share) : -INFINITY;
}

Beyond PlaceOf(double low, double high, double faster, double slower)
{
    if (low > slower)
        return Beyond::Above;
    if (high < faster)
        return Beyond::Below;
    if (low >= faster && high <= slower)
        return Beyond::Within;
    return Beyond::Straddles;
}

double MeanDifference::T() const
{
    const double d = second - first;
    return se > 0 ? d / se : (d == 0 ? 0.0 : std::copysign(INFINITY, d));
}

double MeanDifference::P() const
{
    return TwoSidedP(T(), dof);
}

Estimate MeanDifference::At(double alpha) const
{
    const double d = second - first;
    const double half = Quantile(1 - alpha / 2, dof) * se;
    return {d, d - half, d + half};
}

MeanDifference Welch(std::span<const double> first, std::span<const double> second)
{
    const double m1 = Mean(first), m2 = Mean(second);
    return Welch(m1, std::sqrt(SampleVariance(first, m1)), first.size(), m2, std::sqrt(SampleVariance(second, m2)),
                 second.size());
}

MeanDifference Welch(double mean1, double sd1, std::uint64_t n1, double mean2, double sd2, std::uint64_t n2)
{
    MeanDifference m;
    m.first = mean1;
    m.second = mean2;
    const double size1 = static_cast<double>(n1), size2 = static_cast<double>(n2);
    const double a = sd1 * sd1 / size1, b = sd2 * sd2 / size2;
    m.se = std::sqrt(a + b);
    m.dof = a + b > 0 ? (a + b) * (a + b) / (a * a / (size1 - 1) + b * b / (size2 - 1)) : size1 + size2 - 2;
    return m;
}

ReplicateMean OfReplicates(std::span<const double> values, std::span<const double> ownSe, double ownDof)
{
    ReplicateMean m;
    const double k = static_cast<double>(values.size());
    m.mean = Mean(values);
    double own = 0;
    for (const double se : ownSe)
        own += se * se / k;
    const double between = SampleVariance(values, m.mean);
    if (values.size() > 1 && between > own) {
        m.se = std::sqrt(between / k);
        m.dof = k - 1;
    } else {
        m.se = std::sqrt(own / k);
        m.dof = ownDof;
    }
    return m;
}

Estimate ReplicateMean::At(double alpha) const
{
    const double half = Quantile(1 - alpha / 2, dof) * se;
    return {mean, mean - half, mean + half};
}

MeanDifference Between(const ReplicateMean& first, const ReplicateMean& second)
{
    MeanDifference m;
    m.first = first.mean;
    m.second = second.mean;
    const double a = first.se * first.se, b = second.se * second.se;
    m.se = std::sqrt(a + b);
    m.dof = a + b > 0 ? (a + b) * (a + b) / (a * a / first.dof + b * b / second.dof) : first.dof + second.dof;
    return m;
}

double Trend::P() const
{
    return TwoSidedP(se > 0 ? slope / se : (slope == 0 ? 0.0 : INFINITY), dof);
}

Estimate Trend::At(double alpha) const
{
    const double half = Quantile(1 - alpha / 2, dof) * se;
    return {slope, slope - half, slope + half};
}

Trend LinearTrend(std::span<const double> values)
{
    Trend trend;
    const std::size_t n = values.size();
    if (n < 3)
        return trend;
    const double meanX = static_cast<double>(n - 1) / 2, meanY = Mean(values);
    double sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double dx = static_cast<double>(i) - meanX;
        sxx += dx * dx;
        sxy += dx * (values[i] - meanY);
    }
    trend.slope = sxy / sxx;
    for (std::size_t i = 0; i < n; ++i) {
        const double off = values[i] - meanY - trend.slope * (static_cast<double>(i) - meanX);
        trend.residual += off * off;
    }
    trend.dof = static_cast<double>(n - 2);
    trend.se = std::sqrt(trend.residual / trend.dof / sxx);
    return trend;
}

double StepResidual(std::span<const double> values, std::span<const double> weights, std::size_t at)
{
    return WeightedMeanAndSquares(values, weights, 0, at).second +
           WeightedMeanAndSquares(values, weights, at, values.size()).second;
}

std::pair<std::size_t, std::size_t> StepPlaces(std::span<const double> values, std::span<const double> weights,
                                               std::size_t best, std::size_t least, double alpha,
                                               double leastVariance)
{
    const std::size_t n = values.size();
    const double bestResidual = StepResidual(values, weights, best);
    const double variance = std::max(n > 2 ? bestResidual / static_cast<double>(n - 2) : 0.0, leastVariance);
    const double z = NormalQuantile(1 - alpha / 2);
    const double bar = bestResidual + z * z * variance;
    std::size_t first = best, last = best;
    for (std::size_t at = least; at + least <= n; ++at) {
        if (StepResidual(values, weights, at) <= bar * (1 + 1e-12)) {
            first = std::min(first, at);
            last = std::max(last, at);
        }
    }
    return {first, last};
}

double PooledRates::Z() const
{
    const Counts all{first.failed + second.failed, first.passes + second.passes};
    const double rate = RateOf(all);
    if (first.passes == 0 || second.passes == 0 || !(rate > 0 && rate < 1))
        return 0.0;
    const double se = std::sqrt(dispersion * rate * (1 - rate) *
                                (1 / static_cast<double>(first.passes) + 1 / static_cast<double>(second.passes)));
    return (after - before) / se;
}

double PooledRates::P() const
{
    return TwoSidedErrorOf(std::abs(Z()));
}

Estimate PooledRates::At(double alpha) const
{
    const auto side = [&](const Counts& c) {
        return Wilson(static_cast<double>(c.failed) / dispersion, static_cast<double>(c.passes) / dispersion, alpha);
    };
    return Newcombe(side(first), side(second));
}

PooledRates PoolRates(std::span<const Counts> before, std::span<const Counts> after)
{
    PooledRates pooled;
    pooled.first = Pooled(before);
    pooled.second = Pooled(after);
    pooled.before = RateOf(pooled.first);
    pooled.after = RateOf(pooled.second);
    const std::size_t nights = before.size() + after.size();
    if (nights > 2) {
        const double squares = PearsonSquares(before, pooled.before) + PearsonSquares(after, pooled.after);
        pooled.dispersion = std::max(1.0, squares / static_cast<double>(nights - 2));
    }
    return pooled;
}

Estimate PooledRate(std::span<const Counts> runs, double alpha)
{
    const Counts all = Pooled(runs);
    const double rate = RateOf(all);
    const double dispersion =
        runs.size() > 1 ? std::max(1.0, PearsonSquares(runs, rate) / static_cast<double>(runs.size() - 1)) : 1.0;
    Estimate e = Wilson(static_cast<double>(all.failed) / dispersion, static_cast<double>(all.passes) / dispersion, alpha);
    e.value = rate;
    return e;
}

}  // namespace runner::stats
