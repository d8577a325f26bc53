// One pass as the run sees it: its record for the report and the figures,
// the board it identified, and the fault that ended it, if one did.
#pragma once

#include "LibraryGuard.h"
#include "Records.h"
#include "RunClock.h"
#include "StreamTestPass.h"

#include <chrono>
#include <functional>
#include <cstdint>
#include <optional>

namespace runner {

/// A pass that has run.
struct PassResult {
    records::PassRecord record;
    /// The board the query identified.
    std::optional<BoardFacts> board;
    /// A fault inside the library that ended the pass.
    std::optional<library_guard::LibraryFault> crash;
    /// No board, or another model.
    bool EndedEarly() const
    {
        return record.outcome == records::Outcome::NoBoard || record.outcome == records::Outcome::AnotherModel;
    }
};

/// Told when each library call starts, with the pass's number (to watch for
/// calls that never return). It keeps its own time: a hang is a matter of
/// the machine's time, whatever clock the run's figures are timed by.
class CallWatcher {
public:
    virtual ~CallWatcher() = default;
    virtual void CallStarting(tresko::Function call, std::uint64_t pass) = 0;
    virtual void CallEnded() = 0;
};

/// Fills a pass's record as the pass runs, timing each call.
class PassRecorder final : public streamtest::PassObserver {
public:
    /// onBoard, if given, is told of the board as soon as the query
    /// identified it.
    PassRecorder(PassResult& result, CallWatcher* watcher,
                 std::function<void(const BoardFacts&)> onBoard = nullptr, const RunClock& clock = MachineClock())
        : result_(result), watcher_(watcher), onBoard_(std::move(onBoard)), clock_(clock)
    {
    }
    void CallStarting(tresko::Function call) override;
    void CallEnded(tresko::Function call, std::uint32_t result) override;
    void BoardIdentified(std::uint32_t index, std::uint32_t productId, std::u16string_view name) override;
    void Failed(tresko::Function call, std::uint32_t code, std::u16string_view line) override;

    /// Once the pass is over: its outcome (none when its frame's memory ran
    /// out or the library crashed) and the failures that follow from it.
    void Finish(std::optional<streamtest::PassOutcome> outcome);

private:
    PassResult& result_;
    /// The pass's failures as it told them.
    std::vector<Failure> failed_;
    CallWatcher* watcher_;
    std::function<void(const BoardFacts&)> onBoard_;
    const RunClock& clock_;
    std::chrono::steady_clock::time_point callStart_{};
};

}  // namespace runner
