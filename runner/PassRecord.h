// What one pass did, as the runner keeps it: when it started, how it ended,
// each library call's result and time, the board it found, and the
// failures that make it a failed pass.
#pragma once

#include "LibraryGuard.h"
#include "StreamTestPass.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace runner {

/// One library call of a pass.
struct CallRecord {
    bool made = false;
    std::uint32_t result = 0;  ///< the index for ResolveDeviceIndex, else a result code
    std::chrono::nanoseconds time{0};
};

/// The board as the query identified it.
struct BoardIdentity {
    std::uint32_t index = 0;
    std::uint32_t productId = 0;
    std::u16string name;
};

/// Something that makes a pass a failed one.
struct Failure {
    std::string step;  ///< the library call, or "frame" when its memory ran out
    std::uint32_t code = 0;
    std::string text;  ///< e.g. "Error 7.", "no board (4294967295)", "product ID 800F"
};

struct PassRecord {
    std::uint64_t number = 0;
    std::chrono::system_clock::time_point start;
    /// Absent when the pass did not end on its own: its frame's memory ran
    /// out, or the library crashed.
    std::optional<streamtest::PassOutcome> outcome;
    std::array<CallRecord, tresko::kFunctionCount> calls{};
    std::optional<BoardIdentity> board;
    /// A fault inside the library that ended the pass.
    std::optional<library_guard::LibraryFault> crash;

    const CallRecord& Call(tresko::Function call) const { return calls[tresko::Index(call)]; }
    /// The failures, in the order the pass met them; none for a pass that
    /// ran to its end with every reported result 0.
    std::vector<Failure> Failures() const;
    bool Failed() const { return outcome != streamtest::PassOutcome::CompletedOk; }
    bool EndedEarly() const
    {
        return outcome == streamtest::PassOutcome::NoDevice || outcome == streamtest::PassOutcome::WrongModel;
    }
    /// How the pass ended, in a word or two: "ok", "failed", "no board",
    /// "another model", "out of memory" or "crashed".
    const char* OutcomeText() const;
    /// The frame's transfer rate, when the board took the frame in a
    /// measurable time.
    std::optional<double> FrameMegabytesPerSecond() const;
};

/// Told when each library call starts, with the pass's number (to watch for
/// calls that never return).
class CallWatcher {
public:
    virtual ~CallWatcher() = default;
    virtual void CallStarting(tresko::Function call, std::uint64_t pass,
                              std::chrono::steady_clock::time_point start) = 0;
    virtual void CallEnded() = 0;
};

/// Fills a PassRecord as the pass runs, timing each call.
class PassRecorder final : public streamtest::PassObserver {
public:
    PassRecorder(PassRecord& record, CallWatcher* watcher) : record_(record), watcher_(watcher) {}
    void CallStarting(tresko::Function call) override;
    void CallEnded(tresko::Function call, std::uint32_t result) override;
    void BoardIdentified(std::uint32_t index, std::uint32_t productId, std::u16string_view name) override;

private:
    PassRecord& record_;
    CallWatcher* watcher_;
    std::chrono::steady_clock::time_point callStart_{};
};

}  // namespace runner
