/*
 * Builds a form with a panel, a button and an edit box straight from Win32 calls, and keeps them
 * laid out. CreatePlainWindow first measures the font, because each size depends on it, then
 * registers the two classes, creates the windows from the outside in and centres the form.
 * FormProc shares out the client area on each resize, and PanelProc paints the bevel and passes
 * presses to the handler. The procedures reach their handles, handler and panel width through
 * variables at namespace scope, so the code serves one window at a time.
 */
#include "PlainWindow.h"

#include <algorithm>

namespace {

constexpr DWORD kFormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = WS_EX_CONTROLPARENT;
constexpr int kButtonId = 100;

PlainWindow window;
PlainPressHandler pressHandler = nullptr;
// The design width until CreatePlainWindow scales it; FormProc reads it on each resize.
int panelWidth = 89;

LRESULT CALLBACK PanelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ERASEBKGND:
        // Claims the background as erased, since WM_PAINT fills the whole area; erasing as well
        // would flicker.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        const HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
        DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
        EndPaint(hwnd, &ps);
        return 0;
    }
    // A button notifies its parent, which is the panel, so presses arrive here and not in
    // FormProc.
    case WM_COMMAND:
        if (LOWORD(wParam) == kButtonId && HIWORD(wParam) == BN_CLICKED && pressHandler)
            pressHandler(window);
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

LRESULT CALLBACK FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE:
        // A minimised window reports an empty client area, which must not collapse the layout, and
        // before the panel exists there is nothing to place.
        if (wParam != SIZE_MINIMIZED && window.panel) {
            const int height = HIWORD(lParam);
            MoveWindow(window.panel, 0, 0, panelWidth, height, TRUE);
            // The edit box takes what the panel leaves: 305 - 89 = 216 at the design size, and 0
            // when the form is narrower than the panel.
            MoveWindow(window.edit, panelWidth, 0, std::max(0, LOWORD(lParam) - panelWidth), height, TRUE);
        }
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace

PlainWindow CreatePlainWindow(PlainPressHandler onPress)
{
    pressHandler = onPress;
    const HINSTANCE instance = GetModuleHandleW(nullptr);

    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    // A negative height asks for character height without internal leading: -11 at 96 pixels per
    // inch, -22 at 192.
    window.font = CreateFontW(MulDiv(-11, dpi, 96), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                              OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                              L"Tahoma");
    const HGDIOBJ old = SelectObject(screen, window.font);
    SIZE zero{};
    GetTextExtentPoint32W(screen, L"0", 1, &zero);
    // The font must leave the device context before that is released.
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
    // Sizes follow the measured height of "0", not the pixels per inch. At a height of 16, 89
    // becomes 89 * 16 / 13, rounded to 110; at 13, or if measuring failed, sizes stay as designed.
    const auto scaled = [&](int v) { return zero.cy != 13 && zero.cy > 0 ? MulDiv(v, zero.cy, 13) : v; };
    panelWidth = scaled(89);

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = FormProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    wc.lpszClassName = L"PlainForm";
    RegisterClassExW(&wc);
    // The form's settings are reused for the panel's class, apart from the procedure, the name and
    // the brush, which is null because PanelProc paints everything.
    wc.lpfnWndProc = PanelProc;
    wc.hbrBackground = nullptr;
    wc.lpszClassName = L"PlainPanel";
    RegisterClassExW(&wc);

    RECT frame{0, 0, scaled(305), scaled(257)};
    // Grows the wanted client area to the outer size. The left and top edges turn negative, so the
    // width and height below are taken as differences.
    AdjustWindowRectEx(&frame, kFormStyle, FALSE, kFormExStyle);
    window.form = CreateWindowExW(kFormExStyle | WS_EX_APPWINDOW, L"PlainForm", L"Plain", kFormStyle, 0, 0,
                                  frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance,
                                  nullptr);
    // WS_EX_CONTROLPARENT lets Tab reach the button inside the panel.
    window.panel = CreateWindowExW(WS_EX_CONTROLPARENT, L"PlainPanel", L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0,
                                   0, scaled(89), scaled(257), window.form, reinterpret_cast<HMENU>(101), instance,
                                   nullptr);
    window.button = CreateWindowExW(0, L"BUTTON", L"Test", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                                    scaled(8), scaled(8), scaled(73), scaled(25), window.panel,
                                    reinterpret_cast<HMENU>(kButtonId), instance, nullptr);
    window.edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                                  WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL,
                                  scaled(89), 0, scaled(216), scaled(257), window.form, reinterpret_cast<HMENU>(102),
                                  instance, nullptr);
    // The windows keep using this font without a copy of their own, so it must outlive them.
    for (HWND w : {window.form, window.panel, window.button, window.edit})
        SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(window.font), FALSE);

    RECT workArea{}, placed{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
    GetWindowRect(window.form, &placed);
    const int width = placed.right - placed.left;
    const int height = placed.bottom - placed.top;
    // A 320-pixel-wide form on a work area from 0 to 1920 goes to x = 800. One 2000 wide would
    // land at -40 and is held at the virtual screen's left edge, which keeps its caption's start
    // within reach.
    SetWindowPos(window.form, nullptr,
                 std::max<int>(workArea.left + (workArea.right - workArea.left - width) / 2,
                               GetSystemMetrics(SM_XVIRTUALSCREEN)),
                 std::max<int>(workArea.top + (workArea.bottom - workArea.top - height) / 2,
                               GetSystemMetrics(SM_YVIRTUALSCREEN)),
                 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return window;
}
