// The pieces of the method that verdicts, intervals and a history's changes
// are built from, each a pure function of its numbers: batch means and
// Woodruff's inversion behind a quantile's interval, the errors, means and
// multipliers a comparison takes, and the binary segmentation a history's
// steps are found by.
#pragma once

#include "Statistics.h"

#include <cstddef>
#include <functional>
#include <span>

namespace runner::stats {

/// The lag-one autocorrelation of a series: the sum of each deviation from
/// the mean times the one before it, over the sum of squared deviations
/// (0.4 for 1, 2, 3, 4, 5); 0 for a series that does not vary.
double LagOneCorrelation(std::span<const double> values);

/// Batch means: the standard error of a whole's share, from each batch's
/// count below and its count of all, each batch weighted by its count.
/// With batches of one size it is the standard error of the mean of their
/// shares.
double BatchMeansError(std::span<const double> below, std::span<const double> counts);

/// The standard error of a share q of n independent values: √(q(1 − q)/n).
double BinomialShareError(double q, double n);

/// Woodruff's inversion of a quantile's test: the multiplier of the share's
/// standard error from which a step whose share below runs from before to
/// after joins the q-quantile's interval; 0 for the step that holds q.
double WoodruffMultiplier(double q, double before, double after, double error);

/// The standard error of a mean of n values of standard deviation sd.
double StandardError(double sd, double n);

/// The standard error an interval of one standard error either way holds,
/// on a logarithmic scale: half its width in logarithms, its low end taken
/// as at least least (a clock that saw no time).
double LogIntervalError(double low, double high, double least);

/// The geometric mean of positive values: the exponent of their
/// logarithms' mean.
double GeometricMean(std::span<const double> values);

/// Student's multiplier of a two-sided interval at error rate alpha, with
/// dof degrees of freedom (2.571 at 5 % with 5).
double StudentMultiplier(double alpha, double dof);

/// Bonferroni's error rate of each of tests told together at a family's
/// error rate alpha; that of one test for none.
double BonferroniAlpha(double alpha, std::size_t tests);

/// Binary segmentation's error rate of each test of a segment of n values
/// whose sides need least values each: alpha shared among its splits, its
/// other tests and the family of measures it is one of.
double SplitAlpha(double alpha, std::size_t n, std::size_t least, double otherTests, std::size_t family);

/// The split of [from, to), each side at least least values long, whose
/// statistic is the largest in size: the first of them on a tie.
std::size_t BestSplit(std::size_t from, std::size_t to, std::size_t least,
                      const std::function<double(std::size_t at)>& statistic);

/// A series' standard deviation from the mean square of its successive
/// differences (von Neumann's), half of which is a value's variance: a
/// step or a drift in the series hardly counts in it. Two values or more.
double SuccessiveDifferenceSd(std::span<const double> values);

/// Welch's test of two sides' means, each side's standard deviation at
/// least the two sides' pooled one.
MeanDifference WelchAtLeastPooled(std::span<const double> before, std::span<const double> after);

}  // namespace runner::stats
