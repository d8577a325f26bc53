// The charts place what they draw where it belongs: a fault here would show
// a slow spike at the wrong time, or at the wrong height.
#include "Chart.h"
#include "RunCharts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using runner::chart::Scale;

TEST(Scales, PlaceValuesLinearlyOrByTheirLogarithm)
{
    const Scale linear = Scale::Linear(0, 10, 100, 200);
    EXPECT_DOUBLE_EQ(linear(0), 100);
    EXPECT_DOUBLE_EQ(linear(2.5), 125);
    EXPECT_DOUBLE_EQ(linear(10), 200);
    // Upside down, as a vertical axis is.
    const Scale up = Scale::Linear(0, 10, 200, 100);
    EXPECT_DOUBLE_EQ(up(10), 100);
    const Scale decades = Scale::Logarithmic(0.01, 100, 0, 400);
    EXPECT_NEAR(decades(0.1), 100, 1e-9);
    EXPECT_NEAR(decades(1), 200, 1e-9);
    EXPECT_NEAR(decades(0.001), 0, 1e-9) << "below the low end: at it";
}

TEST(Ticks, CoverTheirRangeWithOneNumberOfDecimals)
{
    const auto ms = runner::chart::MsTicks(0.5, 4);
    ASSERT_FALSE(ms.empty());
    for (const auto& tick : ms) {
        EXPECT_GE(tick.value, 0.5);
        EXPECT_LE(tick.value, 4 + 1e-9);
        EXPECT_EQ(tick.label.find('.') == std::string::npos, ms.front().label.find('.') == std::string::npos) << tick.label;
    }
    const auto elapsed = runner::chart::ElapsedTicks(3600);
    EXPECT_LE(elapsed.size(), 9u);
    EXPECT_EQ(elapsed.front().label, "0:00");
    EXPECT_EQ(elapsed.back().label, "1:00:00");
}

// The time-line of a run of two intervals: the first quick, the second with
// a slow 99th percentile. Each call's median and 99th percentile are drawn
// at the middle of their interval, at their height.
TEST(TimeLine, DrawsEachIntervalsTimesAtItsTimeAndHeight)
{
    using namespace std::chrono_literals;
    const runner::TimePoint start(std::chrono::hours(24 * 20000));
    runner::RunStory story;
    story.figures.start = start;
    for (int i = 0; i < 2; ++i) {
        runner::TimelinePoint point;
        point.start = start + i * 10s;
        point.end = start + (i + 1) * 10s;
        point.firstPass = 1 + static_cast<std::uint64_t>(i) * 100;
        point.lastPass = point.firstPass + 99;
        point.passes = 100;
        point.calls[tresko::Index(tresko::Function::DIO_StreamFrame)] = std::pair{2.0, i == 0 ? 2.5 : 40.0};
        story.timeline.push_back(point);
    }
    const std::string svg = runner::TimeLine(story, start, start + 20s);
    // The two polylines of the frame call: its medians, then its p99s.
    std::smatch m;
    const std::regex lines(R"re(<polyline points="([0-9., ]+)" fill="none" stroke="([^"]+)" stroke-width="1.5"/><polyline points="([0-9., ]+)")re");
    ASSERT_TRUE(std::regex_search(svg, m, lines)) << svg;
    const auto points = [](const std::string& list) {
        std::vector<std::pair<double, double>> out;
        std::istringstream in(list);
        for (std::string pair; in >> pair;)
            out.emplace_back(std::stod(pair.substr(0, pair.find(','))), std::stod(pair.substr(pair.find(',') + 1)));
        return out;
    };
    const auto median = points(m[1]), p99 = points(m[3]);
    ASSERT_EQ(median.size(), 2u);
    ASSERT_EQ(p99.size(), 2u);
    // At the middle of each interval: a quarter and three quarters across.
    EXPECT_NEAR(median[0].first, runner::kChartLeft + runner::kPlotWidth / 4, 0.1);
    EXPECT_NEAR(median[1].first, runner::kChartLeft + 3 * runner::kPlotWidth / 4, 0.1);
    // Heights on one logarithmic scale: the slow p99 sixteen times the
    // first is four octaves higher, a lower y on the page.
    EXPECT_NEAR(median[0].second, median[1].second, 0.1);
    EXPECT_GT(p99[0].second, p99[1].second) << "the slow spike is higher";
    const double perOctave = (p99[0].second - p99[1].second) / 4;
    EXPECT_NEAR(median[0].second - p99[0].second, perOctave * std::log2(2.5 / 2.0), 0.2);
}

// The bars of the frame times stand on one count scale whose top is the
// tallest bin: a thousand calls reach the top of the plot, one call is a
// sliver above the axis, and nothing is drawn above the plot.
TEST(FrameHistogram, ScalesItsBarsToTheTallestBin)
{
    runner::RunStory story;
    for (int i = 0; i < 1000; ++i)
        story.frameTimes.Add(2'000'000);
    story.frameTimes.Add(20'000'000);
    const std::string svg = runner::FrameHistogram(story);
    const std::regex bar(R"re(<rect x="[0-9.]+" y="([0-9.-]+)" width="[0-9.]+" height="([0-9.-]+)" fill="#0969da">)re");
    std::vector<std::pair<double, double>> bars;  // top, height
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), bar); it != std::sregex_iterator(); ++it)
        bars.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
    ASSERT_EQ(bars.size(), 2u) << svg;
    const double plotTop = 24, plotBottom = 24 + 160;
    EXPECT_NEAR(bars[0].first, plotTop, 0.1) << "a thousand calls reach the top of a scale of three decades";
    EXPECT_NEAR(bars[1].first + bars[1].second, plotBottom, 0.1);
    EXPECT_NEAR(bars[1].second, 2, 0.1) << "one call is a sliver";
}

}  // namespace
