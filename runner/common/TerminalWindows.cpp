/*
 * Asks the Windows console about a stream and its width, and writes UTF-16 lines to it directly.
 */
#include "Terminal.h"

#include <io.h>
#include <windows.h>

#include <string>

namespace runner {

namespace {

HANDLE HandleOf(std::FILE* stream)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

}  // namespace

bool IsTerminal(std::FILE* stream)
{
    DWORD mode = 0;
    // The call fails for a handle that is not a console, such as a redirected file or a pipe.
    return GetConsoleMode(HandleOf(stream), &mode) != 0;
}

std::size_t TerminalColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    // Both edges are inside the window: 0 to 119 is 120 columns.
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
    return 80;
}

bool WriteToConsoleWindow(std::FILE* stream, std::u16string_view line)
{
    // A console shows UTF-16 as it is; bytes would go through its code page.
    if (!IsTerminal(stream))
        return false;
    // The console call bypasses the stream's buffer, so text waiting there must go out first to
    // keep the order.
    std::fflush(stream);
    const std::wstring wide = std::wstring(line.begin(), line.end()) + L"\r\n";
    DWORD written = 0;
    WriteConsoleW(HandleOf(stream), wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return true;
}

}  // namespace runner
