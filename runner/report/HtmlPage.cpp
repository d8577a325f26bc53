#include "HtmlPage.h"

#include "FrameRate.h"
#include "Lists.h"
#include "Console.h"
#include "Printf.h"
#include "Text.h"
#include "SummaryText.h"
#include "Wording.h"
#include "TimeText.h"

#include <kainjow/mustache.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

namespace runner {

namespace {

using kainjow::mustache::data;
using kainjow::mustache::mustache;
using records::Json;
using streamtest::Printf;
using Clock = std::chrono::system_clock;

// How both pages start, and how they look; {{...}} is escaped.
constexpr char kHead[] = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>stream-test: {{headline}}</title>
<style>
body { font: 14px/1.45 system-ui, "Segoe UI", Roboto, Arial, sans-serif; color: #1f2328; margin: 24px auto;
       max-width: 1000px; padding: 0 16px; }
h1 { font-size: 21px; margin-bottom: 4px; }
h2 { font-size: 16px; margin-top: 32px; border-bottom: 1px solid #d0d7de; padding-bottom: 4px; }
table { border-collapse: collapse; margin: 8px 0; }
th, td { padding: 3px 12px 3px 0; text-align: right; vertical-align: top; }
th:first-child, td:first-child, .text { text-align: left; }
th { font-weight: 600; border-bottom: 1px solid #d0d7de; }
.facts th { text-align: left; border: none; font-weight: normal; color: #59636e; white-space: nowrap; }
.note { background: #fff8c5; border: 1px solid #d4a72c66; padding: 8px 12px; border-radius: 6px; }
.bad { color: #cf222e; }
.ok { color: #1a7f37; }
pre { background: #f6f8fa; padding: 8px 12px; border-radius: 6px; overflow-x: auto; margin: 6px 0 12px; }
details summary { cursor: pointer; padding: 2px 0; }
svg { display: block; margin: 8px 0; }
svg text { font: 11px system-ui, "Segoe UI", Roboto, Arial, sans-serif; fill: #59636e; }
svg .title { font-weight: 600; fill: #1f2328; }
</style>
</head>
<body>
<h1>stream-test: {{headline}}</h1>
)";

// The page of a run, after the head; {{{...}}} is the program's own SVG.
constexpr char kTemplate[] = R"(<p>{{board}}</p>
<table class="facts">
{{#facts}}<tr><th>{{name}}</th><td class="text">{{value}}</td></tr>
{{/facts}}</table>
{{#cutShort}}<p class="note">The report has no last record: the run was cut short (killed, or its machine stopped)
after {{.}}.</p>{{/cutShort}}
{{#trouble}}<p class="note bad">{{text}}</p>
<pre>{{log}}</pre>{{/trouble}}

<h2>Summary</h2>
<p><b>{{passes}}</b>: <span class="ok">{{ok}} OK</span>, <span class="bad">{{failed}} failed</span>.
Longest run of OK passes: {{longest}}.</p>
{{#hasFailures}}<table>
<tr><th>Step</th><th class="text">Failure</th><th>Times</th><th>First pass</th><th>Last pass</th></tr>
{{#failures}}<tr><td>{{step}}</td><td class="text">{{text}}</td><td>{{times}}</td><td>{{first}}</td><td>{{last}}</td></tr>
{{/failures}}</table>{{/hasFailures}}
{{^hasFailures}}<p>No failures.</p>{{/hasFailures}}
<table>
<tr><th>Call times in ms</th><th>calls</th><th>min</th><th>median</th><th>mean</th><th>stddev</th><th>max</th><th>p99</th></tr>
{{#calls}}<tr><td>{{name}}</td><td>{{count}}</td><td>{{min}}</td><td>{{median}}</td><td>{{mean}}</td><td>{{stddev}}</td><td>{{max}}</td><td>{{p99}}</td></tr>
{{/calls}}</table>
{{#bound}}<p>{{.}}</p>{{/bound}}
{{#notRecorded}}<p>{{.}}</p>{{/notRecorded}}
<p>Frame transfer in MB/s (MB = 10<sup>6</sup> bytes): {{rates}}</p>

<h2>Time-line</h2>
{{{timeline}}}

<h2>Frame times</h2>
{{{histogram}}}

<h2>Failing passes</h2>
{{#passList}}<details><summary>pass {{number}} &middot; {{start}} &middot; {{outcome}} &middot; {{failures}}</summary>
<table>
<tr><th>Call</th><th>Result</th><th>ms</th></tr>
{{#calls}}<tr><td>{{name}}</td><td>{{result}}</td><td>{{ms}}</td></tr>
{{/calls}}</table>
<pre>{{log}}</pre></details>
{{/passList}}{{^passList}}<p>None.</p>{{/passList}}
{{#morePasses}}<p>And {{.}} more failing passes: the report holds them all.</p>{{/morePasses}}
</body>
</html>
)";

// The page of runs compared, after the head.
constexpr char kComparisonTemplate[] = R"(<table>
<tr><th>Run</th><th class="text">Report</th><th class="text">Board</th><th class="text">Driver</th><th class="text">Host</th><th class="text">Start</th><th>Length</th><th>Passes</th><th>Failed</th><th>Failure rate (95 %)</th></tr>
{{#runs}}<tr><td><b>{{label}}</b></td><td class="text">{{path}}{{#differs}}<br><span class="bad">{{.}}</span>{{/differs}}</td><td class="text">{{board}}</td><td class="text" title="{{driverPath}}">{{driver}}</td><td class="text">{{host}}</td><td class="text">{{start}}</td><td>{{length}}</td><td>{{passes}}</td><td>{{failed}}</td><td class="text">{{rate}}</td></tr>
{{/runs}}</table>

<h2>Verdicts</h2>
<p>{{levels}}.</p>
<ul>
{{#verdicts}}<li class="{{class}}">{{text}}</li>
{{/verdicts}}</ul>
{{#notes}}<p class="note">{{.}}.</p>
{{/notes}}<p class="note">{{method}}</p>

<h2>Failures</h2>
{{#hasKinds}}<table>
<tr><th>Step</th><th class="text">Failure</th>{{#labels}}<th>{{.}}</th>{{/labels}}</tr>
{{#kinds}}<tr><td>{{step}}</td><td class="text">{{text}}</td>{{#times}}<td>{{.}}</td>{{/times}}</tr>
{{/kinds}}</table>{{/hasKinds}}{{^hasKinds}}<p>No failures in any run.</p>{{/hasKinds}}

<h2>Times of the calls that worked, in ms</h2>
<table>
<tr><th>Call</th>{{#labels}}<th>{{.}} (95 %)</th>{{/labels}}{{#otherLabels}}<th>{{.}}/A</th>{{/otherLabels}}</tr>
{{#quantiles}}<tr><td>{{name}}</td>{{#values}}<td>{{.}}</td>{{/values}}{{#ratios}}<td>{{.}}</td>{{/ratios}}</tr>
{{/quantiles}}</table>

<h2>Frame times</h2>
{{{frames}}}
</body>
</html>
)";

constexpr double kWidth = 960, kLeft = 140, kRight = 24;
constexpr double kPlotWidth = kWidth - kLeft - kRight;

// One colour per library call, as in the legend.
constexpr const char* kCallColours[] = {"#8250df", "#0969da", "#57606a", "#1a7f37", "#bf8700", "#cf222e", "#e16f24"};

std::string Escape(const std::string& text)
{
    return kainjow::mustache::html_escape(text);
}

// Elapsed time on the axis: "0.5 s" while ticks are under a second apart,
// then "0:30", "12:30", "1:02:03".
std::string Elapsed(double seconds, double step)
{
    if (step < 1.0)
        return Printf("%g s", std::round(seconds * 10) / 10);
    return SpanText(std::chrono::seconds(static_cast<long long>(std::llround(seconds))));
}

// A value on a logarithmic axis of milliseconds: "0.001", "10", "1000".
std::string AxisMs(double ms)
{
    return Printf("%g", ms);
}

// A step between ticks that gives at most eight of them over span.
double TickStep(double span)
{
    for (const double step : {0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 900.0,
                              1800.0, 3600.0, 7200.0, 10800.0, 21600.0, 43200.0, 86400.0}) {
        if (span / step <= 8)
            return step;
    }
    return std::ceil(span / 8 / 86400.0) * 86400.0;
}

class TimeAxis {
public:
    TimeAxis(Clock::time_point start, Clock::time_point end)
        : start_(start), span_(std::max(std::chrono::duration<double>(end - start).count(), 0.001))
    {
    }
    double X(Clock::time_point t) const
    {
        return kLeft + std::chrono::duration<double>(t - start_).count() / span_ * kPlotWidth;
    }
    double Span() const { return span_; }
    // Grid lines from top to bottom, and the labels under bottom.
    std::string Grid(double top, double bottom) const
    {
        std::string svg;
        const double step = TickStep(span_);
        for (double s = 0; s <= span_ + 1e-9; s += step) {
            const double x = kLeft + s / span_ * kPlotWidth;
            svg += Printf(R"(<line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" stroke="#eaeef2"/>)", x, top, x, bottom);
            svg += Printf(R"(<text x="%.1f" y="%.1f" text-anchor="middle">%s</text>)", x, bottom + 14,
                          Elapsed(s, step).c_str());
        }
        return svg;
    }

private:
    Clock::time_point start_;
    double span_;
};

std::string TimeLine(const RunStory& story, Clock::time_point start, Clock::time_point end)
{
    const std::vector<TimelinePoint>& intervals = story.timeline;
    if (intervals.empty()) {
        const std::string how = HowItEnded(story.figures);
        return "<p>No interval was recorded" + (how.empty() ? std::string(".") : ": " + Escape(how) + ".") + "</p>";
    }
    const TimeAxis axis(start, end);
    std::string body;

    // Passes per interval, the failed ones in red on top.
    const double passesTop = 28, passesHeight = 110;
    std::uint64_t most = 1;
    for (const TimelinePoint& p : intervals)
        most = std::max(most, p.passes);
    body += Printf(R"(<text class="title" x="%.0f" y="16">Passes per interval (failed in red)</text>)", kLeft);
    body += Printf(R"(<text x="%.0f" y="%.1f" text-anchor="end">%llu</text><text x="%.0f" y="%.1f" text-anchor="end">0</text>)",
                   kLeft - 6, passesTop + 4, static_cast<unsigned long long>(most), kLeft - 6,
                   passesTop + passesHeight);
    for (const TimelinePoint& p : intervals) {
        const double x0 = axis.X(p.start), x1 = std::max(axis.X(p.end), x0 + 1.0);
        const double total = passesHeight * static_cast<double>(p.passes) / static_cast<double>(most);
        const double failed = passesHeight * static_cast<double>(p.failed) / static_cast<double>(most);
        const std::string tip = Printf("passes %llu to %llu: %llu OK, %llu failed",
                                       static_cast<unsigned long long>(p.firstPass),
                                       static_cast<unsigned long long>(p.lastPass),
                                       static_cast<unsigned long long>(p.passes - p.failed),
                                       static_cast<unsigned long long>(p.failed));
        const double bottom = passesTop + passesHeight;
        body += Printf(R"(<g><title>%s</title><rect x="%.1f" y="%.1f" width="%.1f" height="%.1f" fill="#8fd19e"/>)",
                       tip.c_str(), x0, bottom - (total - failed), x1 - x0, total - failed);
        if (p.failed > 0) {
            const double shown = std::max(failed, 1.5);
            body += Printf(R"(<rect x="%.1f" y="%.1f" width="%.1f" height="%.1f" fill="#cf222e"/>)", x0,
                           bottom - (total - failed) - shown, x1 - x0, shown);
        }
        body += "</g>";
    }

    // Failing passes, a row for each step that had failures.
    std::vector<std::string> steps;
    for (const TimelinePoint& p : intervals) {
        for (const auto& [step, times] : p.failuresByStep) {
            if (std::find(steps.begin(), steps.end(), step) == steps.end())
                steps.push_back(step);
        }
    }
    const double stepsTop = passesTop + passesHeight + 44, rowHeight = 24;
    body += Printf(R"(<text class="title" x="%.0f" y="%.1f">Failing passes by step</text>)", kLeft, stepsTop - 12);
    if (steps.empty())
        body += Printf(R"(<text x="%.0f" y="%.1f">none</text>)", kLeft, stepsTop + 14);
    for (std::size_t row = 0; row < steps.size(); ++row) {
        const double y = stepsTop + rowHeight * (static_cast<double>(row) + 0.5);
        body += Printf(R"(<text x="%.0f" y="%.1f" text-anchor="end">%s</text>)", kLeft - 6, y + 4,
                       Escape(steps[row]).c_str());
        body += Printf(R"(<line x1="%.0f" y1="%.1f" x2="%.0f" y2="%.1f" stroke="#eaeef2"/>)", kLeft, y,
                       kLeft + kPlotWidth, y);
        for (const TimelinePoint& p : intervals) {
            const auto found = p.failuresByStep.find(steps[row]);
            if (found == p.failuresByStep.end())
                continue;
            const double x = (axis.X(p.start) + axis.X(p.end)) / 2;
            const double r = 3.0 + 1.5 * std::log2(static_cast<double>(found->second));
            body += Printf(R"(<circle cx="%.1f" cy="%.1f" r="%.1f" fill="#cf222e" fill-opacity="0.75"><title>%s: %llu in passes %llu to %llu</title></circle>)",
                           x, y, r, Escape(steps[row]).c_str(), static_cast<unsigned long long>(found->second),
                           static_cast<unsigned long long>(p.firstPass), static_cast<unsigned long long>(p.lastPass));
        }
    }

    // Each call's median (solid) and 99th percentile (dashed), on a
    // logarithmic scale.
    const double timesTop = stepsTop + rowHeight * static_cast<double>(std::max<std::size_t>(steps.size(), 1)) + 44;
    const double timesHeight = 200;
    double lowest = 1e300, highest = 0;
    for (const TimelinePoint& p : intervals) {
        for (const auto& call : p.calls) {
            if (call) {
                lowest = std::min({lowest, call->first, call->second});
                highest = std::max({highest, call->first, call->second});
            }
        }
    }
    lowest = std::max(lowest, 1e-4);
    highest = std::max(highest, lowest * 10);
    const double decadeLow = std::floor(std::log10(lowest)), decadeHigh = std::ceil(std::log10(highest));
    const auto y = [&](double ms) {
        const double at = (std::log10(std::max(ms, 1e-4)) - decadeLow) / (decadeHigh - decadeLow);
        return timesTop + timesHeight * (1 - at);
    };
    body += Printf(R"(<text class="title" x="%.0f" y="%.1f">Call times in ms: median (solid) and 99th percentile (dashed)</text>)",
                   kLeft, timesTop - 12);
    for (double decade = decadeLow; decade <= decadeHigh; ++decade) {
        const double ms = std::pow(10.0, decade);
        body += Printf(R"(<line x1="%.0f" y1="%.1f" x2="%.0f" y2="%.1f" stroke="#eaeef2"/><text x="%.0f" y="%.1f" text-anchor="end">%s</text>)",
                       kLeft, y(ms), kLeft + kPlotWidth, y(ms), kLeft - 6, y(ms) + 4, AxisMs(ms).c_str());
    }
    body += axis.Grid(timesTop, timesTop + timesHeight);
    double legendX = kLeft;
    double legendY = timesTop + timesHeight + 34;
    for (const tresko::Function function : tresko::kFunctions) {
        const std::size_t i = tresko::Index(function);
        std::string median, p99, dots;
        for (const TimelinePoint& p : intervals) {
            if (!p.calls[i])
                continue;
            const double x = (axis.X(p.start) + axis.X(p.end)) / 2;
            median += Printf("%.1f,%.1f ", x, y(p.calls[i]->first));
            p99 += Printf("%.1f,%.1f ", x, y(p.calls[i]->second));
            dots += Printf(R"(<circle cx="%.1f" cy="%.1f" r="2"><title>%s: median %s ms, p99 %s ms (passes %llu to %llu)</title></circle>)",
                           x, y(p.calls[i]->first), std::string(tresko::Name(function)).c_str(),
                           MsText(p.calls[i]->first).c_str(), MsText(p.calls[i]->second).c_str(),
                           static_cast<unsigned long long>(p.firstPass), static_cast<unsigned long long>(p.lastPass));
        }
        if (median.empty())
            continue;
        body += Printf(R"(<g stroke="%s" fill="%s"><polyline points="%s" fill="none" stroke-width="1.5"/>)",
                       kCallColours[i], kCallColours[i], median.c_str());
        body += Printf(R"(<polyline points="%s" fill="none" stroke-dasharray="4 3"/>%s</g>)", p99.c_str(),
                       dots.c_str());
        const std::string name(tresko::Name(function));
        const double entryWidth = 24 + 6.5 * static_cast<double>(name.size());
        if (legendX + entryWidth > kWidth - kRight) {
            legendX = kLeft;
            legendY += 18;
        }
        body += Printf(R"(<rect x="%.0f" y="%.0f" width="10" height="10" fill="%s"/><text x="%.0f" y="%.0f">%s</text>)",
                       legendX, legendY - 9, kCallColours[i], legendX + 14, legendY, name.c_str());
        legendX += entryWidth;
    }
    // How the run ended, where it ended, unless it simply completed.
    if (const std::string how = HowItEnded(story.figures); !how.empty()) {
        const double x = axis.X(end);
        body += Printf(R"(<g class="ending"><line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" stroke="#cf222e" stroke-width="2" stroke-dasharray="6 3"/><text x="%.1f" y="16" text-anchor="end" fill="#cf222e">%s</text></g>)",
                       x, passesTop - 6, x, timesTop + timesHeight, x, Escape(how).c_str());
    }
    const double height = legendY + 14;
    return Printf(R"(<svg xmlns="http://www.w3.org/2000/svg" width="%.0f" height="%.0f" viewBox="0 0 %.0f %.0f" role="img" aria-label="Time-line of the run">)",
                  kWidth, height, kWidth, height) +
           axis.Grid(passesTop, passesTop + passesHeight) + body + "</svg>";
}

// Tick values over lowest..highest ms, all written with the same number of
// decimals: 1, 2 and 5 of each decade over a wide span, else even steps.
std::vector<std::pair<double, std::string>> MsTicks(double lowest, double highest)
{
    std::vector<double> values;
    double step = 0;
    if (highest / lowest > 20) {
        for (double decade = std::pow(10.0, std::floor(std::log10(lowest))); decade <= highest; decade *= 10) {
            for (const double m : {1.0, 2.0, 5.0}) {
                if (decade * m >= lowest && decade * m <= highest)
                    values.push_back(decade * m);
            }
        }
        step = values.empty() ? 1 : values.front();
    } else {
        const double span = highest - lowest;
        const double magnitude = std::pow(10.0, std::floor(std::log10(span / 5)));
        step = magnitude;
        for (const double m : {1.0, 2.0, 5.0, 10.0}) {
            step = magnitude * m;
            if (span / step <= 6)
                break;
        }
        for (double v = std::ceil(lowest / step) * step; v <= highest + step * 1e-9; v += step)
            values.push_back(v);
    }
    const int decimals = std::clamp(static_cast<int>(-std::floor(std::log10(step) + 1e-9)), 0, 6);
    std::vector<std::pair<double, std::string>> ticks;
    for (const double v : values)
        ticks.emplace_back(v, Printf("%.*f", decimals, v));
    return ticks;
}

// The frame call's times: bins on a logarithmic axis of milliseconds, their
// counts on a logarithmic axis too, so that a slow tail of a few frames
// shows beside a bin of thousands.
std::string FrameHistogram(const RunStory& story)
{
    const std::vector<Histogram::Bin> bins = story.frameTimes.Bins();
    if (bins.empty())
        return "<p>No frame was timed.</p>";
    // A bin reaches up to the next one's lowest value.
    const auto high = [&](const Histogram::Bin& bin) { return story.frameTimes.HighOf(bin) + 1; };
    const double lowest = std::max(static_cast<double>(bins.front().low), 1.0) / 1e6;
    const double highest = static_cast<double>(high(bins.back())) / 1e6;
    const double logLow = std::log10(lowest);
    const double logHigh = std::max(std::log10(highest), logLow + 0.01);
    std::uint64_t most = 1;
    for (const Histogram::Bin& bin : bins)
        most = std::max(most, bin.count);
    const double countDecades = std::max(1.0, std::ceil(std::log10(static_cast<double>(most))));
    const double top = 24, height = 160;
    const auto x = [&](double ms) { return kLeft + (std::log10(ms) - logLow) / (logHigh - logLow) * kPlotWidth; };
    const auto y = [&](double count) { return top + height - height * std::log10(count) / countDecades; };
    std::string svg = Printf(R"(<svg xmlns="http://www.w3.org/2000/svg" width="%.0f" height="%.0f" viewBox="0 0 %.0f %.0f" role="img" aria-label="Distribution of frame times">)",
                             kWidth, top + height + 40, kWidth, top + height + 40);
    svg += Printf(R"(<text class="title" x="%.0f" y="14">DIO_StreamFrame calls by time taken (ms, logarithmic; calls, logarithmic)</text>)",
                  kLeft);
    for (double decade = 0; decade <= countDecades; ++decade) {
        const double count = std::pow(10.0, decade);
        svg += Printf(R"(<line x1="%.0f" y1="%.1f" x2="%.0f" y2="%.1f" stroke="#eaeef2"/><text x="%.0f" y="%.1f" text-anchor="end">%.0f</text>)",
                      kLeft, y(count), kLeft + kPlotWidth, y(count), kLeft - 6, y(count) + 4, count);
    }
    for (const Histogram::Bin& bin : bins) {
        const auto [low, count] = bin;
        const double x0 = x(std::max(static_cast<double>(low), 1.0) / 1e6);
        const double x1 = std::max(x(static_cast<double>(high(bin)) / 1e6), x0 + 1.0);
        // One call still shows, a sliver above the axis.
        const double top0 = std::min(y(static_cast<double>(count)), top + height - 2);
        svg += Printf(R"(<rect x="%.1f" y="%.1f" width="%.1f" height="%.1f" fill="#0969da"><title>%s to %s ms: %llu</title></rect>)",
                      x0, top0, x1 - x0, top + height - top0, MsText(static_cast<double>(low) / 1e6).c_str(),
                      MsText(static_cast<double>(high(bin)) / 1e6).c_str(), static_cast<unsigned long long>(count));
    }
    for (const auto& [ms, label] : MsTicks(lowest, highest)) {
        svg += Printf(R"(<text x="%.1f" y="%.1f" text-anchor="middle">%s</text>)", x(ms), top + height + 16,
                      label.c_str());
    }
    return svg + "</svg>";
}

data Fact(const std::string& name, const std::string& value)
{
    data fact;
    fact.set("name", name);
    fact.set("value", value);
    return fact;
}

std::string Render(const char* body, const data& page)
{
    mustache pageTemplate{std::string(kHead) + body};
    if (!pageTemplate.is_valid())
        throw std::logic_error("a page's template: " + pageTemplate.error_message());
    return pageTemplate.render(page);
}

// A text with its control characters shown as the console shows them.
std::string Shown(const std::string& utf8)
{
    return streamtest::Utf16ToUtf8(EscapeControls(streamtest::Utf8ToUtf16(utf8)));
}

std::vector<std::string> Shown(const std::vector<std::string>& lines)
{
    std::vector<std::string> shown;
    for (const std::string& line : lines)
        shown.push_back(Shown(line));
    return shown;
}

// The run's options, in words.
std::string OptionsText(const records::RunOptions& o)
{
    std::vector<std::string> words;
    if (o.count)
        words.push_back(*o.count == 0 ? std::string("passes until stopped") : Plural(*o.count, "pass", "passes"));
    if (o.duration)
        words.push_back("for " + LengthText(*o.duration));
    if (!o.count && !o.duration)
        words.emplace_back("one pass");
    words.push_back(o.timeout.count() == 0 ? std::string("no timeout") : "timeout " + SecondsText(o.timeout));
    words.push_back("intervals of " + SecondsText(o.interval));
    if (o.failFast)
        words.emplace_back("stop at the first failure");
    if (o.allPasses)
        words.emplace_back("every pass kept");
    if (o.verbose)
        words.emplace_back("every log printed");
    if (o.timings)
        words.emplace_back("timings printed");
    return Joined(words, ", ");
}


// Each run's frame times on one logarithmic axis: the share of its frame
// calls in each bin, as a line of its own colour.
std::string OverlaidFrames(const Comparison& comparison)
{
    static constexpr const char* kRunColours[] = {"#0969da", "#cf222e", "#1a7f37", "#8250df", "#bf8700", "#57606a"};
    double lowest = 1e300, highest = 0, most = 0;
    for (const ComparedRun& run : comparison.runs) {
        const Histogram& frames = run.story.times.Of(tresko::Function::DIO_StreamFrame);
        for (const Histogram::Bin& bin : frames.Bins()) {
            lowest = std::min(lowest, static_cast<double>(bin.low));
            highest = std::max(highest, static_cast<double>(frames.HighOf(bin)));
            most = std::max(most, static_cast<double>(bin.count) / static_cast<double>(frames.Count()));
        }
    }
    if (highest <= 0)
        return "<p>No frame was timed.</p>";
    const double logLow = std::log10(std::max(lowest, 1.0) / 1e6);
    const double logHigh = std::max(std::log10(highest / 1e6), logLow + 0.05);
    const double top = 24, height = 180;
    const auto x = [&](double ms) { return kLeft + (std::log10(ms) - logLow) / (logHigh - logLow) * kPlotWidth; };
    std::string svg = Printf(R"(<svg xmlns="http://www.w3.org/2000/svg" width="%.0f" height="%.0f" viewBox="0 0 %.0f %.0f" role="img" aria-label="Frame times of each run">)",
                             kWidth, top + height + 60, kWidth, top + height + 60);
    svg += Printf(R"(<text class="title" x="%.0f" y="14">Share of each run's DIO_StreamFrame calls by time taken (ms, logarithmic)</text>)",
                  kLeft);
    for (std::size_t i = 0; i < comparison.runs.size(); ++i) {
        const Histogram& frames = comparison.runs[i].story.times.Of(tresko::Function::DIO_StreamFrame);
        const char* colour = kRunColours[i % std::size(kRunColours)];
        std::string points;
        for (const Histogram::Bin& bin : frames.Bins()) {
            const double share = static_cast<double>(bin.count) / static_cast<double>(frames.Count());
            const double high = static_cast<double>(frames.HighOf(bin) + 1);
            const double y = top + height - height * share / most;
            points += Printf("%.1f,%.1f %.1f,%.1f %.1f,%.1f %.1f,%.1f ", x(static_cast<double>(std::max<std::uint64_t>(
                                                                                  bin.low, 1)) / 1e6),
                             top + height, x(static_cast<double>(std::max<std::uint64_t>(bin.low, 1)) / 1e6), y,
                             x(high / 1e6), y, x(high / 1e6), top + height);
        }
        svg += Printf(R"(<polyline points="%s" fill="none" stroke="%s" stroke-width="1.5" stroke-opacity="0.85"/>)",
                      points.c_str(), colour);
        svg += Printf(R"(<rect x="%.0f" y="%.0f" width="10" height="10" fill="%s"/><text x="%.0f" y="%.0f">%s</text>)",
                      kLeft + 90.0 * static_cast<double>(i), top + height + 34, colour,
                      kLeft + 90.0 * static_cast<double>(i) + 14, top + height + 43,
                      Escape(comparison.runs[i].label).c_str());
    }
    for (const auto& [ms, label] : MsTicks(std::pow(10.0, logLow), std::pow(10.0, logHigh))) {
        svg += Printf(R"(<text x="%.1f" y="%.1f" text-anchor="middle">%s</text>)", x(ms), top + height + 16,
                      label.c_str());
    }
    return svg + "</svg>";
}

}  // namespace

std::string RenderComparisonPage(const Comparison& comparison)
{
    data page;
    page.set("headline", comparison.Headline());
    data runs{data::type::list};
    data labels{data::type::list}, otherLabels{data::type::list};
    for (std::size_t i = 0; i < comparison.runs.size(); ++i) {
        const ComparedRun& run = comparison.runs[i];
        const RunFigures& f = run.story.figures;
        data row;
        row.set("label", run.label);
        row.set("path", run.path);
        if (!run.differs.empty())
            row.set("differs", run.differs);
        row.set("board", BoardBrief(f.board));
        row.set("driver", DriverBrief(f.setup.driver));
        if (const auto& driver = f.setup.driver)
            row.set("driverPath", driver->path);
        row.set("host", f.setup.host.empty() ? std::string("not recorded") : f.setup.host);
        row.set("start", LocalTimeText(f.start));
        row.set("length", SpanText(std::chrono::duration_cast<std::chrono::seconds>(f.end - f.start)));
        row.set("passes", PassesText(f));
        row.set("failed", std::to_string(f.failed));
        row.set("rate", Percent(run.failureRate.value) + " (" + Percent(run.failureRate.low) + " to " +
                            Percent(run.failureRate.high) + ")");
        runs.push_back(row);
        labels.push_back(data(run.label));
        if (i > 0)
            otherLabels.push_back(data(run.label));
    }
    page.set("runs", runs);
    page.set("labels", labels);
    page.set("otherLabels", otherLabels);

    data verdicts{data::type::list};
    const auto add = [&](const std::string& label, const Verdict& verdict) {
        data item;
        item.set("text", label + ": " + verdict.text);
        item.set("class", verdict.kind == Verdict::Kind::Same ? "ok" : verdict.kind == Verdict::Kind::CannotTell ? "" : "bad");
        verdicts.push_back(item);
    };
    for (const auto& [label, verdict] : comparison.Verdicts())
        add(label, verdict);
    page.set("verdicts", verdicts);
    page.set("levels", comparison.Levels());
    data notes{data::type::list};
    for (const std::string& note : comparison.notes)
        notes.push_back(data(note));
    page.set("notes", notes);
    page.set("method", std::string(Comparison::Method()));

    data kinds{data::type::list};
    for (const KindRow& row : comparison.kinds) {
        data item;
        item.set("step", row.failure.step);
        item.set("text", row.failure.text);
        data times{data::type::list};
        for (const std::uint64_t n : row.times)
            times.push_back(data(std::to_string(n)));
        item.set("times", times);
        kinds.push_back(item);
    }
    page.set("hasKinds", data(!comparison.kinds.empty()));
    page.set("kinds", kinds);

    data quantiles{data::type::list};
    for (const QuantileRow& row : comparison.quantiles) {
        data item;
        item.set("name", row.Name());
        data values{data::type::list}, ratios{data::type::list};
        for (const auto& e : row.perRun) {
            const std::optional<Range> within = e ? Within95(*e) : std::nullopt;
            values.push_back(data(!e        ? std::string("\u2013")
                                  : within ? MsText(e->ms) + " (" + MsText(within->low) + "\u2013" + MsText(within->high) + ")"
                                           : MsText(e->ms)));
        }
        for (std::size_t i = 1; i < row.ratio.size(); ++i)
            ratios.push_back(data(row.ratio[i] ? Printf("%.3f (%.3f\u2013%.3f)", row.ratio[i]->value, row.ratio[i]->low,
                                                        row.ratio[i]->high)
                                               : std::string("\u2013")));
        item.set("values", values);
        item.set("ratios", ratios);
        quantiles.push_back(item);
    }
    page.set("quantiles", quantiles);
    page.set("frames", OverlaidFrames(comparison));
    return Render(kComparisonTemplate, page);
}

std::string RenderPage(const RunStory& story)
{
    const RunFigures& figures = story.figures;
    const records::RunRecord& run = story.run;
    const Clock::time_point start = figures.start;
    const Clock::time_point end = std::max(figures.end, start);

    data page;
    page.set("headline", Headline(figures));
    if (const auto& board = figures.board) {
        BoardFacts shown = *board;
        shown.name = Shown(board->name);
        page.set("board", "Board " + BoardText(shown));
    } else {
        page.set("board", "No board was identified.");
    }

    const Setup& setup = figures.setup;
    data facts{data::type::list};
    facts.push_back(Fact("Program", ProgramText(run.program, setup)));
    if (const auto& driver = setup.driver)
        facts.push_back(Fact("Driver", DriverText(*driver)));
    if (const std::string machine = MachineText(setup); !machine.empty())
        facts.push_back(Fact("Host", machine));
    if (!setup.cpu.empty() || setup.logicalCores)
        facts.push_back(Fact("Processor", ProcessorText(setup)));
    facts.push_back(Fact("Started", LocalTimeText(start)));
    if (const auto& ending = figures.ending) {
        facts.push_back(Fact("Ended", LocalTimeText(ending->end) + " (" +
                                          LengthText(std::chrono::duration_cast<std::chrono::milliseconds>(end - start)) +
                                          ")"));
        const std::string how = HowItEnded(figures);
        facts.push_back(Fact("How it ended", how.empty() ? std::string("completed: its passes or its time were done")
                                                         : how));
        facts.push_back(Fact("Exit status", std::to_string(ending->exitStatus)));
    }
    facts.push_back(Fact("Options", OptionsText(run.options)));
    page.set("facts", facts);

    if (const auto& cut = figures.cutShort) {
        std::string text = cut->lastPass ? "pass " + std::to_string(cut->lastPass) : std::string("its start");
        text += ". Counts, failures and runs of OK passes are complete up to there, and lower bounds of the whole "
                "run";
        if (cut->timedPasses < cut->lastPass)
            text += cut->timedPasses ? "; call times are those of " + PassRange(1, cut->timedPasses)
                                     : std::string("; no call times were recorded");
        page.set("cutShort", text);
    }
    if (const auto& ending = figures.ending) {
        if (ending->by == EndedBy::LibraryHung || ending->by == EndedBy::LibraryCrashed) {
            data trouble;
            const std::string what = ending->by == EndedBy::LibraryHung ? Sentence(HangText(*ending)) + "."
                                     : ending->fault                    ? ending->fault->message
                                                                        : Sentence(CrashText(*ending)) + ".";
            trouble.set("text", what + " The log of pass " + std::to_string(ending->pass) + " until then:");
            trouble.set("log", Joined(Shown(ending->log), "\n"));
            page.set("trouble", trouble);
        }
    }

    page.set("passes", Sentence(PassesText(figures)));
    page.set("ok", std::to_string(figures.ok));
    page.set("failed", std::to_string(figures.failed));
    page.set("longest", LongestOkRunText(figures));
    data failures{data::type::list};
    for (const FailureKind& f : figures.failures) {
        data row;
        row.set("step", f.failure.step);
        row.set("text", f.failure.text);
        row.set("times", std::to_string(f.times));
        row.set("first", std::to_string(f.firstPass));
        row.set("last", std::to_string(f.lastPass));
        failures.push_back(row);
    }
    page.set("hasFailures", data(!figures.failures.empty()));
    page.set("failures", failures);
    data calls{data::type::list};
    for (const tresko::Function function : tresko::kFunctions) {
        const auto& stats = figures.Of(function);
        if (!stats)
            continue;
        data row;
        row.set("name", std::string(tresko::Name(function)));
        row.set("count", std::to_string(stats->calls));
        row.set("min", MsText(stats->minMs));
        row.set("median", MsText(stats->medianMs));
        row.set("mean", MsText(stats->meanMs));
        row.set("stddev", stats->stddevMs ? MsText(*stats->stddevMs) : std::string("\u2013"));
        if (!stats->stddevMs) {
            page.set("notRecorded", std::string("\u2013: not recorded. A report of an earlier version of stream-test that "
                                                "was cut short holds no standard deviations."));
        }
        row.set("max", MsText(stats->maxMs));
        row.set("p99", MsText(stats->p99Ms));
        calls.push_back(row);
    }
    page.set("calls", calls);
    if (figures.quantileBound > 0)
        page.set("bound", "Medians and 99th percentiles are within " + Percent(figures.quantileBound) +
                              " of the exact ones; the other figures are exact.");
    if (const auto& rates = figures.frameRates) {
        page.set("rates", "min " + RateText(rates->min) + ", median " +
                              (rates->median ? RateText(*rates->median) : std::string("not recorded")) + ", max " +
                              RateText(rates->max));
    } else {
        page.set("rates", std::string("no frame was taken"));
    }

    page.set("timeline", TimeLine(story, start, end));
    page.set("histogram", FrameHistogram(story));

    data passList{data::type::list};
    for (const records::PassRecord& pass : story.failingPasses) {
        std::vector<std::string> failed;
        for (const Failure& f : pass.failures)
            failed.push_back(f.step + ": " + f.text);
        data calls{data::type::list};
        for (const tresko::Function function : tresko::kFunctions) {
            if (const auto& call = pass.Call(function)) {
                data row;
                row.set("name", std::string(tresko::Name(function)));
                row.set("result", std::to_string(call->result));
                row.set("ms", MsText(static_cast<double>(call->time.count()) / 1e6));
                calls.push_back(row);
            }
        }
        data item;
        item.set("calls", calls);
        item.set("number", std::to_string(pass.number));
        item.set("start", LocalTimeText(pass.start));
        item.set("outcome", records::OutcomeWord(pass.outcome));
        item.set("failures", Joined(failed, ", "));
        item.set("log", Joined(Shown(pass.log), "\n"));
        passList.push_back(item);
    }
    page.set("passList", passList);
    if (story.failingPassCount > story.failingPasses.size())
        page.set("morePasses", std::to_string(story.failingPassCount - story.failingPasses.size()));

    return Render(kTemplate, page);
}

}  // namespace runner
