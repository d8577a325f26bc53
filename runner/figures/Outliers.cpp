#include "Outliers.h"

#include <cmath>
#include <numeric>

namespace runner::stats {

namespace {

// The steps: farthest(left) gives the place in left of the value farthest
// from the rest, apart(value, rest, alpha) whether it is told apart at that
// error rate.
template <typename Farthest, typename Apart>
std::vector<Outlier> StepDown(std::size_t n, std::size_t most, double alpha, Farthest farthest, Apart apart)
{
    std::vector<std::size_t> left(n);
    std::iota(left.begin(), left.end(), std::size_t{0});
    std::vector<Outlier> steps;
    std::size_t told = 0;
    // Each test needs a rest of two values or more to vary.
    for (std::size_t step = 0; step < most && left.size() >= 3; ++step) {
        const std::size_t at = farthest(left);
        const std::size_t candidate = left[at];
        left.erase(left.begin() + static_cast<std::ptrdiff_t>(at));
        const double a = alpha / (static_cast<double>(most) * static_cast<double>(left.size() + 1));
        steps.push_back({candidate, 1 - a});
        if (apart(candidate, left, a))
            told = step + 1;
    }
    steps.resize(told);
    return steps;
}

}  // namespace

double PredictionT(double value, std::span<const double> others)
{
    const double m = static_cast<double>(others.size());
    double mean = 0;
    for (const double v : others)
        mean += v / m;
    double squares = 0;
    for (const double v : others)
        squares += (v - mean) * (v - mean);
    const double sd = std::sqrt(squares / (m - 1));
    const double d = value - mean;
    if (d == 0)
        return 0;
    if (!(sd > 0))
        return d > 0 ? INFINITY : -INFINITY;
    return d / (sd * std::sqrt(1 + 1 / m));
}

std::vector<Outlier> OutlyingValues(std::span<const double> values, std::size_t most, double alpha)
{
    std::vector<double> rest;
    const auto farthest = [&](std::span<const std::size_t> left) {
        double mean = 0;
        for (const std::size_t i : left)
            mean += values[i] / static_cast<double>(left.size());
        std::size_t at = 0;
        for (std::size_t k = 1; k < left.size(); ++k) {
            if (std::abs(values[left[k]] - mean) > std::abs(values[left[at]] - mean))
                at = k;
        }
        return at;
    };
    const auto apart = [&](std::size_t candidate, std::span<const std::size_t> left, double a) {
        rest.clear();
        for (const std::size_t i : left)
            rest.push_back(values[i]);
        return std::abs(PredictionT(values[candidate], rest)) >
               StudentQuantile(1 - a / 2, static_cast<double>(rest.size() - 1));
    };
    return StepDown(values.size(), most, alpha, farthest, apart);
}

std::vector<Outlier> OutlyingCounts(std::span<const Counts> nights, std::size_t most, double alpha)
{
    std::vector<Counts> rest;
    // Fisher's exact test of the night against the rest pooled, their
    // counts taken as so many times fewer as the rest's nights differ
    // beyond chance: exact where a night's failures are few, as a night's
    // often are, where a normal approximation names too many.
    const auto p = [&](std::span<const std::size_t> left, std::size_t candidate) {
        rest.clear();
        for (const std::size_t i : left) {
            if (i != candidate)
                rest.push_back(nights[i]);
        }
        const PooledRates pooled = PoolRates(rest, std::span<const Counts>(&nights[candidate], 1));
        const auto fewer = [&](std::uint64_t count) {
            return static_cast<std::uint64_t>(std::llround(static_cast<double>(count) / pooled.dispersion));
        };
        return FisherExact(fewer(pooled.second.failed), fewer(pooled.second.passes), fewer(pooled.first.failed),
                           fewer(pooled.first.passes));
    };
    const auto farthest = [&](std::span<const std::size_t> left) {
        std::size_t at = 0;
        double least = 2;
        for (std::size_t k = 0; k < left.size(); ++k) {
            const double pk = p(left, left[k]);
            if (pk < least) {
                least = pk;
                at = k;
            }
        }
        return at;
    };
    const auto apart = [&](std::size_t candidate, std::span<const std::size_t> left, double a) {
        return p(left, candidate) < a;
    };
    return StepDown(nights.size(), most, alpha, farthest, apart);
}

}  // namespace runner::stats
