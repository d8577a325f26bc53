#include "HistoryCharts.h"

#include "Chart.h"
#include "Comparison.h"
#include "RunCharts.h"
#include "SummaryText.h"
#include "TimeText.h"
#include "Wording.h"
#include "Words.h"

#include <algorithm>
#include <cmath>

namespace runner {

namespace {

using chart::Canvas;
using chart::Scale;

constexpr double kPlotRight = kChartLeft + kPlotWidth;

// A night's value of a measure with its 95 % interval, in the measure's
// own unit (a share, or milliseconds).
struct Point {
    double value = 0, low = 0, high = 0;
};

// Unlike ValueOf, this gives times in plain milliseconds, since the logarithm is left to the
// panel's scale.
std::optional<Point> PointOf(const Night& night, const Measure& measure)
{
    const RunFigures& f = night.figures;
    if (!measure.call) {
        if (f.passes == 0)
            return std::nullopt;
        const Estimate rate = stats::WilsonInterval(f.failed, f.passes);
        return Point{rate.value, rate.low, rate.high};
    }
    const std::optional<OkCalls>* ok = f.OkOf(*measure.call);
    // Both the pointer and the optional behind it must be set before the quantiles are read. Index
    // 0 is the median; any other quantile reads index 1, the 99th percentile.
    const auto& figure = ok && *ok ? (*ok)->quantiles[measure.quantile.q == kMedian.q ? 0 : 1] : std::nullopt;
    // Written as a negation so that NaN is refused too; zero or less has no place on a logarithmic
    // scale.
    if (!figure || !(figure->ms > 0))
        return std::nullopt;
    // Without an interval the point stands for itself, and the band narrows to nothing there.
    const auto within = Within95(*figure);
    return Point{figure->ms, within ? within->low : figure->ms, within ? within->high : figure->ms};
}

// One measure over the nights: its points and their band; gives the bottom.
double Panel(Canvas& canvas, const Scale& x, const Series& series, const Measure& measure, const char* title,
             const char* colour, double top)
{
    const double height = 150, bottom = top + height;
    std::vector<double> xs, values, lows, highs;
    std::vector<std::size_t> nights;
    for (std::size_t i = 0; i < series.nights.size(); ++i) {
        if (const auto point = PointOf(series.nights[i], measure)) {
            xs.push_back(x(static_cast<double>(i)));
            values.push_back(point->value);
            lows.push_back(point->low);
            highs.push_back(point->high);
            nights.push_back(i);
        }
    }
    canvas.Title(kChartLeft, top - 12, title);
    if (values.empty()) {
        canvas.Text(kChartLeft, top + 14, "none recorded");
        return top + 24;
    }
    const double lowest = *std::min_element(lows.begin(), lows.end());
    const double highest = *std::max_element(highs.begin(), highs.end());
    Scale y = Scale::Linear(0, std::max(highest, 1e-9) * 1.1, bottom, top);
    std::vector<chart::Tick> ticks;
    if (measure.call) {
        const double low = std::max(lowest, 1e-6) / 1.1, high = std::max(highest * 1.1, low * 1.5);
        y = Scale::Logarithmic(low, high, bottom, top);
        ticks = chart::MsTicks(low, high);
    } else {
        for (chart::Tick tick : chart::NumberTicks(0, highest * 100 * 1.1)) {
            tick.value /= 100;
            tick.label += " %";
            ticks.push_back(tick);
        }
    }
    canvas.GridAcross(y, ticks, kChartLeft, kPlotRight);
    std::vector<double> bandLow, bandHigh;
    std::vector<std::pair<double, double>> line;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        bandLow.push_back(y(lows[i]));
        bandHigh.push_back(y(highs[i]));
        line.emplace_back(xs[i], y(values[i]));
    }
    canvas.Band(xs, bandLow, bandHigh, colour);
    canvas.Polyline(line, colour);
    canvas.Group("nights");
    for (std::size_t i = 0; i < xs.size(); ++i) {
        const Night& night = series.nights[nights[i]];
        const std::string shown = measure.call ? WithInterval(MsText(values[i]) + " ms", MsText(lows[i]), MsText(highs[i]))
                                               : WithInterval(Percent(values[i]), Percent(lows[i]), Percent(highs[i]));
        canvas.Circle(xs[i], y(values[i]), 3, colour, night.file + ", " + LocalMinuteText(night.figures.start) + ": " + shown);
    }
    canvas.EndGroup();
    return bottom;
}

// How far apart, in pixels, slanted labels of the nights can stand.
constexpr double kLabelsApart = 15;

// Each night as its axis names it: its local date, and its time where
// another night of the series fell on that day (to the second where two
// began in one minute, and with its file where in one second), so that no
// two nights share a name.
std::vector<std::string> NightNames(const Series& series)
{
    std::vector<std::string> local, names;
    for (const Night& night : series.nights)
        local.push_back(LocalTimeText(night.figures.start));
    for (std::size_t i = 0; i < local.size(); ++i) {
        // "2026-01-16", "2026-01-16 21:00", "2026-01-16 21:00:05" of
        // "2026-01-16 21:00:05.123 +01:00".
        std::string name;
        for (const std::size_t length : {10u, 16u, 19u}) {
            name = local[i].substr(0, length);
            const bool shared = std::any_of(local.begin(), local.end(), [&](const std::string& other) {
                return &other != &local[i] && other.compare(0, length, name) == 0;
            });
            if (!shared)
                break;
            if (length == 19)
                name += " " + series.nights[i].file;
        }
        names.push_back(name);
    }
    return names;
}

}  // namespace

std::string NightsChart(const Series& series)
{
    const double count = static_cast<double>(series.nights.size());
    const Scale x = count > 1 ? Scale::Linear(0, count - 1, kChartLeft + 8, kPlotRight - 8)
                              : Scale::Linear(-1, 1, kChartLeft, kPlotRight);
    Canvas canvas(kChartWidth, "The nights of " + series.Name());
    const Measure frame{tresko::Function::DIO_StreamFrame, kMedian};
    const double top = 40;
    double at = Panel(canvas, x, series, Measure{}, "Failure rate (95 % interval)", chart::SeriesColour(5), top);
    at = Panel(canvas, x, series, frame, "DIO_StreamFrame median in ms (95 % interval)", chart::SeriesColour(1), at + 44);
    at = Panel(canvas, x, series, Measure{tresko::Function::DIO_StreamFrame, kP99},
               "DIO_StreamFrame 99th percentile in ms (95 % interval)", chart::SeriesColour(6), at + 44);
    // The nights along the bottom, a tick each, named as often as their
    // labels fit side by side, slanted.
    canvas.Group("night-axis");
    const std::vector<std::string> names = NightNames(series);
    const double apart = count > 1 ? x(1) - x(0) : kPlotWidth;
    const std::size_t every = static_cast<std::size_t>(std::ceil(kLabelsApart / apart));
    for (std::size_t i = 0; i < series.nights.size(); ++i) {
        const double cx = x(static_cast<double>(i));
        canvas.Line(cx, at, cx, at + 4, "#8c959f");
        if (i % every == 0)
            canvas.SlantedText(cx + 3, at + 14, names[i]);
    }
    canvas.EndGroup();
    // Changes between the night before and the first after; the setup's.
    const auto between = [&](std::size_t night) { return x(static_cast<double>(night) - 0.5); };
    for (const SetupChange& setup : series.setupChanges) {
        canvas.Group("setup-change");
        canvas.Line(between(setup.night), top - 20, between(setup.night), at, "#57606a", 1, "2 3");
        canvas.Text(between(setup.night) + 4, top - 24, BriefWords(setup), "start", "#57606a");
        canvas.EndGroup();
    }
    // A step is marked at its night, a possible one lighter; a drift has no
    // night and is said in the list of changes.
    for (const Change& change : series.changes) {
        if (change.kind != Change::Kind::Step)
            continue;
        const char* colour = change.clear ? "#cf222e" : "#bf8700";
        canvas.Group(change.clear ? "change" : "possible-change");
        canvas.Line(between(change.night), top - 20, between(change.night), at, colour, change.clear ? 2 : 1, "6 3");
        canvas.Circle(between(change.night), top - 20, 4, colour, Words(change, series));
        canvas.EndGroup();
    }
    // A night that stands out: a light column over the panels, and a mark
    // above them that says how.
    for (const StandoutNight& standout : series.standouts) {
        const double cx = x(static_cast<double>(standout.night));
        const double half = std::max(4.0, std::min(12.0, apart / 2));
        canvas.Group("standout");
        canvas.Rect(cx - half, top - 14, 2 * half, at - (top - 14), "#bf870026");
        canvas.Circle(cx, top - 14, 5, "#bf8700", Words(standout, series));
        canvas.EndGroup();
    }
    // Nights that hung or crashed, on the time axis above the panels.
    for (const TroubleEvent& event : series.troubles) {
        canvas.Group("trouble");
        for (const std::size_t night : event.nights) {
            const double cx = x(static_cast<double>(night));
            canvas.Line(cx, top - 30, cx, at, "#cf222e", 1, "1 3");
            canvas.Circle(cx, top - 30, 4, "#82071e", series.nights[night].file + ": " +
                                                          EndingBrief(series.nights[night].figures));
        }
        canvas.EndGroup();
    }
    return canvas.Svg(at + 100);
}

}  // namespace runner
