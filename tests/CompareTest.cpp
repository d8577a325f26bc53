// Nights side by side: the statistics behind the verdicts, and what a
// comparison of nights of the simulated board says where the figures cannot
// tell, beside the runs, and on its page. The nights run in a time of their
// own (VirtualNight.h), so that what a verdict says follows from the nights
// and not from how busy this machine is while the test runs.
#include "Comparison.h"
#include "HtmlPage.h"
#include "Printf.h"
#include "RunnerProcess.h"
#include "VirtualNight.h"
#include "Words.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

using namespace runner_test;

namespace {

// The verdict lines of a run, without its label.
Lines VerdictsOf(const std::string& out, const std::string& run)
{
    Lines found;
    for (const std::string& line : process::SplitLines(out)) {
        if (line.rfind("  " + run + ": ", 0) == 0)
            found.push_back(line.substr(4 + run.size()));
    }
    return found;
}

// What a program printed, with "\n" line ends whatever the system's.
std::string Text(const process::Result& r)
{
    std::string text;
    for (const std::string& line : r.OutLines())
        text += line + "\n";
    return text;
}

bool HasVerdict(const Lines& verdicts, const std::string& start)
{
    return std::any_of(verdicts.begin(), verdicts.end(), [&](const std::string& v) { return v.rfind(start, 0) == 0; });
}

// A verdict that two runs' times differ.
bool TellsTimesApart(const std::string& verdict)
{
    return std::regex_search(verdict, std::regex("^[A-Za-z_]+ (median|p99): [B-Z] is .* times (slower|faster) than A"));
}

std::string NightFile(const night::Night& n, const std::string& name)
{
    const std::string path = TempFile(name);
    night::Run(n, path);
    return path;
}

process::Result Compare(const std::vector<std::string>& paths)
{
    std::vector<std::string> args{"report"};
    args.insert(args.end(), paths.begin(), paths.end());
    return RunRunner("", args);
}

}  // namespace

TEST(Statistics, FishersExactTestGivesTheKnownPValuesForAnyCounts)
{
    // 1 of 10 against 11 of 14: p = 0.002759 (two-sided), a textbook table.
    EXPECT_NEAR(runner::stats::FisherExact(1, 10, 11, 14), 0.002759, 1e-6);
    EXPECT_NEAR(runner::stats::FisherExact(11, 14, 1, 10), 0.002759, 1e-6) << "either way round";
    EXPECT_LT(runner::stats::FisherExact(50, 5000, 5, 5000), 1e-8);
    // Tables as likely as can be: exactly 1, however large.
    for (const std::uint64_t passes : {100ull, 1000ull, 100'000'000ull, 4'000'000'000'000ull}) {
        EXPECT_EQ(runner::stats::FisherExact(passes / 2, passes, passes / 2, passes), 1.0) << passes;
        EXPECT_EQ(runner::stats::FisherExact(0, passes, 0, passes), 1.0) << passes;
    }
    // Large counts, a small difference: 50.0 % against 50.1 % of 10^8
    // passes each is far beyond chance (z = 14); the same of 10^4 is not.
    EXPECT_LT(runner::stats::FisherExact(50'000'000, 100'000'000, 50'100'000, 100'000'000), 1e-20);
    EXPECT_GT(runner::stats::FisherExact(5'000, 10'000, 5'010, 10'000), 0.5);
}

TEST(Statistics, RatesAndRanksHaveTheKnownBounds)
{
    const runner::Estimate none = runner::stats::WilsonInterval(0, 10);
    EXPECT_DOUBLE_EQ(none.value, 0);
    EXPECT_DOUBLE_EQ(none.low, 0);
    EXPECT_NEAR(none.high, 0.2775, 1e-4);
    // No passes tell nothing: a rate anywhere from none to all.
    const runner::Estimate nothing = runner::stats::WilsonInterval(0, 0);
    EXPECT_EQ(nothing.value, 0);
    EXPECT_EQ(nothing.low, 0);
    EXPECT_EQ(nothing.high, 1);
    const runner::Estimate half = runner::stats::WilsonInterval(5, 10);
    EXPECT_NEAR(half.low, 0.2366, 1e-4);
    EXPECT_NEAR(half.high, 0.7634, 1e-4);
    // 6.00 % against 1.00 % of 1000 passes each: 5 points more, Newcombe's
    // interval 3.45 to 6.71 points.
    const runner::Estimate more = runner::stats::RateDifference(10, 1000, 60, 1000);
    EXPECT_NEAR(more.value, 0.05, 1e-12);
    EXPECT_NEAR(more.low, 0.03448, 5e-5);
    EXPECT_NEAR(more.high, 0.06709, 5e-5);

    // A 99th percentile's 95 % interval needs 368 values for an upper end.
    EXPECT_EQ(runner::stats::LeastValuesFor(0.99, 0.05), 368u);
    EXPECT_FALSE(runner::stats::QuantileRanks(367, 0.99, 0.05));
    EXPECT_TRUE(runner::stats::QuantileRanks(368, 0.99, 0.05));
    // A median of 1000: ranks 469 and 532 (binomial, 95 %).
    const auto median = runner::stats::QuantileRanks(1000, 0.5, 0.05);
    ASSERT_TRUE(median);
    EXPECT_EQ(median->first, 469u);
    EXPECT_EQ(median->second, 532u);
    EXPECT_FALSE(runner::stats::QuantileRanks(5, 0.5, 0.05)) << "no median interval of 5 values at 95 %";
    EXPECT_TRUE(runner::stats::QuantileRanks(6, 0.5, 0.05));
}

namespace {

// A report with its lines changed by edit.
std::string Edited(const std::string& from, const std::string& name, const std::function<void(Lines&)>& edit)
{
    Lines lines = process::SplitLines(process::ReadFile(from));
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    edit(lines);
    const std::string path = TempFile(name);
    std::ofstream out(path, std::ios::binary);
    for (const std::string& line : lines)
        out << line << "\n";
    return path;
}

// The same report, claiming passes passes of which failed failed.
std::string Claiming(const std::string& from, const std::string& name, std::uint64_t passes, std::uint64_t failed)
{
    return Edited(from, name, [&](Lines& lines) {
        json end = json::parse(lines.back());
        json& summary = end["summary"];
        summary["passes"] = passes;
        summary["failed"] = failed;
        summary["ok"] = passes - failed;
        summary["failures"] = failed == 0 ? json::array()
                                          : json::array({{{"step", "DIO_StreamFrame"}, {"code", 7}, {"text", "Error 7."},
                                                          {"times", failed}, {"first_pass", 1}, {"last_pass", passes}}});
        summary["longest_ok_run"] = nullptr;
        lines.back() = end.dump();
    });
}

}  // namespace

// Where the figures cannot tell, the comparison says so, and what it would
// need; it never gives a verdict from one call, an interval that is no
// interval, or a failing call's time for the board's speed.
TEST(ComparingNights, SaysCannotTellWhereTheFiguresCannot)
{
    const auto make = [](const std::string& scenario, std::uint64_t passes, std::uint64_t sequence, const char* name) {
        night::Night n;
        n.scenario = scenario;
        n.passes = passes;
        n.sequence = sequence;
        return NightFile(n, name);
    };
    const std::string one = make("delay=DIO_StreamFrame:2", 1, 1, "one.jsonl");
    const std::string oneMore = make("delay=DIO_StreamFrame:9", 1, 2, "one-more.jsonl");
    const std::string hundred = make("delay=DIO_StreamFrame:2", 100, 3, "hundred.jsonl");
    night::Night n300;
    n300.scenario = "delay=DIO_StreamFrame:2";
    n300.passes = 300;
    n300.interval = std::chrono::milliseconds(20);
    const std::string three = NightFile(n300, "three-hundred.jsonl");
    const std::string many = make("delay=DIO_StreamFrame:2", 20'000, 4, "many.jsonl");
    const std::string failing = make("delay=DIO_StreamFrame:2;fail=DIO_StreamFrame:7", 2000, 5, "failing.jsonl");
    const std::string working = make("delay=DIO_StreamFrame:2", 2000, 6, "working.jsonl");
    const std::string workingToo = make("delay=DIO_StreamFrame:2", 2000, 7, "working-too.jsonl");
    // A run killed before its first pass: its report holds its run record.
    const std::string none = Edited(working, "none.jsonl", [](Lines& lines) { lines.resize(1); });
    const std::string huge = Claiming(working, "huge.jsonl", 4'000'000'000'000, 2'000'000'000'000);
    const std::string hugeToo = Claiming(working, "huge-too.jsonl", 4'000'000'000'000, 2'000'000'000'000);
    const std::string hugeFewer = Claiming(working, "huge-fewer.jsonl", 4'000'000'000'000, 1'000'000'000'000);
    const std::string noneOf1000 = Claiming(working, "none-of-1000.jsonl", 1000, 0);
    const std::string fiveOf1000 = Claiming(working, "five-of-1000.jsonl", 1000, 5);

    struct Row {
        const char* name;
        std::vector<std::string> paths;
        std::vector<std::string> says;
    };
    const std::vector<Row> rows = {
        {"one pass each", {one, oneMore},
         {"DIO_StreamFrame median: cannot tell: A's calls fall in 1 batch, and a comparison needs 8 in each run (160 passes or more)",
          "failure rate: not told apart"}},
        {"100 passes against 20,000", {hundred, many},
         {"DIO_StreamFrame p99: cannot tell: A's calls fall in ", "DIO_StreamFrame median: cannot tell: A's calls fall in "}},
        {"300 passes against 20,000", {three, many},
         {"DIO_StreamFrame p99: cannot tell: a 99th percentile needs at least ",
          "DIO_StreamFrame median: the same within 5 %"}},
        {"every frame failing", {working, failing},
         {"DIO_StreamFrame median: cannot tell: every DIO_StreamFrame call of B failed (2000 calls)",
          "failure rate: B fails more often than A, 100.0 % against 0.000 %"}},
        {"no passes", {working, none}, {"failure rate: cannot tell, B has no passes"}},
        {"4 * 10^12 passes", {huge, hugeToo}, {"failure rate: not told apart, 50.0 % against 50.0 %"}},
        {"4 * 10^12 passes, fewer failed", {huge, hugeFewer}, {"failure rate: B fails less often than A, 25.0 % against 50.0 %"}},
        // Calls of a few microseconds are the same within 10 microseconds,
        // and say by how many: a ratio of such times tells nothing.
        {"one setting", {working, workingToo},
         {"ResolveDeviceIndex median: the same within 10 microseconds: B \u2212 A ",
          "failure rate: not told apart, 0.000 % against 0.000 %: difference +0.000 points (95 % \u22120.192 to +0.192)"}},
        // Fisher's p of these is 0.062, but the rates' interval leaves out
        // no difference: the verdict follows the interval it prints.
        {"5 of 1000 against none", {noneOf1000, fiveOf1000},
         {"failure rate: B fails more often than A, 0.500 % against 0.000 %: difference +0.500 points (95 % +0.0"}},
    };
    for (const Row& row : rows) {
        const process::Result r = Compare(row.paths);
        EXPECT_EQ(r.exitCode, 0) << row.name << "\n" << r.err;
        const Lines b = VerdictsOf(r.out, "B");
        for (const std::string& says : row.says)
            EXPECT_TRUE(HasVerdict(b, says)) << row.name << ": " << says << "\n" << r.out;
        for (const std::string& verdict : b)
            EXPECT_FALSE(TellsTimesApart(verdict)) << row.name << ": " << verdict;
        EXPECT_FALSE(Contains(r.out, "0.000 % to 0.000 %")) << row.name << "\n" << r.out;
        // A signed number as the verdicts write it: "+0.250", "\u22121.26".
        const auto number = [](std::string text) {
            const bool negative = text.rfind("\u2212", 0) == 0;
            return (negative ? -1 : 1) * std::stod(negative ? text.substr(3) : text.substr(1));
        };
        // Told apart where, and only where, the interval printed leaves out
        // no difference.
        for (const std::string& verdict : b) {
            std::smatch m;
            if (!std::regex_search(verdict, m, std::regex(R"(^failure rate: (.*) points \([0-9.]+ % ([^ ]+) to ([^ ]+)\)$)")))
                continue;
            const bool apart = verdict.find("not told apart") == std::string::npos;
            EXPECT_EQ(apart, number(m[2]) > 0 || number(m[3]) < 0) << row.name << ": " << verdict;
        }
        // The same within 10 microseconds where, and only where, the
        // difference's interval printed lies within them, and holds it.
        for (const std::string& verdict : b) {
            std::smatch m;
            if (!std::regex_search(verdict, m, std::regex(R"(: the same within 10 microseconds: B \S+ A (\S+) \S+ \((\S+) to (\S+)\)$)")))
                continue;
            EXPECT_LE(number(m[2]), number(m[1])) << verdict;
            EXPECT_LE(number(m[1]), number(m[3])) << verdict;
            EXPECT_GT(number(m[2]), -10) << verdict;
            EXPECT_LT(number(m[3]), 10) << verdict;
        }
    }
    // The failure rates' intervals are at 95 % shared among the runs held
    // against A: 2.3 % against 1.0 % of 1000 passes is told apart from A
    // alone (95 % +0.2 to +2.5 points), and not beside a third run (97.5 %
    // from below 0).
    const std::string fewer = Claiming(working, "fewer.jsonl", 1000, 10);
    const std::string more = Claiming(working, "more.jsonl", 1000, 23);
    EXPECT_TRUE(HasVerdict(VerdictsOf(Compare({fewer, more}).out, "B"), "failure rate: B fails more often than A"));
    const process::Result threeRuns = Compare({fewer, more, fewer});
    EXPECT_TRUE(HasVerdict(VerdictsOf(threeRuns.out, "B"), "failure rate: not told apart")) << threeRuns.out;
    EXPECT_TRUE(Contains(threeRuns.out, "failure rates told apart by their difference's interval at 97.5 % (95 % over 2 runs held against A)"))
        << threeRuns.out;
    // Without a verdict on times, the levels name none.
    const process::Result single = Compare({one, oneMore});
    EXPECT_TRUE(Contains(Text(single), "\nverdicts (failure rates told apart by their difference's interval at 95 %):\n")) << single.out;
    // Runs failing the same way share a row of the failures' table.
    const process::Result alike = Compare({failing, failing});
    Lines kindRows;
    for (const std::string& line : alike.OutLines()) {
        if (line.rfind("  DIO_StreamFrame      Error 7.", 0) == 0)
            kindRows.push_back(line);
    }
    ASSERT_EQ(kindRows.size(), 1u) << alike.out;
    EXPECT_TRUE(std::regex_search(kindRows[0], std::regex(" 2000 +2000$"))) << kindRows[0];
    // The failed frames' times are shown apart, not as the board's speed.
    const process::Result failed = Compare({working, failing});
    EXPECT_TRUE(Contains(Text(failed), "\nfailed calls, how many in what median ms:\n")) << failed.out;
    EXPECT_TRUE(std::regex_search(Text(failed), std::regex("\n  DIO_StreamFrame +- +2000 in [0-9.]+\n"))) << failed.out;
    EXPECT_TRUE(std::regex_search(Text(failed), std::regex("\n  DIO_StreamFrame median +[0-9.]+ +-\n"))) << failed.out;
    // A 99th percentile needs the calls the family's level would need with
    // it, and says how many A made; such measures stay out of the family,
    // which is left the seven medians.
    const process::Result few = Compare({three, many});
    for (const tresko::Function call : tresko::kFunctions) {
        EXPECT_TRUE(std::regex_search(Text(few), std::regex(std::string(tresko::Name(call)) +
                                                            " p99: cannot tell: a 99th percentile needs at least "
                                                            "[0-9]{3,} calls that worked in each run to be told among 14 "
                                                            "verdicts on times at once, and A made 300")))
            << tresko::Name(call) << "\n" << few.out;
    }
    EXPECT_TRUE(Contains(Text(few), "; 7 verdicts on times held together at 95 %, each interval at 99.2857 %")) << few.out;

    for (const std::string& path :
         {one, oneMore, hundred, three, many, failing, working, none, huge, hugeToo, hugeFewer, fewer, more})
        std::remove(path.c_str());
}

// A difference between the machines is said beside the verdicts, and never
// taken for their cause: the busier machine, the other processor, the
// other host and driver.
TEST(ComparingNights, SaysWhatDiffersBesideTheRuns)
{
    night::Night quiet;
    quiet.scenario = "delay=DIO_StreamFrame:2";
    quiet.passes = 500;
    night::Night busy = quiet;
    busy.sequence = 2;
    busy.machine.busy = 0.63;
    busy.setup.host = "bench-2";
    busy.setup.cpu = "AMD Ryzen 5 5600";
    busy.setup.driver = runner::DriverFacts{"C:\\Drivers\\TRESKO.dll", "2.1.0.7", 1000, std::string(64, 'b')};
    const std::string a = NightFile(quiet, "quiet.jsonl"), b = NightFile(busy, "busy.jsonl");
    const process::Result r = Compare({a, b});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "B: " + b + " (driver 2.1.0.7, SHA-256 bbbbbbbbbbbb\u2026, host bench-2, processor AMD Ryzen 5 "
                                "5600, 6 logical cores)"))
        << r.out;
    EXPECT_TRUE(std::regex_search(Text(r), std::regex("  B's machine was busy 6[0-9.]+ % of the run against [45][0-9.]* % for A "
                                                    "\\(stream-test's own share left out\\): a difference in time may come "
                                                    "from the machine\n")))
        << r.out;
    const process::Result same = Compare({a, a});
    EXPECT_FALSE(Contains(same.out, "notes:")) << same.out;
    // The note is said from 15 points on: 14.5 points busier says nothing.
    for (const auto& [share, noted] : {std::pair{0.195, false}, std::pair{0.205, true}}) {
        night::Night busier = quiet;
        busier.sequence = 3;
        busier.machine.busy = share;
        const std::string path = NightFile(busier, "busier.jsonl");
        const process::Result edge = Compare({a, path});
        EXPECT_EQ(Contains(edge.out, "B's machine was busy "), noted) << share << "\n" << edge.out;
        std::remove(path.c_str());
    }
    // Another board of the same model and name, beside A's.
    night::Night beside = quiet;
    beside.scenario = "boards=2;name=PX-4471 (bench);delay=DIO_StreamFrame:2";
    beside.board = 1;
    night::Night first = beside;
    first.board = 0;
    const std::string c = NightFile(first, "first.jsonl"), d = NightFile(beside, "beside.jsonl");
    const process::Result boards = Compare({c, d});
    EXPECT_TRUE(Contains(boards.out, "B: " + d + " (board [1] 800E: PX-4471 (bench))")) << boards.out;
    std::remove(c.c_str());
    std::remove(d.c_str());

    // An earlier version's report: its times include the failed calls'.
    const std::string older = process::ExecutableDir() + "/test-data/older-runner.jsonl";
    const process::Result old = Compare({older, a});
    EXPECT_EQ(old.exitCode, 0) << old.err;
    EXPECT_TRUE(Contains(old.out, "  A's report is of an earlier version: its call times include failed calls'")) << old.out;
    std::remove(a.c_str());
    std::remove(b.c_str());
}

// A report whose end holds its times but not the intervals of its calls
// that worked (the version before) is read whole, its batches made from its
// intervals: the same verdicts.
TEST(ComparingNights, AReportWithoutItsIntervalsInItsEndIsReadWhole)
{
    night::Night a;
    a.scenario = "delay=DIO_StreamFrame:10";
    a.passes = 300;
    night::Night b = a;
    b.scenario = "delay=DIO_StreamFrame:13";
    b.sequence = 2;
    const std::string pathA = NightFile(a, "a.jsonl"), pathB = NightFile(b, "b.jsonl");
    const std::string earlierB = Edited(pathB, "earlier-b.jsonl", [](Lines& lines) {
        json end = json::parse(lines.back());
        end["summary"].erase("ok_calls");
        lines.back() = end.dump();
    });
    // Its histograms as the report keeps them are binned, and its
    // intervals a little wider for it: the verdicts are the same, their
    // figures may differ.
    const auto withoutFigures = [](Lines verdicts) {
        for (std::string& v : verdicts)
            v = std::regex_replace(v, std::regex("[0-9.]+"), "#");
        return verdicts;
    };
    const Lines now = VerdictsOf(Compare({pathA, pathB}).out, "B");
    EXPECT_TRUE(HasVerdict(now, "DIO_StreamFrame median: B is 1.")) << testing::PrintToString(now);
    EXPECT_EQ(withoutFigures(VerdictsOf(Compare({pathA, earlierB}).out, "B")), withoutFigures(now));
    for (const std::string& path : {pathA, pathB, earlierB})
        std::remove(path.c_str());
}

// A night cut short is compared with what it recorded, said to be a lower
// bound.
TEST(ComparingNights, ANightCutShortIsComparedWithItsLowerBound)
{
    night::Night whole;
    whole.scenario = "delay=DIO_StreamFrame:2;fail=DIO_StreamFrame:7:every=10";
    whole.passes = 2000;
    const std::string path = NightFile(whole, "whole.jsonl");
    const std::string cut = Edited(path, "cut.jsonl", [](Lines& lines) { lines.pop_back(); });
    const process::Result r = Compare({path, cut});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::regex_search(Text(r), std::regex("B: .*\n.*\n.*; at least [0-9]+ passes, [0-9]+ failed"))) << r.out;
    // Its batches come from its intervals, as the whole night's did.
    EXPECT_TRUE(HasVerdict(VerdictsOf(r.out, "B"), "DIO_StreamFrame median: the same within 5 %")) << r.out;
    std::remove(path.c_str());
    std::remove(cut.c_str());
}

// The page says what the text says, its verdicts marked as the text tells
// them.
TEST(ComparingNights, ThePageSaysWhatTheTextSays)
{
    night::Night a;
    a.scenario = "delay=DIO_StreamFrame:10";
    a.passes = 300;
    night::Night b = a;
    b.scenario = "delay=DIO_StreamFrame:13";
    b.sequence = 2;
    const std::string pathA = NightFile(a, "a.jsonl"), pathB = NightFile(b, "b.jsonl");
    const std::string page = TempFile("nights.html");
    const process::Result r = RunRunner("", {"report", pathA, pathB, "--html", page});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string html = process::ReadFile(page);
    const process::Result text = Compare({pathA, pathB});
    for (const std::string& verdict : VerdictsOf(text.out, "B")) {
        const char* kind = TellsTimesApart(verdict) || Contains(verdict, "fails more") ? "bad"
                           : Contains(verdict, "the same within")                     ? "ok"
                                                                                       : "";
        EXPECT_TRUE(Contains(html, std::string("<li class=\"") + kind + "\">B: " + verdict + "</li>"))
            << verdict << "\n" << html;
    }
    std::remove(page.c_str());
    std::remove(pathA.c_str());
    std::remove(pathB.c_str());
}

// A machine that gave the program less (or more) is not a slower (or
// faster) board: where B's machine probe took measurably longer or shorter
// than A's, no time is told slower or faster, and the comparison says why.
// A slower board on the same machine is still told slower, and a report
// without a probe is compared with a note.
TEST(ComparingNights, TellsShortRunsApartByTheirPassesWhateverTheirInterval)
{
    // 600 frames of 10 and of 13 ms, each run inside one report interval
    // of 10 s: its batches follow its passes.
    night::Night a;
    a.scenario = "delay=DIO_StreamFrame:10";
    a.passes = 600;
    a.interval = std::chrono::seconds(10);
    a.sequence = 31;
    night::Night b = a;
    b.scenario = "delay=DIO_StreamFrame:13";
    b.sequence = 32;
    const std::string pathA = NightFile(a, "short-a.jsonl"), pathB = NightFile(b, "short-b.jsonl");
    const process::Result r = Compare({pathA, pathB});
    EXPECT_TRUE(HasVerdict(VerdictsOf(r.out, "B"), "DIO_StreamFrame median: B is 1.2")) << r.out;
    EXPECT_FALSE(Contains(r.out, "of one setting")) << "one run a side: no side's line\n" << r.out;
    EXPECT_TRUE(Contains(Text(r), "\nB: " + pathB + "\n")) << "nothing differs but the board's speed\n" << r.out;
    std::remove(pathA.c_str());
    std::remove(pathB.c_str());
}

TEST(ComparingNights, TellsAMachineThatGaveTheProgramLessFromASlowerBoard)
{
    night::Night a;
    a.scenario = "delay=DIO_StreamFrame:10";
    a.passes = 300;
    a.sequence = 21;
    const std::string pathA = NightFile(a, "machine-a.jsonl");
    struct Row {
        const char* name;
        const char* scenario;
        double slowdown;
        const char* verdict;  ///< the frame median's, as a regular expression
        const char* note;     ///< the start of a note; empty: none about the machine
        double wakeLateNs = 6e4;  ///< how late B's probe's sleep wakes
    };
    const Row rows[] = {
        {"a machine 1.3 times slower", "delay=DIO_StreamFrame:10", 1.3,
         "DIO_StreamFrame median: cannot tell: B's machine was slower for this program: its probe's work 1\\.[23][0-9] "
         "times slower \\(1\\.[0-9]+ to 1\\.[0-9]+\\)",
         "B's machine was slower for this program: its probe's work "},
        {"a machine 1.3 times faster", "delay=DIO_StreamFrame:10", 1 / 1.3,
         "DIO_StreamFrame median: cannot tell: B's machine was faster for this program: its probe's work 1\\.[23][0-9] "
         "times faster \\(.*\\)",
         "B's machine was faster for this program"},
        {"a board 1.3 times slower on the same machine", "delay=DIO_StreamFrame:13", 1,
         "DIO_StreamFrame median: B is 1\\.[23][0-9][0-9]? times slower than A \\(1\\.[23][0-9][0-9]? to 1\\.[23][0-9][0-9]?\\)", ""},
        // The machine woke the program late: its probe's work was as quick,
        // its sleep was not.
        {"a board 1.3 times slower on a machine that wakes the program late", "delay=DIO_StreamFrame:13", 1,
         "DIO_StreamFrame median: cannot tell: B's machine was slower for this program: its probe's sleep "
         "2\\.[0-9]+ times slower \\([0-9.]+ to [0-9.]+\\)",
         "B's machine was slower for this program: its probe's sleep ", 1.5e6},
    };
    for (const Row& row : rows) {
        night::Night b = a;
        b.scenario = row.scenario;
        b.sequence = 22;
        b.machine.slowdown = row.slowdown;
        b.machine.probeWakeLateNs = row.wakeLateNs;
        const std::string pathB = NightFile(b, "machine-b.jsonl");
        const process::Result r = Compare({pathA, pathB});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const Lines verdicts = VerdictsOf(r.out, "B");
        EXPECT_TRUE(std::any_of(verdicts.begin(), verdicts.end(),
                                [&](const std::string& v) { return std::regex_match(v, std::regex(row.verdict)); }))
            << row.name << "\n" << r.out;
        if (*row.note)
            EXPECT_TRUE(Contains(r.out, std::string("\n  ") + row.note)) << row.name << "\n" << r.out;
        else
            EXPECT_FALSE(Contains(r.out, "for this program")) << row.name << "\n" << r.out;
        EXPECT_TRUE(Contains(r.out, "   machine probe: its work took ")) << r.out;
        std::remove(pathB.c_str());
    }
    // An earlier version's report has no probe: the machine cannot be told.
    const std::string older = Edited(pathA, "machine-older.jsonl", [](Lines& lines) {
        json end = json::parse(lines.back());
        end["summary"].erase("machine_probe");
        lines.back() = end.dump();
    });
    const process::Result r = Compare({older, pathA});
    EXPECT_TRUE(Contains(r.out, "A's report has no machine probe (an earlier version): a change of its machine cannot "
                                "be told from one of the board"))
        << r.out;
    // One cut short, its intervals without probes: the same.
    const std::string olderCut = Edited(pathA, "machine-older-cut.jsonl", [](Lines& lines) {
        lines.pop_back();
        for (std::string& line : lines) {
            json record = json::parse(line);
            record.erase("probe");
            line = record.dump();
        }
    });
    const process::Result cut = Compare({olderCut, pathA});
    EXPECT_EQ(cut.exitCode, 0) << cut.err;
    EXPECT_TRUE(Contains(cut.out, "A's report has no machine probe (an earlier version)")) << cut.out;
    std::remove(olderCut.c_str());
    std::remove(older.c_str());
    std::remove(pathA.c_str());
}

// Several runs a side: how a side's runs differ enters its verdicts. One
// run of each side alone would tell a board 1.1 times slower where the
// sides' runs differ as much among themselves; a side's runs that agree
// tell a real difference.
TEST(ComparingNights, TakesTheSpreadBetweenASidesRunsIntoItsVerdicts)
{
    const auto side = [](const char* name, std::initializer_list<double> slowdowns, std::uint64_t sequence,
                         std::uint64_t passes = 300) {
        std::vector<std::string> paths;
        for (const double slowdown : slowdowns) {
            night::Night n;
            n.scenario = "delay=DIO_StreamFrame:10";
            n.passes = passes;
            n.sequence = sequence++;
            n.machine.nightToNight = 0;
            n.machine.callSlowdown = slowdown;
            paths.push_back(NightFile(n, std::string(name) + std::to_string(sequence) + ".jsonl"));
        }
        return paths;
    };
    const auto both = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const auto runs = [&](std::size_t n, const std::vector<std::string>& paths) {
        std::vector<std::string> args{"report", "--runs", std::to_string(n)};
        args.insert(args.end(), paths.begin(), paths.end());
        return RunRunner("", args);
    };
    const std::vector<std::string> a = side("sides-a", {1.0, 1.1}, 41), b = side("sides-b", {1.1, 1.0}, 51);
    const Lines alone = VerdictsOf(Compare({a[0], b[0]}).out, "B");
    EXPECT_TRUE(std::any_of(alone.begin(), alone.end(), [](const std::string& v) {
        return std::regex_search(v, std::regex("^DIO_StreamFrame median: B is 1\\.(09[0-9]|1[0-9]) times slower than A"));
    })) << testing::PrintToString(alone);
    const process::Result spread = runs(2, both(a, b));
    EXPECT_EQ(spread.exitCode, 0) << spread.err;
    EXPECT_TRUE(Contains(spread.out, "--- 2 sides of 2 runs each, each held against A ---")) << spread.out;
    EXPECT_TRUE(Contains(spread.out, "\nA: 2 runs of one setting, ")) << spread.out;
    EXPECT_TRUE(Contains(spread.out, "\nA2: ")) << spread.out;
    EXPECT_TRUE(HasVerdict(VerdictsOf(spread.out, "B"), "DIO_StreamFrame median: cannot tell: B is ")) << spread.out;
    // A side shows the geometric mean of its runs' times, not its first's;
    // its probe against A's is said once, after its last run.
    EXPECT_TRUE(std::regex_search(Text(spread), std::regex("\n  DIO_StreamFrame median +10\\.[45][0-9]+ +10\\.[45][0-9]+\n")))
        << spread.out;
    const std::size_t lastOfB = spread.out.find("\nB2: "), sideProbe = spread.out.find(", the side's ");
    EXPECT_NE(sideProbe, std::string::npos) << spread.out;
    EXPECT_GT(sideProbe, lastOfB) << spread.out;
    EXPECT_EQ(spread.out.find(", the side's ", sideProbe + 1), std::string::npos) << spread.out;

    const std::vector<std::string> c = side("sides-c", {1.0, 1.01, 0.99}, 61), d = side("sides-d", {1.3, 1.31, 1.29}, 71);
    const process::Result apart = runs(3, both(c, d));
    EXPECT_TRUE(HasVerdict(VerdictsOf(apart.out, "B"), "DIO_StreamFrame median: B is 1.3")) << apart.out;
    EXPECT_TRUE(HasVerdict(VerdictsOf(apart.out, "B"), "failure rate: not told apart, 0.000 % against 0.000 %"))
        << apart.out;

    // Runs too short for a 99th percentile's interval at one standard
    // error (183 calls): the verdict says so, of the side it names.
    const std::vector<std::string> e = side("sides-e", {1.0, 1.0}, 81, 170), f = side("sides-f", {1.0, 1.0}, 91, 170);
    const process::Result few = runs(2, both(e, f));
    EXPECT_TRUE(HasVerdict(VerdictsOf(few.out, "B"),
                           "DIO_StreamFrame p99: cannot tell: a run of A has too few calls that worked for an interval "
                           "of its p99"))
        << few.out;
    // One side's runs too short, the other's long enough: the short side is
    // named, either way round.
    const process::Result shortA = runs(2, both(e, b)), shortB = runs(2, both(a, f));
    for (const auto& [r, who] : {std::pair{&shortA, "A"}, std::pair{&shortB, "B"}}) {
        EXPECT_EQ(r->exitCode, 0) << r->err;
        EXPECT_TRUE(HasVerdict(VerdictsOf(r->out, "B"), std::string("DIO_StreamFrame p99: cannot tell: a run of ") + who +
                                                            " has too few calls that worked for an interval of its p99"))
            << r->out;
    }
    // One report taken one at a time is its summary; as many at a time as
    // there are reports make one side, which is no comparison.
    const process::Result single = runs(1, {a[0]});
    EXPECT_EQ(single.exitCode, 0) << single.err;
    EXPECT_TRUE(Contains(single.out, "--- 300 passes: 300 OK, 0 failed ---")) << single.out;
    const process::Result oneSide = runs(4, both(a, b));
    EXPECT_EQ(oneSide.exitCode, 64);
    EXPECT_TRUE(Contains(oneSide.err, "--runs 4 takes the reports 4 at a time, two sides or more: 4 reports do not make them"))
        << oneSide.err;
    // Sides must be whole, and two or more.
    for (const auto& [n, count] : {std::pair<const char*, std::size_t>{"0", 4}, {"3", 4}, {"4", 4}, {"x", 4}}) {
        std::vector<std::string> args{"report", "--runs", n};
        args.insert(args.end(), a.begin(), a.end());
        args.insert(args.end(), b.begin(), b.begin() + static_cast<std::ptrdiff_t>(count - a.size()));
        const process::Result r = RunRunner("", args);
        EXPECT_EQ(r.exitCode, 64) << n << ": " << r.out;
        EXPECT_TRUE(Contains(r.err, "--runs")) << r.err;
    }
    for (const auto& paths : {a, b, c, d, e, f}) {
        for (const std::string& path : paths)
            std::remove(path.c_str());
    }
}

namespace {

// A run of 100 passes that ended as by says, in pass pass.
runner::RunStory EndedAs(runner::EndedBy by, std::uint64_t pass = 100)
{
    runner::RunStory story;
    runner::RunFigures& f = story.figures;
    f.setup.host = "bench-1";
    f.passes = pass;
    f.failed = by == runner::EndedBy::LibraryCrashed || by == runner::EndedBy::LibraryHung ? 1 : 0;
    f.ok = f.passes - f.failed;
    runner::Ending ending;
    ending.by = by;
    ending.pass = pass;
    ending.call = by == runner::EndedBy::LibraryHung ? tresko::Function::DIO_StreamOpen : tresko::Function::DIO_StreamFrame;
    ending.timeout = std::chrono::milliseconds(1500);
    f.ending = ending;
    return story;
}

}  // namespace

// The ending's verdict looks at every run of a side, not at its first
// alone: the run of a side that hung or crashed, its first such, is the
// side's.
TEST(ComparingNights, TellsAHangOrACrashOfAnyRunOfASide)
{
    using By = runner::EndedBy;
    const By ok = By::Completed, crashed = By::LibraryCrashed, hung = By::LibraryHung;
    struct Row {
        const char* label;
        std::vector<std::pair<By, std::uint64_t>> runs;  ///< side A's, then side B's
        std::size_t runsASide;
        std::optional<runner::Verdict::Kind> kind;
        std::string says;
    };
    using Kind = runner::Verdict::Kind;
    const std::vector<Row> rows{
        {"B's second run crashed", {{ok, 100}, {ok, 100}, {ok, 100}, {crashed, 40}}, 2, Kind::Higher,
         "ending: B crashed where A did not: DIO_StreamFrame crashed in pass 40 (A: ran to its end)"},
        {"A's second run hung", {{ok, 100}, {hung, 7}, {ok, 100}, {ok, 100}}, 2, Kind::Lower,
         "ending: A hung where B did not: DIO_StreamOpen did not return within 1.5 s in pass 7 (B: ran to its end)"},
        {"B's third run hung, its second crashed", {{ok, 100}, {ok, 100}, {ok, 100}, {ok, 100}, {crashed, 12}, {hung, 3}},
         3, Kind::Higher, "ending: B crashed where A did not: DIO_StreamFrame crashed in pass 12 (A: ran to its end)"},
        {"each side's last run", {{ok, 100}, {crashed, 5}, {ok, 100}, {hung, 9}}, 2, Kind::CannotTell,
         "ending: A crashed and B hung: A: DIO_StreamFrame crashed in pass 5; B: DIO_StreamOpen did not return within "
         "1.5 s in pass 9"},
        {"B's second run crashed, A's first stopped at a failure", {{By::FailFast, 30}, {ok, 100}, {ok, 100}, {crashed, 40}},
         2, Kind::Higher,
         "ending: B crashed where A did not: DIO_StreamFrame crashed in pass 40 (A: stopped at the first failure, in pass 30)"},
        {"one run a side", {{ok, 100}, {crashed, 40}}, 1, Kind::Higher,
         "ending: B crashed where A did not: DIO_StreamFrame crashed in pass 40 (A: ran to its end)"},
        {"every run went well", {{ok, 100}, {ok, 100}, {ok, 100}, {ok, 100}}, 2, std::nullopt, ""},
    };
    for (const Row& row : rows) {
        std::vector<runner::RunStory> stories;
        std::vector<std::string> paths;
        for (const auto& [by, pass] : row.runs) {
            stories.push_back(EndedAs(by, pass));
            paths.push_back("night" + std::to_string(paths.size() + 1) + ".jsonl");
        }
        const runner::Comparison c = runner::Compare(stories, paths, row.runsASide);
        ASSERT_EQ(c.runs.size(), 2u) << row.label;
        ASSERT_EQ(c.endingVerdicts.size(), 2u) << row.label;
        const std::optional<runner::Verdict>& verdict = c.endingVerdicts[1];
        ASSERT_EQ(verdict.has_value(), row.kind.has_value()) << row.label;
        if (!verdict)
            continue;
        EXPECT_EQ(verdict->kind, *row.kind) << row.label;
        EXPECT_EQ(runner::Words(*verdict), row.says) << row.label;
        // Said first of B's verdicts.
        const auto all = c.Verdicts();
        ASSERT_FALSE(all.empty()) << row.label;
        EXPECT_EQ(runner::Words(all.front().second), row.says) << row.label;
    }
}

namespace {

// A run whose named calls' medians reach so many standard errors (its p99s
// too few batches to tell anything), each from 31 batches.
runner::RunStory Reaching(const std::vector<std::pair<tresko::Function, double>>& medians)
{
    runner::RunStory story;
    runner::RunFigures& f = story.figures;
    f.setup.host = "bench-1";
    f.passes = f.ok = 1000;
    f.ending = runner::Ending{};
    f.okCalls.emplace();
    for (const auto& [call, upTo] : medians) {
        runner::OkCalls ok;
        ok.calls = 1000;
        ok.quantiles[0] = runner::QuantileFigure{2.0, 31, {{0, {2.0, 2.0}}, {1, {1.99, 2.01}}}, upTo};
        ok.quantiles[1] = runner::QuantileFigure{2.0, 3, {}, 0};
        (*f.okCalls)[tresko::Index(call)] = ok;
    }
    return story;
}

}  // namespace

// The verdicts on times are told together at the level their number sets,
// taken by how far each measure's runs reach: measures that reach equally
// far are taken together or left out together, since nothing tells one of
// them from another; and a measure left out says how many it would have
// been told among.
TEST(ComparingNights, TakesOrLeavesMeasuresThatReachEquallyFarTogether)
{
    using F = tresko::Function;
    // As far as an interval at 98 % of 30 degrees of freedom: enough for
    // two verdicts at once (97.5 % each), not for three (98.33 %); and at
    // 98.5 %, enough for three, not for four (98.75 %).
    const double for2 = runner::stats::StudentQuantile(1 - 0.02 / 2, 30);
    const double for3 = runner::stats::StudentQuantile(1 - 0.015 / 2, 30);
    const double far = runner::kMostStandardErrors;
    struct Row {
        const char* label;
        std::vector<std::pair<F, double>> medians;
        std::size_t told;
        std::vector<F> leftOut;
        std::size_t among;  ///< how many those left out would be told among
    };
    const std::vector<Row> rows{
        {"three alike, each enough for two", {{F::ResolveDeviceIndex, for2}, {F::QueryDeviceInfo, for2}, {F::DIO_StreamFrame, for2}},
         0, {F::ResolveDeviceIndex, F::QueryDeviceInfo, F::DIO_StreamFrame}, 3},
        {"two far, two alike enough for three",
         {{F::ResolveDeviceIndex, far}, {F::QueryDeviceInfo, far}, {F::DIO_StreamOpen, for3}, {F::DIO_StreamFrame, for3}},
         2, {F::DIO_StreamOpen, F::DIO_StreamFrame}, 4},
        {"three apart", {{F::ResolveDeviceIndex, far}, {F::QueryDeviceInfo, for3}, {F::DIO_StreamFrame, for2}}, 2,
         {F::DIO_StreamFrame}, 3},
        {"three alike, far", {{F::ResolveDeviceIndex, far}, {F::QueryDeviceInfo, far}, {F::DIO_StreamFrame, far}}, 3, {}, 0},
    };
    for (const Row& row : rows) {
        const runner::Comparison c = runner::Compare({Reaching(row.medians), Reaching(row.medians)}, {"a.jsonl", "b.jsonl"});
        EXPECT_EQ(c.timeMeasures, row.told) << row.label;
        for (const runner::QuantileRow& q : c.quantiles) {
            if (q.quantile.q != runner::kMedian.q)
                continue;
            ASSERT_TRUE(q.verdicts[1]) << row.label << ": " << q.Name();
            const std::string says = runner::Words(*q.verdicts[1]);
            const bool left = std::find(row.leftOut.begin(), row.leftOut.end(), q.call) != row.leftOut.end();
            EXPECT_EQ(Contains(says, "to be told among " + std::to_string(row.among) + " verdicts on times at once"), left)
                << row.label << ": " << says;
            EXPECT_EQ(Contains(says, ": the same within "), !left) << row.label << ": " << says;
        }
    }
}

namespace {

// A run of 1000 passes whose named calls' times are as given; it made no
// other call.
runner::RunStory WithCalls(const std::vector<std::pair<tresko::Function, runner::OkCalls>>& calls)
{
    runner::RunStory story = Reaching({});
    for (const auto& [call, ok] : calls)
        (*story.figures.okCalls)[tresko::Index(call)] = ok;
    return story;
}

runner::OkCalls Calls(std::uint64_t batches, std::uint64_t worked = 1000)
{
    runner::OkCalls ok;
    ok.calls = worked;
    ok.failed = 1000 - worked;
    if (worked > 0) {
        const runner::QuantileFigure figure{2.0, batches, {{0, {2.0, 2.0}}, {1, {1.99, 2.01}}}, batches >= 8 ? 8.0 : 0.0};
        ok.quantiles = {figure, figure};
    }
    return ok;
}

}  // namespace

// With several runs a side, a measure that a run cannot give is told of by
// the side's first such run, and a call that one run of a side made is a
// measure of that side, though another run made none.
TEST(ComparingNights, SaysWhichRunOfASideCannotGiveAMeasure)
{
    using F = tresko::Function;
    struct Row {
        const char* label;
        std::vector<runner::RunStory> runs;  ///< A1, A2, B1, B2
        std::string says;                    ///< of the frame's median
    };
    const std::vector<Row> rows{
        {"A1 too few batches, A2 every frame failed",
         {WithCalls({{F::DIO_StreamFrame, Calls(3)}}), WithCalls({{F::DIO_StreamFrame, Calls(31, 0)}}),
          WithCalls({{F::DIO_StreamFrame, Calls(31)}}), WithCalls({{F::DIO_StreamFrame, Calls(31)}})},
         "DIO_StreamFrame median: cannot tell: A1's calls fall in 3 batches, and a comparison needs 8 in each run (160 "
         "passes or more)"},
        {"B2 every frame failed, B1 too few batches",
         {WithCalls({{F::DIO_StreamFrame, Calls(31)}}), WithCalls({{F::DIO_StreamFrame, Calls(31)}}),
          WithCalls({{F::DIO_StreamFrame, Calls(31, 0)}}), WithCalls({{F::DIO_StreamFrame, Calls(4)}})},
         "DIO_StreamFrame median: cannot tell: every DIO_StreamFrame call of B1 failed (1000 calls)"},
        {"A2 made no frame call, B made none",
         {WithCalls({{F::DIO_StreamFrame, Calls(31)}}), WithCalls({}), WithCalls({}), WithCalls({})},
         "DIO_StreamFrame median: cannot tell: A2 made no DIO_StreamFrame call"},
        {"A made none, B2 made one",
         {WithCalls({}), WithCalls({}), WithCalls({}), WithCalls({{F::DIO_StreamFrame, Calls(31)}})},
         "DIO_StreamFrame median: cannot tell: A1 made no DIO_StreamFrame call"},
    };
    for (const Row& row : rows) {
        const runner::Comparison c = runner::Compare(row.runs, {"a1.jsonl", "a2.jsonl", "b1.jsonl", "b2.jsonl"}, 2);
        const auto frame = std::find_if(c.quantiles.begin(), c.quantiles.end(), [](const runner::QuantileRow& q) {
            return q.call == F::DIO_StreamFrame && q.quantile.q == runner::kMedian.q;
        });
        ASSERT_NE(frame, c.quantiles.end()) << row.label;
        ASSERT_TRUE(frame->verdicts[1]) << row.label;
        EXPECT_EQ(runner::Words(*frame->verdicts[1]), row.says) << row.label;
    }
    // A call that neither A nor B made is no measure of B against A,
    // though C made it.
    const runner::Comparison three = runner::Compare(
        {WithCalls({}), WithCalls({}), WithCalls({}), WithCalls({}), WithCalls({{F::DIO_StreamFrame, Calls(31)}}),
         WithCalls({{F::DIO_StreamFrame, Calls(31)}})},
        {"a1.jsonl", "a2.jsonl", "b1.jsonl", "b2.jsonl", "c1.jsonl", "c2.jsonl"}, 2);
    for (const runner::QuantileRow& q : three.quantiles) {
        if (q.call != F::DIO_StreamFrame)
            continue;
        EXPECT_FALSE(q.verdicts[1]) << q.Name() << ": " << runner::Words(*q.verdicts[1]);
        ASSERT_TRUE(q.verdicts[2]) << q.Name();
        EXPECT_EQ(runner::Words(*q.verdicts[2]), q.Name() + ": cannot tell: A1 made no DIO_StreamFrame call");
    }
}

// A side's runs that agree closer than their own errors: its time's error
// is their own, on the degrees of freedom of their batches, and the two
// sides' together by Welch and Satterthwaite: here 7 a run, 14 in all.
TEST(ComparingNights, GivesSidesOfRunsThatAgreeTheIntervalOfTheirOwnErrors)
{
    using F = tresko::Function;
    const auto run = [](double ms, double bound = 0) {
        runner::OkCalls ok;
        ok.calls = 1000;
        ok.quantiles[0] = runner::QuantileFigure{ms, 8, {{0, {ms, ms}}, {1, {ms * 0.99, ms * 1.01}}}, 8};
        ok.quantiles[1] = runner::QuantileFigure{ms, 3, {}, 0};
        runner::RunStory story = WithCalls({{F::DIO_StreamFrame, ok}});
        story.figures.quantileBound = bound;
        return story;
    };
    const double own = (std::log(1.01) - std::log(0.99)) / 2;
    const double half = runner::stats::StudentQuantile(0.975, 14) * own;
    // The histograms' bins are bounds, added twice: the largest of any run
    // of either side, here B2's.
    for (const double bound : {0.0, 0.004}) {
        const runner::Comparison c = runner::Compare({run(2.0), run(2.0, bound / 2), run(2.2), run(2.2, bound)},
                                                     {"a1.jsonl", "a2.jsonl", "b1.jsonl", "b2.jsonl"}, 2);
        EXPECT_EQ(c.timeMeasures, 1u) << "the frame's median alone";
        const auto frame = std::find_if(c.quantiles.begin(), c.quantiles.end(), [](const runner::QuantileRow& q) {
            return q.call == F::DIO_StreamFrame && q.quantile.q == runner::kMedian.q;
        });
        ASSERT_NE(frame, c.quantiles.end());
        ASSERT_TRUE(frame->ratio[1]);
        const double reach = half + 2 * std::log1p(bound);
        EXPECT_NEAR(frame->ratio[1]->value, 1.1, 1e-12) << bound;
        EXPECT_NEAR(frame->ratio[1]->low, 1.1 * std::exp(-reach), 1e-12) << bound;
        EXPECT_NEAR(frame->ratio[1]->high, 1.1 * std::exp(reach), 1e-12) << bound;
    }
}

// A measure at the very edge of the family's level: A's run reaches the
// multiplier two verdicts at once need on 7 degrees of freedom but for its
// last digit, as rounding leaves it, and B's reaches far beyond. It is
// told, at what A's run reaches.
TEST(ComparingNights, TellsAMeasureWhoseRunReachesTheFamilysMultiplierButForRounding)
{
    using F = tresko::Function;
    const double student = runner::stats::StudentQuantile(1 - 0.025 / 2, 7);
    const double edge = std::nextafter(student, 0.0);
    ASSERT_LE(runner::stats::TwoSidedErrorOf(edge, 7), 0.025) << "the premise: it is of the family";
    const auto run = [](double ms, double frameReach) {
        const auto figure = [&](double upTo) {
            return runner::QuantileFigure{ms, 8, {{0, {ms, ms}}, {1, {ms * 0.995, ms * 1.005}}}, upTo};
        };
        runner::OkCalls frame, open;
        frame.calls = open.calls = 1000;
        frame.quantiles = {figure(frameReach), runner::QuantileFigure{ms, 3, {}, 0}};
        open.quantiles = {figure(8), runner::QuantileFigure{ms, 3, {}, 0}};
        return WithCalls({{F::DIO_StreamFrame, frame}, {F::DIO_StreamOpen, open}});
    };
    const runner::Comparison c = runner::Compare({run(2.0, edge), run(2.2, 8)}, {"a.jsonl", "b.jsonl"});
    EXPECT_EQ(c.timeMeasures, 2u);
    for (const runner::QuantileRow& q : c.quantiles) {
        if (q.quantile.q != runner::kMedian.q)
            continue;
        ASSERT_TRUE(q.verdicts[1] && q.ratio[1]) << q.Name();
        EXPECT_TRUE(runner::Words(*q.verdicts[1]).starts_with(q.Name() + ": B is 1.100 times slower than A (1.092 to 1.108)"))
            << runner::Words(*q.verdicts[1]);
        EXPECT_GT(q.ratio[1]->low, 1.08) << q.Name();
        EXPECT_LT(q.ratio[1]->high, 1.12) << q.Name();
    }
}

// The comparison's page heads each later side's ratio to A, and no ratio
// of A to itself: each row of the times' table has a cell for each head.
TEST(ComparingNights, ThePagesTableOfTimesHeadsEachRatioToA)
{
    using F = tresko::Function;
    const runner::Comparison c = runner::Compare({WithCalls({{F::DIO_StreamFrame, Calls(31)}}),
                                                  WithCalls({{F::DIO_StreamFrame, Calls(31)}}),
                                                  WithCalls({{F::DIO_StreamFrame, Calls(31)}})},
                                                 {"a.jsonl", "b.jsonl", "c.jsonl"});
    const std::string page = runner::RenderComparisonPage(c);
    const std::size_t head = page.find("<tr><th>Call</th>");
    ASSERT_NE(head, std::string::npos) << page;
    const std::string heads = page.substr(head, page.find("</tr>", head) - head);
    EXPECT_TRUE(Contains(heads, "<th>B/A</th><th>C/A</th>")) << heads;
    EXPECT_FALSE(Contains(heads, "A/A")) << heads;
    const std::size_t row = page.find("<tr><td>DIO_StreamFrame median</td>", head);
    ASSERT_NE(row, std::string::npos) << page;
    const std::string cells = page.substr(row, page.find("</tr>", row) - row);
    const auto count = [](const std::string& text, const std::string& tag) {
        std::size_t n = 0;
        for (std::size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count(cells, "<td>"), count(heads, "<th>")) << heads << "\n" << cells;
}

// The failures' table counts each kind in each side as often as it came,
// never more often than the side's passes failed.
TEST(ComparingNights, CountsEachKindOfFailureAsOftenAsItCame)
{
    const auto failing = [](std::uint64_t sevens, std::uint64_t nines, std::uint64_t failed) {
        runner::RunStory story = WithCalls({});
        runner::RunFigures& f = story.figures;
        f.failed = failed;
        f.ok = f.passes - failed;
        if (sevens)
            f.failures.push_back({{"DIO_StreamFrame", 7, "Error 7."}, sevens, 1, 900});
        if (nines)
            f.failures.push_back({{"DIO_StreamFrame", 9, "Error 9."}, nines, 5, 5});
        return story;
    };
    // B's two kinds came in one pass once: 4 kinds in 3 failed passes.
    const runner::Comparison c = runner::Compare({failing(3, 1, 4), failing(3, 1, 3)}, {"a.jsonl", "b.jsonl"});
    ASSERT_EQ(c.kinds.size(), 2u);
    EXPECT_EQ(c.kinds[0].failure.text, "Error 7.");
    EXPECT_EQ(c.kinds[0].times, (std::vector<std::uint64_t>{3, 3}));
    EXPECT_EQ(c.kinds[1].times, (std::vector<std::uint64_t>{1, 1}));
}
