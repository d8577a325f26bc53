// The charts place what they draw where it belongs: a fault here would show
// a slow spike at the wrong time, or at the wrong height.
#include "Chart.h"
#include "HistoryCharts.h"
#include "RunCharts.h"
#include "TimeText.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// The ticks of a logarithmic axis of times go one step below its lowest
// time only where that step is above 0: never to 0, where no logarithm is.
TEST(Ticks, OfALogarithmicAxisNeverBeginAt0)
{
    for (const auto& [lowest, highest] : {std::pair{0.5, 4.0}, std::pair{0.05, 0.4}, std::pair{1.5, 9.0}, std::pair{12.0, 60.0}}) {
        const auto ticks = runner::chart::MsTicksFromBelow(lowest, highest);
        ASSERT_FALSE(ticks.empty()) << lowest << " to " << highest;
        EXPECT_GT(ticks.front().value, 0) << lowest << " to " << highest;
        EXPECT_LE(ticks.back().value, highest * (1 + 1e-9)) << lowest << " to " << highest;
    }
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
}

// A run's time axis has ticks a person can read, whatever its length: a
// few of them, each at the time its label says, in the one unit that suits
// the run (seconds, minutes or hours), never a lone "0 s".
TEST(Ticks, SayTheTimeOfARunInSecondsMinutesOrHours)
{
    struct Row {
        double span;
        const char* unit;
        double seconds;  ///< of one unit
    };
    for (const Row& row : {Row{0.004, "s", 1}, Row{0.012, "s", 1}, Row{1.1, "s", 1}, Row{3.3, "s", 1},
                           Row{59, "s", 1}, Row{90, "s", 1}, Row{600, "min", 60}, Row{3600, "min", 60},
                           Row{5400, "min", 60}, Row{8 * 3600.0, "h", 3600}, Row{3 * 86400.0, "h", 3600}}) {
        const auto ticks = runner::chart::ElapsedTicks(row.span);
        EXPECT_GE(ticks.size(), 3u) << row.span;
        EXPECT_LE(ticks.size(), 9u) << row.span;
        std::vector<std::string> labels;
        for (const auto& tick : ticks) {
            EXPECT_GE(tick.value, 0) << row.span;
            EXPECT_LE(tick.value, row.span + 1e-9) << row.span;
            std::smatch m;
            ASSERT_TRUE(std::regex_match(tick.label, m, std::regex(R"(([0-9]+(\.[0-9]+)?) ([a-z]+))"))) << tick.label;
            EXPECT_EQ(m[3], row.unit) << row.span << ": " << tick.label;
            EXPECT_NEAR(std::stod(m[1]) * row.seconds, tick.value, 1e-9 + tick.value * 1e-9) << tick.label;
            EXPECT_TRUE(std::find(labels.begin(), labels.end(), tick.label) == labels.end()) << tick.label;
            labels.push_back(tick.label);
        }
    }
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

namespace {

using namespace std::chrono_literals;

// Where on the plot a time of the run lies, of a run of span.
double At(std::chrono::duration<double> t, std::chrono::duration<double> span)
{
    return runner::kChartLeft + runner::kPlotWidth * (t / span);
}

// The x of each shape of a kind inside the groups of a class: "cx" of
// circles, "x1" of lines; of rectangles their left and right.
std::vector<double> Xs(const std::string& svg, const std::string& group, const std::string& attribute)
{
    std::vector<double> xs;
    const std::string open = "<g class=\"" + group + "\">";
    for (std::size_t at = svg.find(open); at != std::string::npos; at = svg.find(open, at + 1)) {
        const std::string inside = svg.substr(at, svg.find("</g>", at) - at);
        const std::regex value(" " + attribute + "=\"([0-9.-]+)\"");
        for (auto it = std::sregex_iterator(inside.begin(), inside.end(), value); it != std::sregex_iterator(); ++it)
            xs.push_back(std::stod((*it)[1]));
    }
    return xs;
}

runner::records::PassRecord FailingPass(runner::TimePoint start, std::uint64_t number, std::chrono::milliseconds at,
                                        const char* step, runner::records::Outcome outcome =
                                                              runner::records::Outcome::Failed)
{
    runner::records::PassRecord pass;
    pass.number = number;
    pass.start = start + at;
    pass.outcome = outcome;
    pass.failures.push_back({step, 7, "Error 7."});
    return pass;
}

}  // namespace

// A run of 1.1 s in one interval whose three failing passes, kept whole,
// came at 0.15, 0.45 and 0.92 s: each is drawn where it happened, not at
// the middle of the interval; failures the interval counts beyond those
// kept are a block over the interval, where they may have been.
TEST(TimeLine, DrawsEachKeptFailingPassAtItsStart)
{
    const runner::TimePoint start(std::chrono::hours(24 * 20000));
    runner::RunStory story;
    story.figures.start = start;
    runner::TimelinePoint point;
    point.start = start;
    point.end = start + 1100ms;
    point.firstPass = 1;
    point.lastPass = 500;
    point.passes = 500;
    point.failed = 5;
    point.failuresByStep = {{"DIO_StreamFrame", 3}, {"DIO_StreamOpen", 2}};
    story.timeline.push_back(point);
    story.failingPasses = {FailingPass(start, 70, 150ms, "DIO_StreamFrame"),
                           FailingPass(start, 210, 450ms, "DIO_StreamFrame"),
                           FailingPass(start, 431, 920ms, "DIO_StreamFrame")};
    const std::string svg = runner::TimeLine(story, start, start + 1100ms);
    const std::vector<double> dots = Xs(svg, "failing-pass", "cx");
    ASSERT_EQ(dots.size(), 3u) << svg;
    for (std::size_t i = 0; i < dots.size(); ++i)
        EXPECT_NEAR(dots[i], At(story.failingPasses[i].start - start, 1100ms), 0.1) << i;
    // DIO_StreamOpen's two failures were counted, not kept: a block over
    // the whole interval.
    const std::vector<double> blocks = Xs(svg, "counted-failures", "x");
    ASSERT_EQ(blocks.size(), 1u) << svg;
    EXPECT_NEAR(blocks[0], At(0s, 1100ms), 0.1);
    // The axis is labelled in tenths of a second.
    EXPECT_NE(svg.find(">0.2 s</text>"), std::string::npos) << svg;
}

// A run whose pass 30 hung at 0.01 s until its timeout of 3 s: the pass is
// drawn at its start, the mark of the ending is there too, and both lie
// in the block of the interval that holds the pass.
TEST(TimeLine, MarksAHungOrCrashedPassAtItsStart)
{
    const runner::TimePoint start(std::chrono::hours(24 * 20000));
    for (const runner::EndedBy by : {runner::EndedBy::LibraryHung, runner::EndedBy::LibraryCrashed}) {
        runner::RunStory story;
        story.figures.start = start;
        runner::Ending ending;
        ending.by = by;
        ending.pass = 30;
        ending.call = tresko::Function::DIO_StreamOpen;
        ending.timeout = 3s;
        ending.end = start + 3300ms;
        story.figures.ending = ending;
        story.figures.passes = 30;
        runner::TimelinePoint point;
        point.start = start;
        point.end = start + 3300ms;
        point.firstPass = 1;
        point.lastPass = 30;
        point.passes = 30;
        point.failed = 1;
        point.failuresByStep = {{"DIO_StreamOpen", 1}};
        story.timeline.push_back(point);
        story.failingPasses = {FailingPass(start, 30, 10ms, "DIO_StreamOpen",
                                           by == runner::EndedBy::LibraryHung ? runner::records::Outcome::Hung
                                                                              : runner::records::Outcome::Crashed)};
        const std::string svg = runner::TimeLine(story, start, start + 3300ms);
        const std::vector<double> dots = Xs(svg, "failing-pass", "cx"), mark = Xs(svg, "ending", "x1");
        ASSERT_EQ(dots.size(), 1u) << svg;
        ASSERT_FALSE(mark.empty()) << svg;
        EXPECT_NEAR(dots[0], At(10ms, 3300ms), 0.1);
        EXPECT_NEAR(mark[0], dots[0], 0.1) << "the mark of the ending is at the pass it ended";
        EXPECT_TRUE(Xs(svg, "counted-failures", "x").empty()) << "its one failure is the pass drawn";
    }
}

// A history's axis names each night by its date, and by its time too where
// several nights of the series fell on one day, so that a night's spike can
// be matched to the night; where the nights are too many to name each, the
// ones named are spread over the series and still each its own.
TEST(NightsChart, NamesEachNightByItsDateAndByItsTimeWhereADayHasSeveral)
{
    const runner::TimePoint first(std::chrono::hours(24 * 20454 + 21));
    for (const std::size_t count : {12u, 60u}) {
        runner::Series series;
        series.host = "bench-1";
        for (std::size_t i = 0; i < count; ++i) {
            runner::Night night;
            night.file = "night" + std::to_string(i + 1) + ".jsonl";
            // Pairs of nights on one day (21:00 and 21:30), and a night of a
            // day of its own between them.
            night.figures.start = first + std::chrono::hours(24 * static_cast<long>(i / 3 * 2 + (i % 3 == 2))) +
                                  std::chrono::minutes(i % 3 == 1 ? 30 : 0);
            series.nights.push_back(night);
        }
        const std::string svg = runner::NightsChart(series);
        const std::string open = "<g class=\"night-axis\">";
        const std::size_t at = svg.find(open);
        ASSERT_NE(at, std::string::npos) << svg;
        const std::string axis = svg.substr(at, svg.find("</g>", at) - at);
        std::vector<std::string> labels;
        const std::regex text(R"(<text [^>]*>([^<]*)</text>)");
        for (auto it = std::sregex_iterator(axis.begin(), axis.end(), text); it != std::sregex_iterator(); ++it)
            labels.push_back((*it)[1]);
        if (count == 12)
            ASSERT_EQ(labels.size(), count) << "every night is named\n" << axis;
        else
            ASSERT_GE(labels.size(), count / 4) << axis;
        for (const std::string& label : labels)
            EXPECT_EQ(std::count(labels.begin(), labels.end(), label), 1) << label;
        // Each label is a night's: its local date, with its time where
        // another night of its day is in the series.
        for (std::size_t i = 0; i < series.nights.size() && count == 12; ++i) {
            const std::string local = runner::LocalMinuteText(series.nights[i].figures.start);
            const bool shared = std::any_of(series.nights.begin(), series.nights.end(), [&](const runner::Night& n) {
                return &n != &series.nights[i] && runner::LocalMinuteText(n.figures.start).substr(0, 10) ==
                                                      local.substr(0, 10);
            });
            EXPECT_EQ(labels[i], shared ? local.substr(0, 16) : local.substr(0, 10)) << i;
        }
    }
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

// The frame times' axis begins at a value it names: frames of 2.03 to 7.2 ms
// once had ticks at 3 to 7 alone, and the bulk of them lay left of any
// label. Each row: a run's frames between these times.
TEST(FrameHistogram, NamesTheTimeItsAxisBeginsAt)
{
    struct Row {
        std::uint64_t fastest, slowest;  ///< ns
        const char* first;               ///< the first tick's label
    };
    for (const Row& row : {Row{2'029'000, 7'180'000, "2"}, Row{2'950'000, 3'520'000, "2.9"},
                           Row{30'000, 5'000'000, "0.02"},
                           // Its first bin begins just below 2 ms.
                           Row{2'000'000, 2'200'000, "1.95"}}) {
        runner::RunStory story;
        for (int i = 0; i < 100; ++i)
            story.frameTimes.Add(row.fastest + (row.slowest - row.fastest) * static_cast<std::uint64_t>(i) / 99);
        const std::string svg = runner::FrameHistogram(story);
        const std::regex label(R"re(<text x="([0-9.]+)" y="200.0" text-anchor="middle">([^<]*)</text>)re");
        std::smatch first;
        ASSERT_TRUE(std::regex_search(svg, first, label)) << svg;
        EXPECT_EQ(first[2].str(), row.first) << svg;
        EXPECT_NEAR(std::stod(first[1]), runner::kChartLeft, 0.1) << "the first label is at the axis's left end";
    }
}

// The frames of every run lie on the plot, however far the slowest is from
// the fastest, and frames all of one time still have a width to be seen.
TEST(FramesChart, DrawsEveryRunsFramesWithinThePlot)
{
    struct Row {
        const char* label;
        std::uint64_t fastestA, fastestB;  ///< ns; each run's slowest is twice it
    };
    for (const Row& row : {Row{"apart", 1'000'000, 10'000'000}, Row{"alike", 2'000'000, 2'000'000}}) {
        runner::Comparison comparison;
        for (const auto& [label, fastest] : {std::pair{"A", row.fastestA}, std::pair{"B", row.fastestB}}) {
            runner::ComparedSide run;
            run.label = label;
            runner::Histogram& frames = run.story.times.calls[tresko::Index(tresko::Function::DIO_StreamFrame)];
            for (std::uint64_t i = 0; i <= 100; ++i)
                frames.Add(row.fastestA == row.fastestB ? fastest : fastest + fastest * i / 100);
            comparison.runs.push_back(std::move(run));
        }
        const std::string svg = runner::OverlaidFrames(comparison);
        std::vector<double> xs;
        const std::regex polyline(R"re(<polyline points="([0-9., -]+)")re");
        for (auto it = std::sregex_iterator(svg.begin(), svg.end(), polyline); it != std::sregex_iterator(); ++it) {
            std::istringstream in((*it)[1].str());
            for (std::string pair; in >> pair;)
                xs.push_back(std::stod(pair.substr(0, pair.find(','))));
        }
        ASSERT_FALSE(xs.empty()) << row.label << "\n" << svg;
        const auto [least, most] = std::minmax_element(xs.begin(), xs.end());
        EXPECT_GE(*least, runner::kChartLeft - 0.5) << row.label;
        EXPECT_LE(*most, runner::kChartLeft + runner::kPlotWidth + 0.5) << row.label;
        EXPECT_GT(*most - *least, 1) << row.label;
    }
}

}  // namespace
