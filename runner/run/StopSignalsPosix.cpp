// Stopping a run from outside on POSIX systems: SIGINT, SIGTERM and SIGHUP.
#include "StopSignals.h"

#include <signal.h>
#include <unistd.h>

namespace runner {

namespace {

void OnSignal(int signal)
{
    StopCame(signal == SIGINT ? Stop::Interrupt : Stop::Terminate);
}

}  // namespace

void InstallStopHandlers()
{
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // the pass under way goes on undisturbed
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A terminal closing (a dropped ssh session) ends the run as SIGTERM
    // does, its report and page finished.
    sigaction(SIGHUP, &action, nullptr);
}

void WriteToStandardError(const char* text, std::size_t size) noexcept
{
    while (size > 0) {
        const ssize_t n = write(STDERR_FILENO, text, size);
        if (n <= 0)
            return;
        text += n;
        size -= static_cast<std::size_t>(n);
    }
}

void EndAtOnce(int status) noexcept
{
    _exit(status);
}

void ReleaseStopWaiters() {}

void KeepWritingWhenAReaderEnds()
{
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace runner
