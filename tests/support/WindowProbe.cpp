/*
 * Finds windows, reads their text, class and place, and takes a message box apart into caption,
 * text, icon and buttons. The searches hand a small struct through the enumeration call's
 * parameter and stop at the first match, giving null when there is none. Inspect builds on the
 * other helpers; to recognise a stop icon in another process's box it compares screen pixels with
 * those of a box shown by this process.
 */
#include "WindowProbe.h"

#include <thread>

namespace probe {

std::wstring Text(HWND window)
{
    // Asks by message because GetWindowText does not fetch the text of a control in another
    // process. The extra character makes room for the terminator, which the returned length leaves
    // out.
    const auto length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
    return text;
}

std::wstring ClassName(HWND window)
{
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return name;
}

std::vector<std::wstring> Lines(HWND window)
{
    const std::wstring text = Text(window);
    std::vector<std::wstring> lines;
    std::size_t start = 0;
    // Only "\r\n" splits. Empty lines between others are kept, but a break at the very end adds
    // none: "a\r\n\r\nb\r\n" gives "a", "" and "b".
    while (start < text.size()) {
        const std::size_t end = text.find(L"\r\n", start);
        if (end == std::wstring::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

RECT RectInParent(HWND window)
{
    RECT r{};
    GetWindowRect(window, &r);
    // Treats the rectangle as two points, from screen to parent coordinates: with the parent's
    // client area at (100, 50), a corner at (110, 70) becomes (10, 20).
    MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

std::wstring Wide(const std::string& utf8)
{
    // Measures first, then fills. The length is explicit, so no terminator is added; empty text
    // gives n = 0 and an empty result.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

std::string Narrow(const std::wstring& text)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), n, nullptr, nullptr);
    return utf8;
}

HWND FindTopWindow(DWORD processId, const wchar_t* className)
{
    struct Search {
        DWORD processId;
        const wchar_t* className;
        HWND found;
    } search{processId, className, nullptr};
    EnumWindows(
        [](HWND window, LPARAM lParam) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lParam);
            DWORD pid = 0;
            GetWindowThreadProcessId(window, &pid);
            // TRUE goes on to the next window, FALSE ends the search. The class name must match
            // exactly here, while FindDescendant ignores its case.
            if (pid != s->processId || !IsWindowVisible(window) || ClassName(window) != s->className)
                return TRUE;
            s->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND FindDescendant(HWND parent, const wchar_t* className, const wchar_t* text)
{
    struct Search {
        const wchar_t* className;
        const wchar_t* text;
        HWND found;
    } search{className, text, nullptr};
    // Reaches descendants at every depth, not only direct children.
    EnumChildWindows(
        parent,
        [](HWND window, LPARAM lParam) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lParam);
            // A null text accepts any. The class is checked first, so only windows of the right
            // class are asked for their text.
            if (lstrcmpiW(ClassName(window).c_str(), s->className) != 0 || (s->text && Text(window) != s->text))
                return TRUE;
            s->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND WaitForMessageBox(DWORD threadId, int timeoutMs)
{
    // Looks every 20 ms until the deadline; a timeout of 0 gives null without a single look.
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
    while (GetTickCount64() < deadline) {
        HWND found = nullptr;
        EnumThreadWindows(
            threadId,
            [](HWND window, LPARAM lParam) -> BOOL {
                // This is the system's class for dialogs, so any visible dialog of the thread
                // matches, not just a message box.
                if (ClassName(window) != L"#32770" || !IsWindowVisible(window))
                    return TRUE;
                *reinterpret_cast<HWND*>(lParam) = window;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&found));
        if (found)
            return found;
        Sleep(20);
    }
    return nullptr;
}

namespace {

// The pixels of a window as the screen shows them.
std::vector<COLORREF> ScreenPixels(HWND window)
{
    RECT r{};
    GetWindowRect(window, &r);
    const HDC screen = GetDC(nullptr);
    std::vector<COLORREF> pixels;
    // Reads what is on the screen, row by row, so a window lying on top would be read in its
    // place.
    for (int y = r.top; y < r.bottom; ++y) {
        for (int x = r.left; x < r.right; ++x)
            pixels.push_back(GetPixel(screen, x, y));
    }
    ReleaseDC(nullptr, screen);
    return pixels;
}

HWND IconOf(HWND messageBox)
{
    for (HWND child = GetWindow(messageBox, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        // The low bits of a static control's style hold its type; the mask leaves out the other
        // style bits.
        if (IsWindowVisible(child) && lstrcmpiW(ClassName(child).c_str(), L"Static") == 0 &&
            (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
            return child;
    }
    return nullptr;
}

// How a stop icon looks in a message box on this screen: one of this
// process's own, read once.
const std::vector<COLORREF>& StopIconPixels()
{
    // Runs once, on the first call, and shows a real box for a moment. The result is empty when no
    // icon was found.
    static const std::vector<COLORREF> pixels = [] {
        std::vector<COLORREF> seen;
        DWORD threadId = 0;
        // MessageBoxW returns only when its box is closed, so it needs a thread of its own while
        // this one looks at it.
        std::thread shower([&] {
            threadId = GetCurrentThreadId();
            MessageBoxW(nullptr, L"reference", L"reference", MB_OK | MB_ICONSTOP);
        });
        while (threadId == 0)
            Sleep(1);
        if (const HWND box = WaitForMessageBox(threadId, 10000)) {
            Sleep(200);  // painted
            if (const HWND icon = IconOf(box))
                seen = ScreenPixels(icon);
            // Presses OK, which lets MessageBoxW return and the join below finish.
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
        shower.join();
        return seen;
    }();
    return pixels;
}

}  // namespace

MessageBoxView Inspect(HWND messageBox)
{
    MessageBoxView view;
    view.window = messageBox;
    view.caption = Text(messageBox);
    if (const HWND textItem = GetDlgItem(messageBox, 0xFFFF))
        view.text = Text(textItem);
    if (const HWND icon = IconOf(messageBox)) {
        DWORD processId = 0;
        GetWindowThreadProcessId(messageBox, &processId);
        if (processId == GetCurrentProcessId()) {
            // LoadIconW gives the same shared handle for a system icon each time, so within one
            // process comparing handles is enough.
            view.stopIcon = reinterpret_cast<HICON>(SendMessageW(icon, STM_GETICON, 0, 0)) == LoadIconW(nullptr, IDI_HAND);
        } else {
            // Icon handles are the process's own: compare what is shown.
            SetForegroundWindow(messageBox);
            // Time for the box to come to the front and be painted before its pixels are read.
            Sleep(200);
            // An empty reference is ruled out first, as it would equal an empty reading of the
            // icon.
            view.stopIcon = !StopIconPixels().empty() && ScreenPixels(icon) == StopIconPixels();
        }
    }
    bool okSeen = false;
    for (HWND child = GetWindow(messageBox, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsWindowVisible(child))
            continue;
        const std::wstring cls = ClassName(child);
        if (lstrcmpiW(cls.c_str(), L"Button") == 0) {
            view.buttons.push_back(Text(child));
            okSeen = okSeen || GetDlgCtrlID(child) == IDOK;
        }
    }
    // One button with the id IDOK gives true; OK beside Cancel gives false, as does a single
    // button with another id. Hidden buttons were skipped above and do not count.
    view.okIsTheOnlyButton = okSeen && view.buttons.size() == 1;
    return view;
}

}  // namespace probe
