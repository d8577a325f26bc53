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
#include <mutex>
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

/// The pass under way as another thread sees it: the watchdog's, when a
/// call does not return, or one that ends the run while the pass's own
/// thread is inside the library. Each call that returned is published with
/// its failure before the next call starts, under a lock of its own, so
/// that what is read of it is whole, whatever the pass's thread does next.
class PassSoFar {
public:
    void Start(std::uint64_t number, TimePoint start);
    void CallStarting(tresko::Function call);
    void CallEnded(tresko::Function call, const records::CallEntry& entry);
    void Failed(const Failure& failure);
    /// The pass so far: its number, its start, the calls that returned and
    /// the failures they had.
    records::PassRecord Record() const;
    /// The call under way, if one is.
    std::optional<tresko::Function> Call() const;

private:
    mutable std::mutex mutex_;
    records::PassRecord record_;
    std::optional<tresko::Function> call_;
};

/// Fills a pass's record as the pass runs, timing each call.
class PassRecorder final : public streamtest::PassObserver {
public:
    /// onBoard, if given, is told of the board as soon as the query
    /// identified it; soFar, if given (and started), is kept up with the
    /// pass.
    PassRecorder(PassResult& result, CallWatcher* watcher,
                 std::function<void(const BoardFacts&)> onBoard = nullptr, const RunClock& clock = MachineClock(),
                 PassSoFar* soFar = nullptr)
        : result_(result), watcher_(watcher), onBoard_(std::move(onBoard)), clock_(clock), soFar_(soFar)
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
    PassSoFar* soFar_;
    std::chrono::steady_clock::time_point callStart_{};
};

}  // namespace runner
