// Values of a sample that lie far outside the others: the nights of a
// bench's history that stand out. Without randomness, and with an error
// rate that holds for the whole sample whatever its size.
#pragma once

#include "Statistics.h"

#include <cstddef>
#include <span>
#include <vector>

namespace runner::stats {

/// A value told to stand out of the others, and the level it was told at.
struct Outlier {
    std::size_t index = 0;  ///< in the sample
    double level = 0;       ///< 1 less the error rate of its test
};

/// Student's t of a new value against a sample of m values (two or more):
/// (value - their mean) / (their standard deviation * sqrt(1 + 1/m)), with
/// m - 1 degrees of freedom; infinite where the sample does not vary and
/// the value differs from it, 0 where it does not.
double PredictionT(double value, std::span<const double> others);

/// Of values (logarithms of times, one a night), those far outside the
/// others, by the generalized extreme studentized deviate's steps: at each
/// of at most most steps the value farthest from the mean of those left is
/// held against the rest (PredictionT), at the error rate alpha / (most *
/// the values left), and taken out; every value up to the last step told
/// apart stands out, so that two far values cannot hide each other. Under
/// values that do not stand out, any is named with a probability of at
/// most about alpha. In the order told.
std::vector<Outlier> OutlyingValues(std::span<const double> values, std::size_t most, double alpha);

/// The same of nights' failures: at each step the night whose failures are
/// least likely beside the rest's pooled (Fisher's exact test, the counts
/// taken as fewer by the rest's spread beyond chance, as PoolRates has it),
/// told apart where that test's p-value lies below the step's error rate.
std::vector<Outlier> OutlyingCounts(std::span<const Counts> nights, std::size_t most, double alpha);

}  // namespace runner::stats
