// The simulated board's rules and scenarios.
#include "RunnerProcess.h"
#include "SimulatedBoard.h"
#include "TRESKO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <numeric>
#include <set>
#include <sstream>
#include <vector>

using namespace tresko_sim;

namespace {

// Each test gets a fresh fixture, so stream state and call counts never carry over from one test
// to the next. The members are a default board and a valid argument for each call; a test that
// expects a refusal spoils one of them and leaves the rest good, so the answer can only come from
// that one.
struct Board : testing::Test {
    SimulatedBoard board{Scenario{}};
    std::uint32_t productId = 0;
    // Goes in as the capacity of name and comes back as the length of the board's name, so its
    // value after a call is not the buffer size.
    std::uint32_t nameSize = 260;
    std::array<char, 260> name{};
    std::uint8_t a = 0x08, b = 0x00;
    std::array<std::uint8_t, 4> block{0xFF, 0xFF, 0xFF, 0xFF};
    double first = 0.0, second = 65536.0;
    std::vector<std::uint16_t> frame = std::vector<std::uint16_t>(65536);
    std::uint32_t counter = 0;

    // Fills the samples with 0, 1, 2 up to 65535. The 65536 values just fit 16 bits, so none
    // repeats, and the journal describes such a frame as a ramp.
    Board() { std::iota(frame.begin(), frame.end(), std::uint16_t{0}); }

    // Restores the capacity before each call, because the call before it left a name length there.
    // Without this, a second query after a 19-character name would offer a 19-byte buffer.
    std::uint32_t Query(SimulatedBoard& on, std::uint32_t index = 0)
    {
        nameSize = 260;
        return on.QueryDeviceInfo(index, &productId, &nameSize, name.data(), nullptr, nullptr);
    }
    // Sends the full ramp to the default board on index 0. It opens nothing itself, so the answer
    // depends on whether the test opened the stream first.
    std::uint32_t Frame() { return board.StreamFrame(0, 65536, frame.data(), &counter); }
};

}  // namespace

TEST_F(Board, ByDefaultIsOneExpectedBoardWhoseNameSaysItIsSimulated)
{
    ASSERT_EQ(board.ResolveDeviceIndex(diFirst), 0u);
    ASSERT_EQ(Query(board), 0u);
    EXPECT_EQ(productId, 0x800Eu);
    // The reported length, 19 here, leaves out the terminator, so name[nameSize] is the byte just
    // after the text.
    const std::string shown(name.data(), nameSize);
    EXPECT_EQ(shown, "PX-4471 (simulated)");
    EXPECT_EQ(name[nameSize], '\0');
}

TEST_F(Board, StreamsAFrameBetweenOpenAndClose)
{
    EXPECT_EQ(board.ConfigureEx(0, &a, block.data(), &b), 0u);
    EXPECT_EQ(board.StreamSetClocks(0, &first, &second), 0u);
    EXPECT_EQ(board.StreamOpen(0, 0), 0u);
    EXPECT_EQ(Frame(), 0u);
    // The counter is written by the call: it went in as 0 and the first frame leaves it at 1.
    EXPECT_EQ(counter, 1u);
    EXPECT_EQ(board.StreamClose(0), 0u);
    EXPECT_FALSE(board.StreamIsOpen());
    // and again: close really released the stream
    EXPECT_EQ(board.StreamOpen(0, 0), 0u);
}

TEST_F(Board, RefusesStreamCallsOutOfOrder)
{
    EXPECT_EQ(Frame(), codes::InvalidState) << "frame before open";
    EXPECT_EQ(board.StreamClose(0), codes::InvalidState) << "close before open";
    ASSERT_EQ(board.StreamOpen(0, 0), 0u);
    // A refused second open must not disturb the stream that is already open, which the next check
    // confirms.
    EXPECT_EQ(board.StreamOpen(0, 0), codes::InvalidState) << "open while open";
    EXPECT_TRUE(board.StreamIsOpen());
}

TEST_F(Board, RefusesBadArguments)
{
    // With the stream open, a refused frame can only be blamed on its argument; on a closed stream
    // the same calls could answer InvalidState instead.
    ASSERT_EQ(board.StreamOpen(0, 0), 0u);
    EXPECT_EQ(board.StreamFrame(0, 0, frame.data(), &counter), codes::InvalidParameter) << "no samples";
    EXPECT_EQ(board.StreamFrame(0, 65536, nullptr, &counter), codes::InvalidParameter) << "null samples";
    EXPECT_EQ(board.StreamFrame(0, 65536, frame.data(), nullptr), codes::InvalidParameter) << "null counter";
    EXPECT_EQ(board.ConfigureEx(0, nullptr, block.data(), &b), codes::InvalidParameter);

    // Each bad value is tried in both clock positions with the other one valid. NaN needs its own
    // case because comparisons such as NaN < 0 are false, so a plain range check would let it
    // through.
    for (double bad : {-1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        double clock = bad;
        EXPECT_EQ(board.StreamSetClocks(0, &clock, &second), codes::InvalidParameter) << bad;
        EXPECT_EQ(board.StreamSetClocks(0, &first, &clock), codes::InvalidParameter) << bad;
    }
    EXPECT_EQ(board.StreamSetClocks(0, nullptr, &second), codes::InvalidParameter);

    // The last two pointers must be null; even a valid address to a zero is refused.
    int reserved = 0;
    EXPECT_EQ(board.QueryDeviceInfo(0, &productId, &nameSize, name.data(), &reserved, nullptr),
              codes::InvalidParameter);
    EXPECT_EQ(board.QueryDeviceInfo(0, nullptr, &nameSize, name.data(), nullptr, nullptr), codes::InvalidParameter);
}

TEST_F(Board, AnswersOnlyOnItsOwnIndex)
{
    SimulatedBoard at5(Scenario::Parse("board=5"));
    EXPECT_EQ(at5.ResolveDeviceIndex(diFirst), 5u);
    EXPECT_EQ(at5.ResolveDeviceIndex(5), 5u);
    EXPECT_EQ(at5.ResolveDeviceIndex(4), kNoDevice);
    EXPECT_EQ(Query(at5, 4), codes::NoSuchDevice);
    // The calls from here to StreamClose use index 0, where this board is not. StreamClose answers
    // NoSuchDevice although no stream is open either, so the index is checked before the stream
    // state.
    EXPECT_EQ(at5.ConfigureEx(0, &a, block.data(), &b), codes::NoSuchDevice);
    EXPECT_EQ(at5.StreamSetClocks(0, &first, &second), codes::NoSuchDevice);
    EXPECT_EQ(at5.StreamOpen(0, 0), codes::NoSuchDevice);
    EXPECT_EQ(at5.StreamClose(0), codes::NoSuchDevice);
    EXPECT_EQ(Query(at5, 5), 0u);
}

TEST_F(Board, ScenarioChoosesBoardModelAndName)
{
    // A board set to none is reported as kNoDevice, even when the caller asks for the first one
    // there is.
    EXPECT_EQ(SimulatedBoard(Scenario::Parse("board=none")).ResolveDeviceIndex(diFirst), kNoDevice);

    SimulatedBoard other(Scenario::Parse("product=0x800F;name=Other board"));
    ASSERT_EQ(Query(other), 0u);
    EXPECT_EQ(productId, 0x800Fu);
    EXPECT_EQ(std::string(name.data(), nameSize), "Other board");

    // The hex form can carry bytes that a plain text name cannot, here an FF and a zero at the
    // end. The size is forced to 300 independently of those five bytes, so the query succeeds
    // though 300 is more than the buffer holds.
    SimulatedBoard raw(Scenario::Parse("namehex=43C3A9FF00;namesize=300"));
    ASSERT_EQ(Query(raw), 0u);
    EXPECT_EQ(nameSize, 300u) << "the reported size is the scenario's";
    // The length 5 is given by hand: using nameSize, now 300, would read past the 260-byte array.
    // The explicit length also keeps the final zero byte in the comparison.
    EXPECT_EQ(std::string(name.data(), 5), std::string("C\xC3\xA9\xFF\0", 5));
}

TEST_F(Board, NameLongerThanTheBufferIsRefusedUnlessItsSizeIsForced)
{
    // 260 characters fill the buffer completely and are accepted, so no room is required for a
    // terminator.
    SimulatedBoard exact(Scenario::Parse("name=" + std::string(260, 'x')));
    ASSERT_EQ(Query(exact), 0u);
    EXPECT_EQ(nameSize, 260u);

    SimulatedBoard tooLong(Scenario::Parse("name=" + std::string(261, 'x')));
    EXPECT_EQ(Query(tooLong), codes::BufferTooSmall);
    // After a refusal nameSize holds the length that would have been needed, 261, rather than the
    // capacity passed in.
    EXPECT_EQ(nameSize, 261u);
}

TEST_F(Board, ForcedFailureCodes)
{
    // Two rules in one scenario, each for its own operation. StreamOpen and StreamClose are named
    // by neither and work as usual between the failing calls.
    SimulatedBoard failing(Scenario::Parse("fail=DIO_StreamFrame:7;fail=QueryDeviceInfo:5"));
    EXPECT_EQ(Query(failing), 5u);
    ASSERT_EQ(failing.StreamOpen(0, 0), 0u);
    EXPECT_EQ(failing.StreamFrame(0, 65536, frame.data(), &counter), 7u);
    EXPECT_EQ(failing.StreamClose(0), 0u);

    SimulatedBoard all(Scenario::Parse("fail=all:9"));
    EXPECT_EQ(Query(all), 9u);
    EXPECT_EQ(all.ConfigureEx(0, &a, block.data(), &b), 9u);
    EXPECT_EQ(all.StreamSetClocks(0, &first, &second), 9u);
    EXPECT_EQ(all.StreamOpen(0, 0), 9u);
    EXPECT_FALSE(all.StreamIsOpen()) << "a failed open opens nothing";
    // No stream is open here, yet the answer is 9 and not InvalidState: a forced code is decided
    // before the stream state is looked at. The same holds for the close below.
    EXPECT_EQ(all.StreamFrame(0, 65536, frame.data(), &counter), 9u);
    EXPECT_EQ(all.StreamClose(0), 9u);

    // Had the failed close kept the stream, the open after it would answer InvalidState.
    SimulatedBoard closeFails(Scenario::Parse("fail=DIO_StreamClose:4"));
    ASSERT_EQ(closeFails.StreamOpen(0, 0), 0u);
    EXPECT_EQ(closeFails.StreamClose(0), 4u);
    EXPECT_EQ(closeFails.StreamOpen(0, 0), 0u) << "a failed close still releases the stream";
}

// One scenario and the answers it must give. PrintTo is found by GoogleTest through the argument
// type, so a failing case is printed by its label instead of as raw bytes.
struct RuleCase {
    const char* label;
    std::string scenario;
    std::vector<std::uint32_t> codes;  ///< what six calls in a row answer
    friend void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.label; }
};

class FailureRules : public testing::TestWithParam<RuleCase> {};

// Repeats one valid call six times on a single board, so a code other than 0 can only come from
// the scenario's rule and the call's place in the row.
TEST_P(FailureRules, ChooseWhichCallsFail)
{
    SimulatedBoard board(Scenario::Parse(GetParam().scenario));
    double first = 0.0, second = 65536.0;
    std::vector<std::uint32_t> codes;
    for (int i = 0; i < 6; ++i)
        codes.push_back(board.StreamSetClocks(0, &first, &second));
    EXPECT_EQ(codes, GetParam().codes);
}

// Calls are counted from 1, so every=2 hits calls 2, 4 and 6. In FirstRuleThatAppliesWins both
// rules match call 2 and the earlier one gives 5; on calls 4 and 6 only the second matches and
// gives 6. The labels become test names, so they must be unique and contain only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Rules, FailureRules,
    testing::Values(RuleCase{"Always", "fail=DIO_StreamSetClocks:7", {7, 7, 7, 7, 7, 7}},
                    RuleCase{"OnlyTheThirdCall", "fail=DIO_StreamSetClocks:7:call=3", {0, 0, 7, 0, 0, 0}},
                    RuleCase{"EverySecondCall", "fail=DIO_StreamSetClocks:7:every=2", {0, 7, 0, 7, 0, 7}},
                    RuleCase{"NeverByChance", "fail=DIO_StreamSetClocks:7:chance=0", {0, 0, 0, 0, 0, 0}},
                    RuleCase{"AlwaysByChance", "fail=DIO_StreamSetClocks:7:chance=1", {7, 7, 7, 7, 7, 7}},
                    RuleCase{"FirstRuleThatAppliesWins",
                             "fail=DIO_StreamSetClocks:5:call=2;fail=DIO_StreamSetClocks:6:every=2",
                             {0, 5, 0, 6, 0, 6}},
                    RuleCase{"OtherOperationsCountApart", "fail=DIO_StreamOpen:7:call=1", {0, 0, 0, 0, 0, 0}}),
    [](const testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.label); });

struct MisbehaviourCase {
    const char* label;
    std::string scenario;
    std::string outcomes;  ///< six calls in a row: '.' answered 0, 'c' crash, 'h' hang
    friend void PrintTo(const MisbehaviourCase& c, std::ostream* os) { *os << c.label; }
};

class MisbehaviourRules : public testing::TestWithParam<MisbehaviourCase> {};

// The board throws Misbehaviour instead of really crashing or hanging, so the loop can go on to
// the next call and see that the board still counts.
TEST_P(MisbehaviourRules, ChooseWhichCallsCrashOrHang)
{
    SimulatedBoard board(Scenario::Parse(GetParam().scenario));
    double first = 0.0, second = 65536.0;
    std::string outcomes;
    for (int i = 0; i < 6; ++i) {
        try {
            // An 'x' stands for a call that returned a code other than 0, as opposed to one that
            // threw.
            outcomes += board.StreamSetClocks(0, &first, &second) == 0 ? '.' : 'x';
        } catch (const Misbehaviour& m) {
            outcomes += m.action == Rule::Action::Crash ? 'c' : 'h';
        }
    }
    EXPECT_EQ(outcomes, GetParam().outcomes);
}

// In the last case call 2 matches both rules and the earlier one makes it return 7, shown as 'x'.
// Calls 4 and 6 match only the crash rule, which gives ".x.c.c": failing and misbehaving rules
// share one order.
INSTANTIATE_TEST_SUITE_P(
    Rules, MisbehaviourRules,
    testing::Values(MisbehaviourCase{"CrashOnTheSecondCall", "crash=DIO_StreamSetClocks:call=2", ".c...."},
                    MisbehaviourCase{"HangEveryThirdCall", "hang=DIO_StreamSetClocks:every=3", "..h..h"},
                    MisbehaviourCase{"CrashAlways", "crash=DIO_StreamSetClocks", "cccccc"},
                    MisbehaviourCase{"AllIncludesEveryOperation", "crash=all:chance=1", "cccccc"},
                    MisbehaviourCase{"FirstRuleThatAppliesWins",
                                     "fail=DIO_StreamSetClocks:7:call=2;crash=DIO_StreamSetClocks:every=2",
                                     ".x.c.c"}),
    [](const testing::TestParamInfo<MisbehaviourCase>& info) { return std::string(info.param.label); });

TEST_F(Board, ACrashOrHangIsJournaledAndACrashingCloseKeepsTheStreamOpen)
{
    const std::string path = runner_test::TempFile("misbehaviour-journal.txt");
    SimulatedBoard journaled(Scenario::Parse("journal=" + path + ";crash=DIO_StreamClose:call=1;hang=all:call=2"));
    ASSERT_EQ(journaled.StreamOpen(0, 0), 0u);
    EXPECT_THROW(journaled.StreamClose(0), Misbehaviour);
    EXPECT_TRUE(journaled.StreamIsOpen());
    EXPECT_THROW(journaled.StreamOpen(0, 0), Misbehaviour);
    EXPECT_EQ(journaled.ResolveDeviceIndex(diFirst), 0u);
    EXPECT_THROW(journaled.ResolveDeviceIndex(diFirst), Misbehaviour) << "all includes ResolveDeviceIndex";

    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{"DIO_StreamOpen index=0 flag=0 -> 0", "DIO_StreamClose index=0 -> crash",
                                               "DIO_StreamOpen index=0 flag=0 -> hang",
                                               "ResolveDeviceIndex selector=0xFFFFFFFE -> 0",
                                               "ResolveDeviceIndex selector=0xFFFFFFFE -> hang"}));
    std::remove(path.c_str());
}

TEST(RandomFailures, AreTheSameForTheSameSequenceAndFollowTheChance)
{
    // Builds a new board per run, so the random sequence starts from the scenario's number each
    // time and nothing is left from the run before.
    const auto run = [](const std::string& scenario) {
        SimulatedBoard board(Scenario::Parse(scenario));
        double first = 0.0, second = 65536.0;
        std::string outcomes;
        for (int i = 0; i < 2000; ++i)
            outcomes += board.StreamSetClocks(0, &first, &second) == 0 ? '.' : 'x';
        return outcomes;
    };
    const std::string a = run("fail=DIO_StreamSetClocks:9:chance=0.25;random=42");
    // The order of the entries in the text makes no difference; only the number given to random
    // does.
    EXPECT_EQ(run("random=42;fail=DIO_StreamSetClocks:9:chance=0.25"), a) << "a run can be repeated exactly";
    EXPECT_NE(run("fail=DIO_StreamSetClocks:9:chance=0.25;random=43"), a);
    const auto failures = std::count(a.begin(), a.end(), 'x');
    // 500 failures are expected with a spread of about 19, so 400 to 600 is a generous range. The
    // sequence is fixed by its number, so the count is the same on each run.
    EXPECT_GT(failures, 400) << "about a quarter of 2000";
    EXPECT_LT(failures, 600);
}

// A driver answering garbage: each failing call a code never given before.
TEST_F(Board, ANewCodeEveryCallIsNeverOneGivenBefore)
{
    // The rule for all comes first. The two operations called below take their new codes from one
    // shared supply, so a code given to one must not turn up at the other.
    SimulatedBoard garbage(Scenario::Parse("fail=all:new;fail=DIO_StreamFrame:7:every=2"));
    std::vector<std::uint32_t> codes;
    for (int i = 0; i < 10; ++i) {
        codes.push_back(garbage.StreamSetClocks(0, &first, &second));
        codes.push_back(garbage.StreamClose(0));
    }
    std::vector<std::uint32_t> sorted = codes;
    // Sorting brings equal codes next to each other, where adjacent_find sees them, and puts the
    // lowest one in front.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "no code twice";
    EXPECT_EQ(sorted.front(), kFirstNewCode);
    EXPECT_EQ(garbage.ResolveDeviceIndex(diFirst), 0u) << "all: the operations that answer a code";
}

TEST_F(Board, AForcedResolveAnswersItsCodeAsTheIndex)
{
    // 4294967295 is the value of kNoDevice, so the second call looks as if the board had gone; the
    // third finds it again because the rule names call 2 only.
    SimulatedBoard goneOnSecond(Scenario::Parse("fail=ResolveDeviceIndex:4294967295:call=2"));
    EXPECT_EQ(goneOnSecond.ResolveDeviceIndex(diFirst), 0u);
    EXPECT_EQ(goneOnSecond.ResolveDeviceIndex(diFirst), kNoDevice);
    EXPECT_EQ(goneOnSecond.ResolveDeviceIndex(diFirst), 0u);

    SimulatedBoard all(Scenario::Parse("fail=all:9"));
    // A forced value here would be taken for a board index, so 9 would look like a board at index
    // 9. A fail rule reaches this operation only by its name, while crash and hang rules for all
    // do include it.
    EXPECT_EQ(all.ResolveDeviceIndex(diFirst), 0u) << "all means the operations that answer a code";
}

TEST(ScenarioText, DelaysNameOneOperationOrAll)
{
    const Scenario one = Scenario::Parse("delay=DIO_StreamFrame:3000");
    // Starts with zeros, so the comparison also proves that operations not named get no delay.
    std::array<std::uint32_t, tresko::kFunctionCount> expected{};
    expected[tresko::Index(Function::DIO_StreamFrame)] = 3000;
    EXPECT_EQ(one.delaysMs, expected);

    expected.fill(5);
    EXPECT_EQ(Scenario::Parse("delay=all:5").delaysMs, expected);
}

// A clock that counts the time the board spends, and moves on only so.
struct CountingClock final : BoardClock {
    std::chrono::nanoseconds elapsed{0};
    std::chrono::nanoseconds Elapsed() const override { return elapsed; }
    // Adds the time instead of sleeping, so thousands of delays pass at once and their lengths are
    // exact.
    void Wait(std::chrono::nanoseconds time) override { elapsed += time; }
};

// Load episodes: blocks of time in which every delay is longer, a share of
// them chosen by the random sequence, the same ones for the same sequence.
TEST(LoadEpisodes, MakeDelaysLongerInAShareOfBlocksChosenByTheSequence)
{
    // Returns how long each of 4000 calls took, in whole milliseconds, measured as the clock's
    // advance during the call.
    const auto times = [](const std::string& scenario) {
        CountingClock clock;
        SimulatedBoard board(Scenario::Parse(scenario), clock);
        std::vector<std::int64_t> delays;
        for (int i = 0; i < 4000; ++i) {
            const auto before = clock.elapsed;
            // No stream was opened, so this call is refused, but the delay is spent all the same;
            // its answer does not matter here.
            board.StreamClose(0);
            delays.push_back((clock.elapsed - before).count() / 1'000'000);
        }
        return delays;
    };
    // The load entry gives the share of loaded time, the factor and the block length in
    // milliseconds. A 2 ms delay therefore becomes 6 ms in a loaded block.
    const std::vector<std::int64_t> loaded = times("delay=DIO_StreamClose:2;load=0.25:3:50;random=7");
    EXPECT_EQ(times("random=7;load=0.25:3:50;delay=DIO_StreamClose:2"), loaded) << "the same blocks again";
    EXPECT_NE(times("delay=DIO_StreamClose:2;load=0.25:3:50;random=8"), loaded);
    // A 50 ms block fits about 25 calls of 2 ms but only about 8 of 6 ms, so a quarter of the time
    // is only about a tenth of the calls.
    const auto slow = std::count(loaded.begin(), loaded.end(), 6);
    EXPECT_EQ(slow + std::count(loaded.begin(), loaded.end(), 2), 4000) << "2 ms, or 3 times as long";
    // Loaded blocks hold fewer calls: it is their time that is a quarter.
    const double share = 6.0 * static_cast<double>(slow) / static_cast<double>(std::accumulate(loaded.begin(), loaded.end(), std::int64_t{0}));
    // The calls span only about 190 blocks and load is chosen per block, so the share scatters
    // more than a choice per call would and needs wider limits.
    EXPECT_GT(share, 0.15) << "about a quarter of the time";
    EXPECT_LT(share, 0.35);
    // A block is 50 ms: the calls that start in one block take one time.
    std::int64_t at = 0;
    // Rebuilds each call's start time by adding up the delays before it, which works because the
    // clock starts at 0 and moves only by waiting. A 6 ms call starting at 48 counts for block 0
    // although it ends at 54; the next one belongs to block 1.
    std::map<std::int64_t, std::set<std::int64_t>> byBlock;
    for (const std::int64_t ms : loaded) {
        byBlock[at / 50].insert(ms);
        at += ms;
    }
    for (const auto& [block, delays] : byBlock)
        EXPECT_EQ(delays.size(), 1u) << "block " << block;
    // With a share of 0 no block is loaded, so the factor 3 never shows.
    const std::vector<std::int64_t> none = times("delay=DIO_StreamClose:2;load=0:3:50");
    EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](std::int64_t ms) { return ms == 2; }));
}

class BadScenario : public testing::TestWithParam<const char*> {};

// A bad text is refused while it is parsed, before a board could be built from it.
TEST_P(BadScenario, IsRejected)
{
    EXPECT_THROW(Scenario::Parse(GetParam()), std::invalid_argument);
}

// Some of these look valid but break a rule: a forced code of 0 would mean success, call=0 cannot
// match because calls count from 1, and crash takes no code. For load, the share may not exceed 1,
// the factor may not be below 1 or NaN, and a block may not have zero length.
INSTANTIATE_TEST_SUITE_P(Texts, BadScenario,
                         testing::Values("board=32", "board=x", "product=zz", "product=", "namehex=4", "namehex=zz",
                                         "namesize=-1", "namesize=99999999999", "fail=DIO_StreamOpen",
                                         "fail=Nope:1", "fail=DIO_StreamOpen:x", "fail=DIO_StreamOpen:0",
                                         "fail=DIO_StreamOpen:7:call=0", "fail=DIO_StreamOpen:7:every=x",
                                         "fail=DIO_StreamOpen:7:chance=1.5", "fail=DIO_StreamOpen:7:chance=",
                                         "fail=DIO_StreamOpen:7:often=3", "delay=DIO_StreamOpen",
                                         "delay=Nope:5", "delay=DIO_StreamOpen:-1", "random=x", "colour=red",
                                         "justtext", "crash=Nope", "crash=DIO_StreamOpen:7", "crash=",
                                         "hang=DIO_StreamOpen:call=0", "hang=DIO_StreamOpen:chance=2",
                                         "load=0.1:3", "load=1.5:3:100", "load=0.1:0.5:100", "load=0.1:3:0",
                                         "load=x:3:100", "load=0.1:nan:100"));

TEST_F(Board, JournalRecordsEachCallWithItsArguments)
{
    const std::string path = runner_test::TempFile("journal.txt");
    SimulatedBoard journaled(Scenario::Parse("journal=" + path));
    journaled.ResolveDeviceIndex(diFirst);
    Query(journaled);
    journaled.ConfigureEx(0, &a, block.data(), &b);
    journaled.StreamSetClocks(0, &first, &second);
    journaled.StreamOpen(0, 0);
    journaled.StreamFrame(0, 65536, frame.data(), &counter);
    frame[100] = 0;
    counter = 0;
    journaled.StreamFrame(0, 65536, frame.data(), &counter);
    journaled.StreamClose(0);

    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "ResolveDeviceIndex selector=0xFFFFFFFE -> 0",
                         "QueryDeviceInfo index=0 productId=set nameSize=260 name=set reserved1=null reserved2=null -> 0",
                         "DIO_ConfigureEx index=0 settingA=0x08 block=FF FF FF FF settingB=0x00 -> 0",
                         "DIO_StreamSetClocks index=0 first=0 second=65536 -> 0",
                         "DIO_StreamOpen index=0 flag=0 -> 0",
                         "DIO_StreamFrame index=0 count=65536 samples=ramp counter=0 -> 0",
                         "DIO_StreamFrame index=0 count=65536 samples=other counter=0 -> 0",
                         "DIO_StreamClose index=0 -> 0",
                     }));
    std::remove(path.c_str());
}

namespace {

std::vector<std::string> JournalOf(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace

// Each field of the journal in its own width and base, at values where
// another would show: the highest of 32 bits and the lowest beyond 31 (as
// a signed number they are negative), an index and a selector of two
// digits (in hexadecimal, or without the selector's leading zeros, they
// read otherwise), bytes with their high bit set, clocks that need all
// seventeen digits, and null pointers.
TEST_F(Board, JournalKeepsEveryArgumentAndResultInItsWidthAndBase)
{
    struct Row {
        std::string scenario;
        std::function<void(SimulatedBoard&)> call;
        const char* line;
    };
    std::uint8_t high = 0xFF, sign = 0x80;
    std::array<std::uint8_t, 4> bytes{0x00, 0x7F, 0x80, 0x0A};
    double tenth = 0.1, huge = 1e300, negative = -65536.5;
    int reserved = 0;
    const auto withCounter = [this](std::uint32_t value) {
        counter = value;
        return &counter;
    };
    const std::vector<Row> rows{
        {"", [](SimulatedBoard& on) { on.ResolveDeviceIndex(0x80000000u); },
         "ResolveDeviceIndex selector=0x80000000 -> 4294967295"},
        {"board=31", [](SimulatedBoard& on) { on.ResolveDeviceIndex(31); }, "ResolveDeviceIndex selector=0x0000001F -> 31"},
        {"fail=ResolveDeviceIndex:2147483648", [](SimulatedBoard& on) { on.ResolveDeviceIndex(diFirst); },
         "ResolveDeviceIndex selector=0xFFFFFFFE -> 2147483648"},
        {"",
         [&](SimulatedBoard& on) {
             nameSize = 0xFFFFFFFFu;
             on.QueryDeviceInfo(0xFFFFFFFFu, &productId, &nameSize, name.data(), nullptr, &reserved);
         },
         "QueryDeviceInfo index=4294967295 productId=set nameSize=4294967295 name=set reserved1=null reserved2=set -> 55"},
        {"", [&](SimulatedBoard& on) { on.QueryDeviceInfo(0, nullptr, nullptr, nullptr, &reserved, nullptr); },
         "QueryDeviceInfo index=0 productId=null nameSize=null name=null reserved1=set reserved2=null -> 87"},
        {"fail=QueryDeviceInfo:4294967295", [&](SimulatedBoard& on) { Query(on); },
         "QueryDeviceInfo index=0 productId=set nameSize=260 name=set reserved1=null reserved2=null -> 4294967295"},
        {"", [&](SimulatedBoard& on) { on.ConfigureEx(0x80000000u, &high, bytes.data(), &sign); },
         "DIO_ConfigureEx index=2147483648 settingA=0xFF block=00 7F 80 0A settingB=0x80 -> 55"},
        {"board=31", [&](SimulatedBoard& on) { on.ConfigureEx(31, nullptr, nullptr, nullptr); },
         "DIO_ConfigureEx index=31 settingA=null block=null settingB=null -> 87"},
        {"fail=DIO_ConfigureEx:3000000000", [&](SimulatedBoard& on) { on.ConfigureEx(0, &a, block.data(), &b); },
         "DIO_ConfigureEx index=0 settingA=0x08 block=FF FF FF FF settingB=0x00 -> 3000000000"},
        {"", [&](SimulatedBoard& on) { on.StreamSetClocks(0xFFFFFFFFu, &tenth, &huge); },
         "DIO_StreamSetClocks index=4294967295 first=0.10000000000000001 second=1.0000000000000001e+300 -> 55"},
        {"", [&](SimulatedBoard& on) { on.StreamSetClocks(0, &negative, nullptr); },
         "DIO_StreamSetClocks index=0 first=-65536.5 second=null -> 87"},
        {"fail=DIO_StreamSetClocks:2147483649", [&](SimulatedBoard& on) { on.StreamSetClocks(0, &first, &second); },
         "DIO_StreamSetClocks index=0 first=0 second=65536 -> 2147483649"},
        {"", [](SimulatedBoard& on) { on.StreamOpen(0, 0xFFFFFFFFu); }, "DIO_StreamOpen index=0 flag=4294967295 -> 0"},
        {"fail=DIO_StreamOpen:4000000000", [](SimulatedBoard& on) { on.StreamOpen(0xFFFFFFFFu, 0x80000000u); },
         "DIO_StreamOpen index=4294967295 flag=2147483648 -> 4000000000"},
        {"", [&](SimulatedBoard& on) { on.StreamFrame(0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, withCounter(0xFFFFFFFFu)); },
         "DIO_StreamFrame index=4294967295 count=4294967295 samples=null counter=4294967295 -> 55"},
        {"", [&](SimulatedBoard& on) { on.StreamFrame(0, 65535, frame.data(), nullptr); },
         "DIO_StreamFrame index=0 count=65535 samples=other counter=null -> 87"},
        {"fail=DIO_StreamFrame:4294967295",
         [&](SimulatedBoard& on) { on.StreamFrame(0, 65536, frame.data(), withCounter(0x80000000u)); },
         "DIO_StreamFrame index=0 count=65536 samples=ramp counter=2147483648 -> 4294967295"},
        {"", [](SimulatedBoard& on) { on.StreamClose(0x80000000u); }, "DIO_StreamClose index=2147483648 -> 55"},
        {"fail=DIO_StreamClose:4294967294", [](SimulatedBoard& on) { on.StreamClose(0); },
         "DIO_StreamClose index=0 -> 4294967294"},
        {"fail=DIO_StreamClose:new", [](SimulatedBoard& on) { on.StreamClose(0); }, "DIO_StreamClose index=0 -> 1000000"},
    };
    const std::string path = runner_test::TempFile("journal-fields.txt");
    for (const Row& row : rows) {
        std::remove(path.c_str());
        SimulatedBoard journaled(Scenario::Parse(row.scenario + ";journal=" + path));
        row.call(journaled);
        EXPECT_EQ(JournalOf(path), std::vector<std::string>{row.line}) << row.scenario;
    }
    std::remove(path.c_str());
}

namespace {

struct JournalCase {
    const char* label;
    std::string scenario;
    std::vector<std::string> args;
    std::vector<std::string> lines;
    friend void PrintTo(const JournalCase& c, std::ostream* os) { *os << c.label; }
};

class FullPassJournal : public testing::TestWithParam<JournalCase> {};

}  // namespace

// A whole pass of the console runner, as its tests read it from the
// journal: the selector, the index, every argument and every result, each
// to the letter. The board at index 31, chosen by its index, and results
// beyond 31 bits show a field written in another width, base or sign.
TEST_P(FullPassJournal, HoldsEveryFieldOfEveryCallToTheLetter)
{
    const JournalCase& c = GetParam();
    const std::string path = runner_test::TempFile("full-pass-journal.txt");
    const process::Result r = runner_test::RunRunner(c.scenario + ";journal=" + path, c.args);
    EXPECT_EQ(JournalOf(path), c.lines) << r.out << r.err;
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Passes, FullPassJournal,
    testing::Values(
        JournalCase{"EveryCallAnswersOk",
                    "",
                    {"-n", "1"},
                    {"ResolveDeviceIndex selector=0xFFFFFFFE -> 0",
                     "QueryDeviceInfo index=0 productId=set nameSize=260 name=set reserved1=null reserved2=null -> 0",
                     "DIO_ConfigureEx index=0 settingA=0x08 block=FF FF FF FF settingB=0x00 -> 0",
                     "DIO_StreamSetClocks index=0 first=0 second=65536 -> 0", "DIO_StreamOpen index=0 flag=0 -> 0",
                     "DIO_StreamFrame index=0 count=65536 samples=ramp counter=0 -> 0", "DIO_StreamClose index=0 -> 0"}},
        JournalCase{"EveryCallFailsWithACodeBeyond31BitsOnBoard31",
                    "board=31;fail=QueryDeviceInfo:4294967295;fail=DIO_ConfigureEx:2147483648;"
                    "fail=DIO_StreamSetClocks:3000000000;fail=DIO_StreamOpen:4000000000;"
                    "fail=DIO_StreamFrame:2147483649;fail=DIO_StreamClose:4294967294",
                    {"-n", "1", "--board", "31"},
                    {"ResolveDeviceIndex selector=0x0000001F -> 31",
                     "QueryDeviceInfo index=31 productId=set nameSize=260 name=set reserved1=null reserved2=null -> "
                     "4294967295",
                     "DIO_ConfigureEx index=31 settingA=0x08 block=FF FF FF FF settingB=0x00 -> 2147483648",
                     "DIO_StreamSetClocks index=31 first=0 second=65536 -> 3000000000",
                     "DIO_StreamOpen index=31 flag=0 -> 4000000000",
                     "DIO_StreamFrame index=31 count=65536 samples=ramp counter=0 -> 2147483649",
                     "DIO_StreamClose index=31 -> 4294967294"}},
        JournalCase{"NoBoard", "board=none", {"-n", "1"}, {"ResolveDeviceIndex selector=0xFFFFFFFE -> 4294967295"}},
        JournalCase{"NoBoardOfNone", "boards=0", {"-n", "1"}, {"ResolveDeviceIndex selector=0xFFFFFFFE -> 4294967295"}}),
    [](const testing::TestParamInfo<JournalCase>& info) { return std::string(info.param.label); });

// --- several boards ------------------------------------------------------------

namespace {

// Several simulated boards, called as the library's functions call them.
struct Boards : Board {
    std::uint32_t QueryAt(SimulatedBoards& on, std::uint32_t index)
    {
        nameSize = 260;
        return on.QueryDeviceInfo(index, &productId, &nameSize, name.data(), nullptr, nullptr);
    }
    std::string Name() const { return std::string(name.data(), nameSize); }
    // The frame call's code on a board, with its stream opened and closed.
    std::uint32_t FrameAt(SimulatedBoards& on, std::uint32_t index)
    {
        on.StreamOpen(index, 0);
        const std::uint32_t code = on.StreamFrame(index, 65536, frame.data(), &counter);
        on.StreamClose(index);
        return code;
    }
};

}  // namespace

TEST_F(Boards, EachHasItsIndexANameThatSaysItIsSimulatedAndItsOwnEntries)
{
    SimulatedBoards three(AttachedBoards::Parse("boards=3;1:fail=DIO_StreamFrame:7;2:product=800F"));
    EXPECT_EQ(three.ResolveDeviceIndex(diFirst), 0u);
    for (std::uint32_t index = 0; index < 3; ++index) {
        EXPECT_EQ(three.ResolveDeviceIndex(index), index);
        ASSERT_EQ(QueryAt(three, index), 0u) << "board " << index;
        EXPECT_EQ(Name(), "PX-4471 (simulated #" + std::to_string(index) + ")");
        EXPECT_EQ(productId, index == 2 ? 0x800Fu : 0x800Eu) << "board " << index;
        EXPECT_EQ(FrameAt(three, index), index == 1 ? 7u : 0u) << "board " << index;
    }
    EXPECT_EQ(three.ResolveDeviceIndex(3), kNoDevice);
    EXPECT_EQ(QueryAt(three, 3), codes::NoSuchDevice);
    EXPECT_EQ(three.StreamOpen(3, 0), codes::NoSuchDevice);
}

TEST_F(Boards, StreamApartAndCountTheirOwnCalls)
{
    SimulatedBoards two(AttachedBoards::Parse("boards=2;fail=DIO_StreamFrame:9:call=2"));
    ASSERT_EQ(two.StreamOpen(0, 0), 0u);
    EXPECT_EQ(two.StreamOpen(1, 0), 0u) << "board 1's stream is its own";
    EXPECT_EQ(two.StreamFrame(0, 65536, frame.data(), &counter), 0u);
    EXPECT_EQ(two.StreamFrame(1, 65536, frame.data(), &counter), 0u) << "board 1's first frame";
    EXPECT_EQ(two.StreamFrame(1, 65536, frame.data(), &counter), 9u) << "board 1's second frame";
    EXPECT_EQ(two.StreamFrame(0, 65536, frame.data(), &counter), 9u) << "board 0's second frame";
    EXPECT_EQ(two.StreamClose(0), 0u);
    EXPECT_EQ(two.StreamClose(0), codes::InvalidState);
    EXPECT_EQ(two.StreamClose(1), 0u);
}

TEST_F(Boards, OneBoardsEntryAndAnotherForAllKeepTheirOrder)
{
    SimulatedBoards first(AttachedBoards::Parse("boards=2;1:fail=DIO_StreamFrame:7;fail=DIO_StreamFrame:9"));
    EXPECT_EQ(FrameAt(first, 0), 9u);
    EXPECT_EQ(FrameAt(first, 1), 7u) << "the first rule given wins";
    SimulatedBoards later(AttachedBoards::Parse("boards=2;fail=DIO_StreamFrame:9;1:fail=DIO_StreamFrame:7"));
    EXPECT_EQ(FrameAt(later, 1), 9u);
}

TEST_F(Boards, DrawTheirRandomFailuresFromSequencesOfTheirOwn)
{
    const auto outcomes = [this](SimulatedBoards& on, std::uint32_t index) {
        std::string seen;
        for (int i = 0; i < 200; ++i)
            seen += on.StreamSetClocks(index, &first, &second) == 0 ? '.' : 'x';
        return seen;
    };
    SimulatedBoards two(AttachedBoards::Parse("boards=2;fail=DIO_StreamSetClocks:9:chance=0.5;random=4"));
    SimulatedBoards one(AttachedBoards::Parse("fail=DIO_StreamSetClocks:9:chance=0.5;random=4"));
    const std::string zero = outcomes(two, 0);
    EXPECT_EQ(zero, outcomes(one, 0)) << "board 0 draws what a single board draws";
    EXPECT_NE(outcomes(two, 1), zero);
}

struct Count {
    const char* text;
    std::uint32_t boards;
    const char* firstName;  ///< of board 0; empty: none
    friend void PrintTo(const Count& c, std::ostream* os) { *os << c.text; }
};

class BoardCount : public Boards, public testing::WithParamInterface<Count> {};

TEST_P(BoardCount, AttachesThatManyFromIndexZero)
{
    SimulatedBoards attached(AttachedBoards::Parse(GetParam().text));
    for (std::uint32_t index = 0; index < kMostBoards; ++index) {
        const bool there = index < GetParam().boards;
        EXPECT_EQ(attached.ResolveDeviceIndex(index), there ? index : kNoDevice) << "index " << index;
        EXPECT_EQ(QueryAt(attached, index), there ? 0u : codes::NoSuchDevice) << "index " << index;
        if (index == 0 && there) {
            EXPECT_EQ(Name(), GetParam().firstName);
        }
    }
    EXPECT_EQ(attached.ResolveDeviceIndex(diFirst), GetParam().boards ? 0u : kNoDevice);
}

INSTANTIATE_TEST_SUITE_P(Counts, BoardCount,
                         testing::Values(Count{"boards=0", 0, ""}, Count{"boards=1", 1, "PX-4471 (simulated)"},
                                         Count{"boards=2", 2, "PX-4471 (simulated #0)"},
                                         Count{"boards=32", 32, "PX-4471 (simulated #0)"},
                                         Count{"boards=3;name=Bench", 3, "Bench"},
                                         Count{"boards=3;0:name=Reference", 3, "Reference"}),
                         [](const testing::TestParamInfo<Count>& info) {
                             std::string name = info.param.text;
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return name;
                         });

TEST_F(Boards, AnIndexOf32OrMoreHasNone)
{
    // Beside memory that is not zero: an index of 32 looks at nothing
    // beyond the 32 boards.
    struct Beside {
        SimulatedBoards boards{AttachedBoards::Parse("boards=32")};
        const void* next = this;
    } beside;
    SimulatedBoards& all = beside.boards;
    for (const std::uint32_t index : {32u, 33u, 0xFFFFFFFEu, 0xFFFFFFFFu}) {
        EXPECT_EQ(QueryAt(all, index), codes::NoSuchDevice) << index;
        EXPECT_EQ(all.StreamOpen(index, 0), codes::NoSuchDevice) << index;
    }
    EXPECT_EQ(all.ResolveDeviceIndex(32), kNoDevice);
    EXPECT_EQ(beside.next, &beside);
}

// A mistyped text says what is wrong with it.
TEST(AttachedBoardsText, SaysWhichBoardsThereAre)
{
    const auto why = [](const char* text) {
        try {
            AttachedBoards::Parse(text);
        } catch (const std::invalid_argument& error) {
            return std::string(error.what());
        }
        return std::string("accepted");
    };
    EXPECT_EQ(why("boards=3;5:fail=DIO_StreamFrame:7"),
              "TRESKO_SIM entry '5:fail=DIO_StreamFrame:7': no such board: boards=3 attaches 0 to 2");
    EXPECT_EQ(why("boards=0;0:name=x"), "TRESKO_SIM entry '0:name=x': boards=0 attaches no board");
}

// Spaces and tabs around an entry, as one types between semicolons, are no
// part of it; an entry of spaces alone is none.
TEST(AttachedBoardsText, TakesEachEntryWithoutTheSpacesAroundIt)
{
    const AttachedBoards three = AttachedBoards::Parse("boards=3 ; 1:product=800F ;\t2:name=Bench two\t; ;");
    ASSERT_EQ(three.boards.size(), 3u);
    EXPECT_EQ(three.boards[0].productId, 0x800Eu);
    EXPECT_EQ(three.boards[1].productId, 0x800Fu);
    EXPECT_EQ(three.boards[2].name, "Bench two");
    const AttachedBoards one = AttachedBoards::Parse("  fail=DIO_StreamFrame:7 ;  name=Bench ");
    ASSERT_EQ(one.boards.size(), 1u);
    EXPECT_EQ(one.boards[0].name, "Bench");
    ASSERT_EQ(one.boards[0].rules.size(), 1u);
    EXPECT_EQ(one.boards[0].rules[0].code, 7u);
}

// A scenario that cannot be parsed attaches one board of no model named by
// what is wrong, cut to what a board's name holds, and never inside a
// character.
TEST_F(Boards, ARefusedScenarioAttachesABoardOfNoModelNamedByWhatIsWrong)
{
    SimulatedBoards refusing(AttachedBoards::Refusing("TRESKO_SIM entry 'x': unknown key"));
    EXPECT_EQ(refusing.ResolveDeviceIndex(diFirst), 0u);
    EXPECT_EQ(QueryAt(refusing, 0), 0u);
    EXPECT_EQ(productId, 0u);
    EXPECT_EQ(Name(), "TRESKO_SIM entry 'x': unknown key");
    EXPECT_EQ(QueryAt(refusing, 1), codes::NoSuchDevice);
    const std::string e = "\xC3\xA9";  // e-acute in UTF-8
    const std::string longWhy = std::string(259, 'x') + e + "tail";
    EXPECT_EQ(AttachedBoards::Refusing(longWhy).boards.at(0).name, std::string(259, 'x'));
    EXPECT_EQ(AttachedBoards::Refusing(std::string(258, 'x') + e + "tail").boards.at(0).name, std::string(258, 'x') + e);
}

class BadBoards : public testing::TestWithParam<const char*> {};

TEST_P(BadBoards, AreRejected)
{
    EXPECT_THROW(AttachedBoards::Parse(GetParam()), std::invalid_argument);
}

INSTANTIATE_TEST_SUITE_P(Texts, BadBoards,
                         testing::Values("boards=33", "boards=x", "boards=", "boards=2;boards=3", "boards=2;board=1",
                                         "1:fail=DIO_StreamFrame:7", "boards=2;2:fail=DIO_StreamFrame:7",
                                         "boards=0;0:name=x", "boards=2;1:random=4", "boards=2;1:journal=x",
                                         "boards=2;x:fail=DIO_StreamFrame:7", "boards=2;1:fail=Nope:7",
                                         "boards=2;1:colour=red"));
