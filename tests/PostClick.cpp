// Presses "Test" in a running StreamTest the way another program would: a
// BM_CLICK posted to the button, with no mouse or keyboard involved. Its own
// window is shown and made the active one first, and kept for a while, so
// that StreamTest's window is not the active one when the user clicks it.
#include <windows.h>

namespace {

HWND FindTestButton()
{
    for (int i = 0; i < 200; ++i) {
        if (const HWND form = FindWindowW(L"TForm1", nullptr)) {
            for (HWND panel = FindWindowExW(form, nullptr, nullptr, nullptr); panel;
                 panel = FindWindowExW(form, panel, nullptr, nullptr)) {
                if (const HWND button = FindWindowExW(panel, nullptr, L"Button", L"Test"))
                    return button;
            }
        }
        Sleep(50);
    }
    return nullptr;
}

}  // namespace

int wmain()
{
    const HWND button = FindTestButton();
    if (!button)
        return 1;
    const HWND own = CreateWindowExW(0, L"STATIC", L"post_click", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 400, 400, 200, 100,
                                     nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(own);
    SetActiveWindow(own);
    if (!PostMessageW(button, BM_CLICK, 0, 0))
        return 1;
    // Stays the active window a while, handling its messages.
    const ULONGLONG until = GetTickCount64() + 1500;
    MSG msg;
    while (GetTickCount64() < until) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
    return 0;
}
