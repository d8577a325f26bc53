// What a run learns of the machine it runs on, and of the driver's file,
// from the operating system: one source file for Windows, one for POSIX
// systems.
#pragma once

#include "RunFigures.h"

#include <cstdint>
#include <optional>
#include <string>

namespace runner {

/// The machine's name on the network; empty when not known.
std::string HostName();

/// The operating system's name and version ("Windows 10.0 (build 19045)",
/// "Debian GNU/Linux 12 (bookworm), Linux 6.1.0").
std::string SystemName();

/// The processor's model ("AMD EPYC 7B13"); empty when not known.
std::string CpuModel();

/// Processor time so far: the whole machine's (all processors together)
/// and this program's own, in seconds.
struct CpuTimes {
    double busy = 0;
    double total = 0;
    double own = 0;
};

/// The processor times now; none where the system does not tell them.
std::optional<CpuTimes> ReadCpuTimes();

/// A file's version from its version resource ("2.1.0.7"); empty without
/// one, and always on systems without version resources.
std::string FileVersionOf(const std::string& utf8Path);

/// The SHA-256 of a file's bytes, in lower-case hexadecimal, and its size;
/// false when it cannot be read.
bool HashFile(const std::string& utf8Path, std::string& sha256, std::uint64_t& size);

/// A file's full path, links resolved where the system has them.
std::string FullPath(const std::string& utf8Path);

/// Forgets what a simulated library of another process said of its
/// scenario (its refusal, inherited in the environment); before the first
/// library call.
void ForgetScenarioRefusal();

/// What the simulated library this program loaded found wrong with its
/// scenario, when it refused it; none from any other library.
std::optional<std::string> ScenarioRefusal();

}  // namespace runner
