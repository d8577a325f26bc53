// Runs compared as one JSON document, for a program to read: the sides and
// their runs (how each ended, its machine and its probe), every verdict
// and note as data, the lines a person reads first, and the verdicts that
// tell a run worse than the first. docs/comparison-json.md gives its
// fields.
#pragma once

#include "Comparison.h"

#include <string>

namespace runner {

/// The document's version: raised when a field changes meaning or goes.
inline constexpr int kComparisonJsonVersion = 1;

/// The comparison as one JSON document, on one line.
std::string ComparisonJson(const Comparison& comparison);

}  // namespace runner
