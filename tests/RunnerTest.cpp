// The console runner as a separate process against the simulated library.
#include "Process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <thread>
#endif

using Lines = std::vector<std::string>;

namespace {

process::Result RunRunner(const std::string& scenario, const std::vector<std::string>& args = {})
{
    // A fixed UTF-8 locale, so the board name's conversion is the same on
    // every machine; Windows uses its ANSI code page whatever this says.
    return process::Run(process::Sibling("stream-test"), args, {{"TRESKO_SIM", scenario}, {"LC_ALL", "C.UTF-8"}});
}

Lines WithStreamResults(const std::string& identity, const std::string& clocks, const std::string& open,
                        const std::string& frame, const std::string& close)
{
    return {"QueryDeviceInfo\u2026",
            identity,
            "",
            "DIO_StreamSetClocks\u2026",
            clocks,
            "",
            "DIO_StreamOpen\u2026",
            open,
            "",
            "DIO_StreamFrame\u2026",
            frame,
            "",
            "DIO_StreamClose\u2026",
            close,
            ""};
}

const std::string kSimulatedIdentity = "OK: [0] = 800E: PX-4471 (simulated)";

// A file of this test's own, so that tests running side by side never share
// one.
std::string TempFile(const std::string& what)
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name() + "-" + what;
    std::replace(name.begin(), name.end(), '/', '_');
    const std::string path = testing::TempDir() + name;
    std::remove(path.c_str());
    return path;
}

}  // namespace

TEST(StreamTestRunner, FullPassPrintsTheFifteenLinesAndExitsZero)
{
    const process::Result r = RunRunner("");
    EXPECT_EQ(r.OutLines(), WithStreamResults(kSimulatedIdentity, "OK!", "OK!", "OK!", "OK!"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
}

TEST(StreamTestRunner, PassesTheFixedArgumentsToTheLibrary)
{
    const std::string journal = TempFile("runner-journal.txt");
    std::remove(journal.c_str());
    ASSERT_EQ(RunRunner("journal=" + journal).exitCode, 0);
    EXPECT_EQ(process::SplitLines(process::ReadFile(journal)),
              (Lines{
                  "ResolveDeviceIndex selector=0xFFFFFFFE -> 0",
                  "QueryDeviceInfo index=0 productId=set nameSize=260 name=set reserved1=null reserved2=null -> 0",
                  "DIO_ConfigureEx index=0 settingA=0x08 block=FF FF FF FF settingB=0x00 -> 0",
                  "DIO_StreamSetClocks index=0 first=0 second=65536 -> 0",
                  "DIO_StreamOpen index=0 flag=0 -> 0",
                  "DIO_StreamFrame index=0 count=65536 samples=ramp counter=0 -> 0",
                  "DIO_StreamClose index=0 -> 0",
              }));
    std::remove(journal.c_str());
}

struct RunnerCase {
    const char* label;
    std::string scenario;
    Lines lines;
    int exitCode;
    friend void PrintTo(const RunnerCase& c, std::ostream* os) { *os << c.label; }
};

class RunnerScenario : public testing::TestWithParam<RunnerCase> {};

TEST_P(RunnerScenario, PrintsTheLogAndExitsWithItsStatus)
{
    const process::Result r = RunRunner(GetParam().scenario);
    EXPECT_EQ(r.OutLines(), GetParam().lines);
    EXPECT_EQ(r.exitCode, GetParam().exitCode);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, RunnerScenario,
    testing::Values(
        RunnerCase{"NoBoard", "board=none", {"No device found with diFirst, exiting."}, 2},
        RunnerCase{"AnotherModel",
                   "product=800F",
                   {"QueryDeviceInfo\u2026", "OK: [0] = 800F: PX-4471 (simulated)",
                    "Expecting 800E: PX-4471, exiting."},
                   2},
        RunnerCase{"FailingFrame", "fail=DIO_StreamFrame:7",
                   WithStreamResults(kSimulatedIdentity, "OK!", "OK!", "Error 7.", "OK!"), 1},
        RunnerCase{"FailingQuery", "fail=QueryDeviceInfo:5",
                   WithStreamResults("Error 5", "OK!", "OK!", "OK!", "OK!"), 1},
        // Once open fails, the board refuses the frame and close as well.
        RunnerCase{"FailingOpen", "fail=DIO_StreamOpen:31",
                   WithStreamResults(kSimulatedIdentity, "OK!", "Error 31.", "Error 5023.", "Error 5023."), 1},
        RunnerCase{"FailingConfiguration", "fail=DIO_ConfigureEx:3",
                   WithStreamResults(kSimulatedIdentity, "OK!", "OK!", "OK!", "OK!"), 0},
        RunnerCase{"Index31", "board=31",
                   WithStreamResults("OK: [31] = 800E: PX-4471 (simulated)", "OK!", "OK!", "OK!", "OK!"), 0},
        RunnerCase{"EmptyName", "namesize=0", WithStreamResults("OK: [0] = 800E: ", "OK!", "OK!", "OK!", "OK!"),
                   0},
        // A misbehaving library: every call fails, or the name fills the
        // buffer without a NUL, or its reported size runs past the buffer.
        RunnerCase{"EverythingFails", "fail=all:9",
                   WithStreamResults("Error 9", "Error 9.", "Error 9.", "Error 9.", "Error 9."), 1},
        RunnerCase{"NameFillsTheBuffer", "name=" + std::string(260, 'n'),
                   WithStreamResults("OK: [0] = 800E: " + std::string(260, 'n'), "OK!", "OK!", "OK!", "OK!"), 0},
        RunnerCase{"NameSizeBeyondTheBuffer", "name=" + std::string(260, 'n') + ";namesize=4294967295",
                   WithStreamResults("OK: [0] = 800E: " + std::string(260, 'n'), "OK!", "OK!", "OK!", "OK!"), 0}),
    [](const testing::TestParamInfo<RunnerCase>& info) { return std::string(info.param.label); });

TEST(StreamTestRunner, BoardNameIsConvertedFromTheSystemEncodingToUtf8)
{
#ifdef _WIN32
    // The Western European ANSI code page: E9 is e-acute.
    const process::Result r = RunRunner("namehex=436166E9");
#else
    const process::Result r = RunRunner("namehex=436166C3A9");
#endif
    ASSERT_GE(r.OutLines().size(), 2u);
    EXPECT_EQ(r.OutLines()[1], "OK: [0] = 800E: Caf\xC3\xA9");
}

TEST(StreamTestRunner, AMistypedScenarioIsReportedAndSimulatesNoBoard)
{
    const process::Result r = RunRunner("fial=DIO_StreamOpen:1");
    EXPECT_EQ(r.OutLines(), Lines{"No device found with diFirst, exiting."});
    EXPECT_NE(r.err.find("fial"), std::string::npos) << r.err;
    EXPECT_EQ(r.exitCode, 2);
}

TEST(StreamTestRunner, TimingsFollowTheLogOnStandardError)
{
    const process::Result r = RunRunner("", {"--timings"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.OutLines().size(), 15u);
    for (const char* name : {"ResolveDeviceIndex", "QueryDeviceInfo", "DIO_ConfigureEx", "DIO_StreamSetClocks",
                             "DIO_StreamOpen", "DIO_StreamFrame", "DIO_StreamClose", "frame transfer: 131072 bytes"})
        EXPECT_NE(r.err.find(name), std::string::npos) << name << " missing from:\n" << r.err;
}

TEST(StreamTestRunner, HelpNamesEveryOption)
{
    const process::Result help = RunRunner("", {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: stream-test"), std::string::npos);
    for (const char* option : {"--count", "--duration", "--fail-fast", "--json", "--verbose", "--timings", "--help"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

struct UsageCase {
    const char* label;
    std::vector<std::string> args;
    const char* named;  ///< what the message must name
    friend void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.label; }
};

class UsageError : public testing::TestWithParam<UsageCase> {};

TEST_P(UsageError, NamesTheOptionRunsNoPassAndExits64)
{
    const std::string journal = TempFile("usage-journal.txt");
    std::remove(journal.c_str());
    const process::Result bad = RunRunner("journal=" + journal, GetParam().args);
    EXPECT_EQ(bad.exitCode, 64);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find(GetParam().named), std::string::npos) << bad.err;
    EXPECT_EQ(process::ReadFile(journal), "") << "no library call is made";
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, UsageError,
    testing::Values(UsageCase{"NegativeCount", {"--count", "-1"}, "--count"},
                    UsageCase{"CountNotANumber", {"-n", "x"}, "--count"},
                    UsageCase{"CountMissing", {"--count"}, "--count"},
                    UsageCase{"DurationWithoutAUnitWeKnow", {"--duration", "5x"}, "--duration"},
                    UsageCase{"ZeroDuration", {"-t", "0s"}, "--duration"},
                    UsageCase{"ReportMissing", {"--json"}, "--json"},
                    UsageCase{"ReportCannotBeWritten", {"--json", "no-such-folder/r.json"}, "--json"},
                    UsageCase{"UnknownOption", {"--board"}, "--board"},
                    UsageCase{"StrayArgument", {"board"}, "board"}),
    [](const testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.label); });

// --- many passes --------------------------------------------------------------------

namespace {

nlohmann::json ReadJson(const std::string& text)
{
    return nlohmann::json::parse(text);  // throws, failing the test, on anything but valid JSON
}

// The numbers of the passes whose logs were printed under a heading.
std::vector<int> PrintedPasses(const process::Result& r)
{
    std::vector<int> passes;
    for (const std::string& line : r.OutLines()) {
        if (line.rfind("--- pass ", 0) == 0)
            passes.push_back(std::stoi(line.substr(9)));
    }
    return passes;
}

struct ExpectedFailure {
    std::string step;
    std::string text;
    int times;
    int first;
    int last;
};

struct SoakCase {
    const char* label;
    std::string scenario;
    std::vector<std::string> args;
    int exitCode;
    int passes;
    std::vector<ExpectedFailure> failures;
    std::vector<int> printed;  ///< passes after the first whose logs are printed
    int longestOkRun;
    friend void PrintTo(const SoakCase& c, std::ostream* os) { *os << c.label; }
};

class Soak : public testing::TestWithParam<SoakCase> {};

}  // namespace

TEST_P(Soak, CountsPlacesAndReportsTheFailures)
{
    const SoakCase& c = GetParam();
    const std::string reportPath = TempFile("soak-report.json");
    std::remove(reportPath.c_str());
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--json", reportPath});
    const process::Result r = RunRunner(c.scenario, args);

    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.err, "") << "nothing on standard error when it is not a terminal";
    EXPECT_EQ(PrintedPasses(r), c.printed);
    const std::vector<std::string> out = r.OutLines();
    const auto summaryStart = std::find_if(out.begin(), out.end(), [&](const std::string& line) {
        return line.rfind("--- " + std::to_string(c.passes) + " pass", 0) == 0;
    });
    ASSERT_NE(summaryStart, out.end()) << "no summary for " << c.passes << " passes:\n" << r.out;
    for (const ExpectedFailure& f : c.failures) {
        const bool listed = std::any_of(summaryStart, out.end(), [&](const std::string& line) {
            return line.find(f.step) != std::string::npos && line.find(f.text) != std::string::npos &&
                   line.find(std::to_string(f.times) + (f.times == 1 ? " time " : " times ")) != std::string::npos;
        });
        EXPECT_TRUE(listed) << f.step << " " << f.text << " missing from:\n" << r.out;
    }

    const nlohmann::json report = ReadJson(process::ReadFile(reportPath));
    const nlohmann::json& summary = report.at("summary");
    EXPECT_EQ(summary.at("passes"), c.passes);
    EXPECT_EQ(report.at("passes").size(), static_cast<std::size_t>(c.passes));
    EXPECT_EQ(report.at("exit_status"), c.exitCode);
    EXPECT_EQ(report.at("interrupted"), false);
    ASSERT_EQ(summary.at("failures").size(), c.failures.size());
    std::set<int> failedPasses;
    for (std::size_t i = 0; i < c.failures.size(); ++i) {
        const nlohmann::json& got = summary.at("failures")[i];
        EXPECT_EQ(got.at("step"), c.failures[i].step);
        EXPECT_EQ(got.at("text"), c.failures[i].text);
        EXPECT_EQ(got.at("times"), c.failures[i].times);
        EXPECT_EQ(got.at("first_pass"), c.failures[i].first);
        EXPECT_EQ(got.at("last_pass"), c.failures[i].last);
    }
    for (const nlohmann::json& pass : report.at("passes")) {
        if (pass.at("outcome") != "ok")
            failedPasses.insert(pass.at("pass").get<int>());
    }
    EXPECT_EQ(summary.at("failed"), failedPasses.size());
    if (c.longestOkRun == 0)
        EXPECT_TRUE(summary.at("longest_ok_run").is_null());
    else
        EXPECT_EQ(summary.at("longest_ok_run").at("passes"), c.longestOkRun);
    EXPECT_EQ(report.at("board").at("name"), "PX-4471 (simulated)");
    EXPECT_EQ(report.at("passes")[0].at("calls")[0].at("call"), "ResolveDeviceIndex");
    std::remove(reportPath.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, Soak,
    testing::Values(
        SoakCase{"AllOk", "", {"-n", "4"}, 0, 4, {}, {}, 4},
        SoakCase{"EveryOtherFrameFails", "fail=DIO_StreamFrame:7:every=2", {"-n", "6"}, 1, 6,
                 {{"DIO_StreamFrame", "Error 7.", 3, 2, 6}}, {2, 4, 6}, 1},
        SoakCase{"TwoFaultsAtKnownPasses", "fail=DIO_StreamFrame:7:call=3;fail=DIO_StreamClose:9:call=5",
                 {"--count", "6"}, 1, 6,
                 {{"DIO_StreamFrame", "Error 7.", 1, 3, 3}, {"DIO_StreamClose", "Error 9.", 1, 5, 5}}, {3, 5}, 2},
        // Once open fails, the board refuses the frame and the close too.
        SoakCase{"OpenFailsOnce", "fail=DIO_StreamOpen:31:call=2", {"-n", "3"}, 1, 3,
                 {{"DIO_StreamOpen", "Error 31.", 1, 2, 2},
                  {"DIO_StreamFrame", "Error 5023.", 1, 2, 2},
                  {"DIO_StreamClose", "Error 5023.", 1, 2, 2}},
                 {2}, 1},
        SoakCase{"TheBoardGoesAway", "fail=ResolveDeviceIndex:4294967295:call=4", {"-n", "5"}, 1, 5,
                 {{"ResolveDeviceIndex", "no board (4294967295)", 1, 4, 4}}, {4}, 3},
        SoakCase{"FailFastStopsAtTheFirst", "fail=DIO_StreamFrame:7:every=2", {"-n", "6", "--fail-fast"}, 1, 2,
                 {{"DIO_StreamFrame", "Error 7.", 1, 2, 2}}, {2}, 1},
        SoakCase{"VerbosePrintsEveryPass", "fail=DIO_StreamFrame:7:call=2", {"-n", "3", "-v"}, 1, 3,
                 {{"DIO_StreamFrame", "Error 7.", 1, 2, 2}}, {2, 3}, 1}),
    [](const testing::TestParamInfo<SoakCase>& info) { return std::string(info.param.label); });

TEST(StreamTestRunner, AFirstPassThatEndsEarlyStopsTheSoak)
{
    const process::Result r = RunRunner("board=none", {"-n", "5"});
    EXPECT_EQ(r.exitCode, 2);
    ASSERT_FALSE(r.OutLines().empty());
    EXPECT_EQ(r.OutLines().front(), "No device found with diFirst, exiting.");
    EXPECT_NE(r.out.find("--- 1 pass: 0 OK, 1 failed; stopped: the first pass ended early ---"), std::string::npos)
        << r.out;
}

TEST(StreamTestRunner, OnePassPrintsExactlyWhatThePlainPassPrints)
{
    for (const std::string scenario : {"", "board=none", "product=800F", "fail=DIO_StreamFrame:7"}) {
        const process::Result plain = RunRunner(scenario);
        const process::Result counted = RunRunner(scenario, {"--count", "1"});
        EXPECT_EQ(counted.out, plain.out) << scenario;
        EXPECT_EQ(counted.exitCode, plain.exitCode) << scenario;
        EXPECT_EQ(counted.err, "") << scenario;
    }
}

TEST(StreamTestRunner, ADurationEndsTheSoak)
{
    const process::Result r = RunRunner("", {"--count", "0", "--duration", "200ms"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find(" OK, 0 failed ---"), std::string::npos) << r.out;
}

TEST(StreamTestRunner, AReportOnStandardOutputSendsTheLogToStandardError)
{
    const process::Result r = RunRunner("fail=DIO_StreamFrame:7:call=2", {"-n", "2", "--json", "-"});
    EXPECT_EQ(r.exitCode, 1);
    const nlohmann::json report = ReadJson(r.out);
    EXPECT_EQ(report.at("summary").at("failed"), 1);
    EXPECT_NE(r.err.find("QueryDeviceInfo\u2026"), std::string::npos);
    EXPECT_NE(r.err.find("--- 2 passes: 1 OK, 1 failed ---"), std::string::npos);
}

TEST(StreamTestRunner, ABoardNameThatIsNotValidTextStillGivesValidJson)
{
    const std::string reportPath = TempFile("odd-name-report.json");
    const process::Result r = RunRunner("namehex=41FFFE80C3", {"--json", reportPath});
    EXPECT_EQ(r.exitCode, 0);
    const nlohmann::json report = ReadJson(process::ReadFile(reportPath));
    const std::string name = report.at("board").at("name");
    EXPECT_EQ(name.substr(0, 1), "A");
    EXPECT_GT(name.size(), 1u);
    std::remove(reportPath.c_str());
}

#ifndef _WIN32

namespace {

std::vector<std::string> JournalLines(const std::string& path)
{
    return process::SplitLines(process::ReadFile(path));
}

}  // namespace

TEST(StreamTestRunner, CtrlCLetsThePassUnderWayEndThenSummarisesAndExits130)
{
    const std::string journal = TempFile("interrupt-journal.txt");
    const std::string reportPath = TempFile("interrupt-report.json");
    std::remove(journal.c_str());
    std::remove(reportPath.c_str());
    process::Background runner(process::Sibling("stream-test"), {"--count", "0", "--json", reportPath},
                               {{"TRESKO_SIM", "delay=DIO_StreamFrame:400;journal=" + journal}, {"LC_ALL", "C.UTF-8"}});
    // Wait until the second pass is inside its slow frame call.
    for (int i = 0; i < 1000; ++i) {
        const std::vector<std::string> lines = JournalLines(journal);
        const auto opens = std::count_if(lines.begin(), lines.end(),
                                         [](const std::string& l) { return l.rfind("DIO_StreamOpen ", 0) == 0; });
        if (opens == 2)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    runner.Signal(SIGINT);
    const process::Result r = runner.Wait();

    EXPECT_EQ(r.exitCode, 130);
    const std::vector<std::string> lines = JournalLines(journal);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("DIO_StreamClose index=0 -> 0", 0), 0u) << "the stream was left open";
    EXPECT_NE(r.out.find("interrupted after 2 passes"), std::string::npos) << r.out;
    const nlohmann::json report = ReadJson(process::ReadFile(reportPath));
    EXPECT_EQ(report.at("interrupted"), true);
    EXPECT_EQ(report.at("exit_status"), 130);
    EXPECT_EQ(report.at("passes").size(), 2u);
    std::remove(journal.c_str());
    std::remove(reportPath.c_str());
}

TEST(StreamTestRunner, OnATerminalAStatusLineIsRewrittenInPlace)
{
    process::Background runner(process::Sibling("stream-test"), {"--count", "40"},
                               {{"TRESKO_SIM", "delay=DIO_StreamFrame:20"}, {"LC_ALL", "C.UTF-8"}},
                               /*stderrToTerminal=*/true);
    const process::Result r = runner.Wait();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.err.find("\rpass "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" of 40, 0 failed, frame "), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("\r"), std::string::npos) << "the status line stays off standard output";
}

#endif
