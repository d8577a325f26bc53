// The tests behind the history's changes, against values worked out by
// hand or with a textbook's tables.
#include "Inference.h"
#include "Outliers.h"
#include "RunFigures.h"
#include "Statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace runner::stats;

namespace {

struct BandCase {
    double baseMs;
    double slower;  ///< the ratio beyond which it is slower
    double faster;  ///< and faster; 0: none is
    bool inMs;
};

std::pair<std::size_t, std::size_t> Places(std::size_t first, std::size_t last)
{
    return {first, last};
}

}  // namespace

// 5 % either way, or 10 microseconds where they are the more: a call of
// 0.1 ms is slower beyond 1.1 times and faster below 0.9 times (at 0.2 ms
// the 10 microseconds are the wider bound below, not above), and one
// under 10 microseconds can never be told faster.
TEST(NoiseBand, IsFivePercentOrTenMicroseconds)
{
    for (const BandCase& c : {BandCase{2, 1.05, 1 / 1.05, false}, BandCase{0.2, 1.05, 0.95, false},
                              BandCase{0.1, 1.1, 0.9, true}, BandCase{0.02, 1.5, 0.5, true},
                              BandCase{0.005, 3, 0, true}}) {
        EXPECT_NEAR(std::exp(NoiseBand::Slower(c.baseMs)), c.slower, 1e-12) << c.baseMs;
        EXPECT_NEAR(std::exp(NoiseBand::Faster(c.baseMs)), c.faster, 1e-12) << c.baseMs;
        EXPECT_EQ(NoiseBand::InMs(c.baseMs), c.inMs) << c.baseMs;
    }
    EXPECT_EQ(PlaceOf(0.06, 0.08, -0.05, 0.05), Beyond::Above);
    EXPECT_EQ(PlaceOf(-0.08, -0.06, -0.05, 0.05), Beyond::Below);
    EXPECT_EQ(PlaceOf(-0.01, 0.05, -0.05, 0.05), Beyond::Within);
    EXPECT_EQ(PlaceOf(0.03, 0.07, -0.05, 0.05), Beyond::Straddles);
    EXPECT_EQ(PlaceOf(-0.07, 0.07, -0.05, 0.05), Beyond::Straddles);
    EXPECT_EQ(PlaceOf(-0.05, 0.05, -0.05, 0.05), Beyond::Within) << "the band's own ends lie within it";
    EXPECT_EQ(PlaceOf(0.05, 0.08, -0.05, 0.05), Beyond::Straddles) << "from the band's end on is not wholly beyond";
    EXPECT_EQ(PlaceOf(-0.08, -0.05, -0.05, 0.05), Beyond::Straddles) << "up to the band's end is not wholly beyond";
}

// Welch's t of 1..5 against 2, 4, .. 10, and the least-squares line through
// 1, 3, 2, 5, 4: slope 0.8, standard error 0.3464 on 3 degrees of freedom.
TEST(MeansAndLines, HaveTheirTextbookTests)
{
    const std::vector<double> a{1, 2, 3, 4, 5}, b{2, 4, 6, 8, 10};
    const MeanDifference m = Welch(a, b);
    EXPECT_DOUBLE_EQ(m.first, 3);
    EXPECT_DOUBLE_EQ(m.second, 6);
    EXPECT_NEAR(m.se, 1.581139, 1e-6);
    EXPECT_NEAR(m.dof, 5.882353, 1e-6);
    EXPECT_NEAR(m.T(), 1.897367, 1e-6);
    EXPECT_NEAR(m.P(), 0.107531, 1e-5);
    const Estimate d = m.At(0.05);
    EXPECT_LT(d.low, 0) << "not significant at 5 %";
    EXPECT_NEAR(d.high - d.value, d.value - d.low, 1e-12);

    const MeanDifference same = Welch(std::vector<double>{2, 2, 2}, std::vector<double>{2, 2, 2});
    EXPECT_EQ(same.T(), 0);
    EXPECT_EQ(same.P(), 1);
    const MeanDifference steady = Welch(std::vector<double>{2, 2, 2}, std::vector<double>{3, 3, 3});
    EXPECT_TRUE(std::isinf(steady.T()));
    EXPECT_EQ(steady.P(), 0) << "samples that do not vary and differ";
    EXPECT_EQ(steady.dof, 4) << "n1 + n2 - 2 where neither varies";

    const Trend line = LinearTrend(std::vector<double>{1, 3, 2, 5, 4});
    EXPECT_NEAR(line.slope, 0.8, 1e-12);
    EXPECT_NEAR(line.se, 0.346410, 1e-6);
    EXPECT_NEAR(line.residual, 3.6, 1e-12);
    EXPECT_EQ(line.dof, 3);
    EXPECT_NEAR(line.P(), 0.104088, 1e-5);
    const Trend flat = LinearTrend(std::vector<double>{1, 1, 1, 1});
    EXPECT_EQ(flat.slope, 0);
    EXPECT_EQ(flat.P(), 1);
}

// A step's place: a clean step has one; a step no larger than the noise
// around it could be at several.
TEST(StepPlaces, HoldTheSplitsThatFitNearlyAsWellAsTheBest)
{
    const std::vector<double> ones(8, 1.0);
    const std::vector<double> clean{0.0, 0.1, -0.1, 0.0, 1.0, 0.9, 1.1, 1.0};
    EXPECT_EQ(StepPlaces(clean, ones, 4, 2, 0.05), Places(4, 4));
    // Each split's residual: at 2, 1.653; 3, 1.115; 4, 1.100; 5, 1.232; 6,
    // 1.653. The values' variance is 1.1 / 6, the bar 1.1 + 3.84 x 0.183 =
    // 1.804, and every split is below it.
    const std::vector<double> noisy{0.0, 0.8, 0.0, 0.6, 0.8, 1.2, 0.4, 1.4};
    EXPECT_NEAR(StepResidual(noisy, ones, 4), 1.1, 1e-9);
    EXPECT_NEAR(StepResidual(noisy, ones, 3), 1.115, 1e-3);
    EXPECT_EQ(StepPlaces(noisy, ones, 4, 2, 0.05), Places(2, 6));
    // Nights all alike: every split fits them as well as the best.
    EXPECT_EQ(StepPlaces(ones, ones, 4, 2, 0.05), Places(2, 6));
    // The least variance widens it: counts that vary as chance has them.
    EXPECT_EQ(StepPlaces(clean, ones, 4, 2, 0.05, 1.0), Places(2, 6));
}

// Failure counts pooled over nights: weighed by their passes, with the
// binomial uncertainty of nights that do not vary and more for nights that
// vary beyond chance.
TEST(PooledRates, WeighNightsByTheirPassesAndWidenForTheirSpread)
{
    // Every 60th and then every 10th pass: nights that do not vary still
    // have an interval of some width, the pooled counts' own.
    const std::vector<Counts> every60(3, Counts{10, 600}), every10(3, Counts{60, 600});
    const PooledRates steady = PoolRates(every60, every10);
    EXPECT_EQ(steady.dispersion, 1);
    const Estimate d = steady.At(0.05), pooled = RateDifference(30, 1800, 180, 1800);
    EXPECT_NEAR(d.low, pooled.low, 1e-12);
    EXPECT_NEAR(d.high, pooled.high, 1e-12);
    EXPECT_GT(d.high - d.low, 0.01);
    // The two proportions' z: 180 of 1800 against 30 of 1800, about their
    // pooled 210 of 3600.
    const double pooledRate = 210.0 / 3600;
    EXPECT_NEAR(steady.Z(), (0.1 - 30.0 / 1800) / std::sqrt(pooledRate * (1 - pooledRate) * (2.0 / 1800)), 1e-9);
    EXPECT_NEAR(steady.P(), TwoSidedErrorOf(steady.Z()), 1e-15);

    // A night of 10 passes weighs a hundredth of one of 1000.
    const std::vector<Counts> before(3, Counts{1, 1000});
    const PooledRates small = PoolRates(before, std::vector<Counts>{{5, 10}, {1, 1000}, {1, 1000}});
    EXPECT_DOUBLE_EQ(small.before, 0.001);
    EXPECT_DOUBLE_EQ(small.after, 7.0 / 2010);

    // Nights of 0, 100 and 0 failures in 1000: Pearson's chi-squared about
    // their 3.33 % is 206.9, over 6 - 2 degrees of freedom.
    const PooledRates spread = PoolRates(std::vector<Counts>{{0, 1000}, {100, 1000}, {0, 1000}},
                                         std::vector<Counts>(3, Counts{100, 1000}));
    EXPECT_NEAR(spread.dispersion, 206.8966 / 4, 1e-3);
    const Estimate wide = spread.At(0.05), narrow = RateDifference(100, 3000, 300, 3000);
    EXPECT_LT(wide.low, narrow.low);
    EXPECT_GT(wide.high, narrow.high);
    EXPECT_LT(wide.low, 0) << "nights that vary so much cannot tell 3.3 % from 10 %";
    EXPECT_NEAR(spread.Z(), (0.1 - 100.0 / 3000) / std::sqrt(spread.dispersion * (400.0 / 6000) * (5600.0 / 6000) *
                                                               (2.0 / 3000)),
                1e-9)
        << "their z widened by the same dispersion";

    const PooledRates none = PoolRates(std::vector<Counts>(3, Counts{0, 100}), std::vector<Counts>(3, Counts{0, 100}));
    EXPECT_EQ(none.Z(), 0);
    EXPECT_EQ(none.P(), 1);
    // Every pass failing: no spread, and nothing to tell.
    const PooledRates all = PoolRates(std::vector<Counts>(3, Counts{100, 100}), std::vector<Counts>(3, Counts{10, 10}));
    EXPECT_EQ(all.dispersion, 1);
    EXPECT_EQ(all.Z(), 0);

    // One side's runs pooled: runs that agree have the pooled counts' own
    // interval; runs of 0, 100 and 0 failures in 1000 (chi-squared 206.9
    // over 2 degrees of freedom) a wider one around the same 3.33 %.
    const Estimate agree = runner::stats::PooledRate(every60), alone = runner::stats::WilsonInterval(30, 1800);
    EXPECT_DOUBLE_EQ(agree.value, alone.value);
    EXPECT_NEAR(agree.low, alone.low, 1e-12);
    EXPECT_NEAR(agree.high, alone.high, 1e-12);
    const Estimate apart = runner::stats::PooledRate(std::vector<Counts>{{0, 1000}, {100, 1000}, {0, 1000}});
    const Estimate counted = runner::stats::WilsonInterval(100, 3000);
    EXPECT_DOUBLE_EQ(apart.value, 100.0 / 3000);
    EXPECT_LT(apart.low, counted.low);
    EXPECT_GT(apart.high, counted.high);
    // Wilson's interval of 0.967 failed of 29.0 passes: the counts over
    // the dispersion of 103.4.
    EXPECT_NEAR(apart.low, 0.005769, 1e-6);
    EXPECT_NEAR(apart.high, 0.170069, 1e-6);
}

// A run's machine probes keep the mean and the spread of their work's
// logarithm and of their sleep's length, one probe at a time: work of 1,
// e and e^2 ms has logarithms 0, 1, 2 (mean 1, standard deviation 1).
TEST(MachineProbes, KeepTheMeanAndSpreadOfTheirTimes)
{
    runner::MachineProbe probe;
    for (const auto& [work, late] : {std::pair{1.0, std::exp(1.0) - 1}, std::pair{std::exp(1.0), std::exp(2.0) - 1},
                                     std::pair{std::exp(2.0), std::exp(3.0) - 1}})
        probe.Add(runner::ProbeTimes{work, late});
    EXPECT_EQ(probe.probes, 3u);
    EXPECT_NEAR(probe.workLogMean, 1, 1e-12);
    EXPECT_NEAR(probe.workLogSd, 1, 1e-12);
    EXPECT_NEAR(probe.WorkMs(), std::exp(1.0), 1e-12);
    // Sleeps of 1 ms asked, late by e - 1, e^2 - 1 and e^3 - 1: lengths
    // whose logarithms are 1, 2 and 3.
    EXPECT_NEAR(probe.sleepLogMean, 2, 1e-9);
    EXPECT_NEAR(probe.sleepLogSd, 1, 1e-9);
    EXPECT_NEAR(probe.WakeLateMs(), std::exp(2.0) - 1, 1e-9);
    runner::MachineProbe one;
    one.Add(runner::ProbeTimes{0.5, 0.05});
    EXPECT_EQ(one.workLogSd, 0) << "one probe has no spread";
}

// The work and the wakes are counted apart: a probe's thread wakes ten
// times for each time it times its work, and a run that ended before its
// first wake has its work alone.
TEST(MachineProbes, CountTheirWorkAndTheirWakesApart)
{
    runner::MachineProbe probe;
    probe.AddWork(1.0);
    for (const double late : {std::exp(1.0) - 1, std::exp(3.0) - 1})
        probe.AddWake(late);
    EXPECT_EQ(probe.probes, 1u);
    EXPECT_EQ(probe.wakes, 2u);
    EXPECT_NEAR(probe.workLogMean, 0, 1e-12);
    EXPECT_NEAR(probe.sleepLogMean, 2, 1e-9);
    EXPECT_NEAR(probe.sleepLogSd, std::sqrt(2.0), 1e-9);
}

// How far runs of one setting lie apart widens a ratio's interval as one
// more error of each run, in milliseconds: a share of each run's time, and
// milliseconds never more than the time itself; the widened interval is
// never narrower, and reaching below a hundredth of the shorter time it
// reaches to that.
TEST(RunsApart, WidenARatiosIntervalByEachRunsSpread)
{
    const double z = runner::stats::NormalQuantile(0.975);
    struct Case {
        const char* name;
        LogRatio ratio;
        double firstMs;
        runner::stats::Spread apart;
        double low, high;  ///< the widened ratio's ends
    };
    const Case cases[] = {
        // 1 ms against 1 ms, each 1 % apart: 1 ± z * 0.01 * sqrt(2).
        {"a share of each", {0, 0, 0}, 1, {0.01, 0, 0}, 1 - z * 0.01 * std::sqrt(2.0), 1 + z * 0.01 * std::sqrt(2.0)},
        // 2 ms against 1 ms: the shares of 1 and 2 ms.
        {"a share of each of its own", {std::log(2.0), 0, 0}, 1, {0.01, 0, 0}, 2 - z * std::hypot(0.01, 0.02),
         2 + z * std::hypot(0.01, 0.02)},
        // 10 ms against 10 ms, 0.1 ms each: 1 ± z * 0.01 * sqrt(2).
        {"milliseconds", {0, 0, 0}, 10, {0, 0.1, 1}, 1 - z * 0.01 * std::sqrt(2.0), 1 + z * 0.01 * std::sqrt(2.0)},
        // 5 µs against 5 µs, 20 µs apart at the most but 5 µs each: the low
        // end below no time at all, held to a hundredth of the time.
        {"milliseconds no more than the time", {0, 0, 0}, 0.005, {0, 0.02, 1}, 0.01, 1 + z * std::sqrt(2.0)},
        // An interval of its own wider than the spread adds to it as an
        // independent error.
        {"its own interval beside", {0, std::log(1.5), std::log(1.5)}, 1, {0.1, 0, 0},
         1 - std::hypot(1 - 1 / 1.5, z * 0.1 * std::sqrt(2.0)), 1 + std::hypot(0.5, z * 0.1 * std::sqrt(2.0))},
        {"no spread", {0.5, 0.25, 0.125}, 3, {0, 0, 0}, std::exp(0.25), std::exp(0.625)},
    };
    for (const Case& c : cases) {
        const LogRatio wide = runner::stats::WidenedBy(c.ratio, c.firstMs, c.apart, 0.05);
        EXPECT_DOUBLE_EQ(wide.value, c.ratio.value) << c.name;
        EXPECT_NEAR(std::exp(wide.value - wide.below), c.low, 1e-9) << c.name;
        EXPECT_NEAR(std::exp(wide.value + wide.above), c.high, 1e-9) << c.name;
        EXPECT_GE(wide.below, c.ratio.below) << c.name;
        EXPECT_GE(wide.above, c.ratio.above) << c.name;
    }
    // Known with few degrees of freedom, Student's multiplier.
    const LogRatio few = runner::stats::WidenedBy({0, 0, 0}, 1, {0.01, 0, 0, 5}, 0.05);
    EXPECT_NEAR(std::exp(few.above), 1 + runner::stats::StudentQuantile(0.975, 5) * 0.01 * std::sqrt(2.0), 1e-9);
}

// Replicates: the error of their mean from how they differ, with k - 1
// degrees of freedom, or from their own errors where those are the larger.
TEST(Replicates, TakeTheLargerOfTheirSpreadAndTheirOwnErrors)
{
    const ReplicateMean spread = OfReplicates(std::vector<double>{1, 2, 3}, std::vector<double>{0.1, 0.1, 0.1}, 100);
    EXPECT_DOUBLE_EQ(spread.mean, 2);
    EXPECT_NEAR(spread.se, std::sqrt(1.0 / 3), 1e-12);
    EXPECT_EQ(spread.dof, 2);
    const ReplicateMean own = OfReplicates(std::vector<double>{1, 1.01, 0.99}, std::vector<double>{1, 1, 1}, 50);
    EXPECT_NEAR(own.se, std::sqrt(1.0 / 3), 1e-12);
    EXPECT_EQ(own.dof, 50);
    const ReplicateMean alone = OfReplicates(std::vector<double>{4}, std::vector<double>{0.5}, 9);
    EXPECT_EQ(alone.se, 0.5);
    EXPECT_EQ(alone.dof, 9);
    // Welch and Satterthwaite: equal errors of 1 on 2 degrees of freedom
    // each give sqrt 2 on 4.
    const MeanDifference d = Between({0, 1, 2}, {3, 1, 2});
    EXPECT_DOUBLE_EQ(d.second - d.first, 3);
    EXPECT_NEAR(d.se, std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(d.dof, 4, 1e-12);
    // Sides with no error at all (replicates alike, each exact): their
    // difference is exact, on the sides' degrees of freedom together, not
    // 0 over 0.
    const MeanDifference exact = Between({1, 0, 2}, {3, 0, 5});
    EXPECT_EQ(exact.se, 0);
    EXPECT_EQ(exact.dof, 7);
    const Estimate at = exact.At(0.05);
    EXPECT_EQ(at.low, 2);
    EXPECT_EQ(at.high, 2);
}

// How far the binomial ranks reach, turned round: at each multiplier the
// ranks QuantileRanks gives are the ones whose reach lies just below it,
// and the interval has both ends exactly up to the most.
TEST(RankReach, IsWhereTheBinomialRanksMove)
{
    struct Case {
        std::uint64_t n;
        double q;
    };
    for (const Case c : {Case{10, 0.5}, Case{100, 0.5}, Case{5000, 0.5}, Case{400, 0.99}, Case{1000, 0.99}}) {
        const RankReach reach{c.n, c.q};
        for (const double m : {0.5, 1.0, 1.96, 2.5, 3.05, 3.1, 4.4, 6.0}) {
            SCOPED_TRACE(testing::Message() << c.n << " values, q " << c.q << ", " << m << " standard errors");
            const auto ranks = QuantileRanks(c.n, c.q, TwoSidedErrorOf(m));
            EXPECT_EQ(ranks.has_value(), m <= reach.Most());
            if (!ranks)
                continue;
            const auto [low, high] = *ranks;
            EXPECT_LT(reach.LowTo(low), m);
            EXPECT_GE(reach.LowTo(low - 1), m);
            EXPECT_LT(reach.HighTo(high), m);
            EXPECT_GE(reach.HighTo(high + 1), m);
        }
    }
    // The high end is at rank 1 or above, and the low end at rank n or
    // below, from the first.
    EXPECT_EQ((RankReach{100, 0.5}.HighTo(1)), 0);
    EXPECT_EQ((RankReach{100, 0.5}.LowTo(100)), 0);
    // No values, or no quantile within them, give no interval at all.
    EXPECT_EQ((RankReach{0, 0.5}.Most()), 0);
    EXPECT_EQ((RankReach{100, 1.0}.Most()), 0);
    EXPECT_EQ((RankReach{100, 0.0}.Most()), 0);
    // A 99th percentile of 368 values has its upper end up to 1.96.
    EXPECT_NEAR((RankReach{368, 0.99}.Most()), 1.96, 0.01);
}

// A ratio of two values with intervals: on a logarithmic scale their
// reaches add as independent errors, the low end from the second's low and
// the first's high, and a bound adds to both.
TEST(RatioOfIntervals, AddsTheTwoErrorsOnALogarithmicScale)
{
    const LogRatio even = RatioOfIntervals({2, 1, 4}, {4, 2, 8});
    EXPECT_DOUBLE_EQ(even.value, std::log(2.0));
    EXPECT_DOUBLE_EQ(even.below, std::sqrt(2.0) * std::log(2.0));
    EXPECT_DOUBLE_EQ(even.above, std::sqrt(2.0) * std::log(2.0));
    // Lopsided: the second's interval reaches 3 below (ln 3) and 1.5 above;
    // the first's only above (ln 2), which lowers the ratio.
    const LogRatio lopsided = RatioOfIntervals({1, 1, 2}, {3, 1, 4.5}, 0.25);
    EXPECT_DOUBLE_EQ(lopsided.value, std::log(3.0));
    EXPECT_DOUBLE_EQ(lopsided.below, std::hypot(std::log(3.0), std::log(2.0)) + 0.25);
    EXPECT_DOUBLE_EQ(lopsided.above, std::log(1.5) + 0.25);
}

// A new value against a sample: (x - mean) / (sd * sqrt(1 + 1/m)). Of
// 1 to 5, 100 lies 97 / sqrt(3) away (sd sqrt(2.5), sqrt(1.2): their
// product is sqrt(3)); a sample that does not vary puts any other value
// infinitely far, and its own at none.
TEST(Outliers, ANewValueIsHeldAgainstASampleByStudentsT)
{
    const std::vector<double> five{1, 2, 3, 4, 5};
    EXPECT_NEAR(PredictionT(100, five), 97 / std::sqrt(3.0), 1e-9);
    EXPECT_NEAR(PredictionT(-94, five), -97 / std::sqrt(3.0), 1e-9);
    EXPECT_EQ(PredictionT(3, five), 0);
    const std::vector<double> same{2, 2, 2};
    EXPECT_EQ(PredictionT(2.5, same), INFINITY);
    EXPECT_EQ(PredictionT(1.5, same), -INFINITY);
    EXPECT_EQ(PredictionT(2, same), 0);
}

// Two far values beside each other: held one at a time against the rest,
// each hides the other (the other widens the rest's spread), and one step
// names neither; the generalized steps take the farthest out and then tell
// both. Values that do not stand out, and a far value among few, are named
// by none.
TEST(Outliers, TwoFarValuesDoNotHideEachOther)
{
    const std::vector<double> values{0, 0.01, -0.01, 0.02, -0.02, 0, 0.005, -0.005, 1, 1.01};
    EXPECT_TRUE(OutlyingValues(values, 1, 0.05).empty());
    const std::vector<Outlier> both = OutlyingValues(values, 2, 0.05);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].index, 9u);
    EXPECT_EQ(both[1].index, 8u);
    // Each at 0.05 over 2 steps and the values left: 10, then 9.
    EXPECT_NEAR(both[0].level, 1 - 0.05 / 20, 1e-12);
    EXPECT_NEAR(both[1].level, 1 - 0.05 / 18, 1e-12);
    const std::vector<double> ordinary{0.012, -0.008, 0.003, 0.015, -0.011, 0.001, -0.004, 0.009, -0.013, 0.006};
    EXPECT_TRUE(OutlyingValues(ordinary, 2, 0.05).empty());
    // Two values are no sample to stand out of.
    EXPECT_TRUE(OutlyingValues(std::vector<double>{0, 5}, 1, 0.05).empty());
}

// Nights' failures: 53 of 500 beside 2 to 6 of 500 stands out; the same
// night among nights that differ far beyond chance (a dispersion of the
// rest's counts) does not, nor does a night that only has a few more.
TEST(Outliers, ANightsFailuresStandOutOfNightsThatVaryAsChanceHasThem)
{
    const auto nights = [](std::vector<std::uint64_t> failed) {
        std::vector<Counts> counts;
        for (const std::uint64_t f : failed)
            counts.push_back({f, 500});
        return counts;
    };
    const std::vector<Outlier> odd = OutlyingCounts(nights({3, 4, 5, 2, 6, 4, 5, 3, 4, 53, 4}), 2, 0.05);
    ASSERT_EQ(odd.size(), 1u);
    EXPECT_EQ(odd[0].index, 9u);
    EXPECT_TRUE(OutlyingCounts(nights({3, 4, 5, 2, 6, 4, 5, 3, 4, 9, 4}), 2, 0.05).empty());
    EXPECT_TRUE(OutlyingCounts(nights({0, 40, 2, 35, 0, 48, 3, 30, 53, 1, 44}), 2, 0.05).empty());
    EXPECT_TRUE(OutlyingCounts(nights({0, 0, 0, 0, 0, 0}), 1, 0.05).empty());
}

// The pieces of a quantile's interval from its batches: how neighbouring
// batches move together, the batch means' error of a share (each batch
// weighted by its calls), and the multiplier from which Woodruff's
// inversion takes a step into the interval.
TEST(BatchMeans, HaveTheirTextbookValues)
{
    EXPECT_NEAR(LagOneCorrelation(std::vector<double>{1, 2, 3, 4, 5}), 0.4, 1e-12);
    EXPECT_NEAR(LagOneCorrelation(std::vector<double>{1, -1, 1, -1}), -0.75, 1e-12);
    EXPECT_EQ(LagOneCorrelation(std::vector<double>{3, 3, 3}), 0.0) << "a series that does not vary";
    // Batches of one size: the standard error of the mean of their shares
    // 0.2, 0.4, 0.6 and 0.8, √(0.2 / 3) / 2.
    EXPECT_NEAR(BatchMeansError(std::vector<double>{2, 4, 6, 8}, std::vector<double>{10, 10, 10, 10}),
                std::sqrt(0.2 / 3) / 2, 1e-12);
    // A batch of three times the calls weighs three times as much: shares
    // 0.1 and 0.3 about 0.25.
    EXPECT_NEAR(BatchMeansError(std::vector<double>{1, 9}, std::vector<double>{10, 30}), 0.075, 1e-12);
    EXPECT_NEAR(BinomialShareError(0.5, 100), 0.05, 1e-12);
    struct Case {
        double before, after, from;
    };
    for (const Case& c : {Case{0.3, 0.4, 2}, Case{0.6, 0.7, 2}, Case{0.4, 0.6, 0}, Case{0.45, 0.5, 0}})
        EXPECT_NEAR(WoodruffMultiplier(0.5, c.before, c.after, 0.05), c.from, 1e-12) << c.before << " to " << c.after;
}

// What a comparison takes of its runs: a mean's error, the error an
// interval of one error either way holds, the geometric mean of runs'
// times, Student's multiplier (a textbook's table) and Bonferroni's share.
TEST(ComparisonFigures, HaveTheirTextbookValues)
{
    EXPECT_NEAR(StandardError(2, 16), 0.5, 1e-12);
    EXPECT_NEAR(LogIntervalError(std::exp(-1.0), std::exp(1.0), 1e-6), 1, 1e-12);
    EXPECT_NEAR(LogIntervalError(0, 1, 1e-6), 3 * std::log(10.0), 1e-12) << "a low end of no time";
    EXPECT_NEAR(GeometricMean(std::vector<double>{1, 2, 4}), 2, 1e-12);
    EXPECT_NEAR(GeometricMean(std::vector<double>{2, 8}), 4, 1e-12);
    struct Case {
        double alpha, dof, multiplier;
    };
    for (const Case& c : {Case{0.05, 5, 2.571}, Case{0.05, 10, 2.228}, Case{0.01, 20, 2.845}, Case{0.10, 30, 1.697}})
        EXPECT_NEAR(StudentMultiplier(c.alpha, c.dof), c.multiplier, 5e-4) << c.alpha << ", " << c.dof;
    EXPECT_DOUBLE_EQ(BonferroniAlpha(0.05, 4), 0.0125);
    EXPECT_DOUBLE_EQ(BonferroniAlpha(0.05, 0), 0.05) << "no test is told as one";
}

// A history's steps: each test's share of the error rate, the split that
// stands out most, and Welch's test with each side's spread at least the
// pooled one, so that a side that does not vary does not make a step.
TEST(BinarySegmentation, SharesItsErrorRateAndFindsTheSplit)
{
    // 20 nights, 3 a side: 15 splits, one more test, 2 measures.
    EXPECT_DOUBLE_EQ(SplitAlpha(0.05, 20, 3, 1, 2), 0.05 / 32);
    const std::vector<double> x{0, 0, 0, 5, 5, 5, 5};
    const auto meanApart = [&](std::size_t at) {
        double before = 0, after = 0;
        for (std::size_t i = 0; i < at; ++i)
            before += x[i] / static_cast<double>(at);
        for (std::size_t i = at; i < x.size(); ++i)
            after += x[i] / static_cast<double>(x.size() - at);
        return before - after;
    };
    EXPECT_EQ(BestSplit(0, x.size(), 2, meanApart), 3u);
    EXPECT_EQ(BestSplit(0, 4, 2, [](std::size_t) { return 1.0; }), 2u) << "the first of a tie";
    // Pooled: √((2 + 10) / 6); the first side's 1 is raised to it, the
    // second's √2.5 stays.
    const std::vector<double> before{1, 2, 3}, after{4, 5, 6, 7, 8};
    const MeanDifference m = WelchAtLeastPooled(before, after);
    EXPECT_DOUBLE_EQ(m.first, 2);
    EXPECT_DOUBLE_EQ(m.second, 6);
    EXPECT_NEAR(m.se, std::sqrt(2.0 / 3 + 2.5 / 5), 1e-12);
    // Successive differences of 1 each, and a series that steps once: its
    // step is one difference of four, not a spread of every night.
    EXPECT_NEAR(SuccessiveDifferenceSd(std::vector<double>{1, 2, 3, 4, 5}), std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(SuccessiveDifferenceSd(std::vector<double>{0, 0, 0, 2, 2}), std::sqrt(4.0 / 4 / 2), 1e-12);
    // A side that does not vary takes the pooled spread, √(2 / 4).
    const std::vector<double> still{5, 5, 5}, moving{1, 2, 3};
    EXPECT_NEAR(WelchAtLeastPooled(still, moving).se, std::sqrt(0.5 / 3 + 1.0 / 3), 1e-12);
}
