/*
 * Turns the figures of one test run into the text of its summary. HowItEnded words the run's
 * ending, and an empty string from it means there is nothing to add, which Headline and
 * EndingBrief each test for before they use it. SummaryLines puts the headline first, then adds
 * the lines for which the run has figures, and PrintSummary sends the result to the console line
 * by line. The functions only read the figures, so they can be called in any order.
 */
#include "SummaryText.h"

#include "FrameRate.h"
#include "Printf.h"
#include "StreamTestPass.h"
#include "Text.h"
#include "TimeText.h"

#include <algorithm>

namespace runner {

namespace {

using streamtest::Printf;
using tresko::Function;

}  // namespace

// Passes 7 and 7 give "pass 7"; 3 and 9 give "first pass 3, last pass 9".
std::string FirstAndLast(std::uint64_t first, std::uint64_t last)
{
    return first == last ? "pass " + std::to_string(first)
                         : "first pass " + std::to_string(first) + ", last pass " + std::to_string(last);
}

std::string HowItEnded(const RunFigures& figures)
{
    return HowItEnded(figures.End());
}

// A recorded ending takes precedence over cutShort, which is looked at only without one. Empty
// when the run completed, or when neither is set.
std::string HowItEnded(const RunEnd& f)
{
    if (!f.ending) {
        if (!f.cutShort)
            return "";
        // A report records its passes as they fail and as each interval
        // closes: one of none may have been cut short after many passes
        // that went well, or in the first.
        return f.cutShort->lastPass == 0
                   ? std::string("the report was cut short before its first interval or a failing pass was written")
                                         : "the report was cut short after pass " + std::to_string(f.cutShort->lastPass);
    }
    const Ending& ending = *f.ending;
    // The last counted pass, for endings that let it finish; the endings at once name ending.pass
    // instead, the pass that was under way.
    const std::string last = "pass " + std::to_string(f.passes);
    // Ended at once, without the pass under way: said so, and that it is
    // not counted.
    const std::string cut = "in pass " + std::to_string(ending.pass) + ", not counted";
    switch (ending.by) {
    case EndedBy::Interrupted:
        if (ending.atOnce)
            return "stopped at once by a second Ctrl+C " + cut;
        return "stopped by Ctrl+C after " + last;
    case EndedBy::Terminated:
        if (ending.atOnce)
            return "terminated at once by a second stop " + cut;
        return "terminated after " + last;
    case EndedBy::FailFast:
        return "stopped at the first failure, in " + last;
    case EndedBy::FirstPassEndedEarly:
        return "stopped: the first pass ended early";
    case EndedBy::LibraryHung:
        return HangText(ending);
    case EndedBy::LibraryCrashed:
        return CrashText(ending);
    case EndedBy::Completed:
        return "";
    }
    return "";
}

std::string EndingBrief(const RunFigures& figures)
{
    return EndingBrief(figures.End());
}

std::string EndingBrief(const RunEnd& f)
{
    if (!f.ending)
        return f.passes == 0 ? std::string("cut short before it recorded a pass") : "cut short: " + PassesText(f);
    // An ending is set from here on, so the empty text that HowItEnded gives for a completed run
    // cannot be mistaken for a missing ending.
    const std::string how = HowItEnded(f);
    return how.empty() ? std::string("ran to its end") : how;
}

// False without a recorded ending, so a report cut short does not count as trouble here, nor does
// a stop at the first failure.
bool EndedInTrouble(const RunFigures& f)
{
    return f.ending && (f.ending->by == EndedBy::LibraryHung || f.ending->by == EndedBy::LibraryCrashed);
}

std::string Headline(const RunFigures& f)
{
    // No pass has figures to give: only why there are none.
    if (f.passes == 0) {
        // A colon leads into the cut as the reason for having no pass; an ending is joined by a
        // semicolon. A completed run adds neither.
        const std::string how = HowItEnded(f);
        return "no pass was recorded" + (how.empty() ? std::string() : (f.cutShort ? ": " : "; ") + how);
    }
    // Returns before HowItEnded is asked, as this text already tells of the cut and names its
    // pass.
    if (f.cutShort) {
        return PassesText(f) + ": " + std::to_string(f.ok) + " OK, " +
               std::to_string(f.failed) + " failed up to pass " + std::to_string(f.cutShort->lastPass) +
               "; the report was cut short there";
    }
    std::string headline = Plural(f.passes, "pass", "passes") + ": " + std::to_string(f.ok) + " OK, " +
                           std::to_string(f.failed) + " failed";
    if (const std::string how = HowItEnded(f); !how.empty())
        headline += "; " + how;
    return headline;
}

std::vector<std::string> SummaryLines(const RunFigures& f)
{
    std::vector<std::string> lines;
    const auto line = [&](std::string text) { lines.push_back(std::move(text)); };
    line("--- " + Headline(f) + " ---");
    if (const auto& board = f.board)
        line("board: " + BoardText(*board));
    if (const auto& driver = f.setup.driver)
        line("driver: " + DriverText(*driver));
    if (const std::string machine = MachineText(f.setup); !machine.empty())
        line("host: " + machine + "; " + ProgramText("stream-test", f.setup));
    // Board, driver and host are still told for a run without passes; the times, failures and
    // rates below need at least one.
    if (f.passes == 0)
        return lines;
    line("from " + LocalTimeText(f.start) + " to " + LocalTimeText(f.end) + " (" +
         LengthText(std::chrono::duration_cast<std::chrono::milliseconds>(f.end - f.start)) + ")");

    if (f.failures.empty()) {
        line(std::string("failures: none"));
    } else {
        line(std::string("failures:"));
        // The texts' column is as wide as its longest text (a driver's own
        // text, or "did not return within 5 s"), in characters as a
        // terminal shows them, so that the counts stand in one column.
        std::size_t width = 24;
        for (const FailureKind& k : f.failures)
            width = std::max(width, Characters(k.failure.text));
        for (const FailureKind& k : f.failures) {
            const std::string times = Plural(k.times, "time", "times");
            // The text is padded beforehand because printf's own field width counts bytes, which
            // would shift the counts after a text with multi-byte characters.
            line(Printf("  %-20s %s %s (%s)", k.failure.step.c_str(), PadRight(k.failure.text, width).c_str(),
                        times.c_str(), FirstAndLast(k.firstPass, k.lastPass).c_str()));
        }
    }
    // Not a failure, as the pass does not check it, but not hidden either.
    if (const auto configure = ConfigureResultsText(f); configure && *f.configureNonZero > 0)
        line(*configure);

    // With 120 passes of which 100 are timed, the line limits the figures below to passes 1 to
    // 100, while the headline's counts cover all 120.
    if (f.cutShort && f.cutShort->timedPasses < f.passes) {
        line(f.cutShort->timedPasses == 0 ? std::string("call times: none recorded")
                                          : "call times and frame rates of " + PassRange(1, f.cutShort->timedPasses) +
                                                ", as recorded:");
    }
    bool heading = false;
    for (const Function function : tresko::kFunctions) {
        const auto& stats = f.Of(function);
        if (!stats)
            continue;
        // The heading waits for the first function with figures, so a run without call times shows
        // no empty table.
        if (!heading) {
            // The label fills 22 characters, as do the two spaces and the 20-wide name in each
            // row, so the 10-wide columns line up.
            line(Printf("call times in ms:     %10s %10s %10s %10s %10s %10s", "min", "median", "mean", "stddev",
                        "max", "p99"));
            heading = true;
        }
        const std::string name(tresko::Name(function));
        const std::string stddev = stats->stddevMs ? Printf("%10.3f", *stats->stddevMs) : Printf("%10s", "-");
        line(Printf("  %-20s%10.3f %10.3f %10.3f %s %10.3f %10.3f", name.c_str(), stats->minMs,
                    stats->medianMs, stats->meanMs, stddev.c_str(), stats->maxMs, stats->p99Ms));
    }
    // Explains the dash only when a row shows one: functions without figures have no row and are
    // passed over.
    if (std::any_of(f.calls.begin(), f.calls.end(), [](const auto& c) { return c && !c->stddevMs; }))
        line(std::string("stddev -: not recorded (a report cut short, of an earlier version)"));
    if (const auto& rates = f.frameRates) {
        line("frame transfer in MB/s: " + FrameRatesText(*rates));
    }
    line("longest run of OK passes: " + LongestOkRunText(f));
    return lines;
}

void PrintSummary(Console& console, const RunFigures& f)
{
    for (const std::string& line : SummaryLines(f))
        console.Line(line);
}

}  // namespace runner
