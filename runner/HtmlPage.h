// A run as one self-contained HTML page: the summary, a time-line of the
// whole run, the distribution of frame times and each failing pass's log,
// drawn as inline SVG. It loads nothing from anywhere and runs no script.
#pragma once

#include "RunView.h"

#include <string>

namespace runner {

std::string RenderPage(const RunView& view);

}  // namespace runner
