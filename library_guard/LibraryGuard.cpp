#include "LibraryGuard.h"

#include <cinttypes>
#include <cstdio>
#include <string_view>
#include <type_traits>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#include <malloc.h>
#else
#include <dlfcn.h>
#include <link.h>
#include <setjmp.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#endif

namespace library_guard {

namespace {

std::string Hex16(std::uint64_t value)
{
    char text[20];
    std::snprintf(text, sizeof text, "%016" PRIX64, value);
    return text;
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

}  // namespace

LibraryFault::LibraryFault(Details details) : std::runtime_error(Sentence(details)), details_(std::move(details)) {}

std::string LibraryFault::Brief() const
{
    char offset[24];
    std::snprintf(offset, sizeof offset, "+0x%" PRIx64, details_.offset);
    return LowerFirst(details_.fault) + " (" + details_.code + ") at " + details_.module + offset;
}

#ifdef _WIN32

// The trampoline (GuardedCallWin64.S) and its handler.
extern "C" std::uint64_t streamtest_guarded_call(std::uint64_t (*thunk)(void*), void* context);
extern "C" char streamtest_guard_resume[];
extern "C" EXCEPTION_DISPOSITION streamtest_guard_handler(EXCEPTION_RECORD* record, void* frame, CONTEXT* context,
                                                          DISPATCHER_CONTEXT* dispatch);

namespace {

// What the trampoline returns for a faulted call: above any 32-bit result.
constexpr std::uint64_t kFaulted = std::uint64_t{1} << 32;

// The exceptions GCC's own C++ runtime raises (throw, unwind, forced unwind).
bool IsGccException(DWORD code)
{
    return code == 0x20474343 || code == 0x21474343 || code == 0x22474343;
}

HMODULE ModuleAt(const void* address)
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCWSTR>(address), &module);
    return module;
}

// The fault being reported, kept by the handler for the caller. Written on
// the calling thread only, without allocating: the handler runs while the
// fault is being dispatched.
EXCEPTION_RECORD lastFault{};

const char* FaultName(DWORD code)
{
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
        return "Access violation";
    case EXCEPTION_IN_PAGE_ERROR:
        return "In-page error";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
        return "Illegal instruction";
    case EXCEPTION_PRIV_INSTRUCTION:
        return "Privileged instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
        return "Integer division by zero";
    case EXCEPTION_INT_OVERFLOW:
        return "Integer overflow";
    case EXCEPTION_STACK_OVERFLOW:
        return "Stack overflow";
    case EXCEPTION_DATATYPE_MISALIGNMENT:
        return "Misaligned data";
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
        return "Array bounds exceeded";
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_STACK_CHECK:
    case EXCEPTION_FLT_UNDERFLOW:
        return "Floating-point fault";
    case EXCEPTION_BREAKPOINT:
        return "Breakpoint";
    default:
        return nullptr;
    }
}

std::string ModuleName(HMODULE module)
{
    if (!module)
        return "?";
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    std::wstring_view name(path, length);
    if (const auto slash = name.find_last_of(L"\\/"); slash != std::wstring_view::npos)
        name.remove_prefix(slash + 1);
    const int n = WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), utf8.data(), n, nullptr, nullptr);
    return utf8;
}

LibraryFault FaultOf(tresko::Function call, const EXCEPTION_RECORD& record)
{
    LibraryFault::Details d;
    d.call = call;
    char code[12];
    std::snprintf(code, sizeof code, "%08lX", static_cast<unsigned long>(record.ExceptionCode));
    d.code = code;
    const char* name = FaultName(record.ExceptionCode);
    d.fault = name ? name : "Exception " + d.code;
    d.address = reinterpret_cast<std::uintptr_t>(record.ExceptionAddress);
    const HMODULE module = ModuleAt(record.ExceptionAddress);
    d.module = ModuleName(module);
    d.offset = module ? d.address - reinterpret_cast<std::uintptr_t>(module) : d.address;
    if ((record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION || record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR) &&
        record.NumberParameters >= 2) {
        const ULONG_PTR kind = record.ExceptionInformation[0];
        d.access = kind == 1 ? LibraryFault::Access::Write
                   : kind == 8 ? LibraryFault::Access::Execute
                               : LibraryFault::Access::Read;
        d.accessAddress = record.ExceptionInformation[1];
    }
    return LibraryFault(std::move(d));
}

template <typename Call>
std::uint32_t Guard(tresko::Function which, Call&& call)
{
    struct Thunk {
        static std::uint64_t Run(void* context) { return (*static_cast<std::remove_reference_t<Call>*>(context))(); }
    };
    const std::uint64_t result = streamtest_guarded_call(&Thunk::Run, &call);
    if (result == kFaulted) {
        if (lastFault.ExceptionCode == EXCEPTION_STACK_OVERFLOW)
            _resetstkoflw();  // the guard page the overflow used up
        throw FaultOf(which, lastFault);
    }
    return static_cast<std::uint32_t>(result);
}

}  // namespace

extern "C" EXCEPTION_DISPOSITION streamtest_guard_handler(EXCEPTION_RECORD* record, void* frame, CONTEXT*,
                                                          DISPATCHER_CONTEXT* dispatch)
{
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
        return ExceptionContinueSearch;
    // This program's own faults and C++ exceptions are not the library's.
    if (IsGccException(record->ExceptionCode) || ModuleAt(record->ExceptionAddress) == GetModuleHandleW(nullptr))
        return ExceptionContinueSearch;
    lastFault = *record;
    lastFault.ExceptionRecord = nullptr;
    // Unwinds the library's frames, running their own handlers, and resumes
    // after the call in the trampoline's frame with kFaulted as its result.
    RtlUnwindEx(frame, streamtest_guard_resume, record, reinterpret_cast<PVOID>(kFaulted), dispatch->ContextRecord,
                dispatch->HistoryTable);
    return ExceptionContinueSearch;
}

#else

namespace {

// The executable segments of the library's module, where a fault may be
// taken back from.
struct Range {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
};
std::array<Range, 8> libraryCode{};
std::size_t libraryRanges = 0;
std::uintptr_t libraryBase = 0;

// The fault being reported, kept by the signal handler for the caller.
struct SavedFault {
    int signal = 0;
    int code = 0;
    std::uintptr_t instruction = 0;
    std::uintptr_t address = 0;
    int write = -1;  // 1 write, 0 read, -1 not known
};
SavedFault lastFault;

// Where a guarded call goes back to when it faults; set while one runs.
sigjmp_buf* volatile activeCall = nullptr;

std::uintptr_t InstructionOf(void* context)
{
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

int WriteFlagOf([[maybe_unused]] void* context)
{
#if defined(__x86_64__)
    // Bit 1 of the page fault's error code: the access was a write.
    return (static_cast<const ucontext_t*>(context)->uc_mcontext.gregs[REG_ERR] & 2) ? 1 : 0;
#else
    return -1;
#endif
}

bool InLibrary(std::uintptr_t instruction)
{
    for (std::size_t i = 0; i < libraryRanges; ++i) {
        if (instruction >= libraryCode[i].begin && instruction < libraryCode[i].end)
            return true;
    }
    return false;
}

// Async-signal-safe: reads the fault, and jumps back to the guarded call only
// when the faulting instruction is the library's own.
void OnFault(int signal, siginfo_t* info, void* context)
{
    const std::uintptr_t instruction = InstructionOf(context);
    sigjmp_buf* const call = activeCall;
    if (call && InLibrary(instruction)) {
        lastFault.signal = signal;
        lastFault.code = info->si_code;
        lastFault.instruction = instruction;
        lastFault.address = reinterpret_cast<std::uintptr_t>(info->si_addr);
        lastFault.write = signal == SIGSEGV ? WriteFlagOf(context) : -1;
        activeCall = nullptr;
        siglongjmp(*call, 1);
    }
    // Not the library's: the signal's default action, as without a handler.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
}

void InstallHandler()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    // The library may fault for want of stack: the handler runs on its own.
    static std::array<char, 64 * 1024> alternateStack;
    stack_t stack{};
    stack.ss_sp = alternateStack.data();
    stack.ss_size = alternateStack.size();
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = &OnFault;
    sigemptyset(&action.sa_mask);
    // Not blocked while handled: the jump out keeps the signal mask as it is.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE})
        sigaction(signal, &action, nullptr);
}

// Finds the executable segments of the module loaded at libraryBase.
int CollectSegments(dl_phdr_info* info, std::size_t, void*)
{
    if (info->dlpi_addr != libraryBase && libraryBase != 0) {
        // A module's base as dladdr gives it is its first segment's address.
        bool holds = false;
        for (int i = 0; i < info->dlpi_phnum && !holds; ++i) {
            const ElfW(Phdr)& segment = info->dlpi_phdr[i];
            holds = segment.p_type == PT_LOAD && info->dlpi_addr + segment.p_vaddr == libraryBase;
        }
        if (!holds)
            return 0;
    }
    for (int i = 0; i < info->dlpi_phnum && libraryRanges < libraryCode.size(); ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X)) {
            const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
            libraryCode[libraryRanges++] = {begin, begin + segment.p_memsz};
        }
    }
    return 1;
}

// The library's code: the module holding its functions, unless that is this
// program itself (a table of the program's own, in tests).
void FindLibraryCode(const streamtest::DeviceLibrary& library)
{
    libraryRanges = 0;
    libraryBase = 0;
    Dl_info own{}, theirs{};
    if (!dladdr(reinterpret_cast<void*>(&FindLibraryCode), &own) ||
        !dladdr(reinterpret_cast<void*>(library.DIO_StreamFrame), &theirs) || own.dli_fbase == theirs.dli_fbase)
        return;
    libraryBase = reinterpret_cast<std::uintptr_t>(theirs.dli_fbase);
    dl_iterate_phdr(&CollectSegments, nullptr);
}

const char* SignalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    default:
        return "signal";
    }
}

const char* FaultName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "Segmentation fault";
    case SIGBUS:
        return "Bus error";
    case SIGILL:
        return "Illegal instruction";
    case SIGFPE:
        return "Arithmetic fault";
    default:
        return "Fault";
    }
}

LibraryFault FaultOf(tresko::Function call, const SavedFault& saved)
{
    LibraryFault::Details d;
    d.call = call;
    d.fault = FaultName(saved.signal);
    d.code = SignalName(saved.signal);
    d.address = saved.instruction;
    Dl_info module{};
    if (dladdr(reinterpret_cast<void*>(saved.instruction), &module) && module.dli_fname) {
        const std::string_view path(module.dli_fname);
        d.module = std::string(path.substr(path.find_last_of('/') + 1));
        d.offset = saved.instruction - reinterpret_cast<std::uintptr_t>(module.dli_fbase);
    } else {
        d.module = "?";
        d.offset = saved.instruction;
    }
    if (saved.signal == SIGSEGV || saved.signal == SIGBUS) {
        if (saved.write >= 0)
            d.access = saved.write ? LibraryFault::Access::Write : LibraryFault::Access::Read;
        d.accessAddress = saved.address;
    }
    return LibraryFault(std::move(d));
}

template <typename Call>
std::uint32_t Guard(tresko::Function which, Call&& call)
{
    sigjmp_buf jump;
    // The mask is left alone (the handler does not block the signal), so
    // the jump saves nothing but registers and stays cheap.
    if (sigsetjmp(jump, 0) != 0)
        throw FaultOf(which, lastFault);
    struct Active {
        explicit Active(sigjmp_buf* jump) { activeCall = jump; }
        ~Active() { activeCall = nullptr; }
    } active(&jump);
    return call();
}

}  // namespace

#endif

namespace {

// A guarded stand-in for one slot of the table, calling the target's.
template <typename Signature>
struct GuardedSlot;

template <typename... Args>
struct GuardedSlot<std::uint32_t (*)(Args...)> {
    template <std::uint32_t (*streamtest::DeviceLibrary::*Slot)(Args...), tresko::Function Which>
    static std::uint32_t Call(Args... args)
    {
        return Guard(Which, [&] { return (target->*Slot)(args...); });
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

const streamtest::DeviceLibrary& Guarded(const streamtest::DeviceLibrary& library)
{
    target = &library;
#ifndef _WIN32
    FindLibraryCode(library);
    InstallHandler();
#endif
    return kGuarded;
}

}  // namespace library_guard
