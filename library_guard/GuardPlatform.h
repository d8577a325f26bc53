// What each platform's guard provides to the shared part: arming it for a
// library, and one guarded call.
#pragma once

#include "LibraryGuard.h"

#include <cstdint>

namespace library_guard::platform {

/// The guarded call: runs thunk(context) and gives its result, or throws
/// LibraryFault naming call when the library faulted inside it.
std::uint32_t Call(tresko::Function call, std::uint64_t (*thunk)(void*), void* context);

/// Made ready for the functions of library before its first guarded call.
void Arm(const streamtest::DeviceLibrary& library);

}  // namespace library_guard::platform
