#include "Soak.h"

#include "FrameRate.h"
#include "Interrupt.h"
#include "LibraryGuard.h"
#include "PassPrinter.h"
#include "Progress.h"
#include "Recording.h"
#include "RunEnd.h"
#include "StopRule.h"
#include "Watchdog.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <new>

namespace runner {

namespace {

using tresko::Function;

// The loop: a pass, what follows from it, and whether it was the last.
class Soak {
public:
    Soak(const Options& options, const streamtest::DeviceLibrary& library, Console& console, ReportWriter* report,
         const Setup& setup, const RunClock& clock)
        : options_(options),
          library_(library),
          console_(console),
          clock_(clock),
          recording_(options, report, setup, clock),
          printer_(options, console)
    {
    }

    int Go();

private:
    /// A thread of the library's own faulted: the run ends there.
    void OnThreadFault(const library_guard::LibraryFault& fault);
    PassResult RunOnePass(std::uint64_t number);
    /// Ends the run; the watchdog's thread may too, so under the lock.
    int End(Ending ending, const std::optional<library_guard::LibraryFault>& fault = std::nullopt,
            const records::PassRecord& underWay = {});
    void OnHang(Function call, std::uint64_t pass);
    /// The pass under way as far as another thread knows it.
    records::PassRecord UnderWay(std::uint64_t pass) const
    {
        records::PassRecord record;
        record.number = pass;
        record.start = passStart_;
        return record;
    }

    const Options& options_;
    const streamtest::DeviceLibrary& library_;
    Console& console_;
    const RunClock& clock_;
    std::mutex mutex_;
    bool ended_ = false;
    Recording recording_;
    PassPrinter printer_;
    std::atomic<std::uint64_t> passUnderWay_{0};
    bool boardRecorded_ = false;  // the passes' thread's own
    /// When the pass under way started, for a hang or a thread's crash that
    /// ends it from another thread.
    std::atomic<TimePoint> passStart_{};
    std::unique_ptr<Watchdog> watchdog_;
};

int Soak::Go()
{
    const auto start = clock_.SteadyNow();
    recording_.Start();
    Progress progress(options_, console_, clock_);
    if (options_.timeout.count() > 0)
        watchdog_ = std::make_unique<Watchdog>(options_.timeout, [this](Function call, std::uint64_t pass) {
            OnHang(call, pass);
        });
    library_guard::OnLibraryThreadFault([this](const library_guard::LibraryFault& fault) { OnThreadFault(fault); });
    struct StopWatching {
        ~StopWatching() { library_guard::OnLibraryThreadFault(nullptr); }
    } stopWatching;

    for (std::uint64_t number = 1;; ++number) {
        // Plain stores: the threads that read them (a hang's, a library
        // thread's crash) are ordered with no store of this loop, so that an
        // ordered store would tell them nothing fresher.
        passUnderWay_.store(number, std::memory_order_release);
        const PassResult pass = RunOnePass(number);

        std::unique_lock lock(mutex_);
        if (pass.crash) {
            // The library cannot be trusted any more, not even to unload.
            QuickExit(End(Ending{.by = EndedBy::LibraryCrashed,
                                 .pass = number,
                                 .call = pass.crash->Fault().call,
                                 .log = printer_.Log().Utf8Lines()},
                          pass.crash, pass.record));
        }
        printer_.Ended(pass, recording_.Add(pass));
        // One reading for what follows: against a library that answers at
        // once, the clock's readings (some 20 ns each) are half of what a
        // soak adds to a pass.
        const auto now = clock_.SteadyNow();
        if (const auto why = WhyStop(options_, pass, now - start, Stopped())) {
            const int status = End(Ending{.by = *why});
            lock.unlock();
            watchdog_.reset();
            return status;
        }
        recording_.CloseIntervalIfDue(now);
        const auto frame = pass.record.GoodFrameTime();
        progress.Show(recording_.Tally().Passes(), recording_.Tally().Failed(),
                      frame ? std::optional(FrameMegabytesPerSecond(*frame)) : std::nullopt, now);
    }
}

PassResult Soak::RunOnePass(std::uint64_t number)
{
    PassLog& log = printer_.Start(number);
    PassResult pass;
    pass.record.number = number;
    pass.record.start = clock_.Now();
    passStart_.store(pass.record.start, std::memory_order_release);
    // The board is recorded as soon as it is known: a pass that crashes
    // after the query leaves it on record.
    PassRecorder recorder(
        pass, watchdog_.get(),
        [this](const BoardFacts& board) {
            // Only the first is recorded: the lock is for that one.
            if (boardRecorded_)
                return;
            const std::lock_guard lock(mutex_);
            if (!ended_)
                recording_.BoardIdentified(board);
            boardRecorded_ = true;
        },
        clock_);
    std::optional<streamtest::PassOutcome> outcome;
    try {
        outcome = streamtest::RunStreamTest(log, library_, &recorder, options_.board);
    } catch (const std::bad_alloc&) {
        console_.ErrorLine("stream-test: out of memory");
    } catch (const library_guard::LibraryFault& fault) {
        pass.crash = fault;
    }
    if (watchdog_)
        watchdog_->CallEnded();  // a call that ended in a fault did not end on its own
    recorder.Finish(outcome);
    if (pass.record.Failed())
        pass.record.log = log.Utf8Lines();
    return pass;
}

int Soak::End(Ending ending, const std::optional<library_guard::LibraryFault>& fault,
              const records::PassRecord& underWay)
{
    ended_ = true;
    return EndRun(recording_, console_, options_, std::move(ending), fault, underWay);
}

void Soak::OnThreadFault(const library_guard::LibraryFault& fault)
{
    const std::unique_lock lock(mutex_);
    if (ended_)
        return;
    Ending ending{.by = EndedBy::LibraryCrashed,
                  .pass = passUnderWay_,
                  .call = fault.Fault().call,
                  .log = printer_.Log().Utf8Lines()};
    // Nothing of the library can be trusted any more, nor waited for.
    const std::uint64_t pass = ending.pass;
    QuickExit(End(std::move(ending), fault, UnderWay(pass)));
}

void Soak::OnHang(Function call, std::uint64_t pass)
{
    const std::unique_lock lock(mutex_);
    if (ended_)
        return;
    // The pass's log so far stands as it was when the call began.
    Ending ending{.by = EndedBy::LibraryHung, .pass = pass, .call = call, .log = printer_.Log().Utf8Lines()};
    ending.timeout = options_.timeout;
    // The call cannot be taken back: the program ends here.
    QuickExit(End(std::move(ending), std::nullopt, UnderWay(pass)));
}

}  // namespace

int RunPasses(const Options& options, const streamtest::DeviceLibrary& library, Console& console,
              ReportWriter* report, const Setup& setup, const RunClock& clock)
{
    Soak soak(options, library, console, report, setup, clock);
    return soak.Go();
}

}  // namespace runner
