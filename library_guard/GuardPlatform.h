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
    /// Setting the state (fninit alone) costs several times reading it, and
    /// a driver seldom changes it: it is set only when it differs from the
    /// caller's or the x87 status word is not clear (flags raised, or
    /// values left on the stack, which move its top), and the x87 registers
    /// are marked empty (emms) either way. Both ways the state ends as
    /// fninit, fldcw and ldmxcsr leave it.
    void Restore() const
    {
        std::uint32_t nowMxcsr = 0;
        std::uint16_t nowX87 = 0, status = 0;
        __asm__ volatile("stmxcsr %0\n\tfnstcw %1\n\tfnstsw %2\n\temms"
                         : "=m"(nowMxcsr), "=m"(nowX87), "=m"(status));
        if (nowMxcsr != mxcsr || nowX87 != x87 || status != 0)
            __asm__ volatile("fninit\n\tfldcw %0\n\tldmxcsr %1" : : "m"(x87), "m"(mxcsr));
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
