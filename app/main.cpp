// Program entry: start-up and the message loop.
#include "Application.h"
#include "MainUnit.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand)
{
    Application.Initialize();
    // The first form created is the main form and owns the taskbar button.
    Application.CreateForm(Form1);
    Application.ShowMainForm(showCommand);

    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        Application.ProcessMessage(msg);
    return static_cast<int>(msg.wParam);
}
