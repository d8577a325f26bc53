/*
 * Turns the command line into Options, or into an exit status and a text to print.
 * ParseCommandLine first takes count and duration as plain strings, which validators check with
 * ParseCount and ParseDuration while CLI11 parses; the same functions then produce the values. A
 * request for help or a usage error returns early with exitStatus set. PassLimit later combines
 * count and duration into one limit.
 */
#include "Options.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>

namespace runner {

namespace {

constexpr char kDescription[] =
    "Runs the output-stream test against the first board the TRESKO library\n"
    "finds and prints its log to standard output, in UTF-8: identify the board,\n"
    "check that it is a PX-4471 (product ID 800E), configure its digital I/O,\n"
    "set the stream clocks, open a stream, send one frame of 65536 rising 16-bit\n"
    "samples and close the stream. With more than one pass (a soak), it prints\n"
    "the first pass's log, the log of each failing pass, and a summary.";

constexpr char kFooter[] =
    "Exit status: 0 every pass OK; 1 a pass failed (also a later pass that found\n"
    "no board or another model); 2 the first pass ended early (no board, or\n"
    "another model); 64 a usage error; 130 interrupted (Ctrl+C: the pass under\n"
    "way ends first, then the summary and the report are written; a second\n"
    "Ctrl+C ends at once).";

// Accepts digits only, to the very end of the text: "10x", "-1", " 5" and numbers beyond 64 bits
// give nothing.
std::optional<std::uint64_t> ParseCount(const std::string& text)
{
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

}  // namespace

std::uint64_t Options::PassLimit() const
{
    // An explicit count wins, even beside a duration, and 0 stands for no limit. A duration alone
    // gives 0, so that time ends the run; with neither there is one pass.
    if (count)
        return *count;
    return duration ? 0 : 1;
}

// Reads a number followed directly by a unit: "1.5m" gives 1.5 and "m", hence 90000 ms. A number
// without a unit is in seconds, so "90" equals "90s".
std::optional<std::chrono::milliseconds> ParseDuration(const std::string& text)
{
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars also reads "inf" and "nan", which the isfinite test turns away.
    if (text.empty() || ec != std::errc() || !std::isfinite(value) || value <= 0.0)
        return std::nullopt;
    const std::string unit(ptr, end);
    double ms = 0.0;
    if (unit == "ms")
        ms = value;
    else if (unit == "s" || unit.empty())
        ms = value * 1e3;
    else if (unit == "m")
        ms = value * 60e3;
    else if (unit == "h")
        ms = value * 3600e3;
    else
        return std::nullopt;
    // Less than a millisecond would be cut to 0 by the cast, and the upper bound keeps the result
    // well within 64 bits.
    if (ms < 1.0 || ms > 1e15)
        return std::nullopt;
    return std::chrono::milliseconds(static_cast<std::int64_t>(ms));
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine result;
    Options& options = result.options;
    std::string countText;
    std::string durationText;
    std::string jsonPath;

    CLI::App app(kDescription, "stream-test");
    app.footer(kFooter);
    app.get_formatter()->column_width(22);
    app.add_option("-n,--count", countText, "run N passes (default 1; 0: until interrupted)")
        ->type_name("N")
        ->check(CLI::Validator(
            [](std::string& text) {
                // For CLI11 an empty string means the text is accepted; anything else becomes the
                // message of the ParseError caught below.
                return ParseCount(text) ? std::string() : "expected a number of passes, 0 or more: " + text;
            },
            "", "count"));
    app.add_option("-t,--duration", durationText, "run passes until TIME (90s, 10m, 8h) is up; with -n, whichever is first")
        ->type_name("TIME")
        ->check(CLI::Validator(
            [](std::string& text) {
                return ParseDuration(text) ? std::string()
                                           : "expected a time such as 90s, 10m or 8h: " + text;
            },
            "", "duration"));
    app.add_flag("-x,--fail-fast", options.failFast, "stop after the first pass that fails");
    app.add_option("--json", jsonPath, "write a JSON report to FILE (-: standard output; the log then goes to standard error)")
        ->type_name("FILE");
    app.add_flag("-v,--verbose", options.verbose, "print every pass's log, not only the failing ones");
    app.add_flag("--timings", options.timings, "after each printed log, each call's time and the frame's rate (standard error)");

    // CLI11's parse takes a vector of arguments in reverse order, the first one last.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    // CallForHelp derives from ParseError, so it must be caught first, or asking for help would
    // end as a usage error.
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        result.exitStatus = 0;
        result.text = app.help();
        return result;
    } catch (const CLI::ParseError& error) {
        result.exitStatus = kExitUsage;
        result.text = "stream-test: " + std::string(error.what()) + "\nRun 'stream-test --help' for the options.\n";
        return result;
    }
    // The validator has already accepted this text, so the second parse yields a value. Without
    // the option, count stays unset, which PassLimit tells apart from 0.
    if (!countText.empty())
        options.count = ParseCount(countText);
    if (!durationText.empty())
        options.duration = ParseDuration(durationText);
    // Goes by whether the option was given, not by whether its text is empty.
    if (app.count("--json") > 0)
        options.jsonPath = jsonPath;
    return result;
}

}  // namespace runner
