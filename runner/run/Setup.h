// What a run runs with and on, for its report: the program's version and
// commit, the driver library as it was loaded (its file, version, size and
// SHA-256), the machine's name, processor and operating system.
#pragma once

#include "DeviceLibrary.h"
#include "RunFigures.h"

namespace runner {

/// The setup of this run, with library's driver.
Setup ThisSetup(const streamtest::DeviceLibrary& library);

}  // namespace runner
