// A run as one self-contained HTML page: the summary, a time-line of the
// whole run, the distribution of frame times and each failing pass's log,
// drawn as inline SVG. It loads nothing from anywhere and runs no script.
#pragma once

#include "Comparison.h"
#include "History.h"
#include "ReportReader.h"

#include <string>

namespace runner {

/// The page of a run as its report tells it.
std::string RenderPage(const RunStory& story);

/// One page of two or more runs compared.
std::string RenderComparisonPage(const Comparison& comparison);

/// One page of many nights: each series' chart, its nights and its changes.
std::string RenderHistoryPage(const History& history);

}  // namespace runner
