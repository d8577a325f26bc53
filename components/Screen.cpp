/*
 * Answers questions about pixels per inch, metrics and window placement, using per-monitor
 * functions where Windows has them and system-wide values where it does not. Function pointers are
 * looked up once and kept in statics, null when absent, and callers test them before use.
 */
#include "Screen.h"

#include "UniqueHandle.h"

#include <algorithm>

namespace screen {

namespace {

// user32 functions of Windows 10 (1607 and later).
using GetSystemMetricsForDpiFn = int(WINAPI*)(int, UINT);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
// shcore's GetDpiForMonitor (Windows 8.1 and later); 0 is MDT_EFFECTIVE_DPI.
using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);

template <typename Function>
Function User32(const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

GetDpiForMonitorFn DpiForMonitor()
{
    // Only from the system folder: never a shcore.dll beside the program.
    static const GetDpiForMonitorFn function = [] {
        // The module is not freed, because the pointer kept in the static must stay callable until
        // the program ends.
        const HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        return shcore ? reinterpret_cast<GetDpiForMonitorFn>(
                            reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")))
                      : nullptr;
    }();
    return function;
}

int SystemPixelsPerInch()
{
    const UniqueScreenDc dc(GetDC(nullptr));
    return GetDeviceCaps(dc.Get(), LOGPIXELSY);
}

}  // namespace

int PrimaryPixelsPerInch()
{
    if (const GetDpiForMonitorFn dpiForMonitor = DpiForMonitor()) {
        UINT x = 0, y = 0;
        if (SUCCEEDED(dpiForMonitor(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), 0, &x, &y)) && y > 0)
            return static_cast<int>(y);
    }
    return SystemPixelsPerInch();
}

int SystemMetric(int index, int pixelsPerInch)
{
    // Without the newer function the system's metric is scaled in proportion: 32 pixels at a
    // system 96, asked for at 144, gives 48.
    static const auto metricForDpi = User32<GetSystemMetricsForDpiFn>("GetSystemMetricsForDpi");
    if (metricForDpi)
        return metricForDpi(index, static_cast<UINT>(pixelsPerInch));
    // Older Windows gives metrics for the system's pixels per inch only.
    return MulDiv(GetSystemMetrics(index), pixelsPerInch, SystemPixelsPerInch());
}

SIZE FrameSize(int width, int height, DWORD style, DWORD exStyle, int pixelsPerInch)
{
    static const auto adjustForDpi = User32<AdjustWindowRectExForDpiFn>("AdjustWindowRectExForDpi");
    // The client area starts at 0,0 and the adjustment pushes left and top below zero, so the
    // window's size is the difference of the edges, not right and bottom alone.
    RECT frame{0, 0, width, height};
    if (adjustForDpi)
        adjustForDpi(&frame, style, FALSE, exStyle, static_cast<UINT>(pixelsPerInch));
    else
        AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    return {frame.right - frame.left, frame.bottom - frame.top};
}

POINT CentredPosition(const RECT& workArea, SIZE window, POINT desktopOrigin)
{
    // A window 800 wide on a work area from 0 to 1920 stands at 560. One 2000 wide would stand at
    // -40: it is moved to 0 when the desktop starts there, but stays at -40 when another monitor
    // extends the desktop further left.
    return {std::max<LONG>(workArea.left + (workArea.right - workArea.left - window.cx) / 2, desktopOrigin.x),
            std::max<LONG>(workArea.top + (workArea.bottom - workArea.top - window.cy) / 2, desktopOrigin.y)};
}

RECT WorkArea()
{
    RECT workArea{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
    return workArea;
}

POINT DesktopOrigin()
{
    return {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN)};
}

}  // namespace screen
