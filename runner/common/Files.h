// Files the runner writes and reads, named by UTF-8 paths whatever the
// system's code page, with the system's own words when that fails.
#pragma once

#include <compare>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace runner {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

/// Opens a file ("rb" or "wb"); null when it cannot be, with the reason in
/// error.
UniqueFile OpenFile(const std::string& utf8Path, const char* mode, std::string& error);

/// Reads a file in pieces, handing each to add, and counts its bytes;
/// false when it cannot be read whole or add says to stop.
bool ReadInPieces(const std::string& utf8Path, std::uint64_t& size,
                  const std::function<bool(const unsigned char*, std::size_t)>& add);

/// Bytes in lower-case hexadecimal, as a file's digest is shown.
std::string HexOf(const unsigned char* bytes, std::size_t size);

/// Opens a file to read that must be a regular file: not a folder, a
/// device or a pipe; null when it is not one or cannot be opened, with the
/// reason in error.
UniqueFile OpenRegularFile(const std::string& utf8Path, std::string& error);

/// Whether two paths name the same file, however each is spelled (./x, x,
/// an absolute path, ../dir/x, a path through a linked folder) and whether
/// or not the file is there yet: the same file when both are there, else
/// the same name in the same folder, the folder known by its identity.
bool SameFile(const std::string& utf8First, const std::string& utf8Second);

/// What the system knows a file or a folder by, whatever path names it: its
/// device and inode on POSIX, its volume's serial number and its file index
/// on Windows.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

/// The identity of the file or folder a path names, through any symbolic
/// link; none when nothing is there.
std::optional<FileIdentity> IdentityOf(const std::string& utf8Path);

/// Where a path puts a file, there or not yet: the folder's identity and
/// the file's name in it, as the system makes it of the path (through a
/// symbolic link to its target on POSIX; on Windows without the trailing
/// dots and spaces that Windows drops). None when the path names no file in
/// a folder that is there.
struct FilePlace {
    FileIdentity folder;
    std::string name;  ///< UTF-8
};
std::optional<FilePlace> PlaceOf(const std::string& utf8Path);

/// Whether two names in one folder name one file, as the system compares
/// them: byte for byte on POSIX, without regard to case on Windows (as NTFS
/// compares them).
bool SameName(const std::string& utf8First, const std::string& utf8Second);

/// Whether a file is there and begins as this program's reports do, with
/// their run record.
bool StartsAsAReport(const std::string& utf8Path);

/// Whether a file can be written, without changing it: one that is there is
/// opened for appending; one that is not is made and removed again.
bool CanWrite(const std::string& utf8Path, std::string& error);

/// Reads or writes a standard stream as bytes (on Windows, where text mode
/// would change line ends).
void SetBinary(std::FILE* stream);

/// Forgets the last error, before a call whose failure is to be told.
void ClearErrors();

/// The system's words for the error of the last failed file or I/O call,
/// e.g. "No space left on device".
std::string LastErrorText();

/// Writes text to a file, closes it and says whether all of it reached the
/// file; the reason otherwise.
bool WriteWholeFile(const std::string& utf8Path, const std::string& text, std::string& error);

/// The same for an output named on the command line: "-" is standard
/// output.
bool WriteOutput(const std::string& utf8Path, const std::string& text, std::string& error);

}  // namespace runner
