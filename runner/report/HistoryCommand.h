// `stream-test history PATH...`: many nights' reports, in series, with the
// nights something changed: as text, a page, or a JSON document.
#pragma once

#include "Console.h"
#include "Options.h"

namespace runner {

/// Reads the reports and writes what the command asks for; gives the exit
/// status: 65 when a report was left out (or none was found), 74 when an
/// output cannot be written.
int RunHistoryCommand(const HistoryCommand& command, Console& console);

}  // namespace runner
