/*
 * Writes a run's figures and the way it ended to the console as lines of text. PrintSummary takes
 * the figures from top to bottom, and the helpers before it only build strings. A part with
 * nothing to show is either left out (board, times, frame rate) or told as none (failures, longest
 * run). Times stay in nanoseconds until they are printed.
 */
#include "SummaryText.h"

#include "FrameRate.h"
#include "Printf.h"
#include "Text.h"
#include "TimeText.h"

namespace runner {

namespace {

using tresko::Function;

double Ms(double nanoseconds)
{
    return nanoseconds / 1e6;
}

// Both ends are included, so a run of one pass is told as a single pass: 5 and 5 give "pass 5".
std::string PassRange(std::uint64_t first, std::uint64_t last)
{
    return first == last ? "pass " + std::to_string(first)
                         : "passes " + std::to_string(first) + " to " + std::to_string(last);
}

// Unlike PassRange, this claims nothing about the passes in between: a failure may have missed
// some of them.
std::string FirstAndLast(std::uint64_t first, std::uint64_t last)
{
    return first == last ? "pass " + std::to_string(first)
                         : "first pass " + std::to_string(first) + ", last pass " + std::to_string(last);
}

std::string Plural(std::uint64_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Starts with the counts and adds how the run ended, as in "--- 3 passes: 2 OK, 1 failed; stopped
// at the first failure ---". The ending's pass and call are put in only for a hang or a crash; a
// completed run adds nothing.
std::string Headline(const RunFigures& figures, const Ending& ending)
{
    const std::uint64_t passes = figures.Passes();
    std::string headline = "--- " + Plural(passes, "pass", "passes") + ": " + std::to_string(figures.Ok()) + " OK, " +
                           std::to_string(figures.Failed()) + " failed";
    const std::string call(tresko::Name(ending.call));
    switch (ending.by) {
    case EndedBy::Interrupted:
        headline += "; interrupted after " + Plural(passes, "pass", "passes");
        break;
    case EndedBy::Terminated:
        headline += "; terminated after " + Plural(passes, "pass", "passes");
        break;
    case EndedBy::FailFast:
        headline += "; stopped at the first failure";
        break;
    case EndedBy::FirstPassEndedEarly:
        headline += "; stopped: the first pass ended early";
        break;
    case EndedBy::LibraryHung:
        headline += "; pass " + std::to_string(ending.pass) + " hung in " + call;
        break;
    case EndedBy::LibraryCrashed:
        headline += "; pass " + std::to_string(ending.pass) + " crashed in " + call;
        break;
    case EndedBy::Completed:
        break;
    }
    return headline + " ---";
}

}  // namespace

void PrintSummary(Console& console, const RunFigures& figures, const Ending& ending,
                  std::chrono::system_clock::time_point end)
{
    console.Line(Headline(figures, ending));
    if (const auto& board = figures.Board()) {
        const std::string head =
            "board: [" + std::to_string(board->index) + "] " + streamtest::ProductIdText(board->productId) + ": ";
        console.Line(streamtest::Widen(head) + board->name);
    }
    if (figures.Passes() > 0) {
        const double seconds = std::chrono::duration<double>(end - figures.Start()).count();
        console.Line("from " + LocalTimeText(figures.Start()) + " to " + LocalTimeText(end) +
                     Printf(" (%.1f s)", seconds));
    }

    if (figures.Failures().empty()) {
        console.Line(std::string_view("failures: none"));
    } else {
        console.Line(std::string_view("failures:"));
        for (const FailureCount& f : figures.Failures()) {
            // The strings made by Plural and FirstAndLast live until the whole statement ends, so
            // their c_str() pointers hold while Printf reads them.
            console.Line(Printf("  %-20s %-24s %s (%s)", f.failure.step.c_str(), f.failure.text.c_str(),
                                Plural(f.times, "time", "times").c_str(), FirstAndLast(f.firstPass, f.lastPass).c_str()));
        }
    }

    if (figures.Passes() > 0) {
        // The heading's text fills 22 characters, as do the two spaces and the 20-wide name of
        // each row below, so the columns line up.
        console.Line(Printf("call times in ms:     %10s %10s %10s %10s %10s %10s", "min", "median", "mean", "stddev",
                            "max", "p99"));
    }
    for (const Function function : tresko::kFunctions) {
        const Distribution& d = figures.Times().Of(function);
        // A call that was never timed gets no row, and no quantile is asked of an empty
        // distribution.
        if (d.Count() == 0)
            continue;
        const std::string name(tresko::Name(function));
        console.Line(Printf("  %-20s%10.3f %10.3f %10.3f %10.3f %10.3f %10.3f", name.c_str(), Ms(d.Min()),
                            Ms(d.Quantile(0.5)), Ms(d.Mean()), Ms(d.StdDev()), Ms(d.Max()), Ms(d.Quantile(0.99))));
    }
    const Distribution& frames = figures.Times().goodFrames;
    if (frames.Count() > 0) {
        // The fastest frame has the highest rate.
        const auto rate = [](std::uint64_t ns) { return RateText(FrameMegabytesPerSecond(std::chrono::nanoseconds(ns))); };
        console.Line("frame transfer in MB/s: min " + rate(frames.Max()) + ", median " + rate(frames.Quantile(0.5)) +
                     ", max " + rate(frames.Min()));
    }
    const OkRun& longest = figures.LongestOkRun();
    if (longest.length == 0) {
        console.Line(std::string_view("longest run of OK passes: none"));
    } else {
        // The first pass is part of the length, hence the minus one: first pass 5 and length 3
        // give passes 5 to 7. The length is above zero here, so the subtraction cannot wrap.
        console.Line("longest run of OK passes: " + std::to_string(longest.length) + " (" +
                     PassRange(longest.firstPass, longest.firstPass + longest.length - 1) + ")");
    }
}

}  // namespace runner
