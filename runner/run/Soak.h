// Running the passes a command line asks for: one, as the plain pass prints
// it, or many (a soak) with the first failing passes' logs, a status line,
// a summary, a report and a page. A run ends in a summary and its report's
// last record whatever ends it: its count or its time, Ctrl+C, a library
// call that faults, or one that does not return.
#pragma once

#include "Console.h"
#include "DeviceLibrary.h"
#include "Options.h"
#include "ReportWriter.h"
#include "RunClock.h"
#include "RunFigures.h"

namespace runner {

/// Runs the passes, prints their logs and the summary, writes the report
/// and the page if asked, and gives the exit status. A run that a library
/// call ends (a fault, or a call that does not return) ends the program
/// there, once all that is written. The clock times the calls and the
/// intervals.
int RunPasses(const Options& options, const streamtest::DeviceLibrary& library, Console& console,
              ReportWriter* report, const Setup& setup = {}, const RunClock& clock = MachineClock());

}  // namespace runner
