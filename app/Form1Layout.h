// The main window's stored layout, in the pixels of the screen it was
// designed on: the window, tests and the scripts that click in it all read
// these numbers here. The build copies each `inline constexpr int` line's
// number into form1-layout.sh (app/CMakeLists.txt) for tests/wine/form1.sh,
// so each stays a line of its own: `inline constexpr int kName = 123;`.
#pragma once

namespace form1 {

inline constexpr int kDesignPixelsPerInch = 96;
inline constexpr int kDesignTextHeight = 13;  // of "0" in Tahoma at 8 points
inline constexpr int kClientWidth = 305;
inline constexpr int kClientHeight = 257;
// The panel at the left, the full height; the log box takes the rest.
inline constexpr int kPanelWidth = 89;
// The "Test" button, in the panel.
inline constexpr int kButtonLeft = 8;
inline constexpr int kButtonTop = 8;
inline constexpr int kButtonWidth = 73;
inline constexpr int kButtonHeight = 25;

}  // namespace form1
