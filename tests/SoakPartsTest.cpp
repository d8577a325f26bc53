// The soak's parts that a run's output cannot pin down exactly: the
// quantiles of the time distributions, the frame's rate as text and the
// reading of durations.
#include "Histogram.h"
#include "FrameRate.h"
#include "Options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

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

TEST(Histogram, QuantilesAreWithinOneSixtyFourthOfTheExactOnes)
{
    // Call times from a microsecond to ten seconds.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> exponent(3.0, 10.0);
    std::vector<std::uint64_t> values;
    Histogram d;
    for (int i = 0; i < 20000; ++i) {
        values.push_back(static_cast<std::uint64_t>(std::pow(10.0, exponent(random))));
        d.Add(values.back());
    }
    std::sort(values.begin(), values.end());
    EXPECT_EQ(d.Min(), values.front());
    EXPECT_EQ(d.Max(), values.back());
    for (double q : {0.01, 0.5, 0.9, 0.99, 0.999}) {
        const std::uint64_t exact = values[static_cast<std::size_t>(std::ceil(q * values.size())) - 1];
        const double error = std::abs(static_cast<double>(d.Quantile(q)) - static_cast<double>(exact));
        EXPECT_LE(error, static_cast<double>(exact) / 64.0) << "quantile " << q;
    }
}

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
                                         RateCase{0.002, "65.5"}, RateCase{0.0000188800, "6942.4"}));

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
