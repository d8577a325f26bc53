// The plain Win32 window as a program: the start-up benchmark's reference.
// It imports TRESKO.dll and carries the same manifest, as StreamTest.exe does.
#include "PlainWindow.h"

#include "TRESKO.h"

#include <commctrl.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int showCommand)
{
    // Bound at load time like the program's: the loader's work is the same.
    volatile auto resolve = &ResolveDeviceIndex;
    (void)resolve;

    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    const PlainWindow window = CreatePlainWindow(nullptr);
    ShowWindow(window.form, showCommand);
    UpdateWindow(window.form);
    SetFocus(window.button);
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (IsDialogMessageW(window.form, &msg))
            continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}
