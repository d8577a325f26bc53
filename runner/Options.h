// The console runner's command line.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace runner {

/// What the command line asks a run for.
struct Options {
    /// Passes to run: absent means one, or as many as the duration allows;
    /// 0 means until stopped.
    std::optional<std::uint64_t> count;
    /// How long to go on starting passes.
    std::optional<std::chrono::milliseconds> duration;
    /// How long a library call may take before the run ends; 0: no limit.
    std::chrono::milliseconds timeout{60'000};
    /// How much time the report sums up in one record.
    std::chrono::milliseconds interval{10'000};
    bool failFast = false;
    bool verbose = false;
    bool timings = false;
    /// The report keeps every pass, not only the failing ones.
    bool allPasses = false;
    /// Where the JSON Lines report goes ("-": standard output), if anywhere.
    std::optional<std::string> jsonPath;
    /// Where the HTML page goes, if anywhere.
    std::optional<std::string> htmlPath;

    /// The most passes to run; 0 means no limit.
    std::uint64_t PassLimit() const;
    /// Exactly one pass, printed as the plain pass prints it.
    bool SinglePass() const { return PassLimit() == 1; }
    /// Asked to go on until Ctrl+C: how such a run ends is no failure.
    bool UntilStopped() const { return PassLimit() == 0 && !duration; }
};

/// `stream-test report REPORT --html FILE`: a page made from a report.
struct PageCommand {
    std::string reportPath;
    std::string htmlPath;
};

/// The outcome of reading the command line: a run, a page to make, or an
/// exit with a text for standard output (help, version) or standard error
/// (a usage error).
struct CommandLine {
    Options options;
    std::optional<PageCommand> page;
    std::optional<int> exitStatus;
    std::string text;
};

/// Exit status for a usage error.
inline constexpr int kExitUsage = 64;

/// Reads the arguments (UTF-8, without the program's name).
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

/// A length of time such as "90s", "10m", "8h", "1.5h", "250ms" or "30"
/// (seconds); nothing when the text is not one, or is not above zero.
std::optional<std::chrono::milliseconds> ParseDuration(const std::string& text);

}  // namespace runner
