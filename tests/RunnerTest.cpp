// The console runner as a separate process against the simulated library.
#include "Junit.h"
#include "Options.h"
#include "RunnerProcess.h"
#include "VirtualNight.h"
#include "Setup.h"
#include "System.h"
#include "Version.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include "WindowProbe.h"

#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

using namespace runner_test;

namespace {

// Builds the log expected of a pass that goes through to its close, so that a case names just the
// five results that can differ. The index lookup and the configuration call have no lines here: a
// failing DIO_ConfigureEx leaves this log and the exit status 0 unchanged, as the
// FailingConfiguration case shows.
Lines WithStreamResults(const std::string& identity, const std::string& clocks, const std::string& open,
                        const std::string& frame, const std::string& close)
{
    // Each of the five steps takes three lines, its heading, its result and a blank one, which
    // makes the fifteen lines of a full pass. The headings end in a single ellipsis character, not
    // in three dots, and the comparison is exact.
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

// The bracketed number is the device index and 800E the product in hexadecimal. Cases that change
// the index, the product or the name spell out their own line instead of using this one.
const std::string kSimulatedIdentity = "OK: [0] = 800E: PX-4471 (simulated)";

// The numbers of the passes whose logs were printed under a heading.
std::vector<int> PrintedPasses(const std::string& out)
{
    // The first pass prints its log without a heading, so its number does not turn up here even
    // when it failed. Expected lists therefore start at pass 2 at the earliest.
    std::vector<int> passes;
    for (const std::string& line : process::SplitLines(out)) {
        // rfind with position 0 is a test for a prefix. The prefix is nine characters long, so
        // substr(9) starts at the number and stoi stops at the first character after the digits. A
        // summary headline such as "--- 4 passes: ..." does not match, because its number comes
        // first.
        if (line.rfind("--- pass ", 0) == 0)
            passes.push_back(std::stoi(line.substr(9)));
    }
    return passes;
}

}  // namespace

// --- one pass ---------------------------------------------------------------------

TEST(StreamTestRunner, FullPassPrintsTheFifteenLinesAndExitsZero)
{
    const process::Result r = RunRunner("");
    // Comparing the whole list checks the order and the blank lines along with the results. A line
    // too many or too few fails it as well.
    EXPECT_EQ(r.OutLines(), WithStreamResults(kSimulatedIdentity, "OK!", "OK!", "OK!", "OK!"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
}

TEST(StreamTestRunner, PassesTheFixedArgumentsToTheLibrary)
{
    // The journal key in the scenario has the simulated library write one line for each call it
    // receives. That shows the arguments, which the runner's own log does not print.
    const std::string journal = TempFile("runner-journal.txt");
    ASSERT_EQ(RunRunner("journal=" + journal).exitCode, 0);
    // Seven calls stand behind the five steps of the log: the lookup of the index comes first, and
    // the configuration sits between the query and the clocks. The list fixes that order, and also
    // that the index the lookup gave is passed on to each later call.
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
    std::vector<std::string> args{};
    // GoogleTest finds this by argument-dependent lookup and uses it when it shows the parameter.
    // Without it, it would print the bytes of the struct.
    friend void PrintTo(const RunnerCase& c, std::ostream* os) { *os << c.label; }
};

// Holds no state of its own. TEST_P and the instantiation have to name the same fixture class for
// the cases to reach the test body.
class RunnerScenario : public testing::TestWithParam<RunnerCase> {};

TEST_P(RunnerScenario, PrintsTheLogAndExitsWithItsStatus)
{
    const process::Result r = RunRunner(GetParam().scenario, GetParam().args);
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
        // Only the bits above the lowest 16 tell this one from the expected model.
        RunnerCase{"AnotherModelAbove16Bits",
                   "product=1800E",
                   {"QueryDeviceInfo\u2026", "OK: [0] = 1800E: PX-4471 (simulated)",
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
        // The name ends at its first NUL, whatever follows up to the size.
        RunnerCase{"NamePaddedWithNuls", "namehex=41420043440000;namesize=7",
                   WithStreamResults("OK: [0] = 800E: AB", "OK!", "OK!", "OK!", "OK!"), 0},
        // A misbehaving library: every call fails, or the name fills the
        // buffer without a NUL, or its reported size runs past the buffer.
        RunnerCase{"EverythingFails", "fail=all:9",
                   WithStreamResults("Error 9", "Error 9.", "Error 9.", "Error 9.", "Error 9."), 1},
        RunnerCase{"NameFillsTheBuffer", "name=" + std::string(260, 'n'),
                   WithStreamResults("OK: [0] = 800E: " + std::string(260, 'n'), "OK!", "OK!", "OK!", "OK!"), 0},
        RunnerCase{"NameSizeBeyondTheBuffer", "name=" + std::string(260, 'n') + ";namesize=4294967295",
                   WithStreamResults("OK: [0] = 800E: " + std::string(260, 'n'), "OK!", "OK!", "OK!", "OK!"), 0},
        // Several boards: the first, or the one --board names.
        RunnerCase{"TheFirstOfSeveral", "boards=3",
                   WithStreamResults("OK: [0] = 800E: PX-4471 (simulated #0)", "OK!", "OK!", "OK!", "OK!"), 0},
        RunnerCase{"TheBoardAnIndexNames", "boards=3",
                   WithStreamResults("OK: [2] = 800E: PX-4471 (simulated #2)", "OK!", "OK!", "OK!", "OK!"), 0,
                   {"--board", "2"}},
        RunnerCase{"AnIndexNoBoardHas", "boards=3", {"No device found with index 5, exiting."}, 2, {"--board", "5"}},
        RunnerCase{"TheOneBoardThatFails", "boards=2;1:fail=DIO_StreamFrame:7",
                   WithStreamResults("OK: [1] = 800E: PX-4471 (simulated #1)", "OK!", "OK!", "Error 7.", "OK!"), 1,
                   {"--board", "1"}},
        RunnerCase{"TheBoardBesideTheOneThatFails", "boards=2;1:fail=DIO_StreamFrame:7",
                   WithStreamResults("OK: [0] = 800E: PX-4471 (simulated #0)", "OK!", "OK!", "OK!", "OK!"), 0,
                   {"--board", "0"}},
        RunnerCase{"AnotherModelAtTheIndex", "boards=2;1:product=800F",
                   {"QueryDeviceInfo\u2026", "OK: [1] = 800F: PX-4471 (simulated #1)",
                    "Expecting 800E: PX-4471, exiting."},
                   2, {"--board", "1"}}),
    [](const testing::TestParamInfo<RunnerCase>& info) { return std::string(info.param.label); });

// --- the boards attached -----------------------------------------------------

namespace {

struct ListCase {
    const char* label;
    std::string scenario;
    Lines lines;
    int exitCode;
    friend void PrintTo(const ListCase& c, std::ostream* os) { *os << c.label; }
};

class Listing : public testing::TestWithParam<ListCase> {};

std::string ListLine(int index, const char* product, const char* model, const std::string& name)
{
    char head[32];
    std::snprintf(head, sizeof head, "%5d  %-8s %-9s ", index, product, model);
    return head + name;
}

const std::string kListHeading = "index  product  model     name";

Lines ThirtyTwoBoards()
{
    Lines lines{kListHeading};
    for (int i = 0; i < 32; ++i)
        lines.push_back(ListLine(i, "800E", "expected", "PX-4471 (simulated #" + std::to_string(i) + ")"));
    lines.push_back("32 boards found, 32 of the expected model (800E: PX-4471)");
    return lines;
}

}  // namespace

TEST_P(Listing, NamesEachBoardThatAnswersAndSaysHowManyWereFound)
{
    const process::Result r = RunRunner(GetParam().scenario, {"--list"});
    EXPECT_EQ(r.OutLines(), GetParam().lines);
    EXPECT_EQ(r.exitCode, GetParam().exitCode);
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Boards, Listing,
    testing::Values(
        ListCase{"None", "boards=0", {"no board found"}, 2},
        ListCase{"One", "",
                 {kListHeading, ListLine(0, "800E", "expected", "PX-4471 (simulated)"),
                  "1 board found, of the expected model (800E: PX-4471)"},
                 0},
        ListCase{"OneAtItsOwnIndexOfAnotherModel", "board=5;product=800F",
                 {kListHeading, ListLine(5, "800F", "other", "PX-4471 (simulated)"),
                  "1 board found, not of the expected model (800E: PX-4471)"},
                 0},
        // Board 2 answers the query with an error: no board, as far as
        // anyone can tell.
        ListCase{"AnotherModelAndOneThatAnswersWithAnError", "boards=3;1:product=800F;2:fail=QueryDeviceInfo:9",
                 {kListHeading, ListLine(0, "800E", "expected", "PX-4471 (simulated #0)"),
                  ListLine(1, "800F", "other", "PX-4471 (simulated #1)"),
                  "2 boards found, 1 of the expected model (800E: PX-4471)"},
                 0},
        ListCase{"ThirtyTwo", "boards=32", ThirtyTwoBoards(), 0}),
    [](const testing::TestParamInfo<ListCase>& info) { return std::string(info.param.label); });

TEST(StreamTestRunner, ListsTheBoardsAsJsonToAFileOrToStandardOutput)
{
    const json expected = json::parse(R"j({"boards":[)j"
                                      R"j({"index":0,"product_id":"800E","name":"PX-4471 (simulated #0)","expected_model":true},)j"
                                      R"j({"index":1,"product_id":"800F","name":"PX-4471 (simulated #1)","expected_model":false}]})j");
    const std::string path = TempFile("boards.json");
    const process::Result toFile = RunRunner("boards=2;1:product=800F", {"--list", "--json", path});
    EXPECT_EQ(toFile.exitCode, 0) << toFile.err;
    EXPECT_EQ(json::parse(process::ReadFile(path)), expected);
    EXPECT_EQ(toFile.OutLines().size(), 4u) << "the list is printed as well";

    const process::Result toOutput = RunRunner("boards=2;1:product=800F", {"--list", "--json", "-"});
    EXPECT_EQ(toOutput.exitCode, 0) << toOutput.err;
    EXPECT_EQ(json::parse(toOutput.out), expected);
    EXPECT_TRUE(Contains(toOutput.err, "2 boards found")) << "the list goes to standard error";

    const process::Result none = RunRunner("boards=0", {"--list", "--json", path});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_EQ(json::parse(process::ReadFile(path)), json::parse(R"({"boards":[]})"));
    std::remove(path.c_str());
}

// The listing asks each device index once, 0 to 31, and its JSON keeps a
// board's name as the list shows it, not escaped.
TEST(StreamTestRunner, ListingAsksEachIndexOnceAndKeepsANameAsItIs)
{
    const std::string journal = TempFile("list-journal.txt"), path = TempFile("named-boards.json");
    const process::Result r = RunRunner("boards=2;1:namehex=4BC3A9;journal=" + journal, {"--list", "--json", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Lines asked, expected;
    for (const std::string& line : process::SplitLines(process::ReadFile(journal)))
        asked.push_back(line.substr(0, line.find(" productId=")));
    for (int index = 0; index < 32; ++index)
        expected.push_back("QueryDeviceInfo index=" + std::to_string(index));
    EXPECT_EQ(asked, expected);
    const std::string text = process::ReadFile(path);
    EXPECT_FALSE(Contains(text, "\\u")) << text;
    const std::string name = json::parse(text).at("boards").at(1).at("name");
    const Lines listed = r.OutLines();
    ASSERT_GE(listed.size(), 3u) << r.out;
    EXPECT_TRUE(listed[2].ends_with("  other     " + name) || listed[2].ends_with(" expected  " + name)) << listed[2];
    std::remove(journal.c_str());
    std::remove(path.c_str());
}

// With no timeout, a slow query is waited for, as a run waits for a slow call.
TEST(StreamTestRunner, ListingWaitsForASlowQueryWithNoTimeout)
{
    const process::Result waited = RunRunner("boards=2;delay=QueryDeviceInfo:20", {"--list", "--timeout", "0"});
    EXPECT_EQ(waited.exitCode, 0) << waited.err;
    EXPECT_TRUE(Contains(waited.out, "2 boards found")) << waited.out;
}

namespace {

struct CutShortListCase {
    const char* label;
    std::string scenario;
    std::vector<std::string> args;
    /// The boards found before the query that ended it.
    json boards;
    Lines lines;
    int index;  ///< the index asked when it ended
    std::string endedBy;
    std::string fault;  ///< what standard error says of it, from its start
    int exitCode;
    friend void PrintTo(const CutShortListCase& c, std::ostream* os) { *os << c.label; }
};

class CutShortListing : public testing::TestWithParam<CutShortListCase> {};

json Listed(int index, const char* product, bool expected)
{
    return {{"index", index},
            {"product_id", product},
            {"name", "PX-4471 (simulated #" + std::to_string(index) + ")"},
            {"expected_model", expected}};
}

}  // namespace

// A query that crashes or does not return ends the listing as it ends a
// run, but not before the boards found up to it are shown and written: then
// the fault, naming the index asked, with its status. The JSON is one whole
// document that says where and why the listing was cut short.
TEST_P(CutShortListing, ShowsTheBoardsFoundBeforeTheFaultThenTheFault)
{
    const CutShortListCase& c = GetParam();
    std::vector<std::string> list{"--list"};
    list.insert(list.end(), c.args.begin(), c.args.end());
    const auto checkFault = [&](const std::string& err) {
        const Lines lines = process::SplitLines(err);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back().rfind("stream-test: " + c.fault, 0), 0u) << err;
    };
    const auto checkJson = [&](const std::string& text) {
        const json document = json::parse(text);
        EXPECT_EQ(document.at("boards"), c.boards);
        const json& cut = document.at("cut_short");
        EXPECT_EQ(cut.at("index"), c.index);
        EXPECT_EQ(cut.at("call"), "QueryDeviceInfo");
        EXPECT_EQ(cut.at("ended_by"), c.endedBy);
        EXPECT_EQ(cut.at("message").get<std::string>().rfind(c.fault, 0), 0u) << cut;
        EXPECT_EQ(document.size(), 2u) << document;
    };

    const process::Result printed = RunRunner(c.scenario, list);
    EXPECT_EQ(printed.exitCode, c.exitCode);
    EXPECT_EQ(printed.OutLines(), c.lines);
    checkFault(printed.err);

    std::vector<std::string> toOutput = list;
    toOutput.insert(toOutput.end(), {"--json", "-"});
    const process::Result onOutput = RunRunner(c.scenario, toOutput);
    EXPECT_EQ(onOutput.exitCode, c.exitCode);
    checkJson(onOutput.out);
    Lines shown = process::SplitLines(onOutput.err);
    ASSERT_EQ(shown.size(), c.lines.size() + 1) << onOutput.err;
    checkFault(onOutput.err);
    shown.pop_back();
    EXPECT_EQ(shown, c.lines) << "the list on standard error, before the fault";

    const std::string path = TempFile("cut-short-boards.json");
    std::vector<std::string> toFile = list;
    toFile.insert(toFile.end(), {"--json", path});
    const process::Result inFile = RunRunner(c.scenario, toFile);
    EXPECT_EQ(inFile.exitCode, c.exitCode);
    EXPECT_EQ(inFile.OutLines(), c.lines);
    checkFault(inFile.err);
    checkJson(process::ReadFile(path));
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CutShortListing,
    testing::Values(
        CutShortListCase{"CrashAtTheThirdIndex", "boards=3;2:crash=QueryDeviceInfo", {},
                         json::array({Listed(0, "800E", true), Listed(1, "800E", true)}),
                         {kListHeading, ListLine(0, "800E", "expected", "PX-4471 (simulated #0)"),
                          ListLine(1, "800E", "expected", "PX-4471 (simulated #1)"),
                          "2 boards found before index 2, 2 of the expected model (800E: PX-4471)"},
                         2, "library-crashed", "QueryDeviceInfo, asked about the board at index 2, crashed: ", 4},
        CutShortListCase{"CrashAfterOneOfAnotherModel", "boards=3;0:product=800F;1:crash=QueryDeviceInfo", {},
                         json::array({Listed(0, "800F", false)}),
                         {kListHeading, ListLine(0, "800F", "other", "PX-4471 (simulated #0)"),
                          "1 board found before index 1, not of the expected model (800E: PX-4471)"},
                         1, "library-crashed", "QueryDeviceInfo, asked about the board at index 1, crashed: ", 4},
        CutShortListCase{"CrashAtTheFirstIndex", "boards=3;0:crash=QueryDeviceInfo", {}, json::array(),
                         {"no board found before index 0"}, 0, "library-crashed",
                         "QueryDeviceInfo, asked about the board at index 0, crashed: ", 4},
        CutShortListCase{"HangAtTheThirdIndex", "boards=3;2:hang=QueryDeviceInfo", {"--timeout", "300ms"},
                         json::array({Listed(0, "800E", true), Listed(1, "800E", true)}),
                         {kListHeading, ListLine(0, "800E", "expected", "PX-4471 (simulated #0)"),
                          ListLine(1, "800E", "expected", "PX-4471 (simulated #1)"),
                          "2 boards found before index 2, 2 of the expected model (800E: PX-4471)"},
                         2, "library-hung",
                         "QueryDeviceInfo, asked about the board at index 2, did not return within 0.3 s", 3}),
    [](const testing::TestParamInfo<CutShortListCase>& info) { return std::string(info.param.label); });

// --- the run as JUnit XML, for a CI server -------------------------------------

namespace {

struct JunitCase {
    const char* label;
    std::string scenario;
    std::vector<std::string> args;
    /// The test suite's name, after "stream-test on HOST, board ".
    std::string board;
    /// The cases that did not pass, with their outcome, type and message
    /// (a pattern): "DIO_StreamFrame failure failed failed in 3 of 10 ...".
    std::vector<std::string> notPassed;
    /// A line each way of failing of the first of them gives.
    Lines firstText{};
    /// The configuration's case, skipped since nothing checks its result:
    /// its message (a pattern); empty where it is not skipped.
    std::string configure = R"(DIO_ConfigureEx returned non-zero in 0 of [0-9]+ pass(es)? \(not checked\))";
    friend void PrintTo(const JunitCase& c, std::ostream* os) { *os << c.label; }
};

class AsJunit : public testing::TestWithParam<JunitCase> {};

}  // namespace

TEST_P(AsJunit, EachCallIsATestCaseAndSoIsTheRunsEnding)
{
    const JunitCase& c = GetParam();
    const std::string path = TempFile("run.xml"), report = TempFile("run.jsonl");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--junit", path, "--json", report});
    const process::Result r = RunRunner(c.scenario, args);
    const Junit junit = Junit::Read(path);
    const json end = Report::Read(report).End();

    ASSERT_EQ(junit.cases.size(), 8u);
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(junit.cases[i].name, tresko::Name(tresko::kFunctions[i]));
        EXPECT_EQ(junit.cases[i].classname, "stream-test.calls");
    }
    EXPECT_EQ(junit.cases[7].name, "ending");
    EXPECT_TRUE(std::regex_match(junit.suite.at("name"), std::regex("stream-test on .+, board " + c.board)))
        << junit.suite.at("name");
    Lines notPassed;
    int failures = 0, errors = 0, skipped = 0;
    for (const Junit::Case& test : junit.cases) {
        if (test.outcome.empty())
            continue;
        if (test.outcome == "skipped") {
            ++skipped;
            EXPECT_EQ(test.name, "DIO_ConfigureEx");
            EXPECT_TRUE(std::regex_match(test.message, std::regex(c.configure))) << test.message;
            continue;
        }
        notPassed.push_back(test.name + " " + test.outcome + " " + test.type + " " + test.message);
        (test.outcome == "failure" ? failures : errors) += 1;
    }
    ASSERT_EQ(notPassed.size(), c.notPassed.size()) << process::ReadFile(path);
    for (std::size_t i = 0; i < notPassed.size(); ++i)
        EXPECT_TRUE(std::regex_match(notPassed[i], std::regex(c.notPassed[i]))) << notPassed[i];
    if (!c.firstText.empty()) {
        const std::string first = notPassed[0].substr(0, notPassed[0].find(' '));
        EXPECT_EQ(process::SplitLines(junit.Of(first).text), c.firstText);
    }
    EXPECT_EQ(junit.suite.at("tests"), "8");
    EXPECT_EQ(junit.suite.at("failures"), std::to_string(failures));
    EXPECT_EQ(junit.suite.at("errors"), std::to_string(errors));
    EXPECT_EQ(skipped, c.configure.empty() ? 0 : 1) << "the configuration's case is skipped unless it ended the run";
    EXPECT_EQ(junit.suite.at("skipped"), std::to_string(skipped));
    // The same run as every view counts it.
    EXPECT_EQ(junit.properties.at("passes"), std::to_string(end.at("summary").at("passes").get<int>()));
    EXPECT_EQ(junit.properties.at("failed"), std::to_string(end.at("summary").at("failed").get<int>()));
    EXPECT_EQ(junit.properties.at("exit_status"), std::to_string(r.exitCode));
    EXPECT_EQ(junit.properties.at("ending"), end.at("ended_by"));
    EXPECT_TRUE(Contains(junit.output, "--- " + std::to_string(end.at("summary").at("passes").get<int>()) + " pass"))
        << "the summary is the suite's output";
    std::remove(path.c_str());
    std::remove(report.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Runs, AsJunit,
    testing::Values(
        JunitCase{"EveryPassOk", "", {"-n", "5"}, R"(\[0\] 800E: PX-4471 \(simulated\))", {}},
        JunitCase{"AFrameThatFailsNowAndThen",
                  "fail=DIO_StreamFrame:7:every=3;fail=DIO_StreamFrame:9:call=4",
                  {"-n", "10"},
                  ".*",
                  {R"(DIO_StreamFrame failure failed failed in 4 of 10 passes \(first pass 3, last pass 9\))"},
                  {"Error 7.  3 times (first pass 3, last pass 9)", "Error 9.  1 time (pass 4)"}},
        // A driver answering a new code every time: each is a way of
        // failing of its own; an open that fails leaves the stream shut.
        JunitCase{"NewCodesEveryTime",
                  "fail=DIO_StreamOpen:new",
                  {"-n", "3"},
                  ".*",
                  {R"(DIO_StreamOpen failure failed failed in 3 of 3 passes \(first pass 1, last pass 3\))",
                   R"(DIO_StreamFrame failure failed failed in 3 of 3 passes .*)",
                   R"(DIO_StreamClose failure failed failed in 3 of 3 passes .*)"},
                  {"Error 1000000.  1 time (pass 1)", "Error 1000001.  1 time (pass 2)",
                   "Error 1000002.  1 time (pass 3)"}},
        JunitCase{"ACrash",
                  "crash=DIO_StreamFrame:call=3",
                  {"-n", "10"},
                  ".*",
                  {"DIO_StreamFrame error crashed DIO_StreamFrame crashed in pass 3: .*",
                   "ending error crashed DIO_StreamFrame crashed in pass 3: .*"}},
        JunitCase{"AHang",
                  "hang=DIO_StreamOpen:call=2",
                  {"-n", "10", "--timeout", "300ms"},
                  ".*",
                  {"DIO_StreamOpen error hung DIO_StreamOpen did not return within 0.3 s in pass 2",
                   "ending error hung DIO_StreamOpen did not return within 0.3 s in pass 2"}},
        JunitCase{"NoBoard",
                  "board=none",
                  {"-n", "3"},
                  "none identified",
                  {R"(ResolveDeviceIndex failure failed failed in 1 of 1 pass \(pass 1\))",
                   "ending failure ended-early stopped: the first pass ended early"},
                  {},
                  R"(DIO_ConfigureEx was not called \(its result is not checked\))"},
        // A configuration that answers non-zero fails no pass, and its case
        // says how often; one that crashes is an error like any call's.
        JunitCase{"AConfigurationThatFails", "fail=DIO_ConfigureEx:9:every=2", {"-n", "5"}, ".*", {}, {},
                  R"(DIO_ConfigureEx returned non-zero in 2 of 5 passes \(not checked\))"},
        JunitCase{"AConfigurationThatCrashes",
                  "crash=DIO_ConfigureEx:call=2",
                  {"-n", "5"},
                  ".*",
                  {"DIO_ConfigureEx error crashed DIO_ConfigureEx crashed in pass 2: .*",
                   "ending error crashed DIO_ConfigureEx crashed in pass 2: .*"},
                  {},
                  ""},
        JunitCase{"TheBoardThatFailsBesideOthers",
                  "boards=3;1:fail=DIO_StreamSetClocks:3",
                  {"-n", "2", "--board", "1"},
                  R"(\[1\] 800E: PX-4471 \(simulated #1\))",
                  {R"(DIO_StreamSetClocks failure failed failed in 2 of 2 passes \(first pass 1, last pass 2\))"}},
        // A close that failed once, when the kinds kept apart were full of
        // the clock call's ever new codes: it still fails its case.
        JunitCase{"AFailureAmongTheKindsCountedTogether",
                  "fail=DIO_StreamSetClocks:new;fail=DIO_StreamClose:9:call=280",
                  {"-n", "300"},
                  ".*",
                  {"DIO_StreamSetClocks failure failed failed in at least 300 of 300 passes",
                   "DIO_StreamClose failure failed failed in at least 1 of 300 passes"}},
        // Control characters, which XML cannot hold, shown as the console
        // shows them.
        JunitCase{"ANameWithControlCharacters", "namehex=41071B42", {"-n", "2"},
                  R"(\[0\] 800E: A\\x07\\x1BB)", {}}),
    [](const testing::TestParamInfo<JunitCase>& info) { return std::string(info.param.label); });

// A driver answering a new code every call: the XML is as long after 900
// passes as after 300.
TEST(StreamTestRunner, TheJunitXmlIsBoundedWhateverTheDriverAnswers)
{
    std::vector<std::size_t> sizes;
    for (const char* passes : {"300", "900"}) {
        const std::string path = TempFile(std::string("new-codes-") + passes + ".xml");
        RunRunner("fail=all:new", {"-n", passes, "--junit", path});
        const Junit junit = Junit::Read(path);
        EXPECT_TRUE(Contains(junit.Of("DIO_StreamFrame").text,
                             "and later kinds of failure, of any call, counted together: "))
            << junit.Of("DIO_StreamFrame").text;
        sizes.push_back(process::ReadFile(path).size());
        std::remove(path.c_str());
    }
    EXPECT_LT(sizes[1], sizes[0] + sizes[0] / 100) << sizes[0] << " bytes after 300 passes, " << sizes[1] << " after 900";
}

TEST(StreamTestRunner, WritesTheJunitXmlToStandardOutputWithTheLogOnStandardError)
{
    const process::Result r = RunRunner("fail=DIO_StreamFrame:7", {"-n", "2", "--junit", "-"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out.rfind("<?xml ", 0), 0u) << r.out;
    EXPECT_TRUE(Contains(r.err, "--- 2 passes: 0 OK, 2 failed ---")) << r.err;
}

// Each case's time is what its calls took in all, in seconds, and the
// suite's and the ending's the run's; from figures made for the test.
TEST(Junit, GivesEachCaseItsTimeInSeconds)
{
    runner::RunFigures f;
    f.start = runner::TimePoint(std::chrono::hours(24 * 20454));
    f.end = f.start + std::chrono::milliseconds(90'500);
    f.setup.host = "bench-1";
    f.passes = f.ok = 2000;
    f.ending = runner::Ending{};
    f.calls[tresko::Index(tresko::Function::DIO_StreamOpen)] = runner::CallStats{2000, 0.01, 0.0105, 0.0105, 0.02, 0.02, std::nullopt};
    f.calls[tresko::Index(tresko::Function::DIO_StreamFrame)] = runner::CallStats{2000, 1.0, 1.25, 1.25, 3.0, 2.0, std::nullopt};
    const std::string path = TempFile("times.xml");
    {
        std::ofstream out(path, std::ios::binary);
        out << runner::JunitXml(f, false);
    }
    const Junit junit = Junit::Read(path);
    EXPECT_EQ(junit.suite.at("time"), "90.500");
    EXPECT_EQ(junit.Of("ending").time, "90.500");
    EXPECT_EQ(junit.Of("DIO_StreamFrame").time, "2.500") << "2000 frames of 1.25 ms";
    EXPECT_EQ(junit.Of("DIO_StreamOpen").time, "0.021") << "2000 opens of 0.0105 ms";
    EXPECT_EQ(junit.Of("ResolveDeviceIndex").time, "0.000") << "a call never made";
    std::remove(path.c_str());
}

// Each of 32 boards, named by its index, is the one its pass runs on.
TEST(StreamTestRunner, RunsOnEachOfThirtyTwoBoardsByItsIndex)
{
    for (int index = 0; index < 32; ++index) {
        const std::string board = std::to_string(index);
        const process::Result r = RunRunner("boards=32;" + board + ":fail=DIO_StreamOpen:" + std::to_string(100 + index),
                                            {"--board", board});
        EXPECT_EQ(r.exitCode, 1) << board;
        EXPECT_EQ(r.OutLines(), WithStreamResults("OK: [" + board + "] = 800E: PX-4471 (simulated #" + board + ")",
                                                  "OK!", "Error " + std::to_string(100 + index) + ".", "Error 5023.",
                                                  "Error 5023."))
            << board;
    }
}

TEST(StreamTestRunner, BoardNameIsConvertedFromTheSystemEncodingToUtf8)
{
#ifdef _WIN32
    // The Western European ANSI code page: E9 is e-acute.
    const process::Result r = RunRunner("namehex=436166E9");
#else
    // Here the system encoding is UTF-8, so C3 A9 is already e-acute and must come through
    // unchanged. Both branches expect the same output line from different input bytes.
    const process::Result r = RunRunner("namehex=436166C3A9");
#endif
    // The assertion stops the test before the index below could read past the end of a shorter
    // output.
    ASSERT_GE(r.OutLines().size(), 2u);
    EXPECT_EQ(r.OutLines()[1], "OK: [0] = 800E: Caf\xC3\xA9");
}

TEST(StreamTestRunner, ControlBytesOfABoardNameAreShownEscapedAndTheReportKeepsThem)
{
    // The same run is looked at twice: a person reads the log on a terminal, which would act on an
    // escape sequence or a carriage return, while the report has to keep the name as the board
    // gave it.
    const std::string reportPath = TempFile("control-report.jsonl");
    // ESC [ 1 m, CR, LF, DEL.
    const process::Result r = RunRunner("namehex=411B5B316D0D0A427F", {"--json", reportPath});
    ASSERT_GE(r.OutLines().size(), 2u) << r.out;
    // The doubled backslashes make the expected text hold a visible backslash. The log shows CR
    // and LF by their short escapes and the other two control bytes in hexadecimal, and the
    // printable "[1m" stays as it is.
    EXPECT_EQ(r.OutLines()[1], "OK: [0] = 800E: A\\x1B[1m\\r\\nB\\x7F");
    const Report report = Report::Read(reportPath);
    ASSERT_EQ(report.Of("board").size(), 1u);
    // Here the escapes belong to the C++ literal, so the value read back from the JSON must hold
    // the real control bytes.
    EXPECT_EQ(report.Of("board")[0].at("name"), "A\x1B[1m\r\nB\x7F");
    std::remove(reportPath.c_str());
}

// A mistyped scenario is the user's to fix: not a board attached, nor none
// attached (exit 2, as a CI job would take it), but a usage error with the
// simulated library's words, whatever the run; the board it answers names
// what is wrong, for a program that has only the pass's log to say it.
TEST(StreamTestRunner, AMistypedScenarioIsAUsageErrorWithTheLibrarysWords)
{
    const std::string report = TempFile("mistyped.jsonl");
    const std::string why = "TRESKO_SIM entry 'fial=DIO_StreamOpen:1': unknown key";
    const std::string said = "stream-test: the simulated library refused its scenario: " + why;
    const Lines pass{"QueryDeviceInfo\u2026", "OK: [0] = 0000: " + why, "Expecting 800E: PX-4471, exiting."};
    const struct {
        std::vector<std::string> args;
        Lines out;
    } cases[] = {
        {{}, pass},
        {{"-n", "5", "--json", report}, pass},
        {{"--board", "3"}, {"No device found with index 3, exiting."}},
        {{"--list"},
         {"index  product  model     name", "    0  0000     other     " + why,
          "1 board found, not of the expected model (800E: PX-4471)"}},
    };
    for (const auto& c : cases) {
        const process::Result r = RunRunner("fial=DIO_StreamOpen:1", c.args);
        EXPECT_EQ(r.exitCode, 64) << r.err;
        const Lines out = r.OutLines();
        EXPECT_EQ(Lines(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(std::min(out.size(), c.out.size()))),
                  c.out);
        EXPECT_EQ(process::SplitLines(r.err).at(0), said);
    }
    EXPECT_EQ(Report::Read(report).End().at("exit_status"), 64) << "the report says how the program ended";
    // Spaces around an entry are no mistake; another mistake names itself.
    EXPECT_EQ(RunRunner("boards=3 ; 1:product=800F", {"--list"}).exitCode, 0);
    const process::Result board = RunRunner("boards=3;5:fail=DIO_StreamFrame:7");
    EXPECT_EQ(board.exitCode, 64);
    EXPECT_EQ(process::SplitLines(board.err).at(0),
              "stream-test: the simulated library refused its scenario: TRESKO_SIM entry '5:fail=DIO_StreamFrame:7': "
              "no such board: boards=3 attaches 0 to 2");
    // What another process's library said is not this one's.
    std::map<std::string, std::string> env = Environment("");
    env["TRESKO_SIM_REFUSED"] = why;
    const process::Result inherited = process::Run(process::Sibling("stream-test"), {"-n", "2"}, env);
    EXPECT_EQ(inherited.exitCode, 0) << inherited.err;
    EXPECT_EQ(inherited.err, "");
    std::remove(report.c_str());
}

TEST(StreamTestRunner, TimingsFollowTheLogOnStandardErrorWithARateOnlyForAFrameTheBoardTook)
{
    const process::Result taken = RunRunner("", {"--timings"});
    EXPECT_EQ(taken.exitCode, 0);
    // The log keeps its fifteen lines with --timings on, so the timings do not mix into standard
    // output.
    EXPECT_EQ(taken.OutLines().size(), 15u);
    // The frame is 65536 samples, as the journal test shows, and 131072 bytes, which makes two
    // bytes a sample. The lookup and the configuration are timed too, although the log has no
    // lines for them.
    for (const char* name : {"ResolveDeviceIndex", "QueryDeviceInfo", "DIO_ConfigureEx", "DIO_StreamSetClocks",
                             "DIO_StreamOpen", "DIO_StreamFrame", "DIO_StreamClose", "frame transfer: 131072 bytes"})
        EXPECT_TRUE(Contains(taken.err, name)) << name << " missing from:\n" << taken.err;

    // A refused call still took time and is listed, but no data was moved. A rate worked out from
    // its duration would describe a transfer that did not happen.
    const process::Result refused = RunRunner("fail=DIO_StreamFrame:7", {"--timings"});
    EXPECT_TRUE(Contains(refused.err, "DIO_StreamFrame")) << refused.err;
    EXPECT_FALSE(Contains(refused.err, "MB/s")) << "a rate for a frame the board refused:\n" << refused.err;
}

TEST(StreamTestRunner, HelpNamesEveryOptionAndExitStatus)
{
    const process::Result help = RunRunner("", {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(Contains(help.out, "Usage: stream-test"));
    for (const char* option : {"--count", "--duration", "--fail-fast", "--timeout", "--json", "--html", "--interval",
                               "--all-passes", "--verbose", "--timings", "--version", "--help", "report"})
        EXPECT_TRUE(Contains(help.out, option)) << option;
    const std::string statuses = help.out.substr(help.out.find("Exit status:"));
    for (const char* status : {" 0 ", " 1 ", " 2 ", " 3 ", " 4 ", " 64 ", " 74 ", " 130 ", " 143 "})
        EXPECT_TRUE(Contains(statuses, status)) << "exit status" << status;
    // Asked for before a command's word, it is still the run's help.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-h"}, {"-h", "report", "night.jsonl"}, {"--help", "history", "nights"}}) {
        const process::Result again = RunRunner("", args);
        EXPECT_EQ(again.exitCode, 0) << args.front() << " " << args.size();
        EXPECT_EQ(again.out, help.out) << args.front() << " " << args.size();
    }
}

// The report command's own help: its report required, its own statuses.
TEST(StreamTestRunner, TheReportCommandsHelpSaysWhatItTakesAndGives)
{
    const process::Result help = RunRunner("", {"report", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(Contains(help.out, "Usage: stream-test report [OPTIONS] REPORT...")) << help.out;
    EXPECT_FALSE(Contains(help.out, "TEXT")) << help.out;
    const std::string statuses = help.out.substr(help.out.find("Exit status:"));
    // 2, as a run whose first pass did not complete: a report of no pass;
    // 1, a run told worse than the first, as a failed pass is.
    for (const char* status : {" 0 ", " 1 ", " 2 ", " 64 ", " 65 ", " 74 "})
        EXPECT_TRUE(Contains(statuses, status)) << "exit status" << status;
    for (const char* status : {" 3 ", " 4 ", " 130 ", " 143 "})
        EXPECT_FALSE(Contains(statuses, status)) << "a run's exit status" << status;
    // How the verdicts are reached is said here, and on the console only
    // when asked.
    // (Lines, as under Wine they end in CR LF.)
    const auto follows = [](const Lines& lines, const std::string& heading, const std::string& start) {
        const auto at = std::find(lines.begin(), lines.end(), heading);
        return at != lines.end() && at + 1 != lines.end() && (at + 1)->rfind(start, 0) == 0;
    };
    EXPECT_TRUE(follows(help.OutLines(), "How the verdicts are reached:", "  Each run is held against the first."))
        << help.out;
    EXPECT_TRUE(Contains(help.out, "--fail-on-worse")) << help.out;
    const process::Result history = RunRunner("", {"history", "--help"});
    EXPECT_EQ(history.exitCode, 0);
    EXPECT_TRUE(follows(history.OutLines(), "How the changes are found:", "  The runs are ordered by their start"))
        << history.out;
}

TEST(StreamTestRunner, VersionNamesTheProgramAndItsVersion)
{
    // The short and the long spelling must give the same single line and the status 0.
    for (const char* option : {"-V", "--version"}) {
        const process::Result r = RunRunner("", {option});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.OutLines(), Lines{"stream-test 1.0.0.0"}) << option;
    }
}

// --- usage errors -----------------------------------------------------------------

struct UsageCase {
    // Becomes the test's name, so it follows the same rule as the labels above: unique, and
    // without blanks or punctuation.
    const char* label;
    std::vector<std::string> args;
    const char* message;  ///< what standard error says, after "stream-test: "
    friend void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.label; }
};

class UsageError : public testing::TestWithParam<UsageCase> {};

TEST_P(UsageError, SaysWhatIsWrongInPlainWordsRunsNoPassAndExits64)
{
    // The journal is named in the scenario just to prove that nothing was called. A wrong command
    // line has to be refused before the library is used.
    const std::string journal = TempFile("usage-journal.txt");
    const process::Result bad = RunRunner("journal=" + journal, GetParam().args);
    EXPECT_EQ(bad.exitCode, 64);
    // Standard output may be read by another program, so a usage error leaves it empty and speaks
    // on standard error alone.
    EXPECT_EQ(bad.out, "");
    const Lines err = process::SplitLines(bad.err);
    ASSERT_FALSE(err.empty());
    // The first line is compared in full, and what follows it, if anything, is left open. A change
    // to the wording of an error therefore has to be made in the table below too.
    EXPECT_EQ(err[0], std::string("stream-test: ") + GetParam().message);
    // The file was either not created or has nothing in it. Both read as empty, and both mean that
    // no call was logged.
    EXPECT_EQ(process::ReadFile(journal), "") << "no library call is made";
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, UsageError,
    testing::Values(
        UsageCase{"NegativeCount", {"--count", "-1"}, "--count takes a whole number of passes, 0 or more, not '-1'"},
        UsageCase{"CountNotANumber", {"-n", "x"}, "--count takes a whole number of passes, 0 or more, not 'x'"},
        UsageCase{"CountWithTrailingText", {"-n", "3x"}, "--count takes a whole number of passes, 0 or more, not '3x'"},
        UsageCase{"CountMissing", {"--count"}, "--count needs a value"},
        UsageCase{"CountTwice", {"-n", "3", "--count", "4"}, "--count is given more than once"},
        UsageCase{"DurationWithoutAUnitWeKnow", {"--duration", "5x"},
                  "--duration takes a time such as 90s, 10m or 8h, not '5x'"},
        UsageCase{"ZeroDuration", {"-t", "0s"}, "--duration takes a time such as 90s, 10m or 8h, not '0s': it is not above zero"},
        UsageCase{"DurationOverACentury", {"-t", "999999999h"},
                  "--duration takes a time such as 90s, 10m or 8h, not '999999999h': it is longer than 100 years"},
        UsageCase{"TimeoutShorterThanAMillisecond", {"--timeout", "0.0001s"},
                  "--timeout takes a time such as 90s, 10m or 8h (0: none), not '0.0001s': it is shorter than a millisecond"},
        // 0 is a timeout (none): what is wrong with -1 is that it is below.
        UsageCase{"NegativeTimeout", {"--timeout", "-1s"},
                  "--timeout takes a time such as 90s, 10m or 8h (0: none), not '-1s': it is below zero"},
        UsageCase{"TimeoutNotATime", {"--timeout", "soon"}, "--timeout takes a time such as 90s, 10m or 8h (0: none), not 'soon'"},
        UsageCase{"IntervalNotATime", {"--interval", "0"},
                  "--interval takes a time such as 10s or 1m, up to 24h, not '0': it is not above zero"},
        UsageCase{"IntervalOverADay", {"--interval", "25h"},
                  "--interval takes a time such as 10s or 1m, up to 24h, not '25h': an interval is at most 24h"},
        UsageCase{"ReportMissing", {"--json"}, "--json needs a value"},
        UsageCase{"UnknownOption", {"--boards"}, "unknown option '--boards'"},
        UsageCase{"BoardBeyondTheIndexes", {"--board", "32"}, "--board takes a device index from 0 to 31, not '32'"},
        UsageCase{"BoardNotAnIndex", {"--board", "first"}, "--board takes a device index from 0 to 31, not 'first'"},
        UsageCase{"ListWithARunsOption", {"--list", "-n", "3"},
                  "--list lists the boards and runs no pass: --count belongs to a run"},
        UsageCase{"ListOnABoard", {"--list", "--board", "1"},
                  "--list lists the boards and runs no pass: --board belongs to a run"},
        // An unknown short option and a value typed after it, in that order.
        UsageCase{"UnknownShortOptionWithAValue", {"-c", "5"}, "unknown option '-c'"},
        UsageCase{"StrayArgument", {"board"}, "unexpected argument 'board'"},
        UsageCase{"StrayArguments", {"-n", "2", "one", "two"}, "unexpected arguments 'one' 'two'"},
        UsageCase{"ReportWithoutItsFile", {"report", "--html", "p.html"},
                  "report needs the report's file: stream-test report REPORT... [--runs N] [--history PATH] [--html FILE] [--json FILE] "
                  "[--fail-on-worse] [--explain]"},
        // Each command names itself when its one required word is missing,
        // and an unknown option comes first, as it was typed first.
        UsageCase{"HistoryWithoutItsPaths", {"history"},
                  "history needs reports or folders: stream-test history PATH... [--html FILE] [--json FILE] [--all-calls] [--explain]"},
        UsageCase{"HistoryWithOnlyAnOutput", {"history", "--json", "h.json"},
                  "history needs reports or folders: stream-test history PATH... [--html FILE] [--json FILE] [--all-calls] [--explain]"},
        UsageCase{"HistoryWithOnlyAnUnknownOption", {"history", "--bogus"}, "unknown option '--bogus'"},
        UsageCase{"ReportWithOnlyAnUnknownOption", {"report", "--bogus"}, "unknown option '--bogus'"},
        UsageCase{"ReportAskedForItsVersion", {"report", "-V"}, "unknown option '-V'"},
        // An option of another command, typed after this one, says where it
        // belongs.
        UsageCase{"ARunOptionAfterReport", {"report", "r.jsonl", "--count", "3"},
                  "--count belongs to a run, not to 'report': stream-test report REPORT... [--runs N] [--history PATH] [--html FILE] [--json FILE] "
                  "[--fail-on-worse] [--explain]"},
        UsageCase{"ARunFlagAfterHistory", {"history", "nights", "-x"},
                  "-x belongs to a run, not to 'history': stream-test history PATH... [--html FILE] [--json FILE] [--all-calls] [--explain]"},
        UsageCase{"ARunOptionWithItsValueAfterHistory", {"history", "nights", "-n3"},
                  "-n belongs to a run, not to 'history': stream-test history PATH... [--html FILE] [--json FILE] [--all-calls] [--explain]"},
        UsageCase{"ReportsOptionInHistory", {"history", "nights", "--runs=3"},
                  "--runs belongs to 'report', not to 'history': stream-test history PATH... [--html FILE] [--json FILE] [--all-calls] [--explain]"},
        UsageCase{"HistorysOptionInReport", {"report", "a.jsonl", "b.jsonl", "--all-calls"},
                  "--all-calls belongs to 'history', not to 'report': stream-test report REPORT... [--runs N] [--history PATH] [--html FILE] [--json FILE] "
                  "[--fail-on-worse] [--explain]"},
        UsageCase{"ReportsOptionInARun", {"-n", "3", "--runs", "2"},
                  "--runs belongs to 'report', not to a run: stream-test report REPORT... [--runs N] [--history PATH] [--html FILE] [--json FILE] "
                  "[--fail-on-worse] [--explain]"},
        UsageCase{"ARunOptionBeforeReport", {"-n", "5", "report", "r.jsonl", "--html", "p.html"},
                  "-n belongs to a run, not to 'report': stream-test report REPORT... [--runs N] [--history PATH] [--html FILE] [--json FILE] "
                  "[--fail-on-worse] [--explain]"},
        UsageCase{"ARunOptionBeforeHistory", {"--all-passes", "history", "nights"},
                  "--all-passes belongs to a run, not to 'history': stream-test history PATH... [--html FILE] [--json "
                  "FILE] [--all-calls] [--explain]"},
        UsageCase{"BothOutputsOnStandardOutput", {"--json", "-", "--html", "-"},
                  "only one of --json, --html and --junit can write to standard output"},
        UsageCase{"JunitAndAnotherOnStandardOutput", {"--junit", "-", "--json", "-"},
                  "only one of --json, --html and --junit can write to standard output"},
        UsageCase{"ListWithJunit", {"--list", "--junit", "j.xml"},
                  "--list lists the boards and runs no pass: --junit belongs to a run"},
        UsageCase{"StandardInputReadTwice", {"report", "-", "-"}, "standard input (-) can be read once"},
        // What only a comparison does, asked of one report.
        UsageCase{"FailOnWorseOfOneReport", {"report", "a.jsonl", "--fail-on-worse"},
                  "--fail-on-worse holds runs against the first: give two reports or more"},
        UsageCase{"ExplainOfOneReport", {"report", "a.jsonl", "--explain"},
                  "--explain says how a comparison's verdicts are reached: give two reports or more"},
        UsageCase{"FailOnWorseBeforeReport", {"--fail-on-worse", "report", "a.jsonl", "b.jsonl"},
                  "unknown option '--fail-on-worse'"},
        // A history's nights widen what one run a side cannot know.
        UsageCase{"AHistoryForOneReport", {"report", "a.jsonl", "--history", "nights"},
                  "--history widens the intervals of a comparison: give two reports or more"},
        UsageCase{"AHistoryForSidesOfSeveralRuns",
                  {"report", "--runs", "2", "a.jsonl", "b.jsonl", "c.jsonl", "d.jsonl", "--history", "nights"},
                  "--history widens the intervals of one run a side; sides of several runs show how their runs lie "
                  "apart themselves"},
        UsageCase{"AHistoryOnStandardInput", {"report", "a.jsonl", "b.jsonl", "--history", "-"},
                  "--history reads files and folders, not standard input"},
        UsageCase{"AHistoryWithoutItsPath", {"report", "a.jsonl", "b.jsonl", "--history"}, "--history needs a value"}),
    [](const testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.label); });

TEST(StreamTestRunner, AReportThatCannotBeOpenedIsAUsageErrorWithTheSystemsReason)
{
    const process::Result bad = RunRunner("", {"--json", "no-such-folder/r.jsonl"});
    EXPECT_EQ(bad.exitCode, 64);
    EXPECT_EQ(bad.out, "");
#ifdef _WIN32
    // The system's own words for ERROR_PATH_NOT_FOUND, as this system has them.
    wchar_t text[256] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_PATH_NOT_FOUND, 0, text,
                   256, nullptr);
    std::string reason = probe::Narrow(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
        reason.pop_back();
#else
    const std::string reason = "No such file or directory";
#endif
    EXPECT_EQ(process::SplitLines(bad.err).at(0), std::string("stream-test: --json: cannot write the report to "
                                                              "'no-such-folder/r.jsonl': ") + reason);
    // A page that cannot be written is found at the start too, not after the
    // whole run.
    const std::string journal = TempFile("unwritable-page-journal.txt");
    const process::Result page = RunRunner("journal=" + journal, {"-n", "3", "--html", "no-such-folder/p.html"});
    EXPECT_EQ(page.exitCode, 64);
    EXPECT_EQ(process::SplitLines(page.err).at(0), std::string("stream-test: --html: cannot write the page to "
                                                               "'no-such-folder/p.html': ") + reason);
    EXPECT_EQ(process::ReadFile(journal), "") << "no pass ran";
    const process::Result junit = RunRunner("journal=" + journal, {"-n", "3", "--junit", "no-such-folder/j.xml"});
    EXPECT_EQ(junit.exitCode, 64);
    EXPECT_EQ(process::SplitLines(junit.err).at(0), std::string("stream-test: --junit: cannot write the JUnit XML to "
                                                                "'no-such-folder/j.xml': ") + reason);
    EXPECT_EQ(process::ReadFile(journal), "") << "no pass ran";
}

// An output that would write over the report being read, or over another
// output, also named another way, is refused before anything runs; the
// files stay as they were. So is a page, a summary, a history, a list or
// JUnit XML named as a report that is not being read: "report a.jsonl
// --json b.jsonl" once wrote a summary over the night b.jsonl held. A run's
// own report may take an old report's place.
TEST(StreamTestRunner, OutputsThatWouldWriteOverAReportOrEachOtherAreRefused)
{
    const std::string report = TempFile("victim.jsonl");
    ASSERT_EQ(RunRunner("", {"-n", "2", "--json", report}).exitCode, 0);
    const std::string kept = process::ReadFile(report);
    const std::string read = TempFile("read.jsonl");
    ASSERT_EQ(RunRunner("", {"-n", "2", "--json", read}).exitCode, 0);
    const std::string other = TempFile("same.out");
    // The same file named another way: through its folder and back.
    const std::string folder = report.substr(0, report.find_last_of("/\\"));
    const std::string base = report.substr(folder.size() + 1);
    const std::string leaf = folder.substr(folder.find_last_of("/\\") + 1);
    const std::string roundabout = folder + "/../" + leaf + "/" + base;
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"report", report, "--html", report}, "--html would write over the report being read, '" + report + "'"},
        {{"report", report, "--html", roundabout}, "--html would write over the report being read, '" + report + "'"},
        {{"report", report, "--json", other, "--html", other}, "--html and --json name the same file, '" + other + "'"},
        {{"-n", "2", "--json", other, "--html", other}, "--json and --html name the same file, '" + other + "'"},
        {{"-n", "2", "--html", other, "--junit", other}, "--html and --junit name the same file, '" + other + "'"},
        // Neither there yet, named relative to where the program runs.
        {{"report", report, report, "--html", "same-relative.out", "--json", "./same-relative.out"},
         "--html and --json name the same file, './same-relative.out'"},
        {{"-n", "2", "--json", "same-relative.out", "--html", "./same-relative.out"},
         "--json and --html name the same file, './same-relative.out'"},
        {{"report", read, "--json", report}, "--json would write the summary over the report '" + report + "'"},
        {{"report", read, "--html", report}, "--html would write the page over the report '" + report + "'"},
        {{"history", read, "--json", report}, "--json would write the history over the report '" + report + "'"},
        {{"-n", "2", "--html", report}, "--html would write the page over the report '" + report + "'"},
        {{"-n", "2", "--junit", roundabout}, "--junit would write the JUnit XML over the report '" + roundabout + "'"},
        {{"--list", "--json", report}, "--json would write the list of boards over the report '" + report + "'"},
    };
    for (const auto& c : cases) {
        const process::Result r = RunRunner("", c.args);
        EXPECT_EQ(r.exitCode, 64) << c.args.back();
        EXPECT_EQ(process::SplitLines(r.err).at(0), "stream-test: " + c.message);
        EXPECT_EQ(process::ReadFile(report), kept) << "the report is as it was";
        EXPECT_FALSE(std::filesystem::exists("same-relative.out")) << "nothing written";
    }
    EXPECT_EQ(RunRunner("", {"-n", "2", "--json", report}).exitCode, 0) << "a run's report over an old one";
    std::remove(report.c_str());
    std::remove(read.c_str());
    std::remove(other.c_str());
}

// A history reads the reports it finds in a folder: an output named as one
// of them would write over a report being read, and is refused before
// anything is written.
TEST(StreamTestRunner, AHistorysOutputNamedAsAReportFoundInAFolderIsRefused)
{
    const std::filesystem::path folder(TempFile("nights"));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "bench");
    const std::string night = (folder / "bench" / "night01.jsonl").string();
    ASSERT_EQ(RunRunner("", {"-n", "2", "--json", night}).exitCode, 0);
    const std::string kept = process::ReadFile(night);
    for (const char* output : {"--json", "--html"}) {
        const process::Result r = RunRunner("", {"history", folder.string(), output, night});
        EXPECT_EQ(r.exitCode, 64) << r.err;
        EXPECT_EQ(process::SplitLines(r.err).at(0),
                  "stream-test: " + std::string(output) + " would write over the report being read, '" + night + "'");
        EXPECT_EQ(r.out, "") << "nothing is written";
        EXPECT_EQ(process::ReadFile(night), kept) << "the report is as it was";
    }
    std::filesystem::remove_all(folder);
}

namespace {

// Two spellings of an output's path, from the folder the command runs in.
struct SpellingCase {
    const char* label;
    std::string first;
    std::string second;
    bool sameFile;
    friend void PrintTo(const SpellingCase& c, std::ostream* os) { *os << c.label; }
};

class OutputSpelling : public testing::TestWithParam<SpellingCase> {};

// Runs a test in a folder of its own: <work>/run, beside <work>/other and a
// link <work>/link to <work>/run; the folder it ran in comes back after.
class InAFolderOfItsOwn {
public:
    InAFolderOfItsOwn() : work_(std::filesystem::path(TempFile("spellings")))
    {
        std::filesystem::remove_all(work_);
        std::filesystem::create_directories(work_ / "run");
        std::filesystem::create_directories(work_ / "other");
#ifndef _WIN32
        std::filesystem::create_directory_symlink(work_ / "run", work_ / "link");
        std::filesystem::create_symlink("x.jsonl", work_ / "run" / "alias.jsonl");
#endif
        std::filesystem::current_path(work_ / "run");
    }
    ~InAFolderOfItsOwn()
    {
        std::error_code failed;
        std::filesystem::current_path(was_, failed);
        std::filesystem::remove_all(work_, failed);
    }
    InAFolderOfItsOwn(const InAFolderOfItsOwn&) = delete;
    InAFolderOfItsOwn& operator=(const InAFolderOfItsOwn&) = delete;
    /// A spelling with <work> standing for the folder's absolute path.
    std::string Spelled(const std::string& spelling) const
    {
        std::string path = spelling;
        if (const auto at = path.find("<work>"); at != std::string::npos)
            path.replace(at, 6, work_.string());
        return path;
    }

private:
    std::filesystem::path was_ = std::filesystem::current_path();
    std::filesystem::path work_;
};

}  // namespace

// Two outputs, or an output and a report being read, that name one file are
// refused at the start however each is spelled, in either order and whether
// or not the file is there yet: what is compared is the folder itself and
// the name in it. The file is left as it was, and is not made.
TEST_P(OutputSpelling, TwoOutputsNamingOneFileAreAUsageError)
{
    const SpellingCase& c = GetParam();
    const InAFolderOfItsOwn folder;
    const std::string first = folder.Spelled(c.first), second = folder.Spelled(c.second);
    const char* const outputs[] = {"--json", "--html", "--junit"};
    for (const bool there : {false, true}) {
        if (there)
            std::ofstream(folder.Spelled("<work>/run/x.jsonl"), std::ios::binary) << "kept\n";
        for (std::size_t i = 0; i < 3; ++i) {
            for (std::size_t j = 0; j < 3; ++j) {
                if (i == j)
                    continue;
                const runner::CommandLine line =
                    runner::ParseCommandLine({"-n", "3", outputs[i], first, outputs[j], second});
                ASSERT_FALSE(line.exitStatus) << line.text;
                const auto problem = runner::OutputsProblem(line);
                const std::string said = outputs[std::min(i, j)] + std::string(" and ") + outputs[std::max(i, j)] +
                                         " name the same file, '" + (i < j ? second : first) + "'";
                EXPECT_EQ(problem.value_or(""), c.sameFile ? said : "")
                    << outputs[i] << " " << first << " " << outputs[j] << " " << second
                    << (there ? ", the file there" : ", the file not there yet");
            }
        }
        EXPECT_EQ(process::ReadFile(folder.Spelled("<work>/run/x.jsonl")), there ? "kept\n" : "");
        EXPECT_EQ(std::filesystem::exists(folder.Spelled("<work>/run/x.jsonl")), there) << "no file is made";
#ifndef _WIN32
        EXPECT_TRUE(std::filesystem::is_symlink(folder.Spelled("<work>/run/alias.jsonl"))) << "a link stays a link";
#endif
    }
    // A report being read, and the history of it, against an output.
    for (const char* command : {"report", "history"}) {
        for (const char* output : {"--html", "--json"}) {
            const runner::CommandLine line = runner::ParseCommandLine({command, first, output, second});
            ASSERT_FALSE(line.exitStatus) << line.text;
            EXPECT_EQ(runner::OutputsProblem(line).value_or(""),
                      c.sameFile ? output + std::string(" would write over the report being read, '") + first + "'"
                                 : "")
                << command << " " << first << " " << output << " " << second;
        }
    }
    EXPECT_EQ(process::ReadFile(folder.Spelled("<work>/run/x.jsonl")), "kept\n");
}

INSTANTIATE_TEST_SUITE_P(
    Spellings, OutputSpelling,
    testing::Values(
        SpellingCase{"Identical", "x.jsonl", "x.jsonl", true},
        SpellingCase{"DotSlash", "./x.jsonl", "x.jsonl", true},
        SpellingCase{"AbsoluteAndBare", "<work>/run/x.jsonl", "x.jsonl", true},
        SpellingCase{"UpAndBackDown", "../run/x.jsonl", "x.jsonl", true},
        SpellingCase{"UpAndBackDownAgainstDotSlash", "x.jsonl", "./../run/./x.jsonl", true},
        SpellingCase{"AnotherName", "y.jsonl", "x.jsonl", false},
        SpellingCase{"AnotherFolder", "../other/x.jsonl", "x.jsonl", false},
        SpellingCase{"TheFolderAbove", "../x.jsonl", "x.jsonl", false},
#ifdef _WIN32
        // Windows compares names without regard to case, takes either
        // separator, and drops a name's trailing dots and spaces.
        SpellingCase{"AnotherCase", "X.JSONL", "x.jsonl", true},
        SpellingCase{"Backslashes", "..\\run\\x.jsonl", "x.jsonl", true},
        SpellingCase{"TrailingDot", "x.jsonl.", "x.jsonl", true},
#else
        SpellingCase{"AnotherCase", "X.jsonl", "x.jsonl", false},
        SpellingCase{"ThroughALinkedFolder", "<work>/link/x.jsonl", "x.jsonl", true},
        SpellingCase{"ThroughALinkedFolderAndUp", "../link/x.jsonl", "<work>/run/x.jsonl", true},
        SpellingCase{"ALinkToTheFile", "alias.jsonl", "x.jsonl", true},
#endif
        SpellingCase{"AnotherFolderAbsolute", "<work>/other/x.jsonl", "<work>/run/x.jsonl", false}),
    [](const testing::TestParamInfo<SpellingCase>& info) { return std::string(info.param.label); });

#ifdef _WIN32
// An output given as a folder, ending in its separator, names no file in
// it: Windows gives its full path no name. It is refused as a file that
// cannot be written, in either place among the outputs, and is no file
// of the other output's.
TEST(StreamTestRunner, AnOutputGivenAsAFolderEndingInABackslashIsRefusedAsUnwritable)
{
    const InAFolderOfItsOwn folder;
    for (const auto& [first, second] : {std::pair<std::string, std::string>{"..\\run\\", "x.jsonl"},
                                        std::pair<std::string, std::string>{"x.jsonl", "..\\run\\"}}) {
        const runner::CommandLine line = runner::ParseCommandLine({"-n", "3", "--json", first, "--html", second});
        ASSERT_FALSE(line.exitStatus) << line.text;
        const std::string problem = runner::OutputsProblem(line).value_or("");
        const std::string which = first == "x.jsonl" ? "--html: cannot write the page to '..\\run\\': "
                                                     : "--json: cannot write the report to '..\\run\\': ";
        EXPECT_TRUE(problem.starts_with(which)) << problem;
    }
}
#endif

// The configuration's result fails no pass, as the pass never checks it;
// but how often it answered non-zero is said, as the run's summary, the
// summary read back, the page and the summary record tell it, also of a
// report cut short. A report of an earlier version, which did not count
// them, says nothing of it rather than a wrong none.
TEST(StreamTestRunner, SaysHowOftenTheUncheckedConfigurationAnsweredNonZero)
{
    const std::string report = TempFile("configure.jsonl"), page = TempFile("configure.html");
    const std::string said = "DIO_ConfigureEx returned non-zero in 5 of 10 passes (not checked)";
    // Its lines with "\n" whatever the system's line ends.
    const auto text = [](const process::Result& r) {
        std::string joined;
        for (const std::string& line : r.OutLines())
            joined += line + "\n";
        return joined;
    };
    const process::Result run = RunRunner("fail=DIO_ConfigureEx:9:every=2", {"-n", "10", "--json", report, "--html", page});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Contains(text(run), "--- 10 passes: 10 OK, 0 failed ---\n")) << run.out;
    EXPECT_TRUE(Contains(text(run), "failures: none\n" + said + "\n")) << run.out;
    EXPECT_TRUE(Contains(process::ReadFile(page), said + ".")) << "the page";
    const process::Result again = RunRunner("", {"report", report});
    EXPECT_TRUE(Contains(text(again), "failures: none\n" + said + "\n")) << again.out;
    const process::Result record = RunRunner("", {"report", report, "--json", "-"});
    EXPECT_EQ(json::parse(record.out).at("summary").at("configure_nonzero"), 5);

    // Cut short: counted by its intervals.
    Lines lines = process::SplitLines(process::ReadFile(report));
    lines.pop_back();
    const std::string cut = TempFile("configure-cut.jsonl");
    {
        std::ofstream out(cut, std::ios::binary);
        for (const std::string& line : lines)
            out << line << "\n";
    }
    EXPECT_TRUE(Contains(text(RunRunner("", {"report", cut})), "failures: none\n" + said + "\n"));

    // None answered non-zero: nothing to say beside the summary, nor on the
    // page.
    const std::string quiet = TempFile("configure-quiet.html");
    EXPECT_FALSE(Contains(RunRunner("", {"-n", "3", "--html", quiet}).out, "DIO_ConfigureEx returned"));
    EXPECT_FALSE(Contains(process::ReadFile(quiet), "DIO_ConfigureEx returned")) << "the page";
    // An earlier version's report: not recorded, never a wrong 0.
    const std::string older = process::ExecutableDir() + "/test-data/older-runner.jsonl";
    EXPECT_FALSE(Contains(RunRunner("", {"report", older}).out, "DIO_ConfigureEx returned"));
    EXPECT_TRUE(json::parse(RunRunner("", {"report", older, "--json", "-"}).out).at("summary").at("configure_nonzero").is_null());
    for (const std::string& path : {report, page, cut, quiet})
        std::remove(path.c_str());
}

// A comparison takes each run once: a report given twice, under any name,
// or a copy of one, would compare a run with itself (or count it twice
// among a side's runs). That is refused before anything is written.
TEST(StreamTestRunner, AComparisonOfARunWithItselfIsRefused)
{
    const std::string a = TempFile("itself-a.jsonl"), b = TempFile("itself-b.jsonl"), c = TempFile("itself-c.jsonl");
    ASSERT_EQ(RunRunner("", {"-n", "2", "--json", a}).exitCode, 0);
    ASSERT_EQ(RunRunner("", {"-n", "2", "--json", b}).exitCode, 0);
    ASSERT_EQ(RunRunner("", {"-n", "2", "--json", c}).exitCode, 0);
    const std::string copy = TempFile("itself-copy.jsonl");
    std::filesystem::remove(copy);
    std::filesystem::copy_file(a, copy);
    const std::string folder = a.substr(0, a.find_last_of("/\\"));
    const std::string leaf = folder.substr(folder.find_last_of("/\\") + 1);
    const std::string roundabout = folder + "/../" + leaf + "/" + a.substr(folder.size() + 1);
    const std::string itself = ": that compares a run with itself, which is not a comparison of two nights";
    const struct {
        std::vector<std::string> reports;
        std::string message;
    } cases[] = {
        {{a, a}, "'" + a + "' is given twice" + itself},
        {{a, roundabout}, "'" + roundabout + "' is '" + a + "' again" + itself},
        {{a, b, copy}, "'" + copy + "' holds the same run as '" + a + "' (the same host, start and program)" + itself},
        {{"--runs", "2", a, copy, b, c},
         "'" + copy + "' holds the same run as '" + a +
             "' (the same host, start and program): that counts one run twice among the runs of a side"},
        {{"--runs", "2", a, b, c, a}, "'" + a + "' is given twice" + itself},
    };
    const std::string page = TempFile("itself.html");
    for (const auto& c : cases) {
        std::remove(page.c_str());
        std::vector<std::string> args{"report"};
        args.insert(args.end(), c.reports.begin(), c.reports.end());
        args.insert(args.end(), {"--html", page});
        const process::Result r = RunRunner("", args);
        EXPECT_EQ(r.exitCode, 64) << c.message;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(process::SplitLines(r.err), Lines{"stream-test: " + c.message});
        EXPECT_FALSE(std::filesystem::exists(page)) << "no page of a comparison that is none";
    }
    for (const std::string& path : {a, b, c, copy})
        std::remove(path.c_str());
}

// The report command takes its words in any order; - is standard input and
// standard output; a timeout of 0 with its unit is none.
TEST(StreamTestRunner, TheCommandLineTakesWordsInAnyOrderAndDashForTheStandardStreams)
{
    const std::string report = TempFile("any-order.jsonl");
    const std::string page = TempFile("any-order.html");
    // This run serves two ends: it makes the report used below, and it shows that 0s is accepted
    // as a timeout.
    ASSERT_EQ(RunRunner("", {"-n", "2", "--timeout", "0s", "--json", report}).exitCode, 0);
    // The option and its value stand before the report here, and after it in the next command.
    // Both orders must be understood.
    const process::Result pageFirst = RunRunner("", {"report", "--html", page, report});
    EXPECT_EQ(pageFirst.exitCode, 0) << pageFirst.err;
    EXPECT_TRUE(Contains(process::ReadFile(page), "</html>"));
    const process::Result toOutput = RunRunner("", {"report", report, "--html", "-"});
    EXPECT_EQ(toOutput.exitCode, 0) << toOutput.err;
    // rfind at position 0 wants the document type at the very start, so a log line printed before
    // the page would fail this.
    EXPECT_EQ(toOutput.out.rfind("<!DOCTYPE html>", 0), 0u) << "the page, and nothing else, on standard output";
    // A run has a log as well as a page. With the page on standard output the log has to move, or
    // the HTML would be mixed with text.
    const process::Result runPage = RunRunner("", {"-n", "2", "--html", "-"});
    EXPECT_EQ(runPage.exitCode, 0) << runPage.err;
    EXPECT_EQ(runPage.out.rfind("<!DOCTYPE html>", 0), 0u) << "the page on standard output, the log on standard error";
    EXPECT_TRUE(Contains(runPage.err, "QueryDeviceInfo\u2026"));
    std::remove(report.c_str());
    std::remove(page.c_str());
}

// --- many passes --------------------------------------------------------------------

namespace {

// One kind of failure, told apart by its step and its text together. The same step with another
// error code is a separate entry with its own count and passes.
struct ExpectedFailure {
    std::string step;
    std::string text;
    // How many passes failed in this way. The table may leave the passes between the first and the
    // last unnamed, and the count covers them.
    int times;
    int first;
    int last;
};

// A scenario with its arguments and what both the printed output and the JSON report must say
// about it. One case checks the two against each other, so they cannot drift apart unnoticed.
struct SoakCase {
    const char* label;
    std::string scenario;
    std::vector<std::string> args;
    int exitCode;
    int passes;  ///< -1: more than one, as many as a duration allows
    // Listed in the order in which the report gives them, since the test compares the two lists
    // entry by entry.
    std::vector<ExpectedFailure> failures;
    std::vector<int> printed;  ///< passes after the first whose logs are printed
    int longestOkRun;          ///< -1: not checked
    // This and the field below start out empty, so a case may leave them off at the end of its
    // initialiser.
    std::string headline{};     ///< the summary's first line; empty: not checked
    std::string longestLine{};  ///< the summary's last line; empty: not checked
    friend void PrintTo(const SoakCase& c, std::ostream* os) { *os << c.label; }
};

// The fixture adds nothing to GoogleTest's own. It ties the table further down to the one test
// body that checks it.
class Soak : public testing::TestWithParam<SoakCase> {};

}  // namespace

TEST_P(Soak, CountsPlacesAndReportsTheFailures)
{
    const SoakCase& c = GetParam();
    const std::string reportPath = TempFile("soak-report.jsonl");
    std::vector<std::string> args = c.args;
    // The report path is added here, so the cases do not each have to name a file.
    args.insert(args.end(), {"--json", reportPath});
    const process::Result r = RunRunner(c.scenario, args);

    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.err, "") << "nothing on standard error when it is not a terminal";
    // Checked apart from the summary, because the two follow different rules: printing stops after
    // a while for a kind of failure, and counting does not.
    EXPECT_EQ(PrintedPasses(r.out), c.printed);

    const Report report = Report::Read(reportPath);
    // The lines below take the end record for granted. If it is missing, the report itself is
    // shown, which tells how far the run came.
    ASSERT_TRUE(report.Ended()) << process::ReadFile(reportPath);
    const json& summary = report.End().at("summary");
    const int passes = summary.at("passes").get<int>();
    // A run limited by time does as many passes as the machine manages, so there only more than
    // one can be asked for.
    if (c.passes >= 0)
        EXPECT_EQ(passes, c.passes);
    else
        EXPECT_GT(passes, 1);

    const Lines out = r.OutLines();
    // The number comes from the report, so finding this line also proves that the two agree on how
    // many passes ran. The text stops at "pass" to match both "1 pass" and "4 passes".
    const auto summaryStart = std::find_if(out.begin(), out.end(), [&](const std::string& line) {
        return line.rfind("--- " + std::to_string(passes) + " pass", 0) == 0;
    });
    ASSERT_NE(summaryStart, out.end()) << "no summary for " << passes << " passes:\n" << r.out;
    if (!c.headline.empty()) {
        EXPECT_EQ(*summaryStart, c.headline);
    }
    if (!c.longestLine.empty()) {
        EXPECT_EQ(out.back(), c.longestLine);
    }
    for (const ExpectedFailure& f : c.failures) {
        // The step, the text and the count must share one line, and the search starts at the
        // headline, so a matching line in a printed pass log does not count. The blank after
        // "time" keeps the singular from matching the plural.
        const bool listed = std::any_of(summaryStart, out.end(), [&](const std::string& line) {
            return Contains(line, f.step) && Contains(line, f.text) &&
                   Contains(line, std::to_string(f.times) + (f.times == 1 ? " time " : " times "));
        });
        EXPECT_TRUE(listed) << f.step << " " << f.text << " missing from:\n" << r.out;
    }

    EXPECT_EQ(report.End().at("exit_status"), c.exitCode);
    ASSERT_EQ(summary.at("failures").size(), c.failures.size());
    // The sizes were asserted equal just above, so the index is valid for both lists.
    for (std::size_t i = 0; i < c.failures.size(); ++i) {
        const json& got = summary.at("failures")[i];
        EXPECT_EQ(got.at("step"), c.failures[i].step);
        EXPECT_EQ(got.at("text"), c.failures[i].text);
        EXPECT_EQ(got.at("times"), c.failures[i].times);
        EXPECT_EQ(got.at("first_pass"), c.failures[i].first);
        EXPECT_EQ(got.at("last_pass"), c.failures[i].last);
    }
    // Every failing pass is in the report in full, and only those.
    std::set<int> failingPasses;
    // Only the first and last pass of a kind are known from the table. For failures in passes 2, 4
    // and 6 the set holds 2 and 6, and the comparison of the failed count with the number of
    // recorded passes accounts for pass 4.
    for (const ExpectedFailure& f : c.failures) {
        failingPasses.insert(f.first);
        failingPasses.insert(f.last);
    }
    const std::vector<int> recorded = report.PassNumbers();
    for (const int pass : failingPasses)
        EXPECT_NE(std::find(recorded.begin(), recorded.end(), pass), recorded.end()) << "pass " << pass;
    // None of these cases asks for all passes, so a pass that went well must not be on record
    // here.
    for (const json& pass : report.Of("pass")) {
        EXPECT_NE(pass.at("outcome"), "ok");
        EXPECT_FALSE(pass.at("failures").empty());
        EXPECT_FALSE(pass.at("log").empty());
    }
    EXPECT_EQ(summary.at("failed").get<std::size_t>(), recorded.size());
    // With 6 passes and 3 recorded failures, 3 must be OK. Each pass belongs to one of the two
    // groups.
    EXPECT_EQ(summary.at("ok").get<int>(), passes - static_cast<int>(recorded.size()));
    // Zero means that no pass was OK, which the report gives as null and not as a run of length 0.
    // A value of -1 skips the check altogether.
    if (c.longestOkRun == 0) {
        EXPECT_TRUE(summary.at("longest_ok_run").is_null());
    } else if (c.longestOkRun > 0) {
        EXPECT_EQ(summary.at("longest_ok_run").at("passes"), c.longestOkRun);
    }
    // The board is recorded once for the run, not once a pass.
    ASSERT_EQ(report.Of("board").size(), 1u);
    EXPECT_EQ(report.Of("board")[0].at("name"), "PX-4471 (simulated)");
    // The run record has to come first, so that a report that breaks off early still says what it
    // belongs to.
    EXPECT_EQ(report.records.front().at("type"), "run");
    EXPECT_EQ(report.records.front().at("program"), "stream-test");
    std::remove(reportPath.c_str());
}

// Each call is made once a pass in these runs, so call=3 falls in pass 3 and every=2 in passes 2,
// 4 and 6. For longest runs of equal length the earliest is named: with every other pass failing
// it is pass 1. In the two-fault case the OK runs are 1 to 2, 4, and 6, so the longest is 2. A
// lookup that fails in pass 4 does not stop the run, unlike one that fails in the first pass.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, Soak,
    testing::Values(
        SoakCase{"AllOk", "", {"-n", "4"}, 0, 4, {}, {}, 4, "--- 4 passes: 4 OK, 0 failed ---",
                 "longest run of OK passes: 4 (passes 1 to 4)"},
        SoakCase{"EveryOtherFrameFails", "fail=DIO_StreamFrame:7:every=2", {"-n", "6"}, 1, 6,
                 {{"DIO_StreamFrame", "Error 7.", 3, 2, 6}}, {2, 4, 6}, 1, "--- 6 passes: 3 OK, 3 failed ---",
                 "longest run of OK passes: 1 (pass 1)"},
        SoakCase{"TwoFaultsAtKnownPasses", "fail=DIO_StreamFrame:7:call=3;fail=DIO_StreamClose:9:call=5",
                 {"--count", "6"}, 1, 6,
                 {{"DIO_StreamFrame", "Error 7.", 1, 3, 3}, {"DIO_StreamClose", "Error 9.", 1, 5, 5}}, {3, 5}, 2,
                 "--- 6 passes: 4 OK, 2 failed ---", "longest run of OK passes: 2 (passes 1 to 2)"},
        // Failures are told apart by their code, not only by their step.
        SoakCase{"OneStepWithTwoCodes", "fail=DIO_StreamFrame:7:call=2;fail=DIO_StreamFrame:8:call=4", {"-n", "5"}, 1, 5,
                 {{"DIO_StreamFrame", "Error 7.", 1, 2, 2}, {"DIO_StreamFrame", "Error 8.", 1, 4, 4}}, {2, 4}, 1},
        // Once open fails, the board refuses the frame and the close too.
        SoakCase{"OpenFailsOnce", "fail=DIO_StreamOpen:31:call=2", {"-n", "3"}, 1, 3,
                 {{"DIO_StreamOpen", "Error 31.", 1, 2, 2},
                  {"DIO_StreamFrame", "Error 5023.", 1, 2, 2},
                  {"DIO_StreamClose", "Error 5023.", 1, 2, 2}},
                 {2}, 1},
        SoakCase{"TheBoardGoesAway", "fail=ResolveDeviceIndex:4294967295:call=4", {"-n", "5"}, 1, 5,
                 {{"ResolveDeviceIndex", "no board (4294967295)", 1, 4, 4}}, {4}, 3, "--- 5 passes: 4 OK, 1 failed ---",
                 "longest run of OK passes: 3 (passes 1 to 3)"},
        SoakCase{"FailFastStopsAtTheFirst", "fail=DIO_StreamFrame:7:every=2", {"-n", "6", "--fail-fast"}, 1, 2,
                 {{"DIO_StreamFrame", "Error 7.", 1, 2, 2}}, {2}, 1,
                 "--- 2 passes: 1 OK, 1 failed; stopped at the first failure, in pass 2 ---"},
        SoakCase{"VerbosePrintsEveryPass", "fail=DIO_StreamFrame:7:call=2", {"-n", "3", "-v"}, 1, 3,
                 {{"DIO_StreamFrame", "Error 7.", 1, 2, 2}}, {2, 3}, 1, "",
                 "longest run of OK passes: 1 (pass 1)"},
        // A duration alone runs passes until it is up, not one pass.
        SoakCase{"ADurationAlone", "delay=DIO_StreamFrame:20", {"-t", "300ms"}, 0, -1, {}, {}, -1},
        // No timeout: a slow call is waited for, however long.
        SoakCase{"NoTimeout", "delay=DIO_StreamFrame:30", {"-n", "3", "--timeout", "0"}, 0, 3, {}, {}, 3,
                 "--- 3 passes: 3 OK, 0 failed ---", "longest run of OK passes: 3 (passes 1 to 3)"},
        // The printed logs stop after five of a kind; the count goes on.
        SoakCase{"EveryPassFailsTheSameWay", "fail=DIO_StreamFrame:7", {"-n", "12"}, 1, 12,
                 {{"DIO_StreamFrame", "Error 7.", 12, 1, 12}}, {2, 3, 4, 5}, 0, "--- 12 passes: 0 OK, 12 failed ---",
                 "longest run of OK passes: none"},
        // The query's failure in the log's words: without a full stop.
        SoakCase{"TheQueryFails", "fail=QueryDeviceInfo:55:call=2", {"-n", "3"}, 1, 3,
                 {{"QueryDeviceInfo", "Error 55", 1, 2, 2}}, {2}, 1, "--- 3 passes: 2 OK, 1 failed ---"},
        // The longest run is the last one, after failures.
        SoakCase{"TheLongestRunComesLast", "fail=DIO_StreamFrame:7:call=2;fail=DIO_StreamFrame:7:call=4", {"-n", "9"},
                 1, 9, {{"DIO_StreamFrame", "Error 7.", 2, 2, 4}}, {2, 4}, 5, "--- 9 passes: 7 OK, 2 failed ---",
                 "longest run of OK passes: 5 (passes 5 to 9)"}),
    [](const testing::TestParamInfo<SoakCase>& info) { return std::string(info.param.label); });

TEST(StreamTestRunner, AfterFiveFailingPassesOfAKindOneLineSaysTheRestAreCountedNotPrinted)
{
    const process::Result r = RunRunner("fail=DIO_StreamFrame:7;fail=DIO_StreamClose:9:call=20", {"-n", "30"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n') < 150, true) << r.out;
    const Lines out = r.OutLines();
    EXPECT_EQ(std::count(out.begin(), out.end(),
                         "--- later passes failing with DIO_StreamFrame Error 7 are counted, not printed ---"),
              1)
        << r.out;
    // Pass 20 fails in another way too: a kind of its own, printed.
    EXPECT_EQ(PrintedPasses(r.out), (std::vector<int>{2, 3, 4, 5, 20}));
    EXPECT_TRUE(Contains(r.out, "--- 30 passes: 0 OK, 30 failed ---")) << r.out;

    // A kind of two failures is named as words in a sentence.
    const process::Result two = RunRunner("fail=DIO_StreamSetClocks:87;fail=DIO_StreamFrame:7", {"-n", "7"});
    const Lines twoOut = two.OutLines();
    EXPECT_EQ(std::count(twoOut.begin(), twoOut.end(),
                         "--- later passes failing with DIO_StreamSetClocks Error 87 and DIO_StreamFrame Error 7 are "
                         "counted, not printed ---"),
              1)
        << two.out;

    // A frame failing with a new code each pass: every pass a way of its
    // own. The first 20 ways are printed (the first pass's log without a
    // heading, as always), and one line says the later ones are only
    // counted.
    const process::Result ways = RunRunner("fail=DIO_StreamFrame:new", {"-n", "25"});
    const Lines waysOut = ways.OutLines();
    EXPECT_EQ(std::count(waysOut.begin(), waysOut.end(),
                         "--- passes failing in ways beyond the first 20 are counted, not printed ---"),
              1)
        << ways.out;
    std::vector<int> upTo20(19);
    std::iota(upTo20.begin(), upTo20.end(), 2);
    EXPECT_EQ(PrintedPasses(ways.out), upTo20) << ways.out;
    EXPECT_TRUE(Contains(ways.out, "--- 25 passes: 0 OK, 25 failed ---")) << ways.out;
}

TEST(StreamTestRunner, TheSummaryShowsEachCallsStandardDeviationAndAScaledFrameRate)
{
    const std::string reportPath = TempFile("rate-report.jsonl");
    // The delay makes the frame the slow call, with a known lower bound on its time and so a known
    // upper bound on its rate.
    const process::Result r = RunRunner("delay=DIO_StreamFrame:20", {"-n", "5", "--json", reportPath});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(Contains(r.out, "stddev")) << r.out;
    const json summary = Report::Read(reportPath).End().at("summary");
    for (const auto& [name, call] : summary.at("calls").items()) {
        EXPECT_TRUE(call.contains("stddev_ms")) << name;
        // A mean cannot lie above the largest value, which the 99th percentile is here. With five
        // calls its rank is 0.99 times 5 rounded up, which is 5, the last in order.
        EXPECT_GE(call.at("p99_ms").get<double>(), call.at("mean_ms").get<double>()) << name;
        EXPECT_EQ(call.at("p99_ms"), call.at("max_ms")) << name << ": below 100 calls the 99th percentile is the max";
    }
    // A 20 ms frame of 131072 bytes: at most 6.6 MB/s.
    const json& rate = summary.at("frame_mb_per_s");
    EXPECT_LE(rate.at("min").get<double>(), rate.at("median").get<double>());
    EXPECT_LE(rate.at("median").get<double>(), rate.at("max").get<double>());
    // 131072 bytes in 0.020 s are 6,553,600 bytes a second, or about 6.55 MB/s. The delay is the
    // least time a call takes, so the fastest frame must stay under 6.6.
    EXPECT_LT(rate.at("max").get<double>(), 6.6);
    EXPECT_GT(rate.at("min").get<double>(), 0.0);
    std::remove(reportPath.c_str());
}

// A time says which: the local time with its offset from UTC, so that the
// same report reads the same wherever it is read.
TEST(StreamTestRunner, LocalTimesCarryTheirOffsetFromUtc)
{
    // Started directly, so that the time zone can be set along with the rest of the environment.
    // In the POSIX form the sign counts westwards: IST-5:30 lies five and a half hours east of UTC
    // and must be printed as +05:30.
    const process::Result r =
        process::Run(process::Sibling("stream-test"), {"-n", "2"}, {{"TRESKO_SIM", ""}, {"TZ", "IST-5:30"}});
    // The plus signs are escaped, since a bare one would repeat the blank before it. The times
    // themselves vary, so only their form and the offset are checked.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("from [0-9-]+ [0-9:.]+ \\+05:30 to [0-9-]+ [0-9:.]+ \\+05:30 ")))
        << r.out;
}

TEST(StreamTestRunner, AFirstPassThatEndsEarlyStopsTheSoak)
{
    // A first pass that cannot reach the stream means that the setup is wrong, so repeating it
    // four more times would tell nothing new. The summary counts the one pass, and the status
    // stays that of a single pass, 2.
    const process::Result r = RunRunner("board=none", {"-n", "5"});
    EXPECT_EQ(r.exitCode, 2);
    ASSERT_FALSE(r.OutLines().empty());
    EXPECT_EQ(r.OutLines().front(), "No device found with diFirst, exiting.");
    EXPECT_TRUE(Contains(r.out, "--- 1 pass: 0 OK, 1 failed; stopped: the first pass ended early ---")) << r.out;
}

TEST(StreamTestRunner, OnePassPrintsExactlyWhatThePlainPassPrints)
{
    // The scenarios cover a good pass, both early endings and a failed step. A count of 1 must add
    // neither a heading nor a summary to any of them.
    for (const std::string scenario : {"", "board=none", "product=800F", "fail=DIO_StreamFrame:7"}) {
        const process::Result plain = RunRunner(scenario);
        const process::Result counted = RunRunner(scenario, {"--count", "1"});
        EXPECT_EQ(counted.out, plain.out) << scenario;
        EXPECT_EQ(counted.exitCode, plain.exitCode) << scenario;
        EXPECT_EQ(counted.err, "") << scenario;
    }
}

TEST(StreamTestRunner, AReportOnStandardOutputSendsTheLogToStandardError)
{
    // With the report on standard output, the log and the summary have to go elsewhere for the
    // records to stay readable by another program.
    const process::Result r = RunRunner("fail=DIO_StreamFrame:7:call=2", {"-n", "2", "--json", "-"});
    EXPECT_EQ(r.exitCode, 1);
    // The whole of standard output is parsed, so a single line of the log among the records would
    // show up here.
    const Report report = Report::Parse(r.out);
    EXPECT_EQ(report.End().at("summary").at("failed"), 1);
    EXPECT_TRUE(Contains(r.err, "QueryDeviceInfo\u2026"));
    EXPECT_TRUE(Contains(r.err, "--- 2 passes: 1 OK, 1 failed ---"));
}

TEST(StreamTestRunner, ABoardNameThatIsNotValidTextStillGivesValidJson)
{
    const std::string reportPath = TempFile("odd-name-report.jsonl");
    // After the letter A come FF and FE, which UTF-8 does not use, then a continuation byte
    // without a lead and a lead byte without its continuation. JSON text has to be valid UTF-8, so
    // these bytes cannot be copied into it as they are.
    const process::Result r = RunRunner("namehex=41FFFE80C3", {"--json", reportPath});
    EXPECT_EQ(r.exitCode, 0);
    const Report report = Report::Read(reportPath);
    const std::string name = report.Of("board").at(0).at("name");
    EXPECT_EQ(name.substr(0, 1), "A");
    // What the odd bytes turn into depends on the system encoding, so the test asks just that
    // something stands for them after the A.
    EXPECT_GT(name.size(), 1u);
    std::remove(reportPath.c_str());
}

TEST(StreamTestRunner, ALongSoakGivesAReportThatGrowsWithFailuresAndTime)
{
    const std::string reportPath = TempFile("long-report.jsonl");
    // Four failures fall in 6000 passes, one every 1500. The delay of a millisecond in each open
    // makes the run last at least six seconds, enough for several intervals of one second.
    const process::Result r =
        RunRunner("fail=DIO_StreamFrame:7:every=1500;delay=DIO_StreamOpen:1", {"-n", "6000", "--interval", "1s",
                                                                               "--json", reportPath});
    EXPECT_EQ(r.exitCode, 1);
    const std::string text = process::ReadFile(reportPath);
    const Report report = Report::Parse(text);
    // A record a pass would be over 2 MB: it holds one each for the run,
    // the board, the failing passes, its intervals (which come with time)
    // and its end, and no other.
    EXPECT_EQ(report.records.size(), 2 + 4 + report.Of("interval").size() + 1);
    EXPECT_EQ(report.PassNumbers(), (std::vector<int>{1500, 3000, 4500, 6000}));
    const std::vector<json> intervals = report.Of("interval");
    EXPECT_GT(intervals.size(), 1u) << "6000 passes of over a millisecond each, summed every second";
    const json& summary = report.End().at("summary");
    // The intervals have to divide the run among them: what they count must add up to the summary,
    // with no pass lost at a boundary or counted twice.
    for (const char* count : {"passes", "ok", "failed"}) {
        const long sum = std::accumulate(intervals.begin(), intervals.end(), 0L,
                                         [&](long total, const json& i) { return total + i.at(count).get<long>(); });
        EXPECT_EQ(sum, summary.at(count).get<long>()) << count;
    }
    // The first interval starts at pass 1, and each next one right after the last pass of the one
    // before. Ending at 6001 shows that the final interval, cut short by the end of the run, was
    // written too.
    long next = 1;
    for (const json& interval : intervals) {
        EXPECT_EQ(interval.at("first_pass").get<long>(), next);
        next = interval.at("last_pass").get<long>() + 1;
        EXPECT_TRUE(interval.at("calls").contains("DIO_StreamFrame"));
    }
    EXPECT_EQ(next, 6001);
    std::remove(reportPath.c_str());
}

TEST(StreamTestRunner, AllPassesKeepsEveryPassInTheReport)
{
    const std::string reportPath = TempFile("all-passes-report.jsonl");
    // Only the second pass fails. Without --all-passes the report would hold that pass alone.
    const process::Result r = RunRunner("fail=DIO_StreamFrame:7:call=2", {"-n", "4", "--all-passes", "--json", reportPath});
    EXPECT_EQ(r.exitCode, 1);
    const Report report = Report::Read(reportPath);
    EXPECT_EQ(report.PassNumbers(), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(report.Of("pass")[0].at("outcome"), "ok");
    EXPECT_EQ(report.Of("pass")[1].at("outcome"), "failed");
    std::remove(reportPath.c_str());
}

// --- a driver that crashes or hangs, and endings of every kind ---------------------

TEST(StreamTestRunner, ACallThatDoesNotReturnWithinTheTimeoutEndsTheRunWithASummaryAndTheReportsEnd)
{
    const std::string reportPath = TempFile("hang-report.jsonl");
    // Pass 1 fails at its close, pass 2 is OK and pass 3 hangs, hence 1 OK and 2 failed. The two
    // faults differ in kind, so the test can tell the hang from an ordinary failure.
    const process::Result r = RunRunner("hang=DIO_StreamFrame:call=3;fail=DIO_StreamClose:9:call=1",
                                        {"-n", "10", "--timeout", "500ms", "--json", reportPath});
    // A hung run has a status of its own, 3. The call has not come back, so the remaining seven
    // passes are given up.
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(Contains(r.err, "DIO_StreamFrame did not return within 0.5 s in pass 3.")) << r.err;
    // The pass that hung is a failed pass of its own kind.
    EXPECT_TRUE(Contains(r.out, "--- 3 passes: 1 OK, 2 failed; DIO_StreamFrame did not return within 0.5 s in pass 3 ---")) << r.out;
    EXPECT_TRUE(Contains(r.out, "  DIO_StreamFrame      did not return within 0.5 s 1 time (pass 3)")) << r.out;
    const Report report = Report::Read(reportPath);
    const json& end = report.End();
    EXPECT_EQ(end.at("ended_by"), "library-hung");
    EXPECT_EQ(end.at("exit_status"), 3);
    EXPECT_EQ(end.at("hang").at("call"), "DIO_StreamFrame");
    EXPECT_EQ(end.at("hang").at("pass"), 3);
    EXPECT_EQ(end.at("summary").at("passes"), 3);
    EXPECT_EQ(end.at("summary").at("failed"), 2);
    // Pass 2 was OK and is left out. The hanging pass is on record although it did not come to its
    // end.
    EXPECT_EQ(report.PassNumbers(), (std::vector<int>{1, 3}));
    EXPECT_EQ(report.Of("pass").back().at("outcome"), "hung");
    std::remove(reportPath.c_str());
}

namespace {

struct EndedPassCase {
    const char* label;
    std::string scenario;
    std::vector<std::string> args;
    int exitCode;
    int pass;  ///< the pass the library ended
    /// The calls of that pass that returned, with their results.
    std::vector<std::pair<std::string, int>> returned;
    /// Its failures' texts, the ending's last.
    std::vector<std::string> failures;
    friend void PrintTo(const EndedPassCase& c, std::ostream* os) { *os << c.label; }
};

class EndedPass : public testing::TestWithParam<EndedPassCase> {};

}  // namespace

// A pass that a hang ended keeps, as a crashed one does, the calls that
// returned before the call that did not: in its record, and in the
// summary's counts of each call.
TEST_P(EndedPass, KeepsTheCallsThatReturnedAndTheSummaryCountsThem)
{
    const EndedPassCase& c = GetParam();
    const std::string reportPath = TempFile("ended.jsonl");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--json", reportPath});
    const process::Result r = RunRunner(c.scenario, args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    const Report report = Report::Read(reportPath);
    const json ended = report.Of("pass").back();
    ASSERT_EQ(ended.at("pass"), c.pass);
    std::vector<std::pair<std::string, int>> returned;
    for (const json& call : ended.at("calls"))
        returned.emplace_back(call.at("call"), call.at("result"));
    EXPECT_EQ(returned, c.returned);
    std::vector<std::string> failures;
    for (const json& failure : ended.at("failures"))
        failures.push_back(failure.at("text"));
    EXPECT_EQ(failures, c.failures);
    // Every pass before it made each call once, and it made those that
    // returned.
    for (const auto& item : report.End().at("summary").at("calls").items()) {
        const std::string name = item.key();
        const bool made =
            std::any_of(c.returned.begin(), c.returned.end(), [&](const auto& r) { return r.first == name; });
        EXPECT_EQ(item.value().at("calls"), c.pass - 1 + (made ? 1 : 0)) << name;
    }
    std::remove(reportPath.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    ByAHangOrACrash, EndedPass,
    testing::Values(
        EndedPassCase{"HangInTheOpen", "hang=DIO_StreamOpen:call=30", {"-n", "100", "--timeout", "500ms"}, 3, 30,
                      {{"ResolveDeviceIndex", 0}, {"QueryDeviceInfo", 0}, {"DIO_ConfigureEx", 0},
                       {"DIO_StreamSetClocks", 0}},
                      {"did not return within 0.5 s"}},
        EndedPassCase{"HangInTheFrameAfterAFailure",
                      "hang=DIO_StreamFrame:call=3;fail=DIO_StreamSetClocks:5:call=3",
                      {"-n", "10", "--timeout", "500ms"}, 3, 3,
                      {{"ResolveDeviceIndex", 0}, {"QueryDeviceInfo", 0}, {"DIO_ConfigureEx", 0},
                       {"DIO_StreamSetClocks", 5}, {"DIO_StreamOpen", 0}},
                      {"Error 5.", "did not return within 0.5 s"}},
        EndedPassCase{"CrashInTheOpen", "crash=DIO_StreamOpen:call=30", {"-n", "100"}, 4, 30,
                      {{"ResolveDeviceIndex", 0}, {"QueryDeviceInfo", 0}, {"DIO_ConfigureEx", 0},
                       {"DIO_StreamSetClocks", 0}},
#ifdef _WIN32
                      {"crashed: access violation"}
#else
                      {"crashed: segmentation fault"}
#endif
                      }),
    [](const testing::TestParamInfo<EndedPassCase>& info) { return std::string(info.param.label); });

// A call that returns just after its timeout, while the run's ending is
// under way, is the hang the ending tells of: the pass goes no further, so
// that the library is called no more and the console never says "OK!" for
// the call the summary says did not return. It once went on to close the
// stream and print the rest of the pass. Frames of a few milliseconds
// against a timeout of one: whichever call the watchdog takes, and
// whenever, the same must hold.
TEST(StreamTestRunner, ACallThatReturnsJustAfterItsTimeoutEndsThePassWhereTheHangWasTold)
{
    // The watchdog times a call from its first look at it, so that a frame
    // just longer than the timeout may end before a busy machine lets it
    // look twice: such a run ends with 0 and shows nothing; a frame twenty
    // times the timeout is always taken.
    for (const char* frame : {"2", "3", "4", "20"}) {
        SCOPED_TRACE(std::string("frames of ") + frame + " ms");
        const std::string journal = TempFile("late-journal.txt");
        const std::string reportPath = TempFile("late.jsonl");
        const process::Result r = RunRunner(std::string("delay=DIO_StreamFrame:") + frame + ";journal=" + journal,
                                            {"-n", "100", "--timeout", "1ms", "--json", reportPath});
        if (r.exitCode == 0 && std::string(frame) != "20")
            continue;
        ASSERT_EQ(r.exitCode, 3) << r.out << r.err;
        const json hang = Report::Read(reportPath).End().at("hang");
        const std::string call = hang.at("call");
        const Lines calls = process::SplitLines(process::ReadFile(journal));
        ASSERT_FALSE(calls.empty());
        // The journal's last call is the one that hung, where it returned
        // late, or the one before it in the pass, where it had not yet.
        const std::vector<std::string> order = {"ResolveDeviceIndex", "QueryDeviceInfo", "DIO_ConfigureEx",
                                                "DIO_StreamSetClocks", "DIO_StreamOpen", "DIO_StreamFrame",
                                                "DIO_StreamClose"};
        const auto hung = std::find(order.begin(), order.end(), call);
        ASSERT_NE(hung, order.end()) << call;
        const bool returnedLate = calls.back().rfind(call + " ", 0) == 0;
        const bool notYet = hung != order.begin() && calls.back().rfind(*std::prev(hung) + " ", 0) == 0;
        EXPECT_TRUE(returnedLate || notYet) << "the library was called after " << call << " hung:\n"
                                            << process::ReadFile(journal);
        // What the console printed of the pass ends where its log did (the
        // first pass's log is printed as it is written).
        const Lines out = r.OutLines();
        const std::string label = call + "\u2026";
        const auto at = std::find(out.rbegin(), out.rend(), label);
        if (hang.at("pass") == 1 && at != out.rend() && at != out.rbegin()) {
            const std::string next = *std::prev(at);
            EXPECT_TRUE(next.rfind("OK", 0) != 0 && next.rfind("Error", 0) != 0)
                << "the console told the outcome of the call that did not return:\n" << r.out;
        }
        std::remove(journal.c_str());
        std::remove(reportPath.c_str());
    }
}

TEST(StreamTestRunner, AFaultInsideTheLibraryEndsTheRunWithASummaryAndTheReportsEnd)
{
    const std::string reportPath = TempFile("crash-report.jsonl");
    // Three good passes come before the fault, so the summary has something to count apart from
    // the crash.
    const process::Result r = RunRunner("crash=DIO_StreamOpen:call=4", {"-n", "10", "--json", reportPath});
    EXPECT_EQ(r.exitCode, 4);
#ifdef _WIN32
    const std::regex line("DIO_StreamOpen crashed in pass 4: access violation \\(C0000005\\) at TRESKO\\.dll\\+0x[0-9a-f]+\\.");
#else
    // The offset inside the library changes with each build, so any hexadecimal number is accepted
    // for it. The brackets, dots and plus sign are escaped to be read as themselves.
    const std::regex line("DIO_StreamOpen crashed in pass 4: segmentation fault \\(SIGSEGV\\) at libTRESKO\\.so\\+0x[0-9a-f]+\\.");
#endif
    EXPECT_TRUE(std::regex_search(r.err, line)) << r.err;
    EXPECT_TRUE(Contains(r.out, "--- 4 passes: 3 OK, 1 failed; DIO_StreamOpen crashed in pass 4 ---")) << r.out;
    const Report report = Report::Read(reportPath);
    const json& end = report.End();
    EXPECT_EQ(end.at("ended_by"), "library-crashed");
    EXPECT_EQ(end.at("exit_status"), 4);
    const json& crash = end.at("crash");
    EXPECT_EQ(crash.at("call"), "DIO_StreamOpen");
    EXPECT_EQ(crash.at("pass"), 4);
#ifdef _WIN32
    EXPECT_EQ(crash.at("module"), "TRESKO.dll");
    EXPECT_EQ(crash.at("code"), "C0000005");
#else
    EXPECT_EQ(crash.at("module"), "libTRESKO.so");
    EXPECT_EQ(crash.at("code"), "SIGSEGV");
#endif
    // The kind of access and the address are kept along with the place in the code: a write near
    // address zero points to a null pointer and not to a stray one.
    EXPECT_EQ(crash.at("access"), "write");
    EXPECT_EQ(crash.at("access_address"), "0x8") << "the simulated driver writes a field of a null context";
    // Three lines for the query, three for the clocks and the heading of the open make seven. The
    // open has no result, because it did not return.
    EXPECT_EQ(crash.at("log").size(), 7u) << "the pass's log up to the call";
    ASSERT_EQ(report.Of("board").size(), 1u);

    // A crash in the first pass, after the query, leaves the board on record.
    const process::Result first = RunRunner("crash=DIO_StreamOpen:call=1", {"-n", "10", "--json", reportPath});
    EXPECT_EQ(first.exitCode, 4);
    ASSERT_EQ(Report::Read(reportPath).Of("board").size(), 1u) << process::ReadFile(reportPath);
    EXPECT_EQ(Report::Read(reportPath).Of("board")[0].at("name"), "PX-4471 (simulated)");
    std::remove(reportPath.c_str());
}

TEST(StreamTestRunner, TheRunRecordHoldsTheOptionsAsGiven)
{
    const struct {
        std::vector<std::string> args;
        const char* options;
    } cases[] = {
        {{"-n", "2", "--interval", "5s", "--timeout", "0", "-x", "--all-passes", "-v", "--timings"},
         R"({"count":2,"duration_s":null,"timeout_s":0.0,"interval_s":5.0,"fail_fast":true,"all_passes":true,"verbose":true,"timings":true})"},
        {{"-t", "300ms", "--timeout", "90s"},
         R"({"count":null,"duration_s":0.3,"timeout_s":90.0,"interval_s":10.0,"fail_fast":false,"all_passes":false,"verbose":false,"timings":false})"},
        {{"-n", "0", "-t", "250ms", "--interval", "1.5m"},
         R"({"count":0,"duration_s":0.25,"timeout_s":60.0,"interval_s":90.0,"fail_fast":false,"all_passes":false,"verbose":false,"timings":false})"},
        {{"--board", "3"},
         R"({"count":null,"duration_s":null,"timeout_s":60.0,"interval_s":10.0,"fail_fast":false,"all_passes":false,"verbose":false,"timings":false,"board":3})"},
    };
    for (const auto& c : cases) {
        const std::string reportPath = TempFile("options.jsonl");
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--json", reportPath});
        RunRunner("boards=4", args);
        EXPECT_EQ(Report::Read(reportPath).records.at(0).at("options"), json::parse(c.options));
        std::remove(reportPath.c_str());
    }
}

namespace {

// The summary at the end of what a run printed: from its headline on.
Lines SummaryOf(const Lines& out)
{
    // Stays at the end when no headline is found, which gives an empty summary. The callers then
    // fail on its size or on at(0).
    auto start = out.end();
    for (auto line = out.begin(); line != out.end(); ++line) {
        // Headings of printed passes and the notice about later ones begin with the same dashes
        // and are passed over. The last line that remains wins, so the search does not stop at the
        // first.
        if (line->rfind("--- ", 0) == 0 && line->rfind("--- pass ", 0) != 0 && line->rfind("--- later ", 0) != 0)
            start = line;
    }
    return Lines(start, out.end());
}

// No expected text is needed here: what the run printed is what the report command has to print
// again.
struct SummaryCase {
    const char* label;
    std::string scenario;
    std::vector<std::string> args;
    friend void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.label; }
};

class ReportSummary : public testing::TestWithParam<SummaryCase> {};

}  // namespace

// Read without a browser: `stream-test report` prints the summary exactly
// as the run printed it at its end, and --json - gives it as one record.
TEST_P(ReportSummary, IsPrintedAgainAsTheRunPrintedIt)
{
    const SummaryCase& c = GetParam();
    const std::string reportPath = TempFile("summary.jsonl");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--json", reportPath});
    const process::Result run = RunRunner(c.scenario, args);
    const Lines summary = SummaryOf(run.OutLines());
    // Guards against a summary that was not found, since two empty lists would compare as equal
    // below.
    ASSERT_GE(summary.size(), 4u) << run.out;

    const process::Result again = RunRunner("", {"report", reportPath});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    // The comparison is exact, so the summary must be built from the report alone, without
    // anything that only the running program knew.
    EXPECT_EQ(again.OutLines(), summary);

    const process::Result record = RunRunner("", {"report", reportPath, "--json", "-"});
    EXPECT_EQ(record.exitCode, 0) << record.err;
    // With the record on standard output, the summary for people must not be printed there as
    // well.
    EXPECT_EQ(record.OutLines().size(), 1u) << "the record alone on standard output:\n" << record.out;
    const Report read = Report::Parse(record.out);
    ASSERT_EQ(read.records.size(), 1u) << record.out;
    const json& got = read.records[0];
    EXPECT_EQ(got.at("type"), "summary");
    EXPECT_TRUE(got.at("cut_short").is_null());
    // The status in the record is that of the run. The report command itself ended with 0, since
    // reading a failed run is not a failure.
    EXPECT_EQ(got.at("exit_status"), run.exitCode);
    EXPECT_EQ(got.at("summary"), Report::Read(reportPath).End().at("summary"));
    // A comparison of two truth values: the details of a hang must be there when the run hung and
    // absent otherwise. The line after it does the same for a crash.
    EXPECT_EQ(got.contains("hang"), run.exitCode == 3);
    EXPECT_EQ(got.contains("crash"), run.exitCode == 4);
    std::remove(reportPath.c_str());
}

// One case for each way a run can end that changes its headline: to its full count with failures,
// stopped at a failure, stopped at the first pass, crashed and hung. The crash and the hang also
// reach the two checks that expect extra fields.
INSTANTIATE_TEST_SUITE_P(
    Endings, ReportSummary,
    testing::Values(
        SummaryCase{"FailuresOfTwoKinds", "fail=DIO_StreamFrame:7:every=3;fail=DIO_StreamClose:9:call=5", {"-n", "12"}},
        SummaryCase{"FailFast", "fail=DIO_StreamFrame:7:call=3", {"-n", "12", "-x"}},
        SummaryCase{"AFirstPassThatEndedEarly", "product=800F", {"-n", "12"}},
        SummaryCase{"ACrash", "crash=DIO_StreamOpen:call=4", {"-n", "12"}},
        SummaryCase{"AHang", "hang=DIO_StreamFrame:call=3", {"-n", "12", "--timeout", "200ms"}}),
    [](const testing::TestParamInfo<SummaryCase>& info) { return std::string(info.param.label); });

namespace {

// The environment that has the runner load the stand-in driver (built the
// way drivers are built) in place of the simulated library.
std::map<std::string, std::string> StandInDriver(const std::string& mode)
{
#ifdef _WIN32
    // The library search goes through PATH here, so the driver's folder has to come first. The
    // system folders follow it, since the program still needs them.
    const std::string path = process::ExecutableDir() + "\\..\\standin;C:\\windows\\system32;C:\\windows";
    return {{"STANDIN_DRIVER", mode}, {"PATH", path}, {"WINEPATH", ""}, {"LC_ALL", "C.UTF-8"}};
#else
    // The dynamic loader looks in this folder before the usual places. The mode variable tells the
    // driver which fault to commit.
    return {{"STANDIN_DRIVER", mode}, {"LD_LIBRARY_PATH", process::ExecutableDir() + "/../standin/tresko"},
            {"LC_ALL", "C.UTF-8"}};
#endif
}

// One way for the driver to fail, with the start of the message it must lead to. The status and
// the kind of ending are the same for all cases and stand in the test body.
struct MisbehaviourCase {
    const char* label;
    const char* mode;
    std::vector<std::string> args;
    std::string message;  ///< the start of what standard error says
    // The module where the fault was raised, if it is not the driver itself. Left empty, it means
    // that the report must have no such field, or an empty one.
    std::string faultModule{};
    friend void PrintTo(const MisbehaviourCase& c, std::ostream* os) { *os << c.label; }
};

class ADriverMisbehaving : public testing::TestWithParam<MisbehaviourCase> {};

#ifdef _WIN32
const std::string kDriver = "TRESKO.dll";
#else
const std::string kDriver = "libTRESKO.so";
#endif

}  // namespace

// However the driver misbehaves, the run ends with its summary and the
// report's end record naming the fault, with status 4.
TEST_P(ADriverMisbehaving, EndsTheRunWithTheFaultRecordedAndStatus4)
{
    const MisbehaviourCase& c = GetParam();
    const std::string reportPath = TempFile("misbehaving.jsonl");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--json", reportPath});
    // Run directly and not through RunRunner, which takes a scenario for the simulated library.
    // The environment decides which library is loaded.
    const process::Result r = process::Run(process::Sibling("stream-test"), args, StandInDriver(c.mode));
    EXPECT_EQ(r.exitCode, 4);
    // Only the beginning is compared, because the rest holds an offset that changes with the
    // build. substr takes a shorter text without complaint, and the comparison then fails.
    EXPECT_EQ(r.err.substr(0, c.message.size()), c.message) << r.err;
    const Report report = Report::Read(reportPath);
    ASSERT_TRUE(report.Ended()) << process::ReadFile(reportPath);
    const json& end = report.End();
    EXPECT_EQ(end.at("ended_by"), "library-crashed");
    EXPECT_EQ(end.at("exit_status"), 4);
    // The driver is named even where the fault was raised inside a system library it had called.
    // The system's part is kept apart in fault_module.
    EXPECT_EQ(end.at("crash").at("module"), kDriver);
    EXPECT_EQ(end.at("crash").value("fault_module", ""), c.faultModule);
    // The mode is a plain character pointer, so it is turned into a string first. Comparing the
    // pointers would compare addresses and not text.
    if (std::string(c.mode) == "thread-fault") {
        EXPECT_TRUE(end.at("crash").at("thread").is_number());
        const std::string headline = SummaryOf(r.OutLines()).at(0);
        // A crash during a pass fails that pass; one between passes, none.
        std::smatch m;
        // The thread faults at a time of its own, so the pass number cannot be known beforehand.
        // The expression picks out the count of passes, the count of failures and the pass of the
        // crash, and the checks below compare them with each other.
        ASSERT_TRUE(std::regex_match(headline, m, std::regex("--- ([0-9]+) passes: [0-9]+ OK, ([01]) failed; a thread of "
                                                             "the library crashed during pass ([0-9]+) ---")))
            << headline;
        // The pass named in the crash must be the last one counted: a run that crashed during pass
        // 7 has 7 passes.
        EXPECT_EQ(m[1], m[3]) << headline;
        EXPECT_EQ(m[2] == "1", Contains(r.out, "library thread       a thread of the library crashed")) << r.out;
    }
    std::remove(reportPath.c_str());
}

// The 20 s of the thread's case are an upper limit, and the fault has to end the run before they
// are up. A C++ throw on Windows is a raised exception with the code E06D7363, so like the plain
// raise it surfaces in kernelbase.dll while the report names the driver that threw it.
INSTANTIATE_TEST_SUITE_P(
    StandIn, ADriverMisbehaving,
    testing::Values(
        MisbehaviourCase{"AThreadOfItsOwnFaults", "thread-fault", {"-t", "20s"}, "A thread of the library crashed during pass "},
#ifdef _WIN32
        MisbehaviourCase{"AnExceptionItRaises", "raise", {"-n", "3"},
                         "DIO_StreamFrame crashed in pass 1: Exception E0000001 raised by TRESKO.dll+0x", "kernelbase.dll"},
        MisbehaviourCase{"ACppThrow", "cxx-throw", {"-n", "3"},
                         "DIO_StreamFrame crashed in pass 1: C++ exception (E06D7363) raised by TRESKO.dll+0x",
                         "kernelbase.dll"},
        MisbehaviourCase{"AFaultInSystemCodeItCalled", "system-fault", {"-n", "3"},
                         "DIO_StreamFrame crashed in pass 1: access violation (C0000005) at TRESKO.dll+0x", "ntdll.dll"}
#else
        MisbehaviourCase{"AFault", "fault", {"-n", "3"},
                         "DIO_StreamFrame crashed in pass 1: segmentation fault (SIGSEGV) at libTRESKO.so+0x"}
#endif
        ),
    [](const testing::TestParamInfo<MisbehaviourCase>& info) { return std::string(info.param.label); });

// What a night ran against: the driver the run actually loaded (the
// stand-in in place of the simulated library tells them apart), the
// program, the machine.
TEST(StreamTestRunner, TheRunRecordNamesTheDriverItLoaded)
{
#ifdef _WIN32
    const std::string standIn = process::ExecutableDir() + "\\..\\standin\\TRESKO.dll";
#else
    const std::string standIn = process::ExecutableDir() + "/../standin/tresko/libTRESKO.so";
#endif
    // Runs one pass in the given environment and returns the first record of its report. It is
    // used for both libraries, so the two records differ by the driver alone.
    const auto runRecord = [](const std::map<std::string, std::string>& env) {
        const std::string reportPath = TempFile("driver.jsonl");
        process::Run(process::Sibling("stream-test"), {"-n", "1", "--json", reportPath}, env);
        const json run = Report::Read(reportPath).records.at(0);
        std::remove(reportPath.c_str());
        return run;
    };
    const json simulated = runRecord(Environment(""));
    const json run = runRecord(StandInDriver("none"));

    const json& driver = run.at("driver");
    std::string sha256;
    std::uint64_t size = 0;
    // The digest is worked out from the file on disk, to be held against what the run recorded
    // about the library it had loaded.
    ASSERT_TRUE(runner::HashFile(standIn, sha256, size));
    // The path above goes through a parent folder, while the recorded one may be spelt otherwise.
    // equivalent asks the file system whether both name the same file.
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::u8path(driver.at("path").get<std::string>()),
                                            std::filesystem::u8path(standIn)))
        << driver.at("path");
    EXPECT_TRUE(std::filesystem::path(driver.at("path").get<std::string>()).is_absolute()) << driver.at("path");
    EXPECT_EQ(driver.at("size"), size);
    // A second opinion on the size, from the file system and not from the function that computed
    // the digest.
    EXPECT_EQ(driver.at("size"), std::filesystem::file_size(std::filesystem::u8path(standIn)));
    EXPECT_EQ(driver.at("sha256"), sha256);
    EXPECT_TRUE(driver.at("file_version").is_null()) << "the stand-in has no version resource";
    // Without this, a record that named the same library whatever was loaded could go unnoticed.
    EXPECT_NE(simulated.at("driver").at("path"), driver.at("path"));
    EXPECT_NE(simulated.at("driver").at("sha256"), driver.at("sha256"));

    EXPECT_EQ(run.at("version"), streamtest::kVersion);
    EXPECT_EQ(run.at("commit"), streamtest::kCommit);
    EXPECT_FALSE(run.at("host").get<std::string>().empty());
#ifdef _WIN32
    // The part about Wine is optional, so the same expression holds on Windows itself.
    EXPECT_TRUE(std::regex_match(run.at("system").get<std::string>(),
                                 std::regex("Windows [0-9]+\\.[0-9]+ \\(build [0-9]+\\)( under Wine .+)?")))
        << run.at("system");
#else
    // The array starts out zeroed and its last byte is held back, so the name stays terminated
    // even if gethostname has to cut it.
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(run.at("host"), host);
    EXPECT_TRUE(Contains(run.at("system").get<std::string>(), "Linux")) << run.at("system");
#endif
}

// The driver's SHA-256 and size, read in pieces: known digests, one of a
// file longer than a piece.
TEST(StreamTestRunner, AFilesSha256IsItsKnownDigest)
{
    // The empty file covers the case without any data, and the long one has to be put together
    // from several reads. Their digests are fixed values that do not depend on the code under
    // test.
    const struct {
        std::string bytes;
        const char* sha256;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(70000, 'a'), "66915c0872933db504e7578828dd85b7e74a4e0a061f9756793b89c4151bd4b5"},
    };
    for (const auto& c : cases) {
        const std::string path = TempFile("hashed.bin");
        // The stream is a temporary, so it is closed and its data written out at the end of this
        // statement, before the file is read. Binary mode keeps Windows from changing any byte.
        std::ofstream(path, std::ios::binary) << c.bytes;
        std::string sha256;
        std::uint64_t size = 0;
        EXPECT_TRUE(runner::HashFile(path, sha256, size));
        EXPECT_EQ(sha256, c.sha256) << c.bytes.size() << " bytes";
        EXPECT_EQ(size, c.bytes.size());
        std::remove(path.c_str());
    }
    // A file that cannot be opened gives false and leaves the digest alone. The marker text would
    // show a result that was partly written.
    std::string sha256 = "unchanged";
    std::uint64_t size = 0;
    EXPECT_FALSE(runner::HashFile(TempFile("no-such-file.bin"), sha256, size));
    EXPECT_EQ(sha256, "unchanged");
#ifdef _WIN32
    EXPECT_EQ(runner::FileVersionOf(process::Sibling("stream-test")), "1.0.0.0") << "the runner's own version block";
#endif
}

TEST(StreamTestRunner, AReportCutShortByAKillIsReadableUpToItsLastRecord)
{
    const std::string journal = TempFile("kill-journal.txt");
    const std::string reportPath = TempFile("kill-report.jsonl");
    // A count of 0 runs until it is stopped. Every third frame fails and an interval closes each
    // 100 ms, so records of both kinds pile up quickly.
    process::Background runner(process::Sibling("stream-test"),
                               {"--count", "0", "--interval", "100ms", "--json", reportPath},
                               {.env = Environment("delay=DIO_StreamFrame:10;fail=DIO_StreamFrame:7:every=3;journal=" +
                                                   journal)});
    // Until a few failing passes and an interval are on record.
    for (int i = 0; i < 1000 && Report::ReadSoFar(reportPath).Of("interval").size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A kill gives the runner no chance to finish its file. What the test finds afterwards is what
    // had already been written out.
    runner.Kill();
    runner.Wait();
    const Report report = Report::ReadSoFar(reportPath);
    EXPECT_FALSE(report.Ended()) << "a killed run has no end record";
    EXPECT_EQ(report.records.front().at("type"), "run");
    EXPECT_GE(report.Of("interval").size(), 2u);
    const std::vector<int> passes = report.PassNumbers();
    ASSERT_FALSE(passes.empty());
    // The first recorded pass must be 3, the next 6, then 9. A gap would mean that a failing pass
    // was lost before the kill.
    for (std::size_t i = 0; i < passes.size(); ++i)
        EXPECT_EQ(passes[i], static_cast<int>(3 * (i + 1))) << "every third pass failed and was recorded";

    // Its summary counts every pass it shows, and says the counts are lower
    // bounds.
    const process::Result summary = RunRunner("", {"report", reportPath});
    EXPECT_EQ(summary.exitCode, 0) << summary.err;
    // The report proves passes up to its last failure or the end of its last interval, whichever
    // is later. With an interval up to pass 20 and a failure recorded in pass 21, that is 21.
    const int last = std::max(passes.back(), report.Of("interval").back().at("last_pass").get<int>());
    const int failed = static_cast<int>(passes.size());
    ASSERT_FALSE(summary.OutLines().empty());
    // For a last pass of 21 and 7 failures this reads: at least 21 passes, 14 OK, 7 failed up to
    // pass 21. The passes that are not recorded as failures count as OK, since a failing one would
    // have been written.
    EXPECT_EQ(summary.OutLines()[0], "--- at least " + std::to_string(last) + " passes: " + std::to_string(last - failed) +
                                         " OK, " + std::to_string(failed) + " failed up to pass " + std::to_string(last) +
                                         "; the report was cut short there ---");
    const process::Result record = RunRunner("", {"report", reportPath, "--json", "-"});
    const json got = json::parse(record.out);
    EXPECT_EQ(got.at("cut_short").at("complete_up_to_pass"), last);
    EXPECT_EQ(got.at("summary").at("passes"), last);
    EXPECT_EQ(got.at("summary").at("failed"), failed);
    // No ending was recorded, so none is made up. The field is there and null.
    EXPECT_TRUE(got.at("ended_by").is_null());
    std::remove(journal.c_str());
    std::remove(reportPath.c_str());
}

#ifdef _WIN32

// As "start /b" and a new process group start it: with Ctrl+C ignored. The
// runner takes Ctrl+C back, so that it still stops gently.
TEST(StreamTestRunner, StartedWithCtrlCIgnoredItStillStopsGentlyOnCtrlC)
{
    const std::string journal = TempFile("ignored-journal.txt");
    const std::string reportPath = TempFile("ignored-report.jsonl");
    // A console of this test's own, which the runner shares.
    FreeConsole();
    // A process can be attached to one console at most, so the old one is let go first. The
    // control event sent later reaches processes that share the sender's console.
    ASSERT_TRUE(AllocConsole());
    // CreateProcessW gets no environment block below, so the runner inherits this one. The object
    // must live until the process has been started.
    process::ScopedEnvironment env(Environment("delay=DIO_StreamFrame:300;journal=" + journal));
    // The quotes keep a path with blanks in one piece. The string is built as a variable because
    // CreateProcessW may write to its command line.
    std::wstring commandLine = L"\"" + probe::Wide(process::Sibling("stream-test")) + L"\" --count 100 --json \"";
    commandLine += probe::Wide(reportPath) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // A new process group starts with Ctrl+C ignored, which is the situation under test. It also
    // makes the process id a group id, so that the event below can be sent to the runner and not
    // to the test itself.
    ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP, nullptr,
                               nullptr, &si, &pi));
    // Two opens in the journal mean that the second pass is in its frame call, which takes 300 ms.
    // The loop gives up after about 5 s, and the checks after it then report what went wrong.
    for (int i = 0; i < 1000; ++i) {
        const Lines calls = process::SplitLines(process::ReadFile(journal));
        if (std::count_if(calls.begin(), calls.end(), [](const std::string& l) { return l.rfind("DIO_StreamOpen ", 0) == 0; }) >= 2)
            break;
        Sleep(5);
    }
    EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, pi.dwProcessId));
    const bool ended = WaitForSingleObject(pi.hProcess, 10000) == WAIT_OBJECT_0;
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    // A runner that did not stop is ended here, before the assertion below returns from the test.
    // It would otherwise live on and keep its files open.
    if (!ended)
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // The handles and the console are given back before the first assertion that can leave the
    // test.
    FreeConsole();
    ASSERT_TRUE(ended) << "Ctrl+C did not stop the runner";
    EXPECT_EQ(code, 130u);
    const Report report = Report::Read(reportPath);
    EXPECT_EQ(report.End().at("ended_by"), "interrupted");
    // The first pass had ended and the second was under way. It was let finish, so both are
    // counted out of the hundred asked for.
    EXPECT_EQ(report.End().at("summary").at("passes"), 2);
    std::remove(journal.c_str());
    std::remove(reportPath.c_str());
}

#else

TEST(StreamTestRunner, AReportThatCannotBeWrittenIsReportedAndTheSoakStillRunsToItsEnd)
{
    const std::string journal = TempFile("full-journal.txt");
    // The device can be opened, but each write to it fails as on a full disk. The error therefore
    // comes during the run and not with the options, and has the status 74 instead of 64.
    const process::Result r = RunRunner("journal=" + journal, {"--count", "3", "--json", "/dev/full"});
    EXPECT_EQ(r.exitCode, 74);
    EXPECT_TRUE(Contains(r.err, "stream-test: cannot write the report to '/dev/full': No space left on device"))
        << r.err;
    EXPECT_TRUE(Contains(r.out, "--- 3 passes: 3 OK, 0 failed ---")) << r.out;
    const Lines calls = process::SplitLines(process::ReadFile(journal));
    // One close for each of the three passes: the lost report did not cut the work on the board
    // short.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& l) { return l.rfind("DIO_StreamClose ", 0) == 0; }),
              3);
    std::remove(journal.c_str());
}

namespace {

// One way for a run to end, with the status it must have when its standard output cannot be
// written.
struct FullOutputCase {
    const char* label;
    std::string scenario;
    std::vector<std::string> args;
    int exitCode;
    friend void PrintTo(const FullOutputCase& c, std::ostream* os) { *os << c.label; }
};

// Stateless like the other fixtures. Its cases stand further down, after a test on a related
// subject.
class FullOutput : public testing::TestWithParam<FullOutputCase> {};

}  // namespace

// The status is settled before the report's end record is written with it:
// a full standard output replaces a status that says how the passes went,
// and the report says so too; a worse ending keeps its own.
TEST_P(FullOutput, IsReportedWithAStatusOfItsOwnThatTheReportRecordsToo)
{
    const FullOutputCase& c = GetParam();
    const std::string reportPath = TempFile("full-output.jsonl");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--json", reportPath});
    // Started through Background, which can send standard output to a path. The report goes to an
    // ordinary file and stays readable.
    process::Background runner(process::Sibling("stream-test"), args,
                               {.env = Environment(c.scenario), .stdoutPath = "/dev/full"});
    const process::Result r = runner.Wait();
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_TRUE(Contains(r.err, "stream-test: cannot write to standard output: No space left on device")) << r.err;
    // The status in the report must equal the one the process ended with, so a reader of the
    // report alone is not told that the run went well.
    EXPECT_EQ(Report::Read(reportPath).End().at("exit_status"), c.exitCode);
    std::remove(reportPath.c_str());
}

// Output piped into a reader that ended (| head, | tee then Ctrl+C) is a
// full device too: the run goes on without it to its end, finishes its
// report and its page, and ends with 74.
TEST(StreamTestRunner, AReaderOfTheOutputThatEndedLosesNothingButTheOutput)
{
    const std::string reportPath = TempFile("closed-pipe.jsonl");
    const std::string pagePath = TempFile("closed-pipe.html");
    // By default, writing to a pipe without a reader raises a signal that ends the process.
    // Reaching 200 passes and the status 74 shows that the runner treats it as a failed write
    // instead. The failures every 50 passes give it logs to print along the way.
    process::Background runner(process::Sibling("stream-test"),
                               {"--count", "200", "--json", reportPath, "--html", pagePath},
                               {.env = Environment("fail=DIO_StreamFrame:7:every=50"), .stdoutToClosedPipe = true});
    const process::Result r = runner.Wait();
    EXPECT_EQ(r.exitCode, 74);
    EXPECT_TRUE(Contains(r.err, "stream-test: cannot write to standard output: Broken pipe")) << r.err;
    const Report report = Report::Read(reportPath);
    ASSERT_TRUE(report.Ended());
    EXPECT_EQ(report.End().at("summary").at("passes"), 200);
    EXPECT_EQ(report.End().at("exit_status"), 74);
    // The closing tag is the last part of the page, so finding it means that the page was written
    // to its end.
    EXPECT_TRUE(Contains(process::ReadFile(pagePath), "</html>"));
    std::remove(reportPath.c_str());
    std::remove(pagePath.c_str());
}

// The status 74 takes the place of 0 and also of the 2 of a missing board. The 4 of a crash stays,
// because it tells of something worse than lost output.
INSTANTIATE_TEST_SUITE_P(
    Endings, FullOutput,
    testing::Values(FullOutputCase{"PassesThatWentWell", "", {"--count", "3"}, 74},
                    FullOutputCase{"OnePass", "", {}, 74},
                    FullOutputCase{"AFirstPassThatEndedEarly", "board=none", {"--count", "3"}, 74},
                    FullOutputCase{"ACrash", "crash=DIO_StreamFrame:call=2", {"--count", "3"}, 4}),
    [](const testing::TestParamInfo<FullOutputCase>& info) { return std::string(info.param.label); });

namespace {

// The journal has one line a call and each starts with the call's name, so this counts calls. The
// blank the callers put after the name keeps a longer name with the same beginning out.
int CountLinesStartingWith(const std::string& path, const std::string& start)
{
    const Lines lines = process::SplitLines(process::ReadFile(path));
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
}

// Waits until the journal shows the given number of opens: the pass with
// that number is in its slow frame call.
void WaitForOpens(const std::string& journal, int opens)
{
    // Looks every 5 ms, for about 5 s at most, and returns quietly when the time is up. A test
    // that waited in vain then fails on its own checks and does not hang.
    for (int i = 0; i < 1000 && CountLinesStartingWith(journal, "DIO_StreamOpen ") < opens; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// A signal sent in the second pass, with the status, the recorded reason and the headline it must
// lead to.
struct InterruptCase {
    const char* label;
    // These decide what an interruption means: whether the run was to go on until Ctrl+C, or had a
    // count or a duration that it did not reach.
    std::vector<std::string> args;
    int signal;
    int exitCode;
    std::string endedBy;
    std::string headline;
    friend void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.label; }
};

// No members are needed: each test starts its own runner and names its own files.
class Interrupted : public testing::TestWithParam<InterruptCase> {};

}  // namespace

TEST_P(Interrupted, LetsThePassUnderWayEndThenSummarisesAndEndsTheReport)
{
    const InterruptCase& c = GetParam();
    const std::string journal = TempFile("interrupt-journal.txt");
    const std::string reportPath = TempFile("interrupt-report.jsonl");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--json", reportPath});
    // The slow frame leaves 400 ms in which the signal can arrive inside the pass. The first pass
    // fails, so that a status of 1 can be told from one of 0.
    process::Background runner(process::Sibling("stream-test"), args,
                               {.env = Environment("delay=DIO_StreamFrame:400;fail=DIO_StreamFrame:7:call=1;journal=" +
                                                   journal)});
    // Sending the signal without waiting could hit the runner before it has started a pass, and
    // the counts below would be different ones.
    WaitForOpens(journal, 2);
    runner.Signal(c.signal);
    const process::Result r = runner.Wait();

    EXPECT_EQ(r.exitCode, c.exitCode);
    const Lines calls = process::SplitLines(process::ReadFile(journal));
    ASSERT_FALSE(calls.empty());
    // The last call in the journal must be a successful close. Ending between the open and the
    // close would leave the board streaming.
    EXPECT_EQ(calls.back().rfind("DIO_StreamClose index=0 -> 0", 0), 0u) << "the stream was left open";
    const Lines out = r.OutLines();
    EXPECT_NE(std::find(out.begin(), out.end(), c.headline), out.end()) << r.out;
    // Said at once, before the pass under way ends.
    EXPECT_TRUE(Contains(r.err, "stream-test: stopping after the pass under way")) << r.err;
    const Report report = Report::Read(reportPath);
    EXPECT_EQ(report.End().at("ended_by"), c.endedBy);
    EXPECT_EQ(report.End().at("exit_status"), c.exitCode);
    // The interrupted pass is counted as a whole pass, and no third one was begun.
    EXPECT_EQ(report.End().at("summary").at("passes"), 2);
    std::remove(journal.c_str());
    std::remove(reportPath.c_str());
}

// 130 and 143 are 128 plus the numbers of SIGINT and SIGTERM, as shells report them. A count of 0
// with a duration has an end of its own, so Ctrl+C cuts it short and gives 130, while a count of 0
// alone gives the status of its passes. SIGHUP is reported as 143 too, not with a number of its
// own.
INSTANTIATE_TEST_SUITE_P(
    Signals, Interrupted,
    testing::Values(
        // Asked to go on until Ctrl+C: Ctrl+C is how it ends, and the status
        // says how its passes went (the first one failed).
        InterruptCase{"CtrlCEndsARunUntilCtrlC", {"--count", "0"}, SIGINT, 1, "interrupted",
                      "--- 2 passes: 1 OK, 1 failed; stopped by Ctrl+C after pass 2 ---"},
        InterruptCase{"CtrlCCutsACountedRunShort", {"--count", "100"}, SIGINT, 130, "interrupted",
                      "--- 2 passes: 1 OK, 1 failed; stopped by Ctrl+C after pass 2 ---"},
        InterruptCase{"CtrlCCutsATimedRunShort", {"--count", "0", "-t", "1h"}, SIGINT, 130, "interrupted",
                      "--- 2 passes: 1 OK, 1 failed; stopped by Ctrl+C after pass 2 ---"},
        InterruptCase{"TermEndsARunUntilCtrlC", {"--count", "0"}, SIGTERM, 143, "terminated",
                      "--- 2 passes: 1 OK, 1 failed; terminated after pass 2 ---"},
        // Its terminal closed (a dropped ssh session): the same as SIGTERM.
        InterruptCase{"HangUpEndsARunUntilCtrlC", {"--count", "0"}, SIGHUP, 143, "terminated",
                      "--- 2 passes: 1 OK, 1 failed; terminated after pass 2 ---"}),
    [](const testing::TestParamInfo<InterruptCase>& info) { return std::string(info.param.label); });

namespace {

// Waits for what the next step of a test needs, as long as a busy machine
// may take; whether it came.
bool WaitFor(const std::function<bool()>& ready)
{
    for (int i = 0; i < 12000; ++i) {
        if (ready())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ready();
}

struct AtOnceCase {
    const char* label;
    std::string scenario;
    std::vector<std::string> args;
    int first;
    int second;
    int exitCode;
    std::string endedBy;
    std::string headline;
    int passes;
    friend void PrintTo(const AtOnceCase& c, std::ostream* os) { *os << c.label; }
};

class StoppedAtOnce : public testing::TestWithParam<AtOnceCase> {};

}  // namespace

// A second stop while the pass under way cannot end (its call hangs, and no
// timeout ends it) ends the run at once, but not without its record: the
// summary and the report's end count the passes that ended, and say that
// the pass under way is not counted. Each signal is sent once the run is
// where the case needs it: in the call that hangs, then told of the first.
TEST_P(StoppedAtOnce, CountsThePassesThatEndedAndLeavesOutThePassUnderWay)
{
    const AtOnceCase& c = GetParam();
    const std::string journal = TempFile("at-once-journal.txt");
    const std::string reportPath = TempFile("at-once.jsonl");
    const std::string junitPath = TempFile("at-once.xml");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--timeout", "0", "--json", reportPath, "--junit", junitPath});
    process::Background runner(process::Sibling("stream-test"), args,
                               {.env = Environment(c.scenario + ";journal=" + journal)});
    ASSERT_TRUE(WaitFor([&] { return Contains(process::ReadFile(journal), "-> hang"); })) << "the call never hung";
    runner.Signal(c.first);
    ASSERT_TRUE(WaitFor([&] { return Contains(runner.ErrSoFar(), "stream-test: stopping after the pass under way"); }))
        << "the first signal was never told of: " << runner.ErrSoFar();
    runner.Signal(c.second);
    const process::Result r = runner.Wait();

    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    const Lines out = r.OutLines();
    EXPECT_NE(std::find(out.begin(), out.end(), c.headline), out.end()) << r.out;
    const Report report = Report::Read(reportPath);
    ASSERT_TRUE(report.Ended()) << process::ReadFile(reportPath);
    const json& end = report.End();
    EXPECT_EQ(end.at("ended_by"), c.endedBy);
    EXPECT_EQ(end.at("exit_status"), c.exitCode);
    EXPECT_EQ(end.at("summary").at("passes"), c.passes);
    EXPECT_EQ(end.at("at_once"), (json{{"pass", c.passes + 1}, {"call", "DIO_StreamFrame"}}));
    EXPECT_EQ(end.at("summary").at("calls").at("ResolveDeviceIndex").at("calls"), c.passes);
    // Read back, it says the same; to a CI server, the run was stopped.
    const process::Result again = RunRunner("", {"report", reportPath});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    const Lines read = again.OutLines();
    EXPECT_NE(std::find(read.begin(), read.end(), c.headline), read.end()) << again.out;
    const Junit junit = Junit::Read(junitPath);
    EXPECT_EQ(junit.properties.at("passes"), std::to_string(c.passes));
    EXPECT_EQ(junit.Of("ending").outcome + " " + junit.Of("ending").type, "failure stopped");
    std::remove(journal.c_str());
    std::remove(reportPath.c_str());
    std::remove(junitPath.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StoppedAtOnce,
    testing::Values(
        AtOnceCase{"CtrlCTwice", "hang=DIO_StreamFrame:call=3", {"-n", "10"}, SIGINT, SIGINT, 130, "interrupted",
                   "--- 2 passes: 2 OK, 0 failed; stopped at once by a second Ctrl+C in pass 3, not counted ---", 2},
        // Going on until Ctrl+C, a run that Ctrl+C ended at once did not end
        // as asked: the pass under way was cut short.
        AtOnceCase{"CtrlCTwiceUntilStopped", "hang=DIO_StreamFrame:call=2;fail=DIO_StreamFrame:7:call=1", {"-n", "0"},
                   SIGINT, SIGINT, 130, "interrupted",
                   "--- 1 pass: 0 OK, 1 failed; stopped at once by a second Ctrl+C in pass 2, not counted ---", 1},
        AtOnceCase{"TermTwice", "hang=DIO_StreamFrame:call=3", {"-n", "10"}, SIGTERM, SIGTERM, 143, "terminated",
                   "--- 2 passes: 2 OK, 0 failed; terminated at once by a second stop in pass 3, not counted ---", 2},
        // Its terminal closed, then Ctrl+C: ended as the first stop said.
        AtOnceCase{"HangUpThenCtrlC", "hang=DIO_StreamFrame:call=3", {"-n", "10"}, SIGHUP, SIGINT, 143, "terminated",
                   "--- 2 passes: 2 OK, 0 failed; terminated at once by a second stop in pass 3, not counted ---", 2}),
    [](const testing::TestParamInfo<AtOnceCase>& info) { return std::string(info.param.label); });

namespace {

struct StoppedListCase {
    const char* label;
    std::string scenario;  ///< board 1 slow to answer, or board 2 never
    std::vector<std::int32_t> signals;
    int exitCode;
    json boards;
    std::string fault;  ///< what standard error says last
    json cut;           ///< the JSON document's cut_short, but its message
    friend void PrintTo(const StoppedListCase& c, std::ostream* os) { *os << c.label; }
};

class StoppedListing : public testing::TestWithParam<StoppedListCase> {};

}  // namespace

// Ctrl+C or termination during a listing lets the query under way end, then
// lists the boards found, as a soak ends; a second stop, while a query may
// never return, lists them at once. The listing once took no stop at all:
// the program ended at the first, its boards and its JSON lost. Each signal
// is sent once the listing is where the case needs it.
TEST_P(StoppedListing, ListsTheBoardsFoundThenSaysWhatStoppedIt)
{
    const StoppedListCase& c = GetParam();
    const std::string journal = TempFile("stopped-list-journal.txt");
    const std::string path = TempFile("stopped-list.json");
    process::Background runner(process::Sibling("stream-test"), {"--list", "--timeout", "0", "--json", path},
                               {.env = Environment(c.scenario + ";journal=" + journal)});
    // Board 1 is asked once board 0 has answered; board 2's query hangs.
    ASSERT_TRUE(WaitFor([&] {
        const std::string calls = process::ReadFile(journal);
        return Contains(calls, c.signals.size() == 1 ? "QueryDeviceInfo index=0 " : "-> hang");
    })) << "the listing never got there";
    runner.Signal(c.signals[0]);
    if (c.signals.size() > 1) {
        ASSERT_TRUE(WaitFor([&] { return Contains(runner.ErrSoFar(), "stream-test: stopping after the board being asked"); }))
            << "the first signal was never told of: " << runner.ErrSoFar();
        runner.Signal(c.signals[1]);
    }
    const process::Result r = runner.Wait();

    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    Lines expected{kListHeading};
    for (const json& board : c.boards)
        expected.push_back(ListLine(board.at("index"), "800E", "expected", board.at("name")));
    expected.push_back(std::to_string(c.boards.size()) + " boards found before index " +
                       std::to_string(c.cut.at("index").get<int>()) + ", " + std::to_string(c.boards.size()) +
                       " of the expected model (800E: PX-4471)");
    EXPECT_EQ(r.OutLines(), expected) << r.out;
    const Lines err = process::SplitLines(r.err);
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.back(), "stream-test: " + c.fault) << r.err;
    const json document = json::parse(process::ReadFile(path));
    EXPECT_EQ(document.at("boards"), c.boards);
    json cut = document.at("cut_short");
    EXPECT_EQ(cut.at("message"), c.fault);
    cut.erase("message");
    EXPECT_EQ(cut, c.cut);
    std::remove(journal.c_str());
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Signals, StoppedListing,
    testing::Values(
        StoppedListCase{"CtrlC", "boards=3;1:delay=QueryDeviceInfo:1000", {SIGINT}, 130,
                        json::array({Listed(0, "800E", true), Listed(1, "800E", true)}),
                        "stopped by Ctrl+C before index 2",
                        {{"index", 2}, {"call", nullptr}, {"ended_by", "interrupted"}}},
        StoppedListCase{"Term", "boards=3;1:delay=QueryDeviceInfo:1000", {SIGTERM}, 143,
                        json::array({Listed(0, "800E", true), Listed(1, "800E", true)}),
                        "terminated before index 2", {{"index", 2}, {"call", nullptr}, {"ended_by", "terminated"}}},
        StoppedListCase{"CtrlCTwiceDuringAHang", "boards=3;2:hang=QueryDeviceInfo", {SIGINT, SIGINT}, 130,
                        json::array({Listed(0, "800E", true), Listed(1, "800E", true)}),
                        "stopped at once by a second Ctrl+C while QueryDeviceInfo, asked about the board at index 2, "
                        "was under way",
                        {{"index", 2}, {"call", "QueryDeviceInfo"}, {"ended_by", "interrupted"}}},
        StoppedListCase{"TermTwiceDuringAHang", "boards=3;2:hang=QueryDeviceInfo", {SIGTERM, SIGTERM}, 143,
                        json::array({Listed(0, "800E", true), Listed(1, "800E", true)}),
                        "terminated at once by a second stop while QueryDeviceInfo, asked about the board at index 2, "
                        "was under way",
                        {{"index", 2}, {"call", "QueryDeviceInfo"}, {"ended_by", "terminated"}}}),
    [](const testing::TestParamInfo<StoppedListCase>& info) { return std::string(info.param.label); });

TEST(StreamTestRunner, OnATerminalAStatusLineIsRewrittenInPlaceWithinTheTerminalsWidth)
{
    // Standard error is a terminal of 30 columns here, which turns the status line on. Standard
    // output is not one.
    process::Background runner(process::Sibling("stream-test"), {"--count", "40"},
                               {.env = Environment("delay=DIO_StreamFrame:20"),
                                .stderrToTerminal = true,
                                .terminalColumns = 30});
    const process::Result r = runner.Wait();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(Contains(r.err, "\rpass ")) << r.err;
    EXPECT_TRUE(Contains(r.err, " of 40, 0 failed")) << r.err;
    // Every status line fits the 30 columns, so that none wraps, and is cut
    // after a whole word.
    std::size_t start = 0;
    // The rate is optional, because a narrow terminal has no room for it. "pass 12 of 40, 0
    // failed" takes 23 columns, and with ", frame 6.5 MB/s" it would be 39.
    const std::regex words("pass [0-9]+ of 40, 0 failed(, frame [0-9.]+ MB/s)?");
    while ((start = r.err.find("\rpass ", start)) != std::string::npos) {
        // A status line runs up to the next carriage return or line feed, whichever begins the
        // next piece of output.
        const std::size_t end = r.err.find_first_of("\r\n", start + 1);
        const std::string shown = r.err.substr(start + 1, end - start - 1);
        // Fewer than 30, not up to 30: a character in the last column can already make some
        // terminals wrap.
        EXPECT_LT(shown.size(), 30u) << shown;
        // Blanks at the end wipe out what a longer line before it had left, so they are taken off
        // before the words are compared.
        EXPECT_TRUE(std::regex_match(shown.substr(0, shown.find_last_not_of(' ') + 1), words)) << "[" << shown << "]";
        // The search goes on from the character that ended this line, since that carriage return
        // may itself start the next one. After the last line this is npos, and the loop ends.
        start = end;
    }
    EXPECT_FALSE(Contains(r.out, "\r")) << "the status line stays off standard output";
}

// Ctrl+C says at once what it does, on a line of its own: the status line
// goes first. A single pass has no summary to write, and says so.
TEST(StreamTestRunner, CtrlCSaysWhatItDoesWithTheStatusLineGone)
{
    const std::string journal = TempFile("ctrl-c-terminal-journal.txt");
    process::Background runner(process::Sibling("stream-test"), {"--count", "0"},
                               {.env = Environment("delay=DIO_StreamFrame:300;journal=" + journal),
                                .stderrToTerminal = true});
    // By the third open, two passes have ended, so a status line is on the terminal when the
    // signal comes.
    WaitForOpens(journal, 3);
    runner.Signal(SIGINT);
    const process::Result r = runner.Wait();
    const std::size_t said = r.err.find("stream-test: stopping after the pass under way, then writing the summary; ");
    ASSERT_NE(said, std::string::npos) << r.err;
    // Makes sure that the two characters looked at below exist.
    ASSERT_GT(said, 2u);
    // The status line is overwritten with blanks and the cursor sent back to the start. Just
    // before the message there must then be a carriage return, and before that a blank.
    EXPECT_EQ(r.err[said - 1], '\r') << "the status line is cleared first";
    EXPECT_EQ(r.err[said - 2], ' ');

    const std::string single = TempFile("ctrl-c-single-journal.txt");
    // Run without a count, this is a single pass. Its message must not promise a summary, since a
    // single pass does not print one.
    process::Background one(process::Sibling("stream-test"), {},
                            {.env = Environment("delay=DIO_StreamFrame:600;journal=" + single)});
    WaitForOpens(single, 1);
    one.Signal(SIGINT);
    const process::Result s = one.Wait();
    EXPECT_TRUE(Contains(s.err, "stream-test: stopping after the pass under way; Ctrl+C again quits at once")) << s.err;
    std::remove(journal.c_str());
    std::remove(single.c_str());
}

TEST(StreamTestRunner, NoStatusLineSharesTheTerminalWithAReportOnStandardOutput)
{
    // Both streams lead to a terminal here, and a status line rewritten in place would run into
    // the records shown on it.
    process::Background runner(process::Sibling("stream-test"), {"--count", "40", "--json", "-"},
                               {.env = Environment("delay=DIO_StreamFrame:20"),
                                .stderrToTerminal = true,
                                .stdoutToTerminal = true});
    const process::Result r = runner.Wait();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(Contains(r.err, "\rpass ")) << r.err;
}

// A minute of the soak's own time passes in a moment here: a soak of the
// simulated board in a time of its own.
TEST(StreamTestRunner, WithoutATerminalALongSoakWritesAProgressLineAMinute)
{
    // A temporary file catches what the soak would say on standard error, so that the lines can be
    // counted afterwards. It goes away when it is closed.
    std::FILE* messages = std::tmpfile();
    ASSERT_TRUE(messages);
    night::Night soak;
    soak.scenario = "delay=DIO_StreamFrame:50";
    // No limit on the passes, so the duration alone ends the soak. 125 s hold two whole minutes
    // and a rest that is too short for a third line.
    soak.passes = 0;
    soak.duration = std::chrono::seconds(125);
    soak.messages = messages;
    EXPECT_EQ(night::Run(soak, TempFile("progress.jsonl")), 0);
    // The soak left the position at the end of what it wrote. Without going back, the loop below
    // would read nothing.
    std::rewind(messages);
    Lines err;
    // strcspn gives the length up to the line break, so the lines are stored without it and can be
    // matched as a whole.
    for (char line[512]; std::fgets(line, sizeof line, messages);)
        err.emplace_back(line, std::strcspn(line, "\r\n"));
    std::fclose(messages);
    ASSERT_EQ(err.size(), 2u) << "after one minute and after two";
    for (const std::string& line : err) {
        // The line carries the date, the time and the offset from UTC, since in a log file nothing
        // else says when it was written. The offset may have either sign, as the zone of the
        // machine is not fixed here.
        EXPECT_TRUE(std::regex_match(line, std::regex("stream-test: [0-9-]+ [0-9:.]+ [+-][0-9:]+ pass [0-9]+, 0 failed, "
                                                      "frame [0-9.]+ MB/s, [0-9:]+ to go")))
            << line;
    }
}

#endif
