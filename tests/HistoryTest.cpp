// Many nights: series of nights of the simulated board (in a time of their
// own) with a change at a known night, or none, read as a user would with
// `stream-test history`.
#include "History.h"
#include "HtmlPage.h"
#include "RunnerProcess.h"
#include "TimeText.h"
#include "VirtualNight.h"
#include "FindingWords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

using namespace runner_test;

namespace {

struct SeriesOf {
    std::string scenario;
    /// From this night on (counting from 1), this scenario; 0: none.
    std::size_t from = 0;
    std::string scenarioFrom;
    /// From this night on, another driver; 0: none.
    std::size_t driverFrom = 0;
    std::size_t nights = 16;
    std::uint64_t passes = 200;
    std::uint64_t first = 1;  ///< the first night's random sequence
    /// The board: every call this many times as long from night slowFrom
    /// on, and each night this many times as long as the night before.
    double slowBy = 1;
    std::size_t slowFrom = 0;
    double driftBy = 1;
    /// The model machine, from night slowFrom on: this many times slower,
    /// for every call and for its probe.
    double machineSlowBy = 1;
    /// From this night on, another system and processor; 0: none.
    std::size_t machineFrom = 0;
    /// These nights alone: of this scenario (empty: the series'), every call
    /// this many times as long, the model machine this many times slower.
    std::vector<std::size_t> odd{};
    std::string oddScenario{};
    double oddSlowBy = 1;
    double oddMachineSlowBy = 1;
    /// The model machine's speed from night to night, as the standard
    /// deviation of its logarithm.
    double nightToNight = 0.01;
    /// The passes of the odd nights; 0: the series'.
    std::uint64_t oddPasses = 0;
    /// The model machine, from night slowFrom on: its probe's sleep woke
    /// this many times as late, and each call cost this many nanoseconds
    /// of its own (0: as before), as on a machine other work crowds.
    double wakeLateBy = 1;
    double callNs = 0;
};

// The nights in a folder of their own: night01.jsonl, night02.jsonl ...
std::string Folder(const SeriesOf& s, const std::string& name)
{
    const std::string folder = TempFile(name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (std::size_t n = 1; n <= s.nights; ++n) {
        night::Night night;
        night.scenario = s.from && n >= s.from ? s.scenarioFrom : s.scenario;
        night.passes = s.passes;
        night.sequence = s.first + n - 1;
        night.machine.callSlowdown = std::pow(s.driftBy, static_cast<double>(n - 1)) *
                                     (s.slowFrom && n >= s.slowFrom ? s.slowBy : 1.0);
        night.machine.slowdown = s.slowFrom && n >= s.slowFrom ? s.machineSlowBy : 1.0;
        if (s.slowFrom && n >= s.slowFrom) {
            night.machine.probeWakeLateNs *= s.wakeLateBy;
            if (s.callNs > 0)
                night.machine.callNs = s.callNs;
        }
        night.machine.nightToNight = s.nightToNight;
        if (std::find(s.odd.begin(), s.odd.end(), n) != s.odd.end()) {
            if (!s.oddScenario.empty())
                night.scenario = s.oddScenario;
            night.machine.callSlowdown *= s.oddSlowBy;
            night.machine.slowdown *= s.oddMachineSlowBy;
            if (s.oddPasses)
                night.passes = s.oddPasses;
        }
        if (s.machineFrom && n >= s.machineFrom) {
            night.setup.system = "Windows 10.0 (build 22631)";
            night.setup.cpu = "AMD Ryzen 5 5600";
        }
        night.start = runner::TimePoint(std::chrono::hours(24 * (20454 + static_cast<std::int64_t>(n)) + 21));
        if (s.driverFrom && n >= s.driverFrom)
            night.setup.driver = runner::DriverFacts{"C:\\Drivers\\TRESKO.dll", "2.2.0.0", 1000, std::string(64, 'b')};
        else
            night.setup.driver = runner::DriverFacts{"C:\\Drivers\\TRESKO.dll", "2.1.0.0", 1000, std::string(64, 'a')};
        char file[32];
        std::snprintf(file, sizeof file, "night%02zu.jsonl", n);
        night::Run(night, folder + "/" + file);
    }
    return folder;
}

Lines ChangesOf(const process::Result& r)
{
    Lines changes;
    bool in = false;
    for (const std::string& line : r.OutLines()) {
        if (line == "  changes:") {
            in = true;
            continue;
        }
        if (in && line.rfind("    ", 0) == 0)
            changes.push_back(line.substr(4));
        else
            in = false;
    }
    return changes;
}

struct Case {
    const char* label;
    SeriesOf series;
    std::vector<std::string> changes;  ///< as regular expressions, in order
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.label;
}

class Histories : public testing::TestWithParam<Case> {};

}  // namespace

// The changes a series had are found at their night, with what changed and
// by how much; a driver that changed nothing is said to have changed
// nothing.
TEST_P(Histories, FindTheChangesAtTheirNights)
{
    const Case& c = GetParam();
    const std::string folder = Folder(c.series, "nights");
    const std::string page = TempFile("nights.html"), record = TempFile("nights.json");
    const process::Result r = RunRunner("", {"history", folder, "--html", page, "--json", record});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const Lines changes = ChangesOf(r);
    ASSERT_EQ(changes.size(), c.changes.size()) << r.out;
    for (std::size_t i = 0; i < changes.size(); ++i)
        EXPECT_TRUE(std::regex_match(changes[i], std::regex(c.changes[i]))) << changes[i];
    // The document and the page hold the same changes as values: a step or
    // a drift, clear or possible; the page marks the steps at their night.
    std::size_t steps = 0, possibleSteps = 0;
    const json document = json::parse(process::ReadFile(record));
    for (const json& change : document.at("series").at(0).at("changes")) {
        const std::string text = change.at("text");
        const bool drift = text.find("drift over ") != std::string::npos;
        const bool possible = text.rfind("possible ", 0) == 0;
        EXPECT_EQ(change.at("kind"), drift ? "drift" : "step") << text;
        EXPECT_EQ(change.at("clear"), !possible) << text;
        steps += !drift && !possible;
        possibleSteps += !drift && possible;
    }
    const std::string html = process::ReadFile(page);
    const auto groups = [&](const std::string& name) {
        std::size_t n = 0;
        for (std::size_t at = html.find(name); at != std::string::npos; at = html.find(name, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(groups("<g class=\"change\">"), steps);
    // A change is no night that stands out: each night is held against the
    // nights of its own level.
    EXPECT_TRUE(document.at("series").at(0).at("standouts").empty()) << document.at("series").at(0).at("standouts");
    EXPECT_EQ(groups("<g class=\"standout\">"), 0u);
    EXPECT_EQ(groups("<g class=\"possible-change\">"), possibleSteps);
    std::remove(page.c_str());
    std::remove(record.c_str());
    // A night's line names the driver on the first night and where it
    // changed, and nowhere else.
    Lines named, expected{"night01.jsonl"};
    for (const std::size_t from : {c.series.driverFrom, c.series.machineFrom}) {
        if (from)
            expected.push_back((from < 10 ? "night0" : "night") + std::to_string(from) + ".jsonl");
    }
    std::smatch m;
    for (const std::string& line : r.OutLines())
        if (std::regex_search(line, m, std::regex(R"((night[0-9]+\.jsonl) .*  driver )")))
            named.push_back(m[1]);
    EXPECT_EQ(named, expected) << r.out;
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Series, Histories,
    testing::Values(
        Case{"AStepInTheFrameTime",
             {"delay=DIO_StreamFrame:10", 9, "delay=DIO_StreamFrame:13"},
             {R"(from night09\.jsonl \(2026-01-10 21:00 \+00:00\) on: DIO_StreamFrame median 1\.[23][0-9] times slower \(1\.[23][0-9] to 1\.[23][0-9]\); its first night, at 95 %: night09\.jsonl)",
              R"(from night09\.jsonl \(.*\) on: DIO_StreamFrame p99 1\.[23][0-9] times slower .*)"}},
        Case{"AStepInTheFailureRate",
             {"delay=DIO_StreamFrame:2;fail=DIO_StreamFrame:7:every=60", 7,
              "delay=DIO_StreamFrame:2;fail=DIO_StreamFrame:7:every=6"},
             {R"(from night07\.jsonl \(.*\) on: failure rate 1\.[0-9]+ % → 16\.[0-9] %, \+15\.[0-9]+ points \(\+1[0-9]\.[0-9]+ to \+1[0-9]\.[0-9]+\); its first night, at 95 %: night07\.jsonl)"}},
        Case{"ANewDriverThatChangesNothing",
             {"delay=DIO_StreamFrame:2", 0, "", 8},
             {R"(driver 2\.2\.0\.0 \(SHA-256 bbbbbbbbbbbb…\) from night08\.jsonl: no change found)"}},
        Case{"ANewDriverThatIsSlower",
             {"delay=DIO_StreamFrame:10", 8, "delay=DIO_StreamFrame:13", 8},
             {R"(from night08\.jsonl .* on: DIO_StreamFrame median 1\.[23][0-9] times slower .*; the driver changed that night: 2\.1\.0\.0 \(SHA-256 aaaaaaaaaaaa…\) → 2\.2\.0\.0 \(SHA-256 bbbbbbbbbbbb…\))",
              R"(from night08\.jsonl .* on: DIO_StreamFrame p99 .*)"}},
        // Steps and drifts smaller than a scenario's delays can make, beside
        // nights that differ by 1 % among themselves.
        Case{"AStepOfATenth",
             {"delay=DIO_StreamFrame:2", 0, "", 0, 16, 200, 1, 1.1, 9},
             {R"(from night09\.jsonl \(.*\) on: DIO_StreamFrame median 1\.1[01] times slower \(1\.0[6-9] to 1\.1[1-4]\); its first night, at 95 %: night09\.jsonl)",
              R"(from night09\.jsonl \(.*\) on: DIO_StreamFrame p99 1\.1[01] times slower .*)"}},
        Case{"AStepAtTheMargin",
             {"delay=DIO_StreamFrame:2", 0, "", 0, 16, 200, 1, 1.05, 9},
             {R"(possible change from night09\.jsonl \(.*\) on: DIO_StreamFrame median 1\.0[4-6][0-9] times slower \(1\.0[0-4][0-9] to 1\.0[5-9][0-9]\), not clearly beyond 5 %; its first night, at 95 %: night0[89]\.jsonl( to night(09|10)\.jsonl)?)",
              R"(possible change from night09\.jsonl \(.*\) on: DIO_StreamFrame p99 .*, not clearly beyond 5 %; .*)"}},
        Case{"ADriftOfHalfAPercentANight",
             {"delay=DIO_StreamFrame:2", 0, "", 0, 16, 200, 1, 1, 0, 1.005},
             {R"(possible drift over night01\.jsonl to night16\.jsonl: DIO_StreamFrame median grew 0\.[3-6][0-9]+ % \(0\.[0-9]+ % to 0\.[5-9][0-9]+ %\) a night, [5-9]\.[0-9]+ % \(.* to .*\) in all, not clearly beyond 5 %)",
              R"(possible drift over night01\.jsonl to night16\.jsonl: DIO_StreamFrame p99 grew .*)"}},
        // A drift over fifteen nights' steps, and a new driver that came
        // with no step.
        Case{"ADriftOfOnePercentANight",
             {"delay=DIO_StreamFrame:2", 0, "", 8, 16, 200, 1, 1, 0, 1.01},
             {R"(drift over night01\.jsonl to night16\.jsonl: DIO_StreamFrame median grew 0\.9[0-9]+ % \(.*\) a night, 15\.[0-9] % \(.*\) in all)",
              R"(drift over night01\.jsonl to night16\.jsonl: DIO_StreamFrame p99 grew .*)",
              R"(driver 2\.2\.0\.0 \(SHA-256 bbbbbbbbbbbb…\) from night08\.jsonl: no change found)"}},
        // The machine slower, not the board: the probe changed with the
        // times.
        Case{"AMachineATenthSlower",
             {"delay=DIO_StreamFrame:2", 0, "", 0, 16, 200, 1, 1, 9, 1, 1.1},
             {R"(from night09\.jsonl \(.*\) on: DIO_StreamFrame median 1\.1[01] times slower .*; its first night, at 95 %: night09\.jsonl; the machine probe changed with it: the machine's, not the board's)",
              R"(from night09\.jsonl \(.*\) on: DIO_StreamFrame p99 1\.1[01] times slower .*; the machine probe changed with it: the machine's, not the board's)",
              R"((possible change )?from night09\.jsonl \(.*\) on: machine probe 1\.[01][0-9] times slower .*)"}},
        // A crowded machine that woke the program late, and made every
        // quick call some 30 microseconds longer: the calls' changes came
        // with the probe's sleep, and all are the machine's.
        Case{"AMachineThatWakesTheProgramLate",
             {"delay=DIO_StreamFrame:2", 0, "", 0, 16, 200, 1, 1, 9, 1, 1, 0, {}, "", 1, 1, 0.01, 0, 3, 3.15e4},
             {R"((possible change )?from night09\.jsonl \(.*\) on: ResolveDeviceIndex median .*; the machine probe changed with it: the machine's, not the board's)",
              R"((possible change )?from night09\.jsonl \(.*\) on: ResolveDeviceIndex p99 .*; the machine probe changed with it: the machine's, not the board's)",
              R"((possible change )?from night09\.jsonl \(.*\) on: QueryDeviceInfo median .*; the machine probe changed with it: the machine's, not the board's)",
              R"((possible change )?from night09\.jsonl \(.*\) on: QueryDeviceInfo p99 .*; the machine probe changed with it: the machine's, not the board's)",
              R"((possible change )?from night09\.jsonl \(.*\) on: DIO_ConfigureEx median .*; the machine probe changed with it: the machine's, not the board's)",
              R"((possible change )?from night09\.jsonl \(.*\) on: DIO_ConfigureEx p99 .*; the machine probe changed with it: the machine's, not the board's)",
              R"((possible change )?from night09\.jsonl \(.*\) on: DIO_StreamSetClocks median .*; the machine probe changed with it: the machine's, not the board's)",
              R"((possible change )?from night09\.jsonl \(.*\) on: DIO_StreamSetClocks p99 .*; the machine probe changed with it: the machine's, not the board's)",
              R"((possible change )?from night09\.jsonl \(.*\) on: DIO_StreamOpen median .*; the machine probe changed with it: the machine's, not the board's)",
              R"((possible change )?from night09\.jsonl \(.*\) on: DIO_StreamOpen p99 .*; the machine probe changed with it: the machine's, not the board's)",
              R"((possible change )?from night09\.jsonl \(.*\) on: DIO_StreamClose median .*; the machine probe changed with it: the machine's, not the board's)",
              R"((possible change )?from night09\.jsonl \(.*\) on: DIO_StreamClose p99 .*; the machine probe changed with it: the machine's, not the board's)",
              R"((possible change )?from night09\.jsonl \(.*\) on: machine probe's sleep 1\.[0-9]+ times slower .*; the machine's: what it gave the program, not the board)"}},
        // A new system and processor with a step in the frame's time.
        Case{"ANewMachineThatIsSlower",
             {"delay=DIO_StreamFrame:10", 8, "delay=DIO_StreamFrame:13", 0, 16, 200, 1, 1, 0, 1, 1, 8},
             {R"(from night08\.jsonl .* on: DIO_StreamFrame median 1\.[23][0-9] times slower .*; the system changed that night: Windows 10\.0 \(build 19045\) → Windows 10\.0 \(build 22631\); the processor changed that night: Intel\(R\) Core\(TM\) i5-8500, 6 logical cores → AMD Ryzen 5 5600, 6 logical cores)",
              R"(from night08\.jsonl .* on: DIO_StreamFrame p99 .*; the system changed that night: .*)"}},
        Case{"TooFewNightsToTell", {"delay=DIO_StreamFrame:10", 3, "delay=DIO_StreamFrame:13", 0, 5}, {}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

// Nights of one setting on a shared machine whose quick calls take about
// 10 or 33 microseconds by the machine's state that night, as a thread's
// wake does on one core or on another: the last nights happen to fall all
// in one state, and lie close together. No change is the board's, nor a
// possible one: a side of nights that seem not to vary is held to the
// spread of the nights around it.
TEST(History, NightsOfACallThatFlipsBetweenTwoStatesOfTheMachineShowNoChange)
{
    const std::string folder = TempFile("two-states");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string states = "HLHHLHHHHLHHHLLLLLLL";
    for (std::size_t n = 1; n <= states.size(); ++n) {
        night::Night night;
        night.scenario = "delay=DIO_StreamFrame:2";
        night.passes = 200;
        night.sequence = 700 + n;
        night.machine.callNs = states[n - 1] == 'H' ? 3.3e4 : 1e4;
        night.start = runner::TimePoint(std::chrono::hours(24 * (20454 + static_cast<std::int64_t>(n)) + 21));
        char file[32];
        std::snprintf(file, sizeof file, "night%02zu.jsonl", n);
        night::Run(night, folder + "/" + file);
    }
    const process::Result r = RunRunner("", {"history", folder});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ChangesOf(r), Lines{}) << r.out;
    EXPECT_TRUE(Contains(r.out, "  changes: none found")) << r.out;
    std::filesystem::remove_all(folder);
}

namespace {

// Where a part of a line begins, in characters (UTF-8 code points), as a
// terminal shows it.
std::size_t ColumnOf(const std::string& line, std::size_t byte)
{
    return static_cast<std::size_t>(std::count_if(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(byte),
                                                  [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

// With --all-calls, each night's line gives every call's median and 99th
// percentile, not only the frame's, each under its heading, whatever the
// length of a report's name: the columns once were 24 characters whatever
// their headings, and the seventh call's times stood 60 characters left of
// its own.
TEST(History, GivesEveryCallsTimesWithAllCalls)
{
    const std::string folder = Folder({"delay=DIO_StreamFrame:2", 0, "", 0, 6}, "all-calls");
    std::filesystem::rename(folder + "/night06.jsonl", folder + "/night06-after-the-cable-was-changed.jsonl");
    for (const bool all : {false, true}) {
        std::vector<std::string> args{"history", folder};
        if (all)
            args.push_back("--all-calls");
        const process::Result r = RunRunner("", args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::size_t headings = 0, nights = 0, widest = 0;
        std::vector<std::size_t> headed;  // where each call's heading begins
        for (const std::string& line : r.OutLines()) {
            if (line.rfind("  start ", 0) == 0) {
                ++headings;
                for (const tresko::Function call : tresko::kFunctions) {
                    const std::size_t at = line.find(std::string(tresko::Name(call)) + " median / p99 ms");
                    EXPECT_EQ(at != std::string::npos, all || call == tresko::Function::DIO_StreamFrame) << line;
                    if (at != std::string::npos)
                        headed.push_back(ColumnOf(line, at));
                }
            }
            if (std::regex_search(line, std::regex(R"(night0[1-6].*\.jsonl)"))) {
                ++nights;
                static const std::regex both(R"([0-9.]+ / [0-9.]+)");
                std::vector<std::size_t> shown;
                for (auto it = std::sregex_iterator(line.begin(), line.end(), both); it != std::sregex_iterator(); ++it)
                    shown.push_back(ColumnOf(line, static_cast<std::size_t>(it->position())));
                widest = std::max(widest, shown.size());
                EXPECT_EQ(shown, headed) << "each call's times under its heading:\n" << r.out;
            }
        }
        EXPECT_EQ(headings, 1u) << r.out;
        EXPECT_EQ(nights, 6u) << r.out;
        EXPECT_EQ(widest, all ? tresko::kFunctionCount : 1u) << r.out;
    }
    std::filesystem::remove_all(folder);
}

// A report that cannot be read is named with why and left out; the rest is
// shown, a night cut short counted with what it holds, and the exit status
// says something was left out. A report of an earlier version is read.
TEST(History, ShowsWhatItCanReadAndNamesWhatItCannot)
{
    const std::string folder = Folder({"delay=DIO_StreamFrame:2", 0, "", 0, 8}, "mixed");
    {
        std::ofstream bad(folder + "/broken.jsonl", std::ios::binary);
        bad << "{\"type\":\"run\",\"program\":\"stream-test\"\n";
    }
    // Night 8 cut short: its last two lines gone.
    Lines lines = process::SplitLines(process::ReadFile(folder + "/night08.jsonl"));
    lines.resize(lines.size() - 2);
    {
        std::ofstream cut(folder + "/night08.jsonl", std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines)
            cut << line << "\n";
    }
    // Hidden folders are not read; other folders are.
    std::filesystem::create_directories(folder + "/.hidden");
    std::filesystem::copy_file(folder + "/night01.jsonl", folder + "/.hidden/night01.jsonl");
    std::filesystem::create_directories(folder + "/older");
    std::filesystem::copy_file(process::ExecutableDir() + "/test-data/older-runner.jsonl", folder + "/older/older.jsonl");

    const std::string page = TempFile("history.html"), record = TempFile("history.json");
    const process::Result r = RunRunner("", {"history", folder, "--html", page, "--json", record});
    EXPECT_EQ(r.exitCode, 65) << r.err;
    EXPECT_TRUE(std::regex_search(r.err, std::regex("stream-test: left out '.*broken\\.jsonl', line 1: .*"))) << r.err;
    EXPECT_TRUE(Contains(r.out, "left out:")) << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("night08\\.jsonl +≥ [0-9]+ "))) << r.out << "a lower bound";
    EXPECT_TRUE(Contains(r.out, "older.jsonl")) << r.out;
    EXPECT_TRUE(Contains(r.out, ": 8 nights")) << r.out << "the eight nights of bench-1, the hidden copy left out";
    const json history = json::parse(process::ReadFile(record));
    EXPECT_EQ(history.at("left_out").size(), 1u);
    EXPECT_TRUE(Contains(process::ReadFile(page), "Left out: ")) << "the page says so too";
    std::filesystem::remove_all(folder);
    std::remove(page.c_str());
    std::remove(record.c_str());
}

// A report reached twice, through a folder and by its name, by another
// spelling or a hard link, is one night; so is a copy of it in another
// folder, where the copy that reaches furthest is the one counted. Each is
// said once, and no night is doubled.
TEST(History, CountsAReportOnceHoweverItIsReached)
{
    const std::string folder = Folder({"delay=DIO_StreamFrame:2", 0, "", 0, 6, 100}, "reached-twice");
    const std::string copies = TempFile("reached-twice-copies");
    std::filesystem::remove_all(copies);
    // Read first: a copy of night 3 cut short after its first records,
    // which the whole night read later replaces.
    std::filesystem::create_directories(copies + "/a");
    {
        const Lines lines = process::SplitLines(process::ReadFile(folder + "/night03.jsonl"));
        std::ofstream cut(copies + "/a/cut03.jsonl", std::ios::binary);
        for (std::size_t i = 0; i < 3; ++i)
            cut << lines.at(i) << "\n";
    }
    std::filesystem::create_directories(copies + "/z");
    std::filesystem::copy_file(folder + "/night01.jsonl", copies + "/z/copy01.jsonl");
    std::filesystem::create_hard_link(folder + "/night02.jsonl", copies + "/z/link02.jsonl");

    const std::string record = TempFile("reached-twice.json"), page = TempFile("reached-twice.html");
    // Named as the system names what it finds in a folder.
    const auto found = [](const std::string& in, const char* name) {
        return (std::filesystem::path(in) / name).string();
    };
    const std::string night01 = found(folder, "night01.jsonl"), night03 = found(folder, "night03.jsonl");
    const std::string roundabout = folder + "/../" + std::filesystem::path(folder).filename().string() + "/night04.jsonl";
    const process::Result r = RunRunner("", {"history", copies + "/a", folder, night01, roundabout, night01, copies + "/z",
                                             "--json", record, "--html", page});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // A report that cannot be read, given twice, is left out, said once, and
    // not said to be counted.
    const std::string missing = copies + "/missing.jsonl";
    const process::Result none = RunRunner("", {"history", missing, missing, folder});
    EXPECT_EQ(process::SplitLines(none.err).size(), 1u) << none.err;
    EXPECT_FALSE(Contains(none.out, "counted once")) << none.out;
    EXPECT_TRUE(Contains(r.out, "--- 1 series, 6 nights ---")) << r.out;
    const Lines out = r.OutLines();
    const auto counted = std::find(out.begin(), out.end(), "counted once:");
    ASSERT_NE(counted, out.end()) << r.out;
    const Lines said(counted + 1, counted + 6);
    EXPECT_EQ(said, (Lines{"  " + night01 + " is given 3 times: counted once",
                           "  " + found(folder, "night04.jsonl") + " is given twice (also as " + roundabout +
                               "): counted once",
                           "  " + found(folder, "night02.jsonl") + " is given twice (also as " +
                               found(copies + "/z", "link02.jsonl") + "): counted once",
                           "  " + found(copies + "/a", "cut03.jsonl") + " holds the same run as " + night03 +
                               " (the same host, start and program): counted once",
                           "  " + found(copies + "/z", "copy01.jsonl") + " holds the same run as " + night01 +
                               " (the same host, start and program): counted once"}))
        << r.out;
    const json history = json::parse(process::ReadFile(record));
    const json& nights = history.at("series").at(0).at("nights");
    ASSERT_EQ(nights.size(), 6u);
    EXPECT_EQ(nights.at(2).at("path"), night03) << "the whole night, not its copy cut short";
    EXPECT_EQ(nights.at(2).at("cut_short"), false);
    EXPECT_EQ(history.at("given_again").size(), 3u);
    EXPECT_EQ(history.at("same_runs").size(), 2u);
    EXPECT_TRUE(Contains(process::ReadFile(page), "is given 3 times: counted once.")) << "the page says so too";
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(copies);
    std::remove(record.c_str());
    std::remove(page.c_str());
}

// Two boards of one model and name on one bench, soaked night by night side
// by side, are two series: each board's nights are compared with its own.
TEST(History, KeepsTwoBoardsOfOneModelAndNameOnOneHostApart)
{
    const std::string folder = TempFile("two-boards");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (std::uint32_t board = 0; board < 2; ++board) {
        for (std::size_t n = 1; n <= 4; ++n) {
            night::Night night;
            night.scenario = "boards=2;name=PX-4471 (bench)";
            night.board = board;
            night.passes = 100;
            night.sequence = n;
            night.start = runner::TimePoint(std::chrono::hours(24 * (20454 + static_cast<std::int64_t>(n)) + 21));
            night::Run(night, folder + "/board" + std::to_string(board) + "-night" + std::to_string(n) + ".jsonl");
        }
    }
    const std::string record = TempFile("two-boards.json");
    const process::Result r = RunRunner("", {"history", folder, "--json", record});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "bench-1, board [0] 800E: PX-4471 (bench): 4 nights")) << r.out;
    EXPECT_TRUE(Contains(r.out, "bench-1, board [1] 800E: PX-4471 (bench): 4 nights")) << r.out;
    const json history = json::parse(process::ReadFile(record));
    ASSERT_EQ(history.at("series").size(), 2u);
    for (std::size_t board = 0; board < 2; ++board) {
        const json& series = history.at("series").at(board);
        EXPECT_EQ(series.at("board").at("index"), board);
        ASSERT_EQ(series.at("nights").size(), 4u);
        for (const json& n : series.at("nights")) {
            const std::string path = n.at("path");
            const std::string file = path.substr(path.find_last_of("/\\") + 1);
            EXPECT_EQ(file.rfind("board" + std::to_string(board) + "-", 0), 0u) << path;
        }
    }
    std::filesystem::remove_all(folder);
    std::remove(record.c_str());
}

namespace {

// A night of 100 passes, failed of them failing; with a frame median and
// 99th percentile (in ms) when frameMs is more than 0.
runner::Night NightWith(std::size_t n, std::uint64_t failed, double frameMs = 0)
{
    runner::Night night;
    night.file = "night" + std::to_string(100 + n).substr(1) + ".jsonl";
    night.path = "/nights/" + night.file;
    runner::RunFigures& f = night.figures;
    f.start = runner::TimePoint(std::chrono::hours(24 * static_cast<std::int64_t>(n)));
    f.setup.host = "bench-1";
    f.passes = 100;
    f.failed = failed;
    f.ok = f.passes - f.failed;
    f.ending = runner::Ending{};
    if (frameMs > 0) {
        runner::OkCalls frames;
        frames.calls = f.ok;
        frames.quantiles[0] = runner::QuantileFigure{frameMs, 20, {}, 0};
        frames.quantiles[1] = runner::QuantileFigure{frameMs * 1.5, 20, {}, 0};
        f.okCalls.emplace();
        (*f.okCalls)[tresko::Index(tresko::Function::DIO_StreamFrame)] = frames;
    }
    return night;
}

}  // namespace

// Each change is told at 95 % shared among every test of its series: each
// split of the nights searched (three or more on either side), a time's
// trend test beside them, and every measure the series holds. Steps far
// beyond any doubt, so that the level is what is shown, not whether one
// is found.
TEST(History, TellsEachChangeAtTheLevelItsTestsShare)
{
    // Frame times a night: about 2 ms, then about 3 ms, a percent apart.
    const auto frame = [](std::size_t n, std::size_t from) { return (n >= from ? 3.0 : 2.0) * (1 + 0.01 * ((n % 3) - 1.0)); };
    struct Row {
        const char* label;
        std::vector<runner::Night> nights;
        std::size_t measures;
        std::vector<std::string> changed;  ///< each change's measure, by night
        std::vector<double> levels;        ///< the changes' levels, lowest first
    };
    std::vector<Row> rows{
        // One measure, the failure rate: 13 splits of 18 nights, then 7 of
        // the 12 on the side of the first step told.
        {"two steps of the failure rate", {}, 1, {"failure rate", "failure rate"}, {1 - 0.05 / 7, 1 - 0.05 / 13}},
        // Three measures (the rate and the frame's two times): 7 splits of
        // 12 nights and the trend test, each time's.
        {"a step of the frame's time", {}, 3, {"DIO_StreamFrame median", "DIO_StreamFrame p99"},
         {1 - 0.05 / (8 * 3), 1 - 0.05 / (8 * 3)}},
        // Then 7 splits of the 12 nights on the side of the first step,
        // without a trend test: it was the whole series'.
        {"two steps of the frame's time", {}, 3,
         {"DIO_StreamFrame median", "DIO_StreamFrame p99", "DIO_StreamFrame median", "DIO_StreamFrame p99"},
         {1 - 0.05 / (7 * 3), 1 - 0.05 / (7 * 3), 1 - 0.05 / (14 * 3), 1 - 0.05 / (14 * 3)}},
        // The fewest nights a change needs: one split and the trend test.
        {"a step of the frame's time in six nights", {}, 3, {"DIO_StreamFrame median", "DIO_StreamFrame p99"},
         {1 - 0.05 / (2 * 3), 1 - 0.05 / (2 * 3)}},
    };
    for (std::size_t n = 1; n <= 18; ++n)
        rows[0].nights.push_back(NightWith(n, n >= 13 ? 80 : n >= 7 ? 30 : 0));
    for (std::size_t n = 1; n <= 12; ++n)
        rows[1].nights.push_back(NightWith(n, 0, frame(n, 7)));
    for (std::size_t n = 1; n <= 18; ++n)
        rows[2].nights.push_back(NightWith(n, 0, frame(n, 7) * (n >= 13 ? 1.1 : 1.0)));
    for (std::size_t n = 1; n <= 6; ++n)
        rows[3].nights.push_back(NightWith(n, 0, frame(n, 4)));
    for (const Row& row : rows) {
        const runner::History history = runner::MakeHistory(row.nights, {});
        ASSERT_EQ(history.series.size(), 1u) << row.label;
        const runner::Series& series = history.series[0];
        EXPECT_EQ(series.measures, row.measures) << row.label;
        std::vector<std::string> changed;
        std::vector<double> levels;
        for (const runner::Change& change : series.changes) {
            EXPECT_EQ(change.kind, runner::Change::Kind::Step) << row.label << ": " << runner::Words(change, series);
            changed.push_back(change.measure.Name());
            levels.push_back(change.level);
        }
        EXPECT_EQ(changed, row.changed) << row.label;
        std::sort(levels.begin(), levels.end());
        ASSERT_EQ(levels.size(), row.levels.size()) << row.label;
        for (std::size_t i = 0; i < levels.size(); ++i)
            EXPECT_NEAR(levels[i], row.levels[i], 1e-12) << row.label;
    }
}

// The search stops where the split that stands out most is not told apart:
// three nights a tenth slower among twelve are no step of the series, and
// the nights on either side of that split are not searched on their own.
TEST(History, SearchesNoFurtherThanASplitItCannotTell)
{
    std::vector<runner::Night> nights;
    for (std::size_t n = 1; n <= 12; ++n)
        nights.push_back(NightWith(n, 0, (n >= 7 && n <= 9 ? 2.2 : 2.0) * (1 + 0.01 * ((n % 3) - 1.0))));
    // So with failures, on another bench: three nights failing 10 times in
    // 100 among fifteen that never fail, nights that differ more than
    // their counts would by chance.
    for (std::size_t n = 1; n <= 15; ++n) {
        nights.push_back(NightWith(n, n >= 7 && n <= 9 ? 10 : 0));
        nights.back().figures.setup.host = "bench-2";
    }
    const runner::History history = runner::MakeHistory(nights, {});
    ASSERT_EQ(history.series.size(), 2u);
    for (const runner::Series& series : history.series) {
        for (const runner::Change& change : series.changes)
            ADD_FAILURE() << series.Name() << ": " << runner::Words(change, series);
    }
}

// A split told apart but within 5 % is said nowhere, and the nights on
// either side of it are searched on their own: six nights, then twelve 4 %
// slower, then twelve back where they began, noisier. The split that
// stands out most is the first, 2 % in all; the step back is found among
// the nights after it.
TEST(History, SearchesEitherSideOfASplitWithinTheMargin)
{
    std::vector<runner::Night> nights;
    for (std::size_t n = 1; n <= 30; ++n) {
        const double jitter = (n > 18 ? 0.01 : 0.001) * (static_cast<double>(n % 3) - 1.0);
        nights.push_back(NightWith(n, 0, 2.0 * std::exp((n > 6 && n <= 18 ? 0.04 : 0.0) + jitter)));
    }
    const runner::History history = runner::MakeHistory(nights, {});
    ASSERT_EQ(history.series.size(), 1u);
    const runner::Series& series = history.series[0];
    std::vector<std::string> said;
    for (const runner::Change& change : series.changes)
        said.push_back(runner::Words(change, series));
    ASSERT_EQ(said.size(), 2u) << testing::PrintToString(said);
    for (std::size_t i = 0; i < said.size(); ++i) {
        EXPECT_EQ(series.changes[i].night, 18u) << said[i];
        EXPECT_TRUE(said[i].starts_with("possible change from night19.jsonl")) << said[i];
        EXPECT_TRUE(Contains(said[i], " times faster ")) << said[i];
    }
}

// A change's sentence is made from its values alone: which way it went,
// and each end of its interval on that side, for a share that grew and
// one that shrank.
TEST(History, SaysEachChangeFromItsValues)
{
    runner::Series series;
    series.host = "bench-1";
    for (std::size_t n = 1; n <= 16; ++n)
        series.nights.push_back(NightWith(n, 0));
    const auto change = [](runner::Change::Kind kind, bool clear, runner::stats::Estimate effect,
                           runner::stats::Estimate total = {}) {
        runner::Change c;
        c.kind = kind;
        c.clear = clear;
        c.measure = runner::Measure{tresko::Function::DIO_StreamFrame, runner::kMedian};
        c.night = kind == runner::Change::Kind::Drift ? 0 : 8;
        c.earliest = kind == runner::Change::Kind::Drift ? 0 : 8;
        c.latest = kind == runner::Change::Kind::Drift ? 15 : 9;
        c.effect = effect;
        c.total = total;
        return c;
    };
    using K = runner::Change::Kind;
    runner::Change rate = change(K::Step, true, {0.15, 0.12, 0.18});
    rate.measure = runner::Measure{};
    rate.before = 0.01;
    rate.after = 0.16;
    const std::vector<std::pair<runner::Change, std::string>> rows{
        {change(K::Drift, true, {1.01, 1.005, 1.015}, {1.161, 1.0776, 1.25}),
         "drift over night01.jsonl to night16.jsonl: DIO_StreamFrame median grew 1.00 % (0.500 % to 1.50 %) a night, "
         "16.1 % (7.76 % to 25.0 %) in all"},
        {change(K::Drift, false, {0.99, 0.985, 0.995}, {0.86, 0.80, 0.93}),
         "possible drift over night01.jsonl to night16.jsonl: DIO_StreamFrame median shrank 1.00 % (0.500 % to 1.50 %) "
         "a night, 14.0 % (7.00 % to 20.0 %) in all, not clearly beyond 5 %"},
        {change(K::Step, true, {1 / 1.31, 1 / 1.33, 1 / 1.29}),
         "from night09.jsonl (" + runner::LocalMinuteText(series.nights[8].figures.start) +
             ") on: DIO_StreamFrame median 1.31 times faster (1.29 to 1.33); its first night, at 95 %: night09.jsonl "
             "to night10.jsonl"},
        {rate, "from night09.jsonl (" + runner::LocalMinuteText(series.nights[8].figures.start) +
                   ") on: failure rate 1.00 % \u2192 16.0 %, +15.0 points (+12.0 to +18.0); its first night, at 95 %: "
                   "night09.jsonl to night10.jsonl"},
    };
    for (const auto& [c, says] : rows)
        EXPECT_EQ(runner::Words(c, series), says);
}

// A history's document holds each night's calls with their median and
// 99th percentile, and nothing else of them.
TEST(History, DocumentHoldsEachNightsQuantilesOfEachCall)
{
    std::vector<runner::Night> nights;
    for (std::size_t n = 1; n <= 3; ++n)
        nights.push_back(NightWith(n, n == 2 ? 5 : 0, 2.0 * static_cast<double>(n)));
    (*nights[2].figures.okCalls)[tresko::Index(tresko::Function::DIO_StreamFrame)]->quantiles[1].reset();
    const json document = json::parse(runner::HistoryJson(runner::MakeHistory(nights, {})));
    const json& held = document.at("series").at(0).at("nights");
    ASSERT_EQ(held.size(), 3u);
    const auto quantile = [](double ms) { return json{{"ms", ms}, {"low_ms", nullptr}, {"high_ms", nullptr}}; };
    EXPECT_EQ(held[0].at("calls"), (json{{"DIO_StreamFrame", {{"median", quantile(2.0)}, {"p99", quantile(3.0)}}}}));
    EXPECT_EQ(held[1].at("calls"), (json{{"DIO_StreamFrame", {{"median", quantile(4.0)}, {"p99", quantile(6.0)}}}}));
    EXPECT_EQ(held[2].at("calls"), (json{{"DIO_StreamFrame", {{"median", quantile(6.0)}}}})) << "a 99th percentile it lacks";
    EXPECT_EQ(held[1].at("failed"), 5);
    EXPECT_EQ(held[1].at("passes"), 100);
}

// Each night's row of the page gives its frame's median and 99th
// percentile; a night whose report holds no frame times (an earlier
// version's, or one whose frame call was never made) is a row all the
// same, its times a dash.
TEST(History, PageShowsEachNightsFrameTimesOrADash)
{
    std::vector<runner::Night> nights{NightWith(1, 0, 2.0), NightWith(2, 5), NightWith(3, 0), NightWith(4, 0)};
    nights[2].figures.okCalls.emplace();
    nights[3].figures.passes = nights[3].figures.ok = 0;
    const std::string page = runner::RenderHistoryPage(runner::MakeHistory(nights, {}));
    struct Row {
        std::string file, rate, median, p99;
    };
    for (const Row& r : std::vector<Row>{{"night01.jsonl", "0.000 % (0.000 % to 3.70 %)", "2.000", "3.000"},
                                         {"night02.jsonl", "5.00 % (2.15 % to 11.2 %)", "\u2013", "\u2013"},
                                         {"night03.jsonl", "0.000 % (0.000 % to 3.70 %)", "\u2013", "\u2013"},
                                         {"night04.jsonl", "no passes", "\u2013", "\u2013"}}) {
        std::smatch row;
        const std::string cell = "<td class=\"text\">" + r.file + "</td><td>[^<]*</td>";
        ASSERT_TRUE(std::regex_search(page, row, std::regex(cell + "<td>([^<]*)</td><td>([^<]*)</td><td>([^<]*)</td>")))
            << r.file;
        EXPECT_EQ(row[1], r.rate) << r.file;
        EXPECT_EQ(row[2], r.median) << r.file;
        EXPECT_EQ(row[3], r.p99) << r.file;
    }
}

namespace {

struct OddCase {
    const char* label;
    SeriesOf series;
    std::vector<std::string> standouts;  ///< the console's lines, as regular expressions, in order
};

void PrintTo(const OddCase& c, std::ostream* os)
{
    *os << c.label;
}

class OddNights : public testing::TestWithParam<OddCase> {};

// The lines of a series' nights that stand out, as the console says them.
Lines StandoutsOf(const process::Result& r)
{
    Lines lines;
    for (const std::string& line : r.OutLines()) {
        if (line.rfind("  night", 0) == 0 && Contains(line, " stands out: "))
            lines.push_back(line.substr(2));
    }
    return lines;
}

}  // namespace

// A night whose failure rate or time lies far outside the other nights'
// is named, with its figure against the others' least and most, on the
// console, in the document and as a mark on the page's night; a night
// within what nights of one setting differ by, a step's nights, and a
// series too short are not.
TEST_P(OddNights, AreNamedWithTheirFiguresAgainstTheOthers)
{
    const OddCase& c = GetParam();
    const std::string folder = Folder(c.series, "odd-nights");
    const std::string page = TempFile("odd-nights.html"), record = TempFile("odd-nights.json");
    const process::Result r = RunRunner("", {"history", folder, "--html", page, "--json", record});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const Lines said = StandoutsOf(r);
    ASSERT_EQ(said.size(), c.standouts.size()) << r.out;
    for (std::size_t i = 0; i < said.size(); ++i)
        EXPECT_TRUE(std::regex_match(said[i], std::regex(c.standouts[i]))) << said[i];
    const json standouts = json::parse(process::ReadFile(record)).at("series").at(0).at("standouts");
    ASSERT_EQ(standouts.size(), said.size());
    for (std::size_t i = 0; i < said.size(); ++i) {
        EXPECT_EQ(standouts[i].at("text"), said[i]);
        const std::string night = standouts[i].at("night");
        EXPECT_TRUE(Contains(said[i], night.substr(night.find_last_of("/\\") + 1) + " stands out")) << night;
        for (const json& m : standouts[i].at("measures")) {
            const bool above = m.at("above");
            EXPECT_EQ(above, m.at("value").get<double>() > m.at("others").at("high").get<double>()) << m;
            EXPECT_EQ(!above, m.at("value").get<double>() < m.at("others").at("low").get<double>()) << m;
        }
    }
    const std::string html = process::ReadFile(page);
    std::size_t marks = 0, rows = 0;
    for (std::size_t at = html.find("<g class=\"standout\">"); at != std::string::npos;
         at = html.find("<g class=\"standout\">", at + 1))
        ++marks;
    for (std::size_t at = html.find("<tr class=\"standout\""); at != std::string::npos;
         at = html.find("<tr class=\"standout\"", at + 1))
        ++rows;
    EXPECT_EQ(marks, said.size());
    EXPECT_EQ(rows, said.size());
    std::filesystem::remove_all(folder);
    std::remove(page.c_str());
    std::remove(record.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Series, OddNights,
    testing::Values(
        // Eleven clean nights and one with ten times the failures and a
        // frame half as long again: no step, but a night to see.
        OddCase{"ANightOfFailuresAndSlowFrames",
                {"delay=DIO_StreamFrame:20;fail=DIO_StreamFrame:7:chance=0.007", 0, "", 0, 12, 500, 1, 1, 0, 1, 1, 0,
                 {7}, "delay=DIO_StreamFrame:29;fail=DIO_StreamFrame:7:chance=0.107"},
                {R"(night07\.jsonl stands out: failure rate 1[0-2]\.[0-9] % against 0\.[0-9]+ % to [0-9.]+ % on the other 11 nights; DIO_StreamFrame median 2[89]\.[0-9]+ ms against (19|20)\.[0-9]+ to 20\.[0-9]+ ms on the other 11 nights)"}},
        // Two such nights: neither hides the other.
        OddCase{"TwoSlowNights",
                {"delay=DIO_StreamFrame:10", 0, "", 0, 16, 200, 1, 1, 0, 1, 1, 0, {4, 12}, "", 1.5},
                {R"(night04\.jsonl stands out: DIO_StreamFrame median 1[45]\.[0-9]+ ms against (9|10)\.[0-9]+ to 10\.[0-9]+ ms on the other 14 nights)",
                 R"(night12\.jsonl stands out: DIO_StreamFrame median 1[45]\.[0-9]+ ms against (9|10)\.[0-9]+ to 10\.[0-9]+ ms on the other 14 nights)"}},
        OddCase{"AFasterLastNight",
                {"delay=DIO_StreamFrame:10", 0, "", 0, 12, 200, 1, 1, 0, 1, 1, 0, {12}, "", 0.7},
                {R"(night12\.jsonl stands out: DIO_StreamFrame median [67]\.[0-9]+ ms against (9|10)\.[0-9]+ to 10\.[0-9]+ ms on the other 11 nights)"}},
        // The machine slower that night: its probe stands out with the
        // times.
        OddCase{"AMachineSlowerOneNight",
                {"delay=DIO_StreamFrame:10", 0, "", 0, 12, 200, 1, 1, 0, 1, 1, 0, {6}, "", 1, 1.5},
                {R"(night06\.jsonl stands out: DIO_StreamFrame median 1[45]\.[0-9]+ ms against .* on the other 11 nights; machine probe [0-9.]+ ms against [0-9.]+ to [0-9.]+ ms on the other 11 nights; the machine probe stood out with it: the machine's, not the board's)"}},
        // Beyond chance among nights that do not move, but within what
        // nights of one setting differ by.
        OddCase{"ANightSlowerWithinFivePercent",
                {"delay=DIO_StreamFrame:10", 0, "", 0, 12, 200, 1, 1, 0, 1, 1, 0, {7}, "", 1.03, 1, 0}, {}},
        // A night too short for an interval of its own: its time is no
        // clear outlier, however far it lies.
        OddCase{"ANightTooShortForAnInterval",
                {"delay=DIO_StreamFrame:10", 0, "", 0, 12, 200, 1, 1, 0, 1, 1, 0, {7}, "", 1.5, 1, 0.01, 20}, {}},
        // Another call's step cuts that call's nights alone: the frame's
        // odd night before it is still held against all the others.
        OddCase{"BeforeAnotherCallsStep",
                {"delay=DIO_StreamFrame:10;delay=DIO_StreamOpen:2", 4, "delay=DIO_StreamFrame:10;delay=DIO_StreamOpen:3",
                 0, 12, 200, 1, 1, 0, 1, 1, 0, {2}, "delay=DIO_StreamFrame:15;delay=DIO_StreamOpen:2"},
                {R"(night02\.jsonl stands out: DIO_StreamFrame median 1[45]\.[0-9]+ ms against .* on the other 11 nights)"}},
        OddCase{"AStepIsNoOddNight", {"delay=DIO_StreamFrame:10", 9, "delay=DIO_StreamFrame:13", 0, 16}, {}},
        OddCase{"TooFewNights", {"delay=DIO_StreamFrame:10", 0, "", 0, 5, 200, 1, 1, 0, 1, 1, 0, {3}, "", 1.5}, {}}),
    [](const testing::TestParamInfo<OddCase>& info) { return std::string(info.param.label); });

// How the changes are found is said when asked, and not for a folder that
// holds no night.
TEST(History, ExplainsHowOnlyWhenAskedAndThereAreNights)
{
    const std::string folder = Folder({"delay=DIO_StreamFrame:2", 0, "", 0, 6}, "explained");
    const std::string empty = TempFile("no-nights");
    std::filesystem::remove_all(empty);
    std::filesystem::create_directories(empty);
    for (const auto& [path, explain, said] : {std::tuple{folder, false, false}, std::tuple{folder, true, true},
                                              std::tuple{empty, true, false}}) {
        std::vector<std::string> args{"history", path};
        if (explain)
            args.push_back("--explain");
        const process::Result r = RunRunner("", args);
        EXPECT_EQ(r.exitCode, path == empty ? 65 : 0) << r.err;
        EXPECT_EQ(Contains(r.out, "\nhow: The runs are ordered by their start"), said) << path << " " << explain << "\n" << r.out;
    }
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(empty);
}
namespace {

// A night's end record (its last line) with its histograms ("times", most
// of the line) edited: the first `from` after "times" becomes `to`.
struct EndEdit {
    const char* label;
    std::string from, to;
    /// Why the night is left out; empty: it is read.
    std::string why;
    friend void PrintTo(const EndEdit& e, std::ostream* os) { *os << e.label; }
};

class EditedEnds : public testing::TestWithParam<EndEdit> {};

}  // namespace

// A history reads each night's end record without parsing its histograms,
// which it does not use, but still takes the line only as the JSON it must
// be: an end whose histograms are damaged is left out, named as a parser
// reading the whole line names it, and one that is sound is read.
TEST_P(EditedEnds, AreReadOrLeftOutAsTheWholeLineIs)
{
    const EndEdit& e = GetParam();
    const std::string folder = Folder({"delay=DIO_StreamFrame:2", 0, "", 0, 3, 50}, "edited-end");
    const std::string path = folder + "/night02.jsonl";
    std::string text = process::ReadFile(path);
    const std::size_t lastLine = text.rfind('\n', text.size() - 2) + 1;
    const std::size_t times = text.find("\"times\":", lastLine);
    ASSERT_NE(times, std::string::npos) << "the end record holds its histograms";
    const std::size_t at = text.find(e.from, times);
    ASSERT_NE(at, std::string::npos) << e.from;
    text.replace(at, e.from.size(), e.to);
    {
        std::ofstream edited(path, std::ios::binary | std::ios::trunc);
        edited << text;
    }
    const process::Result r = RunRunner("", {"history", folder});
    if (e.why.empty()) {
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(Contains(r.out, ": 3 nights")) << r.out;
    } else {
        EXPECT_EQ(r.exitCode, 65) << r.out;
        // The path as the system spells it.
        EXPECT_TRUE(Contains(r.err, "stream-test: left out '") && Contains(r.err, "night02.jsonl': " + e.why)) << r.err;
    }
    std::filesystem::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, EditedEnds,
    testing::Values(EndEdit{"ABinCutShort", "]]", "]", "its last line is not a JSON record"},
                    EndEdit{"ACountThatIsNaN", ",1]", ",NaN]", "its last line is not a JSON record"},
                    EndEdit{"ANumberTooLargeForADouble", ",1]", ",1e999]", "its last line is not a JSON record"},
                    EndEdit{"ANumberWithALeadingZero", ",1]", ",01]", "its last line is not a JSON record"},
                    EndEdit{"APointWithNoDigitsAfterIt", ",1]", ",1.]", "its last line is not a JSON record"},
                    EndEdit{"AnExponentWithNoDigits", ",1]", ",1e]", "its last line is not a JSON record"},
                    EndEdit{"AMinusAlone", ",1]", ",-]", "its last line is not a JSON record"},
                    EndEdit{"ANameNotEnded", "\"bins_per_octave\"", "\"bins_per_octave", "its last line is not a JSON record"},
                    EndEdit{"AControlCharacterInAName", "bins_per", "bins\x01per", "its last line is not a JSON record"},
                    EndEdit{"AnEscapeThatIsNone", "bins_per", "bins\\qper", "its last line is not a JSON record"},
                    EndEdit{"ALoneSurrogateInAName", "bins_per", "bins\\ud800per", "its last line is not a JSON record"},
                    EndEdit{"ABrokenCharacterInAName", "bins_per", "bins\xff" "per", "its last line is not a JSON record"},
                    EndEdit{"TextAfterTheRecord", "}}\n", "}}x\n", "its last line is not a JSON record"},
                    EndEdit{"NestingTooDeep", ",1]", ",[[[[[[[[1]]]]]]]]]",
                            "its last line: the line nests deeper than any record"},
                    EndEdit{"ANameBeyondAscii", "bins_per", "bins\xc3\xa9per", ""},
                    EndEdit{"EscapesAndSpaces", "\"bins_per_octave\":", " \"bins\\u005fper\\toctave\" : ", ""}),
    [](const testing::TestParamInfo<EndEdit>& info) { return std::string(info.param.label); });
