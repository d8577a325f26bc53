// Running the passes a command line asks for: one, as the plain pass prints
// it, or many (a soak) with the first failing passes' logs, a status line,
// a summary, a report and a page. A run ends in a summary and its report's
// last record whatever ends it: its count or its time, Ctrl+C, a library
// call that faults, or one that does not return.
#pragma once

#include "Console.h"
#include "DeviceLibrary.h"
#include "Options.h"
#include "Report.h"

namespace runner {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailures = 1;
inline constexpr int kExitEndedEarly = 2;
inline constexpr int kExitHung = 3;
inline constexpr int kExitCrashed = 4;
inline constexpr int kExitCannotRead = 65;
inline constexpr int kExitCannotWrite = 74;

/// The failing passes of one kind whose logs are printed; later ones are
/// counted.
inline constexpr int kPrintedPerKind = 5;

/// Runs the passes, prints their logs and the summary, writes the report
/// and the page if asked, and gives the exit status. A run that a library
/// call ends (a fault, or a call that does not return) ends the program
/// there, once all that is written.
int RunPasses(const Options& options, const streamtest::DeviceLibrary& library, Console& console, Report* report);

/// `stream-test report REPORT --html FILE`: the page of a report written
/// before; gives the exit status.
int MakePage(const PageCommand& command, Console& console);

}  // namespace runner
