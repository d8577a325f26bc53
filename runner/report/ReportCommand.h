// `stream-test report REPORT`: a report written before, read back as its
// summary (the lines the run printed at its end), its summary record, or
// its page.
#pragma once

#include "Console.h"
#include "Options.h"

namespace runner {

/// Reads the report and writes what the command asks for; gives the exit
/// status: 65 when the report cannot be read, 74 when an output cannot be
/// written.
int RunReportCommand(const ReportCommand& command, Console& console);

}  // namespace runner
