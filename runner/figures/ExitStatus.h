// The console runner's exit statuses and what each means: help lists them
// from here, the run and the report command end with them.
#pragma once

#include <span>
#include <string>

namespace runner {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailures = 1;
inline constexpr int kExitEndedEarly = 2;
inline constexpr int kExitHung = 3;
inline constexpr int kExitCrashed = 4;
inline constexpr int kExitUsage = 64;
inline constexpr int kExitCannotRead = 65;
inline constexpr int kExitCannotWrite = 74;
inline constexpr int kExitInterrupted = 130;
inline constexpr int kExitTerminated = 143;

struct ExitStatusMeaning {
    int status;
    const char* meaning;
};

/// A run's statuses (and the report command's own), worded here only: help
/// lists them from here, and the tables in README.md and the package's
/// README.txt are checked against them word for word.
inline constexpr ExitStatusMeaning kRunStatuses[] = {
    {kExitOk, "every pass OK (--list: a board was found)"},
    {kExitFailures, "a pass failed (also a later pass that found no board or another model); (report "
                    "--fail-on-worse) a run was told worse than A"},
    {kExitEndedEarly, "the first pass ended early (no board, or another model; --list: no board found)"},
    {kExitHung, "a library call did not return within --timeout"},
    {kExitCrashed, "the library crashed: a fault or an exception inside one of its calls, or on a thread of its own"},
    {kExitUsage, "a usage error, said in plain words"},
    {kExitCannotRead, "(report) the report cannot be read: not a report, or damaged (the message names the line)"},
    {kExitCannotWrite, "the report, the page or the output could not be written (a full disk, say); the passes "
                       "still ran to their end"},
    {kExitInterrupted, "interrupted with Ctrl+C: the pass under way ends first, then the summary and the report are "
                       "written; a second Ctrl+C quits at once. A run with --count 0 and no --duration ends this way "
                       "with 0 or 1, as its passes went"},
    {kExitTerminated, "terminated (SIGTERM, or SIGHUP when its terminal closed; on Windows, its console closed or the "
                      "computer shutting down), the same way"},
};

/// The report command's statuses.
inline constexpr ExitStatusMeaning kReportStatuses[] = {
    {kExitOk, "the report was read, and what was asked for written"},
    {kExitFailures, "--fail-on-worse: a run was told worse than A: slower on a time, failing more often, or crashed "
                    "or hung where A was not (cannot tell is not worse)"},
    {kExitEndedEarly, "a report holds no pass: its run was cut short or stopped before it recorded one (the "
                      "summary, the comparison and the page say so)"},
    {kExitUsage, "a usage error"},
    {kExitCannotRead, "the report cannot be read: not a stream-test report, or damaged"},
    {kExitCannotWrite, "the summary, the page or the output could not be written"},
};

/// The history command's statuses.
inline constexpr ExitStatusMeaning kHistoryStatuses[] = {
    {kExitOk, "every report was read, and what was asked for written"},
    {kExitUsage, "a usage error"},
    {kExitCannotRead, "a report could not be read, and was left out (the others are shown), or none was found"},
    {kExitCannotWrite, "the page, the JSON document or the output could not be written"},
};

/// Whether a status says how the passes went (0, 1, 2): a failure to write
/// the output then replaces it; a worse ending keeps its own.
constexpr bool SaysHowPassesWent(int status)
{
    return status == kExitOk || status == kExitFailures || status == kExitEndedEarly;
}

/// The statuses as help lists them: "Exit status:" and each with its
/// meaning, lines wrapped within 78 columns.
std::string ExitStatusHelp(std::span<const ExitStatusMeaning> statuses);

}  // namespace runner
