/*
 * Builds the table of linked driver functions once, on the first call, naming each slot after its
 * function.
 */
#include "DeviceLibrary.h"

namespace streamtest {

const DeviceLibrary& DeviceLibrary::Imported()
{
    static const DeviceLibrary imported{
#define STREAMTEST_IMPORTED(name) .name = &::name,
        TRESKO_FUNCTIONS(STREAMTEST_IMPORTED)
#undef STREAMTEST_IMPORTED
    };
    return imported;
}

}  // namespace streamtest
