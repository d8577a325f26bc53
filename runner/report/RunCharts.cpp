/*
 * Turns a run's story, or several runs compared, into chart markup on a Canvas. The time-line
 * stacks three panels over one shared time scale: each panel draws at the top it is given and
 * returns its bottom, which places the next panel and finally sets the height of the whole chart.
 * Positions are absolute and y grows downwards, so the scales for values run from bottom to top.
 * The two frame charts stand alone, reading histograms in nanoseconds and drawing them on a
 * logarithmic axis in milliseconds. Where there is nothing to draw, a short paragraph is returned
 * instead of a chart.
 */
#include "RunCharts.h"

#include "Chart.h"
#include "Lists.h"
#include "Printf.h"
#include "SummaryText.h"
#include "TimeText.h"
#include "Wording.h"

#include <algorithm>
#include <cmath>

namespace runner {

namespace {

using chart::Canvas;
using chart::Scale;
using streamtest::Printf;

constexpr double kPlotRight = kChartLeft + kPlotWidth;

// Where on the time axis an interval's middle lies.
double Middle(const Scale& x, const TimelinePoint& p, TimePoint start)
{
    const auto at = [&](TimePoint t) { return std::chrono::duration<double>(t - start).count(); };
    // The scale is linear, so the mean of the two drawn ends is where the interval's middle time
    // falls.
    return (x(at(p.start)) + x(at(p.end))) / 2;
}

// Passes per interval, the failed ones in red on top; gives the bottom.
double PassesPanel(Canvas& canvas, const Scale& x, const RunStory& story, TimePoint start, double top)
{
    const double height = 110, bottom = top + height;
    // Starts at 1 so that the scale below has a height even when no interval holds a pass.
    std::uint64_t most = 1;
    for (const TimelinePoint& p : story.timeline)
        most = std::max(most, p.passes);
    canvas.Title(kChartLeft, top - 12, "Passes per interval (failed in red)");
    canvas.Text(kChartLeft - 6, top + 4, std::to_string(most), "end");
    canvas.Text(kChartLeft - 6, bottom, "0", "end");
    const Scale y = Scale::Linear(0, static_cast<double>(most), bottom, top);
    const auto at = [&](TimePoint t) { return std::chrono::duration<double>(t - start).count(); };
    for (const TimelinePoint& p : story.timeline) {
        // At least one unit wide, so that a short interval in a long run can still be seen and
        // pointed at.
        const double x0 = x(at(p.start)), x1 = std::max(x(at(p.end)), x0 + 1.0);
        // The subtraction is unsigned and relies on failed never exceeding passes. The red bar
        // then stands on this height: with 200 the most and 50 of 200 failed, green takes 82.5 of
        // the 110 units and red the 27.5 above.
        const double ok = y(static_cast<double>(p.passes - p.failed));
        const std::string tip = PassRange(p.firstPass, p.lastPass) + ": " + std::to_string(p.passes - p.failed) +
                                " OK, " + std::to_string(p.failed) + " failed";
        canvas.Rect(x0, ok, x1 - x0, bottom - ok, "#8fd19e", tip);
        if (p.failed > 0) {
            // One failed pass still shows, a sliver on top.
            const double shown = std::max(bottom - y(static_cast<double>(p.failed)), 1.5);
            canvas.Rect(x0, ok - shown, x1 - x0, shown, "#cf222e", tip);
        }
    }
    return bottom;
}

// How many of a pass's failures were at step.
std::uint64_t FailuresAt(const records::PassRecord& pass, const std::string& step)
{
    // A pass that failed twice at one step counts twice here, so this counts failures, not passes.
    return static_cast<std::uint64_t>(
        std::count_if(pass.failures.begin(), pass.failures.end(), [&](const Failure& f) { return f.step == step; }));
}

// Seconds from the run's start to t, within the run.
double Elapsed(TimePoint t, TimePoint start, double span)
{
    return std::clamp(std::chrono::duration<double>(t - start).count(), 0.0, span);
}

// Failing passes, a row for each step that had failures: each pass the
// report keeps whole at its own start, and the failures an interval counts
// beyond those (passes not kept whole) as a block over the interval, since
// they could have come anywhere in it; gives the bottom.
double StepsPanel(Canvas& canvas, const Scale& x, const RunStory& story, TimePoint start, double top)
{
    // Rows keep the order in which steps are first met: the intervals' steps, then those that only
    // a kept pass names. The list holds each step once.
    std::vector<std::string> steps;
    const auto add = [&](const std::string& step) {
        if (std::find(steps.begin(), steps.end(), step) == steps.end())
            steps.push_back(step);
    };
    for (const TimelinePoint& p : story.timeline) {
        for (const auto& [step, times] : p.failuresByStep)
            add(step);
    }
    // A failing pass may lie after the last interval, as in a run cut short, and then no interval
    // names its step.
    for (const records::PassRecord& pass : story.failingPasses) {
        for (const Failure& f : pass.failures)
            add(f.step);
    }
    // The scale's upper end is the run's length in seconds, as TimeLine set it.
    const double row = 24, span = x.High();
    canvas.Title(kChartLeft, top - 12, "Failing passes by step (a block: passes counted, not kept whole)");
    if (steps.empty())
        canvas.Text(kChartLeft, top + 14, "none");
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::string& step = steps[i];
        // The middle of the row: 12 below top for the first step, 36 for the second.
        const double y = top + row * (static_cast<double>(i) + 0.5);
        canvas.Text(kChartLeft - 6, y + 4, step, "end");
        canvas.Line(kChartLeft, y, kPlotRight, y, "#eaeef2");
        // The blocks go in before the circles, so that a kept pass inside a block is drawn over it
        // and not hidden.
        canvas.Group("counted-failures");
        for (const TimelinePoint& p : story.timeline) {
            const auto found = p.failuresByStep.find(step);
            if (found == p.failuresByStep.end())
                continue;
            // Failures that get a circle of their own are taken off the interval's count, so that
            // none is shown twice: 12 counted with 5 kept leaves a block for 7 more.
            std::uint64_t kept = 0;
            for (const records::PassRecord& pass : story.failingPasses) {
                if (pass.number >= p.firstPass && pass.number <= p.lastPass)
                    kept += FailuresAt(pass, step);
            }
            // Besides leaving out empty blocks, this keeps the unsigned subtraction in the tip
            // from wrapping round.
            if (found->second <= kept)
                continue;
            const double x0 = x(Elapsed(p.start, start, span)), x1 = std::max(x(Elapsed(p.end, start, span)), x0 + 2.0);
            canvas.Rect(x0, y - 5, x1 - x0, 10, "#ffc1c0",
                        std::to_string(found->second - kept) + " more at " + step + " in " +
                            PassRange(p.firstPass, p.lastPass) + ", counted, not kept whole");
        }
        canvas.EndGroup();
        canvas.Group("failing-pass");
        // A pass that failed at several steps gets a circle in each of their rows, and each
        // circle's tip lists only that row's failures.
        for (const records::PassRecord& pass : story.failingPasses) {
            if (FailuresAt(pass, step) == 0)
                continue;
            std::vector<std::string> texts;
            for (const Failure& f : pass.failures) {
                if (f.step == step)
                    texts.push_back(f.text);
            }
            canvas.Circle(x(Elapsed(pass.start, start, span)), y, 3.5, "#cf222e",
                          "pass " + std::to_string(pass.number) + ", " + LocalTimeText(pass.start) + ": " + step + ": " +
                              Joined(texts, ", "),
                          0.8);
        }
        canvas.EndGroup();
    }
    // Without any step one row's height is still taken, for the word "none".
    return top + row * static_cast<double>(std::max<std::size_t>(steps.size(), 1));
}

// Each call's median (solid) and 99th percentile (dashed), on a logarithmic
// scale of milliseconds, with a legend; gives the bottom.
double TimesPanel(Canvas& canvas, const Scale& x, const RunStory& story, TimePoint start, double top)
{
    const double height = 200, bottom = top + height;
    // Starting values that any real time replaces, so the first call found sets both.
    double lowest = 1e300, highest = 0;
    for (const TimelinePoint& p : story.timeline) {
        for (const auto& call : p.calls) {
            if (call) {
                lowest = std::min({lowest, call->first, call->second});
                highest = std::max({highest, call->first, call->second});
            }
        }
    }
    // A logarithm needs a value above zero, so a time of 0 ms is taken as 0.0001 for the range.
    lowest = std::max(lowest, 1e-4);
    // At least a factor of ten apart, so the axis spans a whole decade or more. Times from 0.3 to
    // 4.2 ms give decades -1 and 1, an axis from 0.1 to 10 ms.
    highest = std::max(highest, lowest * 10);
    const int decadeLow = static_cast<int>(std::floor(std::log10(lowest)));
    const int decadeHigh = static_cast<int>(std::ceil(std::log10(highest)));
    const Scale y = Scale::Logarithmic(std::pow(10.0, decadeLow), std::pow(10.0, decadeHigh), bottom, top);
    canvas.Title(kChartLeft, top - 12, "Call times in ms: median (solid) and 99th percentile (dashed)");
    canvas.GridAcross(y, chart::DecadeTicks(decadeLow, decadeHigh), kChartLeft, kPlotRight);
    canvas.Group("time-axis");
    canvas.GridDown(x, chart::ElapsedTicks(x.High()), top, bottom);
    canvas.EndGroup();
    double legendX = kChartLeft, legendY = bottom + 34;
    for (const tresko::Function function : tresko::kFunctions) {
        // The colour follows the call's index, not its place in the legend, so a call keeps its
        // colour in every run, whichever others have no times.
        const std::size_t i = tresko::Index(function);
        const std::string name(tresko::Name(function));
        std::vector<std::pair<double, double>> median, p99;
        canvas.Group("call");
        for (const TimelinePoint& p : story.timeline) {
            // An interval without times for this call adds no point, and the lines run straight on
            // from the point before to the one after.
            if (!p.calls[i])
                continue;
            const double at = Middle(x, p, start);
            median.emplace_back(at, y(p.calls[i]->first));
            p99.emplace_back(at, y(p.calls[i]->second));
            canvas.Circle(at, y(p.calls[i]->first), 2, chart::SeriesColour(i),
                          name + ": median " + MsText(p.calls[i]->first) + " ms, p99 " + MsText(p.calls[i]->second) +
                              " ms (" + PassRange(p.firstPass, p.lastPass) + ")");
        }
        // With a single interval there is one point and no line to see; the circle above is what
        // shows it.
        if (!median.empty()) {
            canvas.Polyline(median, chart::SeriesColour(i));
            canvas.Polyline(p99, chart::SeriesColour(i), 1, "4 3");
        }
        canvas.EndGroup();
        if (median.empty())
            continue;
        // The width is estimated at 24 for the mark and 6.5 for each character: a name of 20 takes
        // 154. One that would pass the right edge starts a new row, 18 lower.
        if (legendX + 24 + 6.5 * static_cast<double>(name.size()) > kChartWidth - kChartRight) {
            legendX = kChartLeft;
            legendY += 18;
        }
        legendX = canvas.Legend(legendX, legendY, chart::SeriesColour(i), name);
    }
    // Depends on how many rows the legend took, so the caller cannot work it out from the panel's
    // fixed height.
    return legendY + 14;
}

}  // namespace

std::string TimeLine(const RunStory& story, TimePoint start, TimePoint end)
{
    if (story.timeline.empty()) {
        const std::string how = HowItEnded(story.figures);
        return "<p>No interval was recorded" + (how.empty() ? std::string(".") : ": " + how + ".") + "</p>";
    }
    // At least a millisecond, so the scale has a width even when end is not after start, and
    // Elapsed gets a valid range to clamp to.
    const double span = std::max(std::chrono::duration<double>(end - start).count(), 0.001);
    const Scale x = Scale::Linear(0, span, kChartLeft, kPlotRight);
    Canvas canvas(kChartWidth, "Time-line of the run");
    // Room above the panels for how the run ended, where it did.
    const double passesTop = 50;
    canvas.Group("time-axis");
    // The 110 must match the height in PassesPanel. The grid is drawn first, so that the bars
    // cover it.
    canvas.GridDown(x, chart::ElapsedTicks(span), passesTop, passesTop + 110);
    canvas.EndGroup();
    const double passesBottom = PassesPanel(canvas, x, story, start, passesTop);
    const double stepsBottom = StepsPanel(canvas, x, story, start, passesBottom + 44);
    const double timesTop = stepsBottom + 44;
    // This is the bottom of the last panel measured from the top of the chart, and so the height
    // of the whole.
    const double height = TimesPanel(canvas, x, story, start, timesTop);
    // How the run ended, where it ended, unless it simply completed: a hang
    // or a crash at the start of the pass it ended (a hang then waited, to
    // the run's end), anything else at the end.
    if (const std::string how = HowItEnded(story.figures); !how.empty()) {
        double at = span;
        const auto& ending = story.figures.ending;
        // The search reads ending unchecked, so it relies on EndedInTrouble holding only where an
        // ending is set.
        if (EndedInTrouble(story.figures)) {
            const auto pass = std::find_if(story.failingPasses.begin(), story.failingPasses.end(),
                                           [&](const records::PassRecord& p) { return p.number == ending->pass; });
            // The report keeps only the first failing passes whole; when the one that ended the
            // run is not among them, the mark stays at the run's end.
            if (pass != story.failingPasses.end())
                at = Elapsed(pass->start, start, span);
        }
        canvas.Group("ending");
        // Reaches down through all three panels; the 200 must match the height in TimesPanel.
        canvas.Line(x(at), 20, x(at), timesTop + 200, "#cf222e", 2, "6 3");
        // The stretch from the hung pass to the run's end is the wait. It is left out when the
        // pass was not found, as the mark is then at the end already.
        if (ending && ending->by == EndedBy::LibraryHung && at < span)
            canvas.Line(x(at), 20, x(span), 20, "#cf222e", 2);
        // The text goes to the side with more room: right of the mark in the left half, left of it
        // in the right half.
        const bool left = x(at) < kChartLeft + kPlotWidth / 2;
        canvas.Text(x(at) + (left ? 4 : -4), 14, how, left ? "start" : "end", "#cf222e");
        canvas.EndGroup();
    }
    return canvas.Svg(height);
}

std::string FrameHistogram(const RunStory& story)
{
    // The code below takes the first bin as the fastest and the last as the slowest, so it needs
    // them in rising order.
    const std::vector<Histogram::Bin> bins = story.frameTimes.Bins();
    if (bins.empty())
        return "<p>No frame was timed.</p>";
    // A bin reaches up to the next one's lowest value.
    const auto high = [&](const Histogram::Bin& bin) { return static_cast<double>(story.frameTimes.HighOf(bin) + 1) / 1e6; };
    // A bin starting at 0 is taken from 1 ns, since a logarithmic axis cannot hold zero.
    const double fastest = std::max(static_cast<double>(bins.front().low), 1.0) / 1e6;
    // At least 2% above the fastest, so that the axis keeps a width when all frames took nearly
    // the same time.
    const double highest = std::max(high(bins.back()), fastest * 1.02);
    // The axis begins at a time it names.
    const std::vector<chart::Tick> ticks = chart::MsTicksFromBelow(fastest, highest);
    const double lowest = ticks.empty() ? fastest : std::min(fastest, ticks.front().value);
    std::uint64_t most = 1;
    for (const Histogram::Bin& bin : bins)
        most = std::max(most, bin.count);
    // Rounded up to a whole decade, and at least one: 3500 calls give 4, an axis to 10000, while a
    // most of 1 gives 0 and is raised to 1.
    const int countDecades = std::max(1, static_cast<int>(std::ceil(std::log10(static_cast<double>(most)))));
    const double top = 24, height = 160, bottom = top + height;
    const Scale x = Scale::Logarithmic(lowest, highest, kChartLeft, kPlotRight);
    const Scale y = Scale::Logarithmic(1, std::pow(10.0, countDecades), bottom, top);
    Canvas canvas(kChartWidth, "Distribution of frame times");
    canvas.Title(kChartLeft, 14, "DIO_StreamFrame calls by time taken (ms, logarithmic; calls, logarithmic)");
    canvas.GridAcross(y, chart::DecadeTicks(0, countDecades), kChartLeft, kPlotRight);
    for (const Histogram::Bin& bin : bins) {
        const double low = std::max(static_cast<double>(bin.low), 1.0) / 1e6;
        const double x0 = x(low), x1 = std::max(x(high(bin)), x0 + 1.0);
        // One call still shows, a sliver above the axis.
        const double barTop = std::min(y(static_cast<double>(bin.count)), bottom - 2);
        // The bar runs to the next bin's lowest value; the tip takes that one nanosecond off
        // again, to name the highest time the bin itself holds.
        canvas.Rect(x0, barTop, x1 - x0, bottom - barTop, "#0969da",
                    MsText(static_cast<double>(bin.low) / 1e6) + " to " + MsText(high(bin) - 1e-6) +
                        " ms: " + std::to_string(bin.count));
    }
    for (const chart::Tick& tick : ticks)
        canvas.Text(x(tick.value), bottom + 16, tick.label, "middle");
    return canvas.Svg(bottom + 40);
}

// All runs share one pair of axes, so the ranges are gathered over every run first and the lines
// drawn in a second pass.
std::string OverlaidFrames(const Comparison& comparison)
{
    double lowest = 1e300, highest = 0, most = 0;
    for (const ComparedRun& run : comparison.runs) {
        const Histogram& frames = run.story.times.Of(tresko::Function::DIO_StreamFrame);
        for (const Histogram::Bin& bin : frames.Bins()) {
            lowest = std::min(lowest, static_cast<double>(bin.low));
            highest = std::max(highest, static_cast<double>(frames.HighOf(bin)));
            // Shares of the run's own calls, not counts, so that runs of different lengths
            // compare: 500 of 10000 and 50 of 1000 both stand at 0.05. Dividing only inside the
            // loop over bins leaves out a run without frames.
            most = std::max(most, static_cast<double>(bin.count) / static_cast<double>(frames.Count()));
        }
    }
    // Still at its starting value when no run had a bin.
    if (highest <= 0)
        return "<p>No frame was timed.</p>";
    const double fastest = std::max(lowest, 1.0) / 1e6, high = std::max(highest / 1e6, fastest * 1.12);
    // The axis begins at a time it names.
    const std::vector<chart::Tick> ticks = chart::MsTicksFromBelow(fastest, high);
    const double low = ticks.empty() ? fastest : std::min(fastest, ticks.front().value);
    const double top = 24, height = 180, bottom = top + height;
    const Scale x = Scale::Logarithmic(low, high, kChartLeft, kPlotRight);
    // Linear up to the greatest share of any run, so the tallest step just touches the top.
    const Scale y = Scale::Linear(0, most, bottom, top);
    Canvas canvas(kChartWidth, "Frame times of each run");
    canvas.Title(kChartLeft, 14, "Share of each run's DIO_StreamFrame calls by time taken (ms, logarithmic)");
    for (std::size_t i = 0; i < comparison.runs.size(); ++i) {
        const Histogram& frames = comparison.runs[i].story.times.Of(tresko::Function::DIO_StreamFrame);
        // The first colour of the series is passed over; line and legend share the one chosen.
        const char* colour = chart::SeriesColour(i + 1);
        std::vector<std::pair<double, double>> steps;
        for (const Histogram::Bin& bin : frames.Bins()) {
            // Already a height on the chart, not the fraction itself.
            const double share = y(static_cast<double>(bin.count) / static_cast<double>(frames.Count()));
            const double from = x(static_cast<double>(std::max<std::uint64_t>(bin.low, 1)) / 1e6);
            const double to = x(static_cast<double>(frames.HighOf(bin) + 1) / 1e6);
            // Each bin is drawn up from the axis, across and down again, so that a gap between
            // bins shows as a line along the axis and not as a slope.
            steps.insert(steps.end(), {{from, bottom}, {from, share}, {to, share}, {to, bottom}});
        }
        canvas.Polyline(steps, colour);
        // Entries stand at fixed steps of 90 in one row, below the axis labels. A run without
        // frames is still named here, though its line has no points.
        canvas.Legend(kChartLeft + 90.0 * static_cast<double>(i), bottom + 43, colour, comparison.runs[i].label);
    }
    for (const chart::Tick& tick : ticks)
        canvas.Text(x(tick.value), bottom + 16, tick.label, "middle");
    return canvas.Svg(bottom + 60);
}

}  // namespace runner
