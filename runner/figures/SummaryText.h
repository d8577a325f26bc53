// The summary of a run as text, for a person: at the end of a soak, and
// from its report afterwards, the same lines.
#pragma once

#include "Console.h"
#include "RunFigures.h"
#include "Wording.h"

#include <cstdint>
#include <string>
#include <vector>

namespace runner {

/// "500 passes: 497 OK, 3 failed", with how the run ended when it did not
/// simply complete; for a report cut short, which counts are lower bounds;
/// "no pass was recorded" and why, for a run of none.
std::string Headline(const RunFigures& figures);

/// How the run ended, in words, when it did not simply complete:
/// "DIO_StreamFrame crashed in pass 5", "DIO_StreamOpen did not return
/// within 3 s in pass 50", "stopped by Ctrl+C after pass 812"; empty
/// otherwise.
std::string HowItEnded(const RunFigures& figures);

/// How a run ended, for a view of many runs: "ran to its end", "stopped by
/// Ctrl+C after pass 812", "DIO_StreamFrame crashed in pass 50", "cut short:
/// at least 143 passes".
std::string EndingBrief(const RunFigures& figures);

/// Whether a run ended in a hang or a crash of the library.
bool EndedInTrouble(const RunFigures& figures);

/// Where a kind of failure came: "pass 7", "first pass 70, last pass 431".
std::string FirstAndLast(std::uint64_t first, std::uint64_t last);

/// The summary's lines: the headline, the board, the time, the failures by
/// step and code, each call's times, the frame's rate and the longest run
/// of OK passes; of a run of no pass, the headline and what ran.
std::vector<std::string> SummaryLines(const RunFigures& figures);

/// Writes the summary's lines.
void PrintSummary(Console& console, const RunFigures& figures);

}  // namespace runner
