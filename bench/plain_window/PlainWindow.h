// The main window made the plain Win32 way, with no component layer: the
// same panel, button and multi-line edit box, with the same styles, font,
// layout rule and centring. The benchmarks measure the program against it,
// so that their figures are the program's own cost, not Win32's.
#pragma once

#include <windows.h>

struct PlainWindow {
    HWND form = nullptr;
    HWND panel = nullptr;
    HWND button = nullptr;
    HWND edit = nullptr;
    HFONT font = nullptr;
};

/// Runs when the button is pressed.
using PlainPressHandler = void (*)(const PlainWindow& window);

/// Creates the window (not yet shown), laid out for the screen's pixels per
/// inch, centred on the work area.
PlainWindow CreatePlainWindow(PlainPressHandler onPress);
