#include "Soak.h"

#include "FrameRate.h"
#include "Interrupt.h"
#include "LibraryGuard.h"
#include "PassPrinter.h"
#include "Progress.h"
#include "Recording.h"
#include "RunEnd.h"
#include "StopRule.h"
#include "System.h"
#include "Watchdog.h"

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
    /// A second stop: the run ends without the pass under way.
    void OnSecondStop();

    const Options& options_;
    const streamtest::DeviceLibrary& library_;
    Console& console_;
    const RunClock& clock_;
    std::mutex mutex_;
    bool ended_ = false;
    Recording recording_;
    PassPrinter printer_;
    /// The pass under way (or the last one, between passes), for a hang or
    /// a thread's crash that ends it from another thread.
    PassSoFar underWay_;
    bool boardRecorded_ = false;  // the passes' thread's own
    std::unique_ptr<Watchdog> watchdog_;
    /// What the simulated library found wrong with its scenario, if it
    /// refused it: the run is then a usage error.
    std::optional<std::string> refusal_;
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
    const SecondStopWatcher secondStop([this] { OnSecondStop(); });

    for (std::uint64_t number = 1;; ++number) {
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
        // The simulated library reads its scenario at the first call.
        if (number == 1)
            refusal_ = ScenarioRefusal();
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
    PassResult pass;
    pass.record.number = number;
    pass.record.start = clock_.Now();
    // Known to the other threads before anything of the pass is done.
    underWay_.Start(number, pass.record.start);
    PassLog& log = printer_.Start(number);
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
        clock_, &underWay_);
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
    return EndRun(recording_, console_, options_, std::move(ending), fault, underWay, refusal_);
}

void Soak::OnThreadFault(const library_guard::LibraryFault& fault)
{
    const std::unique_lock lock(mutex_);
    if (ended_)
        return;
    // Between passes, the last one, which ended and is counted: the crash
    // fails none.
    records::PassRecord underWay = underWay_.Record();
    Ending ending{.by = EndedBy::LibraryCrashed,
                  .pass = underWay.number,
                  .call = fault.Fault().call,
                  .log = printer_.Log().Utf8Lines()};
    // Nothing of the library can be trusted any more, nor waited for.
    QuickExit(End(std::move(ending), fault, std::move(underWay)));
}

void Soak::OnSecondStop()
{
    const std::unique_lock lock(mutex_);
    // Ended meanwhile, the run writes its own end.
    if (ended_)
        return;
    Ending ending{.by = Stopped() == Stop::Terminate ? EndedBy::Terminated : EndedBy::Interrupted};
    const records::PassRecord underWay = underWay_.Record();
    // A stop kept from while the run was set up may come before its first
    // pass starts: the pass it stops is that one.
    if (underWay.number == 0) {
        ending.atOnce = true;
        ending.pass = 1;
    } else if (underWay.number > recording_.Tally().Passes()) {
        ending.atOnce = true;
        ending.pass = underWay.number;
        ending.call = underWay_.Call();
    }
    // The pass's thread may be inside the library for good: the program
    // ends here.
    QuickExit(End(std::move(ending)));
}

void Soak::OnHang(Function call, std::uint64_t pass)
{
    const std::unique_lock lock(mutex_);
    if (ended_)
        return;
    // The pass's log so far stands as it was when the call began.
    Ending ending{.by = EndedBy::LibraryHung, .pass = pass, .call = call, .log = printer_.Log().Utf8Lines()};
    ending.timeout = options_.timeout;
    // The call cannot be taken back: the program ends here, with the calls
    // of the pass that returned before it.
    QuickExit(End(std::move(ending), std::nullopt, underWay_.Record()));
}

}  // namespace

int RunPasses(const Options& options, const streamtest::DeviceLibrary& library, Console& console,
              ReportWriter* report, const Setup& setup, const RunClock& clock)
{
    Soak soak(options, library, console, report, setup, clock);
    return soak.Go();
}

}  // namespace runner
