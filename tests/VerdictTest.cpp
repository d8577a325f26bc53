// How often the verdicts on nights hold: intervals that hold their
// quantile at least as often as they say, nights of one setting told apart
// in fewer than one pair in twenty, known differences found. Many nights
// each, so these run in a program of their own, which the sanitizers'
// slower build leaves out; the nights run in a time of their own
// (VirtualNight.h), so that what is counted follows from the nights and not
// from how busy this machine is.
#include "Batches.h"
#include "Comparison.h"
#include "History.h"
#include "Words.h"
#include "RunnerProcess.h"
#include "VirtualNight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <iostream>
#include <random>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

using namespace runner_test;

namespace {

// A verdict that two runs' times differ.
bool TellsTimesApart(const std::string& verdict)
{
    return std::regex_search(verdict, std::regex("^[A-Za-z_]+ (median|p99): [B-Z] is .* times (slower|faster) than A"));
}

// A standard normal value from two of the generator's raw draws: the same
// numbers on every platform, which the standard library's distributions
// do not promise.
double Normal(std::mt19937_64& random)
{
    const double u = (static_cast<double>(random() >> 11) + 0.5) * 0x1.0p-53;
    const double v = static_cast<double>(random() >> 11) * 0x1.0p-53;
    return std::sqrt(-2 * std::log(u)) * std::cos(2 * 3.141592653589793 * v);
}

std::string NightFile(const night::Night& n, const std::string& name)
{
    const std::string path = TempFile(name);
    night::Run(n, path);
    return path;
}

// The verdicts of B against A, read in this process.
std::vector<std::string> VerdictsOfB(const std::string& a, const std::string& b)
{
    std::vector<runner::RunStory> stories;
    stories.push_back(runner::ReadReportFile(a, runner::Reading::Figures));
    stories.push_back(runner::ReadReportFile(b, runner::Reading::Figures));
    std::vector<std::string> verdicts;
    for (const auto& [label, verdict] : runner::Compare(std::move(stories), {a, b}).Verdicts())
        verdicts.push_back(runner::Words(verdict));
    return verdicts;
}

}  // namespace

// How often a quantile's interval holds the quantile, over many samples of
// independent values: at least as often as it says (95 %), or never an
// interval at all. Both the exact binomial interval of a histogram and the
// interval a run keeps from its batches are held to that.
struct Coverage {
    std::uint64_t values;
    double q;
};

void PrintTo(const Coverage& c, std::ostream* os)
{
    *os << c.values << " values, q " << c.q;
}

class QuantileIntervals : public testing::TestWithParam<Coverage> {};

TEST_P(QuantileIntervals, HoldTheQuantileAtLeastAsOftenAsTheySayOrAreNotGiven)
{
    const Coverage row = GetParam();
    // Times of a lognormal distribution: median 2 ms, spread 0.3.
    const double truth = 2e6 * std::exp(0.3 * runner::stats::NormalQuantile(row.q));
    constexpr int kSamples = 1000;
    int given = 0, held = 0, givenByBatches = 0, heldByBatches = 0;
    for (int sample = 0; sample < kSamples; ++sample) {
        std::mt19937_64 random(static_cast<std::uint64_t>(sample) + 1);
        runner::Histogram all;
        runner::Batches batches;
        runner::records::CallTimes interval;
        // Each interval of 50 values is a batch.
        for (std::uint64_t i = 0; i < row.values; ++i) {
            const auto ns = static_cast<std::uint64_t>(2e6 * std::exp(0.3 * Normal(random)));
            all.Add(ns);
            runner::records::PassRecord pass;
            pass.calls[tresko::Index(tresko::Function::DIO_StreamFrame)] =
                runner::records::CallEntry{0, std::chrono::nanoseconds(ns)};
            interval.Add(pass);
            if ((i + 1) % 50 == 0 || i + 1 == row.values) {
                batches.Add(50, interval);
                interval.Clear();
            }
        }
        if (const auto e = runner::QuantileEstimate(all, row.q)) {
            ++given;
            held += e->low * 1e6 <= truth && truth <= e->high * 1e6;
        }
        runner::records::CallTimes whole;
        whole.ok[tresko::Index(tresko::Function::DIO_StreamFrame)] = all;
        const auto figures = batches.Figures(whole)[tresko::Index(tresko::Function::DIO_StreamFrame)];
        const runner::QuantileFigure& figure = *figures->quantiles[row.q == 0.5 ? 0 : 1];
        if (const auto within = runner::Within95(figure)) {
            ++givenByBatches;
            heldByBatches += within->low * 1e6 <= truth && truth <= within->high * 1e6;
        }
    }
    for (const auto& [what, g, h] : {std::tuple{"exact binomial", given, held}, {"by batches", givenByBatches, heldByBatches}}) {
        EXPECT_TRUE(g == 0 || g == kSamples) << what << ": an interval for some samples and not others: " << g;
        if (g > 0) {
            EXPECT_GE(h, kSamples * 95 / 100) << what << ": held " << h << " times of " << g;
        }
    }
    // Where an interval can be had at all, one is: a median from 6 values,
    // a 99th percentile from 368; by batches, from 8 batches.
    const std::uint64_t least = row.q == 0.5 ? 6 : 368;
    EXPECT_EQ(given > 0, row.values >= least);
    EXPECT_EQ(givenByBatches > 0, row.values >= std::max<std::uint64_t>(least, 8 * 50));
}

INSTANTIATE_TEST_SUITE_P(Samples, QuantileIntervals,
                         testing::Values(Coverage{1, 0.5}, Coverage{10, 0.5}, Coverage{100, 0.5}, Coverage{400, 0.5},
                                         Coverage{1000, 0.5},
                                         Coverage{1, 0.99}, Coverage{10, 0.99}, Coverage{100, 0.99},
                                         Coverage{1000, 0.99}));

// Nights of one setting, with and without episodes of a busy machine, held
// against each other in pairs: in at least 95 % of the pairs no time is
// told slower or faster. The episodes are short beside a night, a tenth of
// one, and around the 99th percentile, where a night's p99 jumps with the
// share of its calls an episode takes.
struct Setting {
    const char* name;
    const char* scenario;
};

void PrintTo(const Setting& s, std::ostream* os)
{
    *os << s.name;
}

class NightsOfOneSetting : public testing::TestWithParam<Setting> {};

TEST_P(NightsOfOneSetting, AreToldApartInFewerThanOnePairInTwenty)
{
    constexpr int kPairs = 40;
    int toldApart = 0;
    std::string example;
    for (int pair = 0; pair < kPairs; ++pair) {
        night::Night a;
        a.scenario = GetParam().scenario;
        a.passes = 2000;
        a.sequence = 2 * static_cast<std::uint64_t>(pair) + 1;
        night::Night b = a;
        b.sequence = a.sequence + 1;
        const std::string pathA = NightFile(a, "a.jsonl"), pathB = NightFile(b, "b.jsonl");
        bool apart = false;
        for (const std::string& verdict : VerdictsOfB(pathA, pathB)) {
            if (TellsTimesApart(verdict)) {
                apart = true;
                example = verdict;
            }
        }
        toldApart += apart;
        std::remove(pathA.c_str());
        std::remove(pathB.c_str());
    }
    std::cout << GetParam().name << ": " << toldApart << " of " << kPairs << " pairs told apart" << std::endl;
    EXPECT_LE(toldApart, kPairs / 20) << "for instance: " << example;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, NightsOfOneSetting,
    testing::Values(Setting{"quiet", "delay=DIO_StreamFrame:2"},
                    Setting{"ShortEpisodes", "delay=DIO_StreamFrame:2;load=0.1:3:100"},
                    Setting{"RareEpisodesAtThe99thPercentile", "delay=DIO_StreamFrame:2;load=0.02:3:100"},
                    Setting{"EpisodesATenthOfTheNight", "delay=DIO_StreamFrame:2;load=0.2:2:400"}),
    [](const testing::TestParamInfo<Setting>& info) { return std::string(info.param.name); });

// Known differences are still found, in every one of several pairs.
struct Difference {
    const char* name;
    const char* a;
    const char* b;
    std::uint64_t passes;
    const char* verdict;  ///< B's verdict, as a regular expression
};

void PrintTo(const Difference& d, std::ostream* os)
{
    *os << d.name;
}

class KnownDifferences : public testing::TestWithParam<Difference> {};

TEST_P(KnownDifferences, AreFound)
{
    const Difference& row = GetParam();
    for (std::uint64_t pair = 0; pair < 5; ++pair) {
        night::Night a;
        a.scenario = row.a;
        a.passes = row.passes;
        a.sequence = 2 * pair + 1;
        night::Night b = a;
        b.scenario = row.b;
        b.sequence = a.sequence + 1;
        const std::string pathA = NightFile(a, "a.jsonl"), pathB = NightFile(b, "b.jsonl");
        const std::vector<std::string> verdicts = VerdictsOfB(pathA, pathB);
        EXPECT_TRUE(std::any_of(verdicts.begin(), verdicts.end(),
                                [&](const std::string& v) { return std::regex_match(v, std::regex(row.verdict)); }))
            << testing::PrintToString(verdicts);
        std::remove(pathA.c_str());
        std::remove(pathB.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Nights, KnownDifferences,
    testing::Values(Difference{"FrameOneThirdSlower", "delay=DIO_StreamFrame:10", "delay=DIO_StreamFrame:13", 300,
                               "DIO_StreamFrame median: B is 1\\.[23][0-9][0-9]? times slower than A \\(1\\.[23][0-9][0-9]? to 1\\.[23][0-9][0-9]?\\)"},
                    Difference{"FrameOneThirdSlowerInEpisodes", "delay=DIO_StreamFrame:10;load=0.1:3:100",
                               "delay=DIO_StreamFrame:13;load=0.1:3:100", 2000,
                               "DIO_StreamFrame median: B is 1\\.[23][0-9][0-9]? times slower than A \\(1\\.[23][0-9][0-9]? to 1\\.[23][0-9][0-9]?\\)"},
                    Difference{"FrameOneThirdFaster", "delay=DIO_StreamFrame:13", "delay=DIO_StreamFrame:10", 300,
                               "DIO_StreamFrame median: B is 1\\.[23][0-9][0-9]? times faster than A \\(1\\.[23][0-9][0-9]? to 1\\.[23][0-9][0-9]?\\)"},
                    Difference{"FailuresEverySixthPassAgainstEverySixtieth", "fail=DIO_StreamFrame:7:every=60",
                               "fail=DIO_StreamFrame:7:every=6", 600,
                               "failure rate: B fails more often than A, 16\\.[67] % against 1\\.[67][0-9] %: .*"}),
    [](const testing::TestParamInfo<Difference>& info) { return std::string(info.param.name); });


// Series of nights of one setting, with episodes of a busy machine and the
// model machine's own speed moving from night to night: in at least 95 % of
// them no change is found.
TEST(NightsOfOneSettingInSeries, ShowNoChangeInNineteenOfTwenty)
{
    constexpr int kSeries = 40;
    int withChange = 0;
    std::string example;
    for (int s = 0; s < kSeries; ++s) {
        const std::string folder = TempFile("series");
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        for (std::uint64_t n = 1; n <= 16; ++n) {
            night::Night night;
            night.scenario = "delay=DIO_StreamFrame:2;load=0.1:3:100";
            night.passes = 500;
            night.sequence = 1000 * static_cast<std::uint64_t>(s) + n;
            night.start = runner::TimePoint(std::chrono::hours(24 * (20454 + static_cast<std::int64_t>(n)) + 21));
            night::Run(night, folder + "/night" + std::to_string(100 + n) + ".jsonl");
        }
        auto [nights, leftOut] = runner::ReadNights({folder});
        ASSERT_TRUE(leftOut.empty());
        const runner::History history = runner::MakeHistory(std::move(nights), {});
        ASSERT_EQ(history.series.size(), 1u);
        if (!history.series[0].changes.empty()) {
            ++withChange;
            example = runner::Words(history.series[0].changes[0], history.series[0]);
        }
        std::filesystem::remove_all(folder);
    }
    std::cout << withChange << " of " << kSeries << " series with a change found" << std::endl;
    EXPECT_LE(withChange, kSeries / 20) << "for instance: " << example;
}

// Series with a small step or a slow drift of the board, beside nights that differ by
// 1 % among themselves: the history finds them, as a change or as a
// possible one, at their night.
struct Planted {
    const char* name;
    double slowBy;
    std::uint64_t slowFrom;
    double driftBy;
    const char* change;  ///< the frame median's, as a regular expression
};

void PrintTo(const Planted& p, std::ostream* os)
{
    *os << p.name;
}

class PlantedInSeries : public testing::TestWithParam<Planted> {};

TEST_P(PlantedInSeries, AreFoundInNineteenOfTwenty)
{
    const Planted& row = GetParam();
    constexpr int kSeries = 20;
    int found = 0;
    std::string example;
    for (int s = 0; s < kSeries; ++s) {
        const std::string folder = TempFile("planted");
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        for (std::uint64_t n = 1; n <= 16; ++n) {
            night::Night night;
            night.scenario = "delay=DIO_StreamFrame:2";
            night.passes = 200;
            night.sequence = 5000 + 100 * static_cast<std::uint64_t>(s) + n;
            night.start = runner::TimePoint(std::chrono::hours(24 * (20454 + static_cast<std::int64_t>(n)) + 21));
            night.machine.callSlowdown = std::pow(row.driftBy, static_cast<double>(n - 1)) *
                                     (row.slowFrom && n >= row.slowFrom ? row.slowBy : 1.0);
            night::Run(night, folder + "/night" + std::to_string(100 + n) + ".jsonl");
        }
        auto [nights, leftOut] = runner::ReadNights({folder});
        ASSERT_TRUE(leftOut.empty());
        const runner::History history = runner::MakeHistory(std::move(nights), {});
        ASSERT_EQ(history.series.size(), 1u);
        bool hit = false;
        for (const runner::Change& change : history.series[0].changes) {
            const std::string text = runner::Words(change, history.series[0]);
            if (std::regex_match(text, std::regex(row.change)))
                hit = true;
            else
                example = text;
        }
        found += hit;
        std::filesystem::remove_all(folder);
    }
    std::cout << row.name << ": found in " << found << " of " << kSeries << " series" << std::endl;
    EXPECT_GE(found, kSeries * 19 / 20) << "another change found: " << example;
}

INSTANTIATE_TEST_SUITE_P(
    Series, PlantedInSeries,
    testing::Values(
        Planted{"AStepOfATenth", 1.1, 9, 1,
                "(possible change )?from night109\\.jsonl .* on: DIO_StreamFrame median 1\\.[01][0-9][0-9]? times slower .*"},
        Planted{"ADriftOfHalfAPercentANight", 1, 0, 1.005,
                "(possible )?drift over night101\\.jsonl to night116\\.jsonl: DIO_StreamFrame median grew .*"}),
    [](const testing::TestParamInfo<Planted>& info) { return std::string(info.param.name); });

// Sides of three runs of one setting whose board's own speed moves from
// night to night by about 3 %: the spread between a side's runs keeps them
// from being told apart, in fewer than one pair in twenty.
TEST(SidesOfRunsOfOneSetting, AreToldApartInFewerThanOnePairInTwenty)
{
    constexpr int kPairs = 20;
    constexpr std::size_t kRuns = 3;
    std::mt19937_64 random(11);
    int toldApart = 0;
    std::string example;
    for (int pair = 0; pair < kPairs; ++pair) {
        std::vector<runner::RunStory> stories;
        std::vector<std::string> paths;
        for (std::size_t run = 0; run < 2 * kRuns; ++run) {
            night::Night n;
            n.scenario = "delay=DIO_StreamFrame:2";
            n.passes = 500;
            n.sequence = 7000 + 10 * static_cast<std::uint64_t>(pair) + run;
            n.machine.nightToNight = 0;
            n.machine.callSlowdown = std::exp(0.03 * Normal(random));
            paths.push_back(NightFile(n, "side-" + std::to_string(run) + ".jsonl"));
            stories.push_back(runner::ReadReportFile(paths.back(), runner::Reading::Figures));
        }
        bool apart = false;
        for (const auto& [label, verdict] : runner::Compare(std::move(stories), paths, kRuns).Verdicts()) {
            if (runner::TimesApart(verdict)) {
                apart = true;
                example = runner::Words(verdict);
            }
        }
        toldApart += apart;
        for (const std::string& path : paths)
            std::remove(path.c_str());
    }
    std::cout << toldApart << " of " << kPairs << " pairs of sides told apart" << std::endl;
    EXPECT_LE(toldApart, kPairs / 20) << "for instance: " << example;
}

namespace {

// A series of nights in a folder of its own, night odd (counting from 1; 0:
// none) of its own scenario; the history made of it.
runner::History SeriesOfNights(const std::string& scenario, std::size_t nights, std::uint64_t passes,
                               std::uint64_t sequence, std::size_t odd = 0, const std::string& oddScenario = {},
                               double oddSlowBy = 1)
{
    const std::string folder = TempFile("standout-series");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (std::size_t n = 1; n <= nights; ++n) {
        night::Night night;
        night.scenario = n == odd && !oddScenario.empty() ? oddScenario : scenario;
        night.machine.callSlowdown = n == odd ? oddSlowBy : 1.0;
        night.passes = passes;
        night.sequence = sequence + n;
        night.start = runner::TimePoint(std::chrono::hours(24 * (20454 + static_cast<std::int64_t>(n)) + 21));
        night::Run(night, folder + "/night" + std::to_string(100 + n) + ".jsonl");
    }
    auto [read, leftOut] = runner::ReadNights({folder});
    EXPECT_TRUE(leftOut.empty());
    runner::History history = runner::MakeHistory(std::move(read), {});
    std::filesystem::remove_all(folder);
    return history;
}

}  // namespace

// Series of nights of one setting, failing now and then, in episodes of a
// busy machine, the model machine's speed moving from night to night: in
// at least 19 of 20 no night is said to stand out. A night made odd, its
// frame 1.2 times as long or its failures ten times as many, is named in
// at least 19 of 20 series, and those series name no other night in at
// least 19 of 20 either.
TEST(NightsOfOneSettingInSeries, HaveNoNightThatStandsOutInNineteenOfTwenty)
{
    const char* scenario = "delay=DIO_StreamFrame:2;fail=DIO_StreamFrame:7:chance=0.01;load=0.1:3:100";
    struct Row {
        const char* what;
        int series;
        std::size_t odd;
        const char* oddScenario;
        double oddSlowBy;
    };
    const Row rows[] = {
        {"one setting", 40, 0, "", 1},
        {"the frame 1.2 times as long on night 7", 20, 7, "", 1.2},
        {"failures ten times as many on night 7", 20, 7,
         "delay=DIO_StreamFrame:2;fail=DIO_StreamFrame:7:chance=0.1;load=0.1:3:100", 1},
    };
    for (const Row& row : rows) {
        int found = 0, others = 0;
        std::string example;
        for (int s = 0; s < row.series; ++s) {
            const runner::History history = SeriesOfNights(scenario, 12, 300, 20000 + 100 * static_cast<std::uint64_t>(s),
                                                           row.odd, row.oddScenario, row.oddSlowBy);
            const runner::Series& series = history.series.at(0);
            bool odd = false, other = false;
            for (const runner::StandoutNight& standout : series.standouts) {
                const bool isOdd = row.odd && standout.night + 1 == row.odd;
                odd = odd || isOdd;
                other = other || !isOdd;
                if (!isOdd)
                    example = runner::Words(standout, series);
            }
            found += odd;
            others += other;
        }
        std::cout << row.what << ": the odd night named in " << found << ", another in " << others << " of "
                  << row.series << " series" << std::endl;
        EXPECT_LE(others, row.series / 20) << row.what << ", for instance: " << example;
        if (row.odd) {
            EXPECT_GE(found, row.series * 19 / 20) << row.what;
        }
    }
}
