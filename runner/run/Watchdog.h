// Watches the library calls of a run from a thread of its own: a call that
// has not returned after the timeout is reported once, and the run ends
// there, since a call cannot be taken back.
#pragma once

#include "PassRecorder.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace runner {

class Watchdog final : public CallWatcher {
public:
    /// onHang runs on the watchdog's thread with the call and its pass, and
    /// is expected to end the program.
    using HangHandler = std::function<void(tresko::Function call, std::uint64_t pass)>;

    Watchdog(std::chrono::milliseconds timeout, HangHandler onHang);
    ~Watchdog() override;
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    /// Notes that a call started; the watchdog's own thread times it.
    void CallStarting(tresko::Function call, std::uint64_t pass) override;
    /// A call that returns once the watchdog has taken it for a hang never
    /// returns from here: the run is ending from the watchdog's thread, with
    /// the pass as it stood, and the pass must neither call the library
    /// again nor write another line of its log.
    void CallEnded() override;

private:
    void Watch();

    const std::chrono::milliseconds timeout_;
    const HangHandler onHang_;
    // The call under way: its number among the run's calls (0 when none,
    // kTakenForAHang once the watchdog took it for one), what it is and its
    // pass. The number is written last and read first, so that a watcher
    // that sees it also sees the rest.
    std::atomic<std::uint64_t> callUnderWay_{0};
    std::atomic<int> call_{0};
    std::atomic<std::uint64_t> pass_{0};
    std::uint64_t calls_ = 0;  // the calling thread's own
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace runner
