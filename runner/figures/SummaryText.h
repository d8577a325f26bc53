// The summary of a run as text, for a person: at the end of a soak, and
// from its report afterwards, the same lines.
#pragma once

#include "Console.h"
#include "RunFigures.h"

#include <cstdint>
#include <string>

namespace runner {

/// "500 passes: 497 OK, 3 failed", with how the run ended when it did not
/// simply complete; for a report cut short, which counts are lower bounds.
std::string Headline(const RunFigures& figures);

/// How the run ended, in words, when it did not simply complete: "pass 5
/// crashed in DIO_StreamFrame", "DIO_StreamOpen did not return within 3 s
/// in pass 50", "stopped by Ctrl+C after pass 812"; empty otherwise.
std::string HowItEnded(const RunFigures& figures);

/// "1 pass", "3 passes".
std::string Plural(std::uint64_t n, const char* one, const char* many);

/// A fraction as a percentage with three significant digits: "1.00 %",
/// "0.100 %", "12.5 %".
std::string Percent(double fraction);

/// "pass 5", "passes 5 to 9".
std::string PassRange(std::uint64_t first, std::uint64_t last);

/// The driver a run loaded: "C:\Drivers\TRESKO.dll, version 2.1.0.7,
/// 271872 bytes, SHA-256 …" (without a version when it has none).
std::string DriverText(const DriverFacts& driver);

/// Writes the summary: the headline, the board, the time, the failures by
/// step and code, each call's times, the frame's rate and the longest run
/// of OK passes.
void PrintSummary(Console& console, const RunFigures& figures);

}  // namespace runner
