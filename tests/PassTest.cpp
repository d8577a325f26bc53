// The stream test pass against an in-process fake library.
#include "FakeLibrary.h"
#include "FrameAllocation.h"
#include "StreamTestPass.h"
#include "Text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

using fake::Answers;
using fake::FakeLibrary;
using fake::RecordingLog;
using streamtest::PassOutcome;
using streamtest::RunStreamTest;
using Lines = std::vector<std::string>;

namespace {

// Lines of a pass from the configuration step on, given each stream result.
Lines StreamLines(const std::string& clocks, const std::string& open, const std::string& frame,
                  const std::string& close)
{
    // Four groups of heading, result and empty line, twelve lines in all. ConfigureEx has no group
    // because the pass logs nothing about it.
    return {"DIO_StreamSetClocks\u2026", clocks, "", "DIO_StreamOpen\u2026",  open,  "",
            "DIO_StreamFrame\u2026",     frame,  "", "DIO_StreamClose\u2026", close, ""};
}

// The head is taken by value, so appending works on a copy and shared constants such as
// kAllStreamCallsOk stay as they are. Longer lists are made by nesting calls, since each call
// joins just two.
Lines Concat(Lines head, const Lines& tail)
{
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// Defined ahead of the test cases that copy it, because objects at namespace scope in one file are
// initialised in the order they are written.
const Lines kAllStreamCallsOk = StreamLines("OK!", "OK!", "OK!", "OK!");
// Tests compare this list as a whole, so a call that is missing, repeated or out of order fails
// them. DIO_ConfigureEx can only be checked here and in the recorded calls, as it leaves no trace
// in the log.
const std::vector<std::string> kFullPassCalls = {
    "ResolveDeviceIndex", "QueryDeviceInfo", "DIO_ConfigureEx", "DIO_StreamSetClocks",
    "DIO_StreamOpen",     "DIO_StreamFrame", "DIO_StreamClose",
};

// Keeps the library and the log together across several runs, so a test can change the answers
// between two passes and see what the second makes of the log left by the first.
struct Pass {
    // Without answers of its own a test gets a board at index 0 with product ID 800E, the name
    // PX-4471 and success from each call, which is what the full pass test below relies on.
    explicit Pass(Answers answers = {}) : library(std::move(answers)) {}
    // The log is not cleared here. Where a test finds old lines gone, RunStreamTest itself has
    // removed them.
    PassOutcome Run() { return RunStreamTest(log, library.Table()); }
    FakeLibrary library;
    RecordingLog log;
};

}  // namespace

TEST(StreamTestPass, FullPassLogsFifteenLinesAndCallsEachOperationOnceInOrder)
{
    Pass pass;
    EXPECT_EQ(pass.Run(), PassOutcome::CompletedOk);
    // Three lines for the query and twelve for the stream calls make the fifteen.
    EXPECT_EQ(pass.log.lines, Concat({"QueryDeviceInfo\u2026", "OK: [0] = 800E: PX-4471", ""}, kAllStreamCallsOk));
    EXPECT_EQ(pass.library.Operations(), kFullPassCalls);
}

TEST(StreamTestPass, HandsTheLibraryTheFixedArguments)
{
    // Index 7 instead of the default 0, so that a call given a constant zero in place of the
    // resolved index would be caught.
    Pass pass(Answers{.index = 7});
    pass.Run();
    const FakeLibrary& lib = pass.library;

    // The selector used when the caller names no board. With a board index given, the selector is
    // that index, as the tests on a board by its index check.
    EXPECT_EQ(lib.First("ResolveDeviceIndex").selector, 0xFFFFFFFEu);
    // ResolveDeviceIndex is left out because it produces the index; the calls after it must all
    // carry the 7 it answered.
    for (const fake::Call& call : lib.calls) {
        if (call.operation != "ResolveDeviceIndex") {
            EXPECT_EQ(call.index, 7u) << call.operation;
        }
    }
    // The same 260 as the longest name in the BoardName cases, which fills the buffer to its last
    // character.
    EXPECT_EQ(lib.First("QueryDeviceInfo").nameCapacity, 260u);
    EXPECT_TRUE(lib.First("QueryDeviceInfo").reservedNull);

    const fake::Call& configure = lib.First("DIO_ConfigureEx");
    EXPECT_EQ(configure.settingA, 0x08);
    EXPECT_EQ(configure.block, (std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(configure.settingB, 0x00);

    // Comparing doubles for equality is sound here, since 0 and 65536 are both represented
    // exactly.
    EXPECT_EQ(lib.First("DIO_StreamSetClocks").firstClock, 0.0);
    EXPECT_EQ(lib.First("DIO_StreamSetClocks").secondClock, 65536.0);
    EXPECT_EQ(lib.First("DIO_StreamOpen").flag, 0u);

    const fake::Call& frame = lib.First("DIO_StreamFrame");
    // 65536 samples counting up from 0 end at 65535, so one frame holds each 16-bit value once.
    EXPECT_EQ(frame.count, 65536u);
    EXPECT_TRUE(frame.frameIsRamp) << "samples must be 0, 1, 2 ... 65535";
    EXPECT_EQ(frame.frameCounter, 0u);
}

// Index 31 is accepted here and 32 is refused by the NoDevice cases; the two tests together fix
// the limit from both sides.
TEST(StreamTestPass, HighestValidIndexStartsAPass)
{
    Pass pass(Answers{.index = 31});
    EXPECT_EQ(pass.Run(), PassOutcome::CompletedOk);
    // at() throws when the log is shorter than expected, so a pass that ended early fails the test
    // instead of reading beyond the vector.
    EXPECT_EQ(pass.log.lines.at(1), "OK: [31] = 800E: PX-4471");
}

class NoDevice : public testing::TestWithParam<std::uint32_t> {};

TEST_P(NoDevice, ClearsTheLogAndWritesOneLineOnly)
{
    Pass pass(Answers{.index = GetParam()});
    // Old lines are put in first because a pass that merely appended its message would otherwise
    // look the same as one that clears the log.
    pass.log.lines = {"typed by the user", "and a previous pass"};
    EXPECT_EQ(pass.Run(), PassOutcome::NoDevice);
    EXPECT_EQ(pass.log.lines, Lines{"No device found with diFirst, exiting."});
    EXPECT_EQ(pass.library.Operations(), Lines{"ResolveDeviceIndex"});
}

// 32 is the first index past the limit. The two large values would turn negative in a signed
// comparison, where 0x80000000 becomes -2147483648 and passes a test for "less than 32".
INSTANTIATE_TEST_SUITE_P(IndexOutOfRange, NoDevice, testing::Values(32u, 33u, 0x80000000u, 0xFFFFFFFFu));

namespace {

struct BoardIndexCase {
    const char* label;
    std::uint32_t asked;     ///< --board's index
    std::uint32_t answered;  ///< what the library's resolve call answers, whatever it is asked
    PassOutcome outcome;
    Lines log;
    Lines calls;
    // GoogleTest finds this by argument-dependent lookup and prints the label in failure messages
    // in place of the raw bytes of the struct.
    friend void PrintTo(const BoardIndexCase& c, std::ostream* os) { *os << c.label; }
};

class OnABoardByItsIndex : public testing::TestWithParam<BoardIndexCase> {};

}  // namespace

// Asked for a board by its index, the pass makes every call on that index,
// or none: a library whose resolve call answers another board (its first,
// as one may that knows only diFirst) would have the pass soak that board
// in its place.
TEST_P(OnABoardByItsIndex, MakesEveryCallOnThatIndexOrRefusesNamingBoth)
{
    const BoardIndexCase& c = GetParam();
    Pass pass(Answers{.index = c.answered});
    EXPECT_EQ(RunStreamTest(pass.log, pass.library.Table(), nullptr, c.asked), c.outcome);
    EXPECT_EQ(pass.library.First("ResolveDeviceIndex").selector, c.asked);
    EXPECT_EQ(pass.log.lines, c.log);
    EXPECT_EQ(pass.library.Operations(), c.calls);
    // In the refused cases the recorded calls hold the resolve call alone, so this loop has work
    // only where asked and answered agree.
    for (const fake::Call& call : pass.library.calls) {
        if (call.operation != "ResolveDeviceIndex") {
            EXPECT_EQ(call.index, c.asked) << call.operation;
        }
    }
}

// Index 0 counts as a real request: answered with 5 it is refused, just as 2 answered with 0 is,
// and is not taken to mean "whichever board comes first". The labels become part of the test
// names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Indexes, OnABoardByItsIndex,
    testing::Values(
        BoardIndexCase{"TheOneAskedFor", 4, 4, PassOutcome::CompletedOk,
                       Concat({"QueryDeviceInfo\u2026", "OK: [4] = 800E: PX-4471", ""}, kAllStreamCallsOk),
                       kFullPassCalls},
        BoardIndexCase{"TheFirstForAnyIndex", 2, 0, PassOutcome::OtherBoard,
                       {"The library answered board 0 for index 2, exiting."}, {"ResolveDeviceIndex"}},
        BoardIndexCase{"AnotherForTheFirstIndex", 0, 5, PassOutcome::OtherBoard,
                       {"The library answered board 5 for index 0, exiting."}, {"ResolveDeviceIndex"}}),
    [](const testing::TestParamInfo<BoardIndexCase>& info) { return std::string(info.param.label); });

TEST(StreamTestPass, OnAnIndexNoBoardHasSaysWhichIndexAndEnds)
{
    Pass none(Answers{.index = 0xFFFFFFFFu});
    // 31 is itself a valid index, so the refusal comes from the answer. The answer also differs
    // from 31, yet the outcome is NoDevice and not OtherBoard: an answer out of range is
    // recognised before a mismatch.
    EXPECT_EQ(RunStreamTest(none.log, none.library.Table(), nullptr, 31u), PassOutcome::NoDevice);
    EXPECT_EQ(none.library.First("ResolveDeviceIndex").selector, 31u);
    EXPECT_EQ(none.log.lines, Lines{"No device found with index 31, exiting."});
    EXPECT_EQ(none.library.Operations(), Lines{"ResolveDeviceIndex"});
}

TEST(StreamTestPass, FailedQueryIsReportedWithoutFullStopAndThePassGoesOnWithoutModelCheck)
{
    // The product ID the library would give is not read after a failed query.
    Pass pass(Answers{.queryCode = 5, .productId = 0x800F});
    // With 0x800F as the product ID, a pass that still looked at it would end as WrongModel after
    // two calls. Completing all seven shows that the failed query skips the check.
    EXPECT_EQ(pass.Run(), PassOutcome::CompletedWithErrors);
    EXPECT_EQ(pass.log.lines, Concat({"QueryDeviceInfo\u2026", "Error 5", ""}, kAllStreamCallsOk));
    EXPECT_EQ(pass.library.Operations(), kFullPassCalls);
}

TEST(StreamTestPass, AnotherModelEndsThePassBeforeAnyConfigurationOrStreamCall)
{
    // The name stays PX-4471, so it is the product ID alone that makes this another model.
    Pass pass(Answers{.productId = 0x800F});
    EXPECT_EQ(pass.Run(), PassOutcome::WrongModel);
    // The refusal follows the identity line directly, without the empty line that closes the
    // query's group in a pass that goes on.
    EXPECT_EQ(pass.log.lines,
              (Lines{"QueryDeviceInfo\u2026", "OK: [0] = 800F: PX-4471", "Expecting 800E: PX-4471, exiting."}));
    EXPECT_EQ(pass.library.Operations(), (Lines{"ResolveDeviceIndex", "QueryDeviceInfo"}));
}

struct HexCase {
    std::uint32_t productId;
    const char* shown;
    friend void PrintTo(const HexCase& c, std::ostream* os) { *os << c.shown; }
};

class ProductIdFormat : public testing::TestWithParam<HexCase> {};

TEST_P(ProductIdFormat, IsUpperCaseHexWithAtLeastFourDigits)
{
    // Only 800E gets past the model check, but the identity line is written before that check, so
    // the outcome of the run does not matter here.
    Pass pass(Answers{.productId = GetParam().productId});
    pass.Run();
    EXPECT_EQ(pass.log.lines.at(1), std::string("OK: [0] = ") + GetParam().shown + ": PX-4471");
}

// Four digits is a minimum and not a fixed width: 0xA is padded to 000A, while 0x12345 keeps its
// five digits. The expected text doubles as the test name.
INSTANTIATE_TEST_SUITE_P(Values, ProductIdFormat,
                         testing::Values(HexCase{0x0, "0000"}, HexCase{0xA, "000A"}, HexCase{0xabc, "0ABC"},
                                         HexCase{0x800E, "800E"}, HexCase{0x12345, "12345"},
                                         HexCase{0xFFFFFFFF, "FFFFFFFF"}),
                         [](const testing::TestParamInfo<HexCase>& info) { return std::string(info.param.shown); });

struct NameCase {
    const char* label;
    std::string name;
    // Left empty, the case sets no size of its own in the answers.
    std::optional<std::uint32_t> reportedSize;
    std::string shown;
    friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }
};

class BoardName : public testing::TestWithParam<NameCase> {};

TEST_P(BoardName, IsCutToTheReportedSizeTheBufferAndTheFirstNul)
{
    const NameCase& c = GetParam();
    Pass pass(Answers{.name = c.name, .nameSize = c.reportedSize});
    pass.Run();
    EXPECT_EQ(pass.log.lines.at(1), "OK: [0] = 800E: " + c.shown);
}

// The shortest of the three limits wins. "PX-4471 rev B" has 13 characters, and a reported size of
// 7 leaves "PX-4471"; a reported 300 is held to the 260 of the buffer. Names with a NUL inside are
// built with an explicit length, 10 and 3, because a string made from the bare literal would stop
// at that NUL.
INSTANTIATE_TEST_SUITE_P(
    Sizes, BoardName,
    testing::Values(NameCase{"Empty", "PX-4471", 0u, ""},
                    NameCase{"ShorterThanWritten", "PX-4471 rev B", 7u, "PX-4471"},
                    NameCase{"FullBuffer", std::string(260, 'n'), std::nullopt, std::string(260, 'n')},
                    // A library reporting more than the buffer holds must not
                    // make the pass read past it.
                    NameCase{"ReportedBeyondBuffer", std::string(260, 'n'), 300u, std::string(260, 'n')},
                    NameCase{"ReportedHuge", std::string(260, 'n'), 0xFFFFFFFFu, std::string(260, 'n')},
                    NameCase{"EmbeddedNul", std::string("PX\0garbage", 10), std::nullopt, "PX"},
                    NameCase{"LeadingNul", std::string("\0PX", 3), std::nullopt, ""}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

struct StreamFailureCase {
    const char* label;
    Answers answers;
    Lines streamLines;
    friend void PrintTo(const StreamFailureCase& c, std::ostream* os) { *os << c.label; }
};

class StreamCallFailure : public testing::TestWithParam<StreamFailureCase> {};

TEST_P(StreamCallFailure, IsReportedAndThePassGoesOnToClose)
{
    Pass pass(GetParam().answers);
    EXPECT_EQ(pass.Run(), PassOutcome::CompletedWithErrors);
    EXPECT_EQ(pass.log.lines,
              Concat({"QueryDeviceInfo\u2026", "OK: [0] = 800E: PX-4471", ""}, GetParam().streamLines));
    // Even after a failed open the frame and the close are still called, so all seven calls are
    // expected in each case.
    EXPECT_EQ(pass.library.Operations(), kFullPassCalls);
}

// The last case gives the four calls different codes, so a result logged under the wrong heading
// would show. 0xFFFFFFFF must appear as 4294967295 and not as -1.
INSTANTIATE_TEST_SUITE_P(
    EachCall, StreamCallFailure,
    testing::Values(
        StreamFailureCase{"Clocks", Answers{.clocksCode = 5}, StreamLines("Error 5.", "OK!", "OK!", "OK!")},
        StreamFailureCase{"Open", Answers{.openCode = 31}, StreamLines("OK!", "Error 31.", "OK!", "OK!")},
        StreamFailureCase{"Frame", Answers{.frameCode = 0xFFFFFFFF},
                          StreamLines("OK!", "OK!", "Error 4294967295.", "OK!")},
        StreamFailureCase{"Close", Answers{.closeCode = 1}, StreamLines("OK!", "OK!", "OK!", "Error 1.")},
        StreamFailureCase{"All", Answers{.clocksCode = 1, .openCode = 2, .frameCode = 3, .closeCode = 4},
                          StreamLines("Error 1.", "Error 2.", "Error 3.", "Error 4.")}),
    [](const testing::TestParamInfo<StreamFailureCase>& info) { return std::string(info.param.label); });

TEST(StreamTestPass, FailedConfigurationIsNotLogged)
{
    Pass pass(Answers{.configureCode = 9});
    // The configuration's failure does not count towards the outcome either: code 9 still gives
    // CompletedOk.
    EXPECT_EQ(pass.Run(), PassOutcome::CompletedOk);
    EXPECT_EQ(pass.log.lines, Concat({"QueryDeviceInfo\u2026", "OK: [0] = 800E: PX-4471", ""}, kAllStreamCallsOk));
}

TEST(StreamTestPass, EachPassStartsFromAnEmptyLog)
{
    // The first pass leaves "Error 3." in the log, which would remain visible if the second pass
    // did not begin by clearing it.
    Pass pass(Answers{.frameCode = 3});
    pass.Run();
    pass.library.answers = Answers{};
    pass.Run();
    EXPECT_EQ(pass.log.lines, Concat({"QueryDeviceInfo\u2026", "OK: [0] = 800E: PX-4471", ""}, kAllStreamCallsOk));

    // A pass that ends after one line must also remove the fifteen lines of the pass before it.
    pass.library.answers.index = 0xFFFFFFFF;
    pass.Run();
    EXPECT_EQ(pass.log.lines, Lines{"No device found with diFirst, exiting."});
}

struct LogResultCase {
    std::uint32_t code;
    const char* line;
    friend void PrintTo(const LogResultCase& c, std::ostream* os) { *os << c.code; }
};

class LogResultRule : public testing::TestWithParam<LogResultCase> {};

TEST_P(LogResultRule, WritesTheOutcomeThenAnEmptyLine)
{
    RecordingLog log;
    // LogResult only appends. Clearing the log is left to the start of a pass, so the earlier line
    // must survive.
    log.lines = {"before"};
    streamtest::LogResult(log, GetParam().code);
    EXPECT_EQ(log.lines, (Lines{"before", GetParam().line, ""}));
}

INSTANTIATE_TEST_SUITE_P(Codes, LogResultRule,
                         testing::Values(LogResultCase{0, "OK!"}, LogResultCase{5, "Error 5."},
                                         LogResultCase{0x80000000u, "Error 2147483648."},
                                         LogResultCase{0xFFFFFFFFu, "Error 4294967295."}),
                         [](const testing::TestParamInfo<LogResultCase>& info) {
                             // Named after the code because the expected lines contain spaces and
                             // full stops, which a test name may not.
                             return "Code" + std::to_string(info.param.code);
                         });

// --- the frame allocation failing -------------------------------------------

TEST(StreamTestPass, FrameAllocationFailureKeepsTheLogSoFarMakesNoStreamCallAndReachesTheCaller)
{
    Pass pass;
    // Set before the run, so that the failure is met inside the pass and not while the test builds
    // its own objects.
    frame_allocation::FailNext();
    EXPECT_THROW(pass.Run(), std::bad_alloc);

    // The log stops after the group for the clocks and has no heading for the open. This fixes
    // where the frame is allocated: after the clocks are set and before the stream is opened, so a
    // failure leaves no open stream behind.
    EXPECT_EQ(pass.log.lines, (Lines{"QueryDeviceInfo\u2026", "OK: [0] = 800E: PX-4471", "", "DIO_StreamSetClocks\u2026",
                                     "OK!", ""}));
    EXPECT_EQ(pass.library.Operations(),
              (Lines{"ResolveDeviceIndex", "QueryDeviceInfo", "DIO_ConfigureEx", "DIO_StreamSetClocks"}));

    // The next pass is unaffected.
    EXPECT_EQ(pass.Run(), PassOutcome::CompletedOk);
}

// --- telling an observer about each call --------------------------------------

namespace {

// Writes each notification as one line into a single list, so a comparison covers the order
// between different kinds of notification as well as their contents.
class RecordingObserver final : public streamtest::PassObserver {
public:
    void CallStarting(tresko::Function call) override
    {
        events.push_back("start " + std::string(tresko::Name(call)));
    }
    void CallEnded(tresko::Function call, std::uint32_t result) override
    {
        events.push_back("end " + std::string(tresko::Name(call)) + " " + std::to_string(result));
    }
    void BoardIdentified(std::uint32_t index, std::uint32_t productId, std::u16string_view name) override
    {
        // The product ID is written in decimal here, unlike in the log: 0x800E becomes 32782 and
        // 0x800F becomes 32783. The UTF-16 name is converted into a string of its own, so the
        // event does not depend on the view after the call.
        events.push_back("board " + std::to_string(index) + " " + std::to_string(productId) + " " +
                         streamtest::Utf16ToUtf8(name));
    }
    void Failed(tresko::Function call, std::uint32_t code, std::u16string_view line) override
    {
        events.push_back("failed " + std::string(tresko::Name(call)) + " " + std::to_string(code) + " " +
                         streamtest::Utf16ToUtf8(line));
    }
    std::vector<std::string> events;
};

// Each call as the observer sees it: started, then ended with its result;
// a failure the log reports follows its call's end.
Lines Calls(std::initializer_list<std::pair<const char*, std::uint32_t>> calls)
{
    Lines events;
    for (const auto& [name, result] : calls) {
        // {"ResolveDeviceIndex", 3} gives "start ResolveDeviceIndex" and "end ResolveDeviceIndex
        // 3". For that call the number is the index found, not an error code.
        events.push_back(std::string("start ") + name);
        events.push_back(std::string("end ") + name + " " + std::to_string(result));
    }
    return events;
}

struct ObservedCase {
    const char* label;
    Answers answers;
    Lines events;
    friend void PrintTo(const ObservedCase& c, std::ostream* os) { *os << c.label; }
};

class ObservedPass : public testing::TestWithParam<ObservedCase> {};

}  // namespace

TEST_P(ObservedPass, HearsOfEveryCallWithItsResultAndOfTheBoard)
{
    // Declared outside the block so that the observed pass's outcome and log can be compared with
    // those of a fresh pass without an observer.
    PassOutcome outcome{};
    Lines lines;
    {
        Pass pass(GetParam().answers);
        RecordingObserver observer;
        outcome = RunStreamTest(pass.log, pass.library.Table(), &observer);
        lines = pass.log.lines;
        EXPECT_EQ(observer.events, GetParam().events);
    }
    // The observer changes nothing about the pass.
    Pass unobserved(GetParam().answers);
    EXPECT_EQ(unobserved.Run(), outcome);
    EXPECT_EQ(unobserved.log.lines, lines);
}

// "failed" events follow the log and not the result codes: the configuration's 2 appears only in
// its end event, and an index out of range brings no failure. The board is announced before the
// model check, so another model is still identified, whereas a failed query announces none.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ObservedPass,
    testing::Values(
        ObservedCase{"FullPassWithAFailingFrame", Answers{.index = 3, .configureCode = 2, .frameCode = 7},
                     Concat(Concat(Calls({{"ResolveDeviceIndex", 3}}),
                                   Concat(Calls({{"QueryDeviceInfo", 0}}), {"board 3 32782 PX-4471"})),
                            Concat(Concat(Calls({{"DIO_ConfigureEx", 2},
                                                 {"DIO_StreamSetClocks", 0},
                                                 {"DIO_StreamOpen", 0},
                                                 {"DIO_StreamFrame", 7}}),
                                          {"failed DIO_StreamFrame 7 Error 7."}),
                                   Calls({{"DIO_StreamClose", 0}})))},
        ObservedCase{"NoBoard", Answers{.index = 0xFFFFFFFF}, Calls({{"ResolveDeviceIndex", 0xFFFFFFFF}})},
        ObservedCase{"AnotherModel", Answers{.productId = 0x800F},
                     Concat(Calls({{"ResolveDeviceIndex", 0}, {"QueryDeviceInfo", 0}}), {"board 0 32783 PX-4471"})},
        ObservedCase{"FailedQueryIdentifiesNoBoard", Answers{.queryCode = 5},
                     Concat(Concat(Calls({{"ResolveDeviceIndex", 0}, {"QueryDeviceInfo", 5}}),
                                   {"failed QueryDeviceInfo 5 Error 5"}),
                            Calls({{"DIO_ConfigureEx", 0},
                            {"DIO_StreamSetClocks", 0},
                            {"DIO_StreamOpen", 0},
                            {"DIO_StreamFrame", 0},
                            {"DIO_StreamClose", 0}}))}),
    [](const testing::TestParamInfo<ObservedCase>& info) { return std::string(info.param.label); });
