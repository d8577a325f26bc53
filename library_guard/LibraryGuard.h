// Library calls that survive a fault inside the library: an access violation
// (SIGSEGV elsewhere) raised in a driver call comes back to the caller as a
// LibraryFault thrown at the place of the call, so that a pass ends the way
// it ends for any other failure, with every object of its own destroyed.
#pragma once

#include "DeviceLibrary.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace library_guard {

/// A fault raised inside a library call and not handled there.
class LibraryFault : public std::runtime_error {
public:
    enum class Access { Read, Write, Execute };

    struct Details {
        tresko::Function call = tresko::Function::ResolveDeviceIndex;
        std::string fault;         ///< e.g. "Access violation", "Segmentation fault"
        std::string code;          ///< e.g. "C0000005", "SIGSEGV"
        std::string module;        ///< file name of the module the fault was raised in
        std::uint64_t address = 0; ///< of the faulting instruction
        std::uint64_t offset = 0;  ///< of the faulting instruction in its module
        std::optional<Access> access;
        std::uint64_t accessAddress = 0;  ///< the address read, written or executed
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
/// LibraryFault. A fault in this program's own code (say, in a window
/// procedure that a driver's message loop calls) is never taken for the
/// library's: it ends the program as before. On Windows any fault that
/// reaches the call unhandled, in the library or in what it called, is
/// caught; elsewhere only a fault whose instruction lies in the library
/// itself is, since a signal handler may not safely return into code of the
/// C library that a fault interrupted.
///
/// One library at a time, called from one thread: the table's functions
/// reach it through the last one given.
const streamtest::DeviceLibrary& Guarded(const streamtest::DeviceLibrary& library);

}  // namespace library_guard
