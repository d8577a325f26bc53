// The summary of a soak as text, for a person.
#pragma once

#include "Console.h"
#include "Ending.h"
#include "Figures.h"

#include <chrono>

namespace runner {

/// Writes the summary: the headline with how the run ended, the board, the
/// time, the failures by step and code, each call's times, the frame's
/// rate and the longest run of OK passes.
void PrintSummary(Console& console, const RunFigures& figures, const Ending& ending,
                  std::chrono::system_clock::time_point end);

}  // namespace runner
