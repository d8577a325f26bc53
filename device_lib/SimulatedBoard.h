// The simulated boards behind the project's own TRESKO library: one board by
// default, or several, whose behaviour a scenario text chooses, with each
// stream's state kept honestly so that a caller's mistakes come back as
// failure codes.
#pragma once

#include "TreskoFunctions.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace tresko_sim {

using tresko::Function;

/// Failure codes the simulated board reports on its own account.
namespace codes {
inline constexpr std::uint32_t NoSuchDevice = 55;
inline constexpr std::uint32_t InvalidParameter = 87;
inline constexpr std::uint32_t BufferTooSmall = 122;
inline constexpr std::uint32_t InvalidState = 5023;
}  // namespace codes

/// Index returned by ResolveDeviceIndex when no board answers.
inline constexpr std::uint32_t kNoDevice = 0xFFFFFFFFu;

/// A misbehaviour forced on an operation, always or on some calls: it
/// answers code instead of its result (ResolveDeviceIndex answers code as
/// the index), or it crashes, or it never returns.
struct Rule {
    enum class Action {
        Fail,
        Crash,  ///< faults as a faulty driver does: a write through a null pointer
        Hang,   ///< never returns
    };
    enum class When {
        Always,
        OnCall,    ///< only the n-th call of the operation (counting from 1)
        EveryCall, ///< every n-th call: n, 2n, 3n ...
        AtRandom,  ///< each call with probability chance, in the scenario's random sequence
    };
    Action action = Action::Fail;
    Function operation = Function::QueryDeviceInfo;
    std::uint32_t code = 0;
    When when = When::Always;
    std::uint64_t n = 0;
    double chance = 0.0;
    /// Fail with a code never given before, each time (code, then on).
    bool newCode = false;
};

/// The first of the codes never given before (fail=OPERATION:new).
inline constexpr std::uint32_t kFirstNewCode = 1'000'000;

/// Thrown by a call that a rule makes crash or hang. The board does neither
/// itself: the library's exported functions do, once the board is released,
/// so that its lock is never left held.
struct Misbehaviour {
    Rule::Action action;
};

/// Episodes of a busy machine: time is cut into blocks, and in a share of
/// them, chosen by the scenario's random sequence, every delay is factor
/// times as long.
struct Load {
    double chance = 0;
    double factor = 1;
    std::uint32_t blockMs = 1;
};

/// The most boards the library attaches: device indexes 0 to 31.
inline constexpr std::uint32_t kMostBoards = 32;

/// The name of the one board a scenario attaches by default.
inline constexpr std::string_view kDefaultName = "PX-4471 (simulated)";

/// What the simulated board is and does. The defaults are one board of the
/// expected model at index 0 whose name says that it is simulated.
struct Scenario {
    bool boardPresent = true;
    std::uint32_t boardIndex = 0;
    std::uint32_t productId = 0x800E;
    std::string name = std::string(kDefaultName);
    /// Replaces the name length QueryDeviceInfo reports (the bytes it writes
    /// never exceed the caller's capacity).
    std::optional<std::uint32_t> reportedNameSize;
    /// Forced failures, crashes and hangs; the first rule that applies to a
    /// call wins.
    std::vector<Rule> rules;
    /// Milliseconds each operation waits before it answers.
    std::array<std::uint32_t, tresko::kFunctionCount> delaysMs{};
    /// Episodes in which the delays are longer.
    std::optional<Load> load;
    /// Which random sequence the random failures follow: the same number
    /// repeats a run exactly.
    std::uint64_t randomSequence = 1;
    /// When set, every call is appended to this file (UTF-8 path).
    std::string journalPath;

    /// Parses "key=value;key=value". Keys: board=none|0..31,
    /// product=HEX, name=TEXT, namehex=HEXBYTES, namesize=N,
    /// fail=OPERATION:CODE[:WHEN] (CODE "new": a new one each time),
    /// crash=OPERATION[:WHEN],
    /// hang=OPERATION[:WHEN], delay=OPERATION:MS (all four repeatable),
    /// load=CHANCE:FACTOR:BLOCK_MS, random=N, journal=PATH. WHEN is call=N,
    /// every=N or chance=P.
    /// OPERATION is an exported name, or "all" (for fail=, every operation
    /// that returns a result code). Throws std::invalid_argument on
    /// anything else.
    static Scenario Parse(std::string_view text);
};

/// The boards the simulated library attaches, each with a scenario of its
/// own.
struct AttachedBoards {
    /// By index; empty when no board is attached.
    std::vector<Scenario> boards;
    /// With none attached, what the calls meet all the same (their journal,
    /// delays and rules), answered as no board.
    Scenario none{};

    /// Parses a scenario text that may attach several boards: boards=N
    /// attaches the boards at indexes 0 to N-1 (N from 0 to 32), each named
    /// "PX-4471 (simulated #I)" unless a name is given. An entry is then
    /// every board's, or one board's when its key is preceded by the
    /// board's index and a colon ("1:fail=DIO_StreamFrame:7"); the entries
    /// that make up a board keep their order. Each board draws its random
    /// failures from a sequence of its own, all chosen by random=. Without
    /// boards=, the text is one board's (Scenario::Parse). Throws
    /// std::invalid_argument as Scenario::Parse does.
    static AttachedBoards Parse(std::string_view text);

    /// What a scenario that cannot be parsed attaches, so that a program
    /// whose only words are the pass's log lines (the window) shows why: one
    /// board of no model (product ID 0000) at index 0, named by what is
    /// wrong, as far as a board's name of 260 bytes holds it.
    static AttachedBoards Refusing(std::string_view why);
};


/// The time a simulated board sees and spends: the machine's, or one a
/// test makes.
class BoardClock {
public:
    virtual ~BoardClock() = default;
    /// The time since the board was made.
    virtual std::chrono::nanoseconds Elapsed() const = 0;
    /// Spends time, as a call that takes it (0: none asked for).
    virtual void Wait(std::chrono::nanoseconds time) = 0;
};

/// The machine's own time.
BoardClock& MachineBoardClock();

/// One simulated board. Not thread-safe: the exported functions serialise.
class SimulatedBoard {
public:
    explicit SimulatedBoard(Scenario scenario, BoardClock& clock = MachineBoardClock());

    std::uint32_t ResolveDeviceIndex(std::uint32_t selector);
    std::uint32_t QueryDeviceInfo(std::uint32_t index, std::uint32_t* productId,
                                  std::uint32_t* nameSize, char* name,
                                  void* reserved1, void* reserved2);
    std::uint32_t ConfigureEx(std::uint32_t index, std::uint8_t* settingA,
                              std::uint8_t* block, std::uint8_t* settingB);
    std::uint32_t StreamSetClocks(std::uint32_t index, double* first, double* second);
    std::uint32_t StreamOpen(std::uint32_t index, std::uint32_t flag);
    std::uint32_t StreamFrame(std::uint32_t index, std::uint32_t count,
                              std::uint16_t* samples, std::uint32_t* frameCounter);
    std::uint32_t StreamClose(std::uint32_t index);

    bool StreamIsOpen() const { return streamOpen_; }

private:
    bool IsBoard(std::uint32_t index) const;
    /// Counts a call of a function, waits its delay, and gives the rule that
    /// applies to it, if any.
    const Rule* Begin(Function function);
    /// Answers as a rule makes a call answer: its code, or a Misbehaviour.
    std::uint32_t Forced(std::string call, const Rule& rule) const;
    std::uint32_t Record(std::string call, std::uint32_t result) const;
    void Journal(const std::string& line) const;

    Scenario scenario_;
    BoardClock& clock_;
    bool streamOpen_ = false;
    std::array<std::uint64_t, tresko::kFunctionCount> calls_{};
    mutable std::uint32_t newCodes_ = 0;
    std::mt19937_64 random_;
};

/// The simulated library's boards: each call goes to the board its index
/// names, ResolveDeviceIndex to the board its selector names; a call that
/// names no attached board goes to the first board (its rules apply to it,
/// and it answers that there is no such device), or, with none attached, to
/// a board that is not there. Not thread-safe.
class SimulatedBoards {
public:
    explicit SimulatedBoards(const AttachedBoards& attached, BoardClock& clock = MachineBoardClock());

    std::uint32_t ResolveDeviceIndex(std::uint32_t selector);
    std::uint32_t QueryDeviceInfo(std::uint32_t index, std::uint32_t* productId, std::uint32_t* nameSize, char* name,
                                  void* reserved1, void* reserved2);
    std::uint32_t ConfigureEx(std::uint32_t index, std::uint8_t* settingA, std::uint8_t* block,
                              std::uint8_t* settingB);
    std::uint32_t StreamSetClocks(std::uint32_t index, double* first, double* second);
    std::uint32_t StreamOpen(std::uint32_t index, std::uint32_t flag);
    std::uint32_t StreamFrame(std::uint32_t index, std::uint32_t count, std::uint16_t* samples,
                              std::uint32_t* frameCounter);
    std::uint32_t StreamClose(std::uint32_t index);

    /// The board at index, or the one that answers for indexes no board has.
    SimulatedBoard& At(std::uint32_t index);

private:
    /// One for each attached board, in index order; one that is not there
    /// when none is.
    std::vector<SimulatedBoard> boards_;
    std::array<SimulatedBoard*, kMostBoards> byIndex_{};
};

}  // namespace tresko_sim
