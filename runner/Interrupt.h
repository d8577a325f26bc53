// Ctrl+C for a soak: the first lets the pass under way end, so that no
// stream is left open on the board, and then the summary and the report are
// written; a second ends the program at once (exit status 130).
#pragma once

namespace runner {

/// Exit status of an interrupted run.
inline constexpr int kExitInterrupted = 130;

/// Takes over SIGINT and SIGTERM (on Windows, the console's Ctrl+C, Break
/// and close events).
void CatchInterrupts();

/// Whether an interrupt has come.
bool Interrupted();

/// The run has written what it had to write: a console that is being
/// closed may now end the program.
void InterruptedRunFinished();

}  // namespace runner
