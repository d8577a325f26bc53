#include "Files.h"

#include "Text.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace runner {

namespace {

#ifdef _WIN32
// The system's message for a Windows error code, in UTF-8, without the line
// break it ends with.
std::string SystemMessage(DWORD code)
{
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message(text ? text : L"", n);
    LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    if (message.empty())
        return "error " + std::to_string(code);
    return streamtest::WideToUtf8(message);
}
#endif

}  // namespace

void ClearErrors()
{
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
    UniqueFile file(_wfopen(streamtest::Utf8ToWide(utf8Path).c_str(), streamtest::Utf8ToWide(mode).c_str()));
#else
    UniqueFile file(std::fopen(utf8Path.c_str(), mode));
#endif
    if (!file)
        error = LastErrorText();
    return file;
}

UniqueFile OpenRegularFile(const std::string& utf8Path, std::string& error)
{
#ifdef _WIN32
    UniqueFile file = OpenFile(utf8Path, "rb", error);
    struct _stat64 status {};
    if (!file) {
        // Windows refuses to open a folder as a file, with words of its own.
        if (_wstat64(streamtest::Utf8ToWide(utf8Path).c_str(), &status) == 0 && (status.st_mode & S_IFMT) == S_IFDIR)
            error = "it is a folder";
        return file;
    }
    const bool known = _fstat64(_fileno(file.get()), &status) == 0;
#else
    // Opened without waiting, so that a pipe with no writer cannot hang the
    // reader; asked of the file opened, so that none can be swapped in.
    ClearErrors();
    const int fd = open(utf8Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = LastErrorText();
        return nullptr;
    }
    UniqueFile file(fdopen(fd, "rb"));
    if (!file) {
        error = LastErrorText();
        close(fd);
        return nullptr;
    }
    struct stat status {};
    const bool known = fstat(fd, &status) == 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0;
#endif
    if (!known) {
        error = LastErrorText();
        return nullptr;
    }
    if ((status.st_mode & S_IFMT) == S_IFDIR) {
        error = "it is a folder";
        return nullptr;
    }
    if ((status.st_mode & S_IFMT) != S_IFREG) {
        error = "it is not a regular file (a device or a pipe)";
        return nullptr;
    }
    return file;
}

bool WriteWholeFile(const std::string& utf8Path, const std::string& text, std::string& error)
{
    UniqueFile file = OpenFile(utf8Path, "wb", error);
    if (!file)
        return false;
    ClearErrors();
    const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size() &&
                         std::fflush(file.get()) == 0;
    if (!written)
        error = LastErrorText();
    const bool closed = std::fclose(file.release()) == 0;
    if (written && !closed)
        error = LastErrorText();
    return written && closed;
}

}  // namespace runner
