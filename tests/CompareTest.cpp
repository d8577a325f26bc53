// Nights side by side: the statistics behind the verdicts, and what a
// comparison of nights of the simulated board says where the figures cannot
// tell, beside the runs, and on its page. The nights run in a time of their
// own (VirtualNight.h), so that what a verdict says follows from the nights
// and not from how busy this machine is while the test runs.
#include "Comparison.h"
#include "ComparisonJson.h"
#include "HtmlPage.h"
#include "Lists.h"
#include "Printf.h"
#include "RunnerProcess.h"
#include "VirtualNight.h"
#include "FindingWords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace runner_test;

namespace {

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

// What a comparison printed, and the JSON document it wrote beside: the
// console says a reason that several measures share once, the document
// holds every verdict.
struct Compared : process::Result {
    json doc;
};

Compared Compare(const std::vector<std::string>& paths, const std::vector<std::string>& options = {})
{
    const std::string document = TempFile("compared.json");
    std::remove(document.c_str());
    std::vector<std::string> args{"report"};
    args.insert(args.end(), paths.begin(), paths.end());
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"--json", document});
    Compared compared{RunRunner("", args), {}};
    compared.doc = json::parse(process::ReadFile(document), nullptr, false);
    std::remove(document.c_str());
    return compared;
}

// Every verdict of a side, in its words, as the document holds them.
Lines VerdictsOf(const Compared& compared, const std::string& side)
{
    Lines found;
    if (!compared.doc.is_object())
        return found;
    for (const json& verdict : compared.doc["verdicts"]) {
        if (verdict["side"] == side)
            found.push_back(verdict["text"].get<std::string>());
    }
    return found;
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

// A report with its lines changed by edit, of a run of its own: a copy of a
// run is not another.
std::string Edited(const std::string& from, const std::string& name, const std::function<void(Lines&)>& edit)
{
    static int edits = 0;
    Lines lines = process::SplitLines(process::ReadFile(from));
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    lines.front() = AsAnotherRun(lines.front(), ++edits);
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
        int exitCode = 0;
    };
    const std::vector<Row> rows = {
        {"one pass each", {one, oneMore},
         {"DIO_StreamFrame median: cannot tell: A's calls fall in 1 batch, and a comparison needs 3 in each run (60 passes or more)",
          "failure rate: not told apart"}},
        // Five batches give the frames' median an interval as wide as so
        // few make it, which here holds both times within 5 % and beyond.
        {"100 passes against 20,000", {hundred, many},
         {"DIO_StreamFrame p99: cannot tell: a 99th percentile needs at least ",
          "DIO_StreamFrame median: cannot tell: B is "}},
        // One run a side holds its frames' median against how far runs of
        // one setting lie apart on a shared machine: some 5 % at this level.
        {"300 passes against 20,000", {three, many},
         {"DIO_StreamFrame p99: cannot tell: a 99th percentile needs at least ",
          "DIO_StreamFrame median: cannot tell: B is "}},
        {"every frame failing", {working, failing},
         {"DIO_StreamFrame median: cannot tell: every DIO_StreamFrame call of B failed (2000 calls)",
          "failure rate: B fails more often than A, 100.0 % against 0.000 %"}},
        // A run that recorded no pass compares nothing, and its status
        // says so: it once ended with 0.
        {"no passes", {working, none},
         {"failure rate: cannot tell: B recorded no pass", "DIO_StreamFrame median: cannot tell: B recorded no pass"},
         2},
        {"4 * 10^12 passes", {huge, hugeToo}, {"failure rate: not told apart, 50.0 % against 50.0 %"}},
        {"4 * 10^12 passes, fewer failed", {huge, hugeFewer}, {"failure rate: B fails less often than A, 25.0 % against 50.0 %"}},
        // Calls of a few microseconds are the same within the 100
        // microseconds that runs of one setting differ by on a shared
        // machine, and say by how many: a ratio of such times tells nothing.
        {"one setting", {working, workingToo},
         {"ResolveDeviceIndex median: the same within 100 microseconds: B \u2212 A ",
          "failure rate: not told apart, 0.000 % against 0.000 %: difference +0.000 points (95 % \u22120.192 to +0.192)"}},
        // Fisher's p of these is 0.062, but the rates' interval leaves out
        // no difference: the verdict follows the interval it prints.
        {"5 of 1000 against none", {noneOf1000, fiveOf1000},
         {"failure rate: B fails more often than A, 0.500 % against 0.000 %: difference +0.500 points (95 % +0.0"}},
    };
    for (const Row& row : rows) {
        const Compared r = Compare(row.paths);
        EXPECT_EQ(r.exitCode, row.exitCode) << row.name << "\n" << r.err;
        const Lines b = VerdictsOf(r, "B");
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
    const std::string fewerToo = Claiming(working, "fewer-too.jsonl", 1000, 10);
    EXPECT_TRUE(HasVerdict(VerdictsOf(Compare({fewer, more}), "B"), "failure rate: B fails more often than A"));
    const Compared threeRuns = Compare({fewer, more, fewerToo});
    EXPECT_TRUE(HasVerdict(VerdictsOf(threeRuns, "B"), "failure rate: not told apart")) << threeRuns.out;
    EXPECT_TRUE(Contains(threeRuns.out, "failure rates told apart by their difference's interval at 97.5 % (95 % over 2 runs held against A)"))
        << threeRuns.out;
    // Without a verdict on times, the levels name none.
    const Compared single = Compare({one, oneMore});
    EXPECT_TRUE(Contains(Text(single), "\nverdicts (failure rates told apart by their difference's interval at 95 %):\n")) << single.out;
    // Runs failing the same way share a row of the failures' table.
    const std::string failingToo = make("delay=DIO_StreamFrame:2;fail=DIO_StreamFrame:7", 2000, 8, "failing-too.jsonl");
    const Compared alike = Compare({failing, failingToo});
    Lines kindRows;
    for (const std::string& line : alike.OutLines()) {
        if (line.rfind("  DIO_StreamFrame      Error 7.", 0) == 0)
            kindRows.push_back(line);
    }
    ASSERT_EQ(kindRows.size(), 1u) << alike.out;
    EXPECT_TRUE(std::regex_search(kindRows[0], std::regex(" 2000 +2000$"))) << kindRows[0];
    // The failed frames' times are shown apart, not as the board's speed.
    const Compared failed = Compare({working, failing});
    EXPECT_TRUE(Contains(Text(failed), "\nfailed calls, how many in what median ms:\n")) << failed.out;
    EXPECT_TRUE(std::regex_search(Text(failed), std::regex("\n  DIO_StreamFrame +- +2000 in [0-9.]+\n"))) << failed.out;
    EXPECT_TRUE(std::regex_search(Text(failed), std::regex("\n  DIO_StreamFrame median +[0-9.]+ +-\n"))) << failed.out;
    // A 99th percentile needs the calls the family's level would need with
    // it, and says how many A made; such measures stay out of the family,
    // which is left the seven medians.
    const Compared few = Compare({three, many});
    const std::string fewVerdicts = runner::Joined(VerdictsOf(few, "B"), "\n");
    for (const tresko::Function call : tresko::kFunctions) {
        EXPECT_TRUE(std::regex_search(fewVerdicts, std::regex(std::string(tresko::Name(call)) +
                                                            " p99: cannot tell: a 99th percentile needs at least "
                                                            "[0-9]{3,} calls that worked in each run to be told among 14 "
                                                            "verdicts on times at once, and A made 300")))
            << tresko::Name(call) << "\n" << few.out;
    }
    EXPECT_TRUE(Contains(Text(few), "; 7 verdicts on times held together at 95 %, each interval at 99.2857 %")) << few.out;

    for (const std::string& path :
         {one, oneMore, hundred, three, many, failing, failingToo, working, none, huge, hugeToo, hugeFewer, fewer,
          fewerToo, more})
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
    const Compared r = Compare({a, b});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "B: " + b + " (driver 2.1.0.7, SHA-256 bbbbbbbbbbbb\u2026, host bench-2, processor AMD Ryzen 5 "
                                "5600, 6 logical cores)"))
        << r.out;
    EXPECT_TRUE(std::regex_search(Text(r), std::regex("  B's machine was busy 6[0-9.]+ % of the run against [45][0-9.]* % for A "
                                                    "\\(stream-test's own share left out\\): a difference in time may come "
                                                    "from the machine\n")))
        << r.out;
    // Its probe's two tests, each at 95 %, name the machine between some
    // nights of one setting (night 4 against night 1, of 11 pairs one):
    // this pair is one that does not.
    night::Night again = quiet;
    again.sequence = 5;
    const std::string a2 = NightFile(again, "quiet-again.jsonl");
    const Compared same = Compare({a, a2});
    std::remove(a2.c_str());
    EXPECT_FALSE(Contains(same.out, "notes:")) << same.out;
    // The note is said from 15 points on: 14.5 points busier says nothing.
    for (const auto& [share, noted] : {std::pair{0.195, false}, std::pair{0.205, true}}) {
        night::Night busier = quiet;
        busier.sequence = 3;
        busier.machine.busy = share;
        const std::string path = NightFile(busier, "busier.jsonl");
        const Compared edge = Compare({a, path});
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
    const Compared boards = Compare({c, d});
    EXPECT_TRUE(Contains(boards.out, "B: " + d + " (board [1] 800E: PX-4471 (bench))")) << boards.out;
    std::remove(c.c_str());
    std::remove(d.c_str());

    // An earlier version's report: its times include the failed calls'.
    const std::string older = process::ExecutableDir() + "/test-data/older-runner.jsonl";
    const Compared old = Compare({older, a});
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
    const Lines now = VerdictsOf(Compare({pathA, pathB}), "B");
    EXPECT_TRUE(HasVerdict(now, "DIO_StreamFrame median: B is 1.")) << testing::PrintToString(now);
    EXPECT_EQ(withoutFigures(VerdictsOf(Compare({pathA, earlierB}), "B")), withoutFigures(now));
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
    const Compared r = Compare({path, cut});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::regex_search(Text(r), std::regex("B: .*\n.*\n.*; at least [0-9]+ passes, [0-9]+ failed"))) << r.out;
    // Its batches come from its intervals, as the whole night's did.
    EXPECT_TRUE(HasVerdict(VerdictsOf(r, "B"), "DIO_StreamFrame median: the same within 5 %")) << r.out;
    std::remove(path.c_str());
    std::remove(cut.c_str());
}

// A night cut short inside its report's interval holds its batches only as
// that one interval: the verdict names that cause, not a number of passes it
// had.
TEST(ComparingNights, ANightCutShortBeforeItsBatchesWereWrittenSaysSo)
{
    night::Night whole;
    whole.scenario = "delay=DIO_StreamFrame:2";
    whole.passes = 2000;
    night::Night cutShort = whole;
    cutShort.passes = 1428;
    cutShort.sequence = 2;
    cutShort.interval = std::chrono::seconds(10);
    const std::string a = NightFile(whole, "whole.jsonl");
    const std::string b = Edited(NightFile(cutShort, "cut-short-whole.jsonl"), "cut-short.jsonl",
                                 [](Lines& lines) { lines.pop_back(); });
    for (const auto& [paths, who] : {std::pair{std::vector{a, b}, "B"}, std::pair{std::vector{b, a}, "A"}}) {
        const Compared r = Compare(paths);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const Lines verdicts = VerdictsOf(r, "B");
        EXPECT_TRUE(HasVerdict(verdicts, std::string("DIO_StreamFrame median: cannot tell: ") + who +
                                             " was cut short before its batches were written: its report's "
                                             "intervals hold at least 1428 passes in 1 batch, and a comparison needs "
                                             "3 in each run"))
            << r.out;
        EXPECT_FALSE(Contains(r.out, "passes or more")) << r.out;
    }
    std::remove(a.c_str());
    std::remove(b.c_str());
}

// A run whose report holds no pass was cut short before it recorded one,
// after who knows how many passes that went well: every verdict on it says
// that, not that it made no calls, and nothing says it is an earlier
// version's for want of the probes its intervals would have held. The page
// says "no passes" as the text does, never "at least 0 passes", and the
// comparison ends with the status of a summary of that report.
TEST(ComparingNights, ARunThatRecordedNoPassIsSaidToHaveRecordedNone)
{
    night::Night whole;
    whole.scenario = "delay=DIO_StreamFrame:2";
    whole.passes = 200;
    const std::string working = NightFile(whole, "working.jsonl");
    // Its run record alone, and its board record too, as a kill in the
    // first pass or after many leaves them.
    const std::string runOnly = Edited(working, "run-only.jsonl", [](Lines& lines) { lines.resize(1); });
    const std::string withBoard = Edited(working, "with-board.jsonl", [](Lines& lines) { lines.resize(2); });
    const std::string page = TempFile("no-pass.html");
    for (const std::string& none : {runOnly, withBoard}) {
        for (const auto& [paths, who] : {std::pair{std::vector{working, none}, "B"}, std::pair{std::vector{none, working}, "A"}}) {
            const Compared r = Compare({paths[0], paths[1]}, {"--html", page});
            EXPECT_EQ(r.exitCode, 2) << r.err;
            const Lines verdicts = VerdictsOf(r, "B");
            EXPECT_TRUE(HasVerdict(verdicts, std::string("failure rate: cannot tell: ") + who + " recorded no pass"))
                << r.out;
            for (const std::string& verdict : verdicts) {
                if (verdict.rfind("failure rate", 0) != 0) {
                    EXPECT_TRUE(Contains(verdict, std::string(": cannot tell: ") + who + " recorded no pass")) << verdict;
                }
            }
            EXPECT_TRUE(Contains(r.out, std::string(who) + "'s report has no machine probe (it was cut short before its "
                                                          "first interval was written)"))
                << r.out;
            EXPECT_FALSE(Contains(r.out, "an earlier version")) << r.out;
            EXPECT_TRUE(Contains(r.out, "   ended: cut short before it recorded a pass")) << r.out;
            const std::string html = process::ReadFile(page);
            EXPECT_FALSE(Contains(html, "at least 0")) << html;
            EXPECT_TRUE(Contains(html, ">no passes</td>")) << html;
        }
    }
    std::remove(working.c_str());
    std::remove(runOnly.c_str());
    std::remove(withBoard.c_str());
    std::remove(page.c_str());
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
    const Compared text = Compare({pathA, pathB});
    for (const std::string& verdict : VerdictsOf(text, "B")) {
        const char* kind = TellsTimesApart(verdict) || Contains(verdict, "fails more") ? "bad"
                           : Contains(verdict, "the same within")                     ? "ok"
                                                                                       : "";
        EXPECT_TRUE(Contains(html, std::string("<li class=\"") + kind + "\">B: " + verdict + "</li>"))
            << verdict << "\n" << html;
    }
    // The table's B/A column says of each measure what its verdict says,
    // never a word the verdict contradicts, and at the verdict's level.
    std::smatch level;
    ASSERT_TRUE(std::regex_search(text.out, level, std::regex("each interval at ([0-9.]+ %)"))) << text.out;
    EXPECT_TRUE(Contains(html, "<th>B/A (" + level[1].str() + ")</th>")) << html;
    EXPECT_TRUE(Contains(html, "at " + level[1].str() + ", the level of its verdicts")) << html;
    std::size_t cells = 0;
    for (const std::string& verdict : VerdictsOf(text, "B")) {
        std::smatch m;
        if (!std::regex_search(verdict, m, std::regex("^([A-Za-z_]+ (median|p99)): (.*)$")))
            continue;
        std::smatch row;
        ASSERT_TRUE(std::regex_search(html, row, std::regex("<tr><td>" + m[1].str() + "</td>.*<td>([^<]*)</td></tr>")))
            << m[1] << "\n" << html;
        const std::string cell = row[1], said = m[3];
        ++cells;
        for (const char* word : {"slower", "faster", "the same", "cannot tell"})
            EXPECT_EQ(Contains(cell, word), Contains(said, word)) << word << ": " << cell << " beside " << said;
        // Its figures are the verdict's.
        const std::regex number("[0-9]+\\.[0-9]+");
        for (auto it = std::sregex_iterator(cell.begin(), cell.end(), number); it != std::sregex_iterator(); ++it)
            EXPECT_TRUE(Contains(said, it->str())) << it->str() << ": " << cell << " beside " << said;
    }
    EXPECT_EQ(cells, 14u) << text.out;
    std::remove(page.c_str());
    std::remove(pathA.c_str());
    std::remove(pathB.c_str());
}

// Sides of several runs: the page lists every run with its own passes and
// failure rate, each side's pooled figures with the pooled interval, and
// each side's time with the interval of the mean of its runs, as the text
// does.
TEST(ComparingNights, ThePageOfSidesOfRunsShowsEveryRunAsTheTextDoes)
{
    std::vector<std::string> paths;
    for (const auto& [name, delay] : {std::pair{"a", 10}, std::pair{"b", 13}}) {
        for (std::uint64_t i = 0; i < 3; ++i) {
            night::Night n;
            n.scenario = "delay=DIO_StreamFrame:" + std::to_string(delay) + ";fail=DIO_StreamFrame:7:chance=0.02";
            n.passes = 300 + 100 * i;
            n.sequence = 101 + paths.size();
            paths.push_back(NightFile(n, std::string("side-") + name + std::to_string(i + 1) + ".jsonl"));
        }
    }
    const std::string page = TempFile("sides.html");
    std::vector<std::string> args{"report", "--runs", "3"};
    args.insert(args.end(), paths.begin(), paths.end());
    const process::Result run = RunRunner("", args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string text = Text(run);
    args.insert(args.end(), {"--html", page});
    ASSERT_EQ(RunRunner("", args).exitCode, 0);
    const std::string html = process::ReadFile(page);
    // The page's row of a run or a side (the table row that starts with
    // its label) as its cells' texts, a line break in one read as a space.
    const auto rowOf = [&](const std::string& label) {
        const std::size_t at = html.find("<td><b>" + label + "</b>");
        if (at == std::string::npos)
            return std::string();
        std::string row = html.substr(at, html.find("</tr>", at) - at);
        row = std::regex_replace(row, std::regex("<br>"), " ");
        row = std::regex_replace(row, std::regex("<span[^>]*>|</span>"), "");
        return row;
    };
    // Each rate and its interval are kept whole, a line apiece: they once
    // wrapped anywhere, over three lines.
    EXPECT_TRUE(std::regex_search(html, std::regex("<span class=\"nowrap\">[0-9.]+ %</span><br><span class=\"nowrap\">"
                                                   "\\(95 % [0-9.]+ % to [0-9.]+ %\\)</span>")))
        << html;
    for (const char* side : {"A", "B"}) {
        std::smatch m;
        const std::regex pooled(std::string("\n") + side + ": 3 runs of one setting, ([0-9]+ passes), ([0-9]+) failed: (.*)\n");
        ASSERT_TRUE(std::regex_search(text, m, pooled)) << text;
        const std::string row = rowOf(side);
        for (const std::string& shown : {m[1].str(), m[2].str(), m[3].str()})
            EXPECT_TRUE(Contains(row, ">" + shown + "<")) << side << ": " << shown << "\n" << row;
        for (int i = 1; i <= 3; ++i) {
            const std::string label = side + std::to_string(i);
            const std::regex own("\n" + label + ": [^\n]*\n[^\n]*\n   from [^;]*; ([0-9]+ passes), ([0-9]+) failed: ([^\n]*)\n");
            ASSERT_TRUE(std::regex_search(text, m, own)) << label << "\n" << text;
            const std::string runRow = rowOf(label);
            ASSERT_FALSE(runRow.empty()) << label << "\n" << html;
            for (const std::string& shown : {m[1].str(), m[2].str(), m[3].str()})
                EXPECT_TRUE(Contains(runRow, ">" + shown + "<")) << label << ": " << shown << "\n" << runRow;
            // The run's machine, as its lines say it: the page once left it out.
            const std::size_t at = text.find("\n" + label + ": ");
            const std::string lines = text.substr(at, text.find(std::string("\n") + side + std::to_string(i + 1) + ": ", at + 1) - at);
            const std::string unescaped = std::regex_replace(runRow, std::regex("&#39;|&apos;"), "'");
            for (const char* machine : {"machine busy ", "machine probe: "}) {
                const std::size_t from = lines.find(std::string("\n   ") + machine);
                ASSERT_NE(from, std::string::npos) << label << "\n" << lines;
                const std::string said = lines.substr(from + 4, lines.find('\n', from + 1) - from - 4);
                EXPECT_TRUE(Contains(unescaped, said)) << label << ": " << said << "\n" << runRow;
            }
        }
    }
    // Each time with its interval: the value the text shows, inside it.
    std::smatch frame;
    ASSERT_TRUE(std::regex_search(text, frame, std::regex("\n  DIO_StreamFrame median +([0-9.]+) +([0-9.]+)\n")))
        << text;
    std::smatch cells;
    ASSERT_TRUE(std::regex_search(html, cells, std::regex("<tr><td>DIO_StreamFrame median</td><td>([0-9.]+) \\(([0-9.]+) "
                                                          "to ([0-9.]+)\\)</td><td>([0-9.]+) \\(([0-9.]+) to ([0-9.]+)\\)</td>")))
        << html;
    EXPECT_EQ(cells[1], frame[1]);
    EXPECT_EQ(cells[4], frame[2]);
    const std::regex interval("<td>([0-9.]+) \\(([0-9.]+) to ([0-9.]+)\\)</td>");
    std::size_t intervals = 0;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), interval); it != std::sregex_iterator(); ++it) {
        ++intervals;
        EXPECT_LE(std::stod((*it)[2]), std::stod((*it)[1])) << it->str();
        EXPECT_LE(std::stod((*it)[1]), std::stod((*it)[3])) << it->str();
    }
    EXPECT_GE(intervals, 14u) << html;
    std::remove(page.c_str());
    for (const std::string& path : paths)
        std::remove(path.c_str());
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
    const Compared r = Compare({pathA, pathB});
    EXPECT_TRUE(HasVerdict(VerdictsOf(r, "B"), "DIO_StreamFrame median: B is 1.2")) << r.out;
    EXPECT_FALSE(std::regex_search(r.out, std::regex("\n[AB]: [0-9]+ runs of one setting")))
        << "one run a side: no side's line\n" << r.out;
    EXPECT_TRUE(Contains(Text(r), "\nB: " + pathB + "\n")) << "nothing differs but the board's speed\n" << r.out;
    std::remove(pathA.c_str());
    std::remove(pathB.c_str());
}

// Runs of a few batches: a difference as plain as every frame of B longer
// than every frame of A is told, with an interval as wide as so few
// batches make it, and one that is not plain is not; runs of one setting
// are not told apart, and a run of one batch shows nothing of how its
// calls move.
TEST(ComparingNights, TellsAPlainDifferenceOfShortRunsAndNoMore)
{
    struct Row {
        const char* name;
        std::uint64_t passes;
        int frameA, frameB;  ///< ms
        const char* frame;   ///< the frame median's verdict, its start
        bool told = false;   ///< slower
    };
    const Row rows[] = {
        {"120 passes, frames of 20 and 26 ms", 120, 20, 26, "DIO_StreamFrame median: B is ", true},
        {"80 passes, frames of 20 and 26 ms", 80, 20, 26, "DIO_StreamFrame median: B is ", true},
        {"120 passes, one setting", 120, 20, 20, "DIO_StreamFrame median: the same within 5 %: "},
        {"120 passes, frames of 20 and 21 ms", 120, 20, 21, "DIO_StreamFrame median: cannot tell: B is "},
        // Three batches a side: Student's t of 2 degrees of freedom at the
        // level of 7 verdicts is beyond what a run's interval is kept for.
        {"60 passes, frames of 20 and 26 ms", 60, 20, 26, "DIO_StreamFrame median: cannot tell: too few batches to be told among 7 "},
        // Two batches give no interval at all: Student's t of 1 degree of
        // freedom is 12.7 standard errors at 95 %.
        {"40 passes, frames of 20 and 26 ms", 40, 20, 26,
         "DIO_StreamFrame median: cannot tell: A's calls fall in 2 batches, and a comparison needs 3 in each run (60 passes or more)"},
        {"20 passes, frames of 20 and 26 ms", 20, 20, 26,
         "DIO_StreamFrame median: cannot tell: A's calls fall in 1 batch, and a comparison needs 3 in each run (60 passes or more)"},
    };
    std::uint64_t sequence = 400;
    for (const Row& row : rows) {
        night::Night a;
        a.scenario = "delay=DIO_StreamFrame:" + std::to_string(row.frameA);
        a.passes = row.passes;
        a.sequence = ++sequence;
        night::Night b = a;
        b.scenario = "delay=DIO_StreamFrame:" + std::to_string(row.frameB);
        b.sequence = ++sequence;
        const std::string pathA = NightFile(a, "few-a.jsonl"), pathB = NightFile(b, "few-b.jsonl");
        const Compared r = Compare({pathA, pathB});
        EXPECT_EQ(r.exitCode, 0) << row.name << "\n" << r.err;
        const Lines verdicts = VerdictsOf(r, "B");
        EXPECT_TRUE(HasVerdict(verdicts, row.frame)) << row.name << "\n" << r.out;
        for (const std::string& verdict : verdicts)
            EXPECT_EQ(TellsTimesApart(verdict), row.told && verdict.rfind("DIO_StreamFrame median", 0) == 0)
                << row.name << ": " << verdict;
        // Where an interval is given, it holds the frames' true ratio: B's
        // frame is A's and the milliseconds more it was told to take.
        for (const json& verdict : r.doc["verdicts"]) {
            if (verdict["measure"] != "DIO_StreamFrame median" || !verdict.contains("ratio"))
                continue;
            const double medianA = verdict["first_ms"].get<double>();
            const double truth = (medianA + row.frameB - row.frameA) / medianA;
            EXPECT_LE(verdict["ratio"]["low"].get<double>(), truth) << row.name;
            EXPECT_GE(verdict["ratio"]["high"].get<double>(), truth) << row.name;
            // Six batches are few: the interval is wider than a night's.
            EXPECT_GT(verdict["ratio"]["high"].get<double>() / verdict["ratio"]["low"].get<double>(), 1.01) << row.name;
        }
        std::remove(pathA.c_str());
        std::remove(pathB.c_str());
    }
    // A report of an earlier version kept no interval for fewer than 8
    // batches: it says so, not that it made too few calls.
    night::Night a;
    a.scenario = "delay=DIO_StreamFrame:20";
    a.passes = 120;
    a.sequence = 450;
    night::Night b = a;
    b.scenario = "delay=DIO_StreamFrame:26";
    b.sequence = 451;
    const std::string pathA = NightFile(a, "few-a.jsonl"), pathB = NightFile(b, "few-b.jsonl");
    const std::string earlier = Edited(pathA, "few-earlier.jsonl", [](Lines& lines) {
        json end = json::parse(lines.back());
        for (auto& [call, figures] : end["summary"]["ok_calls"]["calls"].items()) {
            for (const char* quantile : {"median", "p99"}) {
                if (figures.contains(quantile) && figures[quantile].is_object()) {
                    figures[quantile]["within_ms"] = json::array();
                    figures[quantile]["within_up_to"] = 0;
                }
            }
        }
        lines.back() = end.dump();
    });
    const Compared r = Compare({earlier, pathB});
    EXPECT_TRUE(HasVerdict(VerdictsOf(r, "B"), "DIO_StreamFrame median: cannot tell: A's calls fall in 6 batches, and "
                                               "a comparison needs 8 in each run (160 passes or more)"))
        << r.out;
    for (const std::string& path : {pathA, pathB, earlier})
        std::remove(path.c_str());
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
        const Compared r = Compare({pathA, pathB});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const Lines verdicts = VerdictsOf(r, "B");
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
    const Compared r = Compare({older, pathA});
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
    const Compared cut = Compare({olderCut, pathA});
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
// A crowded machine that wakes the program late makes every call of B
// longer by about as much: in a run of 2,000 passes of 2 ms, four seconds
// at the runner's own report interval, B's probe woke late often enough to
// say so, and no time of B is told slower. The same machine is not named.
TEST(ComparingNights, SeesACrowdedMachineInARunOfAFewSeconds)
{
    night::Night a;
    a.scenario = "delay=DIO_StreamFrame:2";
    a.passes = 2000;
    a.interval = std::chrono::seconds(10);
    a.sequence = 41;
    a.machine.nightToNight = 0;
    const std::string pathA = NightFile(a, "crowded-a.jsonl");
    struct Row {
        const char* name;
        double wakeLateNs, callNs;
        bool named;
    };
    for (const Row& row : {Row{"a crowded machine", 2.4e5, 1.8e5, true}, Row{"the same machine", 6e4, 1.5e3, false}}) {
        night::Night b = a;
        b.sequence = 42;
        b.machine.probeWakeLateNs = row.wakeLateNs;
        b.machine.callNs = row.callNs;
        const std::string pathB = NightFile(b, "crowded-b.jsonl");
        const Compared r = Compare({pathA, pathB});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        for (const std::string& verdict : VerdictsOf(r, "B"))
            EXPECT_FALSE(TellsTimesApart(verdict)) << row.name << ": " << verdict;
        EXPECT_EQ(Contains(r.out, "\n  B's machine was slower for this program: its probe's sleep "), row.named)
            << row.name << "\n" << r.out;
        // B's probe beside A's, its work and its sleep.
        EXPECT_TRUE(std::regex_search(r.out, std::regex("wakes\\), its work [0-9.]+ times (slower|faster) than A's \\(.*\\) "
                                                        "and its sleep [0-9.]+ times (slower|faster) than A's \\(")))
            << r.out;
        const Lines verdicts = VerdictsOf(r, "B");
        EXPECT_EQ(std::any_of(verdicts.begin(), verdicts.end(),
                              [](const std::string& v) {
                                  return Contains(v, ": cannot tell: B's machine was slower for this program: its "
                                                     "probe's sleep ");
                              }),
                  row.named)
            << row.name << "\n" << r.out;
        std::remove(pathB.c_str());
    }
    std::remove(pathA.c_str());
}

// Calls of some tens of microseconds whose time is the machine's, three
// times as long in one run as in the other on a machine whose probe saw no
// difference: one run a side holds them against how far runs of one setting
// lie apart, and tells none of them faster. The frame, whose time is the
// board's, is still told slower where it is.
TEST(ComparingNights, CallsOfMicrosecondsAreNotToldApartByTheMachinesOwnTime)
{
    night::Night a;
    a.scenario = "delay=DIO_StreamFrame:10";
    a.passes = 600;
    a.sequence = 51;
    a.machine.nightToNight = 0;
    a.machine.callNs = 3e4;
    struct Row {
        const char* name;
        const char* scenario;
        const char* frame;  ///< the frame median's verdict, as a regular expression
    };
    for (const Row& row : {Row{"one setting", "delay=DIO_StreamFrame:10", "DIO_StreamFrame median: (the same|cannot tell).*"},
                           Row{"the frame 1.3 times slower", "delay=DIO_StreamFrame:13",
                               "DIO_StreamFrame median: B is 1\\.[23][0-9]+ times slower than A .*"}}) {
        night::Night b = a;
        b.scenario = row.scenario;
        b.sequence = 52;
        b.machine.callNs = 1e4;
        const std::string pathA = NightFile(a, "us-a.jsonl"), pathB = NightFile(b, "us-b.jsonl");
        const Compared r = Compare({pathA, pathB});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const Lines verdicts = VerdictsOf(r, "B");
        for (const std::string& verdict : verdicts) {
            if (verdict.rfind("DIO_StreamFrame ", 0) != 0) {
                EXPECT_FALSE(TellsTimesApart(verdict)) << row.name << ": " << verdict;
            }
        }
        EXPECT_TRUE(std::any_of(verdicts.begin(), verdicts.end(), [](const std::string& v) {
            return std::regex_match(v, std::regex("DIO_StreamClose median: (the same within 100 microseconds|cannot "
                                                  "tell): B \u2212 A \u221220\\..*"));
        })) << r.out;
        EXPECT_TRUE(std::any_of(verdicts.begin(), verdicts.end(),
                                [&](const std::string& v) { return std::regex_match(v, std::regex(row.frame)); }))
            << row.name << "\n" << r.out;
        EXPECT_FALSE(Contains(r.out, "for this program")) << "the probe saw no difference\n" << r.out;
        std::remove(pathA.c_str());
        std::remove(pathB.c_str());
    }
}

// One run a side knows nothing of how runs of one setting differ: its
// intervals are widened by how far they lay apart on a crowded shared
// machine, and it says so; given a bench's history, by how far its own
// nights lie apart, measure by measure. A board 1.1 times slower is told
// so against steady nights, and cannot be told against nights that lie
// 3 % apart. Sides of several runs show their own spread.
TEST(ComparingNights, OneRunASideHoldsHowFarRunsOfOneSettingLieApart)
{
    const auto nightsOf = [](const std::string& name, double spread) {
        const std::string folder = TempFile(name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        std::mt19937_64 random(3);
        std::normal_distribution<double> normal(0, 1);
        for (int n = 1; n <= 12; ++n) {
            night::Night night;
            night.scenario = "delay=DIO_StreamFrame:10";
            night.passes = 300;
            night.sequence = 60 + static_cast<std::uint64_t>(n);
            night.machine.nightToNight = 0;
            night.machine.callSlowdown = std::exp(spread * normal(random));
            night.start = runner::TimePoint(std::chrono::hours(24 * (20454 + n) + 21));
            night::Run(night, folder + "/night" + std::to_string(100 + n) + ".jsonl");
        }
        return folder;
    };
    const std::string steady = nightsOf("steady-nights", 0.002), apart = nightsOf("nights-apart", 0.03);
    night::Night a;
    a.scenario = "delay=DIO_StreamFrame:10";
    a.passes = 300;
    a.sequence = 81;
    a.machine.nightToNight = 0;
    night::Night b = a;
    b.scenario = "delay=DIO_StreamFrame:11";
    b.sequence = 82;
    const std::string pathA = NightFile(a, "apart-a.jsonl"), pathB = NightFile(b, "apart-b.jsonl");
    struct Row {
        const char* name;
        std::vector<std::string> options;
        const char* widened;  ///< what the levels say
        const char* frame;    ///< the frame median's verdict, its start
    };
    const Row rows[] = {
        {"no history", {}, "each run's intervals widened by how runs of one setting lay apart on a crowded shared machine (",
         "DIO_StreamFrame median: B is 1."},
        {"steady nights", {"--history", steady},
         "each run's intervals widened by how the 12 nights of bench-1, board [0] 800E: PX-4471 (simulated) in the "
         "history given lie apart, measure by measure",
         "DIO_StreamFrame median: B is 1."},
        {"nights 3 % apart", {"--history", apart}, "in the history given lie apart", "DIO_StreamFrame median: cannot tell: "},
        // Given twice, spelled two ways: each night once, not a night no
        // distance from itself.
        {"nights 3 % apart, given twice", {"--history", apart, "--history", apart + "/"},
         "widened by how the 12 nights of ", "DIO_StreamFrame median: cannot tell: "},
    };
    for (const Row& row : rows) {
        const Compared r = Compare({pathA, pathB}, row.options);
        EXPECT_EQ(r.exitCode, 0) << row.name << "\n" << r.err;
        EXPECT_TRUE(Contains(Text(r), row.widened)) << row.name << "\n" << r.out;
        EXPECT_TRUE(HasVerdict(VerdictsOf(r, "B"), row.frame)) << row.name << "\n" << r.out;
        // Calls of microseconds are held to what runs of one setting differ
        // by: a bench's nights show their own.
        EXPECT_TRUE(HasVerdict(VerdictsOf(r, "B"),
                               row.options.empty() ? "DIO_StreamOpen median: the same within 100 microseconds: "
                                                   : "DIO_StreamOpen median: the same within 10 microseconds: "))
            << row.name << "\n" << r.out;
    }
    night::Night a2 = a, b2 = b;
    a2.sequence = 83;
    b2.sequence = 84;
    const std::string pathA2 = NightFile(a2, "apart-a2.jsonl"), pathB2 = NightFile(b2, "apart-b2.jsonl");
    const process::Result sides = RunRunner("", {"report", "--runs", "2", pathA, pathA2, pathB, pathB2});
    EXPECT_EQ(sides.exitCode, 0) << sides.err;
    EXPECT_FALSE(Contains(Text(sides), "widened")) << sides.out;
    // A history of another bench says nothing of this one's nights.
    const std::string other = TempFile("other-bench");
    std::filesystem::remove_all(other);
    std::filesystem::create_directories(other);
    for (int n = 1; n <= 6; ++n) {
        night::Night night = a;
        night.setup.host = "bench-2";
        night.sequence = 90 + static_cast<std::uint64_t>(n);
        night::Run(night, other + "/night" + std::to_string(n) + ".jsonl");
    }
    const process::Result wrong = RunRunner("", {"report", pathA, pathB, "--history", other});
    EXPECT_EQ(wrong.exitCode, 65);
    EXPECT_EQ(wrong.out, "");
    EXPECT_TRUE(Contains(wrong.err, "stream-test: --history needs 6 nights or more of A's host and board to tell how "
                                    "they lie apart, and holds none (of 6 nights read)"))
        << wrong.err;
    for (const std::string& folder : {steady, apart, other})
        std::filesystem::remove_all(folder);
    std::remove(pathA.c_str());
    std::remove(pathB.c_str());
    std::remove(pathA2.c_str());
    std::remove(pathB2.c_str());
}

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
        return Compare(paths, {"--runs", std::to_string(n)});
    };
    const std::vector<std::string> a = side("sides-a", {1.0, 1.1}, 41), b = side("sides-b", {1.1, 1.0}, 51);
    const Lines alone = VerdictsOf(Compare({a[0], b[0]}), "B");
    EXPECT_TRUE(std::any_of(alone.begin(), alone.end(), [](const std::string& v) {
        return std::regex_search(v, std::regex("^DIO_StreamFrame median: B is 1\\.(09[0-9]|1[0-9]) times slower than A"));
    })) << testing::PrintToString(alone);
    const Compared spread = runs(2, both(a, b));
    EXPECT_EQ(spread.exitCode, 0) << spread.err;
    EXPECT_TRUE(Contains(spread.out, "--- 2 sides of 2 runs each, each held against A ---")) << spread.out;
    EXPECT_TRUE(Contains(spread.out, "\nA: 2 runs of one setting, ")) << spread.out;
    EXPECT_TRUE(Contains(spread.out, "\nA2: ")) << spread.out;
    EXPECT_TRUE(HasVerdict(VerdictsOf(spread, "B"), "DIO_StreamFrame median: cannot tell: B is ")) << spread.out;
    // A side shows the geometric mean of its runs' times, not its first's;
    // its probe against A's is said once, after its last run.
    EXPECT_TRUE(std::regex_search(Text(spread), std::regex("\n  DIO_StreamFrame median +10\\.[45][0-9]+ +10\\.[45][0-9]+\n")))
        << spread.out;
    const std::size_t lastOfB = spread.out.find("\nB2: "), sideProbe = spread.out.find(", the side's ");
    EXPECT_NE(sideProbe, std::string::npos) << spread.out;
    EXPECT_GT(sideProbe, lastOfB) << spread.out;
    EXPECT_EQ(spread.out.find(", the side's ", sideProbe + 1), std::string::npos) << spread.out;

    const std::vector<std::string> c = side("sides-c", {1.0, 1.01, 0.99}, 61), d = side("sides-d", {1.3, 1.31, 1.29}, 71);
    const Compared apart = runs(3, both(c, d));
    EXPECT_TRUE(HasVerdict(VerdictsOf(apart, "B"), "DIO_StreamFrame median: B is 1.3")) << apart.out;
    EXPECT_TRUE(HasVerdict(VerdictsOf(apart, "B"), "failure rate: not told apart, 0.000 % against 0.000 %"))
        << apart.out;

    // Runs too short for a 99th percentile's interval at one standard
    // error (183 calls): the verdict says so, of the side it names.
    const std::vector<std::string> e = side("sides-e", {1.0, 1.0}, 81, 170), f = side("sides-f", {1.0, 1.0}, 91, 170);
    const Compared few = runs(2, both(e, f));
    EXPECT_TRUE(HasVerdict(VerdictsOf(few, "B"),
                           "DIO_StreamFrame p99: cannot tell: a run of A has too few calls that worked for an interval "
                           "of its p99"))
        << few.out;
    // One side's runs too short, the other's long enough: the short side is
    // named, either way round.
    const Compared shortA = runs(2, both(e, b)), shortB = runs(2, both(a, f));
    for (const auto& [r, who] : {std::pair{&shortA, "A"}, std::pair{&shortB, "B"}}) {
        EXPECT_EQ(r->exitCode, 0) << r->err;
        EXPECT_TRUE(HasVerdict(VerdictsOf(*r, "B"), std::string("DIO_StreamFrame p99: cannot tell: a run of ") + who +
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

// A call one side never made is said in the document as made by none, with
// who made none, not as a side that recorded no pass.
TEST(ComparingNights, TheDocumentSaysOfACallASideNeverMadeThatItMadeNone)
{
    using F = tresko::Function;
    const runner::Comparison c = runner::Compare(
        {WithCalls({{F::DIO_StreamFrame, Calls(31)}}), WithCalls({{F::DIO_StreamFrame, Calls(31)}, {F::DIO_StreamOpen, Calls(31)}})},
        {"a.jsonl", "b.jsonl"});
    const json document = json::parse(runner::ComparisonJson(c));
    std::size_t madeNone = 0;
    for (const json& verdict : document.at("verdicts")) {
        if (verdict.value("call", "") != "DIO_StreamOpen")
            continue;
        EXPECT_EQ(verdict.at("is"), "made-none") << verdict;
        EXPECT_EQ(verdict.at("who"), "A") << verdict;
        ++madeNone;
    }
    EXPECT_EQ(madeNone, 2u) << "its median and its 99th percentile";
}

// One run a side: the batches' variation has the fewer batches' degrees of
// freedom, whichever side has them, so a run of 64 batches against one of 8
// is told as widely as two runs of 8; two of 64 are told more narrowly.
TEST(ComparingNights, TakesTheFewerBatchesDegreesOfFreedomWhicheverSideHasThem)
{
    using F = tresko::Function;
    const auto ratio = [](std::uint64_t a, std::uint64_t b) {
        const auto run = [](std::uint64_t batches) {
            runner::OkCalls ok;
            ok.calls = 1000;
            // Wider from 1.5 standard errors on, and again from 2.6: past
            // Student's multiplier on 63 degrees of freedom, short of it on 7.
            const runner::QuantileFigure figure{2.0, batches, {{0, {2.0, 2.0}}, {1.5, {1.9, 2.1}}, {2.6, {1.5, 2.5}}}, 8.0};
            ok.quantiles = {figure, figure};
            return WithCalls({{F::DIO_StreamFrame, ok}});
        };
        const runner::Comparison c = runner::Compare({run(a), run(b)}, {"a.jsonl", "b.jsonl"});
        for (const runner::QuantileRow& q : c.quantiles) {
            if (q.call == F::DIO_StreamFrame && q.quantile.q == runner::kMedian.q && q.ratio[1])
                return *q.ratio[1];
        }
        ADD_FAILURE() << a << " and " << b << " batches give no ratio";
        return runner::stats::Estimate{};
    };
    const runner::stats::Estimate fewer = ratio(8, 8), more = ratio(64, 64);
    EXPECT_LT(fewer.low, more.low);
    EXPECT_GT(fewer.high, more.high);
    for (const auto& [a, b] : {std::pair{8, 64}, std::pair{64, 8}}) {
        const runner::stats::Estimate mixed = ratio(a, b);
        EXPECT_EQ(mixed.low, fewer.low) << a << " and " << b << " batches";
        EXPECT_EQ(mixed.high, fewer.high) << a << " and " << b << " batches";
    }
}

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
         {WithCalls({{F::DIO_StreamFrame, Calls(2)}}), WithCalls({{F::DIO_StreamFrame, Calls(31, 0)}}),
          WithCalls({{F::DIO_StreamFrame, Calls(31)}}), WithCalls({{F::DIO_StreamFrame, Calls(31)}})},
         "DIO_StreamFrame median: cannot tell: A1's calls fall in 2 batches, and a comparison needs 3 in each run (60 "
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

// A side's time at 95 %, as the table shows it: with one run, that run's own
// interval; with two or more, the interval of the mean of their
// logarithms, around their geometric mean, which neither run's own holds.
TEST(ComparingNights, ShowsASidesIntervalOfItsRunsMeanOrOfItsOneRun)
{
    using F = tresko::Function;
    const auto run = [](double ms) {
        runner::OkCalls ok;
        ok.calls = 1000;
        ok.quantiles[0] = runner::QuantileFigure{ms, 8, {{0, {ms, ms}}, {1, {ms * 0.99, ms * 1.01}}, {2, {ms * 0.98, ms * 1.02}}}, 8};
        ok.quantiles[1] = runner::QuantileFigure{ms, 3, {}, 0};
        return WithCalls({{F::DIO_StreamFrame, ok}});
    };
    const auto shown = [](const runner::Comparison& c) {
        for (const runner::QuantileRow& q : c.quantiles) {
            if (q.call == F::DIO_StreamFrame && q.quantile.q == runner::kMedian.q && q.within95.front())
                return *q.within95.front();
        }
        ADD_FAILURE() << "no interval for A";
        return runner::Range{};
    };
    const runner::Range one = shown(runner::Compare({run(2.0), run(2.4)}, {"a.jsonl", "b.jsonl"}));
    EXPECT_EQ(one.low, 2.0 * 0.98);
    EXPECT_EQ(one.high, 2.0 * 1.02);
    for (const std::size_t runs : {2, 3}) {
        std::vector<runner::RunStory> stories;
        std::vector<std::string> paths;
        for (const double ms : {2.0, 2.4}) {
            for (std::size_t i = 0; i < runs; ++i) {
                stories.push_back(run(i == 0 ? ms : ms * 1.2));
                paths.push_back("run" + std::to_string(paths.size()) + ".jsonl");
            }
        }
        const runner::Range mean = shown(runner::Compare(stories, paths, runs));
        const double geometric = std::exp((std::log(2.0) + (runs - 1) * std::log(2.4)) / runs);
        EXPECT_LT(mean.low, geometric) << runs << " runs";
        EXPECT_GT(mean.high, geometric) << runs << " runs";
        EXPECT_GT(mean.high, 2.0 * 1.02) << runs << " runs: not the first run's own";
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
        // One run a side: each run's interval widened by how far runs of one
        // setting lie apart.
        EXPECT_TRUE(runner::Words(*q.verdicts[1]).starts_with(q.Name() + ": B is 1.10 times slower than A (1.07 to 1.13)"))
            << runner::Words(*q.verdicts[1]);
        EXPECT_GT(q.ratio[1]->low, 1.05) << q.Name();
        EXPECT_LT(q.ratio[1]->high, 1.15) << q.Name();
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
    EXPECT_TRUE(std::regex_search(heads, std::regex(R"(<th>B/A \([0-9.]+ %\)</th><th>C/A \([0-9.]+ %\)</th>$)")))
        << heads;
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

namespace {

// The lines of the console's verdicts, as printed: after "verdicts (…):",
// up to the notes or the end.
Lines GlanceOf(const process::Result& r)
{
    Lines lines;
    bool in = false;
    for (const std::string& line : r.OutLines()) {
        if (line.rfind("verdicts (", 0) == 0) {
            in = true;
            continue;
        }
        if (in && line.rfind("  ", 0) != 0)
            break;
        if (in)
            lines.push_back(line);
    }
    return lines;
}

// A verdict of the document without what is its measure's own, so that
// verdicts that give one reason are equal.
json ReasonOf(json verdict)
{
    for (const char* own : {"measure", "call", "text", "ratio", "first_ms"})
        verdict.erase(own);
    return verdict;
}

}  // namespace

// The verdicts a person reads first: every difference on a line of its own,
// before what cannot be told and what is the same; a reason that several
// measures of a side share said once, of them all; every verdict said by
// exactly one line, the console's and the document's the same; how the
// verdicts are reached only when asked.
TEST(ComparingNights, SaysEachDifferenceOnItsLineAndEachSharedReasonOnce)
{
    const auto make = [](const std::string& scenario, std::uint64_t passes, std::uint64_t sequence, const char* name,
                         double slowdown = 1) {
        night::Night n;
        n.scenario = scenario;
        n.passes = passes;
        n.sequence = sequence;
        n.machine.slowdown = slowdown;
        n.interval = std::chrono::seconds(1);
        return NightFile(n, name);
    };
    // The README's nights: frames of 20 and 26 ms, failing one time in 100
    // and one in 25.
    const std::string monday = make("delay=DIO_StreamFrame:20;fail=DIO_StreamFrame:7:chance=0.01", 400, 2, "monday.jsonl");
    const std::string tuesday = make("delay=DIO_StreamFrame:26;fail=DIO_StreamFrame:7:chance=0.04", 400, 3, "tuesday.jsonl");
    const std::string wednesday = make("delay=DIO_StreamFrame:20;fail=DIO_StreamFrame:7:chance=0.01", 400, 4, "wednesday.jsonl");
    const std::string quick = make("delay=DIO_StreamFrame:2", 2000, 5, "quick.jsonl");
    const std::string quickToo = make("delay=DIO_StreamFrame:2", 2000, 6, "quick-too.jsonl");
    const std::string one = make("delay=DIO_StreamFrame:2", 1, 7, "one.jsonl");
    const std::string oneToo = make("delay=DIO_StreamFrame:2", 1, 8, "one-too.jsonl");
    const std::string tuesdayToo = make("delay=DIO_StreamFrame:26;fail=DIO_StreamFrame:7:chance=0.04", 400, 9, "tuesday-too.jsonl");
    const std::string ten = make("delay=all:3", 300, 10, "glance-ten.jsonl");
    const std::string slowMachine = make("delay=all:3", 300, 11, "glance-slow-machine.jsonl", 1.3);
    struct Row {
        const char* name;
        std::vector<std::string> paths;
        std::vector<std::string> options;
        std::vector<std::string> lines;  ///< the console's verdicts, as regular expressions; empty: not checked
    };
    const std::vector<Row> rows = {
        {"the README's nights", {monday, tuesday}, {},
         {"  B: failure rate: B fails more often than A, .*",
          "  B: DIO_StreamFrame median: B is 1\\.[23][0-9]+ times slower than A \\(.*\\)",
          "  B: cannot tell the 99th percentiles of every call but DIO_StreamFrame: each needs at least [0-9]{3} calls "
          "that worked in each run to be told among 13 verdicts on times at once, and B made 400",
          "  B: DIO_StreamFrame p99: cannot tell: a 99th percentile needs at least [0-9]{3} calls that worked in each "
          "run to be told among 14 verdicts on times at once, and B made 3[0-9]{2}",
          "  B: the medians of every call but DIO_StreamFrame: the same within 100 microseconds"}},
        {"three nights", {monday, tuesday, wednesday}, {}, {}},
        {"one setting, 2000 passes", {quick, quickToo}, {"--explain"}, {}},
        {"one pass each", {one, oneToo}, {},
         {"  B: failure rate: not told apart, .*",
          "  B: cannot tell the medians of every call: A's calls fall in 1 batch, and a comparison needs 3 in each run "
          "\\(60 passes or more\\)",
          "  B: cannot tell the 99th percentiles of every call: A's calls fall in 1 batch, and a comparison needs 3 in "
          "each run \\(60 passes or more\\)"}},
        {"sides of two runs", {monday, wednesday, tuesday, tuesdayToo}, {"--runs", "2"}, {}},
        // Every call's median cannot be told for one reason: said once.
        {"a slower machine", {ten, slowMachine}, {},
         {"  B: failure rate: not told apart, .*",
          "  B: cannot tell the medians of every call: B's machine was slower for this program: its probe's work "
          "1\\.[0-9]+ times slower \\(.*\\)",
          "  B: cannot tell the 99th percentiles of every call: .*"}},
    };
    for (const Row& row : rows) {
        const Compared r = Compare(row.paths, row.options);
        ASSERT_EQ(r.exitCode, 0) << row.name << "\n" << r.err;
        ASSERT_TRUE(r.doc.is_object()) << row.name;
        const Lines printed = GlanceOf(r);
        const json& verdicts = r.doc["verdicts"];
        const json& glance = r.doc["glance"];
        // The console says what the document's lines say, in its order.
        ASSERT_EQ(printed.size(), glance.size()) << row.name << "\n" << r.out;
        for (std::size_t i = 0; i < printed.size(); ++i)
            EXPECT_EQ(printed[i], "  " + glance[i]["side"].get<std::string>() + ": " + glance[i]["text"].get<std::string>());
        if (!row.lines.empty()) {
            ASSERT_EQ(printed.size(), row.lines.size()) << row.name << "\n" << r.out;
            for (std::size_t i = 0; i < printed.size(); ++i)
                EXPECT_TRUE(std::regex_match(printed[i], std::regex(row.lines[i]))) << row.name << ": " << printed[i];
        }
        // Every verdict is said by one line; a difference by a line of its
        // own, before any line that is not one.
        std::vector<int> said(verdicts.size());
        bool pastDifferences = false;
        for (const json& line : glance) {
            const json& first = verdicts[line["verdicts"][0].get<std::size_t>()];
            const bool difference = first["verdict"] == "higher" || first["verdict"] == "lower";
            if (first["kind"] != "ending") {
                EXPECT_FALSE(difference && pastDifferences) << row.name << ": " << line["text"];
                pastDifferences = pastDifferences || !difference;
            }
            if (difference) {
                EXPECT_EQ(line["verdicts"].size(), 1u) << row.name << ": " << line["text"];
            }
            for (const json& k : line["verdicts"]) {
                const json& verdict = verdicts[k.get<std::size_t>()];
                ++said[k.get<std::size_t>()];
                EXPECT_EQ(verdict["side"], line["side"]) << row.name;
                if (line["verdicts"].size() == 1) {
                    EXPECT_EQ(verdict["text"], line["text"]) << row.name;
                    continue;
                }
                // Several: one reason, and a line that names each of them
                // (or says every call, but those it names as not).
                EXPECT_EQ(ReasonOf(verdict), ReasonOf(first)) << row.name << ": " << line["text"];
                const std::string text = line["text"], call = verdict["call"];
                const std::size_t but = text.find("every call but ");
                EXPECT_TRUE(but != std::string::npos ? text.find(call, but) == std::string::npos
                                                     : Contains(text, call) || Contains(text, "every call"))
                    << row.name << ": " << call << " in " << text;
            }
        }
        EXPECT_EQ(said, std::vector<int>(verdicts.size(), 1)) << row.name << "\n" << r.out;
        // The method, only when asked.
        const bool explain = !row.options.empty() && row.options.front() == "--explain";
        EXPECT_EQ(Contains(r.out, "\nhow: Each run is held against the first."), explain) << row.name;
        EXPECT_EQ(r.doc["method"].get<std::string>().rfind("Each run is held against the first.", 0), 0u);
    }
    for (const std::string& path : {monday, tuesday, wednesday, quick, quickToo, one, oneToo, tuesdayToo, ten, slowMachine})
        std::remove(path.c_str());
}

namespace {

// docs/comparison-json.md's tables: the fields of each kind of verdict and
// note, the document's, a side's and a run's.
struct DocumentedFields {
    std::map<std::string, std::set<std::string>> verdicts;  ///< by "kind is"
    std::map<std::string, std::set<std::string>> notes;     ///< by is
    std::map<std::string, std::set<std::string>> objects;   ///< by section: "document", "side", "run"
};

// "`measure`, `call`" as its names; "none: …" as none.
std::set<std::string> Names(const std::string& cell)
{
    std::set<std::string> names;
    const std::regex name("`([a-z_0-9-]+)`");
    if (cell.rfind("none", 0) == 0)
        return names;
    for (auto it = std::sregex_iterator(cell.begin(), cell.end(), name); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    return names;
}

DocumentedFields ReadDocumentedFields()
{
    std::ifstream in(std::string(STREAMTEST_SOURCE_DIR) + "/docs/comparison-json.md");
    DocumentedFields documented;
    std::string section;
    const std::regex heading("^## (.*)$"), row3(R"(^\| `([a-z]+)` \| `([a-z-]+)` \| (.*) \|$)"),
        row2(R"(^\| (`[^|]*`) \| ([^|]*) \|$)");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, heading)) {
            section = m[1];
            continue;
        }
        // A table's heading.
        if (line.find("| Its fields |") != std::string::npos)
            continue;
        if (section == "A verdict" && std::regex_match(line, m, row3))
            documented.verdicts[m[1].str() + " " + m[2].str()] = Names(m[3]);
        else if (section == "A note" && std::regex_match(line, m, row2))
            documented.notes[*Names(m[1]).begin()] = Names(m[2]);
        else if (std::regex_match(line, m, row2)) {
            const std::string object = section == "The document" ? "document" : section == "A side" ? "side" : "run";
            for (const std::string& name : Names(m[1]))
                documented.objects[object].insert(name);
        }
    }
    return documented;
}

std::set<std::string> KeysOf(const json& object, std::initializer_list<const char*> leaveOut = {})
{
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.insert(key);
    for (const char* key : leaveOut)
        keys.erase(key);
    return keys;
}

}  // namespace

// The comparison's document holds each kind of verdict and note with
// exactly the fields its documentation gives that kind, and the document,
// its sides and its runs the fields it lists; what a verdict says worse is
// what --fail-on-worse fails on.
TEST(ComparingNights, TheDocumentHoldsEachKindWithExactlyItsDocumentedFields)
{
    const DocumentedFields documented = ReadDocumentedFields();
    ASSERT_GE(documented.verdicts.size(), 20u) << "the table of verdicts was not read";
    ASSERT_EQ(documented.notes.size(), 5u) << "the table of notes was not read";
    const auto make = [](const std::string& scenario, std::uint64_t passes, std::uint64_t sequence, const char* name,
                         double slowdown = 1, double busy = 0.05, std::chrono::milliseconds interval = std::chrono::milliseconds(100)) {
        night::Night n;
        n.scenario = scenario;
        n.passes = passes;
        n.sequence = sequence;
        n.machine.slowdown = slowdown;
        n.machine.busy = busy;
        n.interval = interval;
        return NightFile(n, name);
    };
    const std::string quick = make("delay=DIO_StreamFrame:2", 2000, 1, "doc-quick.jsonl");
    const std::string quickToo = make("delay=DIO_StreamFrame:2", 2000, 2, "doc-quick-too.jsonl", 1, 0.63);
    const std::string ten = make("delay=DIO_StreamFrame:10", 300, 3, "doc-ten.jsonl");
    const std::string thirteen = make("delay=DIO_StreamFrame:13", 300, 4, "doc-thirteen.jsonl");
    const std::string slowMachine = make("delay=DIO_StreamFrame:10", 300, 5, "doc-slow-machine.jsonl", 1.3);
    const std::string failing = make("delay=DIO_StreamFrame:2;fail=DIO_StreamFrame:7", 2000, 6, "doc-failing.jsonl");
    const std::string one = make("delay=DIO_StreamFrame:2", 1, 7, "doc-one.jsonl");
    const std::string many = make("delay=DIO_StreamFrame:2", 20'000, 8, "doc-many.jsonl");
    const std::string none = Edited(quick, "doc-none.jsonl", [](Lines& lines) { lines.resize(1); });
    const std::string whole = make("delay=DIO_StreamFrame:2", 1428, 9, "doc-cut-whole.jsonl", 1, 0.05,
                                   std::chrono::seconds(10));
    const std::string cut = Edited(whole, "doc-cut.jsonl", [](Lines& lines) { lines.pop_back(); });
    const std::string brief = make("delay=DIO_StreamFrame:2", 170, 10, "doc-brief.jsonl");
    const std::string briefToo = make("delay=DIO_StreamFrame:2", 170, 11, "doc-brief-too.jsonl");
    // Each run is compared once: the same setting again is a run of its own.
    const std::string oneToo = make("delay=DIO_StreamFrame:2", 1, 12, "doc-one-too.jsonl");
    const std::string tenToo = make("delay=DIO_StreamFrame:10", 300, 13, "doc-ten-too.jsonl");
    const std::string thirteenToo = make("delay=DIO_StreamFrame:13", 300, 14, "doc-thirteen-too.jsonl");
    const std::string older = process::ExecutableDir() + "/test-data/older-runner.jsonl";
    const std::string crashed = TempFile("doc-crashed.jsonl");
    ASSERT_EQ(RunRunner("crash=DIO_StreamFrame:call=5", {"-n", "10", "--json", crashed}).exitCode, 4);
    const std::string crashedToo = TempFile("doc-crashed-too.jsonl");
    ASSERT_EQ(RunRunner("crash=DIO_StreamFrame:call=5", {"-n", "10", "--json", crashedToo}).exitCode, 4);
    const std::string clean = TempFile("doc-clean.jsonl");
    ASSERT_EQ(RunRunner("", {"-n", "10", "--json", clean}).exitCode, 0);
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> comparisons = {
        {{ten, thirteen}, {}}, {{thirteen, ten}, {}}, {{quick, quickToo}, {}}, {{quick, failing}, {}},
        {{one, oneToo}, {}},    {{quick, none}, {}},  {{quick, cut}, {}},      {{ten, slowMachine}, {}},
        {{one, many}, {}},      {{older, quick}, {}}, {{clean, crashed}, {}},  {{crashed, crashedToo}, {}},
        {{one, oneToo, ten, thirteen}, {"--runs", "2"}}, {{ten, thirteen, thirteenToo, tenToo}, {"--runs", "2"}},
        {{brief, briefToo, quick, quickToo}, {"--runs", "2"}},
    };
    std::set<std::string> seen;
    for (const auto& [paths, options] : comparisons) {
        const Compared r = Compare(paths, options);
        ASSERT_TRUE(r.doc.is_object()) << r.err;
        EXPECT_EQ(KeysOf(r.doc), documented.objects.at("document"));
        std::set<std::string> runKeys = documented.objects.at("run");
        runKeys.erase("hang");
        runKeys.erase("crash");
        for (const json& side : r.doc["sides"]) {
            EXPECT_EQ(KeysOf(side), documented.objects.at("side"));
            for (const json& run : side["runs"]) {
                EXPECT_EQ(KeysOf(run, {"hang", "crash"}), runKeys);
                EXPECT_EQ(run.contains("hang") || run.contains("crash"),
                          run["ended_by"] == "library-hung" || run["ended_by"] == "library-crashed");
            }
        }
        for (const json& verdict : r.doc["verdicts"]) {
            const std::string kind = verdict["kind"].get<std::string>() + " " + verdict["is"].get<std::string>();
            seen.insert(kind);
            ASSERT_TRUE(documented.verdicts.count(kind)) << kind << " is not documented";
            for (const char* common : {"kind", "is", "side", "first", "verdict", "worse", "text"})
                EXPECT_TRUE(verdict.contains(common)) << kind << " has no " << common;
            EXPECT_EQ(KeysOf(verdict, {"kind", "is", "side", "first", "verdict", "worse", "text"}),
                      documented.verdicts.at(kind))
                << kind;
        }
        for (const json& note : r.doc["notes"]) {
            seen.insert("note " + note["is"].get<std::string>());
            ASSERT_TRUE(documented.notes.count(note["is"])) << note["is"] << " is not documented";
            for (const char* common : {"is", "side", "first", "text"})
                EXPECT_TRUE(note.contains(common)) << note["is"] << " has no " << common;
            EXPECT_EQ(KeysOf(note, {"is", "side", "first", "text"}), documented.notes.at(note["is"])) << note["is"];
        }
    }
    for (const char* kind :
         {"time slower", "time faster", "time same", "time same-microseconds", "time straddles", "time machine",
          "time all-failed", "time few-batches", "time cut-short-batches", "time too-few-calls-among",
          "time run-without-interval", "rate more-often", "rate not-told-apart", "rate no-passes", "ending one",
          "ending both", "note busier", "note machine", "note no-probe", "note failed-times-in", "note no-load"})
        EXPECT_TRUE(seen.count(kind)) << kind << " was made by none of the comparisons";
    for (const std::string& path :
         {quick, quickToo, ten, thirteen, slowMachine, failing, one, many, none, whole, cut, brief, briefToo, crashed,
          clean, oneToo, tenToo, thirteenToo, crashedToo})
        std::remove(path.c_str());
}

// --fail-on-worse ends a comparison with 1 where, and only where, a run is
// told worse than A: slower on a time, failing more often, crashed or hung
// where A was not. Cannot tell is not worse, nor is a better run, nor a
// machine that gave the program less; a page or document that cannot be
// written still says 74.
TEST(ComparingNights, FailsOnWorseWhereARunIsToldWorseThanA)
{
    const auto make = [](const std::string& scenario, std::uint64_t passes, std::uint64_t sequence, const char* name,
                         double slowdown = 1) {
        night::Night n;
        n.scenario = scenario;
        n.passes = passes;
        n.sequence = sequence;
        n.machine.slowdown = slowdown;
        return NightFile(n, name);
    };
    const std::string ten = make("delay=DIO_StreamFrame:10", 300, 1, "worse-ten.jsonl");
    const std::string tenToo = make("delay=DIO_StreamFrame:10", 300, 2, "worse-ten-too.jsonl");
    const std::string thirteen = make("delay=DIO_StreamFrame:13", 300, 3, "worse-thirteen.jsonl");
    const std::string slowMachine = make("delay=DIO_StreamFrame:13", 300, 4, "worse-slow-machine.jsonl", 1.3);
    const std::string failing = make("delay=DIO_StreamFrame:10;fail=DIO_StreamClose:9:every=4", 300, 5, "worse-failing.jsonl");
    const std::string brief = make("delay=DIO_StreamFrame:13", 20, 6, "worse-brief.jsonl");
    const std::string crashed = TempFile("worse-crashed.jsonl");
    ASSERT_EQ(RunRunner("crash=DIO_StreamFrame:call=5", {"-n", "10", "--json", crashed}).exitCode, 4);
    const std::string crashedToo = TempFile("worse-crashed-too.jsonl");
    ASSERT_EQ(RunRunner("crash=DIO_StreamFrame:call=5", {"-n", "10", "--json", crashedToo}).exitCode, 4);
    const std::string hung = TempFile("worse-hung.jsonl");
    ASSERT_EQ(RunRunner("hang=DIO_StreamOpen:call=3", {"-n", "10", "--timeout", "200ms", "--json", hung}).exitCode, 3);
    const std::string clean = TempFile("worse-clean.jsonl");
    ASSERT_EQ(RunRunner("", {"-n", "10", "--json", clean}).exitCode, 0);
    struct Row {
        const char* name;
        std::vector<std::string> paths;
        int status;
        const char* worse;  ///< the sides standard error names, or none
    };
    const Row rows[] = {
        {"one setting", {ten, tenToo}, 0, nullptr},
        {"a board 1.3 times slower", {ten, thirteen}, 1, "B was"},
        {"a board 1.3 times faster", {thirteen, ten}, 0, nullptr},
        {"failing more often", {ten, failing}, 1, "B was"},
        {"failing less often", {failing, ten}, 0, nullptr},
        {"crashed where A ran to its end", {clean, crashed}, 1, "B was"},
        {"hung where A ran to its end", {clean, hung}, 1, "B was"},
        {"A crashed, B ran to its end", {crashed, clean}, 0, nullptr},
        {"both crashed", {crashed, crashedToo}, 0, nullptr},
        {"too short to tell", {ten, brief}, 0, nullptr},
        {"a slower machine", {ten, slowMachine}, 0, nullptr},
        {"the third run slower", {ten, tenToo, thirteen}, 1, "C was"},
        {"the second and third worse", {ten, failing, thirteen}, 1, "B and C were"},
    };
    for (const Row& row : rows) {
        const Compared told = Compare(row.paths, {"--fail-on-worse"});
        EXPECT_EQ(told.exitCode, row.status) << row.name << "\n" << told.out << told.err;
        // The document's worse verdicts are what it fails on.
        EXPECT_EQ(told.doc["worse"].empty(), row.status == 0) << row.name;
        for (const json& k : told.doc["worse"])
            EXPECT_TRUE(told.doc["verdicts"][k.get<std::size_t>()]["worse"].get<bool>()) << row.name;
        if (row.worse)
            EXPECT_TRUE(Contains(told.err, std::string("stream-test: --fail-on-worse: ") + row.worse +
                                               " told worse than A"))
                << row.name << "\n" << told.err;
        else
            EXPECT_EQ(told.err, "") << row.name;
        // Without it, the comparison says the same and ends with 0.
        EXPECT_EQ(Compare(row.paths).exitCode, 0) << row.name;
    }
    // An output that cannot be written is a usage error at the start, and
    // one that fails while written ends with 74, a regression or not.
    const std::string noFolder = TempFile("no-such-folder") + "/page.html";
    const process::Result unwritable = RunRunner("", {"report", ten, thirteen, "--fail-on-worse", "--html", noFolder});
    EXPECT_EQ(unwritable.exitCode, 64) << unwritable.err;
#ifndef _WIN32
    const process::Result full = RunRunner("", {"report", ten, thirteen, "--fail-on-worse", "--json", "/dev/full"});
    EXPECT_EQ(full.exitCode, 74) << full.err;
    EXPECT_TRUE(Contains(full.err, "stream-test: cannot write the comparison to '/dev/full': No space left on device"))
        << full.err;
    EXPECT_TRUE(Contains(full.err, "stream-test: --fail-on-worse: B was told worse than A")) << full.err;
#endif
    for (const std::string& path : {ten, tenToo, thirteen, slowMachine, failing, brief, crashed, crashedToo, hung, clean})
        std::remove(path.c_str());
}
