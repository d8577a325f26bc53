/*
 * Turns the program's arguments into a CommandLine: a run's options, a report or history command,
 * or a text to print with an exit status. ParseCommandLine first lets ParseCommand look for the
 * word "report" or "history" and hand the words after it to ParseReport or ParseHistory; otherwise
 * it parses a run itself. All three build a CLI11 parser and go through Parse, which turns the
 * library's exceptions and leftovers into usage errors, and only then check the values as typed.
 * OutputsProblem is a separate step for a command line already parsed, because it asks about the
 * files themselves.
 */
#include "Options.h"

#include "ExitStatus.h"
#include "Files.h"
#include "Lists.h"
#include "Methods.h"
#include "TRESKO.h"
#include "Version.h"
#include "Wording.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace runner {

namespace {

// The two commands are written into this text by hand: the run's parser never registers them, as
// ParseCommand picks them out before it is built, so CLI11 cannot list them in the help.
constexpr char kDescription[] =
    "Runs the output-stream test against the first board the TRESKO library\n"
    "finds and prints its log to standard output, in UTF-8: identify the board,\n"
    "check that it is a PX-4471 (product ID 800E), configure its digital I/O,\n"
    "set the stream clocks, open a stream, send one frame of 65536 rising 16-bit\n"
    "samples and close the stream. With more than one pass (a soak), it prints\n"
    "the first pass's log, the logs of the first failing passes of each kind,\n"
    "and a summary. Rates are in MB/s, MB being 10^6 bytes.\n"
    "\n"
    "Where no board is at hand, a simulated TRESKO library stands in: the one\n"
    "the native build runs against, and simulated\\TRESKO.dll in the Windows\n"
    "zip. Its board is \"PX-4471 (simulated)\", and the environment variable\n"
    "TRESKO_SIM sets what it does (a call that fails, is slow, crashes or hangs;\n"
    "several boards): docs/simulated-board.md in StreamTest's source.\n"
    "\n"
    "  stream-test report REPORT...   reads reports written with --json\n"
    "                                 (stream-test report --help)\n"
    "  stream-test history PATH...    many nights' reports, and when they changed\n"
    "                                 (stream-test history --help)";

constexpr char kReportDescription[] =
    "Reads reports written with --json (-: standard input). With one report,\n"
    "prints the run's summary as the run printed it at its end; --html writes\n"
    "its page, --json its summary as one JSON record. With two or more, compares\n"
    "the runs: their passes and failure rates, their failures side by side, each\n"
    "call's median and 99th percentile against the first run's, with a verdict\n"
    "for each: the differences first, each on a line of its own, then each\n"
    "reason that several measures share, once. --html writes the comparison as\n"
    "one page, --json as one JSON document with every verdict. With --runs N,\n"
    "each side of the comparison is N runs of one setting, the reports taken N\n"
    "at a time: how the runs of a side differ enters its verdicts. Each run is\n"
    "compared once: a report given twice, or a copy of one, is a usage error.";

// Shown when no report is named and, through UsageOf, when an option belongs elsewhere. It is kept
// by hand, so an option added in ParseReport has to be added here too.
constexpr char kReportUsage[] =
    "stream-test report REPORT... [--runs N] [--html FILE] [--json FILE] [--fail-on-worse] [--explain]";

constexpr char kHistoryDescription[] =
    "Reads many nights' reports (a report, or a folder of them: its *.jsonl and\n"
    "those of its folders but hidden ones), puts them in series by host and\n"
    "board, ordered by their start, and prints one line a night (its passes,\n"
    "failure rate, and the frame call's median and 99th percentile) and the\n"
    "nights where a measure changed, with how much and what changed in the\n"
    "setup that night, and the nights that stand out of the others. Reports that\n"
    "cannot be read are named and left out; a report reached twice, or a copy of\n"
    "one, counts once.";

constexpr char kHistoryUsage[] =
    "stream-test history PATH... [--html FILE] [--json FILE] [--all-calls] [--explain]";

// A command's help ends with its method, under heading, and its exit
// statuses.
std::string Footer(const char* heading, const char* method, std::span<const ExitStatusMeaning> statuses)
{
    // Each line of the method is put on with its newline before it, so the text ends without one
    // and the two newlines below leave exactly one blank line before the exit statuses.
    std::string text = heading;
    for (const std::string& line : Wrapped(" ", method, 78, " "))
        text += "\n" + line;
    return text + "\n\n" + ExitStatusHelp(statuses);
}

// An interval's sums stay within what a report's reader keeps exactly.
constexpr std::chrono::milliseconds kLongestInterval = std::chrono::hours(24);
// No run or wait goes on longer.
constexpr std::chrono::milliseconds kLongestTime = std::chrono::hours(24 * 365 * 100);

// An option that takes a value, given at most once: its values as typed.
struct Valued {
    // A vector although one value is allowed: AddValued collects every occurrence here, and Parse
    // refuses more than one. With a single string a repeated option could not be told from one
    // given once.
    std::vector<std::string> values;
    // The long form, used in messages even when the short one was typed: a bare "-n" is answered
    // with "--count needs a value".
    const char* name;
};

// Wrong words end up here as a value, not an exception: nothing is printed and the program is not
// ended, the caller gets the text and the status. help names the command whose help the text
// points to.
CommandLine Usage(const std::string& message, const char* help = "stream-test --help")
{
    CommandLine result;
    result.exitStatus = kExitUsage;
    result.text = "stream-test: " + message + "\nRun '" + help + "' for the options.\n";
    return result;
}

std::string Quoted(const std::string& text)
{
    return "'" + text + "'";
}

// Reads the whole text as an unsigned decimal number. from_chars takes no sign and skips no
// blanks, so "-1", "+3" and " 3" give nothing; "3x" fails because ptr stops before the end, and a
// number beyond 64 bits because ec is set.
std::optional<std::uint64_t> ParseCount(const std::string& text)
{
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

// A length of time as typed, in milliseconds, before any check of its range;
// nothing when the text is not one.
std::optional<double> Milliseconds(const std::string& text)
{
    double value = 0.0;
    const char* end = text.data() + text.size();
    // from_chars does not depend on the locale, so "1.5h" reads the same on every system. It stops
    // at the first character that is not part of the number and leaves ptr at the unit.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // from_chars also accepts "inf" and "nan", which are no length of time, hence the isfinite
    // check. A negative number passes here and is left to TimeProblem.
    if (text.empty() || ec != std::errc() || !std::isfinite(value))
        return std::nullopt;
    // The unit is everything after the number, compared whole, so "5ms" is not taken for minutes
    // and "5 s" or "5sec" matches nothing.
    const std::string unit(ptr, end);
    if (unit == "ms")
        return value;
    // A bare number counts as seconds: "90" and "90s" both give 90000.
    if (unit == "s" || unit.empty())
        return value * 1e3;
    if (unit == "m")
        return value * 60e3;
    // For "1.5h" this is 1.5 * 3600000 = 5400000. A product too large for a double becomes
    // infinite, which TimeProblem then refuses as too long.
    if (unit == "h")
        return value * 3600e3;
    return std::nullopt;
}

// The options of a run, which a report command refuses.
constexpr const char* kRunOptions[] = {"-n",        "--count",   "-t",         "--duration", "-x",
                                       "--fail-fast", "--timeout", "--interval", "--all-passes", "-v",
                                       "--verbose", "--timings", "--json",     "--html",       "--board",
                                       "--list",      "--junit"};
// The options that take a value (as a word of their own after them).
constexpr const char* kValued[] = {"-n",     "--count", "-t",         "--duration", "--timeout",
                                   "--json", "--html",  "--interval", "--board",   "--junit"};

// Matches only the bare option. "--json=x" and "-n3" carry their value in the same word, so they
// do not match and the word after them is not skipped.
bool TakesAValue(const std::string& word)
{
    return std::find(std::begin(kValued), std::end(kValued), word) != std::end(kValued);
}

// Where "report" or "history" stands among the words, as a word of its own
// (not the value of an option): the command, and the run's options before
// it.
std::optional<std::size_t> CommandWord(const std::vector<std::string>& arguments)
{
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "report" || arguments[i] == "history")
            return i;
        // Steps over the option's value, so a file may be called "report": in "--json report
        // report a.jsonl" the word at index 1 is the value and the one at index 2 the command.
        if (TakesAValue(arguments[i]))
            ++i;
    }
    return std::nullopt;
}

// An option's name as typed: "--count" of "--count=3", "-n" of "-n3".
std::string OptionName(const std::string& option)
{
    // For a short option only the dash and one letter count, as its value may follow without a
    // space. A word that is no option is cut in the same way, which does no harm where the result
    // is only looked up among option names.
    return option.rfind("--", 0) == 0 ? option.substr(0, option.find('=')) : option.substr(0, 2);
}

// Which command takes an option that the one typed does not: "report"
// for --runs, "history" for --all-calls, "" for a run's; none when no
// command does.
std::optional<std::string> OwnerOf(const std::string& option, const std::string& command)
{
    const std::string name = OptionName(option);
    // The first two tests work for a run as well, whose command is the empty string: "--runs"
    // typed for a run belongs to "report".
    if (command != "report" && name == "--runs")
        return "report";
    if (command != "history" && name == "--all-calls")
        return "history";
    // Asked only when a command was typed, since a run's own parser knows these options. The empty
    // string returned means a run and is not the same as nothing, which means that no owner was
    // found.
    if (!command.empty() && std::find(std::begin(kRunOptions), std::end(kRunOptions), name) != std::end(kRunOptions))
        return "";
    return std::nullopt;
}

const char* UsageOf(const std::string& command)
{
    return command == "report" ? kReportUsage : command == "history" ? kHistoryUsage : "stream-test [OPTIONS]";
}

// An option that belongs to another command: where it belongs, and how the
// command typed is used.
std::string Misplaced(const std::string& option, const std::string& owner, const std::string& command)
{
    // With a command typed, its own usage is shown; for a run, that of the command the option
    // belongs to. So "-n" for "report" gives "-n belongs to a run, not to 'report'" and report's
    // usage, while "--runs" for a run also shows report's usage.
    return OptionName(option) + " belongs to " + (owner.empty() ? std::string("a run") : Quoted(owner)) + ", not to " +
           (command.empty() ? std::string("a run") : Quoted(command)) + ": " + UsageOf(command.empty() ? owner : command);
}

// Unknown options and stray words, in the program's words; command is the
// one typed ("" for a run).
std::optional<CommandLine> Leftovers(const std::vector<std::string>& extras, const std::string& command,
                                     const char* help)
{
    // Options are looked for before stray words are told, because a word left over is often the
    // value of an option that was not recognised: for "--runs 2" in a run the message is about
    // "--runs", not about '2'.
    for (const std::string& extra : extras) {
        // A lone "-" is the name for standard input, not an option, so it is left to the list of
        // unexpected arguments.
        if (extra.size() > 1 && extra[0] == '-') {
            if (const auto owner = OwnerOf(extra, command))
                return Usage(Misplaced(extra, *owner, command), help);
            return Usage("unknown option " + Quoted(extra), help);
        }
    }
    if (extras.empty())
        return std::nullopt;
    // Only words that are not options get this far, and they are told together: "unexpected
    // arguments 'a' 'b'".
    std::string list;
    for (const std::string& extra : extras)
        list += (list.empty() ? "" : " ") + Quoted(extra);
    return Usage(std::string(extras.size() == 1 ? "unexpected argument " : "unexpected arguments ") + list, help);
}

// Runs a parser; its help, its version, or what is wrong in plain words.
// command is the one typed ("" for a run), and missing what it says
// without its one required word.
std::optional<CommandLine> Parse(CLI::App& app, const std::vector<std::string>& arguments,
                                 const std::vector<const Valued*>& options, const std::string& command,
                                 const std::string& missing, const char* help)
{
    // CLI11's parse for a vector takes the words from its back, so they have to be handed over in
    // reverse; in typed order, options and their values would be read the wrong way round.
    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        // Help and version also leave parse as exceptions. Their types derive from ParseError, as
        // do the other two caught below, so the handler for ParseError has to stay last or it
        // would turn a request for help into a usage error.
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        CommandLine result;
        result.exitStatus = 0;
        result.text = app.help();
        return result;
    } catch (const CLI::CallForVersion&) {
        CommandLine result;
        result.exitStatus = 0;
        result.text = app.version() + "\n";
        return result;
    } catch (const CLI::RequiredError&) {
        // The one required word, a command's report or path: an unknown
        // option typed in its place is the first thing wrong.
        if (auto leftovers = Leftovers(app.remaining(), command, help))
            return leftovers;
        return Usage(missing, help);
    } catch (const CLI::ArgumentMismatch& error) {
        // The only mismatch left: an option typed last without its value.
        for (const Valued* option : options) {
            // The option is recognised by finding its name in the library's message, so a Valued's
            // name has to be the long name it is registered under. If none is found, the library's
            // own message is shown.
            if (std::string(error.what()).find(option->name) != std::string::npos)
                return Usage(std::string(option->name) + " needs a value", help);
        }
        return Usage(error.what(), help);
    } catch (const CLI::ParseError& error) {
        return Usage(error.what(), help);
    }
    // The parsers allow extras, so unknown words do not make parse throw but wait in remaining().
    // They have to be looked at here, or a mistyped option would be silently ignored.
    if (auto leftovers = Leftovers(app.remaining(), command, help))
        return leftovers;
    // Works only for the options the caller lists. One left out of the list could be given twice,
    // and the code that takes the values would use the first without a word.
    for (const Valued* option : options) {
        if (option->values.size() > 1)
            return Usage(std::string(option->name) + " is given more than once", help);
    }
    // Nothing returned means that the words were parsed and the caller goes on; help, version and
    // errors have all returned a CommandLine above.
    return std::nullopt;
}

// Registers an option that takes exactly one word each time it appears. Without expected(1) and
// allow_extra_args(false) an option bound to a vector would go on taking words, and in "--html
// page.html a.jsonl" the report would be lost to "--html". TakeAll keeps repeats for Parse to
// refuse. The parser keeps a reference to option.values, so option has to outlive the parsing.
CLI::Option* AddValued(CLI::App& app, const char* names, Valued& option, const char* type, const char* help)
{
    return app.add_option(names, option.values, help)
        ->type_name(type)
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->allow_extra_args(false);
}

// Parses the words after "report". Checks that need the number of reports come after parsing, as
// options and reports may be typed in any order.
CommandLine ParseReport(const std::vector<std::string>& arguments)
{
    CommandLine result;
    Valued html{{}, "--html"}, json{{}, "--json"}, runs{{}, "--runs"};
    std::vector<std::string> reports;
    bool failOnWorse = false, explain = false;
    CLI::App app(kReportDescription, "stream-test report");
    app.footer(Footer("How the verdicts are reached:", ComparisonMethod(), kReportStatuses));
    app.get_formatter()->column_width(24);
    app.allow_extras();
    app.set_help_flag("-h,--help", "print this help and exit");
    app.add_option("REPORT", reports, "a report written with --json (-: standard input); two or more are compared")
        ->type_name("")
        ->required()
        ->expected(1, -1);
    AddValued(app, "--html", html, "FILE", "write the page to FILE (-: standard output)");
    AddValued(app, "--json", json, "FILE",
              "write the run's summary as one JSON record, or the comparison as one JSON document, to FILE (-: "
              "standard output, in place of the text)");
    AddValued(app, "--runs", runs, "N",
              "compare sides of N runs of one setting each, the reports taken N at a time (default 1)");
    app.add_flag("--fail-on-worse", failOnWorse,
                 "end with exit status 1 when a run is told worse than the first: slower on a time, failing more "
                 "often, or crashed or hung where the first was not; two reports or more");
    app.add_flag("--explain", explain, "end the comparison's text with how its verdicts are reached");
    const std::string missing = std::string("report needs the report's file: ") + kReportUsage;
    if (auto done = Parse(app, arguments, {&html, &json, &runs}, "report", missing, "stream-test report --help"))
        return *done;
    if (reports.empty())
        return Usage(missing, "stream-test report --help");
    // The command is placed in the result before its checks, but a failed check returns a fresh
    // CommandLine from Usage, so a half-checked command never gets out.
    ReportCommand& command = result.report.emplace();
    command.reportPaths = reports;
    if (!html.values.empty())
        command.htmlPath = html.values[0];
    if (!json.values.empty())
        command.jsonPath = json.values[0];
    command.failOnWorse = failOnWorse;
    command.explain = explain;
    // A verdict needs a second run to hold against the first, so with one report this option is
    // refused instead of having no effect.
    if (reports.size() < 2 && failOnWorse)
        return Usage("--fail-on-worse holds runs against the first: give two reports or more",
                     "stream-test report --help");
    if (reports.size() < 2 && explain)
        return Usage("--explain says how a comparison's verdicts are reached: give two reports or more",
                     "stream-test report --help");
    if (!runs.values.empty()) {
        const auto n = ParseCount(runs.values[0]);
        // Zero has to be refused here, before it is used as a divisor below. The upper bound also
        // means that the number fits a size_t when it is stored.
        if (!n || *n == 0 || *n > reports.size())
            return Usage("--runs takes how many runs make a side, from 1 to the reports given, not " +
                             Quoted(runs.values[0]),
                         "stream-test report --help");
        // The reports must fill whole sides, and sides of several runs must number at least two.
        // With "--runs 3", six reports make two sides, four leave one over (4 % 3 = 1), and three
        // make a single side with nothing to compare it to. "--runs 1" passes even with one
        // report, which is just the default spelled out.
        if (reports.size() % *n != 0 || (*n > 1 && reports.size() / *n < 2))
            return Usage("--runs " + runs.values[0] + " takes the reports " + runs.values[0] + " at a time, two sides or "
                             "more: " + std::to_string(reports.size()) + " reports do not make them",
                         "stream-test report --help");
        command.runsASide = static_cast<std::size_t>(*n);
    }
    // Standard input can be consumed only once, so a second "-" would find nothing left to read.
    if (std::count(reports.begin(), reports.end(), "-") > 1)
        return Usage("standard input (-) can be read once", "stream-test report --help");
    if (command.htmlPath == "-" && command.jsonPath == "-")
        return Usage("--html and --json cannot both write to standard output", "stream-test report --help");
    return result;
}

// Parses the words after "history" in the same way as ParseReport. What the paths lead to is not
// looked at here, so the number of nights plays no part in these checks.
CommandLine ParseHistory(const std::vector<std::string>& arguments)
{
    CommandLine result;
    Valued html{{}, "--html"}, json{{}, "--json"};
    std::vector<std::string> paths;
    bool allCalls = false, explain = false;
    CLI::App app(kHistoryDescription, "stream-test history");
    app.footer(Footer("How the changes are found:", HistoryMethod(), kHistoryStatuses));
    app.get_formatter()->column_width(24);
    app.allow_extras();
    app.set_help_flag("-h,--help", "print this help and exit");
    app.add_option("PATH", paths, "a report written with --json, or a folder of them")
        ->type_name("")
        ->required()
        ->expected(1, -1);
    AddValued(app, "--html", html, "FILE", "write the history as a page to FILE (-: standard output)");
    AddValued(app, "--json", json, "FILE", "write the history as one JSON document to FILE (-: standard output)");
    app.add_flag("--all-calls", allCalls, "each night's line gives every call's median and 99th percentile");
    app.add_flag("--explain", explain, "end the text with how the changes are found");
    const std::string missing = std::string("history needs reports or folders: ") + kHistoryUsage;
    if (auto done = Parse(app, arguments, {&html, &json}, "history", missing, "stream-test history --help"))
        return *done;
    if (paths.empty())
        return Usage(missing, "stream-test history --help");
    HistoryCommand& command = result.history.emplace();
    command.paths = paths;
    command.allCalls = allCalls;
    command.explain = explain;
    if (!html.values.empty())
        command.htmlPath = html.values[0];
    if (!json.values.empty())
        command.jsonPath = json.values[0];
    // Refused even once, unlike in ParseReport, which allows a single "-" among its reports.
    if (std::count(paths.begin(), paths.end(), "-") > 0)
        return Usage("history reads files and folders, not standard input", "stream-test history --help");
    if (command.htmlPath == "-" && command.jsonPath == "-")
        return Usage("--html and --json cannot both write to standard output", "stream-test history --help");
    return result;
}

// What is wrong with a time typed for option, if anything: its range
// (zeroAllowed: 0 means none) and its longest.
std::optional<std::string> TimeProblem(const std::string& text, bool zeroAllowed, std::chrono::milliseconds longest)
{
    // Three answers are possible: nothing when the time is good, a reason when it is out of range,
    // and an empty string when the text is no time at all. A caller must therefore test whether
    // there is an answer, not whether it is empty.
    const auto ms = Milliseconds(text);
    if (!ms)
        return "";
    // Zero is settled before the tests below, which would refuse it as not above zero.
    if (*ms == 0 && zeroAllowed)
        return std::nullopt;
    if (*ms <= 0)
        return std::string(zeroAllowed ? "it is below zero" : "it is not above zero");
    // A time is stored as whole milliseconds, so "0.5ms" would be cut to 0, which for a timeout
    // means none.
    if (*ms < 1)
        return std::string("it is shorter than a millisecond");
    // For an interval of "25h" this compares 90000000 with 86400000 and refuses it. The wording is
    // chosen by comparing longest with kLongestInterval, so a third limit would need a text of its
    // own.
    if (*ms > static_cast<double>(longest.count()))
        return longest == kLongestInterval ? std::string("an interval is at most 24h")
                                           : std::string("it is longer than 100 years");
    return std::nullopt;
}

// An empty why, TimeProblem's answer to a text that is no time, leaves the reason out. With one it
// reads, for example, "--duration takes a time such as 90s, 10m or 8h, not '0.2ms': it is shorter
// than a millisecond".
std::string TimeUsage(const char* option, const char* examples, const std::string& text, const std::string& why)
{
    return std::string(option) + " takes a time such as " + examples + ", not " + Quoted(text) +
           (why.empty() ? "" : ": " + why);
}

}  // namespace

// Zero means no limit, whether typed as "--count 0" or because only a duration was given. With
// neither, the run is a single pass.
std::uint64_t Options::PassLimit() const
{
    if (count)
        return *count;
    return duration ? 0 : 1;
}

std::optional<std::chrono::milliseconds> ParseDuration(const std::string& text)
{
    // Zero is refused here, so "0" gives nothing; a caller that lets zero mean none has to handle
    // that itself, as TakeValues does for the timeout.
    if (TimeProblem(text, false, kLongestTime))
        return std::nullopt;
    // The check above keeps the value between 1 and 3153600000000 (100 years in milliseconds), so
    // the conversion cannot overflow. It drops the fraction: "1.9ms" becomes 1 ms, and never 0.
    return std::chrono::milliseconds(static_cast<std::int64_t>(*Milliseconds(text)));
}

namespace {

// "report" or "history" and the words after it, parsed; none when the words
// are a run's (or ask for the run's help).
std::optional<CommandLine> ParseCommand(const std::vector<std::string>& arguments)
{
    const auto report = CommandWord(arguments);
    if (!report)
        return std::nullopt;
    const std::string& command = arguments[*report];
    const std::vector<std::string> before(arguments.begin(), arguments.begin() + static_cast<std::ptrdiff_t>(*report));
    // Help asked for before the command is the run's help: with nothing returned, ParseCommandLine
    // parses all the words itself and its parser meets the help flag.
    if (std::any_of(before.begin(), before.end(), [](const std::string& a) { return a == "-h" || a == "--help"; }))
        return std::nullopt;
    // An option of a run before the command gets a message of its own: "-n 3 report a.jsonl" is
    // told that "-n" belongs to a run. The "3" never gets its turn, as "-n" has already returned.
    for (const std::string& option : before) {
        const std::string name = OptionName(option);
        if (std::find(std::begin(kRunOptions), std::end(kRunOptions), name) != std::end(kRunOptions))
            return Usage(Misplaced(option, "", command));
    }
    if (!before.empty())
        return Usage("unknown option " + Quoted(before.front()));
    const std::vector<std::string> after(arguments.begin() + static_cast<std::ptrdiff_t>(*report) + 1,
                                         arguments.end());
    // CommandWord stops at only two words, so anything other than "report" is "history" here.
    return command == "report" ? ParseReport(after) : ParseHistory(after);
}

// The run's options that take a value, as typed.
struct RunValues {
    // Kept as text until TakeValues, so that a wrong value is told in the program's words and with
    // what was typed. The flags need no such step and go straight into Options.
    Valued count{{}, "--count"}, duration{{}, "--duration"}, timeout{{}, "--timeout"}, interval{{}, "--interval"},
        json{{}, "--json"}, html{{}, "--html"}, board{{}, "--board"}, junit{{}, "--junit"};
};

// The values checked and taken into the options; a usage error for the
// first that is wrong.
std::optional<CommandLine> TakeValues(const RunValues& v, Options& options)
{
    // For each option only the first value is read: Parse has already refused any that was given
    // twice.
    if (!v.count.values.empty()) {
        options.count = ParseCount(v.count.values[0]);
        if (!options.count)
            return Usage("--count takes a whole number of passes, 0 or more, not " + Quoted(v.count.values[0]));
    }
    if (!v.duration.values.empty()) {
        const std::string& text = v.duration.values[0];
        // The reason may be an empty string and still be an error; the condition tests whether
        // there is one, not what it says.
        if (const auto why = TimeProblem(text, false, kLongestTime))
            return Usage(TimeUsage("--duration", "90s, 10m or 8h", text, *why));
        options.duration = ParseDuration(text);
    }
    if (!v.timeout.values.empty()) {
        const std::string& text = v.timeout.values[0];
        if (const auto why = TimeProblem(text, true, kLongestTime))
            return Usage(TimeUsage("--timeout", "90s, 10m or 8h (0: none)", text, *why));
        // TimeProblem allows zero here but ParseDuration gives nothing for it, so "--timeout 0"
        // gets its 0 ms, meaning no timeout, from value_or.
        options.timeout = ParseDuration(text).value_or(std::chrono::milliseconds(0));
    }
    if (!v.interval.values.empty()) {
        const std::string& text = v.interval.values[0];
        if (const auto why = TimeProblem(text, false, kLongestInterval))
            return Usage(TimeUsage("--interval", "10s or 1m, up to 24h", text, *why));
        // May be dereferenced without a check: what TimeProblem has passed for the 24 hours of an
        // interval also passes ParseDuration's longer limit.
        options.interval = *ParseDuration(text);
    }
    if (!v.board.values.empty()) {
        const auto index = ParseCount(v.board.values[0]);
        // Compared at 64 bits before it is narrowed below; otherwise 4294967296 would turn into 0
        // and pass as the first index. The 31 in the message is written out, so it has to be kept
        // in step with TRESKO_MAX_DEVICES.
        if (!index || *index >= TRESKO_MAX_DEVICES)
            return Usage("--board takes a device index from 0 to 31, not " + Quoted(v.board.values[0]));
        options.board = static_cast<std::uint32_t>(*index);
    }
    if (!v.json.values.empty())
        options.jsonPath = v.json.values[0];
    if (!v.html.values.empty())
        options.htmlPath = v.html.values[0];
    if (!v.junit.values.empty())
        options.junitPath = v.junit.values[0];
    // Each comparison counts as 0 or 1, so two outputs sent to standard output make 2 and are
    // refused, as they would be mixed in one stream. An option not given adds 0.
    if ((options.jsonPath == "-") + (options.htmlPath == "-") + (options.junitPath == "-") > 1)
        return Usage("only one of --json, --html and --junit can write to standard output");
    return std::nullopt;
}

// --list lists the boards and runs no pass: what only a run takes is a
// usage error beside it.
std::optional<CommandLine> ListProblem(const RunValues& v, const Options& options)
{
    if (!options.list)
        return std::nullopt;
    // "--json" and "--timeout" are not in the table, so they may stand beside "--list". Some
    // entries look at options, which TakeValues fills, so this has to run after it. A new option
    // that only a run takes needs a line here.
    const std::pair<bool, const char*> runOnly[] = {
        {!v.count.values.empty(), "--count"},     {!v.duration.values.empty(), "--duration"},
        {options.failFast, "--fail-fast"},       {!v.interval.values.empty(), "--interval"},
        {options.allPasses, "--all-passes"},     {options.verbose, "--verbose"},
        {options.timings, "--timings"},          {options.htmlPath.has_value(), "--html"},
        {options.board.has_value(), "--board"},  {options.junitPath.has_value(), "--junit"}};
    // The first match in the table's order is told, which need not be the one typed first.
    for (const auto& [given, name] : runOnly) {
        if (given)
            return Usage(std::string("--list lists the boards and runs no pass: ") + name + " belongs to a run");
    }
    return std::nullopt;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    // Has to come before the run's parser, which takes no words of its own and would call "report"
    // an unexpected argument.
    if (auto command = ParseCommand(arguments))
        return std::move(*command);

    CommandLine result;
    // Refers into result, so the flags that the parser sets land directly in what is returned.
    // Both result and v are declared before app, which keeps references to them.
    Options& options = result.options;
    RunValues v;
    CLI::App app(kDescription, "stream-test");
    app.footer(ExitStatusHelp(kRunStatuses));
    app.get_formatter()->column_width(24);
    // Unknown options and stray arguments are told in the program's words.
    app.allow_extras();
    app.set_help_flag("-h,--help", "print this help and exit");
    app.set_version_flag("-V,--version", std::string("stream-test ") + streamtest::kVersion,
                         "print the program's version and exit");
    AddValued(app, "-n,--count", v.count, "N", "run N passes (default 1; 0: until Ctrl+C)");
    AddValued(app, "-t,--duration", v.duration, "TIME",
              "run passes until TIME (90s, 10m, 8h) is up; with -n, whichever is first");
    app.add_flag("-x,--fail-fast", options.failFast, "stop after the first pass that fails");
    AddValued(app, "--timeout", v.timeout, "TIME",
              "end the run when a library call has not returned after TIME (default 60s; 0: never)");
    AddValued(app, "--json", v.json, "FILE",
              "write a JSON Lines report to FILE (-: standard output; the log then goes to standard error)");
    AddValued(app, "--html", v.html, "FILE",
              "write an HTML page of the run to FILE at its end (-: standard output; the log then goes to "
              "standard error)");
    AddValued(app, "--interval", v.interval, "TIME", "the report sums up the passes of each TIME (default 10s)");
    app.add_flag("--all-passes", options.allPasses, "the report keeps every pass, not only the failing ones");
    app.add_flag("-v,--verbose", options.verbose, "print every pass's log, not only the failing ones");
    app.add_flag("--timings", options.timings,
                 "after each printed log, each call's time and the frame's rate (standard error)");
    AddValued(app, "--junit", v.junit, "FILE",
              "write the run as JUnit XML to FILE at its end, for a CI server (-: standard output; the log then "
              "goes to standard error)");
    AddValued(app, "--board", v.board, "INDEX",
              "run on the board at device INDEX (0 to 31) instead of the first one the library finds");
    app.add_flag("--list", options.list,
                 "list the attached boards (each device index asked in turn) instead of running passes; --json FILE "
                 "writes the list as JSON");
    // Every Valued of the run has to be in this list, or giving it twice would go unnoticed. The
    // message for a missing word stays empty because no option or word of a run is required.
    if (auto done = Parse(app, arguments,
                          {&v.count, &v.duration, &v.timeout, &v.json, &v.html, &v.interval, &v.board, &v.junit}, "",
                          "", "stream-test --help"))
        return *done;
    if (auto wrong = TakeValues(v, options))
        return std::move(*wrong);
    if (auto wrong = ListProblem(v, options))
        return std::move(*wrong);
    // exitStatus and text are left as they were here; only help, version and usage errors set
    // them.
    return result;
}

// Looks for the first output that must not or cannot be written, so that a long run does not find
// out at its end. It returns only the message, without the program's name or a status, and nothing
// when every output is fine.
std::optional<std::string> OutputsProblem(const CommandLine& commandLine)
{
    struct Output {
        const char* option;
        // Names the output in messages, but the value "report" also decides something: it marks
        // the one kind of output allowed to replace an existing report.
        const char* what;
        std::optional<std::string> path;
    };
    std::vector<Output> outputs;
    std::vector<std::string> inputs;
    if (commandLine.report) {
        outputs = {{"--html", "page", commandLine.report->htmlPath},
                   {"--json", commandLine.report->reportPaths.size() > 1 ? "comparison" : "summary",
                    commandLine.report->jsonPath}};
        inputs = commandLine.report->reportPaths;
    } else if (commandLine.history) {
        outputs = {{"--html", "page", commandLine.history->htmlPath},
                   {"--json", "history", commandLine.history->jsonPath}};
        inputs = commandLine.history->paths;
    } else {
        // With "--list" the same option writes a list of boards. Through its different name it
        // loses the right of a run's report to take an old report's place.
        outputs = {{"--json", commandLine.options.list ? "list of boards" : "report",
                    commandLine.options.jsonPath},
                   {"--html", "page", commandLine.options.htmlPath},
                   {"--junit", "JUnit XML", commandLine.options.junitPath}};
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const Output& output = outputs[i];
        // An option not given has no path, and standard output is no file that could be
        // overwritten.
        if (!output.path || *output.path == "-")
            continue;
        for (const std::string& input : inputs) {
            // Asked before the test for an old report below, so that writing over an input gets
            // the more exact message. Standard input has no path to compare.
            if (input != "-" && SameFile(*output.path, input))
                return std::string(output.option) + " would write over the report being read, " + Quoted(input);
        }
        // A run's report may take an old one's place; nothing else may:
        // a page or a summary named as another night's report would lose it.
        // (A history says so once its folders are read, and it knows which
        // of their reports it reads.)
        if (!commandLine.history && std::string(output.what) != "report" && StartsAsAReport(*output.path))
            return std::string(output.option) + " would write the " + output.what + " over the report " +
                   Quoted(*output.path);
        // Looks only at the outputs before this one, so each pair is compared once and an output
        // never with itself. The earlier option is named first: "--json and --html name the same
        // file".
        for (std::size_t j = 0; j < i; ++j) {
            if (outputs[j].path && *outputs[j].path != "-" && SameFile(*output.path, *outputs[j].path))
                return std::string(outputs[j].option) + " and " + output.option + " name the same file, " +
                       Quoted(*output.path);
        }
        std::string error;
        // Comes last, so a path that clashes with an input, an old report or another output is
        // told as that, and the file is not tried for writing first.
        if (!CanWrite(*output.path, error))
            return std::string(output.option) + ": " + CannotWrite(output.what, *output.path, error);
    }
    return std::nullopt;
}

}  // namespace runner
