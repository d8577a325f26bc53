// How often `stream-test report A B` tells two nights of one setting apart,
// and `stream-test history` finds a change in nights of one setting: nights
// of the simulated board in a time of their own, with and without episodes
// of a busy machine; and how often each finds a known difference. Prints
// one table row per setting.
//
//   verdict_rates [PAIRS] [sides|TEXT]   (sides: the table of sides of several runs only;
//                                        TEXT: the rows of pairs whose name holds it only)
#include "Comparison.h"
#include "History.h"
#include "VirtualNight.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

struct Setting {
    const char* name;
    const char* a;
    const char* b;
    std::uint64_t passes;
    /// A series' model machine: every call this many times as long from
    /// night 9 on, and each night this many times as long as the one before.
    double slowBy = 1;
    double driftBy = 1;
};

struct Count {
    int pairs = 0;
    int apart = 0;  // a time told slower or faster
    // Not the complement of apart: a pair can add to neither, and a pair whose p99 alone was told
    // apart can add to both.
    int same = 0;   // the frame's median told the same
    int ratesApart = 0;
};

Count Measure(const Setting& setting, int pairs, const std::string& folder)
{
    Count count;
    for (int pair = 0; pair < pairs; ++pair) {
        night::Night a;
        a.scenario = setting.a;
        a.passes = setting.passes;
        a.sequence = 2 * static_cast<std::uint64_t>(pair) + 1;
        night::Night b = a;
        b.scenario = setting.b;
        b.sequence = a.sequence + 1;
        const std::string pathA = folder + "/verdict-a.jsonl", pathB = folder + "/verdict-b.jsonl";
        night::Run(a, pathA);
        night::Run(b, pathB);
        std::vector<runner::RunStory> stories;
        stories.push_back(runner::ReadReportFile(pathA, runner::Reading::Figures));
        stories.push_back(runner::ReadReportFile(pathB, runner::Reading::Figures));
        const runner::Comparison comparison = runner::Compare(std::move(stories), {pathA, pathB});
        bool told = false;
        for (const auto& [label, verdict] : comparison.Verdicts()) {
            told = told || runner::TimesApart(verdict);
            const auto* time = std::get_if<runner::TimeFinding>(&verdict.found);
            count.same += time && time->measure == "DIO_StreamFrame median" && verdict.kind == runner::Verdict::Kind::Same;
            const auto* rate = std::get_if<runner::RateFinding>(&verdict.found);
            count.ratesApart += rate && (rate->Is<runner::RateFinding::MoreOften>() ||
                                         rate->Is<runner::RateFinding::LessOften>());
        }
        count.apart += told;
        ++count.pairs;
        std::remove(pathA.c_str());
        std::remove(pathB.c_str());
    }
    return count;
}

struct Found {
    int changed = 0;   // a change or a drift, clearly beyond the margin
    int possible = 0;  // only possible ones
    int atTheStep = 0;  // a step, clear or possible, that could be at night 9
};

// Series of 16 nights, night 9 on of another scenario or machine, or a
// machine that drifts: how many of them a change was found in, and how many
// at night 9.
Found SeriesWithChanges(const Setting& setting, int series, const std::string& folder)
{
    Found found;
    for (int s = 0; s < series; ++s) {
        const std::string nights = folder + "/verdict-series";
        std::filesystem::remove_all(nights);
        std::filesystem::create_directories(nights);
        for (std::uint64_t n = 1; n <= 16; ++n) {
            night::Night night;
            night.scenario = n >= 9 ? setting.b : setting.a;
            night.passes = setting.passes;
            night.sequence = 1000 * static_cast<std::uint64_t>(s) + n;
            night.machine.callSlowdown =
                std::pow(setting.driftBy, static_cast<double>(n - 1)) * (n >= 9 ? setting.slowBy : 1.0);
            night.start = runner::TimePoint(std::chrono::hours(24 * (20454 + static_cast<std::int64_t>(n)) + 21));
            night::Run(night, nights + "/night" + std::to_string(100 + n) + ".jsonl");
        }
        auto [read, leftOut] = runner::ReadNights({nights});
        const runner::History history = runner::MakeHistory(std::move(read), std::move(leftOut));
        const auto& changes = history.series.front().changes;
        const bool clear = std::any_of(changes.begin(), changes.end(), [](const runner::Change& c) { return c.clear; });
        found.changed += clear;
        found.possible += !clear && !changes.empty();
        found.atTheStep += std::any_of(changes.begin(), changes.end(), [](const runner::Change& c) {
            return c.kind == runner::Change::Kind::Step && c.earliest <= 8 && 8 <= c.latest;
        });
        std::filesystem::remove_all(nights);
    }
    return found;
}

// Pairs of sides of runs runs each, whose calls (not the machine: its
// probe does not see it) move from night to night by about spread, as a
// warmer room or a driver's setting would: how often any time is told
// apart, with B's board slowBy times as long.
Count Sides(std::size_t runs, double spread, double slowBy, int pairs, const std::string& folder)
{
    Count count;
    std::mt19937_64 random(7);
    for (int pair = 0; pair < pairs; ++pair) {
        std::vector<runner::RunStory> stories;
        std::vector<std::string> paths;
        for (std::size_t side = 0; side < 2; ++side) {
            for (std::size_t r = 0; r < runs; ++r) {
                night::Night n;
                n.scenario = "delay=DIO_StreamFrame:2";
                n.passes = 500;
                n.sequence = 100000 + 100 * static_cast<std::uint64_t>(pair) + 10 * side + r;
                n.machine.nightToNight = 0;
                // A standard normal draw, the same on every platform.
                const double u = (static_cast<double>(random() >> 11) + 0.5) * 0x1.0p-53;
                const double v = static_cast<double>(random() >> 11) * 0x1.0p-53;
                const double z = std::sqrt(-2 * std::log(u)) * std::cos(2 * 3.141592653589793 * v);
                n.machine.callSlowdown = (side == 1 ? slowBy : 1.0) * std::exp(spread * z);
                const std::string path = folder + "/verdict-side-" + std::to_string(side) + "-" + std::to_string(r) + ".jsonl";
                night::Run(n, path);
                stories.push_back(runner::ReadReportFile(path, runner::Reading::Figures));
                paths.push_back(path);
            }
        }
        const runner::Comparison comparison = runner::Compare(std::move(stories), paths, runs);
        bool told = false;
        for (const auto& [label, verdict] : comparison.Verdicts())
            told = told || runner::TimesApart(verdict);
        count.apart += told;
        ++count.pairs;
        for (const std::string& path : paths)
            std::remove(path.c_str());
    }
    return count;
}

}  // namespace

int main(int argc, char** argv)
{
    const int pairs = argc > 1 ? std::atoi(argv[1]) : 200;
    // "sides": the table of sides of several runs only.
    const bool sidesOnly = argc > 2 && std::string(argv[2]) == "sides";
    const std::string only = argc > 2 && !sidesOnly ? argv[2] : "";
    const char* temp = std::getenv("TMPDIR");
    const std::string folder = temp ? temp : "/tmp";
    const std::vector<Setting> settings = {
        {"one setting, quiet", "delay=DIO_StreamFrame:2", "delay=DIO_StreamFrame:2", 2000},
        {"one setting, episodes of 0.1 s, 10 % of the time, 3x", "delay=DIO_StreamFrame:2;load=0.1:3:100",
         "delay=DIO_StreamFrame:2;load=0.1:3:100", 2000},
        {"one setting, episodes of 0.1 s, 2 % of the time, 3x", "delay=DIO_StreamFrame:2;load=0.02:3:100",
         "delay=DIO_StreamFrame:2;load=0.02:3:100", 2000},
        {"one setting, episodes of 0.2 s, 5 % of the time, 10x", "delay=DIO_StreamFrame:2;load=0.05:10:200",
         "delay=DIO_StreamFrame:2;load=0.05:10:200", 2000},
        {"one setting, episodes of 0.4 s (a tenth of a night), 20 %, 2x", "delay=DIO_StreamFrame:2;load=0.2:2:400",
         "delay=DIO_StreamFrame:2;load=0.2:2:400", 2000},
        {"one setting, episodes of 1 s (a quarter of a night), 20 %, 2x", "delay=DIO_StreamFrame:2;load=0.2:2:1000",
         "delay=DIO_StreamFrame:2;load=0.2:2:1000", 2000},
        {"frame 1.3 times slower, 300 passes", "delay=DIO_StreamFrame:10", "delay=DIO_StreamFrame:13", 300},
        {"frame 1.1 times slower, 2000 passes", "delay=DIO_StreamFrame:10", "delay=DIO_StreamFrame:11", 2000},
        {"frame 1.08 times slower, 500 passes", "delay=DIO_StreamFrame:25", "delay=DIO_StreamFrame:27", 500},
        {"frame 1.05 times slower (at the margin), 2000 passes", "delay=DIO_StreamFrame:20", "delay=DIO_StreamFrame:21",
         2000},
        {"frame 1.3 times slower in episodes, 2000 passes", "delay=DIO_StreamFrame:10;load=0.1:3:100",
         "delay=DIO_StreamFrame:13;load=0.1:3:100", 2000},
        // Runs of 6 batches, whose intervals take Student's t of 5 degrees
        // of freedom: one of them in episodes as long as a batch.
        {"one setting, 120 passes of 20 ms", "delay=DIO_StreamFrame:20", "delay=DIO_StreamFrame:20", 120},
        {"one setting, 120 passes of 20 ms, episodes of 0.4 s (a batch), 20 %, 2x",
         "delay=DIO_StreamFrame:20;load=0.2:2:400", "delay=DIO_StreamFrame:20;load=0.2:2:400", 120},
        {"one setting, 120 passes of 20 ms, episodes of 1 s (a run's 40 %), 20 %, 2x",
         "delay=DIO_StreamFrame:20;load=0.2:2:1000", "delay=DIO_StreamFrame:20;load=0.2:2:1000", 120},
        {"frame 1.3 times slower, 120 passes of 20 and 26 ms", "delay=DIO_StreamFrame:20", "delay=DIO_StreamFrame:26",
         120},
        {"frame 1.1 times slower, 120 passes of 20 and 22 ms", "delay=DIO_StreamFrame:20", "delay=DIO_StreamFrame:22",
         120},
    };
    const int count = std::max(pairs / 2, 10);
    if (!sidesOnly) {
        std::printf("| Nights of 2,000 passes (virtual time) | pairs | any time told apart | frame median told the same |\n");
        std::printf("|---|---|---|---|\n");
        for (const Setting& setting : settings) {
            if (std::string(setting.name).find(only) == std::string::npos)
                continue;
            const Count c = Measure(setting, pairs, folder);
            std::printf("| %s | %d | %d (%.1f %%) | %d (%.1f %%) |\n", setting.name, c.pairs, c.apart,
                        100.0 * c.apart / c.pairs, c.same, 100.0 * c.same / c.pairs);
            std::fflush(stdout);
        }
        if (!only.empty())
            return 0;
        const std::vector<Setting> series = {
            {"one setting, quiet", "delay=DIO_StreamFrame:2", "delay=DIO_StreamFrame:2", 500},
            {"one setting, episodes of 0.1 s, 10 % of the time, 3x", "delay=DIO_StreamFrame:2;load=0.1:3:100",
             "delay=DIO_StreamFrame:2;load=0.1:3:100", 500},
            {"one setting, episodes of 0.2 s, 5 % of the time, 10x", "delay=DIO_StreamFrame:2;load=0.05:10:200",
             "delay=DIO_StreamFrame:2;load=0.05:10:200", 500},
            {"the frame 1.3 times slower from night 9", "delay=DIO_StreamFrame:10", "delay=DIO_StreamFrame:13", 200},
            {"the frame 1.1 times slower from night 9", "delay=DIO_StreamFrame:10", "delay=DIO_StreamFrame:11", 200},
            {"failures every 6th pass from night 9, every 60th before", "delay=DIO_StreamFrame:2;fail=DIO_StreamFrame:7:every=60",
             "delay=DIO_StreamFrame:2;fail=DIO_StreamFrame:7:every=6", 200},
            {"every call 1.1 times as long from night 9", "delay=DIO_StreamFrame:2", "delay=DIO_StreamFrame:2", 200, 1.1},
            {"every call 1.05 times as long from night 9", "delay=DIO_StreamFrame:2", "delay=DIO_StreamFrame:2", 200, 1.05},
            {"every call 0.5 % longer each night", "delay=DIO_StreamFrame:2", "delay=DIO_StreamFrame:2", 200, 1, 1.005},
            {"every call 1 % longer each night", "delay=DIO_StreamFrame:2", "delay=DIO_StreamFrame:2", 200, 1, 1.01},
        };
        std::printf("\n| Series of 16 nights (virtual time) | series | a change found | only a possible one | a step that "
                    "could be at night 9 |\n");
        std::printf("|---|---|---|---|---|\n");
        for (const Setting& setting : series) {
            const Found f = SeriesWithChanges(setting, count, folder);
            std::printf("| %s | %d | %d (%.1f %%) | %d (%.1f %%) | %d (%.1f %%) |\n", setting.name, count, f.changed,
                        100.0 * f.changed / count, f.possible, 100.0 * f.possible / count, f.atTheStep,
                        100.0 * f.atTheStep / count);
            std::fflush(stdout);
    }
    }
    std::printf("\n| Sides of runs of 500 passes, the board's nights 3 %% apart (virtual time) | runs a side | pairs | "
                "any time told apart |\n");
    std::printf("|---|---|---|---|\n");
    for (const double slowBy : {1.0, 1.3}) {
        for (const std::size_t runs : {1, 3, 5}) {
            const Count c = Sides(runs, 0.03, slowBy, count, folder);
            std::printf("| %s | %zu | %d | %d (%.1f %%) |\n",
                        slowBy == 1 ? "one setting" : "B's board 1.3 times slower", runs, c.pairs, c.apart,
                        100.0 * c.apart / c.pairs);
            std::fflush(stdout);
        }
    }
    return 0;
}
