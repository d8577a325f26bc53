#include "Files.h"

#include "Text.h"

#include <array>
#include <cerrno>
#include <filesystem>
#include <cstring>

#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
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

void SetBinary([[maybe_unused]] std::FILE* stream)
{
#ifdef _WIN32
    _setmode(_fileno(stream), _O_BINARY);
#endif
}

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

namespace {

std::filesystem::path PathOf(const std::string& utf8Path)
{
    return std::filesystem::path(std::u8string(utf8Path.begin(), utf8Path.end()));
}

}  // namespace

bool SameFile(const std::string& utf8First, const std::string& utf8Second)
{
    std::error_code failed;
    const std::filesystem::path first = PathOf(utf8First), second = PathOf(utf8Second);
    if (std::filesystem::exists(first, failed) && std::filesystem::exists(second, failed))
        return std::filesystem::equivalent(first, second, failed);
    const auto a = std::filesystem::weakly_canonical(first, failed);
    const auto b = std::filesystem::weakly_canonical(second, failed);
    return !failed && a == b;
}

bool CanWrite(const std::string& utf8Path, std::string& error)
{
    std::error_code failed;
    const bool there = std::filesystem::exists(PathOf(utf8Path), failed);
    UniqueFile file = OpenFile(utf8Path, "ab", error);
    if (!file)
        return false;
    file.reset();
    if (!there)
        std::filesystem::remove(PathOf(utf8Path), failed);
    return true;
}

bool WriteOutput(const std::string& utf8Path, const std::string& text, std::string& error)
{
    if (utf8Path != "-")
        return WriteWholeFile(utf8Path, text, error);
    ClearErrors();
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
    if (!written)
        error = LastErrorText();
    return written;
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

bool ReadInPieces(const std::string& utf8Path, std::uint64_t& size,
                  const std::function<bool(const unsigned char*, std::size_t)>& add)
{
    std::string error;
    UniqueFile file = OpenFile(utf8Path, "rb", error);
    if (!file)
        return false;
    size = 0;
    std::array<unsigned char, 65536> piece;
    for (std::size_t n; (n = std::fread(piece.data(), 1, piece.size(), file.get())) > 0;) {
        if (!add(piece.data(), n))
            return false;
        size += n;
    }
    return !std::ferror(file.get());
}

std::string HexOf(const unsigned char* bytes, std::size_t size)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

}  // namespace runner
