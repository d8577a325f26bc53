// Stopping a run from outside on Windows: the console's control events.
#include "StopSignals.h"

#include <mutex>

#include <windows.h>

namespace runner {

namespace {

HANDLE finished = nullptr;
// Wakes a SecondStopWatcher's thread: rings from the console's handler,
// which Windows runs on a thread of its own.
HANDLE bell = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    const bool closing = event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
    if (closing) {
        // The console is going: nothing more is written to it; the run ends
        // with its report finished first. Windows ends the program when this
        // returns, or after about five seconds: the pass under way has three
        // of them to end, and then (or at once, after an earlier stop) the
        // run ends without it, its summary and its report's end written.
        if (!KeepStop(Stop::Terminate) || WaitForSingleObject(finished, 3000) != WAIT_OBJECT_0) {
            HandOverSecondStop();
            WaitForSingleObject(finished, 1500);
        }
        return TRUE;
    }
    StopCame(Stop::Interrupt);
    return TRUE;
}

}  // namespace

void InstallStopHandlers()
{
    finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Started with Ctrl+C ignored (start /b, a new process group), the
    // program would never see it: take it back before handling it.
    SetConsoleCtrlHandler(nullptr, FALSE);
    SetConsoleCtrlHandler(&OnConsoleEvent, TRUE);
}

void WriteToStandardError(const char* text, std::size_t size) noexcept
{
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(size), &written, nullptr);
}

void EndAtOnce(int status) noexcept
{
    // Not ExitProcess: it would call into the library's DllMain.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    for (;;)
        Sleep(INFINITE);
}

// Windows raises no signal for a reader that ended: a write just fails.
void KeepWritingWhenAReaderEnds() {}

void ReleaseStopWaiters()
{
    if (finished)
        SetEvent(finished);
}

bool MakeStopBell()
{
    static std::once_flag made;
    std::call_once(made, [] { bell = CreateEventW(nullptr, FALSE, FALSE, nullptr); });
    return bell != nullptr;
}

void RingStopBell() noexcept
{
    if (bell)
        SetEvent(bell);
}

void WaitForStopBell()
{
    WaitForSingleObject(bell, INFINITE);
}

}  // namespace runner
