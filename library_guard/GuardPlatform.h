// What each platform's guard provides to the shared part, and the
// floating-point state both give back after a call.
#pragma once

#include "LibraryGuard.h"

#include <cstdint>
#include <optional>

namespace library_guard {

/// The floating-point control state a caller keeps across a call under the
/// ABI (and x86-64 Windows does not give back after a fault): SSE's MXCSR
/// and the x87 control word. Restoring also clears the x87 stack and flags.
struct FloatingPointState {
#if defined(__x86_64__) || defined(_M_X64)
    std::uint32_t mxcsr = 0;
    std::uint16_t x87 = 0;

    static FloatingPointState Now()
    {
        FloatingPointState state;
        __asm__ volatile("stmxcsr %0\n\tfnstcw %1" : "=m"(state.mxcsr), "=m"(state.x87));
        return state;
    }
    /// Ends as fninit, fldcw and ldmxcsr leave it. fninit costs some 25 ns
    /// and is needed only where the status word is not clear (flags raised,
    /// or values left on the stack, which move its top); emms marks every
    /// x87 register empty (eight values bring the top back), and setting the
    /// control words costs less than reading them to compare.
    void Restore() const
    {
        std::uint16_t status = 0;
        __asm__ volatile("fnstsw %0" : "=m"(status));
        if (status != 0)
            __asm__ volatile("fninit");
        __asm__ volatile("emms\n\tfldcw %0\n\tldmxcsr %1" : : "m"(x87), "m"(mxcsr));
    }
#else
    static FloatingPointState Now() { return {}; }
    void Restore() const {}
#endif
};

namespace platform {

/// Made ready for the functions of library before its first guarded call.
void Arm(const streamtest::DeviceLibrary& library);

/// The file of the module holding the library's functions; empty when they
/// are this program's own.
std::string LibraryFile(const streamtest::DeviceLibrary& library);

/// The guarded call: runs thunk(context) and gives its result, or throws
/// LibraryFault naming call when the library faulted inside it.
std::uint32_t Call(tresko::Function call, std::uint64_t (*thunk)(void*), void* context);

/// While watching, a fault on a thread of the library's own is kept and told
/// (WaitForThreadFault returns), and that thread waits for good; otherwise
/// it goes where it would go without the guard.
void WatchThreadFaults(bool watching);
/// Waits until a thread of the library faulted, then gives the fault; or
/// until StopWaiting, then gives nothing.
std::optional<LibraryFault::Details> WaitForThreadFault();
void StopWaiting();

}  // namespace platform

}  // namespace library_guard
