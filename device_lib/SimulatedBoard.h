// The simulated board behind the project's own TRESKO library: one board whose
// behaviour a scenario text chooses, with the stream's state kept honestly so
// that a caller's mistakes come back as failure codes.
#pragma once

#include "TreskoFunctions.h"

#include <array>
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

/// A failure forced on an operation: it answers code instead of its result
/// (ResolveDeviceIndex answers code as the index), always or on some calls.
struct FailureRule {
    enum class When {
        Always,
        OnCall,    ///< only the n-th call of the operation (counting from 1)
        EveryCall, ///< every n-th call: n, 2n, 3n ...
        AtRandom,  ///< each call with probability chance, in the scenario's random sequence
    };
    Function operation = Function::QueryDeviceInfo;
    std::uint32_t code = 0;
    When when = When::Always;
    std::uint64_t n = 0;
    double chance = 0.0;
};

/// What the simulated board is and does. The defaults are one board of the
/// expected model at index 0 whose name says that it is simulated.
struct Scenario {
    bool boardPresent = true;
    std::uint32_t boardIndex = 0;
    std::uint32_t productId = 0x800E;
    std::string name = "PX-4471 (simulated)";
    /// Replaces the name length QueryDeviceInfo reports (the bytes it writes
    /// never exceed the caller's capacity).
    std::optional<std::uint32_t> reportedNameSize;
    /// Forced failures; the first rule that applies to a call wins.
    std::vector<FailureRule> failures;
    /// Milliseconds each operation waits before it answers.
    std::array<std::uint32_t, tresko::kFunctionCount> delaysMs{};
    /// Which random sequence the random failures follow: the same number
    /// repeats a run exactly.
    std::uint64_t randomSequence = 1;
    /// When set, every call is appended to this file (UTF-8 path).
    std::string journalPath;

    /// Parses "key=value;key=value". Keys: board=none|0..31,
    /// product=HEX, name=TEXT, namehex=HEXBYTES, namesize=N,
    /// fail=OPERATION:CODE[:call=N|:every=N|:chance=P] (repeatable),
    /// delay=OPERATION:MS (repeatable), random=N, journal=PATH. OPERATION is
    /// an exported name, or "all" (for fail=, every operation that returns
    /// a result code). Throws std::invalid_argument on anything else.
    static Scenario Parse(std::string_view text);
};

/// One simulated board. Not thread-safe: the exported functions serialise.
class SimulatedBoard {
public:
    explicit SimulatedBoard(Scenario scenario);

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
    /// Counts a call of op, waits its delay, and gives the code it is forced
    /// to answer, or nothing.
    std::optional<std::uint32_t> Begin(Function function);
    std::uint32_t Record(std::string call, std::uint32_t result) const;

    Scenario scenario_;
    bool streamOpen_ = false;
    std::array<std::uint64_t, tresko::kFunctionCount> calls_{};
    std::mt19937_64 random_;
};

}  // namespace tresko_sim
