// The fault guard against a stand-in driver built the way drivers are built
// (on Windows: Microsoft's ABI and structured exception handling, by clang
// and lld-link; on Linux: a shared object of its own): what it takes, what
// it leaves to the program, the fault it names and the state it gives back.
#include "LibraryGuard.h"
#include "Process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#include <signal.h>
#include <unistd.h>
#endif

using library_guard::LibraryFault;

namespace {

// The stand-in driver, loaded once, as a table of its functions.
struct StandIn {
    streamtest::DeviceLibrary table{};
    std::uintptr_t base = 0;
    std::uintptr_t size = 0;
    std::string module;
};

#ifdef _WIN32

const StandIn& Driver()
{
    static const StandIn driver = [] {
        StandIn s;
        const std::string path = process::ExecutableDir() + "\\..\\standin\\TRESKO.dll";
        const HMODULE module = LoadLibraryA(path.c_str());
        if (!module)
            throw std::runtime_error("cannot load " + path);
#define STANDIN_SLOT(name) \
    s.table.name = reinterpret_cast<decltype(s.table.name)>(reinterpret_cast<void*>(GetProcAddress(module, #name)));
        TRESKO_FUNCTIONS(STANDIN_SLOT)
#undef STANDIN_SLOT
        s.base = reinterpret_cast<std::uintptr_t>(module);
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(s.base);
        s.size = reinterpret_cast<const IMAGE_NT_HEADERS*>(s.base + static_cast<std::uintptr_t>(dos->e_lfanew))
                     ->OptionalHeader.SizeOfImage;
        s.module = "TRESKO.dll";
        return s;
    }();
    return driver;
}

void SetMode(const char* mode)
{
    SetEnvironmentVariableA("STANDIN_DRIVER", mode);
}

#else

int SizeOf(dl_phdr_info* info, std::size_t, void* data)
{
    auto* s = static_cast<StandIn*>(data);
    if (info->dlpi_addr != s->base)
        return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD)
            s->size = std::max<std::uintptr_t>(s->size, segment.p_vaddr + segment.p_memsz);
    }
    return 1;
}

const StandIn& Driver()
{
    static const StandIn driver = [] {
        StandIn s;
        const std::string path = process::ExecutableDir() + "/../standin/libstandin.so";
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            throw std::runtime_error("cannot load " + path);
#define STANDIN_SLOT(name) s.table.name = reinterpret_cast<decltype(s.table.name)>(dlsym(handle, #name));
        TRESKO_FUNCTIONS(STANDIN_SLOT)
#undef STANDIN_SLOT
        Dl_info info{};
        dladdr(reinterpret_cast<void*>(s.table.DIO_StreamFrame), &info);
        s.base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
        dl_iterate_phdr(&SizeOf, &s);
        s.module = "libstandin.so";
        return s;
    }();
    return driver;
}

void SetMode(const char* mode)
{
    setenv("STANDIN_DRIVER", mode, 1);
}

#endif

// The frame call, guarded, in a mode: the fault it ended in, if any.
std::optional<LibraryFault> Frame(const char* mode, const streamtest::DeviceLibrary& table = Driver().table)
{
    const streamtest::DeviceLibrary& guarded = library_guard::Guarded(table);
    SetMode(mode);
    std::uint32_t counter = 0;
    try {
        guarded.DIO_StreamFrame(0, 0, nullptr, &counter);
    } catch (const LibraryFault& fault) {
        SetMode("");
        return fault;
    }
    SetMode("");
    return std::nullopt;
}

struct FloatingPoint {
    std::uint32_t mxcsr = 0;
    std::uint16_t x87 = 0;
    static FloatingPoint Now()
    {
        FloatingPoint state;
        __asm__ volatile("stmxcsr %0\n\tfnstcw %1" : "=m"(state.mxcsr), "=m"(state.x87));
        return state;
    }
    void Set() const { __asm__ volatile("ldmxcsr %0\n\tfldcw %1" : : "m"(mxcsr), "m"(x87)); }
    // A caller's own settings that no system gives a thread or a signal
    // handler by default: flush to zero, and double precision for the x87.
    FloatingPoint Unusual() const { return {mxcsr | 0x8000u, static_cast<std::uint16_t>((x87 & ~0x0300u) | 0x0200u)}; }
    bool operator==(const FloatingPoint&) const = default;
};

// The x87 unit's status word and the tags of its registers, as its saved
// environment holds them (which then stays as it was).
struct X87Unit {
    std::uint16_t status = 0;
    std::uint16_t tags = 0;
    static X87Unit Now()
    {
        std::uint16_t environment[14] = {};
        __asm__ volatile("fnstenv %0\n\tfldenv %0" : "+m"(environment));
        return {environment[2], environment[4]};
    }
};

// A fault's record: the module and offset of the driver's frame it is named
// by, its base the driver's own.
void ExpectNamedByTheDriver(const LibraryFault& fault)
{
    const LibraryFault::Details& d = fault.Fault();
    EXPECT_EQ(d.module, Driver().module);
    EXPECT_LT(d.offset, Driver().size) << "the offset lies within the driver";
    EXPECT_EQ(d.call, tresko::Function::DIO_StreamFrame);
    if (d.faultModule.empty() && !d.raised) {
        EXPECT_EQ(d.address - d.offset, Driver().base) << "the offset is from the driver's base";
    }
}

struct GuardCase {
    const char* label;
    const char* mode;
    bool taken;              ///< the call ends in a LibraryFault
    const char* sentence;    ///< what() up to its first address; empty: not checked
    const char* faultModule; ///< the module that faulted, when not the driver's
    bool accessUnknown = false; ///< the system tells no address read or written
    /// Else the access and its address the sentence ends with; empty: not
    /// checked.
    const char* access = "";
    friend void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.label; }
};

class GuardedCall : public testing::TestWithParam<GuardCase> {};

}  // namespace

TEST_P(GuardedCall, TakesTheDriversFaultsNamesThemAndGivesTheStateBack)
{
    const GuardCase& c = GetParam();
    const FloatingPoint usual = FloatingPoint::Now();
    const FloatingPoint before = usual.Unusual();
    before.Set();
    const std::optional<LibraryFault> fault = Frame(c.mode);
    const FloatingPoint after = FloatingPoint::Now();
    const X87Unit x87 = X87Unit::Now();
    usual.Set();
    EXPECT_EQ(after, before) << "MXCSR and the x87 control word are the caller's again";
    EXPECT_EQ(x87.tags, 0xFFFF) << "no value is left on the x87 stack";
    EXPECT_EQ(x87.status, 0) << "the x87 stack's top is back and no flag is raised";
    // Our own arithmetic goes on as before: no division by zero traps, and
    // the x87's (long double) has its whole stack.
    volatile double zero = 0.0;
    EXPECT_GT(1.0 / zero, 1e308);
    volatile long double three = 3.0L;
    EXPECT_EQ(static_cast<double>(three * three + three), 12.0);

    ASSERT_EQ(fault.has_value(), c.taken) << (fault ? fault->what() : "no fault");
    if (!fault)
        return;
    ExpectNamedByTheDriver(*fault);
    const std::string what = fault->what();
    EXPECT_EQ(what.substr(0, std::string(c.sentence).size()), c.sentence) << what;
    EXPECT_EQ(fault->Fault().faultModule, c.faultModule) << what;
    if (c.accessUnknown) {
        EXPECT_FALSE(fault->Fault().access) << "no address read or written is made up: " << what;
    }
    if (*c.access) {
        EXPECT_TRUE(what.ends_with(c.access)) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, GuardedCall,
    testing::Values(
#ifdef _WIN32
        GuardCase{"ItsOwnExcept", "own-except", false, "", ""},
        GuardCase{"AFault", "finally", true, "Access violation at address", "", false,
                  "Write of address 0000000000000008."},
        GuardCase{"ARead", "read-fault", true, "Access violation at address", "", false,
                  "Read of address 0000000000000018."},
        GuardCase{"ASecondFaultWhileUnwinding", "fault-in-finally", true, "Access violation at address", ""},
        GuardCase{"AnExceptionItRaises", "raise", true, "Exception E0000001 raised by TRESKO.dll+0x", "kernelbase.dll",
                  true},
        // The C++ runtime's code alone does not make a C++ exception, nor its
        // magic with another code, nor both with fewer than the three
        // arguments every throw passes; and none has an address read or
        // written.
        GuardCase{"ACppThrow", "cxx-throw", true, "C++ exception (E06D7363) raised by TRESKO.dll+0x", "kernelbase.dll",
                  true},
        GuardCase{"TheCppCodeWithoutItsMagic", "raise-cxx-code", true, "Exception E06D7363 raised by TRESKO.dll+0x",
                  "kernelbase.dll", true},
        GuardCase{"TheMagicWithAnotherCode", "raise-magic", true, "Exception E0000002 raised by TRESKO.dll+0x",
                  "kernelbase.dll", true},
        GuardCase{"TheCppCodeAndMagicWithOneArgument", "cxx-code-short", true,
                  "Exception E06D7363 raised by TRESKO.dll+0x", "kernelbase.dll", true},
        GuardCase{"AFaultInSystemCodeItCalled", "system-fault", true, "Access violation at address", "ntdll.dll"},
#else
        GuardCase{"AFault", "fault", true, "Segmentation fault at address", ""},
        GuardCase{"ANonCanonicalAddress", "gp-fault", true, "General protection fault at address", "", true},
        GuardCase{"AFaultWithSignalsBlocked", "masked-fault", true, "Segmentation fault at address", ""},
#endif
        GuardCase{"HostileFloatingPointThenAFault", "fp-then-fault", true, "", ""},
        GuardCase{"HostileFloatingPointAndBack", "fp-and-return", false, "", ""},
        GuardCase{"X87ValuesLeftOnItsStack", "x87-left", false, "", ""},
        GuardCase{"X87StackLeftFullItsTopBack", "x87-full", false, "", ""},
        GuardCase{"X87FlagRaised", "x87-flags", false, "", ""}),
    [](const testing::TestParamInfo<GuardCase>& info) { return std::string(info.param.label); });

#ifdef _WIN32

// The driver's __finally blocks run while the guard unwinds its frames; a
// second fault there does not replace the first in what is told.
TEST(GuardedCall, RunsTheDriversFinallyBlocksAndKeepsTheFirstFault)
{
    const auto runs = reinterpret_cast<long (*)()>(
        reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(Driver().base), "StandIn_FinallyRuns")));
    ASSERT_TRUE(runs);
    const long before = runs();
    const std::optional<LibraryFault> first = Frame("finally");
    ASSERT_TRUE(first);
    EXPECT_EQ(runs(), before + 1);
    const std::optional<LibraryFault> second = Frame("fault-in-finally");
    ASSERT_TRUE(second);
    EXPECT_EQ(runs(), before + 2);
    EXPECT_EQ(second->Fault().accessAddress, 8u) << "the first fault's, not the __finally's at 16";
}

// A thread that calls the driver keeps room on its stack for the handler of
// a stack overflow in the driver, which walks and unwinds the driver's
// frames: the two pages 64-bit Windows keeps by default are too few. (Wine
// keeps only its stack's last pages however much a thread asks for, so
// there an overflow in a driver still ends the program.)
TEST(GuardedCall, KeepsRoomOnTheCallersStackForAnOverflowsHandler)
{
    ULONG kept = 0;
    std::thread([&] {
        Frame("");
        ULONG none = 0;
        SetThreadStackGuarantee(&none);
        kept = none;
    }).join();
    EXPECT_GE(kept, 32u * 1024) << "bytes kept for the handler";
}

namespace {

// Code in executable memory near the driver that jumps to one of its
// functions the way a link's thunks do.
class Thunks {
public:
    explicit Thunks(std::uintptr_t driver)
    {
        // A jump of 32 bits reaches 2 GB either way: above and below the
        // driver, a block of the system's allocation granularity at a time.
        const std::uintptr_t start = driver & ~std::uintptr_t{0xFFFF};
        for (std::uintptr_t away = 0x10000; away < 0x40000000 && !code_; away += 0x10000) {
            for (const std::uintptr_t at : {start + away, start - away}) {
                if (!code_)
                    code_ = static_cast<std::uint8_t*>(VirtualAlloc(reinterpret_cast<void*>(at), 4096,
                                                                    MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE));
            }
        }
        if (!code_)
            throw std::runtime_error("no memory within reach of the driver for the jumps");
    }
    ~Thunks() { VirtualFree(code_, 0, MEM_RELEASE); }
    Thunks(const Thunks&) = delete;
    Thunks& operator=(const Thunks&) = delete;

    /// jmp [rip+0] with the target's address after it: how a program that
    /// imports a function without dllimport reaches it.
    const void* ImportJump(const void* target)
    {
        std::uint8_t* at = Next(14);
        const std::uint8_t jump[6] = {0xFF, 0x25, 0, 0, 0, 0};
        std::memcpy(at, jump, sizeof jump);
        std::memcpy(at + 6, &target, sizeof target);
        return at;
    }
    /// Code as given.
    const void* Code(const std::uint8_t* bytes, std::size_t size)
    {
        std::uint8_t* at = Next(size);
        std::memcpy(at, bytes, size);
        return at;
    }
    /// jmp rel32: how an incremental link reaches a function.
    const void* RelativeJump(const void* target)
    {
        std::uint8_t* at = Next(5);
        const auto displacement =
            static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(target) - reinterpret_cast<std::intptr_t>(at + 5));
        at[0] = 0xE9;
        std::memcpy(at + 1, &displacement, sizeof displacement);
        return at;
    }

private:
    std::uint8_t* Next(std::size_t size)
    {
        std::uint8_t* at = code_ + used_;
        used_ += (size + 15) & ~std::size_t{15};
        return at;
    }
    std::uint8_t* code_ = nullptr;
    std::size_t used_ = 0;
};

struct JumpCase {
    const char* label;
    const void* (*jump)(Thunks&, const void* function);
    friend void PrintTo(const JumpCase& c, std::ostream* os) { *os << c.label; }
};

class ThroughAJump : public testing::TestWithParam<JumpCase> {};

}  // namespace

// The table's frame function reached through jumps: the guard still finds
// the driver they land in, and takes its fault.
TEST_P(ThroughAJump, TheGuardFindsTheDriverAndTakesItsFault)
{
    Thunks thunks(Driver().base);
    streamtest::DeviceLibrary table = Driver().table;
    table.DIO_StreamFrame = reinterpret_cast<decltype(table.DIO_StreamFrame)>(
        const_cast<void*>(GetParam().jump(thunks, reinterpret_cast<const void*>(Driver().table.DIO_StreamFrame))));
    const std::string file = library_guard::LibraryFile(table);
    ASSERT_GE(file.size(), Driver().module.size()) << "no driver found through the jump";
    EXPECT_EQ(file.substr(file.size() - Driver().module.size()), Driver().module);

    const std::optional<LibraryFault> fault = Frame("finally", table);
    library_guard::Guarded(Driver().table);
    ASSERT_TRUE(fault);
    ExpectNamedByTheDriver(*fault);
}

// Code that is no jump, in no module, or the program's own: no driver's.
TEST(GuardedCall, FindsNoDriverForCodeInNoModuleOrInTheProgram)
{
    Thunks code(Driver().base);
    // and rax, imm32: first bytes a function may have that no jump has.
    static const std::uint8_t noJump[] = {0x48, 0x25, 0x00, 0x00, 0x00, 0x00, 0xC3};
    streamtest::DeviceLibrary table = Driver().table;
    table.DIO_StreamFrame =
        reinterpret_cast<decltype(table.DIO_StreamFrame)>(const_cast<void*>(code.Code(noJump, sizeof noJump)));
    EXPECT_EQ(library_guard::LibraryFile(table), "") << "code in no module";
    // A jump to itself is followed a few hops, not for ever.
    static const std::uint8_t jumpToItself[] = {0xE9, 0xFB, 0xFF, 0xFF, 0xFF};
    table.DIO_StreamFrame = reinterpret_cast<decltype(table.DIO_StreamFrame)>(
        const_cast<void*>(code.Code(jumpToItself, sizeof jumpToItself)));
    EXPECT_EQ(library_guard::LibraryFile(table), "") << "a jump to itself, in no module";
    table.DIO_StreamFrame = [](std::uint32_t, std::uint32_t, std::uint16_t*, std::uint32_t*) -> std::uint32_t {
        return 0;
    };
    EXPECT_EQ(library_guard::LibraryFile(table), "") << "the program's own code";
}

INSTANTIATE_TEST_SUITE_P(
    Jumps, ThroughAJump,
    testing::Values(JumpCase{"AnImportThunk", [](Thunks& t, const void* f) { return t.ImportJump(f); }},
                    JumpCase{"AnIncrementalLinksJump", [](Thunks& t, const void* f) { return t.RelativeJump(f); }},
                    JumpCase{"AJumpToAnImportThunk",
                             [](Thunks& t, const void* f) { return t.RelativeJump(t.ImportJump(f)); }}),
    [](const testing::TestParamInfo<JumpCase>& info) { return std::string(info.param.label); });

namespace {

struct OwnFaultCase {
    const char* label;
    void (*fault)();
    friend void PrintTo(const OwnFaultCase& c, std::ostream* os) { *os << c.label; }
};

class OwnFaultWhileTheDriverPumps : public testing::TestWithParam<OwnFaultCase> {};

void (*ownFault)() = nullptr;

LRESULT CALLBACK FaultingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_APP)
        ownFault();
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

// A driver that pumps messages runs this program's window procedure; a
// fault there, even inside a system DLL, is this program's own: it ends the
// program as a fault of its own would, and no frame of ours is unwound as if
// it were the driver's.
TEST_P(OwnFaultWhileTheDriverPumps, EndsTheProgram)
{
    testing::GTEST_FLAG(death_test_style) = "threadsafe";
    ownFault = GetParam().fault;
    EXPECT_EXIT(
        {
            WNDCLASSW windowClass{};
            windowClass.lpfnWndProc = &FaultingProcedure;
            windowClass.hInstance = GetModuleHandleW(nullptr);
            windowClass.lpszClassName = L"GuardTestWindow";
            RegisterClassW(&windowClass);
            const HWND window = CreateWindowW(L"GuardTestWindow", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                              windowClass.hInstance, nullptr);
            PostMessageW(window, WM_APP, 0, 0);
            Frame("pump");
            std::exit(0);
        },
        [](int status) { return static_cast<DWORD>(status) == EXCEPTION_ACCESS_VIOLATION; }, "");
}

INSTANTIATE_TEST_SUITE_P(
    SystemCode, OwnFaultWhileTheDriverPumps,
    testing::Values(OwnFaultCase{"OffsetRectInUser32", [] { OffsetRect(reinterpret_cast<RECT*>(8), 1, 1); }},
                    OwnFaultCase{"StrlenInMsvcrt",
                                 [] {
                                     static volatile std::uintptr_t nowhere = 8;
                                     volatile std::size_t n = std::strlen(reinterpret_cast<const char*>(nowhere));
                                     (void)n;
                                 }}),
    [](const testing::TestParamInfo<OwnFaultCase>& info) { return std::string(info.param.label); });

#else

// The mask the library set before it faulted is not left set.
TEST(GuardedCall, GivesTheSignalMaskBack)
{
    sigset_t before, after;
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    ASSERT_TRUE(Frame("masked-fault"));
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    EXPECT_EQ(sigismember(&before, SIGUSR2), sigismember(&after, SIGUSR2));
}

TEST(GuardedCall, NamesNoAddressForANonCanonicalOne)
{
    const std::optional<LibraryFault> fault = Frame("gp-fault");
    ASSERT_TRUE(fault);
    EXPECT_FALSE(fault->Fault().access);
    EXPECT_EQ(std::string(fault->what()).find("Read of address"), std::string::npos) << fault->what();
}

namespace {

[[noreturn]] void Reported(int)
{
    // What a sanitizer does with a fault: says so, and ends the program.
    static const char text[] = "reported by the handler that was there before\n";
    (void)!write(STDERR_FILENO, text, sizeof text - 1);
    _exit(42);
}

}  // namespace

// Faults that are not the library's go where they would go without the
// guard: to the handler that was there before (a sanitizer's, say), or the
// default action.
TEST(GuardedCallDeathTest, PassesFaultsThatAreNotTheLibrarysToTheHandlerBefore)
{
    testing::GTEST_FLAG(death_test_style) = "threadsafe";
    EXPECT_EXIT(
        {
            signal(SIGSEGV, &Reported);
            Frame("");  // armed, after the handler above
            static volatile std::uintptr_t nowhere = 8;
            *reinterpret_cast<volatile int*>(nowhere) = 1;
        },
        testing::ExitedWithCode(42), "reported by the handler that was there before");
    EXPECT_EXIT(
        {
            signal(SIGSEGV, &Reported);
            Frame("");
            kill(getpid(), SIGSEGV);  // sent, not a fault: not swallowed
            std::exit(0);
        },
        testing::ExitedWithCode(42), "reported by the handler that was there before");
    EXPECT_EXIT(
        {
            signal(SIGSEGV, &Reported);
            Frame("libc-fault");
            std::exit(0);
        },
        testing::ExitedWithCode(42), "reported by the handler that was there before")
        << "a fault inside the C library that the library called is not taken";
}

#endif

// A thread the driver started faults a moment after the call returned: the
// program is told, on a thread of the guard's own, with the faulting
// thread and the driver's frame.
TEST(GuardedCall, ToldOfAFaultOnADriversOwnThread)
{
    std::mutex mutex;
    std::condition_variable told;
    std::optional<LibraryFault> fault;
    library_guard::OnLibraryThreadFault([&](const LibraryFault& f) {
        const std::lock_guard lock(mutex);
        fault = f;
        told.notify_all();
    });
    EXPECT_FALSE(Frame("thread-fault"));
    std::unique_lock lock(mutex);
    ASSERT_TRUE(told.wait_for(lock, std::chrono::seconds(10), [&] { return fault.has_value(); }));
    library_guard::OnLibraryThreadFault(nullptr);
    ASSERT_TRUE(fault->Fault().thread);
#ifdef _WIN32
    EXPECT_NE(*fault->Fault().thread, GetCurrentThreadId());
#else
    EXPECT_NE(*fault->Fault().thread, static_cast<std::uint64_t>(gettid()));
#endif
    EXPECT_EQ(fault->Fault().module, Driver().module);
    EXPECT_LT(fault->Fault().offset, Driver().size);
    EXPECT_EQ(fault->Fault().accessAddress, 8u);
    EXPECT_FALSE(fault->Fault().call) << "the call had returned: none was under way";
}

#ifdef _WIN32

namespace {

LONG WINAPI ReportedUnhandled(EXCEPTION_POINTERS*)
{
    std::fputs("reported by the filter that was there before\n", stderr);
    std::fflush(stderr);
    _exit(42);
}

}  // namespace

// With no one to tell, a fault on a thread of the driver's own goes where
// it would go without the guard: to the unhandled-exception filter that
// was there before, which ends the program; it is not kept for no one.
TEST(GuardedCallDeathTest, LeavesAThreadsFaultThatNoOneIsToldOfToTheFilterBefore)
{
    testing::GTEST_FLAG(death_test_style) = "threadsafe";
    EXPECT_EXIT(
        {
            SetUnhandledExceptionFilter(&ReportedUnhandled);
            library_guard::OnLibraryThreadFault([](const LibraryFault&) {});
            library_guard::OnLibraryThreadFault(nullptr);
            Frame("thread-fault");
            // The driver's thread faults a moment after the call; a program
            // still here long after that was never ended by it.
            Sleep(20000);
            std::exit(0);
        },
        testing::ExitedWithCode(42), "reported by the filter that was there before");
}

#endif

// The window starts the guard's telling thread only once it is up: a fault
// on a thread the driver started before then waits, and is told as soon as
// the thread starts.
TEST(GuardedCall, ToldOfADriverThreadsFaultOnceTheTellingThreadStarts)
{
    std::mutex mutex;
    std::condition_variable told;
    std::optional<LibraryFault> fault;
    library_guard::OnLibraryThreadFault(
        [&](const LibraryFault& f) {
            const std::lock_guard lock(mutex);
            fault = f;
            told.notify_all();
        },
        library_guard::TellingThread::StartsWhenAsked);
    EXPECT_FALSE(Frame("thread-fault"));
    std::unique_lock lock(mutex);
    // The driver's thread faults a fifth of a second after the call.
    EXPECT_FALSE(told.wait_for(lock, std::chrono::seconds(1), [&] { return fault.has_value(); }))
        << "told before the telling thread was asked to start";
    lock.unlock();
    library_guard::StartTellingThreadFaults();
    lock.lock();
    ASSERT_TRUE(told.wait_for(lock, std::chrono::seconds(10), [&] { return fault.has_value(); }));
    library_guard::OnLibraryThreadFault(nullptr);
    EXPECT_EQ(fault->Fault().module, Driver().module);
    EXPECT_EQ(fault->Fault().accessAddress, 8u);
}
