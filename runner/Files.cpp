/*
 * Opens and writes files by UTF-8 path and turns failures into readable text. The error codes are
 * state shared with the C runtime: ClearErrors resets them before an operation, and LastErrorText
 * must be called right after the failure, before another call can change them. OpenFile and
 * WriteWholeFile follow that order and set error only when something fails.
 */
#include "Files.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace runner {

namespace {

#ifdef _WIN32
std::wstring Wide(const std::string& utf8)
{
    // The first call only measures. The length is passed explicitly, so no terminating zero is
    // counted, and empty input gives an empty string.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

// The system's message for a Windows error code, in UTF-8, without the line
// break it ends with.
std::string SystemMessage(DWORD code)
{
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // On failure text stays null and n is 0, which leads to the plain "error N" below.
    std::wstring message(text ? text : L"", n);
    // FormatMessageW allocated this buffer, and the caller has to free it.
    LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    if (message.empty())
        return "error " + std::to_string(code);
    const int size = WideCharToMultiByte(CP_UTF8, 0, message.data(), static_cast<int>(message.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, message.data(), static_cast<int>(message.size()), utf8.data(), size, nullptr,
                        nullptr);
    return utf8;
}
#endif

}  // namespace

void ClearErrors()
{
    // Successful calls need not reset errno, so an old code could otherwise be reported for a new
    // failure.
    errno = 0;
#ifdef _WIN32
    _doserrno = 0;
#endif
}

std::string LastErrorText()
{
#ifdef _WIN32
    // The C runtime keeps the system's own code beside errno.
    if (const unsigned long code = _doserrno)
        return SystemMessage(code);
#endif
    return std::strerror(errno);
}

UniqueFile OpenFile(const std::string& utf8Path, const char* mode, std::string& error)
{
    ClearErrors();
#ifdef _WIN32
    UniqueFile file(_wfopen(Wide(utf8Path).c_str(), Wide(mode).c_str()));
#else
    UniqueFile file(std::fopen(utf8Path.c_str(), mode));
#endif
    if (!file)
        error = LastErrorText();
    return file;
}

bool WriteWholeFile(const std::string& utf8Path, const std::string& text, std::string& error)
{
    // Binary mode keeps Windows from turning each line feed into a carriage return and line feed.
    UniqueFile file = OpenFile(utf8Path, "wb", error);
    if (!file)
        return false;
    ClearErrors();
    // fwrite may only fill the buffer; the flush brings out errors such as a full disk while they
    // can still be reported.
    const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size() &&
                         std::fflush(file.get()) == 0;
    if (!written)
        error = LastErrorText();
    // release gives up ownership, so the file is not closed a second time by UniqueFile. It is
    // closed here after a failed write too.
    const bool closed = std::fclose(file.release()) == 0;
    // After a failed write the first error is kept, as it tells the cause.
    if (written && !closed)
        error = LastErrorText();
    return written && closed;
}

}  // namespace runner
