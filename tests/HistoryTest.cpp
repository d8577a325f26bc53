// Many nights: series of nights of the simulated board (in a time of their
// own) with a change at a known night, or none, read as a user would with
// `stream-test history`.
#include "History.h"
#include "RunnerProcess.h"
#include "VirtualNight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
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
        // A new system and processor with a step in the frame's time.
        Case{"ANewMachineThatIsSlower",
             {"delay=DIO_StreamFrame:10", 8, "delay=DIO_StreamFrame:13", 0, 16, 200, 1, 1, 0, 1, 1, 8},
             {R"(from night08\.jsonl .* on: DIO_StreamFrame median 1\.[23][0-9] times slower .*; the system changed that night: Windows 10\.0 \(build 19045\) → Windows 10\.0 \(build 22631\); the processor changed that night: Intel\(R\) Core\(TM\) i5-8500, 6 logical cores → AMD Ryzen 5 5600, 6 logical cores)",
              R"(from night08\.jsonl .* on: DIO_StreamFrame p99 .*; the system changed that night: .*)"}},
        Case{"TooFewNightsToTell", {"delay=DIO_StreamFrame:10", 3, "delay=DIO_StreamFrame:13", 0, 5}, {}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

// With --all-calls, each night's line gives every call's median and 99th
// percentile, not only the frame's.
TEST(History, GivesEveryCallsTimesWithAllCalls)
{
    const std::string folder = Folder({"delay=DIO_StreamFrame:2", 0, "", 0, 6}, "all-calls");
    for (const bool all : {false, true}) {
        std::vector<std::string> args{"history", folder};
        if (all)
            args.push_back("--all-calls");
        const process::Result r = RunRunner("", args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::size_t headings = 0, nights = 0, widest = 0;
        for (const std::string& line : r.OutLines()) {
            if (line.rfind("  start ", 0) == 0) {
                ++headings;
                for (const tresko::Function call : tresko::kFunctions)
                    EXPECT_EQ(Contains(line, std::string(tresko::Name(call)) + " median / p99 ms"),
                              all || call == tresko::Function::DIO_StreamFrame)
                        << line;
            }
            if (std::regex_search(line, std::regex(R"(night0[1-6]\.jsonl)"))) {
                ++nights;
                static const std::regex both(R"([0-9.]+ / [0-9.]+)");
                const auto pairs = std::distance(std::sregex_iterator(line.begin(), line.end(), both),
                                                 std::sregex_iterator());
                widest = std::max(widest, static_cast<std::size_t>(pairs));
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
