// What a run runs with and on, for its report: the program's version and
// commit, the driver library as it was loaded (its file, version, size and
// SHA-256), the machine's name and its operating system.
#pragma once

#include "DeviceLibrary.h"
#include "RunFigures.h"

#include <string>

namespace runner {

/// The setup of this run, with library's driver.
Setup ThisSetup(const streamtest::DeviceLibrary& library);

/// A file's version from its version resource ("2.1.0.7"); empty without
/// one, and always on systems without version resources.
std::string FileVersionOf(const std::string& utf8Path);

/// The SHA-256 of a file's bytes, in lower-case hexadecimal, and its size;
/// false when it cannot be read.
bool HashFile(const std::string& utf8Path, std::string& sha256, std::uint64_t& size);

}  // namespace runner
