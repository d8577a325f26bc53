// The terminal the runner writes to, as each kind of system has it: one
// source file for Windows, one for POSIX systems.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace runner {

/// Whether a stream is a terminal (on Windows, a console).
bool IsTerminal(std::FILE* stream);

/// Columns of the terminal standard error writes to; 80 when not known.
std::size_t TerminalColumns();

/// Writes a line to a stream that is a console window in UTF-16, as such a
/// console shows text whatever its code page; false, writing nothing, for
/// any other stream (and on systems whose terminals take UTF-8).
bool WriteToConsoleWindow(std::FILE* stream, std::u16string_view line);

}  // namespace runner
