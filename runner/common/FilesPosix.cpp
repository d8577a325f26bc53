// Files named by UTF-8 paths on POSIX systems, whose paths are bytes.
#include "Files.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace runner {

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

}  // namespace runner
