// The soak's parts that a run's output cannot pin down exactly: the
// histograms of call times (their bins, quantiles and merging), the
// frame's rate as text and the reading of durations.
#include "Batches.h"
#include "Histogram.h"
#include "Statistics.h"
#include "StopRule.h"
#include "Tally.h"
#include "TimeText.h"
#include "FakeLibrary.h"
#include "FrameRate.h"
#include "LibraryGuard.h"
#include "Options.h"
#include "Probe.h"
#include "RunClock.h"
#include "Soak.h"
#include "Interrupt.h"
#include "ReportWriter.h"
#include "Watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

using runner::Histogram;

TEST(Histogram, IsExactBelow64NanosecondsAndForMinMeanAndMax)
{
    Histogram d;
    EXPECT_EQ(d.Quantile(0.5), 0u) << "no values";
    for (std::uint64_t v = 1; v <= 63; ++v)
        d.Add(v);
    EXPECT_EQ(d.Min(), 1u);
    EXPECT_EQ(d.Max(), 63u);
    EXPECT_DOUBLE_EQ(d.Mean(), 32.0);
    EXPECT_EQ(d.Quantile(0.5), 32u);
    EXPECT_EQ(d.Quantile(1.0), 63u);
}

TEST(Histogram, IsExactWhileSmallAndGivesTheSampleStandardDeviation)
{
    Histogram d;
    for (std::uint64_t v = 1; v <= 10; ++v)
        d.Add(v * 1'000'003);
    EXPECT_EQ(d.Quantile(0.5), 5'000'015u) << "the 5th of 10 by nearest rank";
    EXPECT_EQ(d.Quantile(0.9), 9'000'027u);
    EXPECT_EQ(d.Quantile(0.99), 10'000'030u) << "below 100 values the 99th percentile is the largest";
    EXPECT_DOUBLE_EQ(d.Mean(), 5.5 * 1'000'003);
    EXPECT_NEAR(*d.StdDev(), 3.0276503540974917 * 1'000'003, 1e-3);

    Histogram one;
    one.Add(42);
    EXPECT_EQ(one.StdDev(), 0.0);
}

TEST(Histogram, KeepsItsSizeOnceItHasManyValues)
{
    Histogram d;
    std::mt19937_64 random(3);
    for (int i = 0; i < 20'000; ++i)
        d.Add(1'000'000 + random() % 100'000);
    const std::size_t size = d.MemoryBytes();
    for (int i = 0; i < 200'000; ++i)
        d.Add(1'000'000 + random() % 100'000);
    EXPECT_EQ(d.MemoryBytes(), size);
    EXPECT_EQ(d.Count(), 220'000u);
}

// A copy takes room for exact values only where there are values to keep:
// none for an empty histogram, none for one whose values went into its bins
// (though the original still holds its room), and the values themselves
// while it keeps them.
TEST(Histogram, ACopyTakesRoomOnlyForTheValuesItKeeps)
{
    const std::size_t room = Histogram::kExactValues * sizeof(std::uint64_t);
    const struct {
        const char* label;
        std::size_t values;
        std::size_t copyLessThanOriginal;
    } cases[] = {
        {"empty", 0, 0},
        {"exact", 10, 0},
        {"binned", Histogram::kExactValues + 1, room},
    };
    for (const auto& c : cases) {
        Histogram original;
        for (std::size_t i = 0; i < c.values; ++i)
            original.Add(1'000 + 7 * i);
        const Histogram copy(original);
        EXPECT_EQ(copy.MemoryBytes() + c.copyLessThanOriginal, original.MemoryBytes()) << c.label;
        EXPECT_EQ(copy.Count(), original.Count()) << c.label;
        EXPECT_EQ(copy.Quantile(0.5), original.Quantile(0.5)) << c.label;
        EXPECT_EQ(copy.Quantile(1.0), original.Quantile(1.0)) << c.label;
    }
}

TEST(Histogram, QuantilesAreWithinTheStatedBoundOfTheExactOnesAtEachResolution)
{
    // Call times from a microsecond to ten seconds.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> exponent(3.0, 10.0);
    std::vector<std::uint64_t> values;
    Histogram run, old(Histogram::kOldReportBits);
    for (int i = 0; i < 20000; ++i) {
        values.push_back(static_cast<std::uint64_t>(std::pow(10.0, exponent(random))));
        run.Add(values.back());
        old.Add(values.back());
    }
    std::sort(values.begin(), values.end());
    EXPECT_EQ(run.QuantileBound(), 1.0 / 128);
    EXPECT_EQ(old.QuantileBound(), 1.0 / 32);
    for (const Histogram* d : {&run, &old}) {
        EXPECT_EQ(d->Min(), values.front());
        EXPECT_EQ(d->Max(), values.back());
        for (double q : {0.01, 0.5, 0.9, 0.99, 0.999}) {
            const std::uint64_t exact = values[static_cast<std::size_t>(std::ceil(q * values.size())) - 1];
            const double error = std::abs(static_cast<double>(d->Quantile(q)) - static_cast<double>(exact));
            EXPECT_LE(error, static_cast<double>(exact) * d->QuantileBound()) << "quantile " << q;
        }
    }
}

TEST(Histogram, EachValueFallsInOneBinOfTheStatedWidth)
{
    for (const int bits : {Histogram::kOldReportBits, Histogram::kRunBits}) {
        for (const std::uint64_t value : {0ull, 1ull, 15ull, 16ull, 63ull, 64ull, 65ull, 1000ull, 1'999'999ull,
                                          2'000'000ull, 1ull << 40, ~0ull}) {
            const std::size_t bin = Histogram::BinOf(value, bits);
            const std::uint64_t low = Histogram::BinLow(bin, bits), high = Histogram::BinHigh(bin, bits);
            EXPECT_LE(low, value) << value << " at " << bits << " bits";
            EXPECT_GE(high, value) << value << " at " << bits << " bits";
            EXPECT_LE(static_cast<double>(high - low), static_cast<double>(low) / static_cast<double>(1 << bits))
                << value << " at " << bits << " bits";
            if (bin + 1 < Histogram::BinCount(bits)) {
                EXPECT_EQ(high + 1, Histogram::BinLow(bin + 1, bits)) << "no gap after " << value;
            }
        }
    }
}

TEST(Histogram, AQuantileNeverFallsOutsideTheValues)
{
    // The middle of 1,000,003's bin lies above it.
    Histogram d;
    for (std::size_t i = 0; i <= Histogram::kExactValues; ++i)
        d.Add(1'000'003);
    ASSERT_GT(d.QuantileBound(), 0) << "in bins";
    EXPECT_EQ(d.Quantile(0.5), 1'000'003u);
    EXPECT_EQ(d.Quantile(0.99), 1'000'003u);

    // A rank's bounds too: the bins around the two values reach past them.
    Histogram two;
    for (std::size_t i = 0; i <= Histogram::kExactValues; ++i)
        two.Add(i % 2 ? 2'000'003 : 1'000'003);
    ASSERT_GT(two.QuantileBound(), 0) << "in bins";
    using Bounds = std::pair<std::uint64_t, std::uint64_t>;
    EXPECT_EQ(two.RankBounds(1).first, 1'000'003u);
    EXPECT_LT(two.RankBounds(1).second, 2'000'003u);
    EXPECT_GT(two.RankBounds(two.Count()).first, 1'000'003u);
    EXPECT_EQ(two.RankBounds(two.Count()).second, 2'000'003u);
    EXPECT_EQ(Bounds(d.RankBounds(1)), Bounds(1'000'003, 1'000'003));
}

TEST(Histogram, MergingGivesWhatAddingEveryValueGives)
{
    std::mt19937_64 random(11);
    Histogram one, two, all;
    for (int i = 0; i < 12000; ++i) {
        const std::uint64_t value = 1'000'000 + random() % 3'000'000;
        (i % 3 ? one : two).Add(value);
        all.Add(value);
    }
    one.Merge(two);
    EXPECT_EQ(one.Count(), all.Count());
    EXPECT_EQ(one.Min(), all.Min());
    EXPECT_EQ(one.Max(), all.Max());
    EXPECT_EQ(one.Sum(), all.Sum());
    EXPECT_NEAR(*one.StdDev(), *all.StdDev(), *all.StdDev() * 1e-9);
    EXPECT_EQ(one.Bins(), all.Bins());
    EXPECT_EQ(one.Quantile(0.5), all.Quantile(0.5));

    // Two small ones stay exact together.
    Histogram a, b;
    a.Add(5'000'001);
    b.Add(3'000'001);
    b.Add(4'000'001);
    a.Merge(b);
    EXPECT_EQ(a.QuantileBound(), 0);
    EXPECT_EQ(a.Quantile(0.5), 4'000'001u);
}

// A run's call times merged from its parts are what taking every pass into
// one gives: each call's times, those that worked and those that failed,
// and the good frames', each its own.
TEST(CallTimes, MergedAreWhatTakingEveryPassGives)
{
    using runner::records::CallEntry;
    using runner::records::CallTimes;
    using runner::records::PassRecord;
    CallTimes first, second, all;
    for (int i = 0; i < 300; ++i) {
        PassRecord pass;
        pass.number = static_cast<std::uint64_t>(i + 1);
        for (const tresko::Function call : tresko::kFunctions) {
            const std::size_t at = tresko::Index(call);
            const std::uint32_t failure = call == tresko::Function::ResolveDeviceIndex ? 0xFFFFFFFFu : 7u;
            pass.calls[at] = CallEntry{i % (3 + static_cast<int>(at)) == 0 ? failure : 0u,
                                       std::chrono::nanoseconds(1000 + 37 * i + 100'000 * static_cast<int>(at))};
        }
        (i % 3 ? first : second).Add(pass);
        all.Add(pass);
    }
    first.Merge(second);
    for (const tresko::Function call : tresko::kFunctions) {
        EXPECT_EQ(first.Of(call).Bins(), all.Of(call).Bins()) << tresko::Name(call);
        EXPECT_EQ(first.OkOf(call).Bins(), all.OkOf(call).Bins()) << tresko::Name(call);
        EXPECT_EQ(first.FailedOf(call).Bins(), all.FailedOf(call).Bins()) << tresko::Name(call);
        if (call != tresko::Function::DIO_ConfigureEx) {
            EXPECT_GT(all.FailedOf(call).Count(), 0u) << tresko::Name(call) << ": the configuration's answer alone is no failure";
        }
    }
    EXPECT_EQ(first.goodFrames.Bins(), all.goodFrames.Bins());
    EXPECT_GT(all.goodFrames.Count(), 0u);
}

TEST(Histogram, MergingAnOlderResolutionTakesTheCoarserOne)
{
    Histogram fine, coarse(Histogram::kOldReportBits);
    for (int i = 0; i < 9000; ++i) {
        fine.Add(2'000'000 + static_cast<std::uint64_t>(i) * 7);
        coarse.Add(3'000'000 + static_cast<std::uint64_t>(i) * 7);
    }
    fine.Merge(coarse);
    EXPECT_EQ(fine.Bits(), Histogram::kOldReportBits);
    EXPECT_EQ(fine.Count(), 18000u);
    std::uint64_t counted = 0;
    for (const Histogram::Bin& bin : fine.Bins()) {
        EXPECT_EQ(Histogram::BinLow(Histogram::BinOf(bin.low, Histogram::kOldReportBits), Histogram::kOldReportBits),
                  bin.low);
        counted += bin.count;
    }
    EXPECT_EQ(counted, 18000u);
}

struct BinsCase {
    const char* label;
    std::vector<Histogram::Bin> bins;
    std::uint64_t count, min, max, sum;
    const char* message;
    friend void PrintTo(const BinsCase& c, std::ostream* os) { *os << c.label; }
};

class HistogramFromBins : public testing::TestWithParam<BinsCase> {};

TEST_P(HistogramFromBins, RefusesBinsThatMakeNoHistogram)
{
    const BinsCase& c = GetParam();
    try {
        Histogram::FromBins(Histogram::kRunBits, c.bins, c.count, c.min, c.max, c.sum, 0.0);
        ADD_FAILURE() << "taken";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), c.message);
    }
}

// 2,000,000 ns starts no bin; its bin starts at 1,998,848 and ends below
// 2,015,232.
INSTANTIATE_TEST_SUITE_P(
    Bins, HistogramFromBins,
    testing::Values(
        BinsCase{"ALowThatStartsNoBin", {{2'000'000, 1}}, 1, 2'000'000, 2'000'000, 2'000'000,
                 "2000000 ns starts no bin"},
        BinsCase{"BinsOutOfOrder", {{2'015'232, 1}, {1'998'848, 1}}, 2, 2'000'000, 2'020'000, 4'020'000,
                 "the bins are not in rising order"},
        BinsCase{"AnEmptyBin", {{1'998'848, 0}}, 0, 0, 0, 0, "a bin is empty"},
        BinsCase{"CountsBeyondTheCount", {{1'998'848, 2}}, 1, 2'000'000, 2'000'000, 2'000'000,
                 "the bins hold more values than the count"},
        BinsCase{"CountsShortOfTheCount", {{1'998'848, 2}}, 3, 2'000'000, 2'000'000, 6'000'000,
                 "the bins hold 2 values, not 3"},
        BinsCase{"AMaximumBeyondTheBins", {{1'998'848, 2}}, 2, 2'000'000, 2'020'000, 4'020'000,
                 "the minimum or the maximum is outside the bins"},
        BinsCase{"AMeanBeyondTheMaximum", {{1'998'848, 2}}, 2, 2'000'000, 2'000'001, 9'000'000,
                 "the mean is outside the minimum and the maximum"},
        BinsCase{"ValuesWithoutACount", {}, 0, 5, 5, 5, "values are given without a count"}),
    [](const testing::TestParamInfo<BinsCase>& info) { return std::string(info.param.label); });

TEST(Histogram, OneValueIsItsOwnEveryQuantile)
{
    Histogram d;
    d.Add(700'372'000);
    for (double q : {0.01, 0.5, 0.99})
        EXPECT_EQ(d.Quantile(q), 700'372'000u);
}

struct RateCase {
    double frameSeconds;
    const char* text;
    friend void PrintTo(const RateCase& c, std::ostream* os) { *os << c.frameSeconds << " s"; }
};

class FrameRateText : public testing::TestWithParam<RateCase> {};

// 131072 bytes a frame, in MB (10^6 bytes) a second, with three significant
// digits however slow the frame.
TEST_P(FrameRateText, ShowsThreeSignificantDigits)
{
    const auto time = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double>(GetParam().frameSeconds));
    EXPECT_EQ(runner::RateText(runner::FrameMegabytesPerSecond(time)), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Frames, FrameRateText,
                         testing::Values(RateCase{4.0, "0.0328"}, RateCase{1.0, "0.131"}, RateCase{0.02, "6.55"},
                                         RateCase{0.002, "65.5"}, RateCase{0.0002, "655"},
                                         RateCase{0.0000188800, "6940"},
                                         // Rounded up into the next power of ten: still three digits.
                                         RateCase{0.0131098, "10.0"}, RateCase{0.000131111, "1000"},
                                         // A frame that took no time the clock saw has no rate.
                                         RateCase{0.0, "0.0"}));

struct TimeCase {
    const char* text;
    bool valid;
    friend void PrintTo(const TimeCase& c, std::ostream* os) { *os << c.text; }
};

class UtcTimeText : public testing::TestWithParam<TimeCase> {};

// A report's times, read back within what the system's clock holds.
TEST_P(UtcTimeText, IsReadWhenItIsATimeTheClockHolds)
{
    const auto time = runner::ParseUtcTime(GetParam().text);
    EXPECT_EQ(time.has_value(), GetParam().valid);
    if (time) {
        EXPECT_EQ(runner::UtcTimeText(*time), GetParam().text);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, UtcTimeText,
                         testing::Values(TimeCase{"2026-12-15T11:19:07.123Z", true},
                                         TimeCase{"1970-01-01T00:00:00.000Z", true},
                                         TimeCase{"2200-12-31T23:59:59.999Z", true},
                                         TimeCase{"2026-12-31T23:59:61.000Z", false},
                                         TimeCase{"1969-12-31T23:59:59.999Z", false},
                                         TimeCase{"2201-01-01T00:00:00.000Z", false},
                                         TimeCase{"2026-02-30T10:00:00.000Z", false},
                                         TimeCase{"2026-12-15T24:00:00.000Z", false},
                                         TimeCase{"2026-12-15T10:60:00.000Z", false},
                                         TimeCase{"2026-12-15T-1:00:00.000Z", false},
                                         TimeCase{"2026-12-15 11:19:07.123", false}));

struct DurationCase {
    const char* text;
    long long ms;  ///< -1: not a duration
    friend void PrintTo(const DurationCase& c, std::ostream* os) { *os << c.text; }
};

class DurationText : public testing::TestWithParam<DurationCase> {};

TEST_P(DurationText, IsReadInItsUnit)
{
    const auto duration = runner::ParseDuration(GetParam().text);
    if (GetParam().ms < 0) {
        EXPECT_FALSE(duration);
    } else {
        ASSERT_TRUE(duration);
        EXPECT_EQ(duration->count(), GetParam().ms);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, DurationText,
                         testing::Values(DurationCase{"90s", 90'000}, DurationCase{"10m", 600'000},
                                         DurationCase{"8h", 28'800'000}, DurationCase{"1.5h", 5'400'000},
                                         DurationCase{"250ms", 250}, DurationCase{"30", 30'000},
                                         DurationCase{"5x", -1}, DurationCase{"0s", -1}, DurationCase{"-3s", -1},
                                         DurationCase{"", -1}, DurationCase{"h", -1}, DurationCase{"10 m", -1},
                                         DurationCase{"0.5ms", -1}, DurationCase{"inf", -1}),
                         [](const testing::TestParamInfo<DurationCase>& info) {
                             std::string name;
                             for (char c : std::string(info.param.text))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return "Text_" + name + "_" + std::to_string(info.index);
                         });

// A driver that answers with ever new codes: the kinds kept apart stop at
// the most a run keeps, and the rest are counted together, last, once for
// each pass that had any of them, however many it had.
TEST(RunTally, CountsKindsBeyondTheMostTogetherOnceAPass)
{
    runner::RunTally tally;
    for (std::uint32_t n = 1; n <= 300; ++n) {
        runner::records::PassRecord pass;
        pass.number = n;
        pass.outcome = runner::records::Outcome::Failed;
        pass.failures = {{"DIO_StreamFrame", n, "Error " + std::to_string(n) + "."}};
        // From pass 280 on, a second new kind in each pass too.
        if (n >= 280)
            pass.failures.push_back({"DIO_StreamClose", n, "Error " + std::to_string(n) + "."});
        tally.AddPass(pass);
    }
    const runner::RunFigures figures = tally.Figures();
    ASSERT_EQ(figures.failures.size(), runner::kMostFailureKinds);
    EXPECT_EQ(figures.failures[254].failure.text, "Error 255.");
    const runner::FailureKind& other = figures.failures.back();
    EXPECT_EQ(other.failure.step, runner::kOtherStep);
    EXPECT_EQ(other.times, 300u - 255u) << "once a pass";
    EXPECT_LE(other.times, figures.failed);
    EXPECT_EQ(other.firstPass, 256u);
    EXPECT_EQ(other.lastPass, 300u);
    EXPECT_EQ(figures.failed, 300u);
}

// What ends a soak after a pass, in order: a stop from outside before
// --fail-fast, so that SIGTERM during a failing pass ends it as terminated.
TEST(StopRule, AStopFromOutsideComesBeforeFailFast)
{
    runner::Options options;
    options.count = 100;
    options.failFast = true;
    runner::PassResult failing;
    failing.record.number = 5;
    failing.record.outcome = runner::records::Outcome::Failed;
    failing.record.failures = {{"DIO_StreamFrame", 7, "Error 7."}};
    const auto why = [&](runner::Stop stop) { return runner::WhyStop(options, failing, {}, stop); };
    EXPECT_EQ(why(runner::Stop::Terminate), runner::EndedBy::Terminated);
    EXPECT_EQ(why(runner::Stop::Interrupt), runner::EndedBy::Interrupted);
    EXPECT_EQ(why(runner::Stop::None), runner::EndedBy::FailFast);
    failing.record.number = 1;
    failing.record.outcome = runner::records::Outcome::NoBoard;
    EXPECT_EQ(why(runner::Stop::Terminate), runner::EndedBy::FirstPassEndedEarly) << "a first pass without a board";
}

namespace {

// An interval of 20 passes whose frames each took ms.
runner::records::CallTimes FramesOf(const std::vector<double>& ms)
{
    runner::records::CallTimes times;
    for (const double m : ms) {
        runner::records::PassRecord pass;
        pass.calls[tresko::Index(tresko::Function::DIO_StreamFrame)] =
            runner::records::CallEntry{0, std::chrono::nanoseconds(static_cast<std::int64_t>(m * 1e6))};
        times.Add(pass);
    }
    return times;
}

}  // namespace

// A run's batches: one for each interval of enough passes; neighbours whose
// calls move together are merged before they tell the run's variation, as
// they are one episode seen twice.
TEST(Batches, AreTheIntervalsAndMergeNeighboursThatMoveTogether)
{
    const auto figureOf = [](const std::vector<std::vector<double>>& intervals) {
        runner::Batches batches;
        runner::records::CallTimes whole;
        for (const auto& interval : intervals) {
            const runner::records::CallTimes times = FramesOf(interval);
            batches.Add(interval.size(), times);
            whole.Merge(times);
        }
        return *batches.Figures(whole)[tresko::Index(tresko::Function::DIO_StreamFrame)]->quantiles[0];
    };
    // Thirty intervals of 20 passes: on one side of the median or the
    // other, in turn; then in long episodes of eight.
    std::vector<std::vector<double>> alternating, episodes;
    for (int i = 0; i < 30; ++i) {
        std::vector<double> turn, episode;
        for (int p = 0; p < 20; ++p) {
            turn.push_back((i % 2 == 0 ? 2.0 : 2.2) + 0.001 * p);
            episode.push_back(((i / 8) % 2 == 0 ? 2.0 : 2.2) + 0.001 * p);
        }
        alternating.push_back(turn);
        episodes.push_back(episode);
    }
    EXPECT_EQ(figureOf(alternating).batches, 30u) << "each interval a batch, no two moving together";
    EXPECT_LT(figureOf(episodes).batches, 30u) << "neighbours in an episode merged";
    EXPECT_GE(figureOf(episodes).batches, runner::Batches::kMergedAtLeast);
    // At the most batches, neighbours are merged in pairs.
    alternating.resize(32, alternating.front());
    EXPECT_EQ(figureOf(alternating).batches, 16u);
    // Once halved, a batch needs twice as many passes: 34 intervals of 20
    // passes are the 16 batches of the first 32 and one of the next two,
    // and 68 are halved twice, to 16 of 80 passes and one more. Their
    // batches' shares are all alike, and so never move together (rounding
    // once made 36 of them look as if they did).
    const auto turns = [](std::size_t n) {
        std::vector<std::vector<double>> intervals;
        for (std::size_t i = 0; i < n; ++i)
            intervals.push_back(std::vector<double>(20, i % 2 == 0 ? 2.0 : 2.2));
        return intervals;
    };
    for (const auto& [intervals, batches] : std::vector<std::pair<std::size_t, std::uint64_t>>{
             {31, 31}, {32, 16}, {33, 16}, {34, 17}, {35, 17}, {36, 18}, {64, 16}, {66, 16}, {68, 17}}) {
        EXPECT_EQ(figureOf(turns(intervals)).batches, batches) << intervals << " intervals of 20 passes";
    }
    // Ten intervals, ten batches; a last short one joins the one before.
    std::vector<std::vector<double>> ten(10, std::vector<double>(20, 2.0));
    EXPECT_EQ(figureOf(ten).batches, 10u);
    ten.push_back({2.0, 2.0});
    EXPECT_EQ(figureOf(ten).batches, 10u);
}

// A run under way takes into its batches the calls that worked, as a run
// read from its intervals does: a failed call's time, or a call not made,
// is none of a batch's. Here whole batches of passes fail.
TEST(Batches, OfAPassTakeOnlyTheCallsThatWorked)
{
    using runner::records::CallEntry;
    using runner::records::PassRecord;
    runner::Batches byPass, byInterval;
    runner::records::CallTimes whole;
    for (int i = 0; i < 400; ++i) {
        PassRecord pass;
        pass.number = static_cast<std::uint64_t>(i + 1);
        const auto at = tresko::Index(tresko::Function::DIO_StreamFrame);
        const bool fails = (i / 20) % 3 == 0;
        pass.calls[at] = CallEntry{fails ? 7u : 0u, std::chrono::nanoseconds(fails ? 50'000'000 : 2'000'000 + 1000 * (i % 7))};
        if (i % 5 == 1)
            pass.calls[tresko::Index(tresko::Function::DIO_StreamOpen)] = CallEntry{0, std::chrono::nanoseconds(300)};
        byPass.AddPass(pass);
        runner::records::CallTimes times;
        times.Add(pass);
        byInterval.Add(1, times);
        whole.Add(pass);
    }
    for (const tresko::Function call : {tresko::Function::DIO_StreamFrame, tresko::Function::DIO_StreamOpen}) {
        const auto fromPasses = byPass.Figures(whole)[tresko::Index(call)];
        const auto fromIntervals = byInterval.Figures(whole)[tresko::Index(call)];
        ASSERT_TRUE(fromPasses && fromIntervals) << tresko::Name(call);
        EXPECT_EQ(*fromPasses, *fromIntervals) << tresko::Name(call);
    }
}

// Batches whose shares below a time differ widen the interval of every
// step of the run's times that the time bounds, beyond the one of batches
// alike: here the share below 1.97 ms is 5 % in half the batches and 45 %
// in the others, and the median lies among the times just above it.
TEST(Batches, ThatDifferBelowATimeWidenTheIntervalThere)
{
    const auto figureOf = [](bool differ) {
        runner::Batches batches;
        runner::records::CallTimes whole;
        for (int b = 0; b < 16; ++b) {
            const int fast = !differ ? 25 : b % 2 == 0 ? 5 : 45;
            std::vector<double> ms(static_cast<std::size_t>(fast), 1.0);
            for (int i = 0; i < 75 - fast; ++i)
                ms.push_back(std::vector<double>{1.97, 1.99, 2.005, 2.02}[static_cast<std::size_t>(i % 4)]);
            ms.resize(100, 3.0);
            const runner::records::CallTimes times = FramesOf(ms);
            batches.Add(ms.size(), times);
            whole.Merge(times);
        }
        return *batches.Figures(whole)[tresko::Index(tresko::Function::DIO_StreamFrame)]->quantiles[0];
    };
    const runner::QuantileFigure alike = figureOf(false), differ = figureOf(true);
    ASSERT_EQ(differ.batches, 16u) << "none merged: they alternate";
    const auto a = runner::WithinAt(alike, 3), d = runner::WithinAt(differ, 3);
    ASSERT_TRUE(a && d);
    EXPECT_LT(d->low, a->low) << a->low << " to " << a->high << " alike";
    EXPECT_GT(d->high, a->high) << a->low << " to " << a->high << " alike";
}

// A run whose batches are alike has the error of independent calls at
// every time, so its interval at any multiplier is, by definition, every
// step of its times where its share could be q within that many errors,
// and the exact binomial ranks: the interval kept for every multiplier
// gives exactly that, and none beyond the most the calls give.
TEST(Batches, KeepTheIntervalAtEveryMultiplierAsItsDefinitionGivesIt)
{
    std::vector<double> interval;
    for (int p = 0; p < 40; ++p)
        interval.push_back(1.0 + 0.05 * p + (p % 3 == 0 ? 0.6 : 0.0));
    runner::Batches batches;
    runner::records::CallTimes whole;
    for (int i = 0; i < 10; ++i) {
        const runner::records::CallTimes times = FramesOf(interval);
        batches.Add(interval.size(), times);
        whole.Merge(times);
    }
    const runner::Histogram& frames = whole.OkOf(tresko::Function::DIO_StreamFrame);
    for (const double q : {0.5, 0.99}) {
        const auto figures = batches.Figures(whole)[tresko::Index(tresko::Function::DIO_StreamFrame)];
        const runner::QuantileFigure& figure = *figures->quantiles[q == 0.5 ? 0 : 1];
        const std::uint64_t n = frames.Count();
        const double error = std::sqrt(q * (1 - q) / static_cast<double>(n));
        const std::uint64_t value = frames.Quantile(q);
        for (const runner::IntervalStep& step : figure.within)
            EXPECT_LE(step.from, figure.upTo) << "no step beyond the multipliers the calls reach";
        // Each step kept widens the interval, from a larger multiplier: a
        // report holds no step that changes nothing.
        for (std::size_t i = 1; i < figure.within.size(); ++i) {
            EXPECT_EQ(runner::WithinAt(figure, figure.within[i].from), figure.within[i].range)
                << "a step holds from its own multiplier on: step " << i;
            EXPECT_GT(figure.within[i].from, figure.within[i - 1].from) << "step " << i;
            EXPECT_NE(figure.within[i].range, figure.within[i - 1].range) << "step " << i;
            EXPECT_LE(figure.within[i].range.low, figure.within[i - 1].range.low) << "step " << i;
            EXPECT_GE(figure.within[i].range.high, figure.within[i - 1].range.high) << "step " << i;
        }
        // Multipliers apart from the shares' own steps (of 0.025 here),
        // where the definition and the division it turns into may round
        // apart.
        for (double m = 0.25; m < 9; m += 0.061) {
            SCOPED_TRACE(testing::Message() << "q " << q << ", " << m << " standard errors");
            const auto ranks = runner::stats::QuantileRanks(n, q, runner::stats::TwoSidedErrorOf(m));
            const auto kept = runner::WithinAt(figure, m);
            ASSERT_EQ(kept.has_value(), ranks.has_value() && m <= runner::kMostStandardErrors);
            if (!kept)
                continue;
            std::uint64_t low = std::min(value, frames.RankBounds(ranks->first).first);
            std::uint64_t high = std::max(value, frames.RankBounds(ranks->second).second);
            std::uint64_t seen = 0;
            for (const runner::Histogram::Step& step : frames.Steps()) {
                const double before = static_cast<double>(seen) / static_cast<double>(n);
                seen += step.count;
                const double after = static_cast<double>(seen) / static_cast<double>(n);
                if (after >= q - m * error && before <= q + m * error) {
                    low = std::min(low, step.low);
                    high = std::max(high, step.high);
                }
            }
            EXPECT_DOUBLE_EQ(kept->low, static_cast<double>(low) / 1e6);
            EXPECT_DOUBLE_EQ(kept->high, static_cast<double>(high) / 1e6);
        }
    }
}

namespace {

// A board whose frame takes as long as asked, in the machine's time.
std::chrono::milliseconds frameTakes{0};
std::uint32_t Instant(std::uint32_t)
{
    return 0;
}
std::uint32_t Query(std::uint32_t, std::uint32_t* id, std::uint32_t* size, char*, void*, void*)
{
    *id = 0x800E;
    *size = 0;
    return 0;
}
std::uint32_t Configure(std::uint32_t, std::uint8_t*, std::uint8_t*, std::uint8_t*)
{
    return 0;
}
std::uint32_t Clocks(std::uint32_t, double*, double*)
{
    return 0;
}
std::uint32_t Open(std::uint32_t, std::uint32_t)
{
    return 0;
}
std::uint32_t Frame(std::uint32_t, std::uint32_t, std::uint16_t*, std::uint32_t*)
{
    std::this_thread::sleep_for(frameTakes);
    return 0;
}

// A clock of a run's own that stands near its epoch, as a test's or a
// simulated night's does: far behind the machine's steady clock.
class StillClock final : public runner::RunClock {
public:
    Steady SteadyNow() const override { return Steady(); }
    runner::TimePoint Now() const override { return runner::TimePoint(std::chrono::hours(24 * 20000)); }
    std::optional<runner::CpuTimes> Cpu() const override { return std::nullopt; }
};

int SoakWithItsOwnClock(std::chrono::milliseconds frame, std::chrono::milliseconds timeout)
{
    frameTakes = frame;
    runner::Options options;
    options.count = 2;
    options.timeout = timeout;
    std::FILE* human = std::tmpfile();
    runner::Console console(human, human);
    const streamtest::DeviceLibrary board{.ResolveDeviceIndex = &Instant,
                                          .QueryDeviceInfo = &Query,
                                          .DIO_ConfigureEx = &Configure,
                                          .DIO_StreamSetClocks = &Clocks,
                                          .DIO_StreamOpen = &Open,
                                          .DIO_StreamFrame = &Frame,
                                          .DIO_StreamClose = &Instant};
    const StillClock clock;
    return runner::RunPasses(options, library_guard::Guarded(board), console, nullptr, {}, clock);
}

}  // namespace

namespace {

std::string Written(std::FILE* file)
{
    std::string text;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;)
        text += static_cast<char>(c);
    return text;
}

struct OtherBoardCase {
    const char* label;
    int firstOther;  ///< the first pass whose resolve call answers board 0 for board 2
    int exitCode;
    std::string headline;
    friend void PrintTo(const OtherBoardCase& c, std::ostream* os) { *os << c.label; }
};

class SoakOnABoard : public testing::TestWithParam<OtherBoardCase> {};

}  // namespace

// With --board, a soak runs on that board or on none: against a library
// whose resolve call answers its first board, a pass makes no call but the
// resolve call, and says so; a first pass so ended early (status 2), a later
// one failed (status 1). It once soaked board 0 under board 2's name.
TEST_P(SoakOnABoard, MakesEveryCallOnItOrRefusesThePass)
{
    const OtherBoardCase& c = GetParam();
    fake::FakeLibrary library(fake::Answers{.index = c.firstOther == 1 ? 0u : 2u});
    // The answer changes from the call after the one the hook runs in.
    int resolved = 0;
    library.during = [&](const fake::Call& call) {
        if (call.operation == "ResolveDeviceIndex" && ++resolved == c.firstOther - 1)
            library.answers.index = 0;
    };
    runner::Options options;
    options.count = 5;
    options.board = 2;
    std::FILE* human = std::tmpfile();
    std::FILE* messages = std::tmpfile();
    ASSERT_TRUE(human && messages);
    runner::Console console(human, messages);
    EXPECT_EQ(runner::RunPasses(options, library_guard::Guarded(library.Table()), console, nullptr), c.exitCode);
    for (const fake::Call& call : library.calls) {
        if (call.operation != "ResolveDeviceIndex") {
            EXPECT_EQ(call.index, 2u) << call.operation;
        }
    }
    const std::string out = Written(human);
    EXPECT_NE(out.find("The library answered board 0 for index 2, exiting.\n"), std::string::npos) << out;
    EXPECT_NE(out.find(c.headline + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  ResolveDeviceIndex   The library answered board 0 for index 2, exiting."), std::string::npos)
        << out;
    std::fclose(human);
    std::fclose(messages);
}

INSTANTIATE_TEST_SUITE_P(
    Passes, SoakOnABoard,
    testing::Values(OtherBoardCase{"FromTheFirstPass", 1, 2,
                                   "--- 1 pass: 0 OK, 1 failed; stopped: the first pass ended early ---"},
                    OtherBoardCase{"FromTheThirdPass", 3, 1, "--- 5 passes: 2 OK, 3 failed ---"}),
    [](const testing::TestParamInfo<OtherBoardCase>& info) { return std::string(info.param.label); });

#if GTEST_HAS_DEATH_TEST
// The watchdog times a call by the machine's clock, whatever clock the run
// is timed by: a run on a clock of its own once had every call that the
// watchdog looked at taken for a hang, and ended (status 3, its words on a
// console no one read) in the middle of a test.
TEST(Watchdog, TimesACallByTheMachinesClockWhateverTheRunsClock)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Calls of 0.6 s against a timeout of 5 s: the watchdog, which looks
    // every quarter of a second, sees each of the frames under way.
    EXPECT_EXIT(std::exit(SoakWithItsOwnClock(std::chrono::milliseconds(600), std::chrono::seconds(5))),
                testing::ExitedWithCode(0), "");
    // A call that outlasts its timeout is still a hang.
    EXPECT_EXIT(std::exit(SoakWithItsOwnClock(std::chrono::milliseconds(3000), std::chrono::milliseconds(300))),
                testing::ExitedWithCode(3), "");
}

namespace {

// A call taken for a hang that returns while the run's ending is under way,
// as a driver's own timeout of just the run's would: the pass's thread must
// go no further than the call. It once went on, called the library again
// and printed "OK!" for the call the summary said had not returned.
[[noreturn]] void ReturnAfterBeingTakenForAHang()
{
    std::atomic<bool> taken{false};
    std::atomic<bool> wentOn{false};
    runner::Watchdog watchdog(std::chrono::milliseconds(1), [&](tresko::Function, std::uint64_t) {
        taken = true;
        // The ending writes what it has, giving the pass's thread its
        // chance to go on, then ends the program.
        for (int i = 0; i < 100 && !wentOn; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::_Exit(wentOn ? 1 : 3);
    });
    watchdog.CallStarting(tresko::Function::DIO_StreamFrame, 1);
    while (!taken)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    watchdog.CallEnded();
    wentOn = true;
    for (;;)
        std::this_thread::sleep_for(std::chrono::seconds(1));
}

}  // namespace

#ifndef _WIN32
// A second Ctrl+C while the run is still being set up (its driver hashed,
// say), before its first pass: the program once ended there and then,
// leaving a report file with no record. No library call can hang yet, so
// the stop is kept for the run, which writes its report's run record and
// its end, "stopped at once ... in pass 1", with no pass counted.
[[noreturn]] void StoppedTwiceWhileSetUp(const std::string& reportPath)
{
    runner::CatchInterrupts("the report");
    std::raise(SIGINT);
    std::raise(SIGINT);
    std::string error;
    std::optional<runner::ReportWriter> report = runner::ReportWriter::Open(reportPath, error);
    if (!report)
        std::_Exit(5);
    // Its pass, if it starts, never ends: only the stop can end the run.
    fake::FakeLibrary library;
    library.during = [](const fake::Call&) {
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    };
    runner::Options options;
    options.count = 3;
    runner::Console console(std::tmpfile(), std::tmpfile());
    runner::RunPasses(options, library_guard::Guarded(library.Table()), console, &*report, {});
    std::_Exit(6);
}

TEST(SecondStop, BeforeTheFirstPassEndsTheRunWithItsReport)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs this body again, in a process of its own: it takes the
    // parent's file, which it finds in its environment.
    const char* inherited = std::getenv("STOPPED_WHILE_SET_UP_REPORT");
    const std::string path = inherited ? inherited
                                       : testing::TempDir() + "stopped-while-set-up-" + std::to_string(getpid()) + ".jsonl";
    if (!inherited) {
        setenv("STOPPED_WHILE_SET_UP_REPORT", path.c_str(), 1);
        std::remove(path.c_str());
    }
    EXPECT_EXIT(StoppedTwiceWhileSetUp(path), testing::ExitedWithCode(130), "");
    unsetenv("STOPPED_WHILE_SET_UP_REPORT");
    std::vector<std::string> lines;
    {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_TRUE(file) << "no report";
        std::string line;
        for (int c; (c = std::fgetc(file)) != EOF;) {
            if (c == '\n') {
                lines.push_back(line);
                line.clear();
            } else {
                line += static_cast<char>(c);
            }
        }
        std::fclose(file);
    }
    ASSERT_EQ(lines.size(), 2u) << "a run record and an end, nothing between";
    EXPECT_EQ(lines[0].rfind(R"({"type":"run")", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind(R"({"type":"end")", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find(R"("ended_by":"interrupted","exit_status":130,"at_once":{"pass":1,)"), std::string::npos)
        << lines[1];
    EXPECT_NE(lines[1].find(R"("summary":{"passes":0,)"), std::string::npos) << lines[1];
    std::remove(path.c_str());
}

// Once the run's watcher has gone (the run writes its end), nothing is there
// to take a second stop over: it ends the program at once.
TEST(SecondStop, AfterTheRunsWatcherHasGoneEndsTheProgramAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            runner::CatchInterrupts("the report");
            { const runner::SecondStopWatcher watcher([] { std::_Exit(7); }); }
            std::raise(SIGINT);
            std::raise(SIGINT);
            std::_Exit(6);
        },
        testing::ExitedWithCode(runner::kExitInterrupted), "");
}

// A third stop ends the program at once, with the status of the kind of stop
// that came first: each raised on this thread, so each is taken before the
// next is raised.
TEST(ThirdStop, EndsTheProgramAtOnceWithTheFirstStopsStatus)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        int first, later;
        int status;
    } cases[] = {
        {SIGINT, SIGINT, runner::kExitInterrupted},
        {SIGTERM, SIGTERM, runner::kExitTerminated},
        {SIGTERM, SIGINT, runner::kExitTerminated},
        {SIGINT, SIGTERM, runner::kExitInterrupted},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                runner::CatchInterrupts("the report");
                std::raise(c.first);
                std::raise(c.later);
                std::raise(c.later);
                std::_Exit(6);
            },
            testing::ExitedWithCode(c.status), "")
            << c.first << " then " << c.later;
    }
}
#endif

TEST(Watchdog, ACallThatReturnsOnceTakenForAHangGoesNoFurther)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ReturnAfterBeingTakenForAHang(), testing::ExitedWithCode(3), "")
        << "status 1: the pass's thread went on after its call was taken for a hang";
}
#endif

// The machine probe wakes on a thread of its own, beside the run's, and
// times its work every kWakesAWork wakes; its readings wait until they are
// taken, however late that is, and it ends with its watch.
TEST(MachineProbe, WakesOnAThreadOfItsOwnAndTimesItsWorkEveryTenthWake)
{
    std::vector<runner::ProbeSample> readings;
    {
        const auto watch = runner::WatchThisMachine();
        const auto worked = [&] {
            return std::any_of(readings.begin(), readings.end(), [](const runner::ProbeSample& r) { return r.work; });
        };
        // However busy this machine, the wakes come, only later: a minute
        // of them at the most.
        for (int i = 0; i < 6000 && !worked(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (watch->Ready()) {
                const std::vector<runner::ProbeSample> more = watch->Take();
                readings.insert(readings.end(), more.begin(), more.end());
            }
        }
        ASSERT_TRUE(worked()) << readings.size() << " readings and no work in a minute";
    }
    const auto firstWork = std::find_if(readings.begin(), readings.end(), [](const auto& r) { return r.work; });
    EXPECT_EQ(firstWork - readings.begin(), runner::kWakesAWork) << "ten wakes, then its work";
    for (const runner::ProbeSample& reading : readings)
        EXPECT_GE(reading.ms, 0) << (reading.work ? "work" : "wake");
}
