#include "Files.h"

#include <array>
#include <filesystem>

namespace runner {

namespace {

std::filesystem::path PathOf(const std::string& utf8Path)
{
    // A path made from char8_t text is read as UTF-8; plain char text would go through the code
    // page on Windows.
    return std::filesystem::path(std::u8string(utf8Path.begin(), utf8Path.end()));
}

}  // namespace

bool SameFile(const std::string& utf8First, const std::string& utf8Second)
{
    // Both there: one file, whatever names it (a link, a name in another
    // case).
    const auto first = IdentityOf(utf8First), second = IdentityOf(utf8Second);
    if (first && second)
        return *first == *second;
    // One not there yet: the file it will be is the name in its folder.
    const auto here = PlaceOf(utf8First), there = PlaceOf(utf8Second);
    if (here && there)
        return here->folder == there->folder && SameName(here->name, there->name);
    // A folder that is not there (which no output can be written to): the
    // paths as they read, made whole.
    std::error_code failed;
    const auto a = std::filesystem::absolute(PathOf(utf8First), failed).lexically_normal();
    const auto b = std::filesystem::absolute(PathOf(utf8Second), failed).lexically_normal();
    return a == b;
}

bool StartsAsAReport(const std::string& utf8Path)
{
    static constexpr char kRunRecord[] = R"({"type":"run")";
    std::string error;
    const UniqueFile file = OpenRegularFile(utf8Path, error);
    if (!file)
        return false;
    char start[sizeof kRunRecord - 1] = {};
    return std::fread(start, 1, sizeof start, file.get()) == sizeof start &&
           std::equal(start, start + sizeof start, kRunRecord);
}

bool CanWrite(const std::string& utf8Path, std::string& error)
{
    std::error_code failed;
    const bool there = std::filesystem::exists(PathOf(utf8Path), failed);
    UniqueFile file = OpenFile(utf8Path, "ab", error);
    if (!file)
        return false;
    file.reset();
    if (!there) {
        // Made through a symbolic link, the file made is the link's target:
        // that goes, and the link stays.
        const auto made = std::filesystem::canonical(PathOf(utf8Path), failed);
        std::filesystem::remove(failed ? PathOf(utf8Path) : made, failed);
    }
    return true;
}

bool WriteOutput(const std::string& utf8Path, const std::string& text, std::string& error)
{
    if (utf8Path != "-")
        return WriteWholeFile(utf8Path, text, error);
    ClearErrors();
    // The flush belongs to the test: fwrite may only fill the buffer, and a full disk then shows
    // when it is emptied.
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
    // release() gives up ownership, so the file is not closed twice. It is closed even after a
    // failed write, whose reason is then kept.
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
    // fread gives 0 both at the end and on an error; ferror below tells them apart.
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
        // High half first: the byte 0xAF gives "af".
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

}  // namespace runner
