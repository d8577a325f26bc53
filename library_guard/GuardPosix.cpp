// The guard elsewhere (the simulated library on Linux): a signal handler
// that jumps back to the guarded call when the faulting instruction is the
// library's own, tells of a fault on a thread of the library's own, and
// hands every other fault to the handler that was there before.
#include "GuardPlatform.h"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <semaphore.h>
#include <setjmp.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

namespace library_guard {

namespace {

// The library's module: where it is loaded, and its executable segments,
// where a fault may be taken back from.
struct LibraryCode {
    struct Range {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
    };
    std::uintptr_t base = 0;
    std::array<Range, 8> ranges{};
    std::size_t count = 0;

    bool Holds(std::uintptr_t instruction) const
    {
        for (std::size_t i = 0; i < count; ++i) {
            if (instruction >= ranges[i].begin && instruction < ranges[i].end)
                return true;
        }
        return false;
    }
};
// The armed library's, as the signal handler reads it.
LibraryCode libraryCode;

// A fault, as the signal handler reads it.
struct SavedFault {
    int signal = 0;
    std::uintptr_t instruction = 0;
    std::uintptr_t address = 0;
    int write = -1;  // 1 write, 0 read, -1 not known
    bool addressKnown = true;  // not for a general protection fault (a non-canonical address)
};

// A guarded call under way on this thread: where it goes back to, and the
// fault that sends it there. Each thread has its own, so that a fault on
// one thread never jumps onto another's stack.
struct ActiveCall {
    sigjmp_buf jump;
    SavedFault fault;
};
thread_local ActiveCall* activeCall = nullptr;

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
// The actions that were there before the guard's, in kSignals' order.
std::array<struct sigaction, std::size(kSignals)> previous{};

// A fault on a thread of the library's own, told to the guard's thread.
std::atomic<bool> watchingThreads{false};
std::atomic<bool> threadFaulted{false};
SavedFault threadFault;
pid_t threadFaultThread = 0;
sem_t threadFaultTold;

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

SavedFault SavedFrom(int signal, const siginfo_t* info, void* context)
{
    SavedFault fault;
    fault.signal = signal;
    fault.instruction = InstructionOf(context);
    fault.address = reinterpret_cast<std::uintptr_t>(info->si_addr);
#if defined(__x86_64__)
    const auto& registers = static_cast<const ucontext_t*>(context)->uc_mcontext.gregs;
    if (signal == SIGSEGV) {
        // Trap 13, a general protection fault, names no address: the one
        // accessed was not canonical. Otherwise bit 1 of the page fault's
        // error code tells a write.
        fault.addressKnown = registers[REG_TRAPNO] != 13;
        fault.write = fault.addressKnown ? ((registers[REG_ERR] & 2) ? 1 : 0) : -1;
    }
#endif
    return fault;
}

// Hands the signal to the action that was there before: a sanitizer's
// handler, say, or the default action, as if the guard were not there.
void PassOn(int signal, siginfo_t* info, void* context)
{
    std::size_t i = 0;
    while (kSignals[i] != signal)
        ++i;
    const struct sigaction& before = previous[i];
    if ((before.sa_flags & SA_SIGINFO) && before.sa_sigaction) {
        before.sa_sigaction(signal, info, context);
        return;
    }
    if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
        before.sa_handler(signal);
        return;
    }
    // The default action. A fault comes again when the handler returns; a
    // signal sent from outside is sent again.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    if (info->si_code <= 0)
        raise(signal);
}

// Async-signal-safe: reads the fault, and jumps back to the guarded call only
// when the faulting instruction is the library's own.
void OnFault(int signal, siginfo_t* info, void* context)
{
    // Sent by kill() or raise(), the signal is no fault at all.
    const bool fault = info->si_code > 0;
    if (fault && libraryCode.Holds(InstructionOf(context))) {
        if (ActiveCall* call = activeCall) {
            call->fault = SavedFrom(signal, info, context);
            activeCall = nullptr;
            siglongjmp(call->jump, 1);
        }
        if (watchingThreads) {
            bool first = false;
            if (threadFaulted.compare_exchange_strong(first, true)) {
                threadFault = SavedFrom(signal, info, context);
                threadFaultThread = gettid();
                sem_post(&threadFaultTold);
            }
            // This thread cannot go on, and ending it would end the program
            // before the fault is told.
            for (;;)
                pause();
        }
    }
    PassOn(signal, info, context);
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
    // Not blocked while handled: after the jump back the call gives the
    // thread its own mask again.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &action, &previous[i]);
}

// The module loaded at the code's base: its executable segments.
int CollectSegments(dl_phdr_info* info, std::size_t, void* found)
{
    LibraryCode& code = *static_cast<LibraryCode*>(found);
    bool holds = false;
    for (int i = 0; i < info->dlpi_phnum && !holds; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        holds = segment.p_type == PT_LOAD && info->dlpi_addr + segment.p_vaddr == code.base;
    }
    if (!holds && info->dlpi_addr != code.base)
        return 0;
    for (int i = 0; i < info->dlpi_phnum && code.count < code.ranges.size(); ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        if (segment.p_type == PT_LOAD && (segment.p_flags & PF_X)) {
            const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
            code.ranges[code.count++] = {begin, begin + segment.p_memsz};
        }
    }
    return 1;
}

int CollectNames(dl_phdr_info* info, std::size_t, void* names)
{
    // The program itself has no name here.
    if (info->dlpi_name && info->dlpi_name[0])
        static_cast<std::vector<std::string>*>(names)->emplace_back(info->dlpi_name);
    return 0;
}

// The shared object that defines the function named name. In a program that
// is not position-independent, the table holds the program's own PLT entry
// for it, in the program's module; the object's own symbol tells where the
// code is.
void* DefinitionOf(const char* name)
{
    std::vector<std::string> names;
    dl_iterate_phdr(&CollectNames, &names);
    for (const std::string& object : names) {
        void* handle = dlopen(object.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (!handle)
            continue;
        void* symbol = dlsym(handle, name);
        Dl_info defined{};
        const bool own = symbol && dladdr(symbol, &defined) && defined.dli_fname && object == defined.dli_fname;
        dlclose(handle);
        if (own)
            return symbol;
    }
    return nullptr;
}

// The library's code: the module holding its functions, unless that is this
// program itself (a table of the program's own, in tests); then none.
LibraryCode CodeOf(const streamtest::DeviceLibrary& library)
{
    LibraryCode code;
    Dl_info own{}, theirs{};
    void* function = reinterpret_cast<void*>(library.DIO_StreamFrame);
    if (!dladdr(reinterpret_cast<void*>(&CodeOf), &own) || !dladdr(function, &theirs))
        return code;
    if (own.dli_fbase == theirs.dli_fbase) {
        void* defined = DefinitionOf("DIO_StreamFrame");
        if (!defined || !dladdr(defined, &theirs) || own.dli_fbase == theirs.dli_fbase)
            return code;
    }
    code.base = reinterpret_cast<std::uintptr_t>(theirs.dli_fbase);
    dl_iterate_phdr(&CollectSegments, &code);
    return code;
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

const char* FaultName(const SavedFault& fault)
{
    switch (fault.signal) {
    case SIGSEGV:
        return fault.addressKnown ? "Segmentation fault" : "General protection fault";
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

LibraryFault::Details DetailsOf(const SavedFault& saved)
{
    LibraryFault::Details d;
    d.fault = FaultName(saved);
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
    if ((saved.signal == SIGSEGV || saved.signal == SIGBUS) && saved.addressKnown) {
        if (saved.write >= 0)
            d.access = saved.write ? LibraryFault::Access::Write : LibraryFault::Access::Read;
        d.accessAddress = saved.address;
    }
    return d;
}

// The calling thread's signal mask, read at its first call. Reading it is a
// system call that cost more than the rest of a guarded call together
// (sigsetjmp saving the mask at every call made a soak's pass four times as
// dear against a library that answers at once); the program sets its
// threads' masks once, before any call.
const sigset_t& ThreadsSignalMask()
{
    thread_local const sigset_t mask = [] {
        sigset_t m;
        pthread_sigmask(SIG_SETMASK, nullptr, &m);
        return m;
    }();
    return mask;
}

}  // namespace

namespace platform {

std::uint32_t Call(tresko::Function call, std::uint64_t (*thunk)(void*), void* context)
{
    ActiveCall active;
    const FloatingPointState floatingPoint = FloatingPointState::Now();
    // The signal mask too, as the thread had it: the library may have
    // changed it before it faulted.
    const sigset_t& mask = ThreadsSignalMask();
    if (sigsetjmp(active.jump, 0) != 0) {
        pthread_sigmask(SIG_SETMASK, &mask, nullptr);
        floatingPoint.Restore();
        LibraryFault::Details details = DetailsOf(active.fault);
        details.call = call;
        throw LibraryFault(std::move(details));
    }
    struct Arming {
        explicit Arming(ActiveCall* call) { activeCall = call; }
        ~Arming() { activeCall = nullptr; }
    } arming(&active);
    const std::uint64_t result = thunk(context);
    floatingPoint.Restore();
    return static_cast<std::uint32_t>(result);
}

void Arm(const streamtest::DeviceLibrary& library)
{
    libraryCode = CodeOf(library);
    InstallHandler();
}

std::string LibraryFile(const streamtest::DeviceLibrary& library)
{
    const LibraryCode code = CodeOf(library);
    Dl_info module{};
    if (code.count == 0 || !dladdr(reinterpret_cast<void*>(code.ranges[0].begin), &module) || !module.dli_fname)
        return {};
    return module.dli_fname;
}

void WatchThreadFaults(bool watching)
{
    static const bool ready = sem_init(&threadFaultTold, 0, 0) == 0;
    watchingThreads = watching && ready;
}

std::optional<LibraryFault::Details> WaitForThreadFault()
{
    while (sem_wait(&threadFaultTold) != 0 && errno == EINTR) {
    }
    if (!threadFaulted)
        return std::nullopt;
    LibraryFault::Details details = DetailsOf(threadFault);
    details.thread = static_cast<std::uint64_t>(threadFaultThread);
    return details;
}

void StopWaiting()
{
    sem_post(&threadFaultTold);
}

}  // namespace platform

}  // namespace library_guard
