// Program entry: start-up and the message loop.
#include "Application.h"
#include "MainUnit.h"

#include <windows.h>

#include <exception>

namespace {
// Start-up failed: the window could not be made.
constexpr int kExitStartupFailed = 1;
}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand)
{
    try {
        Application.Initialize();
        // The first form created is the main form and owns the taskbar button.
        Application.CreateForm(Form1);
        return Application.Run(showCommand);
    } catch (...) {
        // A failure before the window is up is shown like one in a press;
        // then the program ends, since there is no window to go on with.
        Application.ShowException(std::current_exception());
        return kExitStartupFailed;
    }
}
