// The fault guard in a program that is not position-independent: the
// library's functions, taken by address, are the program's own PLT entries,
// and the guard must still find the library's code to arm for it.
#include "LibraryGuard.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>

namespace {

int InTheProgram()
{
    return 0;
}

}  // namespace

TEST(GuardInAProgramNotPositionIndependent, StillTakesTheLibrarysFault)
{
    const streamtest::DeviceLibrary table{
#define NOPIE_SLOT(name) .name = &::name,
        TRESKO_FUNCTIONS(NOPIE_SLOT)
#undef NOPIE_SLOT
    };
    Dl_info program{}, function{};
    ASSERT_TRUE(dladdr(reinterpret_cast<void*>(&InTheProgram), &program));
    ASSERT_TRUE(dladdr(reinterpret_cast<void*>(table.DIO_StreamFrame), &function));
    ASSERT_EQ(function.dli_fbase, program.dli_fbase) << "the table holds the program's PLT entries";

    const streamtest::DeviceLibrary& guarded = library_guard::Guarded(table);
    setenv("STANDIN_DRIVER", "fault", 1);
    std::uint32_t counter = 0;
    try {
        guarded.DIO_StreamFrame(0, 0, nullptr, &counter);
        ADD_FAILURE() << "no fault";
    } catch (const library_guard::LibraryFault& fault) {
        EXPECT_EQ(fault.Fault().module, "libstandin.so");
        EXPECT_EQ(fault.Fault().call, tresko::Function::DIO_StreamFrame);
    }
    unsetenv("STANDIN_DRIVER");
}
