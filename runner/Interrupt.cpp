#include "Interrupt.h"

#include <atomic>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace runner {

namespace {

std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

#ifdef _WIN32

HANDLE finished = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    if (interrupted.exchange(true))
        ExitProcess(kExitInterrupted);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // Windows ends the program when this returns, or after about five
        // seconds: give the pass under way that long to end.
        WaitForSingleObject(finished, 4500);
    }
    return TRUE;
}

#else

void OnSignal(int)
{
    if (interrupted.exchange(true))
        _exit(kExitInterrupted);
}

#endif

}  // namespace

void CatchInterrupts()
{
#ifdef _WIN32
    finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;  // the pass under way goes on undisturbed
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
#endif
}

bool Interrupted()
{
    return interrupted.load();
}

void InterruptedRunFinished()
{
#ifdef _WIN32
    if (finished)
        SetEvent(finished);
#endif
}

}  // namespace runner
