#include "Watchdog.h"

#include <algorithm>

namespace runner {

namespace {

using Clock = std::chrono::steady_clock;

// The watchdog's mark on a call it took for a hang, which no start is.
constexpr std::int64_t kTakenForAHang = -1;

std::int64_t Ticks(Clock::time_point time)
{
    // Never 0, which means "no call", nor the mark of a hang.
    return std::max<std::int64_t>(1, time.time_since_epoch().count());
}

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
    // Its own reading, never the run's clock: a run timed by a clock of its
    // own (a test's, a simulated night's) would otherwise hand it a start
    // that the machine's clock left behind long ago, and a call of a
    // microsecond would be taken for a hang.
    const Clock::time_point start = Clock::now();
    call_.store(static_cast<int>(tresko::Index(call)), std::memory_order_release);
    pass_.store(pass, std::memory_order_release);
    callStart_.store(Ticks(start), std::memory_order_release);
}

void Watchdog::CallEnded()
{
    if (callStart_.exchange(0, std::memory_order_acq_rel) != kTakenForAHang)
        return;
    // Too late: the ending that says the call did not return is under way
    // and ends the program.
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

// Looks at the call under way a few times per timeout, and at least every
// quarter of a second: a hang is seen at most that late, at no cost to the
// calls themselves.
void Watchdog::Watch()
{
    const auto period = std::clamp<Clock::duration>(timeout_ / 10, std::chrono::milliseconds(1),
                                                     std::chrono::milliseconds(250));
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, period, [this] { return stopping_; })) {
        const std::int64_t start = callStart_.load(std::memory_order_acquire);
        if (start == 0)
            continue;
        const Clock::time_point started{Clock::duration(start)};
        if (Clock::now() - started < timeout_)
            continue;
        const auto call = tresko::kFunctions[static_cast<std::size_t>(call_.load(std::memory_order_acquire))];
        const std::uint64_t pass = pass_.load(std::memory_order_acquire);
        // The call may have ended, and another begun, meanwhile; or it may
        // end now: the call is the hang's only once the pass's thread cannot
        // take it back.
        std::int64_t seen = start;
        if (!callStart_.compare_exchange_strong(seen, kTakenForAHang, std::memory_order_acq_rel))
            continue;
        lock.unlock();
        onHang_(call, pass);
        return;
    }
}

}  // namespace runner
