// Nights side by side: the statistics behind the verdicts, and runs of the
// simulated board with a known difference, and without one, compared.
#include "Comparison.h"
#include "Printf.h"
#include "RunnerProcess.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace runner_test;

namespace {

// The verdict lines of run B, without their figures in brackets.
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

// The call times table: each measure's milliseconds, one per run.
std::map<std::string, std::vector<double>> CallTimes(const process::Result& r)
{
    std::map<std::string, std::vector<double>> times;
    const std::regex row("  ([A-Za-z_]+ (?:median|p99))((?: +[0-9.]+)+)");
    for (const std::string& line : r.OutLines()) {
        std::smatch m;
        if (!std::regex_match(line, m, row))
            continue;
        std::istringstream values(m[2]);
        for (double v; values >> v;)
            times[m[1]].push_back(v);
    }
    return times;
}

bool HasVerdict(const Lines& verdicts, const std::string& start)
{
    return std::any_of(verdicts.begin(), verdicts.end(),
                       [&](const std::string& v) { return v.rfind(start, 0) == 0; });
}

}  // namespace

TEST(Statistics, FishersExactTestGivesTheKnownPValues)
{
    // 1 of 10 against 11 of 14: p = 0.002759 (two-sided), a textbook table.
    EXPECT_NEAR(runner::FisherExact(1, 10, 11, 14), 0.002759, 1e-6);
    EXPECT_NEAR(runner::FisherExact(11, 14, 1, 10), 0.002759, 1e-6) << "either way round";
    EXPECT_NEAR(runner::FisherExact(5, 1000, 5, 1000), 1.0, 1e-9);
    EXPECT_NEAR(runner::FisherExact(0, 100, 0, 100), 1.0, 1e-9);
    EXPECT_LT(runner::FisherExact(50, 5000, 5, 5000), 1e-8);
}

TEST(Statistics, WilsonIntervalsGiveTheKnownBounds)
{
    const runner::Estimate none = runner::WilsonInterval(0, 10);
    EXPECT_DOUBLE_EQ(none.value, 0);
    EXPECT_DOUBLE_EQ(none.low, 0);
    EXPECT_NEAR(none.high, 0.2775, 1e-4);
    const runner::Estimate half = runner::WilsonInterval(5, 10);
    EXPECT_NEAR(half.low, 0.2366, 1e-4);
    EXPECT_NEAR(half.high, 0.7634, 1e-4);
}

TEST(Statistics, AQuantilesIntervalComesFromTheRanksAroundIt)
{
    runner::Histogram exact;
    for (std::uint64_t v = 1; v <= 1000; ++v)
        exact.Add(v * 1'000'000);  // 1 to 1000 ms
    const auto median = runner::QuantileEstimate(exact, 0.5);
    ASSERT_TRUE(median);
    EXPECT_DOUBLE_EQ(median->value, 500);
    // The ranks 500 -/+ 1.96 * sqrt(250): 469 and 532.
    EXPECT_DOUBLE_EQ(median->low, 469);
    EXPECT_DOUBLE_EQ(median->high, 532);
    EXPECT_FALSE(runner::QuantileEstimate(runner::Histogram(), 0.5));
}

namespace {

struct Night {
    std::string scenario;
    std::vector<std::string> args;
};

std::string Soak(const Night& night, const std::string& name)
{
    const std::string path = TempFile(name);
    std::vector<std::string> args = night.args;
    args.insert(args.end(), {"--json", path});
    RunRunner(night.scenario, args);
    return path;
}

}  // namespace

// Two nights with known differences, and two of one setting: the verdicts
// say so, the same way every time (the figures are counts and histograms,
// the method has no randomness).
TEST(ComparingNights, TellsAKnownDifferenceAndNoneWhereThereIsNone)
{
    const std::string slow = Soak({"delay=DIO_StreamFrame:20", {"-n", "40"}}, "slow.jsonl");
    const std::string slower = Soak({"delay=DIO_StreamFrame:26", {"-n", "40"}}, "slower.jsonl");
    const std::string again = Soak({"delay=DIO_StreamFrame:20", {"-n", "40"}}, "slow-again.jsonl");
    const std::string fast = Soak({"", {"-n", "40"}}, "fast.jsonl");
    const process::Result times = RunRunner("", {"report", slow, slower, again, fast});
    EXPECT_EQ(times.exitCode, 0) << times.err;
    const Lines b = VerdictsOf(times.out, "B");
    EXPECT_TRUE(std::any_of(b.begin(), b.end(), [](const std::string& v) {
        return std::regex_match(v, std::regex("DIO_StreamFrame median: B is 1\\.[23][0-9] \u00B1 0\\.0[0-9] times slower than A"));
    })) << times.out;
    EXPECT_TRUE(HasVerdict(VerdictsOf(times.out, "C"), "DIO_StreamFrame median: no difference beyond run-to-run noise"))
        << times.out;
    EXPECT_TRUE(HasVerdict(VerdictsOf(times.out, "D"), "DIO_StreamFrame median: D is ")) << times.out;
    // A "±" is given only for an interval about even around the ratio: one
    // wider than the ratio itself would read as if it could be below zero.
    const std::regex plusMinus(".* is ([0-9.]+) ± ([0-9.]+) times .*");
    // A time told different is so by more than 10 microseconds, faster as
    // well as slower (the table's three decimals allowing for one).
    const auto table = CallTimes(times);
    ASSERT_EQ(table.size(), 14u) << times.out;
    const std::regex toldApart("(.* (?:median|p99)): [B-D] is .* times (?:faster|slower) than A.*");
    for (std::size_t run = 1; run < 4; ++run) {
        for (const std::string& verdict : VerdictsOf(times.out, std::string(1, static_cast<char>('A' + run)))) {
            std::smatch m;
            if (std::regex_match(verdict, m, plusMinus)) {
                EXPECT_LE(std::stod(m[2]), 0.1 * std::stod(m[1]) + 0.005) << verdict;
            }
            if (std::regex_match(verdict, m, toldApart)) {
                const std::vector<double>& ms = table.at(m[1]);
                ASSERT_EQ(ms.size(), 4u) << m[1];
                EXPECT_GE(std::abs(ms[run] - ms[0]), 0.009) << verdict << "\n" << times.out;
            }
        }
    }

    // The page says the same, its verdicts marked as the text tells them.
    const std::string page = TempFile("nights.html");
    ASSERT_EQ(RunRunner("", {"report", slow, slower, again, fast, "--html", page}).exitCode, 0);
    const std::string html = process::ReadFile(page);
    EXPECT_TRUE(Contains(html, "<li class=\"bad\">B: DIO_StreamFrame median: B is ")) << html;
    EXPECT_TRUE(Contains(html, "<li class=\"ok\">C: DIO_StreamFrame median: no difference")) << html;
    for (const char* measure : {"DIO_StreamFrame median", "DIO_StreamFrame p99"}) {
        EXPECT_TRUE(Contains(html, streamtest::Printf("<tr><td>%s</td><td>%.3f (", measure, table.at(measure).at(0))))
            << measure << "\n" << html;
    }
    std::remove(page.c_str());

    const std::string rare = Soak({"fail=DIO_StreamFrame:7:every=1000", {"-n", "5000"}}, "rare.jsonl");
    const std::string often = Soak({"fail=DIO_StreamFrame:7:every=100", {"-n", "5000"}}, "often.jsonl");
    const std::string rareAgain = Soak({"fail=DIO_StreamFrame:7:every=1000", {"-n", "5000"}}, "rare-again.jsonl");
    const process::Result rates = RunRunner("", {"report", rare, often, rareAgain});
    EXPECT_EQ(rates.exitCode, 0) << rates.err;
    EXPECT_TRUE(HasVerdict(VerdictsOf(rates.out, "B"),
                           "failure rate: B fails more often than A, 1.00 % against 0.100 % (p < 0.001)"))
        << rates.out;
    EXPECT_TRUE(HasVerdict(VerdictsOf(rates.out, "C"), "failure rate: no difference beyond chance")) << rates.out;
    EXPECT_TRUE(std::regex_search(Text(rates), std::regex("\n  DIO_StreamFrame +Error 7\\. +5 +50 +5\n"))) << rates.out;

    for (const std::string& path : {slow, slower, again, fast, rare, often, rareAgain})
        std::remove(path.c_str());
}

// A night of another host and driver is labelled by what differs.
TEST(ComparingNights, LabelsARunByWhatDiffers)
{
    const std::string here = Soak({"", {"-n", "3"}}, "here.jsonl");
    const std::string there = TempFile("there.jsonl");
    {
        Lines lines = process::SplitLines(process::ReadFile(here));
        json run = json::parse(lines.at(0));
        run["host"] = "bench-2";
        run["driver"] = {{"path", "C:\\Drivers\\TRESKO.dll"}, {"file_version", "2.1.0.7"}, {"size", 1000},
                         {"sha256", std::string(64, 'b')}};
        lines[0] = run.dump();
        std::ofstream out(there, std::ios::binary);
        for (const std::string& line : lines)
            out << line << "\n";
    }
    const process::Result r = RunRunner("", {"report", here, there});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "B: " + there + " (driver 2.1.0.7, SHA-256 bbbbbbbbbbbb\u2026, host bench-2)")) << r.out;
    std::remove(here.c_str());
    std::remove(there.c_str());
}

// A night cut short is compared with what it recorded, said to be a lower
// bound.
TEST(ComparingNights, ANightCutShortIsComparedWithItsLowerBound)
{
    const std::string whole = Soak({"fail=DIO_StreamFrame:7:every=10", {"-n", "200", "--interval", "5ms"}}, "whole.jsonl");
    const std::string cut = TempFile("cut.jsonl");
    {
        Lines lines = process::SplitLines(process::ReadFile(whole));
        lines.pop_back();
        std::ofstream out(cut, std::ios::binary);
        for (const std::string& line : lines)
            out << line << "\n";
    }
    const process::Result r = RunRunner("", {"report", whole, cut});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(std::regex_search(Text(r), std::regex("B: .*\n.*\n.*; at least [0-9]+ passes, [0-9]+ failed"))) << r.out;
    std::remove(whole.c_str());
    std::remove(cut.c_str());
}
