// Stopping a run from outside on POSIX systems: SIGINT, SIGTERM and SIGHUP.
#include "StopSignals.h"

#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace runner {

namespace {

// The stop bell: a pipe, whose write a signal handler may make, never
// waiting (a byte too many is dropped: one wakes the watcher).
int bellReads = -1;
int bellRings = -1;

void OnSignal(int signal)
{
    // The code the signal came in keeps its own errno.
    const int saved = errno;
    StopCame(signal == SIGINT ? Stop::Interrupt : Stop::Terminate);
    errno = saved;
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

bool MakeStopBell()
{
    static std::once_flag made;
    std::call_once(made, [] {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            return;
        fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
        bellReads = ends[0];
        bellRings = ends[1];
    });
    return bellReads >= 0;
}

void RingStopBell() noexcept
{
    if (bellRings >= 0) {
        const char ring = 1;
        [[maybe_unused]] const ssize_t written = write(bellRings, &ring, 1);
    }
}

void WaitForStopBell()
{
    char ring = 0;
    while (read(bellReads, &ring, 1) < 0 && errno == EINTR) {
    }
}

void KeepWritingWhenAReaderEnds()
{
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace runner
