// The console runner's command line.
#pragma once

#include "Records.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace runner {

/// What the command line asks a run for: what the report records of it,
/// and where the report and the page go.
struct Options : records::RunOptions {
    /// Where the JSON Lines report goes ("-": standard output), if anywhere.
    std::optional<std::string> jsonPath;
    /// Where the HTML page goes, if anywhere.
    std::optional<std::string> htmlPath;
    /// Where the run as JUnit XML goes ("-": standard output), if anywhere.
    std::optional<std::string> junitPath;
    /// List the attached boards instead of running passes (--json: where
    /// the list goes as JSON).
    bool list = false;

    /// The most passes to run; 0 means no limit.
    std::uint64_t PassLimit() const;
    /// Exactly one pass, printed as the plain pass prints it.
    bool SinglePass() const { return PassLimit() == 1; }
    /// Asked to go on until Ctrl+C: how such a run ends is no failure.
    bool UntilStopped() const { return PassLimit() == 0 && !duration; }
    /// One of the outputs goes to standard output: the log then goes to
    /// standard error.
    bool OutputOnStandardOutput() const { return jsonPath == "-" || htmlPath == "-" || junitPath == "-"; }
};

/// `stream-test report REPORT...`: the summary of a report written before,
/// and on request its page or its summary record; with more than one
/// report, their comparison, as text, a page or a JSON document.
struct ReportCommand {
    /// "-": standard input.
    std::vector<std::string> reportPaths;
    /// "-": standard output, as for jsonPath.
    std::optional<std::string> htmlPath;
    std::optional<std::string> jsonPath;
    /// How many runs of one setting make each side of a comparison.
    std::size_t runsASide = 1;
    /// A comparison ends with exit status 1 where a run is told worse than
    /// the first.
    bool failOnWorse = false;
    /// A comparison's text ends with how its verdicts are reached.
    bool explain = false;
};

/// `stream-test history PATH...`: many nights' reports, in series, with
/// the nights something changed.
struct HistoryCommand {
    /// Reports, and folders of them.
    std::vector<std::string> paths;
    std::optional<std::string> htmlPath;
    std::optional<std::string> jsonPath;
    /// Every call's median and 99th percentile on each night's line, not
    /// only the frame call's.
    bool allCalls = false;
    /// The text ends with how the changes are found.
    bool explain = false;
};

/// The outcome of reading the command line: a run, a report to read, a
/// history, or an exit with a text for standard output (help, version) or
/// standard error (a usage error).
struct CommandLine {
    Options options;
    std::optional<ReportCommand> report;
    std::optional<HistoryCommand> history;
    std::optional<int> exitStatus;
    std::string text;
};

/// Reads the arguments (UTF-8, without the program's name).
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

/// A length of time such as "90s", "10m", "8h", "1.5h", "250ms" or "30"
/// (seconds); nothing when the text is not one, or is not above zero.
std::optional<std::chrono::milliseconds> ParseDuration(const std::string& text);

/// What stands in the way of the outputs a command line names, before
/// anything runs: one that would write over a report being read or over
/// another output (also when named another way), or that cannot be
/// written. Nothing when all is well.
std::optional<std::string> OutputsProblem(const CommandLine& commandLine);

}  // namespace runner
