// However a run ends, every view of it counts it alike: the run's own
// summary, its report's end record, the summary read back, a comparison's
// row and verdicts, and a history's line. A pass that the library crashed or
// hung in is a failed pass; one that Ctrl+C or a signal let end is counted as
// it went.
#include "History.h"
#include "FindingWords.h"
#include "Tally.h"
#include "RunnerProcess.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace runner_test;

namespace {

enum class Stop { None, Signal, Kill };

struct EndingCase {
    const char* label;
    std::string scenario;
    std::vector<std::string> args;
    Stop stop = Stop::None;
    int signal = 0;
    /// The report's word for it; empty for a report cut short.
    std::string endedBy;
    /// How a view of many runs names it; a pattern, as the pass it ended
    /// in follows when the signal came.
    std::string brief;
    /// Passes and failed passes where they do not follow the signal's time.
    int passes = -1;
    int failed = -1;
    bool trouble = false;
    /// The JUnit XML's case of the ending: its outcome and type, empty when
    /// it passed.
    std::string junitEnding{};
    friend void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.label; }
};

class Endings : public testing::TestWithParam<EndingCase> {};

int CountOpens(const std::string& journal)
{
    int opens = 0;
    for (const std::string& line : process::SplitLines(process::ReadFile(journal)))
        opens += line.rfind("DIO_StreamOpen ", 0) == 0;
    return opens;
}

// Runs the case: its result and its report's path.
process::Result RunCase(const EndingCase& c, const std::string& report, const std::string& junit,
                        const std::string& journal)
{
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--json", report, "--junit", junit});
    if (c.stop == Stop::None)
        return RunRunner(c.scenario, args);
    process::Background runner(process::Sibling("stream-test"), args,
                               {.env = Environment(c.scenario + ";journal=" + journal)});
    // Once the second pass is in its frame call, or (for a kill) once an
    // interval is on record: whenever the signal then comes, the views must
    // agree.
    for (int i = 0; i < 2000; ++i) {
        if (c.stop == Stop::Kill ? Report::ReadSoFar(report).Of("interval").size() >= 1 : CountOpens(journal) >= 2)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
#ifndef _WIN32
    if (c.stop == Stop::Signal)
        runner.Signal(c.signal);
#endif
    if (c.stop == Stop::Kill)
        runner.Kill();
    return runner.Wait();
}

std::string Headline(const Lines& lines)
{
    for (const std::string& line : lines) {
        if (line.rfind("--- ", 0) == 0 && Contains(line, " OK, "))
            return line;
    }
    return {};
}

}  // namespace

TEST_P(Endings, EveryViewCountsTheRunAlike)
{
    const EndingCase& c = GetParam();
    const std::string report = TempFile("night.jsonl");
    const std::string clean = TempFile("clean.jsonl");
    const std::string journal = TempFile("journal.txt");
    const std::string junitPath = TempFile("night.xml");
    const process::Result run = RunCase(c, report, junitPath, journal);
    ASSERT_EQ(RunRunner("", {"-n", "5", "--json", clean}).exitCode, 0);

    // The report read back: its figures whole.
    const process::Result summary = RunRunner("", {"report", report, "--json", "-"});
    ASSERT_EQ(summary.exitCode, 0) << summary.err;
    const json read = json::parse(summary.out);
    const int passes = read.at("summary").at("passes");
    const int failed = read.at("summary").at("failed");
    if (c.passes >= 0) {
        EXPECT_EQ(passes, c.passes);
    }
    if (c.failed >= 0) {
        EXPECT_EQ(failed, c.failed);
    }
    EXPECT_EQ(read.at("ended_by"), c.endedBy.empty() ? json(nullptr) : json(c.endedBy));

    // The run's own summary and its end record say the same.
    const Report written = c.stop == Stop::Kill ? Report::ReadSoFar(report) : Report::Read(report);
    if (c.stop != Stop::Kill) {
        ASSERT_TRUE(written.Ended()) << run.out << run.err;
        EXPECT_EQ(written.End().at("summary").at("passes"), passes);
        EXPECT_EQ(written.End().at("summary").at("failed"), failed);
        const process::Result again = RunRunner("", {"report", report});
        EXPECT_EQ(Headline(run.OutLines()), Headline(again.OutLines())) << run.out;
        EXPECT_TRUE(Contains(Headline(run.OutLines()), std::to_string(passes - failed) + " OK, " +
                                                           std::to_string(failed) + " failed"))
            << run.out;
    }

    // The JUnit XML, written at the end: none from a run killed before.
    if (c.stop == Stop::Kill) {
        EXPECT_EQ(process::ReadFile(junitPath), "");
    } else {
        const Junit junit = Junit::Read(junitPath);
        EXPECT_EQ(junit.properties.at("passes"), std::to_string(passes));
        EXPECT_EQ(junit.properties.at("failed"), std::to_string(failed));
        const Junit::Case& ending = junit.Of("ending");
        EXPECT_EQ(ending.outcome.empty() ? "" : ending.outcome + " " + ending.type, c.junitEnding);
        const std::string said = ending.outcome.empty() ? ending.output : ending.message;
        EXPECT_TRUE(std::regex_match(said, std::regex(c.brief + ".*"))) << said;
    }

    // A comparison's row, and its first verdict where the run hung or
    // crashed and the clean one did not.
    const process::Result compared = RunRunner("", {"report", clean, report});
    ASSERT_EQ(compared.exitCode, 0) << compared.err;
    const std::string rowPasses = (c.stop == Stop::Kill ? "at least " : "") + std::to_string(passes) +
                                  (passes == 1 ? " pass, " : " passes, ") + std::to_string(failed) + " failed";
    EXPECT_TRUE(Contains(compared.out, rowPasses)) << compared.out;
    const Lines lines = compared.OutLines();
    const auto rowB = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("B: ", 0) == 0; });
    const auto endedB = std::find_if(rowB, lines.end(), [](const std::string& l) { return l.rfind("   ended: ", 0) == 0; });
    ASSERT_NE(endedB, lines.end()) << compared.out;
    EXPECT_TRUE(std::regex_match(*endedB, std::regex("   ended: " + c.brief))) << *endedB;
    const auto verdicts = std::find_if(lines.begin(), lines.end(),
                                       [](const std::string& l) { return l.rfind("verdicts", 0) == 0; });
    ASSERT_NE(verdicts, lines.end());
    ASSERT_NE(verdicts + 1, lines.end());
    EXPECT_EQ((verdicts + 1)->rfind("  B: ending: B ", 0) == 0, c.trouble) << compared.out;

    // A history's line of the night.
    const process::Result history = RunRunner("", {"history", report});
    ASSERT_EQ(history.exitCode, 0) << history.err;
    const std::string file = report.substr(report.find_last_of("/\\") + 1);
    const Lines nights = history.OutLines();
    const auto night = std::find_if(nights.begin(), nights.end(),
                                    [&](const std::string& l) { return Contains(l, file); });
    ASSERT_NE(night, nights.end()) << history.out;
    const std::string word = c.endedBy.empty() ? "cut-short" : c.endedBy;
    EXPECT_TRUE(std::regex_search(*night, std::regex(" " + std::string(c.stop == Stop::Kill ? "\u2265 " : "") +
                                                     std::to_string(passes) + " [0-9.]+ % .* " + word + " ")))
        << *night;
    if (c.trouble) {
        EXPECT_TRUE(std::regex_search(*night, std::regex("  " + c.brief + "$"))) << *night;
    }
    std::remove(report.c_str());
    std::remove(clean.c_str());
    std::remove(journal.c_str());
    std::remove(junitPath.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    OnePerEnding, Endings,
    testing::Values(
        EndingCase{"RanToItsEnd", "fail=DIO_StreamFrame:7:call=2", {"-n", "5"}, Stop::None, 0, "completed",
                   "ran to its end", 5, 1},
        EndingCase{"Crash", "crash=DIO_StreamFrame:call=4;fail=DIO_StreamFrame:7:call=2", {"-n", "10"}, Stop::None, 0,
                   "library-crashed", "DIO_StreamFrame crashed in pass 4", 4, 2, true, "error crashed"},
        EndingCase{"Hang", "hang=DIO_StreamOpen:call=3", {"-n", "10", "--timeout", "300ms"}, Stop::None, 0,
                   "library-hung", "DIO_StreamOpen did not return within 0.3 s in pass 3", 3, 1, true, "error hung"},
        EndingCase{"FailFast", "fail=DIO_StreamFrame:7:call=3", {"-n", "10", "-x"}, Stop::None, 0, "fail-fast",
                   "stopped at the first failure, in pass 3", 3, 1},
#ifndef _WIN32
        EndingCase{"CtrlC", "delay=DIO_StreamFrame:100;fail=DIO_StreamFrame:7:call=1", {"-n", "0"}, Stop::Signal,
                   SIGINT, "interrupted", "stopped by Ctrl\\+C after pass [0-9]+", -1, 1},
        EndingCase{"Sigterm", "delay=DIO_StreamFrame:100;fail=DIO_StreamFrame:7:call=1", {"-n", "100"}, Stop::Signal,
                   SIGTERM, "terminated", "terminated after pass [0-9]+", -1, 1, false, "failure stopped"},
#endif
        EndingCase{"KilledCutShort", "delay=DIO_StreamFrame:10;fail=DIO_StreamFrame:7:every=3",
                   {"-n", "0", "--interval", "100ms"}, Stop::Kill, 0, "", "cut short: at least [0-9]+ pass(es)?"}),
    [](const testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.label); });

// Reports of an earlier version left the pass a hang or a crash ended out of
// their counts: read now, it counts as it does in a report of today.
TEST(Endings, AnEarlierVersionsReportCountsThePassItHungOrCrashedIn)
{
    for (const auto& [file, headline] :
         std::vector<std::pair<std::string, std::string>>{
             {"crashed-earlier-version.jsonl", "--- 5 passes: 4 OK, 1 failed; DIO_StreamFrame crashed in pass 5 ---"},
             {"hung-earlier-version.jsonl",
              "--- 4 passes: 3 OK, 1 failed; DIO_StreamOpen did not return within 0.2 s in pass 4 ---"}}) {
        const std::string path = process::ExecutableDir() + "/test-data/" + file;
        const process::Result summary = RunRunner("", {"report", path});
        ASSERT_EQ(summary.exitCode, 0) << summary.err;
        EXPECT_EQ(Headline(summary.OutLines()), headline);
        EXPECT_TRUE(Contains(summary.out, "DIO_StreamFrame      crashed: segmentation fault 1 time (pass 5)") ||
                    Contains(summary.out, "DIO_StreamOpen       did not return within 0.2 s 1 time (pass 4)"))
            << summary.out;
        // Beside another run of it: the same run twice is no comparison.
        Lines lines = process::SplitLines(process::ReadFile(path));
        lines.front() = AsAnotherRun(lines.front(), 1);
        const std::string another = TempFile("another-" + file);
        {
            std::ofstream out(another, std::ios::binary);
            for (const std::string& line : lines)
                out << line << "\n";
        }
        const process::Result compared = RunRunner("", {"report", path, another});
        std::remove(another.c_str());
        EXPECT_TRUE(Contains(compared.out, "passes, 1 failed")) << compared.out;
        EXPECT_TRUE(Contains(compared.out, "  B: ending: A ")) << compared.out;
    }
}

// The failure a hang or a crash makes of its pass, worded as the fault's
// name reads within a sentence, and blamed on the call only where the call
// faulted.
TEST(Endings, AHangOrACrashIsAFailureOfItsOwnKind)
{
    struct Row {
        runner::EndedBy by;
        std::optional<tresko::Function> call;
        std::string fault;
        std::optional<std::uint64_t> thread;
        std::string step;
        std::string text;
    };
    using F = tresko::Function;
    const std::vector<Row> rows{
        {runner::EndedBy::LibraryCrashed, F::DIO_StreamFrame, "Access violation", {}, "DIO_StreamFrame",
         "crashed: access violation"},
        {runner::EndedBy::LibraryCrashed, F::DIO_StreamFrame, "C++ exception", {}, "DIO_StreamFrame",
         "crashed: C++ exception"},
        {runner::EndedBy::LibraryCrashed, F::DIO_StreamOpen, "Exception E0000001", {}, "DIO_StreamOpen",
         "crashed: exception E0000001"},
        {runner::EndedBy::LibraryCrashed, F::DIO_StreamFrame, "X", {}, "DIO_StreamFrame", "crashed: X"},
        {runner::EndedBy::LibraryCrashed, F::DIO_StreamFrame, "Segmentation fault", 1234, "library thread",
         "a thread of the library crashed: segmentation fault"},
        {runner::EndedBy::LibraryCrashed, {}, "Bus error", 1234, "library thread",
         "a thread of the library crashed: bus error"},
        {runner::EndedBy::LibraryHung, F::DIO_StreamOpen, "", {}, "DIO_StreamOpen", "did not return within 1.5 s"},
    };
    for (const Row& row : rows) {
        runner::Ending ending;
        ending.by = row.by;
        ending.pass = 7;
        ending.call = row.call;
        ending.timeout = std::chrono::milliseconds(1500);
        if (row.by == runner::EndedBy::LibraryCrashed) {
            runner::FaultFacts fault;
            fault.fault = row.fault;
            fault.thread = row.thread;
            ending.fault = fault;
        }
        const auto failure = runner::FailureOfEnding(ending);
        ASSERT_TRUE(failure) << row.fault;
        EXPECT_EQ(failure->step, row.step) << row.fault;
        EXPECT_EQ(failure->text, row.text) << row.fault;
    }
    for (const runner::EndedBy by : {runner::EndedBy::Completed, runner::EndedBy::Interrupted, runner::EndedBy::Terminated,
                                     runner::EndedBy::FailFast, runner::EndedBy::FirstPassEndedEarly}) {
        runner::Ending ending;
        ending.by = by;
        EXPECT_FALSE(runner::FailureOfEnding(ending)) << runner::EndedByWord(by);
    }
}

namespace {

runner::Night NightOf(std::size_t n, bool crashed)
{
    runner::Night night;
    night.file = "night" + std::to_string(100 + n).substr(1) + ".jsonl";
    night.path = "/nights/" + night.file;
    runner::RunFigures& f = night.figures;
    f.start = runner::TimePoint(std::chrono::hours(24 * static_cast<std::int64_t>(n)));
    f.setup.host = "bench-1";
    f.passes = crashed ? 50 : 100;
    f.failed = crashed ? 1 : 0;
    f.ok = f.passes - f.failed;
    runner::Ending ending;
    if (crashed) {
        ending.by = runner::EndedBy::LibraryCrashed;
        ending.pass = 50;
        ending.call = tresko::Function::DIO_StreamFrame;
        runner::FaultFacts fault;
        fault.fault = "Access violation";
        ending.fault = fault;
    }
    f.ending = ending;
    return night;
}

std::vector<runner::Night> Nights(std::size_t count, const std::vector<std::size_t>& crashed)
{
    std::vector<runner::Night> nights;
    for (std::size_t n = 1; n <= count; ++n)
        nights.push_back(NightOf(n, std::find(crashed.begin(), crashed.end(), n) != crashed.end()));
    return nights;
}

}  // namespace

// Crashes that begin at a night are said to begin there; crashes here and
// there through a series are listed, with no night they began at.
TEST(Endings, AHistoryNamesTheNightsThatCrashedAndTheNightCrashesBegan)
{
    struct Row {
        const char* label;
        std::vector<std::size_t> crashed;
        std::string event;
        std::string onset;
        std::size_t nights = 24;
    };
    const std::vector<Row> rows{
        {"from night 17 on", {17, 19, 20, 22, 24}, "DIO_StreamFrame crashed on 5 of 24 nights: night17.jsonl, "
                                                   "night19.jsonl, night20.jsonl, night22.jsonl, night24.jsonl",
         "DIO_StreamFrame crashed on 5 of the 8 nights from night17.jsonl on, on none of the 16 before"},
        {"here and there", {3, 12, 21}, "DIO_StreamFrame crashed on 3 of 24 nights: night03.jsonl, night12.jsonl, "
                                        "night21.jsonl", ""},
        {"twice, far apart", {10, 20}, "DIO_StreamFrame crashed on 2 of 24 nights: night10.jsonl, night20.jsonl", ""},
        {"once, at the end", {24}, "DIO_StreamFrame crashed on 1 of 24 nights: night24.jsonl", ""},
        {"from the first night", {1, 2, 3, 5}, "DIO_StreamFrame crashed on 4 of 24 nights: night01.jsonl, "
                                               "night02.jsonl, night03.jsonl, night05.jsonl", ""},
        // At the fewest clean nights before, and the fewest troubled ones
        // after: an onset; one clean night fewer, or one troubled night
        // fewer, none, however plain the change.
        {"from night 4 on, three clean before", {4, 5, 6, 7, 8, 9, 10},
         "DIO_StreamFrame crashed on 7 of 10 nights: night04.jsonl, night05.jsonl, night06.jsonl, night07.jsonl, "
         "night08.jsonl, night09.jsonl, night10.jsonl",
         "DIO_StreamFrame crashed on 7 of the 7 nights from night04.jsonl on, on none of the 3 before", 10},
        {"from night 3 on, two clean before", {3, 4, 5, 6, 7, 8, 9, 10},
         "DIO_StreamFrame crashed on 8 of 10 nights: night03.jsonl, night04.jsonl, night05.jsonl, night06.jsonl, "
         "night07.jsonl, night08.jsonl, night09.jsonl, night10.jsonl",
         "", 10},
        {"the last two nights", {23, 24}, "DIO_StreamFrame crashed on 2 of 24 nights: night23.jsonl, night24.jsonl",
         "DIO_StreamFrame crashed on 2 of the 2 nights from night23.jsonl on, on none of the 22 before"},
    };
    for (const Row& row : rows) {
        const runner::History history = runner::MakeHistory(Nights(row.nights, row.crashed), {});
        ASSERT_EQ(history.series.size(), 1u) << row.label;
        const auto& troubles = history.series[0].troubles;
        ASSERT_EQ(troubles.size(), 1u) << row.label;
        EXPECT_EQ(runner::Words(troubles[0], history.series[0]), row.event) << row.label;
        EXPECT_EQ(runner::OnsetWords(troubles[0], history.series[0]), row.onset) << row.label;
        EXPECT_EQ(troubles[0].onset.has_value(), !row.onset.empty()) << row.label;
        const std::string json = runner::HistoryJson(history);
        EXPECT_TRUE(Contains(json, row.event)) << row.label;
    }
    // However many nights crashed, an event names a bounded number of them.
    std::vector<std::size_t> all(24);
    for (std::size_t i = 0; i < all.size(); ++i)
        all[i] = i + 1;
    const runner::History many = runner::MakeHistory(Nights(24, all), {});
    const std::string named = runner::Words(many.series[0].troubles[0], many.series[0]);
    EXPECT_TRUE(Contains(named, "night10.jsonl, 14 more")) << named;
    EXPECT_FALSE(Contains(named, "night11.jsonl"));
    // Ten are all named, with none counted.
    const runner::History ten = runner::MakeHistory(Nights(24, {1, 3, 5, 7, 9, 11, 13, 15, 17, 19}), {});
    const std::string tenNamed = runner::Words(ten.series[0].troubles[0], ten.series[0]);
    EXPECT_TRUE(tenNamed.ends_with(": night01.jsonl, night03.jsonl, night05.jsonl, night07.jsonl, night09.jsonl, "
                                   "night11.jsonl, night13.jsonl, night15.jsonl, night17.jsonl, night19.jsonl"))
        << tenNamed;
}

// A hang's text is longer than a driver's usual one: the counts of every
// kind of failure still stand in one column, as wide as the longest text.
TEST(Endings, TheFailuresCountsStandInOneColumnBesideAHangsLongerText)
{
    const process::Result r =
        RunRunner("fail=DIO_StreamFrame:7:every=3;hang=DIO_StreamFrame:call=8", {"-n", "10", "--timeout", "300ms"});
    ASSERT_EQ(r.exitCode, 3) << r.err;
    std::vector<std::size_t> columns;
    for (const std::string& line : r.OutLines()) {
        const std::size_t at = line.find(" time");
        if (line.rfind("  DIO_StreamFrame ", 0) == 0 && at != std::string::npos)
            columns.push_back(line.rfind(' ', at - 1));
    }
    ASSERT_EQ(columns.size(), 2u) << r.out;
    EXPECT_EQ(columns[0], columns[1]) << r.out;
}
