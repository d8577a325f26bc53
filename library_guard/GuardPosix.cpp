// The guard elsewhere (the simulated library on Linux): a signal handler
// that jumps back to the call when the faulting instruction is the
// library's own.
#include "GuardPlatform.h"

#include <dlfcn.h>
#include <link.h>
#include <setjmp.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <array>
#include <string>
#include <string_view>

namespace library_guard {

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

}  // namespace

namespace platform {

std::uint32_t Call(tresko::Function call, std::uint64_t (*thunk)(void*), void* context)
{
    sigjmp_buf jump;
    // The mask is left alone (the handler does not block the signal), so
    // the jump saves nothing but registers and stays cheap.
    if (sigsetjmp(jump, 0) != 0)
        throw FaultOf(call, lastFault);
    struct Active {
        explicit Active(sigjmp_buf* jump) { activeCall = jump; }
        ~Active() { activeCall = nullptr; }
    } active(&jump);
    return static_cast<std::uint32_t>(thunk(context));
}

void Arm(const streamtest::DeviceLibrary& library)
{
    FindLibraryCode(library);
    InstallHandler();
}

}  // namespace platform


}  // namespace library_guard
