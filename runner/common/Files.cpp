#include "Files.h"

#include <array>
#include <filesystem>

namespace runner {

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
    // Made absolute first: a relative path none of whose folders is there
    // ("r.json") stays relative, and would differ from "./r.json".
    const auto a = std::filesystem::weakly_canonical(std::filesystem::absolute(first, failed), failed);
    if (failed)
        return false;
    const auto b = std::filesystem::weakly_canonical(std::filesystem::absolute(second, failed), failed);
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
