// The screen as the window layer sees it: pixels per inch of the primary
// monitor, metrics and frame sizes for a given pixels per inch, and where a
// window is centred. Functions that only newer Windows versions have are looked up
// when the program runs, so that it still starts on older ones.
#pragma once

#include <windows.h>

namespace screen {

/// The pixels per inch of the primary monitor, where a form first shows.
int PrimaryPixelsPerInch();

/// A system metric (such as SM_CXICON) as Windows gives it at the given
/// pixels per inch.
int SystemMetric(int index, int pixelsPerInch);

/// The size of a window whose client area is width x height, with the frame
/// Windows draws for the given style at the given pixels per inch.
SIZE FrameSize(int width, int height, DWORD style, DWORD exStyle, int pixelsPerInch);

/// Where a window of the given size stands when centred on a work area, but
/// never left of or above the desktop's top-left corner (the virtual
/// screen's origin, which is negative when a monitor stands left of or above
/// the primary one).
POINT CentredPosition(const RECT& workArea, SIZE window, POINT desktopOrigin);

/// The primary monitor's work area (the screen less the taskbar).
RECT WorkArea();

/// The desktop's top-left corner.
POINT DesktopOrigin();

}  // namespace screen
