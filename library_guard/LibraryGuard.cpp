#include "LibraryGuard.h"

#include "GuardPlatform.h"
#include "Printf.h"

#include <cinttypes>
#include <type_traits>
#include <utility>

namespace library_guard {

namespace {

std::string Hex16(std::uint64_t value)
{
    return streamtest::Printf("%016" PRIX64, value);
}

std::string LowerFirst(std::string text)
{
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

std::string Sentence(const LibraryFault::Details& d)
{
    std::string text = d.fault + " at address " + Hex16(d.address) + " in module '" + d.module + "' during " +
                       std::string(tresko::Name(d.call)) + ".";
    if (d.access) {
        const char* what = *d.access == LibraryFault::Access::Read    ? " Read"
                           : *d.access == LibraryFault::Access::Write ? " Write"
                                                                      : " Execution";
        text += what + std::string(" of address ") + Hex16(d.accessAddress) + ".";
    }
    return text;
}

// The table the guarded functions call through.
const streamtest::DeviceLibrary* target = nullptr;

// A guarded stand-in for one slot of the table, calling the target's.
template <typename Signature>
struct GuardedSlot;

template <typename... Args>
struct GuardedSlot<std::uint32_t (*)(Args...)> {
    template <std::uint32_t (*streamtest::DeviceLibrary::*Slot)(Args...), tresko::Function Which>
    static std::uint32_t Call(Args... args)
    {
        auto call = [&] { return std::uint64_t{(target->*Slot)(args...)}; };
        struct Thunk {
            static std::uint64_t Run(void* context) { return (*static_cast<decltype(call)*>(context))(); }
        };
        return platform::Call(Which, &Thunk::Run, &call);
    }
};

const streamtest::DeviceLibrary kGuarded{
#define LIBRARY_GUARD_SLOT(name) \
    .name = &GuardedSlot<decltype(streamtest::DeviceLibrary::name)>::Call<&streamtest::DeviceLibrary::name, \
                                                                          tresko::Function::name>,
    TRESKO_FUNCTIONS(LIBRARY_GUARD_SLOT)
#undef LIBRARY_GUARD_SLOT
};

}  // namespace

LibraryFault::LibraryFault(Details details) : std::runtime_error(Sentence(details)), details_(std::move(details)) {}

std::string LibraryFault::Brief() const
{
    return LowerFirst(details_.fault) + " (" + details_.code + ") at " + details_.module +
           streamtest::Printf("+0x%" PRIx64, details_.offset);
}

const streamtest::DeviceLibrary& Guarded(const streamtest::DeviceLibrary& library)
{
    target = &library;
    platform::Arm(library);
    return kGuarded;
}

}  // namespace library_guard
