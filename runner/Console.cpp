/*
 * Writes finished lines to standard output or standard error and keeps one status line rewritten
 * in place on standard error. Both Line overloads and ErrorLine go through Write, which takes the
 * status line away first so that the text does not run into it. Status and ClearStatus share
 * statusLength_, the number of characters now showing; 0 means there is nothing to clear.
 */
#include "Console.h"

#include "Text.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace runner {

namespace {

// Turns each byte into one UTF-16 unit, which is right for ASCII only.
std::u16string Widen(std::string_view ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

bool IsTerminal(std::FILE* stream)
{
#ifdef _WIN32
    DWORD mode = 0;
    return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), &mode) != 0;
#else
    return isatty(fileno(stream)) != 0;
#endif
}

}  // namespace

Console::Console(bool humanToStandardError)
    : human_(humanToStandardError ? stderr : stdout), statusLine_(IsTerminal(stderr))
{
}

void Console::Write(std::FILE* stream, std::u16string_view text)
{
    ClearStatus();
#ifdef _WIN32
    // A console shows UTF-16 as it is; bytes would go through its code page.
    DWORD mode = 0;
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (GetConsoleMode(handle, &mode)) {
        // WriteConsoleW bypasses the stream's buffer, so text still waiting there must go out
        // first to keep the order.
        std::fflush(stream);
        const std::wstring wide = std::wstring(text.begin(), text.end()) + L"\r\n";
        DWORD written = 0;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
#endif
    const std::string utf8 = streamtest::Utf16ToUtf8(text) + "\n";
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    std::fflush(stream);
}

void Console::Line(std::u16string_view text)
{
    Write(human_, text);
}

void Console::Line(std::string_view ascii)
{
    Write(human_, Widen(ascii));
}

void Console::ErrorLine(std::string_view ascii)
{
    Write(stderr, Widen(ascii));
}

void Console::Status(const std::string& text)
{
    if (!statusLine_)
        return;
    std::string line = "\r" + text;
    // Spaces cover what is left of a longer text before it: 12 characters after 20 get 8 spaces.
    if (text.size() < statusLength_)
        line.append(statusLength_ - text.size(), ' ');
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    statusLength_ = text.size();
}

void Console::ClearStatus()
{
    if (statusLength_ == 0)
        return;
    // The two extra places hold the returns: one to start at column 0, one to go back there.
    std::string blank(statusLength_ + 2, ' ');
    blank.front() = '\r';
    blank.back() = '\r';
    std::fputs(blank.c_str(), stderr);
    std::fflush(stderr);
    statusLength_ = 0;
}

}  // namespace runner
