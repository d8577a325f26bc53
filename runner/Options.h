// The console runner's command line.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace runner {

/// What the command line asks for.
struct Options {
    /// Passes to run: absent means one, or as many as the duration allows.
    std::optional<std::uint64_t> count;
    /// How long to go on starting passes.
    std::optional<std::chrono::milliseconds> duration;
    bool failFast = false;
    /// Where the JSON report goes ("-": standard output), if anywhere.
    std::optional<std::string> jsonPath;
    bool verbose = false;
    bool timings = false;

    /// The most passes to run; 0 means no limit.
    std::uint64_t PassLimit() const;
    /// Exactly one pass, printed as the plain pass prints it.
    bool SinglePass() const { return PassLimit() == 1; }
};

/// The outcome of reading the command line: options to run with, or an exit
/// with a text for standard output (help) or standard error (a usage error).
struct CommandLine {
    Options options;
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
