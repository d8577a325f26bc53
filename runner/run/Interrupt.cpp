#include "Interrupt.h"

#include "Console.h"
#include "StopSignals.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

namespace runner {

namespace {

std::atomic<int> stopped{static_cast<int>(Stop::None)};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");
// Whether a SecondStopWatcher watches, and how many stops came after the
// first.
std::atomic<bool> watched{false};
std::atomic<int> laterStops{0};
// From the handlers' start until the run's watcher closes: a second stop
// before the watcher watches (while the run is set up, its driver hashed)
// waits for it, since no library call can hang before the run begins.
std::atomic<bool> keptForTheRun{false};
// Set with each ring for a second stop, so that a ring left over from a
// watcher that closed wakes the next one for nothing.
std::atomic<bool> handedOver{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read from a signal handler");

// What the first Ctrl+C (or SIGTERM) says, at once, as the run may take a
// while to end: made before the handlers are installed, so that they only
// write it.
char stopping[512] = {};
std::size_t stoppingSize = 0;
char terminating[512] = {};
std::size_t terminatingSize = 0;

std::size_t Compose(char* text, std::size_t room, const std::string& said)
{
    // Text beyond the buffer's room is cut off and no null is added, so the size returned must be
    // kept with the buffer.
    const std::size_t size = std::min(said.size(), room);
    said.copy(text, size);
    return size;
}

// A status line on the terminal goes before anything else is written.
void ClearStatus() noexcept
{
    static const char spaces[] = "                                                                ";
    std::size_t width = ShownStatusWidth();
    if (width == 0) {
        WriteToStandardError("\n", 1);
        return;
    }
    WriteToStandardError("\r", 1);
    for (; width > 0; width -= std::min(width, sizeof spaces - 1))
        WriteToStandardError(spaces, std::min(width, sizeof spaces - 1));
    WriteToStandardError("\r", 1);
}

}  // namespace

bool KeepStop(Stop stop) noexcept
{
    // The exchange succeeds only from None, so the first reason stays: Terminate after Interrupt
    // leaves Interrupt and gives false.
    int expected = static_cast<int>(Stop::None);
    return stopped.compare_exchange_strong(expected, static_cast<int>(stop));
}

bool HandOverSecondStop() noexcept
{
    if (laterStops.fetch_add(1) != 0 || !(watched.load() || keptForTheRun.load()))
        return false;
    handedOver = true;
    RingStopBell();
    return true;
}

void StopCame(Stop stop) noexcept
{
    if (!KeepStop(stop)) {
        if (!HandOverSecondStop())
            EndAtOnce(Stopped() == Stop::Terminate ? kExitTerminated : kExitInterrupted);
        return;
    }
    ClearStatus();
    if (stop == Stop::Interrupt)
        WriteToStandardError(stopping, stoppingSize);
    else
        WriteToStandardError(terminating, terminatingSize);
}

void CatchInterruptsOfAListing()
{
    const std::string stop = "stream-test: stopping after the board being asked, then listing the boards found";
    stoppingSize = Compose(stopping, sizeof stopping, stop + "; Ctrl+C again quits at once.\n");
    terminatingSize = Compose(terminating, sizeof terminating, stop + ".\n");
    keptForTheRun = MakeStopBell();
    InstallStopHandlers();
}

void CatchInterrupts(const std::string& written)
{
    const std::string after = written.empty() ? std::string() : ", then writing " + written;
    stoppingSize = Compose(stopping, sizeof stopping,
                           "stream-test: stopping after the pass under way" + after +
                               "; Ctrl+C again quits at once (and may leave the board's stream open).\n");
    terminatingSize =
        Compose(terminating, sizeof terminating, "stream-test: stopping after the pass under way" + after + ".\n");
    keptForTheRun = MakeStopBell();
    InstallStopHandlers();
}

Stop Stopped()
{
    return static_cast<Stop>(stopped.load());
}

SecondStopWatcher::SecondStopWatcher(std::function<void()> onSecondStop) : onSecondStop_(std::move(onSecondStop))
{
    // Without a bell, a second stop ends the program at once, as it did.
    if (!MakeStopBell())
        return;
    thread_ = std::thread([this] {
        for (;;) {
            WaitForStopBell();
            if (closing_)
                return;
            // It returns only when the run has ended meanwhile, and writes
            // its end itself; a further stop then ends the program at once.
            if (handedOver.exchange(false))
                onSecondStop_();
        }
    });
    watched = true;
}

SecondStopWatcher::~SecondStopWatcher()
{
    keptForTheRun = false;
    if (!thread_.joinable())
        return;
    watched = false;
    closing_ = true;
    RingStopBell();
    thread_.join();
}

void InterruptedRunFinished()
{
    ReleaseStopWaiters();
}

void QuickExit(int status)
{
    // A null argument flushes every open output stream, not just the standard ones.
    std::fflush(nullptr);
    EndAtOnce(status);
}

}  // namespace runner
