// The system's side of stopping a run from outside (Interrupt.h): its
// signals or console events, written once for POSIX systems and once for
// Windows; what a stop does is the same for both.
#pragma once

#include "Interrupt.h"

#include <cstddef>

namespace runner {

/// Handles Ctrl+C and termination from now on by calling StopCame.
void InstallStopHandlers();

/// A stop came: kept and said if it is the first; a second ends the
/// program. Safe to call from a signal handler.
void StopCame(Stop stop) noexcept;

/// Keeps a stop, saying nothing, unless one came before; whether it was
/// the first.
bool KeepStop(Stop stop) noexcept;

/// Writes to standard error without the C library's buffers, as a signal
/// handler may.
void WriteToStandardError(const char* text, std::size_t size) noexcept;

/// Ends the program there and then, with nothing of the library's run.
[[noreturn]] void EndAtOnce(int status) noexcept;

/// A stop after the first: handed to the run's SecondStopWatcher, if one
/// watches and none was handed to it before; whether it was.
bool HandOverSecondStop() noexcept;

/// What wakes a SecondStopWatcher's thread, which a signal handler may ring:
/// made before the first ring, kept to the program's end; whether it could
/// be made.
bool MakeStopBell();
void RingStopBell() noexcept;
void WaitForStopBell();

/// The run has written what it had to; a console being closed may go.
void ReleaseStopWaiters();

}  // namespace runner
