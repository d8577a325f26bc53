// The charts of a run's page and of runs compared, drawn with Chart.h.
#pragma once

#include "Comparison.h"
#include "ReportReader.h"

#include <string>

namespace runner {

/// Where the pages' charts lie across: their full width, the room for the
/// vertical axis's labels, and the plot between.
inline constexpr double kChartWidth = 960, kChartLeft = 140, kChartRight = 24;
inline constexpr double kPlotWidth = kChartWidth - kChartLeft - kChartRight;

/// The run over time, from start to end: passes per interval with the
/// failed ones in red, failing passes by step, each call's median and 99th
/// percentile, and where it ended when it did not simply complete.
std::string TimeLine(const RunStory& story, TimePoint start, TimePoint end);

/// The frame call's times: bins on a logarithmic axis of milliseconds,
/// their counts on a logarithmic axis too.
std::string FrameHistogram(const RunStory& story);

/// Each run's frame times on one logarithmic axis: the share of its frame
/// calls in each bin, as a line of its own colour.
std::string OverlaidFrames(const Comparison& comparison);

}  // namespace runner
