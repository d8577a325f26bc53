// A run as one self-contained HTML page: the summary, a time-line of the
// whole run, the distribution of frame times and each failing pass's log,
// drawn as inline SVG. It loads nothing from anywhere and runs no script.
#pragma once

#include "ReportReader.h"

#include <string>

namespace runner {

/// The page of a run as its report tells it.
std::string RenderPage(const RunStory& story);

}  // namespace runner
