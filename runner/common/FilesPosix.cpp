// Files named by UTF-8 paths on POSIX systems, whose paths are bytes.
#include "Files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace runner {

namespace {

// As many links in a row as the kernel follows before it gives up (ELOOP).
constexpr int kMostLinks = 40;

}  // namespace

void SetBinary(std::FILE*) {}

void ClearErrors()
{
    errno = 0;
}

std::string LastErrorText()
{
    return std::strerror(errno);
}

UniqueFile OpenFile(const std::string& utf8Path, const char* mode, std::string& error)
{
    ClearErrors();
    UniqueFile file(std::fopen(utf8Path.c_str(), mode));
    if (!file)
        error = LastErrorText();
    return file;
}

UniqueFile OpenRegularFile(const std::string& utf8Path, std::string& error)
{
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
    if (fstat(fd, &status) != 0 || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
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
    struct stat status {};
    if (stat(utf8Path.c_str(), &status) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

std::optional<FilePlace> PlaceOf(const std::string& utf8Path)
{
    namespace fs = std::filesystem;
    fs::path path(utf8Path);
    std::error_code failed;
    // What is written through a symbolic link goes to its target, also to
    // one that is not there yet.
    for (int links = 0; links < kMostLinks && fs::is_symlink(fs::symlink_status(path, failed)); ++links) {
        const fs::path target = fs::read_symlink(path, failed);
        if (failed)
            break;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..")
        return std::nullopt;
    const auto folder = IdentityOf(path.has_parent_path() ? path.parent_path().string() : std::string("."));
    if (!folder)
        return std::nullopt;
    return FilePlace{*folder, name.string()};
}

bool SameName(const std::string& utf8First, const std::string& utf8Second)
{
    return utf8First == utf8Second;
}

}  // namespace runner
