// The pages' charts, drawn one way: scales that place values (linear, or
// logarithmic for times that span decades), ticks that label them, and an
// SVG canvas of plain shapes, each text escaped. The run's page, the
// comparison and the history of nights draw with these, and nothing else
// writes SVG.
#pragma once

#include <string>
#include <vector>

namespace runner::chart {

/// Places values along a length, from `from` (at low) to `to` (at high).
class Scale {
public:
    static Scale Linear(double low, double high, double from, double to);
    /// For values above 0; those at or below the low end go to it.
    static Scale Logarithmic(double low, double high, double from, double to);

    double operator()(double value) const;
    double Low() const { return low_; }
    double High() const { return high_; }

private:
    Scale(double low, double high, double from, double to, bool logarithmic);

    double low_, high_, from_, to_;
    bool logarithmic_;
};

/// A value on an axis and its label.
struct Tick {
    double value;
    std::string label;
};

/// Ticks over seconds 0 to span, three to nine of them, each labelled in
/// the one unit its step suits: "0.002 s", "0.5 s", "15 s", "10 min",
/// "2 h".
std::vector<Tick> ElapsedTicks(double span);

/// Ticks over lowest to highest milliseconds, all with the same decimals:
/// 1, 2 and 5 of each decade over a wide span, else even steps.
std::vector<Tick> MsTicks(double lowest, double highest);

/// The same with one more below lowest where none lies at it, the next
/// round value down (above 0): an axis that begins at the first tick names
/// where it begins.
std::vector<Tick> MsTicksFromBelow(double lowest, double highest);

/// Ticks at each power of ten from 10^from to 10^to: "0.001", "1", "1000".
std::vector<Tick> DecadeTicks(int from, int to);

/// Ticks over lowest to highest of a plain number, at most about six, all
/// with the same decimals.
std::vector<Tick> NumberTicks(double lowest, double highest);

/// One colour per series, in turn.
const char* SeriesColour(std::size_t index);

/// An SVG picture made of plain shapes; every text given is escaped.
class Canvas {
public:
    /// label says what the picture shows, for those who cannot see it.
    Canvas(double width, std::string label);

    /// A chart's title, from its left edge.
    void Title(double x, double y, const std::string& text);
    /// A text; anchor "start", "middle" or "end".
    void Text(double x, double y, const std::string& text, const char* anchor = "start",
              const char* colour = nullptr);
    /// A text slanted up to the right, ending at (x, y): a label of an axis
    /// whose labels are too long to stand side by side.
    void SlantedText(double x, double y, const std::string& text);
    void Line(double x1, double y1, double x2, double y2, const char* colour, double width = 1,
              const char* dashes = nullptr);
    /// A rectangle, with what a pointer over it shows (none when empty).
    void Rect(double x, double y, double width, double height, const char* colour, const std::string& tip = {});
    void Circle(double x, double y, double radius, const char* colour, const std::string& tip = {},
                double opacity = 1);
    /// A line through points, (x, y) after (x, y).
    void Polyline(const std::vector<std::pair<double, double>>& points, const char* colour, double width = 1.5,
                  const char* dashes = nullptr);
    /// A band between a lower and an upper line over the same x's.
    void Band(const std::vector<double>& x, const std::vector<double>& low, const std::vector<double>& high,
              const char* colour, double opacity = 0.2);
    /// Grid lines across at each tick of a vertical scale, labelled left of
    /// left; down at each tick of a horizontal one, labelled below bottom.
    void GridAcross(const Scale& y, const std::vector<Tick>& ticks, double left, double right);
    void GridDown(const Scale& x, const std::vector<Tick>& ticks, double top, double bottom);
    /// A legend entry: a swatch and its name; gives the x after it.
    double Legend(double x, double y, const char* colour, const std::string& name);
    /// Begins and ends a group, so that a test or a style may find it.
    void Group(const char* cssClass);
    void EndGroup();

    /// The picture, as tall as drawn into.
    std::string Svg(double height) const;

private:
    double width_;
    std::string label_;
    std::string body_;
};

}  // namespace runner::chart
