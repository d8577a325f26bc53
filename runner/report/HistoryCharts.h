// The charts of a history's page: each series over its nights.
#pragma once

#include "History.h"

#include <string>

namespace runner {

/// A series over its nights, one after another: the failure rate and the
/// frame call's median and 99th percentile, each with its 95 % interval as
/// a band, the changes found and the setup's changes marked.
std::string NightsChart(const Series& series);

}  // namespace runner
