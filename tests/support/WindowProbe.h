// Looking at windows from a test, in this process or another: text, places,
// message boxes.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace probe {

std::wstring Text(HWND window);
std::wstring ClassName(HWND window);
/// Text of a window (e.g. a log box) split at "\r\n"; a final break ends the
/// last line.
std::vector<std::wstring> Lines(HWND window);
/// A window's place and size relative to its parent's client area.
RECT RectInParent(HWND window);
/// UTF-8 to UTF-16, for comparing with expected texts written as UTF-8.
std::wstring Wide(const std::string& utf8);
/// UTF-16 to UTF-8, for messages.
std::string Narrow(const std::wstring& text);

/// The first visible top-level window of a process with the given class.
HWND FindTopWindow(DWORD processId, const wchar_t* className);
/// The first descendant of parent with the given class and text (any text
/// when text is null).
HWND FindDescendant(HWND parent, const wchar_t* className, const wchar_t* text = nullptr);

/// A message box as the user sees it.
struct MessageBoxView {
    HWND window = nullptr;
    std::wstring caption;
    std::wstring text;
    bool stopIcon = false;
    std::vector<std::wstring> buttons;  ///< visible buttons' texts
    bool okIsTheOnlyButton = false;
};

/// Waits up to timeoutMs for a message box of the given thread.
HWND WaitForMessageBox(DWORD threadId, int timeoutMs);
/// Reads a message box, of this process or another (whose icon is then told
/// by its pixels on the screen, compared with a stop box of this process).
MessageBoxView Inspect(HWND messageBox);

}  // namespace probe
