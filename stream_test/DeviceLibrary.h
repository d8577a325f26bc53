// The seven driver-library functions a pass calls, as a replaceable table.
#pragma once

#include "TreskoFunctions.h"

namespace streamtest {

/// The driver library's functions, with the library's own names and
/// signatures. Imported() gives the functions bound from TRESKO at load
/// time; tests and tools may hand a pass a table of their own, filled by
/// name (designated initializers), so that no slot can take another's place.
struct DeviceLibrary {
#define STREAMTEST_SLOT(name) decltype(&::name) name;
    TRESKO_FUNCTIONS(STREAMTEST_SLOT)
#undef STREAMTEST_SLOT

    /// The functions of the TRESKO library the program was linked against.
    static const DeviceLibrary& Imported();
};

}  // namespace streamtest
