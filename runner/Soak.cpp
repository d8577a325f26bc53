/*
 * Runs stream-test passes until a count, a time, a stop request, a failure or a broken library
 * call ends the run, and makes a page from an earlier report. Go has RunOnePass collect a pass
 * without the mutex, then takes it and lets AfterPass feed the figures, the records and the
 * console. The watchdog may call OnHang while a library call is stuck, so mutex_ and finished_
 * leave the ending to one side. Finish comes last: it closes the open interval, writes the page
 * and the report, and settles the exit status.
 */
#include "Soak.h"

#include "Ending.h"
#include "Figures.h"
#include "FrameRate.h"
#include "HtmlPage.h"
#include "Interrupt.h"
#include "LibraryGuard.h"
#include "PassRecord.h"
#include "Printf.h"
#include "ReportRecords.h"
#include "RunView.h"
#include "SummaryText.h"
#include "TimeText.h"
#include "Watchdog.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace runner {

namespace {

using Clock = std::chrono::steady_clock;
using SystemClock = std::chrono::system_clock;
using tresko::Function;

// How often a run without a terminal says how far it has got.
constexpr std::chrono::minutes kProgressEvery{1};
// How often the status line on a terminal is brought up to date.
constexpr std::chrono::milliseconds kStatusEvery{250};

// A pass's lines, kept until it is known whether they are to be recorded
// or printed, and printed as they come for a pass that is shown live. The
// strings are reused from pass to pass, so that keeping them costs no
// allocation once they are there.
class PassLog final : public streamtest::Log {
public:
    void Start(Console* live)
    {
        live_ = live;
        count_ = 0;
    }
    void Clear() override { count_ = 0; }
    void Append(std::u16string_view line) override
    {
        // After a pass of 40 lines, a pass of 10 overwrites the first 10 strings and leaves 30 old
        // ones behind count_; a 41st line would need a new string.
        if (count_ < lines_.size())
            lines_[count_].assign(line);
        else
            lines_.emplace_back(line);
        ++count_;
        if (live_)
            live_->Line(line);
    }
    std::vector<std::u16string> Lines() const
    {
        // Just the first count_ strings belong to this pass; those after them are left from a
        // longer one.
        return {lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(count_)};
    }

private:
    Console* live_ = nullptr;
    std::vector<std::u16string> lines_;
    std::size_t count_ = 0;
};

std::string PassHeading(std::uint64_t number, SystemClock::time_point start)
{
    return "--- pass " + std::to_string(number) + ", " + LocalTimeText(start) + " ---";
}

// What tells failing passes of one kind from those of another: their steps
// and texts, "DIO_StreamFrame Error 7.".
std::string KindOf(const PassRecord& pass)
{
    std::string kind;
    for (const Failure& failure : pass.Failures())
        kind += (kind.empty() ? "" : ", ") + failure.step + " " + failure.text;
    return kind;
}

std::string SecondsText(std::chrono::milliseconds time)
{
    const double seconds = static_cast<double>(time.count()) / 1e3;
    // Whole seconds avoid %g, which would turn 1000000 into 1e+06; 1500 ms gives 1.5 and 2000 ms
    // gives 2.
    return Printf(seconds == std::floor(seconds) ? "%.0f" : "%g", seconds);
}

// The options, library, console and report are borrowed and must outlive the run. The thread in Go
// holds mutex_ from the end of a pass until the next begins; the watchdog's thread takes it in
// OnHang. A pass itself runs without it, or a hang could not be handled.
class Run {
public:
    Run(const Options& options, const streamtest::DeviceLibrary& library, Console& console, Report* report)
        : options_(options), library_(library), console_(console), report_(report)
    {
        if (options.htmlPath)
            page_.emplace();
    }

    int Go();

private:
    PassRecord RunOnePass(std::uint64_t number, bool live);
    void Record(const records::Json& record);
    void AfterPass(const PassRecord& pass, bool live);
    void PrintFailingPass(const PassRecord& pass);
    void PrintTimings(const PassRecord& pass);
    void CloseInterval();
    std::string StatusText(const PassRecord& last, Clock::duration elapsed) const;
    void ShowProgress(const PassRecord& last);
    /// Writes how the run ended everywhere, in the order that keeps the
    /// files whole whatever comes next; gives the exit status.
    int Finish(Ending ending);
    void OnHang(Function call, std::uint64_t pass);

    const Options& options_;
    const streamtest::DeviceLibrary& library_;
    Console& console_;
    Report* report_;
    std::optional<RunView> page_;

    // The run's state, which the watchdog's thread may also end the run from.
    std::mutex mutex_;
    bool finished_ = false;
    RunFigures figures_;
    std::optional<IntervalFigures> interval_;
    // On the steady clock, so that setting the system's time neither stretches nor cuts an
    // interval.
    Clock::time_point intervalEnd_{};
    bool boardRecorded_ = false;
    std::map<std::string, int> printedOfKind_;
    PassLog log_;

    SystemClock::time_point start_{};
    Clock::time_point steadyStart_{};
    Clock::time_point lastStatus_{};
    Clock::time_point lastProgress_{};
    // Declared last and so destroyed first, while the members its callback uses still exist.
    std::unique_ptr<Watchdog> watchdog_;
};

int Run::Go()
{
    start_ = SystemClock::now();
    steadyStart_ = Clock::now();
    lastProgress_ = steadyStart_;
    interval_.emplace(start_);
    intervalEnd_ = steadyStart_ + options_.interval;
    Record(records::Run(options_, start_));
    if (options_.timeout.count() > 0)
        watchdog_ = std::make_unique<Watchdog>(options_.timeout, [this](Function call, std::uint64_t pass) {
            OnHang(call, pass);
        });

    const std::uint64_t limit = options_.PassLimit();
    for (std::uint64_t number = 1;; ++number) {
        // The first pass's log, and with --verbose every pass's, is printed as
        // it happens, so that a hanging call shows where; the others' only if
        // they fail.
        const bool live = number == 1 || options_.verbose;
        if (live && number > 1)
            console_.Line(PassHeading(number, SystemClock::now()));
        const PassRecord pass = RunOnePass(number, live);

        // Taken after the pass, since OnHang needs the mutex during it; held until the end of the
        // loop's turn, so that the two threads cannot touch figures and files at once.
        std::unique_lock lock(mutex_);
        // A crashed pass skips AfterPass, so neither the figures nor the kinds of failure count
        // it. The lock is still held as the program ends, which keeps OnHang from writing a second
        // ending.
        if (pass.crash) {
            Ending ending{EndedBy::LibraryCrashed, pass.number, pass.crash->Fault().call, log_.Lines(), pass.crash};
            // The library cannot be trusted any more, not even to unload.
            QuickExit(Finish(std::move(ending)));
        }
        AfterPass(pass, live);

        std::optional<EndedBy> end;
        const Clock::duration elapsed = Clock::now() - steadyStart_;
        // The order decides when several hold: a first pass that ended early wins over Ctrl+C, and
        // a failing last pass under failFast counts as FailFast, not Completed. The duration is
        // looked at just here, so it cuts no pass short and at least one pass runs.
        if (number == 1 && pass.EndedEarly())
            end = EndedBy::FirstPassEndedEarly;
        else if (Stopped() == Stop::Interrupt)
            end = EndedBy::Interrupted;
        else if (Stopped() == Stop::Terminate)
            end = EndedBy::Terminated;
        else if (options_.failFast && pass.Failed())
            end = EndedBy::FailFast;
        else if ((limit > 0 && number >= limit) || (options_.duration && elapsed >= *options_.duration))
            end = EndedBy::Completed;
        if (end) {
            const int status = Finish(Ending{*end});
            // Unlocked first, so that a callback already waiting in OnHang can get the mutex, find
            // finished_ set and return before the watchdog goes.
            lock.unlock();
            watchdog_.reset();
            return status;
        }
        if (Clock::now() >= intervalEnd_)
            CloseInterval();
        ShowProgress(pass);
    }
}

PassRecord Run::RunOnePass(std::uint64_t number, bool live)
{
    PassRecord pass;
    pass.number = number;
    pass.start = SystemClock::now();
    PassRecorder recorder(pass, watchdog_.get());
    log_.Start(live ? &console_ : nullptr);
    try {
        pass.outcome = streamtest::RunStreamTest(log_, library_, &recorder);
    } catch (const std::bad_alloc&) {
        console_.ErrorLine("stream-test: out of memory");
    } catch (const library_guard::LibraryFault& fault) {
        pass.crash = fault;
    }
    if (watchdog_)
        watchdog_->CallEnded();  // a call that ended in a fault did not end on its own
    return pass;
}

void Run::Record(const records::Json& record)
{
    // During the run the page takes the same records as the report, in the same order; Finish
    // hands both the last one itself.
    if (report_)
        report_->Write(record);
    if (page_)
        page_->Add(record);
}

void Run::AfterPass(const PassRecord& pass, bool live)
{
    figures_.Add(pass);
    interval_->Add(pass);
    if (!boardRecorded_ && pass.board) {
        Record(records::Board(*pass.board, pass.number));
        boardRecorded_ = true;
    }
    if (pass.Failed() || options_.allPasses)
        Record(records::Pass(pass, log_.Lines()));

    bool printed = live;
    if (pass.Failed()) {
        const std::string kind = KindOf(pass);
        // With kPrintedPerKind at 5, failing passes 1 to 5 of a kind are printed, the 6th brings
        // the notice, and later ones are silent. Live passes count too: if pass 1 fails, four more
        // of its kind are printed in full.
        const int ofKind = ++printedOfKind_[kind];
        if (!live && ofKind <= kPrintedPerKind) {
            PrintFailingPass(pass);
            printed = true;
        } else if (!live && ofKind == kPrintedPerKind + 1) {
            console_.Line("--- later passes failing with " + kind + " are counted, not printed ---");
        }
    }
    if (options_.timings && printed)
        PrintTimings(pass);
}

void Run::PrintFailingPass(const PassRecord& pass)
{
    console_.Line(PassHeading(pass.number, pass.start));
    for (const std::u16string& line : log_.Lines())
        console_.Line(line);
}

void Run::PrintTimings(const PassRecord& pass)
{
    for (const Function function : tresko::kFunctions) {
        const CallRecord& call = pass.Call(function);
        if (call.made) {
            const std::string name(tresko::Name(function));
            console_.ErrorLine(Printf("%-20s %10.3f ms", name.c_str(),
                                      std::chrono::duration<double, std::milli>(call.time).count()));
        }
    }
    if (const auto rate = pass.FrameMegabytesPerSecond()) {
        const double ms = std::chrono::duration<double, std::milli>(pass.Call(Function::DIO_StreamFrame).time).count();
        console_.ErrorLine(Printf("frame transfer: %.0f bytes in %.3f ms = ", kFrameBytes, ms) + RateText(*rate) +
                           " MB/s");
    }
}

// Intervals end between passes, not within one. With an interval of 60 s and a pass lasting from
// 50 s to 70 s, this one closes at 70 s and the next is due at 130 s.
void Run::CloseInterval()
{
    const SystemClock::time_point now = SystemClock::now();
    // Empty when, say, a call hangs in the first pass after an interval was closed; a record
    // without passes is left out.
    if (!interval_->Empty())
        Record(records::Interval(*interval_, now));
    interval_->Restart(now);
    intervalEnd_ = Clock::now() + options_.interval;
}

// "pass 123 of 1000, 2 failed, frame 1020.5 MB/s, 0:52 to go"
std::string Run::StatusText(const PassRecord& last, Clock::duration elapsed) const
{
    const std::uint64_t done = figures_.Passes();
    const std::uint64_t limit = options_.PassLimit();
    std::string text = "pass " + std::to_string(done);
    if (limit > 0)
        text += " of " + std::to_string(limit);
    text += ", " + std::to_string(figures_.Failed()) + " failed";
    if (const auto rate = last.FrameMegabytesPerSecond())
        text += ", frame " + RateText(*rate) + " MB/s";

    std::optional<Clock::duration> toGo;
    // The mean time per pass so far times the passes left: 10 of 100 passes in 20 s give 2 s times
    // 90, or 180 s. The min keeps the unsigned subtraction from wrapping should done exceed the
    // limit.
    if (limit > 0 && done > 0)
        toGo = elapsed / done * (limit - std::min(done, limit));
    if (options_.duration) {
        const Clock::duration left = std::max<Clock::duration>(Clock::duration::zero(), *options_.duration - elapsed);
        // With both limits set, the nearer one counts: 180 s by passes and 60 s by time give 60 s.
        toGo = toGo ? std::min(*toGo, left) : left;
    }
    if (toGo)
        text += ", " + SpanText(std::chrono::duration_cast<std::chrono::seconds>(*toGo)) + " to go";
    else
        text += " (Ctrl+C to stop)";
    return text;
}

void Run::ShowProgress(const PassRecord& last)
{
    const Clock::time_point now = Clock::now();
    if (console_.HasStatusLine()) {
        if (now - lastStatus_ >= kStatusEvery) {
            console_.Status(StatusText(last, now - steadyStart_));
            lastStatus_ = now;
        }
    } else if (now - lastProgress_ >= kProgressEvery) {
        console_.ErrorLine("stream-test: " + LocalTimeText(SystemClock::now()) + " " +
                           StatusText(last, now - steadyStart_));
        lastProgress_ = now;
    }
}

// Callers hold mutex_; it is not taken here, as a std::mutex must not be locked twice by one
// thread.
int Run::Finish(Ending ending)
{
    // The interval of the last passes has to come ahead of the end record.
    CloseInterval();

    int status = figures_.Failed() > 0 ? kExitFailures : kExitOk;
    switch (ending.by) {
    case EndedBy::LibraryHung:
        status = kExitHung;
        break;
    case EndedBy::LibraryCrashed:
        status = kExitCrashed;
        break;
    case EndedBy::Interrupted:
        // Asked to go on until Ctrl+C, a run ends that way as its passes went.
        if (!options_.UntilStopped())
            status = kExitInterrupted;
        break;
    case EndedBy::Terminated:
        status = kExitTerminated;
        break;
    case EndedBy::FirstPassEndedEarly:
        status = kExitEndedEarly;
        break;
    case EndedBy::Completed:
    case EndedBy::FailFast:
        break;
    }
    // Worked out before anything is written: a failed write may turn 0, 1 or 2 into 74, but a
    // hang, a crash or a stop signal that set its own status keeps it.
    const bool endedByPasses = status == kExitOk || status == kExitFailures || status == kExitEndedEarly;

    // The files first: a console that is being closed may take the program
    // with it at any moment.
    const SystemClock::time_point end = SystemClock::now();
    records::Json endRecord = records::End(figures_, ending, end, status);
    std::optional<std::string> pageError;
    // The page goes first, so that its failure can still enter the report's last record; a failure
    // of the report itself shows just in the status and on the console.
    if (page_) {
        page_->Add(endRecord);
        std::string error;
        if (!WriteWholeFile(*options_.htmlPath, RenderPage(*page_), error))
            pageError = error;
        if (pageError && endedByPasses)
            endRecord["exit_status"] = status = kExitCannotWrite;
    }
    if (report_) {
        report_->Write(endRecord);
        if (report_->Error() && endedByPasses)
            status = kExitCannotWrite;
    }

    console_.ClearStatus();
    if (ending.by == EndedBy::LibraryHung) {
        console_.ErrorLine(std::string(tresko::Name(ending.call)) + " did not return within " +
                           SecondsText(ending.timeout) + " s (pass " + std::to_string(ending.pass) + ").");
    } else if (ending.by == EndedBy::LibraryCrashed && ending.fault) {
        console_.ErrorLine(std::string(tresko::Name(ending.call)) + " crashed in pass " + std::to_string(ending.pass) +
                           ": " + ending.fault->Brief() + ".");
    }
    if (!options_.SinglePass())
        PrintSummary(console_, figures_, ending, end);

    if (report_ && report_->Error())
        console_.ErrorLine("stream-test: cannot write the report to '" + report_->Path() + "': " + *report_->Error());
    if (pageError)
        console_.ErrorLine("stream-test: cannot write the page to '" + *options_.htmlPath + "': " + *pageError);
    // Asked after the summary, so that a failure while printing it counts as well.
    if (const auto outputError = console_.OutputError()) {
        console_.ErrorLine(std::string("stream-test: cannot write to ") +
                           (options_.jsonPath == "-" ? "standard error" : "standard output") + ": " + *outputError);
        if (endedByPasses)
            status = kExitCannotWrite;
    }
    finished_ = true;
    return status;
}

void Run::OnHang(Function call, std::uint64_t pass)
{
    // Waits while Go is handling a pass. If the call returned at the last moment and the run has
    // ended meanwhile, finished_ is set and there is nothing left to write.
    std::unique_lock lock(mutex_);
    if (finished_)
        return;
    // The pass's log so far stands as it was when the call began.
    Ending ending{EndedBy::LibraryHung, pass, call, log_.Lines()};
    ending.timeout = options_.timeout;
    // The call cannot be taken back: the program ends here.
    QuickExit(Finish(std::move(ending)));
}

}  // namespace

int RunPasses(const Options& options, const streamtest::DeviceLibrary& library, Console& console, Report* report)
{
    Run run(options, library, console, report);
    return run.Go();
}

// Reads the report whole, has RunView take in its records and renders them with the same
// RenderPage that Finish uses. A report that cannot be opened or understood gives 65, a page that
// cannot be written gives 74.
int MakePage(const PageCommand& command, Console& console)
{
    std::string error;
    UniqueFile file = OpenFile(command.reportPath, "rb", error);
    if (!file) {
        console.ErrorLine("stream-test: cannot read the report '" + command.reportPath + "': " + error);
        return kExitCannotRead;
    }
    std::string text;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0;)
        text.append(buffer, n);
    std::istringstream in(text);
    std::optional<RunView> view;
    try {
        view = RunView::Read(in);
    } catch (const std::runtime_error& e) {
        console.ErrorLine("stream-test: cannot make a page of '" + command.reportPath + "': " + e.what());
        return kExitCannotRead;
    }
    if (!WriteWholeFile(command.htmlPath, RenderPage(*view), error)) {
        console.ErrorLine("stream-test: cannot write the page to '" + command.htmlPath + "': " + error);
        return kExitCannotWrite;
    }
    return kExitOk;
}

}  // namespace runner
