// Files named by UTF-8 paths on Windows, whose paths are UTF-16, with the
// system's own words for what fails.
#include "Files.h"

#include "Text.h"
#include "TextWindows.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace runner {

namespace {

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

}  // namespace

void SetBinary(std::FILE* stream)
{
    _setmode(_fileno(stream), _O_BINARY);
}

void ClearErrors()
{
    errno = 0;
    _doserrno = 0;
}

std::string LastErrorText()
{
    // The C runtime keeps the system's own code beside errno.
    if (const unsigned long code = _doserrno)
        return SystemMessage(code);
    return std::strerror(errno);
}

UniqueFile OpenFile(const std::string& utf8Path, const char* mode, std::string& error)
{
    ClearErrors();
    UniqueFile file(_wfopen(streamtest::Utf8ToWide(utf8Path).c_str(), streamtest::Utf8ToWide(mode).c_str()));
    if (!file)
        error = LastErrorText();
    return file;
}

UniqueFile OpenRegularFile(const std::string& utf8Path, std::string& error)
{
    UniqueFile file = OpenFile(utf8Path, "rb", error);
    struct _stat64 status {};
    if (!file) {
        // Windows refuses to open a folder as a file, with words of its own.
        if (_wstat64(streamtest::Utf8ToWide(utf8Path).c_str(), &status) == 0 && (status.st_mode & S_IFMT) == S_IFDIR)
            error = "it is a folder";
        return file;
    }
    if (_fstat64(_fileno(file.get()), &status) != 0) {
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

std::optional<FileIdentity> IdentityOf(const std::string& utf8Path)
{
    // A folder opens only with backup semantics; nothing is read or locked.
    const HANDLE handle = CreateFileW(streamtest::Utf8ToWide(utf8Path).c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(handle, &information) != 0;
    CloseHandle(handle);
    if (!known)
        return std::nullopt;
    return FileIdentity{information.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

std::optional<FilePlace> PlaceOf(const std::string& utf8Path)
{
    // The path as Windows makes it whole: its own folder, its separators,
    // "." and ".." gone, and the trailing dots and spaces it drops from a
    // name.
    const std::wstring path = streamtest::Utf8ToWide(utf8Path);
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0)
        return std::nullopt;
    std::wstring full(size, L'\0');
    wchar_t* name = nullptr;
    const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), &name);
    if (length == 0 || length >= size || !name || *name == L'\0')
        return std::nullopt;
    const auto folder = IdentityOf(streamtest::WideToUtf8(std::wstring(full.data(), name)));
    if (!folder)
        return std::nullopt;
    return FilePlace{*folder, streamtest::WideToUtf8(name)};
}

bool SameName(const std::string& utf8First, const std::string& utf8Second)
{
    // The system's own table of upper case, which NTFS names are compared by.
    const std::wstring first = streamtest::Utf8ToWide(utf8First), second = streamtest::Utf8ToWide(utf8Second);
    return CompareStringOrdinal(first.c_str(), static_cast<int>(first.size()), second.c_str(),
                                static_cast<int>(second.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace runner
