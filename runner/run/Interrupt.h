// Ctrl+C and termination for a soak. The first lets the pass under way end,
// so that no stream is left open on the board, and then the summary and the
// report are written; it says so at once. A second ends the run there and
// then, without waiting for the pass under way (whose call may never
// return): a run that watches for it writes its summary and its report's end
// first, the pass under way left out; a third, or a second that nothing
// watches for, ends the program at once.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "ExitStatus.h"

namespace runner {

/// What stopped the run from outside, if anything.
enum class Stop {
    None,
    Interrupt,  ///< Ctrl+C (SIGINT; on Windows also Ctrl+Break)
    Terminate,  ///< SIGTERM or SIGHUP; on Windows the console being closed, a log-off or a shutdown
};

/// Takes over SIGINT, SIGTERM and SIGHUP (on Windows,
/// the console's control events; written says what the run writes before
/// it ends, "the summary and the report", for the first Ctrl+C to say so;
/// even when the program was started with Ctrl+C ignored). A second stop
/// that comes before the run's SecondStopWatcher watches (while the run is
/// set up) is kept for it, as no library call can hang before; a third
/// ends the program at once.
void CatchInterrupts(const std::string& written);

/// The same for a listing of the boards, whose first stop lets the query
/// under way end and then lists the boards found.
void CatchInterruptsOfAListing();

/// What has come so far.
Stop Stopped();

/// While it lives, a second stop calls onSecondStop on a thread of its own,
/// which is to end the program with what the run has so far, since the
/// thread of the pass under way may be held inside the library for good.
class SecondStopWatcher {
public:
    explicit SecondStopWatcher(std::function<void()> onSecondStop);
    ~SecondStopWatcher();
    SecondStopWatcher(const SecondStopWatcher&) = delete;
    SecondStopWatcher& operator=(const SecondStopWatcher&) = delete;

private:
    std::function<void()> onSecondStop_;
    std::atomic<bool> closing_{false};
    std::thread thread_;
};

/// A reader of the output that ended (| head) must not take the files with
/// it: writing to it fails, and the rest is written.
void KeepWritingWhenAReaderEnds();

/// The run has written what it had to write: a console that is being
/// closed may now end the program.
void InterruptedRunFinished();

/// Ends the program at once with the given status, once standard output
/// and standard error are flushed: for a run whose library call hangs or
/// crashed, where neither the library's own clean-up at exit nor waiting
/// for the call can be trusted.
[[noreturn]] void QuickExit(int status);

}  // namespace runner
