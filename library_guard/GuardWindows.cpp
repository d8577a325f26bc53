// The guard on Windows: the trampoline's frame handler (GuardedCallWin64.S)
// sees a fault or an exception that reaches the call unhandled, takes it
// when it is the library's, and unwinds back to the call. A fault on a
// thread of the library's own reaches the unhandled-exception filter.
#include "GuardPlatform.h"

#include "Printf.h"
#include "Text.h"
#include "TextWindows.h"

#include <windows.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace library_guard {

namespace {

/// What one guarded call keeps of a fault, in the call's own frame: a
/// second fault while the library's frames unwind does not replace it.
struct CallState {
    bool faulted = false;
    EXCEPTION_RECORD record{};
    /// The innermost frame of the library's own.
    std::uint64_t libraryFrame = 0;
};

}  // namespace

// The trampoline (GuardedCallWin64.S) and its handler.
extern "C" std::uint64_t streamtest_guarded_call(std::uint64_t (*thunk)(void*), void* context, CallState* state);
extern "C" char streamtest_guard_resume[];
extern "C" EXCEPTION_DISPOSITION streamtest_guard_handler(EXCEPTION_RECORD* record, void* frame, CONTEXT* context,
                                                          DISPATCHER_CONTEXT* dispatch);

namespace {

// The stack kept for the handler of a stack overflow in a driver call.
constexpr ULONG kStackForAnOverflow = 64 * 1024;
// What the trampoline returns for a faulted call: above any 32-bit result.
constexpr std::uint64_t kFaulted = std::uint64_t{1} << 32;
// What MSVC's C++ runtime raises for a throw, and the magic it passes.
constexpr DWORD kMsvcCppException = 0xE06D7363;
constexpr ULONG_PTR kMsvcMagic[] = {0x19930520, 0x19930521, 0x19930522};

// The exceptions GCC's own C++ runtime raises (throw, unwind, forced unwind).
bool IsGccException(DWORD code)
{
    return code == 0x20474343 || code == 0x21474343 || code == 0x22474343;
}

// A module's image in memory, read from its headers once, so that the
// handler can tell frames apart without asking the loader (and its lock)
// while a fault is dispatched.
struct Image {
    std::uintptr_t base = 0;
    std::uintptr_t end = 0;
    bool Holds(std::uint64_t address) const { return address >= base && address < end; }
};

Image ImageOf(HMODULE module)
{
    if (!module)
        return {};
    const auto base = reinterpret_cast<std::uintptr_t>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + static_cast<std::uintptr_t>(dos->e_lfanew));
    return {base, base + nt->OptionalHeader.SizeOfImage};
}

Image programImage;
Image libraryImage;

HMODULE ModuleAt(const void* address)
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCWSTR>(address), &module);
    return module;
}

// Where a pointer to a function lands: through the jump of an import thunk
// (jmp [rip+n], as a program that imports the function without dllimport
// calls it) or of an incremental link (jmp rel32), to the function itself.
const void* LandingOf(const void* function)
{
    const auto* code = static_cast<const std::uint8_t*>(function);
    for (int hop = 0; code && hop < 4; ++hop) {
        std::int32_t displacement = 0;
        if (code[0] == 0xFF && code[1] == 0x25) {
            std::memcpy(&displacement, code + 2, sizeof displacement);
            code = *reinterpret_cast<const std::uint8_t* const*>(code + 6 + displacement);
        } else if (code[0] == 0xE9) {
            std::memcpy(&displacement, code + 1, sizeof displacement);
            code = code + 5 + displacement;
        } else {
            break;
        }
    }
    return code;
}

// The module holding the library's functions.
HMODULE LibraryModule(const streamtest::DeviceLibrary& library)
{
    return ModuleAt(LandingOf(reinterpret_cast<const void*>(library.DIO_StreamFrame)));
}

// A module's file as it was loaded, however long its path.
std::wstring ModulePath(HMODULE module)
{
    std::wstring path(MAX_PATH, L'\0');
    DWORD length = 0;
    while ((length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()))) == path.size())
        path.resize(path.size() * 2);
    path.resize(length);
    return path;
}

std::string ModuleName(HMODULE module)
{
    if (!module)
        return "?";
    const std::wstring path = ModulePath(module);
    return streamtest::WideToUtf8(std::wstring_view(path).substr(path.find_last_of(L"\\/") + 1));
}

// Whose a fault is: walks the stack from the fault outwards, frame by
// frame, to the guarded call's frame (above: the thread's first). The fault
// is the library's when a frame of the library comes before any frame of
// this program; then that is the frame it is named by. A frame of this
// program first (its window procedure, called from a driver's message
// loop) makes it this program's own. Reads nothing outside the thread's
// stack, so that a stack the fault left broken cannot fault the walk.
std::optional<std::uint64_t> LibraryFrameOf(const CONTEXT& fault, std::uint64_t above)
{
    // The thread's stack, from its thread information block (NT_TIB's
    // StackBase and StackLimit).
    std::uint64_t stackBase = 0, stackLow = 0;
    __asm__("movq %%gs:0x08, %0\n\tmovq %%gs:0x10, %1" : "=r"(stackBase), "=r"(stackLow));
    const std::uint64_t stackHigh = std::min(stackBase, above);
    CONTEXT frame = fault;
    for (int depth = 0; depth < 256; ++depth) {
        const DWORD64 pc = frame.Rip;
        if (libraryImage.Holds(pc))
            return pc;
        if (pc == 0 || programImage.Holds(pc) || frame.Rsp < stackLow || frame.Rsp + 8 > stackHigh)
            return std::nullopt;
        DWORD64 base = 0;
        if (PRUNTIME_FUNCTION entry = RtlLookupFunctionEntry(pc, &base, nullptr)) {
            void* handlerData = nullptr;
            DWORD64 establisher = 0;
            RtlVirtualUnwind(UNW_FLAG_NHANDLER, base, pc, entry, &frame, &handlerData, &establisher, nullptr);
        } else {
            // A leaf function: its return address is on top of the stack.
            frame.Rip = *reinterpret_cast<const DWORD64*>(frame.Rsp);
            frame.Rsp += 8;
        }
    }
    return std::nullopt;
}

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
    case STATUS_FLOAT_MULTIPLE_FAULTS:
    case STATUS_FLOAT_MULTIPLE_TRAPS:
        return "Floating-point fault";
    case EXCEPTION_BREAKPOINT:
        return "Breakpoint";
    default:
        return nullptr;
    }
}

bool IsMsvcCppException(const EXCEPTION_RECORD& record)
{
    if (record.ExceptionCode != kMsvcCppException || record.NumberParameters < 3)
        return false;
    for (const ULONG_PTR magic : kMsvcMagic) {
        if (record.ExceptionInformation[0] == magic)
            return true;
    }
    return false;
}

LibraryFault::Details DetailsOf(const EXCEPTION_RECORD& record, std::uint64_t libraryFrame)
{
    LibraryFault::Details d;
    d.code = streamtest::Printf("%08lX", static_cast<unsigned long>(record.ExceptionCode));
    const char* name = FaultName(record.ExceptionCode);
    d.raised = !name;
    d.fault = name ? name : IsMsvcCppException(record) ? "C++ exception" : "Exception " + d.code;
    d.address = reinterpret_cast<std::uintptr_t>(record.ExceptionAddress);
    const HMODULE module = reinterpret_cast<HMODULE>(libraryImage.base);
    d.module = ModuleName(module);
    d.offset = libraryFrame - libraryImage.base;
    if (!libraryImage.Holds(d.address))
        d.faultModule = ModuleName(ModuleAt(record.ExceptionAddress));
    if ((record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION || record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR) &&
        record.NumberParameters >= 2) {
        const ULONG_PTR kind = record.ExceptionInformation[0];
        d.access = kind == 1 ? LibraryFault::Access::Write
                   : kind == 8 ? LibraryFault::Access::Execute
                               : LibraryFault::Access::Read;
        d.accessAddress = record.ExceptionInformation[1];
    }
    return d;
}

// A fault on a thread of the library's own: kept by the unhandled-exception
// filter on that thread, told through the event to the guard's thread.
std::atomic<bool> watchingThreads{false};
std::atomic<bool> threadFaulted{false};
EXCEPTION_RECORD threadFault{};
std::uint64_t threadFaultFrame = 0;
DWORD threadFaultThread = 0;
HANDLE threadFaultTold = nullptr;
LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;

LONG WINAPI OnUnhandled(EXCEPTION_POINTERS* pointers)
{
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    if (watchingThreads && !IsGccException(record.ExceptionCode)) {
        if (const auto frame = LibraryFrameOf(*pointers->ContextRecord, ~std::uint64_t{0})) {
            bool first = false;
            if (threadFaulted.compare_exchange_strong(first, true)) {
                threadFault = record;
                threadFault.ExceptionRecord = nullptr;
                threadFaultFrame = *frame;
                threadFaultThread = GetCurrentThreadId();
                SetEvent(threadFaultTold);
            }
            // This thread cannot go on, and ending it could end the program
            // before the fault is told.
            for (;;)
                Sleep(INFINITE);
        }
    }
    return previousFilter ? previousFilter(pointers) : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

extern "C" EXCEPTION_DISPOSITION streamtest_guard_handler(EXCEPTION_RECORD* record, void* frame, CONTEXT* context,
                                                          DISPATCHER_CONTEXT* dispatch)
{
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
        return ExceptionContinueSearch;
    // This program's own C++ exceptions, and its own faults, are not the
    // library's.
    if (IsGccException(record->ExceptionCode))
        return ExceptionContinueSearch;
    const auto libraryFrame = LibraryFrameOf(*context, reinterpret_cast<std::uint64_t>(frame));
    if (!libraryFrame)
        return ExceptionContinueSearch;
    // The trampoline keeps the call's state just below its frame pointer,
    // which is the frame the handler is given.
    CallState* state = *reinterpret_cast<CallState**>(static_cast<char*>(frame) - 8);
    if (!state->faulted) {
        state->faulted = true;
        state->record = *record;
        state->record.ExceptionRecord = nullptr;
        state->libraryFrame = *libraryFrame;
    }
    // Unwinds the library's frames, running their own handlers, and resumes
    // after the call in the trampoline's frame with kFaulted as its result.
    RtlUnwindEx(frame, streamtest_guard_resume, record, reinterpret_cast<PVOID>(kFaulted), dispatch->ContextRecord,
                dispatch->HistoryTable);
    return ExceptionContinueSearch;
}

namespace platform {

std::uint32_t Call(tresko::Function call, std::uint64_t (*thunk)(void*), void* context)
{
    // A stack overflow in the driver is handled on what is left of the
    // thread's stack: what the system keeps for a handler, a page or two
    // unless the thread asks for more. Walking and unwinding the driver's
    // frames takes more (a CONTEXT alone is 1.2 KB). A thread whose stack is
    // too small to keep that much keeps what it had.
    thread_local const bool guaranteed = [] {
        ULONG bytes = kStackForAnOverflow;
        return SetThreadStackGuarantee(&bytes) != 0;
    }();
    (void)guaranteed;
    CallState state;
    const FloatingPointState floatingPoint = FloatingPointState::Now();
    const std::uint64_t result = streamtest_guarded_call(thunk, context, &state);
    floatingPoint.Restore();
    if (result == kFaulted && state.faulted) {
        if (state.record.ExceptionCode == EXCEPTION_STACK_OVERFLOW)
            _resetstkoflw();  // the guard page the overflow used up
        LibraryFault::Details details = DetailsOf(state.record, state.libraryFrame);
        details.call = call;
        throw LibraryFault(std::move(details));
    }
    return static_cast<std::uint32_t>(result);
}

void Arm(const streamtest::DeviceLibrary& library)
{
    programImage = ImageOf(GetModuleHandleW(nullptr));
    const HMODULE module = LibraryModule(library);
    // A table of this program's own (a test's) is this program's code.
    libraryImage = module == GetModuleHandleW(nullptr) ? Image{} : ImageOf(module);
}

std::string LibraryFile(const streamtest::DeviceLibrary& library)
{
    const HMODULE module = LibraryModule(library);
    if (!module || module == GetModuleHandleW(nullptr))
        return {};
    return streamtest::WideToUtf8(ModulePath(module));
}

void WatchThreadFaults(bool watching)
{
    if (!threadFaultTold) {
        threadFaultTold = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        previousFilter = SetUnhandledExceptionFilter(&OnUnhandled);
    }
    watchingThreads = watching;
}

std::optional<LibraryFault::Details> WaitForThreadFault()
{
    WaitForSingleObject(threadFaultTold, INFINITE);
    if (!threadFaulted)
        return std::nullopt;
    LibraryFault::Details details = DetailsOf(threadFault, threadFaultFrame);
    details.thread = threadFaultThread;
    return details;
}

void StopWaiting()
{
    SetEvent(threadFaultTold);
}

}  // namespace platform

}  // namespace library_guard
