/*
 * Builds charts as SVG text. A Scale maps values to positions, the tick functions choose round
 * values with their labels, and the Canvas grid methods join the two. Each drawing method appends
 * its markup to one string, body_, so the order of calls is the order of painting and later shapes
 * cover earlier ones. Svg wraps what has gathered in the outer element. Apart from the grid
 * methods, the Canvas takes positions in its own units, already scaled by the caller.
 */
#include "Chart.h"

#include "Printf.h"

#include <kainjow/mustache.hpp>

#include <algorithm>
#include <cmath>

namespace runner::chart {

namespace {

using streamtest::Printf;

std::string Escape(const std::string& text)
{
    // Labels and tips go into both element content and a quoted attribute, so markup characters
    // and quotes must be replaced.
    return kainjow::mustache::html_escape(text);
}

std::string Tip(const std::string& tip)
{
    // A title element inside a shape is what browsers show when the pointer rests on it.
    return tip.empty() ? std::string() : "<title>" + Escape(tip) + "</title>";
}

// The decimals that write step without losing it: 0 for 1 or more.
int DecimalsOf(double step)
{
    // A step of 0.5 has logarithm -0.3, floor -1, so 1 decimal; 0.02 gives 2. The 1e-9 keeps an
    // exact power of ten from slipping to the next floor and gaining a decimal.
    return std::clamp(static_cast<int>(-std::floor(std::log10(step) + 1e-9)), 0, 6);
}

}  // namespace

Scale::Scale(double low, double high, double from, double to, bool logarithmic)
    : low_(low), high_(high), from_(from), to_(to), logarithmic_(logarithmic)
{
}

Scale Scale::Linear(double low, double high, double from, double to)
{
    // An empty range is widened by 1, so that mapping never divides by zero.
    return Scale(low, high > low ? high : low + 1, from, to, false);
}

Scale Scale::Logarithmic(double low, double high, double from, double to)
{
    // A logarithm needs a positive low end, so 0 or less becomes 1e-9; an empty range is then
    // widened to one decade.
    low = low > 0 ? low : 1e-9;
    return Scale(low, high > low ? high : low * 10, from, to, true);
}

double Scale::operator()(double value) const
{
    // On a logarithmic scale values under low_ are held at low_; otherwise values outside the
    // range map outside from_ and to_. The ends may run downwards: Linear(0, 10, 200, 100) puts
    // 2.5 at 175.
    const double at = logarithmic_ ? (std::log10(std::max(value, low_)) - std::log10(low_)) /
                                         (std::log10(high_) - std::log10(low_))
                                   : (value - low_) / (high_ - low_);
    return from_ + at * (to_ - from_);
}

std::vector<Tick> ElapsedTicks(double span)
{
    // Steps a person counts in: 1, 2 and 5 of a power of ten below ten
    // seconds, then steps of the clock; each labelled in the unit of its
    // step, so that every label is a plain number of seconds, minutes or
    // hours.
    span = std::max(span, 1e-3);
    double step = 0;
    // Finds the smallest step that divides the span into at most 8. The break leaves only the
    // inner loop; step == 0 in the condition ends the outer one.
    for (double decade = 1e-4; decade < 10 && step == 0; decade *= 10) {
        for (const double m : {1.0, 2.0, 5.0}) {
            if (span / (decade * m) <= 8) {
                step = decade * m;
                break;
            }
        }
    }
    for (const double s : {10.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0, 900.0, 1800.0, 3600.0, 7200.0, 10800.0,
                           21600.0, 43200.0, 86400.0}) {
        // The list rises, so the first fit is the smallest: a span of 100 s needs 10 steps of 10 s
        // but under 7 of 15 s, and gets 15.
        if (step == 0 && span / s <= 8)
            step = s;
    }
    // Past 8 days the step is a whole number of days: 20 days give 2.5, rounded up to 3, labelled
    // every 72 h.
    if (step == 0)
        step = std::ceil(span / 8 / 86400.0) * 86400.0;
    const auto [unit, name] = step < 60 ? std::pair{1.0, "s"} : step < 3600 ? std::pair{60.0, "min"} : std::pair{3600.0, "h"};
    const int decimals = DecimalsOf(step / unit);
    std::vector<Tick> ticks;
    // Multiplying by i avoids the error that repeated adding would gather, and the small allowance
    // keeps a tick that falls on the end of the span.
    for (long long i = 0; static_cast<double>(i) * step <= span * (1 + 1e-9); ++i) {
        const double s = static_cast<double>(i) * step;
        // "0 s", "0.5 s", "1 s": no zeros a reader has to read past.
        std::string number = Printf("%.*f", decimals, s / unit);
        // Only behind a decimal point: without this test "10" would become "1".
        if (number.find('.') != std::string::npos) {
            number.erase(number.find_last_not_of('0') + 1);
            if (number.back() == '.')
                number.pop_back();
        }
        // The tick's value stays in seconds whatever unit its label uses, so a scale over seconds
        // can place it.
        ticks.push_back({s, number + " " + name});
    }
    return ticks;
}

namespace {

// Expects lowest above 0 and highest above lowest, as it divides by lowest and takes logarithms.
// Ends more than 20 times apart get 1, 2, 5 ticks in each decade; closer ones get even steps.
std::vector<Tick> MsTicksOver(double lowest, double highest, bool fromBelow)
{
    std::vector<double> values;
    double step = 0;
    if (highest / lowest > 20) {
        for (double decade = std::pow(10.0, std::floor(std::log10(lowest))); decade <= highest; decade *= 10) {
            for (const double m : {1.0, 2.0, 5.0}) {
                // The one below lowest too, when asked for.
                const bool below = fromBelow && decade * m < lowest &&
                                   decade * (m == 5.0 ? 10.0 : m == 2.0 ? 5.0 : 2.0) > lowest;
                // For lowest 3, below holds for 2, since the next value, 5, is past 3, but not for
                // 1, whose next is 2.
                if ((decade * m >= lowest || below) && decade * m <= highest)
                    values.push_back(decade * m);
            }
        }
        // The values rise, so the first is the smallest and sets the decimals for every label.
        step = values.empty() ? 1 : values.front();
    } else {
        const double span = highest - lowest;
        const double magnitude = std::pow(10.0, std::floor(std::log10(span / 5)));
        step = magnitude;
        // From 7 to 25 the span is 18 and the magnitude 1; steps of 1 and 2 are too many, 5 fits.
        // Ticks then start at 10, or at 5 when one from below is asked for.
        for (const double m : {1.0, 2.0, 5.0, 10.0}) {
            step = magnitude * m;
            if (span / step <= 6)
                break;
        }
        double first = std::ceil(lowest / step) * step;
        // A logarithmic axis cannot begin at 0.
        if (fromBelow && first > lowest && first - step > 0)
            first -= step;
        for (double v = first; v <= highest + step * 1e-9; v += step)
            values.push_back(v);
    }
    const int decimals = DecimalsOf(step);
    std::vector<Tick> ticks;
    for (const double v : values)
        ticks.push_back({v, Printf("%.*f", decimals, v)});
    return ticks;
}

}  // namespace

std::vector<Tick> MsTicks(double lowest, double highest)
{
    return MsTicksOver(lowest, highest, false);
}

std::vector<Tick> MsTicksFromBelow(double lowest, double highest)
{
    return MsTicksOver(lowest, highest, true);
}

std::vector<Tick> DecadeTicks(int from, int to)
{
    std::vector<Tick> ticks;
    for (int decade = from; decade <= to; ++decade) {
        const double value = std::pow(10.0, decade);
        // %g turns to exponents for values under 0.0001 and from a million up, which keeps the
        // labels short.
        ticks.push_back({value, Printf("%g", value)});
    }
    return ticks;
}

std::vector<Tick> NumberTicks(double lowest, double highest)
{
    // Written as a negation so that a NaN end also takes this way out, with a single tick.
    if (!(highest > lowest))
        return {{lowest, Printf("%g", lowest)}};
    const double span = highest - lowest;
    const double magnitude = std::pow(10.0, std::floor(std::log10(span / 5)));
    double step = magnitude;
    for (const double m : {1.0, 2.0, 5.0, 10.0}) {
        step = magnitude * m;
        if (span / step <= 6)
            break;
    }
    const int decimals = DecimalsOf(step);
    std::vector<Tick> ticks;
    // Unlike the millisecond ticks, the range may cross 0. Adding steps can leave a tiny remainder
    // there, which would be labelled "-0.0"; it is written as 0. From -1 to 1 the step is 0.5,
    // giving five ticks.
    for (double v = std::ceil(lowest / step - 1e-9) * step; v <= highest + step * 1e-9; v += step)
        ticks.push_back({v, Printf("%.*f", decimals, std::abs(v) < step * 1e-9 ? 0.0 : v)});
    return ticks;
}

const char* SeriesColour(std::size_t index)
{
    static constexpr const char* kColours[] = {"#8250df", "#0969da", "#57606a", "#1a7f37",
                                               "#bf8700", "#cf222e", "#e16f24"};
    // Indexes past the last colour start again from the first, so an eighth series shares the
    // first one's.
    return kColours[index % std::size(kColours)];
}

Canvas::Canvas(double width, std::string label) : width_(width), label_(std::move(label)) {}

void Canvas::Title(double x, double y, const std::string& text)
{
    body_ += Printf(R"(<text class="title" x="%.0f" y="%.1f">)", x, y) + Escape(text) + "</text>";
}

void Canvas::Text(double x, double y, const std::string& text, const char* anchor, const char* colour)
{
    body_ += Printf(R"(<text x="%.1f" y="%.1f" text-anchor="%s")", x, y, anchor) +
             (colour ? Printf(R"( fill="%s")", colour) : std::string()) + ">" + Escape(text) + "</text>";
}

void Canvas::SlantedText(double x, double y, const std::string& text)
{
    // The raw string needs its svg delimiter because the text itself holds a bracket followed by a
    // quote. Anchored at its end and turned about the same point, the label rises from the lower
    // left to finish at x, y.
    body_ += Printf(R"svg(<text x="%.1f" y="%.1f" text-anchor="end" transform="rotate(-40 %.1f %.1f)">)svg", x, y, x, y) +
             Escape(text) + "</text>";
}

void Canvas::Line(double x1, double y1, double x2, double y2, const char* colour, double width, const char* dashes)
{
    body_ += Printf(R"(<line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" stroke="%s")", x1, y1, x2, y2, colour);
    // 1 is SVG's own default stroke width, so it is left out.
    if (width != 1)
        body_ += Printf(R"( stroke-width="%g")", width);
    if (dashes)
        body_ += Printf(R"( stroke-dasharray="%s")", dashes);
    body_ += "/>";
}

void Canvas::Rect(double x, double y, double width, double height, const char* colour, const std::string& tip)
{
    body_ += Printf(R"(<rect x="%.1f" y="%.1f" width="%.1f" height="%.1f" fill="%s">)", x, y, width, height, colour) +
             Tip(tip) + "</rect>";
}

void Canvas::Circle(double x, double y, double radius, const char* colour, const std::string& tip, double opacity)
{
    body_ += Printf(R"(<circle cx="%.1f" cy="%.1f" r="%.1f" fill="%s")", x, y, radius, colour);
    if (opacity != 1)
        body_ += Printf(R"( fill-opacity="%g")", opacity);
    body_ += '>';
    body_ += Tip(tip) + "</circle>";
}

void Canvas::Polyline(const std::vector<std::pair<double, double>>& points, const char* colour, double width,
                      const char* dashes)
{
    std::string list;
    for (const auto& [x, y] : points)
        list += Printf("%.1f,%.1f ", x, y);
    // Without fill="none" SVG would fill the area the line encloses.
    body_ += Printf(R"(<polyline points="%s" fill="none" stroke="%s" stroke-width="%g")", list.c_str(), colour, width);
    if (dashes)
        body_ += Printf(R"( stroke-dasharray="%s")", dashes);
    body_ += "/>";
}

void Canvas::Band(const std::vector<double>& x, const std::vector<double>& low, const std::vector<double>& high,
                  const char* colour, double opacity)
{
    std::string list;
    for (std::size_t i = 0; i < x.size(); ++i)
        list += Printf("%.1f,%.1f ", x[i], high[i]);
    // Out along the high edge and back along the low one, so the outline does not cross itself.
    // The index is unsigned, so it is tested before it is lowered, which also covers an empty
    // list. The three lists must be equally long.
    for (std::size_t i = x.size(); i-- > 0;)
        list += Printf("%.1f,%.1f ", x[i], low[i]);
    body_ += Printf(R"(<polygon class="band" points="%s" fill="%s" fill-opacity="%g" stroke="none"/>)", list.c_str(),
                    colour, opacity);
}

void Canvas::GridAcross(const Scale& y, const std::vector<Tick>& ticks, double left, double right)
{
    for (const Tick& tick : ticks) {
        Line(left, y(tick.value), right, y(tick.value), "#eaeef2");
        // SVG places text by its baseline; the 4 lowers it so that the label sits level with its
        // line.
        Text(left - 6, y(tick.value) + 4, tick.label, "end");
    }
}

void Canvas::GridDown(const Scale& x, const std::vector<Tick>& ticks, double top, double bottom)
{
    for (const Tick& tick : ticks) {
        Line(x(tick.value), top, x(tick.value), bottom, "#eaeef2");
        Text(x(tick.value), bottom + 14, tick.label, "middle");
    }
}

double Canvas::Legend(double x, double y, const char* colour, const std::string& name)
{
    Rect(x, y - 9, 10, 10, colour);
    Text(x + 14, y, name);
    // Returns where the next entry can start, guessing 6.5 units a byte: "median" moves x on by
    // 63.
    return x + 24 + 6.5 * static_cast<double>(name.size());
}

void Canvas::Group(const char* cssClass)
{
    // Must be closed by EndGroup before Svg is called; nothing here checks the pairing.
    body_ += Printf(R"(<g class="%s">)", cssClass);
}

void Canvas::EndGroup()
{
    body_ += "</g>";
}

std::string Canvas::Svg(double height) const
{
    // The viewBox equals the size, so one drawing unit is one pixel at natural size. The height
    // comes only now, so it may depend on what was drawn, and body_ is left as it was.
    return Printf(R"(<svg xmlns="http://www.w3.org/2000/svg" width="%.0f" height="%.0f" viewBox="0 0 %.0f %.0f" role="img" aria-label=")",
                  width_, height, width_, height) +
           Escape(label_) + "\">" + body_ + "</svg>";
}

}  // namespace runner::chart
