#include "Watchdog.h"

#include <algorithm>

namespace runner {

namespace {

using Clock = std::chrono::steady_clock;

// The watchdog's mark on a call it took for a hang, which no call's number
// is.
constexpr std::uint64_t kTakenForAHang = ~std::uint64_t{0};

}  // namespace

Watchdog::Watchdog(std::chrono::milliseconds timeout, HangHandler onHang)
    : timeout_(timeout), onHang_(std::move(onHang)), thread_([this] { Watch(); })
{
}

Watchdog::~Watchdog()
{
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void Watchdog::CallStarting(tresko::Function call, std::uint64_t pass)
{
    // No clock here: against a library that answers at once, the clock's
    // readings are half of what a soak adds to a pass, and this was a third
    // of them. The watchdog's thread notes when it first sees the call, by
    // the machine's clock (never the run's, which a test or a simulated
    // night keeps on its own: a call of a microsecond would have been taken
    // for a hang).
    call_.store(static_cast<int>(tresko::Index(call)), std::memory_order_release);
    pass_.store(pass, std::memory_order_release);
    callUnderWay_.store(++calls_, std::memory_order_release);
}

void Watchdog::CallEnded()
{
    if (callUnderWay_.exchange(0, std::memory_order_acq_rel) != kTakenForAHang)
        return;
    // Too late: the ending that says the call did not return is under way
    // and ends the program.
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

// Looks at the call under way a few times per timeout, and at least every
// quarter of a second. A call is timed from the first look that sees it,
// which is at most one look after it started: so a call is never taken for
// a hang before its timeout, and a hang is seen at most two looks late.
void Watchdog::Watch()
{
    const auto period = std::clamp<Clock::duration>(timeout_ / 10, std::chrono::milliseconds(1),
                                                     std::chrono::milliseconds(250));
    std::uint64_t seen = 0;
    Clock::time_point seenAt{};
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, period, [this] { return stopping_; })) {
        const std::uint64_t underWay = callUnderWay_.load(std::memory_order_acquire);
        if (underWay == 0)
            continue;
        const Clock::time_point now = Clock::now();
        if (underWay != seen) {
            seen = underWay;
            seenAt = now;
            continue;
        }
        if (now - seenAt < timeout_)
            continue;
        const auto call = tresko::kFunctions[static_cast<std::size_t>(call_.load(std::memory_order_acquire))];
        const std::uint64_t pass = pass_.load(std::memory_order_acquire);
        // The call may have ended, and another begun, meanwhile; or it may
        // end now: the call is the hang's only once the pass's thread cannot
        // take it back.
        std::uint64_t expected = underWay;
        if (!callUnderWay_.compare_exchange_strong(expected, kTakenForAHang, std::memory_order_acq_rel))
            continue;
        lock.unlock();
        onHang_(call, pass);
        return;
    }
}

}  // namespace runner
