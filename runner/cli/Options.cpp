#include "Options.h"

#include "ExitStatus.h"
#include "Version.h"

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
    "the first pass's log, the logs of the first failing passes of each kind,\n"
    "and a summary. Rates are in MB/s, MB being 10^6 bytes.";

std::optional<std::uint64_t> ParseCount(const std::string& text)
{
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

// An option that takes a value, given at most once: its values as typed.
struct Valued {
    std::vector<std::string> values;
    const char* name;
};

// An interval's sums stay within what a report's reader keeps exactly.
constexpr std::chrono::milliseconds kLongestInterval = std::chrono::hours(24);

CommandLine Usage(const std::string& message)
{
    CommandLine result;
    result.exitStatus = kExitUsage;
    result.text = "stream-test: " + message + "\nRun 'stream-test --help' for the options.\n";
    return result;
}

std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

}  // namespace

std::uint64_t Options::PassLimit() const
{
    if (count)
        return *count;
    return duration ? 0 : 1;
}

std::optional<std::chrono::milliseconds> ParseDuration(const std::string& text)
{
    double value = 0.0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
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
    if (ms < 1.0 || ms > 1e15)
        return std::nullopt;
    return std::chrono::milliseconds(static_cast<std::int64_t>(ms));
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine result;
    Options& options = result.options;
    Valued count{{}, "--count"}, duration{{}, "--duration"}, timeout{{}, "--timeout"}, interval{{}, "--interval"},
        json{{}, "--json"}, html{{}, "--html"}, pageHtml{{}, "--html"}, pageJson{{}, "--json"};
    std::string reportPath;

    CLI::App app(kDescription, "stream-test");
    app.footer(ExitStatusHelp(kRunStatuses));
    app.get_formatter()->column_width(24);
    // Unknown options and stray arguments are told in the program's words.
    app.allow_extras();
    app.set_help_flag("-h,--help", "print this help and exit");
    app.set_version_flag("-V,--version", std::string("stream-test ") + streamtest::kVersion,
                         "print the program's version and exit");
    const auto add = [&](const char* names, Valued& option, const char* type, const char* help) {
        app.add_option(names, option.values, help)
            ->type_name(type)
            ->expected(1)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->allow_extra_args(false);
    };
    add("-n,--count", count, "N", "run N passes (default 1; 0: until Ctrl+C)");
    add("-t,--duration", duration, "TIME", "run passes until TIME (90s, 10m, 8h) is up; with -n, whichever is first");
    app.add_flag("-x,--fail-fast", options.failFast, "stop after the first pass that fails");
    add("--timeout", timeout, "TIME",
        "end the run when a library call has not returned after TIME (default 60s; 0: never)");
    add("--json", json, "FILE",
        "write a JSON Lines report to FILE (-: standard output; the log then goes to standard error)");
    add("--html", html, "FILE", "write an HTML page of the run to FILE at its end");
    add("--interval", interval, "TIME", "the report sums up the passes of each TIME (default 10s)");
    app.add_flag("--all-passes", options.allPasses, "the report keeps every pass, not only the failing ones");
    app.add_flag("-v,--verbose", options.verbose, "print every pass's log, not only the failing ones");
    app.add_flag("--timings", options.timings,
                 "after each printed log, each call's time and the frame's rate (standard error)");

    CLI::App* page = app.add_subcommand("report", "print the summary of a report written before, or make its "
                                                  "page: stream-test report REPORT [--html FILE] [--json FILE]");
    page->allow_extras();
    page->footer(ExitStatusHelp(kReportStatuses));
    page->add_option("REPORT", reportPath, "the report (from --json)");
    page->add_option("--html", pageHtml.values, "write the run's HTML page to FILE")
        ->type_name("FILE")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    page->add_option("--json", pageJson.values, "write the run's summary as one JSON record to FILE (-: standard "
                                                "output, in place of the summary's text)")
        ->type_name("FILE")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);

    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        result.exitStatus = 0;
        result.text = app.help();
        return result;
    } catch (const CLI::CallForVersion&) {
        result.exitStatus = 0;
        result.text = app.version() + "\n";
        return result;
    } catch (const CLI::ArgumentMismatch& error) {
        // The only mismatch left: an option typed last without its value.
        for (const Valued* option : {&count, &duration, &timeout, &json, &html, &interval, &pageHtml, &pageJson}) {
            if (std::string(error.what()).find(option->name) != std::string::npos)
                return Usage(std::string(option->name) + " needs a value");
        }
        return Usage(error.what());
    } catch (const CLI::ParseError& error) {
        return Usage(error.what());
    }

    // Extras come back in the order they were typed.
    std::vector<std::string> extras = app.remaining();
    const std::vector<std::string> pageExtras = page->remaining();
    extras.insert(extras.end(), pageExtras.begin(), pageExtras.end());
    for (const std::string& extra : extras) {
        if (extra.size() > 1 && extra[0] == '-')
            return Usage("unknown option " + Quoted(extra));
    }
    if (!extras.empty()) {
        std::string list;
        for (const std::string& extra : extras)
            list += (list.empty() ? "" : " ") + Quoted(extra);
        return Usage(std::string(extras.size() == 1 ? "unexpected argument " : "unexpected arguments ") + list);
    }
    for (const Valued* option : {&count, &duration, &timeout, &json, &html, &interval, &pageHtml, &pageJson}) {
        if (option->values.size() > 1)
            return Usage(std::string(option->name) + " is given more than once");
    }

    if (page->parsed()) {
        if (reportPath.empty())
            return Usage("report needs the report's file: stream-test report REPORT");
        ReportCommand& command = result.report.emplace();
        command.reportPath = reportPath;
        if (!pageHtml.values.empty())
            command.htmlPath = pageHtml.values[0];
        if (!pageJson.values.empty())
            command.jsonPath = pageJson.values[0];
        return result;
    }

    if (!count.values.empty()) {
        options.count = ParseCount(count.values[0]);
        if (!options.count)
            return Usage("--count takes a whole number of passes, 0 or more, not " + Quoted(count.values[0]));
    }
    if (!duration.values.empty()) {
        options.duration = ParseDuration(duration.values[0]);
        if (!options.duration)
            return Usage("--duration takes a time such as 90s, 10m or 8h, not " + Quoted(duration.values[0]));
    }
    if (!timeout.values.empty()) {
        const std::string& text = timeout.values[0];
        const auto parsed = ParseDuration(text);
        if (!parsed && text != "0")
            return Usage("--timeout takes a time such as 90s, 10m or 8h (0: none), not " + Quoted(text));
        options.timeout = parsed.value_or(std::chrono::milliseconds(0));
    }
    if (!interval.values.empty()) {
        const auto parsed = ParseDuration(interval.values[0]);
        if (!parsed || *parsed > kLongestInterval)
            return Usage("--interval takes a time such as 10s or 1m, up to 24h, not " + Quoted(interval.values[0]));
        options.interval = *parsed;
    }
    if (!json.values.empty())
        options.jsonPath = json.values[0];
    if (!html.values.empty())
        options.htmlPath = html.values[0];
    return result;
}

}  // namespace runner
