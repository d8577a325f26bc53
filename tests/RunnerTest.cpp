// The console runner as a separate process against the simulated library.
#include "Process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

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
    const std::string journal = testing::TempDir() + "runner-journal.txt";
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

TEST(StreamTestRunner, HelpAndUsageErrors)
{
    const process::Result help = RunRunner("", {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("Usage: stream-test"), std::string::npos);
    EXPECT_NE(help.out.find("--timings"), std::string::npos);

    for (const std::string& arg : {std::string("--verbose"), std::string("board"), std::string("-")}) {
        const process::Result bad = RunRunner("", {arg});
        EXPECT_EQ(bad.exitCode, 64) << arg;
        EXPECT_EQ(bad.out, "") << arg << ": no pass runs";
        EXPECT_NE(bad.err.find("Usage:"), std::string::npos) << arg;
    }
}
