#include "Interrupt.h"

#include "Console.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace runner {

namespace {

std::atomic<int> stopped{static_cast<int>(Stop::None)};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

// What the first Ctrl+C (or SIGTERM) says, at once, as the run may take a
// while to end: made before the handlers are installed, so that they only
// write it.
char stopping[512] = {};
std::size_t stoppingSize = 0;
char terminating[512] = {};
std::size_t terminatingSize = 0;

std::size_t Compose(char* text, std::size_t room, const std::string& said)
{
    const std::size_t size = std::min(said.size(), room);
    said.copy(text, size);
    return size;
}

// A status line on the terminal goes before anything else is written.
template <typename Write>
void ClearStatus(Write write)
{
    static const char spaces[] = "                                                                ";
    std::size_t width = ShownStatusWidth();
    if (width == 0) {
        write("\n", 1);
        return;
    }
    write("\r", 1);
    for (; width > 0; width -= std::min(width, sizeof spaces - 1))
        write(spaces, std::min(width, sizeof spaces - 1));
    write("\r", 1);
}

// The first stop is kept and said; a second one ends the program.
template <typename Write, typename End>
void OnStop(Stop stop, Write write, End end)
{
    int expected = static_cast<int>(Stop::None);
    if (!stopped.compare_exchange_strong(expected, static_cast<int>(stop))) {
        end(static_cast<Stop>(expected) == Stop::Terminate ? kExitTerminated : kExitInterrupted);
        return;
    }
    ClearStatus(write);
    if (stop == Stop::Interrupt)
        write(stopping, stoppingSize);
    else
        write(terminating, terminatingSize);
}

#ifdef _WIN32

HANDLE finished = nullptr;

void WriteError(const char* text, std::size_t size)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(size), &written, nullptr);
}

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    const bool closing = event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
    if (closing) {
        // The console is going: nothing more is written to it; the run ends
        // with its report finished first.
        int expected = static_cast<int>(Stop::None);
        stopped.compare_exchange_strong(expected, static_cast<int>(Stop::Terminate));
        // Windows ends the program when this returns, or after about five
        // seconds: give the pass under way that long to end.
        WaitForSingleObject(finished, 4500);
        return TRUE;
    }
    OnStop(Stop::Interrupt, WriteError, [](int status) { TerminateProcess(GetCurrentProcess(), status); });
    return TRUE;
}

#else

void WriteError(const char* text, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = write(STDERR_FILENO, text, size);
        if (n <= 0)
            return;
        text += n;
        size -= static_cast<std::size_t>(n);
    }
}

void OnSignal(int signal)
{
    OnStop(signal == SIGINT ? Stop::Interrupt : Stop::Terminate, WriteError, [](int status) { _exit(status); });
}

#endif

}  // namespace

void CatchInterrupts(const std::string& written)
{
    const std::string after = written.empty() ? std::string() : ", then writing " + written;
    stoppingSize = Compose(stopping, sizeof stopping,
                           "stream-test: stopping after the pass under way" + after +
                               "; Ctrl+C again quits at once (and may leave the board's stream open).\n");
    terminatingSize =
        Compose(terminating, sizeof terminating, "stream-test: stopping after the pass under way" + after + ".\n");
#ifdef _WIN32
    finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Started with Ctrl+C ignored (start /b, a new process group), the
    // program would never see it: take it back before handling it.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // the pass under way goes on undisturbed
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A terminal closing (a dropped ssh session) ends the run as SIGTERM
    // does, its report and page finished.
    sigaction(SIGHUP, &action, nullptr);

#endif
}

Stop Stopped()
{
    return static_cast<Stop>(stopped.load());
}

void InterruptedRunFinished()
{
#ifdef _WIN32
    if (finished)
        SetEvent(finished);
#endif
}

void QuickExit(int status)
{
    std::fflush(nullptr);
#ifdef _WIN32
    // Not ExitProcess: it would call into the library's DllMain.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
#endif
    _exit(status);
}

}  // namespace runner
