// A run's one ending, whatever ends it: its exit status is settled first,
// then the console told, the page written and the report's last record
// written with that status.
#pragma once

#include "Console.h"
#include "LibraryGuard.h"
#include "Options.h"
#include "Recording.h"

#include <optional>

namespace runner {

/// The exit status a run ended so has, before any failure to write.
int StatusOf(const Ending& ending, std::uint64_t failedPasses, const Options& options);

/// Ends the run: settles its exit status, prints what ended a hang or a
/// crash and the summary, writes the page and the report's end record;
/// gives the exit status. ending names how it ended (and for a hang or a
/// crash the pass, the call and its log); fault is the crash's. A hang or a
/// crash during a pass makes it a failed pass, counted and recorded with
/// its own failure: underWay is that pass so far (its number, start, calls
/// that returned and their failures). A scenario the simulated library
/// refused (refusal: what is wrong with it) makes the run a usage error.
int EndRun(Recording& recording, Console& console, const Options& options, Ending ending,
           const std::optional<library_guard::LibraryFault>& fault = std::nullopt,
           const records::PassRecord& underWay = {}, const std::optional<std::string>& refusal = std::nullopt);

}  // namespace runner
