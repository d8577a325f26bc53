// Presses "Test" in a running StreamTest the way another program would, with
// no mouse or keyboard involved:
//   post_click post   a BM_CLICK posted to the button; its own window is
//                     shown and made the active one first, and kept for a
//                     while, so that StreamTest's window is not the active
//                     one when the user clicks it
//   post_click queue  a BM_CLICK posted to the button, nothing else
//   post_click send   a BM_CLICK sent to the button: returns when the pass
//                     it starts has ended
//   post_click ok     closes StreamTest's message box with OK (WM_COMMAND
//                     IDOK sent to it); fails if there is none
// Exit status 0 when done, 1 when the button or the box is not there.
#include <windows.h>

#include <cwchar>

namespace {

HWND FindForm()
{
    for (int i = 0; i < 200; ++i) {
        if (const HWND form = FindWindowW(L"TForm1", nullptr))
            return form;
        Sleep(50);
    }
    return nullptr;
}

HWND FindTestButton()
{
    const HWND form = FindForm();
    if (!form)
        return nullptr;
    for (int i = 0; i < 200; ++i) {
        for (HWND panel = FindWindowExW(form, nullptr, nullptr, nullptr); panel;
             panel = FindWindowExW(form, panel, nullptr, nullptr)) {
            if (const HWND button = FindWindowExW(panel, nullptr, L"Button", L"Test"))
                return button;
        }
        Sleep(50);
    }
    return nullptr;
}

struct BoxSearch {
    DWORD thread;
    HWND box;
};

BOOL CALLBACK FindBox(HWND window, LPARAM search)
{
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (std::wcscmp(name, L"#32770") == 0 && IsWindowVisible(window)) {
        reinterpret_cast<BoxSearch*>(search)->box = window;
        return FALSE;
    }
    return TRUE;
}

// The message box StreamTest shows, once it is there; null after ten seconds.
HWND FindMessageBox()
{
    const HWND form = FindForm();
    if (!form)
        return nullptr;
    BoxSearch search{GetWindowThreadProcessId(form, nullptr), nullptr};
    for (int i = 0; i < 200 && !search.box; ++i) {
        EnumThreadWindows(search.thread, FindBox, reinterpret_cast<LPARAM>(&search));
        if (!search.box)
            Sleep(50);
    }
    return search.box;
}

// Shows a window of its own, makes it the active one and keeps it so a
// while, handling its messages.
void StayActive(const wchar_t* title)
{
    const HWND own = CreateWindowExW(0, L"STATIC", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 400, 400, 200, 100,
                                     nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(own);
    SetActiveWindow(own);
}

void PumpFor(DWORD milliseconds)
{
    const ULONGLONG until = GetTickCount64() + milliseconds;
    MSG msg;
    while (GetTickCount64() < until) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const wchar_t* how = argc > 1 ? argv[1] : L"post";
    if (std::wcscmp(how, L"ok") == 0) {
        const HWND box = FindMessageBox();
        if (!box)
            return 1;
        SendMessageW(box, WM_COMMAND, IDOK, 0);
        return 0;
    }
    const HWND button = FindTestButton();
    if (!button)
        return 1;
    if (std::wcscmp(how, L"send") == 0) {
        SendMessageW(button, BM_CLICK, 0, 0);
        return 0;
    }
    const bool away = std::wcscmp(how, L"post") == 0;
    if (away)
        StayActive(L"post_click");
    if (!PostMessageW(button, BM_CLICK, 0, 0))
        return 1;
    if (away)
        PumpFor(1500);
    return 0;
}
