// Program entry: start-up and the message loop.
#include "Application.h"
#include "LibraryGuard.h"
#include "MainUnit.h"

#include <windows.h>

#include <exception>

namespace {

// Start-up failed: the window could not be made.
constexpr int kExitStartupFailed = 1;
// A thread of the driver's own crashed: nothing of it can be trusted.
constexpr UINT kExitLibraryCrashed = 4;

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand)
{
    try {
        // Ready before the driver's first call, so that a fault on a thread
        // the driver starts is told before the program ends.
        library_guard::Guarded(streamtest::DeviceLibrary::Imported());
        library_guard::OnLibraryThreadFault(
            [](const library_guard::LibraryFault& fault) {
                Application.ShowExceptionFromAnotherThread(std::make_exception_ptr(fault));
                TerminateProcess(GetCurrentProcess(), kExitLibraryCrashed);
            },
            library_guard::TellingThread::StartsWhenAsked);
        Application.Initialize();
        // The first form created is the main form and owns the taskbar button.
        Application.CreateForm(Form1);
        Application.ShowMainForm(showCommand);
        // The thread that tells of such a fault starts once the window is
        // up: starting beside its making, it made that 5 ms slower under
        // Wine. No driver call comes before the first message is handled,
        // and a fault of a thread the driver started at its loading waits.
        library_guard::StartTellingThreadFaults();
        return Application.Run();
    } catch (...) {
        // A failure before the window is up is shown like one in a press;
        // then the program ends, since there is no window to go on with.
        Application.ShowException(std::current_exception());
        return kExitStartupFailed;
    }
}
