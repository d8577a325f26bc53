// The guard on Windows: the trampoline's frame handler (GuardedCallWin64.S)
// takes a fault that reaches the call unhandled and unwinds back to it.
#include "GuardPlatform.h"

#include "Printf.h"
#include "Text.h"

#include <windows.h>
#include <malloc.h>

#include <string>
#include <string_view>

namespace library_guard {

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
    return streamtest::WideToUtf8(name);
}

LibraryFault FaultOf(tresko::Function call, const EXCEPTION_RECORD& record)
{
    LibraryFault::Details d;
    d.call = call;
    d.code = streamtest::Printf("%08lX", static_cast<unsigned long>(record.ExceptionCode));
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

}  // namespace

namespace platform {

std::uint32_t Call(tresko::Function call, std::uint64_t (*thunk)(void*), void* context)
{
    const std::uint64_t result = streamtest_guarded_call(thunk, context);
    if (result == kFaulted) {
        if (lastFault.ExceptionCode == EXCEPTION_STACK_OVERFLOW)
            _resetstkoflw();  // the guard page the overflow used up
        throw FaultOf(call, lastFault);
    }
    return static_cast<std::uint32_t>(result);
}

void Arm(const streamtest::DeviceLibrary&) {}

}  // namespace platform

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


}  // namespace library_guard
