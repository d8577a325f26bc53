// Running the passes a command line asks for: one, as the plain pass prints
// it, or many (a soak) with the failing passes' logs, a status line, a
// summary and a report.
#pragma once

#include "Console.h"
#include "DeviceLibrary.h"
#include "Options.h"
#include "Report.h"

namespace runner {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailures = 1;
inline constexpr int kExitEndedEarly = 2;

/// Runs the passes, prints their logs and the summary, writes the report
/// if there is one, and gives the exit status.
int RunPasses(const Options& options, const streamtest::DeviceLibrary& library, Console& console, Report* report);

}  // namespace runner
