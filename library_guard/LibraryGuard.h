// Library calls that survive a fault inside the library: an access violation
// (SIGSEGV elsewhere), or an exception the library raises, in a driver call
// comes back to the caller as a LibraryFault thrown at the place of the
// call, so that a pass ends the way it ends for any other failure, with
// every object of its own destroyed.
#pragma once

#include "DeviceLibrary.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace library_guard {

/// A fault raised inside the library and not handled there.
class LibraryFault : public std::runtime_error {
public:
    enum class Access { Read, Write, Execute };

    struct Details {
        /// The call under way; none for a fault on a thread of the
        /// library's own while no call was under way.
        std::optional<tresko::Function> call;
        std::string fault;  ///< e.g. "Access violation", "C++ exception", "Segmentation fault"
        std::string code;   ///< e.g. "C0000005", "E06D7363", "SIGSEGV"
        /// The library's module, and the offset in it of the innermost
        /// frame of the library's own: where the fault happened, or the
        /// call into the system code that faulted or raised it.
        std::string module;
        std::uint64_t offset = 0;
        std::uint64_t address = 0;  ///< of the faulting (or raising) instruction
        /// The module holding that instruction, when it is not the library.
        std::string faultModule;
        /// An exception the library raised, not a fault of the processor.
        bool raised = false;
        std::optional<Access> access;
        std::uint64_t accessAddress = 0;  ///< the address read, written or executed
        /// A thread of the library's own, not the one that called it.
        std::optional<std::uint64_t> thread;
    };

    /// what(): "Access violation at address 00007FF81234ABCD in module
    /// 'TRESKO.dll' during DIO_StreamFrame. Write of address
    /// 0000000000000000."
    explicit LibraryFault(Details details);

    const Details& Fault() const { return details_; }
    /// "access violation (C0000005) at TRESKO.dll+0x1234"
    std::string Brief() const;

private:
    Details details_;
};

/// The functions of library, each called inside a guard: a fault that the
/// library raises in a call and does not handle itself ends the call with a
/// LibraryFault. The floating-point control state is the caller's again
/// after every call, however the library left it; on Linux, after a fault,
/// so is the signal mask the calling thread had at its first guarded call.
///
/// A fault is the library's only when it happens in the library's code, or
/// in system code the library called, with no frame of this program between
/// it and the library: a fault in this program's own code (say, in a window
/// procedure that a driver's message loop calls) is never taken for the
/// library's and ends the program as before. On Linux only a fault whose
/// instruction lies in the library itself is taken, since a signal handler
/// may not safely jump out of code of the C library that a fault
/// interrupted; any other fault goes to the handler that was there before.
///
/// One library at a time: the table's functions reach it through the last
/// one given. Each thread's calls are guarded on their own.
const streamtest::DeviceLibrary& Guarded(const streamtest::DeviceLibrary& library);

/// The file of the module that holds the library's functions, as it was
/// loaded (UTF-8); empty when they are this program's own.
std::string LibraryFile(const streamtest::DeviceLibrary& library);

/// Told of a fault on a thread of the library's own (one it started), which
/// no call can take back: on a thread of the guard's own, once; it is
/// expected to end the program. The faulting thread waits meanwhile. Without
/// one, such a fault ends the program as it would without a guard.
///
/// Such a fault is caught from now on. The guard's thread starts now, or
/// when asked to at StartTellingThreadFaults(), and a fault caught before
/// then waits for it: a program can make its window first (under Wine a
/// thread starting beside it made the window 5 ms slower to make).
enum class TellingThread { StartsNow, StartsWhenAsked };
void OnLibraryThreadFault(std::function<void(const LibraryFault&)> handler,
                          TellingThread start = TellingThread::StartsNow);
/// Starts the thread that tells of a fault on a thread of the library's
/// own, if it has not started.
void StartTellingThreadFaults();

}  // namespace library_guard
