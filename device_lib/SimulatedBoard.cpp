#include "SimulatedBoard.h"

#include "TRESKO.h"
#include "Printf.h"
#include "Text.h"
#include "SimulatedSystem.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

namespace tresko_sim {

namespace {

[[noreturn]] void Reject(std::string_view entry, const char* why)
{
    throw std::invalid_argument("TRESKO_SIM entry '" + std::string(entry) + "': " + why);
}

// The whole text must be one number: a sign, a space or trailing characters are refused, and so is
// a value too large for the type. from_chars does not take a 0x prefix, so it is cut off first in
// base 16. A bare "0x" is left alone and then fails, since parsing stops at the x.
template <typename Number = std::uint32_t>
Number ParseNumber(std::string_view entry, std::string_view text, int base)
{
    if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text.remove_prefix(2);
    Number value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || ec != std::errc() || ptr != end)
        Reject(entry, sizeof(Number) == 4 ? "not a 32-bit number" : "not a 64-bit number");
    return value;
}

// Two digits make one byte, so "4142" gives "AB". Zero bytes and semicolons can be given this way,
// and an empty text gives an empty string.
std::string ParseHexBytes(std::string_view entry, std::string_view hex)
{
    if (hex.size() % 2 != 0)
        Reject(entry, "odd number of hex digits");
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        std::uint8_t byte = 0;
        // The end pointer is checked as well, because from_chars would accept "4g" as 4 after
        // reading one digit.
        auto [ptr, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, byte, 16);
        if (ec != std::errc() || ptr != hex.data() + i + 2)
            Reject(entry, "not hex bytes");
        bytes.push_back(static_cast<char>(byte));
    }
    return bytes;
}

// The operations an entry names: one exported name, or "all" (with or
// without ResolveDeviceIndex, which answers an index rather than a code).
std::vector<Function> ParseOperations(std::string_view entry, std::string_view name, bool allIncludesResolve)
{
    std::vector<Function> operations;
    for (const Function function : tresko::kFunctions) {
        if (name == tresko::Name(function) ||
            (name == "all" && (allIncludesResolve || function != Function::ResolveDeviceIndex)))
            operations.push_back(function);
    }
    if (operations.empty())
        Reject(entry, "unknown operation");
    return operations;
}

// Splits off the text up to the first colon.
std::string_view Field(std::string_view& rest)
{
    const auto colon = rest.find(':');
    // With no colon left, find answers npos and substr takes the whole text, so the last field
    // needs no special case; the rest then becomes empty.
    const std::string_view field = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    return field;
}

// fail=OPERATION:CODE, crash=OPERATION or hang=OPERATION, then optionally
// :call=N, :every=N or :chance=P.
void ParseRule(Scenario& scenario, std::string_view entry, std::string_view value, Rule::Action action)
{
    // "DIO_StreamOpen:5:every=3" comes apart as the operation, then the code 5, then the condition
    // every=3. For crash and hang there is no code, so the condition follows the operation
    // directly.
    std::string_view rest = value;
    const std::string_view name = Field(rest);
    Rule rule;
    rule.action = action;
    if (action == Rule::Action::Fail) {
        if (rest.empty())
            Reject(entry, "expected OPERATION:CODE");
        const std::string_view code = Field(rest);
        // With "new" the code is only a starting point: Forced adds a running count to it on each
        // use.
        rule.newCode = code == "new";
        rule.code = rule.newCode ? kFirstNewCode : ParseNumber(entry, code, 10);
    }
    // The condition is not split at further colons, so a rule takes one at most: in
    // "call=3:every=2" the number would be "3:every=2", which is refused.
    const std::string_view condition = rest;
    if (!condition.empty()) {
        const auto equals = condition.find('=');
        const std::string_view kind = condition.substr(0, equals);
        const std::string_view number = equals == std::string_view::npos ? std::string_view() : condition.substr(equals + 1);
        if (kind == "call" || kind == "every") {
            rule.when = kind == "call" ? Rule::When::OnCall : Rule::When::EveryCall;
            rule.n = ParseNumber<std::uint64_t>(entry, number, 10);
            // Begin divides the call count by n for every=N, so a zero must not get past this
            // point.
            if (rule.n == 0)
                Reject(entry, "calls are counted from 1");
        } else if (kind == "chance") {
            rule.when = Rule::When::AtRandom;
            const char* end = number.data() + number.size();
            auto [ptr, ec] = std::from_chars(number.data(), end, rule.chance);
            // The range test is written as a negated "inside" so that NaN, which from_chars can
            // read and which fails every comparison, is refused too.
            if (number.empty() || ec != std::errc() || ptr != end || !(rule.chance >= 0.0 && rule.chance <= 1.0))
                Reject(entry, "a chance is a number from 0 to 1");
        } else {
            Reject(entry, action == Rule::Action::Fail ? "expected call=N, every=N or chance=P after the code"
                                                       : "expected call=N, every=N or chance=P after the operation");
        }
    }
    // "all" fails the operations that answer a code; it crashes or hangs any.
    for (const Function function : ParseOperations(entry, name, action != Rule::Action::Fail)) {
        // ResolveDeviceIndex answers an index, and 0 is a valid one, so only there may the forced
        // value be 0. For the other operations 0 means success.
        if (action == Rule::Action::Fail && rule.code == 0 && function != Function::ResolveDeviceIndex)
            Reject(entry, "a failure code is not 0");
        rule.operation = function;
        // One entry can add several rules, a copy for each operation named. They keep the order of
        // the scenario text, which decides the winner in Begin.
        scenario.rules.push_back(rule);
    }
}

// Takes any finite number, negative ones included; the range is left to the caller, which knows
// what the number is for.
double ParseShare(std::string_view entry, std::string_view text, const char* what)
{
    double value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value))
        Reject(entry, what);
    return value;
}

// load=CHANCE:FACTOR:BLOCK_MS
void ParseLoad(Scenario& scenario, std::string_view entry, std::string_view value)
{
    std::string_view rest = value;
    Load load;
    load.chance = ParseShare(entry, Field(rest), "expected CHANCE:FACTOR:BLOCK_MS, a chance from 0 to 1");
    load.factor = ParseShare(entry, Field(rest), "expected CHANCE:FACTOR:BLOCK_MS, a factor of 1 or more");
    // The last field is everything that remains, so a fourth field makes this number invalid
    // instead of being ignored.
    load.blockMs = ParseNumber(entry, rest, 10);
    if (!(load.chance >= 0 && load.chance <= 1))
        Reject(entry, "a chance is a number from 0 to 1");
    if (!(load.factor >= 1 && load.factor <= 1000))
        Reject(entry, "a factor is a number from 1 to 1000");
    // Begin divides the elapsed time by the block length, so it cannot be 0.
    if (load.blockMs == 0)
        Reject(entry, "a block lasts 1 millisecond or more");
    // A later load entry replaces an earlier one as a whole.
    scenario.load = load;
}

// The same number from 0 to 1 for the same sequence and block, whatever
// else the board has drawn.
double Draw(std::uint64_t sequence, std::uint64_t block)
{
    // splitmix64 of the two together.
    std::uint64_t z = sequence * 0x9E3779B97F4A7C15ull + block + 0x632BE59BD9B4E019ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // The top 53 bits, as many as a double holds exactly, are scaled to at least 0 and below 1.
    // Compared with "less than", a chance of 0 therefore never applies and a chance of 1 always
    // does.
    return static_cast<double>(z >> 11) * 0x1.0p-53;
}

// Real time for the board. The steady clock never jumps back when the system time is set, so
// elapsed time, and with it the load block number, only grows.
class Machine final : public BoardClock {
public:
    std::chrono::nanoseconds Elapsed() const override { return std::chrono::steady_clock::now() - start_; }
    void Wait(std::chrono::nanoseconds time) override
    {
        if (time.count() > 0)
            std::this_thread::sleep_for(time);
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

void ParseDelay(Scenario& scenario, std::string_view entry, std::string_view value)
{
    const auto colon = value.find(':');
    if (colon == std::string_view::npos)
        Reject(entry, "expected OPERATION:MILLISECONDS");
    const std::uint32_t ms = ParseNumber(entry, value.substr(colon + 1), 10);
    for (const Function function : ParseOperations(entry, value.substr(0, colon), true))
        scenario.delaysMs[tresko::Index(function)] = ms;
}


std::string DescribeByte(const std::uint8_t* p)
{
    return p ? streamtest::Printf("0x%02X", *p) : std::string("null");
}

std::string DescribeDouble(const double* p)
{
    // Seventeen significant digits are enough to tell any two doubles apart, so the journal shows
    // the exact value passed.
    return p ? streamtest::Printf("%.17g", *p) : std::string("null");
}

const char* DescribePointer(const void* p)
{
    return p ? "set" : "null";
}

// A scenario's entries: its texts between semicolons without the spaces
// and tabs around them (typed for legibility), empty ones left out.
std::vector<std::string_view> Entries(std::string_view text)
{
    std::vector<std::string_view> entries;
    while (!text.empty()) {
        const auto semicolon = text.find(';');
        std::string_view entry = text.substr(0, semicolon);
        const auto first = entry.find_first_not_of(" \t");
        entry = first == std::string_view::npos ? std::string_view()
                                                : entry.substr(first, entry.find_last_not_of(" \t") - first + 1);
        if (!entry.empty())
            entries.push_back(entry);
        text = semicolon == std::string_view::npos ? std::string_view() : text.substr(semicolon + 1);
    }
    return entries;
}

// True when the samples count 0, 1, 2 up to 65535, each 16-bit value once.
bool IsRamp(const std::uint16_t* samples, std::uint32_t count)
{
    // Any other count is answered before a sample is read. With this count the buffer must really
    // hold 65536 samples.
    if (count != 65536)
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (samples[i] != i)
            return false;
    }
    return true;
}

}  // namespace

Scenario Scenario::Parse(std::string_view text)
{
    Scenario scenario;
    for (const std::string_view entry : Entries(text)) {
        const auto equals = entry.find('=');
        if (equals == std::string_view::npos)
            Reject(entry, "expected key=value");
        const std::string_view key = entry.substr(0, equals);
        const std::string_view value = entry.substr(equals + 1);
        if (key == "board") {
            scenario.boardPresent = value != "none";
            if (scenario.boardPresent) {
                scenario.boardIndex = ParseNumber(entry, value, 10);
                if (scenario.boardIndex >= TRESKO_MAX_DEVICES)
                    Reject(entry, "a board index is 0 to 31");
            }
        } else if (key == "product") {
            scenario.productId = ParseNumber(entry, value, 16);
        } else if (key == "name") {
            scenario.name = std::string(value);
        } else if (key == "namehex") {
            scenario.name = ParseHexBytes(entry, value);
        } else if (key == "namesize") {
            scenario.reportedNameSize = ParseNumber(entry, value, 10);
        } else if (key == "fail") {
            ParseRule(scenario, entry, value, Rule::Action::Fail);
        } else if (key == "crash") {
            ParseRule(scenario, entry, value, Rule::Action::Crash);
        } else if (key == "hang") {
            ParseRule(scenario, entry, value, Rule::Action::Hang);
        } else if (key == "delay") {
            ParseDelay(scenario, entry, value);
        } else if (key == "load") {
            ParseLoad(scenario, entry, value);
        } else if (key == "random") {
            scenario.randomSequence = ParseNumber<std::uint64_t>(entry, value, 10);
        } else if (key == "journal") {
            scenario.journalPath = std::string(value);
        } else {
            Reject(entry, "unknown key");
        }
    }
    return scenario;
}

namespace {

// The keys an entry may give for one board alone.
bool IsBoardsOwn(std::string_view key)
{
    for (const std::string_view own : {"product", "name", "namehex", "namesize", "fail", "crash", "hang", "delay"}) {
        if (key == own)
            return true;
    }
    return false;
}

// A board's own sequence, drawn from the one random= chooses; board 0 keeps
// that one, so that a single board's run is the same with boards=1.
std::uint64_t SequenceOf(std::uint64_t sequence, std::uint32_t index)
{
    return index == 0 ? sequence : static_cast<std::uint64_t>(Draw(sequence, ~std::uint64_t{index}) * 0x1.0p53);
}

}  // namespace

AttachedBoards AttachedBoards::Parse(std::string_view text)
{
    static_assert(kMostBoards == TRESKO_MAX_DEVICES);
    struct Entry {
        std::optional<std::uint32_t> board;  ///< none: every board's
        std::string_view text;               ///< without the board's index
        std::string_view whole;
    };
    std::vector<Entry> entries;
    std::optional<std::uint32_t> count;
    bool boardGiven = false;
    for (const std::string_view entry : Entries(text)) {
        const std::string_view key = entry.substr(0, entry.find('='));
        if (key == "boards") {
            if (count)
                Reject(entry, "boards= is given once");
            count = ParseNumber(entry, entry.substr(entry.find('=') + 1), 10);
            if (*count > kMostBoards)
                Reject(entry, "at most 32 boards, at indexes 0 to 31");
            continue;
        }
        boardGiven = boardGiven || key == "board";
        const auto colon = key.find(':');
        if (colon == std::string_view::npos) {
            entries.push_back({std::nullopt, entry, entry});
            continue;
        }
        const std::uint32_t board = ParseNumber(entry, key.substr(0, colon), 10);
        if (!IsBoardsOwn(key.substr(colon + 1)))
            Reject(entry, "one board's entry is product, name, namehex, namesize, fail, crash, hang or delay");
        entries.push_back({board, entry.substr(colon + 1), entry});
    }
    if (!count) {
        for (const Entry& entry : entries) {
            if (entry.board)
                Reject(entry.whole, "one board's entry needs boards=N");
        }
        AttachedBoards one;
        Scenario scenario = Scenario::Parse(text);
        if (scenario.boardPresent)
            one.boards.push_back(std::move(scenario));
        else
            one.none = std::move(scenario);
        return one;
    }
    if (boardGiven)
        Reject("board", "board= and boards= do not go together: boards=N attaches the boards at 0 to N-1");
    for (const Entry& entry : entries) {
        if (entry.board && *entry.board >= *count) {
            const std::string why = *count == 0 ? std::string("boards=0 attaches no board")
                                                : streamtest::Printf("no such board: boards=%u attaches 0 to %u",
                                                                     *count, *count - 1);
            Reject(entry.whole, why.c_str());
        }
    }
    AttachedBoards attached;
    if (*count == 0) {
        std::string every;
        for (const Entry& entry : entries)
            every.append(entry.text).push_back(';');
        attached.none = Scenario::Parse(every);
    }
    for (std::uint32_t index = 0; index < *count; ++index) {
        std::string own;
        for (const Entry& entry : entries) {
            if (!entry.board || *entry.board == index)
                own.append(entry.text).push_back(';');
        }
        Scenario scenario = Scenario::Parse(own);
        scenario.boardIndex = index;
        if (scenario.name == kDefaultName && *count > 1)
            scenario.name = streamtest::Printf("PX-4471 (simulated #%u)", index);
        scenario.randomSequence = SequenceOf(scenario.randomSequence, index);
        attached.boards.push_back(std::move(scenario));
    }
    return attached;
}

AttachedBoards AttachedBoards::Refusing(std::string_view why)
{
    constexpr std::size_t kLongestName = 260;
    std::size_t length = std::min(why.size(), kLongestName);
    // Not in the middle of a character of UTF-8.
    while (length < why.size() && length > 0 && (static_cast<unsigned char>(why[length]) & 0xC0) == 0x80)
        --length;
    Scenario refusing;
    refusing.productId = 0;
    refusing.name = std::string(why.substr(0, length));
    AttachedBoards one;
    one.boards.push_back(std::move(refusing));
    return one;
}

BoardClock& MachineBoardClock()
{
    // Made on the first call, so elapsed time counts from then. Callers share this one clock.
    static Machine machine;
    return machine;
}

// The generator is seeded from the member, because the parameter has already been moved from. This
// needs scenario_ to be declared before random_ in the class, as members are initialised in that
// order.
SimulatedBoard::SimulatedBoard(Scenario scenario, BoardClock& clock)
    : scenario_(std::move(scenario)), clock_(clock), random_(scenario_.randomSequence)
{
}

bool SimulatedBoard::IsBoard(std::uint32_t index) const
{
    return scenario_.boardPresent && index == scenario_.boardIndex;
}

// Must run exactly once per call of an operation, since it advances the count and may draw random
// numbers. Returns null when no rule applies; otherwise the pointer is into scenario_.rules and
// holds only while that list is unchanged.
const Rule* SimulatedBoard::Begin(Function function)
{
    const std::size_t slot = tresko::Index(function);
    // Counted per operation and from 1, including calls that a rule then makes fail.
    const std::uint64_t call = ++calls_[slot];
    double delay = static_cast<double>(scenario_.delaysMs[slot]) * 1e6;
    if (const auto& load = scenario_.load) {
        // With blocks of 500 ms, a call at 1.2 s falls in block 2. Calls in the same block share
        // one draw, so they are slowed together or not at all. The length is widened to 64 bits
        // before the multiplication, which could overflow 32.
        const auto block = static_cast<std::uint64_t>(clock_.Elapsed().count()) / (std::uint64_t{load->blockMs} * 1'000'000);
        if (Draw(scenario_.randomSequence, block) < load->chance)
            delay *= load->factor;
    }
    // The wait comes before a rule is picked, so a forced failure, crash or hang takes as long to
    // arrive as a normal answer.
    clock_.Wait(std::chrono::nanoseconds(static_cast<std::int64_t>(delay)));

    const Rule* forced = nullptr;
    for (const Rule& rule : scenario_.rules) {
        if (rule.operation != function)
            continue;
        bool applies = false;
        switch (rule.when) {
        case Rule::When::Always:
            applies = true;
            break;
        case Rule::When::OnCall:
            applies = call == rule.n;
            break;
        case Rule::When::EveryCall:
            // With n = 3 this holds on calls 3, 6, 9 and so on.
            applies = call % rule.n == 0;
            break;
        case Rule::When::AtRandom:
            // Drawn on every call, whatever other rules say, so that the
            // sequence depends only on the scenario and the calls made.
            applies = static_cast<double>(random_() >> 11) * 0x1.0p-53 < rule.chance;
            break;
        }
        // The first applicable rule in scenario order wins, and later ones cannot replace it.
        if (applies && !forced)
            forced = &rule;
    }
    return forced;
}

// Nothing crashes or hangs here: the exception carries the action to whoever catches it. The
// journal line is written before the throw, because Record is not reached. A failing rule returns
// its code, and one with newCode gives kFirstNewCode plus the number of new codes given before,
// across the board's rules.
std::uint32_t SimulatedBoard::Forced(std::string call, const Rule& rule) const
{
    switch (rule.action) {
    case Rule::Action::Fail:
        break;
    case Rule::Action::Crash:
        Journal(call + " -> crash\n");
        throw Misbehaviour{rule.action};
    case Rule::Action::Hang:
        Journal(call + " -> hang\n");
        throw Misbehaviour{rule.action};
    }
    // A driver answering garbage: a code never given before, each time.
    return Record(std::move(call), rule.newCode ? rule.code + newCodes_++ : rule.code);
}

// Hands the result back unchanged, so that an operation can journal and return in one statement.
std::uint32_t SimulatedBoard::Record(std::string call, std::uint32_t result) const
{
    if (!scenario_.journalPath.empty())
        Journal(call + streamtest::Printf(" -> %u\n", result));
    return result;
}

void SimulatedBoard::Journal(const std::string& line) const
{
    if (scenario_.journalPath.empty())
        return;
    // Opened and closed for each line, so that lines already written survive if the process ends
    // abruptly. If the file cannot be opened the line is dropped and the call's answer stays the
    // same.
    if (std::FILE* file = OpenForAppend(scenario_.journalPath)) {
        std::fwrite(line.data(), 1, line.size(), file);
        std::fclose(file);
    }
}

std::uint32_t SimulatedBoard::ResolveDeviceIndex(std::uint32_t selector)
{
    std::string call = streamtest::Printf("ResolveDeviceIndex selector=0x%08X", selector);
    if (const Rule* forced = Begin(Function::ResolveDeviceIndex))
        return Forced(std::move(call), *forced);
    std::uint32_t index = kNoDevice;
    // The selector is either diFirst or the board's own index; anything else, or no board, answers
    // kNoDevice.
    if (scenario_.boardPresent && (selector == diFirst || selector == scenario_.boardIndex))
        index = scenario_.boardIndex;
    return Record(std::move(call), index);
}

std::uint32_t SimulatedBoard::QueryDeviceInfo(std::uint32_t index, std::uint32_t* productId,
                                              std::uint32_t* nameSize, char* name,
                                              void* reserved1, void* reserved2)
{
    std::string call =
        streamtest::Printf("QueryDeviceInfo index=%u productId=%s nameSize=", index, DescribePointer(productId));
    // The size is noted here as the caller passed it in, because the call may overwrite it below.
    call += nameSize ? std::to_string(*nameSize) : std::string("null");
    call += streamtest::Printf(" name=%s reserved1=%s reserved2=%s", DescribePointer(name),
                   DescribePointer(reserved1), DescribePointer(reserved2));

    if (const Rule* forced = Begin(Function::QueryDeviceInfo))
        return Forced(std::move(call), *forced);
    if (!IsBoard(index))
        return Record(std::move(call), codes::NoSuchDevice);
    // A null name is allowed with a size of 0, which is how a caller asks for the length it needs.
    if (!productId || !nameSize || (!name && *nameSize != 0) || reserved1 || reserved2)
        return Record(std::move(call), codes::InvalidParameter);

    const std::size_t capacity = *nameSize;
    const std::size_t length = scenario_.name.size();
    // For a name of 8 bytes, a size of 0 to 7 answers BufferTooSmall and sets the size to 8. When
    // the scenario sets a reported size this step is skipped: the name is cut to fit and the call
    // succeeds.
    if (length > capacity && !scenario_.reportedNameSize) {
        *nameSize = static_cast<std::uint32_t>(length);
        return Record(std::move(call), codes::BufferTooSmall);
    }
    const std::size_t written = std::min(length, capacity);
    // Name may be null here when the capacity is 0, and memcpy must not be given a null pointer
    // even for no bytes.
    if (written != 0)
        std::memcpy(name, scenario_.name.data(), written);
    // A terminator is added only if there is room: 8 bytes in a buffer of 8 end without one, so
    // the caller must go by the reported size. That size may be the scenario's and differ from
    // what was written.
    if (written < capacity)
        name[written] = '\0';
    *productId = scenario_.productId;
    *nameSize = scenario_.reportedNameSize.value_or(static_cast<std::uint32_t>(length));
    return Record(std::move(call), 0);
}

std::uint32_t SimulatedBoard::ConfigureEx(std::uint32_t index, std::uint8_t* settingA,
                                          std::uint8_t* block, std::uint8_t* settingB)
{
    std::string call =
        streamtest::Printf("DIO_ConfigureEx index=%u settingA=%s block=", index, DescribeByte(settingA).c_str());
    // Reads four bytes, so a block that is not null must hold at least that many, even when a rule
    // then forces the result.
    call += block ? streamtest::Printf("%02X %02X %02X %02X", block[0], block[1], block[2], block[3])
                  : std::string("null");
    call += " settingB=" + DescribeByte(settingB);

    if (const Rule* forced = Begin(Function::DIO_ConfigureEx))
        return Forced(std::move(call), *forced);
    if (!IsBoard(index))
        return Record(std::move(call), codes::NoSuchDevice);
    // The settings are checked for null and journaled, but not kept; their values do not affect
    // later calls.
    if (!settingA || !block || !settingB)
        return Record(std::move(call), codes::InvalidParameter);
    return Record(std::move(call), 0);
}

std::uint32_t SimulatedBoard::StreamSetClocks(std::uint32_t index, double* first, double* second)
{
    std::string call = streamtest::Printf("DIO_StreamSetClocks index=%u first=%s second=%s", index,
                              DescribeDouble(first).c_str(), DescribeDouble(second).c_str());

    if (const Rule* forced = Begin(Function::DIO_StreamSetClocks))
        return Forced(std::move(call), *forced);
    if (!IsBoard(index))
        return Record(std::move(call), codes::NoSuchDevice);
    // Zero is a valid clock; negative numbers, infinities and NaN are not.
    const auto valid = [](const double* clock) { return clock && std::isfinite(*clock) && *clock >= 0.0; };
    if (!valid(first) || !valid(second))
        return Record(std::move(call), codes::InvalidParameter);
    return Record(std::move(call), 0);
}

std::uint32_t SimulatedBoard::StreamOpen(std::uint32_t index, std::uint32_t flag)
{
    std::string call = streamtest::Printf("DIO_StreamOpen index=%u flag=%u", index, flag);

    if (const Rule* forced = Begin(Function::DIO_StreamOpen))
        return Forced(std::move(call), *forced);
    if (!IsBoard(index))
        return Record(std::move(call), codes::NoSuchDevice);
    // One stream at a time: a second open is refused until a close succeeds or is forced to fail.
    if (streamOpen_)
        return Record(std::move(call), codes::InvalidState);
    streamOpen_ = true;
    return Record(std::move(call), 0);
}

std::uint32_t SimulatedBoard::StreamFrame(std::uint32_t index, std::uint32_t count,
                                          std::uint16_t* samples, std::uint32_t* frameCounter)
{
    std::string call = streamtest::Printf("DIO_StreamFrame index=%u count=%u samples=%s counter=", index, count,
                              !samples ? "null" : IsRamp(samples, count) ? "ramp" : "other");
    call += frameCounter ? std::to_string(*frameCounter) : std::string("null");

    if (const Rule* forced = Begin(Function::DIO_StreamFrame))
        return Forced(std::move(call), *forced);
    if (!IsBoard(index))
        return Record(std::move(call), codes::NoSuchDevice);
    // Arguments are checked before the stream's state, so a count of 0 answers InvalidParameter
    // even when no stream is open.
    if (count == 0 || !samples || !frameCounter)
        return Record(std::move(call), codes::InvalidParameter);
    if (!streamOpen_)
        return Record(std::move(call), codes::InvalidState);
    // The counter is the caller's and moves only on success. The journal line shows it as it was
    // before this step, and after the largest 32-bit value it wraps to 0.
    ++*frameCounter;
    return Record(std::move(call), 0);
}

std::uint32_t SimulatedBoard::StreamClose(std::uint32_t index)
{
    std::string call = streamtest::Printf("DIO_StreamClose index=%u", index);

    if (const Rule* forced = Begin(Function::DIO_StreamClose)) {
        // A close that reports failure still releases the stream, so that the
        // next pass is not refused for a stream left open; one that crashes
        // or hangs leaves it as it was.
        if (forced->action == Rule::Action::Fail && IsBoard(index))
            streamOpen_ = false;
        return Forced(std::move(call), *forced);
    }
    if (!IsBoard(index))
        return Record(std::move(call), codes::NoSuchDevice);
    // Closing twice, or without an open, is an error to the caller and changes nothing.
    if (!streamOpen_)
        return Record(std::move(call), codes::InvalidState);
    streamOpen_ = false;
    return Record(std::move(call), 0);
}

SimulatedBoards::SimulatedBoards(const AttachedBoards& attached, BoardClock& clock)
{
    boards_.reserve(std::max<std::size_t>(attached.boards.size(), 1));
    for (const Scenario& scenario : attached.boards) {
        boards_.emplace_back(scenario, clock);
        byIndex_[scenario.boardIndex] = &boards_.back();
    }
    if (boards_.empty()) {
        Scenario none = attached.none;
        none.boardPresent = false;
        boards_.emplace_back(std::move(none), clock);
    }
}

SimulatedBoard& SimulatedBoards::At(std::uint32_t index)
{
    if (index < kMostBoards && byIndex_[index])
        return *byIndex_[index];
    return boards_.front();
}

std::uint32_t SimulatedBoards::ResolveDeviceIndex(std::uint32_t selector)
{
    return At(selector).ResolveDeviceIndex(selector);
}

std::uint32_t SimulatedBoards::QueryDeviceInfo(std::uint32_t index, std::uint32_t* productId, std::uint32_t* nameSize,
                                               char* name, void* reserved1, void* reserved2)
{
    return At(index).QueryDeviceInfo(index, productId, nameSize, name, reserved1, reserved2);
}

std::uint32_t SimulatedBoards::ConfigureEx(std::uint32_t index, std::uint8_t* settingA, std::uint8_t* block,
                                           std::uint8_t* settingB)
{
    return At(index).ConfigureEx(index, settingA, block, settingB);
}

std::uint32_t SimulatedBoards::StreamSetClocks(std::uint32_t index, double* first, double* second)
{
    return At(index).StreamSetClocks(index, first, second);
}

std::uint32_t SimulatedBoards::StreamOpen(std::uint32_t index, std::uint32_t flag)
{
    return At(index).StreamOpen(index, flag);
}

std::uint32_t SimulatedBoards::StreamFrame(std::uint32_t index, std::uint32_t count, std::uint16_t* samples,
                                           std::uint32_t* frameCounter)
{
    return At(index).StreamFrame(index, count, samples, frameCounter);
}

std::uint32_t SimulatedBoards::StreamClose(std::uint32_t index)
{
    return At(index).StreamClose(index);
}

}  // namespace tresko_sim
