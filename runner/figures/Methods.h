// How a comparison's verdicts and a history's changes are reached, in a
// few sentences each: said once here, and shown where a user asks for them
// (`--explain`, `--help`, the pages' folded paragraphs, the JSON documents).
#pragma once

namespace runner {

/// How the verdicts of runs compared are reached.
const char* ComparisonMethod();

/// How a history's changes, and its nights that stand out, are found.
const char* HistoryMethod();

}  // namespace runner
