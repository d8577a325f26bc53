/*
 * Gathers the facts about program, machine and driver file into one Setup value, in a single call
 * that keeps no state.
 */
#include "Setup.h"

#include "LibraryGuard.h"
#include "System.h"
#include "Version.h"

#include <thread>

namespace runner {

Setup ThisSetup(const streamtest::DeviceLibrary& library)
{
    Setup setup;
    setup.version = streamtest::kVersion;
    setup.commit = streamtest::kCommit;
    setup.host = HostName();
    setup.system = SystemName();
    setup.cpu = CpuModel();
    // The standard library gives 0 here when the count is not known.
    setup.logicalCores = std::thread::hardware_concurrency();
    const std::string path = FullPath(library_guard::LibraryFile(library));
    // Filled on the side and copied into setup only once the file is hashed, so a half-read driver
    // never shows up there.
    DriverFacts driver;
    if (!path.empty() && HashFile(path, driver.sha256, driver.size)) {
        driver.path = path;
        driver.fileVersion = FileVersionOf(path);
        setup.driver = driver;
    }
    return setup;
}

}  // namespace runner
