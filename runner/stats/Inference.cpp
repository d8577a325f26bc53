/*
 * Estimates how far measured means, shares and ratios may be off, divides an error level among
 * several tests, and finds where a series splits best. The functions keep nothing between calls,
 * and each works only from its arguments. Most do not check them: a caller must bring enough
 * values and counts above zero, or the divisions give infinities or NaN. SplitAlpha and BestSplit
 * belong together, since the first counts the places that the second tries.
 */
#include "Inference.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace runner::stats {

// Sums the products of neighbouring deviations from the mean and divides by the sum of their
// squares. For 1, 2, 3, 4 that is 1.25 / 5 = 0.25; values that swing to and fro give a negative
// result, and values all alike give 0.
double LagOneCorrelation(std::span<const double> values)
{
    if (values.empty())
        return 0.0;
    // The mean taken from the first value on, so that values all alike
    // have exactly their own as the mean: a mean that rounding put beside
    // them would make them look as if they moved together.
    double offset = 0;
    for (const double v : values)
        offset += (v - values.front()) / static_cast<double>(values.size());
    const double mean = values.front() + offset;
    double together = 0, apart = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        apart += (values[i] - mean) * (values[i] - mean);
        if (i > 0)
            together += (values[i] - mean) * (values[i - 1] - mean);
    }
    return apart > 0 ? together / apart : 0.0;
}

// Compares each batch's share with the share over all batches, weighted by the batch's part of the
// count. With 4 of 10 and 6 of 10 the whole is 0.5, the weighted squares sum to 0.005, and b / (b
// - 1) doubles that: the error is 0.1. It needs two batches or more, none of them empty.
double BatchMeansError(std::span<const double> below, std::span<const double> counts)
{
    double all = 0;
    for (const double count : counts)
        all += count;
    double whole = 0;
    for (const double b : below)
        whole += b;
    whole /= all;
    double sum = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const double weight = counts[i] / all;
        const double off = below[i] / counts[i] - whole;
        sum += weight * weight * off * off;
    }
    const double b = static_cast<double>(counts.size());
    return std::sqrt(sum * b / (b - 1));
}

double BinomialShareError(double q, double n)
{
    return std::sqrt(q * (1 - q) / n);
}

// How many errors q lies outside the range from before to after, and 0 within it. With q 0.5,
// before 0.53, after 0.6 and error 0.02 it is 1.5.
double WoodruffMultiplier(double q, double before, double after, double error)
{
    return std::max({0.0, (q - after) / error, (before - q) / error});
}

double StandardError(double sd, double n)
{
    return sd / std::sqrt(n);
}

// Half the interval's width on the log scale: 5 to 20 gives ln 4 / 2, about 0.69. The low end is
// raised to least, which must be above zero, so that no logarithm of zero or less is taken.
double LogIntervalError(double low, double high, double least)
{
    return (std::log(high) - std::log(std::max(low, least))) / 2;
}

// Adding logarithms keeps a long product from overflowing: 2 and 8 give 4. The values must be
// above zero.
double GeometricMean(std::span<const double> values)
{
    double logs = 0;
    for (const double v : values)
        logs += std::log(v);
    return std::exp(logs / static_cast<double>(values.size()));
}

// The error level is shared between both tails, so an alpha of 0.05 asks for the 0.975 quantile.
double StudentMultiplier(double alpha, double dof)
{
    return StudentQuantile(1 - alpha / 2, dof);
}

double BonferroniAlpha(double alpha, std::size_t tests)
{
    return alpha / static_cast<double>(std::max<std::size_t>(tests, 1));
}

// For 20 values with at least 5 on each side there are 11 places to split. With one other test and
// a family of 2, alpha is divided by 24. n must be at least twice least, or the unsigned
// subtraction can wrap round.
double SplitAlpha(double alpha, std::size_t n, std::size_t least, double otherTests, std::size_t family)
{
    const double splits = static_cast<double>(n - 2 * least + 1);
    return alpha / ((splits + otherTests) * static_cast<double>(family));
}

// The split is the index where the second part begins, and both parts keep at least least values.
// Equal statistics keep the earliest place, and a NaN is passed over. A range too short for two
// parts returns from + least without calling statistic, so the caller must check the length.
std::size_t BestSplit(std::size_t from, std::size_t to, std::size_t least,
                      const std::function<double(std::size_t at)>& statistic)
{
    std::size_t best = from + least;
    double most = -1;
    for (std::size_t at = from + least; at + least <= to; ++at) {
        const double t = std::abs(statistic(at));
        if (t > most) {
            most = t;
            best = at;
        }
    }
    return best;
}

// The difference of two independent values has twice the variance of one, hence the halving. A
// shift in level enters only the difference where it happens, so it widens this far less than a
// deviation from the mean. At least two values are needed.
double SuccessiveDifferenceSd(std::span<const double> values)
{
    double squares = 0;
    for (std::size_t i = 1; i < values.size(); ++i)
        squares += (values[i] - values[i - 1]) * (values[i] - values[i - 1]);
    const double differences = static_cast<double>(values.size() - 1);
    return std::sqrt(squares / differences / 2);
}

// Raises each side's deviation to the pooled one where it is smaller, so that a few values that
// happen to lie close do not make a difference look surer than it is. With three values a side and
// squares of 2 and 14, the pooled deviation is 2: the first side goes from 1 to 2, the second
// keeps 2.65. Each side needs two values.
MeanDifference WelchAtLeastPooled(std::span<const double> before, std::span<const double> after)
{
    const auto side = [](std::span<const double> x) {
        double mean = 0, squares = 0;
        for (const double v : x)
            mean += v / static_cast<double>(x.size());
        for (const double v : x)
            squares += (v - mean) * (v - mean);
        return std::pair{mean, squares};
    };
    const auto [meanBefore, squaresBefore] = side(before);
    const auto [meanAfter, squaresAfter] = side(after);
    const double pooled =
        std::sqrt((squaresBefore + squaresAfter) / static_cast<double>(before.size() + after.size() - 2));
    const auto sd = [&](double squares, std::size_t n) {
        return std::max(std::sqrt(squares / static_cast<double>(n - 1)), pooled);
    };
    return Welch(meanBefore, sd(squaresBefore, before.size()), before.size(), meanAfter,
                 sd(squaresAfter, after.size()), after.size());
}

}  // namespace runner::stats
