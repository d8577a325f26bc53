// A stand-in for a driver on Linux, as a shared object of its own: it
// exports the seven functions; every call answers as a working board
// would, except the frame call, which misbehaves as the variable
// STANDIN_DRIVER says:
//   fault           writes to a field of a null context (address 8)
//   gp-fault        writes to an address that is not canonical
//   libc-fault      hands a bad pointer to the C library's strlen
//   masked-fault    blocks SIGUSR2 for the thread, then faults
//   fp-then-fault   changes MXCSR and the x87 control word, then faults
//   fp-and-return   changes them and returns as if all went well
//   x87-left        leaves three values on the x87 stack and returns
//   x87-full        leaves eight, its top back where it began, and returns
//   x87-flags       divides zero by zero on the x87 (masked), raising its flag
//   thread-fault    starts a thread of its own that faults a moment later
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

volatile std::uintptr_t missingContext = 0;

bool ModeIs(std::string_view mode)
{
    const char* value = std::getenv("STANDIN_DRIVER");
    return value && mode == value;
}

[[gnu::noinline]] void Fault(std::uintptr_t at)
{
    *reinterpret_cast<volatile std::uint32_t*>(missingContext + at) = 1;
}

// What a driver may leave of the x87 unit: values on its stack (eight of
// them bring its top back where it began), or a flag raised.
void LeaveX87Values(int count)
{
#if defined(__x86_64__)
    for (int i = 0; i < count; ++i)
        __asm__ volatile("fld1" ::: "memory");
#else
    (void)count;
#endif
}

void RaiseX87Flag()
{
#if defined(__x86_64__)
    __asm__ volatile("fldz\n\tfldz\n\tfdivrp\n\tfstp %%st(0)" ::: "memory");
#endif
}

void SetFloatingPointState()
{
#if defined(__x86_64__)
    const unsigned mxcsr = 0xFDC0;         // division by zero unmasked, rounding toward zero, flush to zero
    const unsigned short x87 = 0x0272;     // division by zero unmasked, 53-bit precision
    __asm__ volatile("ldmxcsr %0\n\tfldcw %1" : : "m"(mxcsr), "m"(x87));
#endif
}

void* FaultingThread(void*)
{
    const timespec pause{0, 100'000'000};
    nanosleep(&pause, nullptr);
    Fault(8);
    return nullptr;
}

}  // namespace

STANDIN_EXPORT std::uint32_t ResolveDeviceIndex(std::uint32_t)
{
    return 0;
}

STANDIN_EXPORT std::uint32_t QueryDeviceInfo(std::uint32_t, std::uint32_t* productId, std::uint32_t* nameSize,
                                             char* name, void*, void*)
{
    *productId = 0x800E;
    std::memcpy(name, "STAND-IN", 8);
    *nameSize = 8;
    return 0;
}

STANDIN_EXPORT std::uint32_t DIO_ConfigureEx(std::uint32_t, std::uint8_t*, std::uint8_t*, std::uint8_t*)
{
    return 0;
}

STANDIN_EXPORT std::uint32_t DIO_StreamSetClocks(std::uint32_t, double*, double*)
{
    return 0;
}

STANDIN_EXPORT std::uint32_t DIO_StreamOpen(std::uint32_t, std::uint32_t)
{
    return 0;
}

STANDIN_EXPORT std::uint32_t DIO_StreamFrame(std::uint32_t, std::uint32_t, std::uint16_t*, std::uint32_t*)
{
    if (ModeIs("fault")) {
        Fault(8);
    } else if (ModeIs("gp-fault")) {
        Fault(std::uintptr_t{1} << 63);
    } else if (ModeIs("libc-fault")) {
        return static_cast<std::uint32_t>(std::strlen(reinterpret_cast<const char*>(missingContext + 8)));
    } else if (ModeIs("masked-fault")) {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR2);
        pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
        Fault(8);
    } else if (ModeIs("fp-then-fault")) {
        SetFloatingPointState();
        Fault(8);
    } else if (ModeIs("fp-and-return")) {
        SetFloatingPointState();
    } else if (ModeIs("x87-left")) {
        LeaveX87Values(3);
    } else if (ModeIs("x87-full")) {
        LeaveX87Values(8);
    } else if (ModeIs("x87-flags")) {
        RaiseX87Flag();
    } else if (ModeIs("thread-fault")) {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, &FaultingThread, nullptr) == 0)
            pthread_detach(thread);
    }
    return 0;
}

STANDIN_EXPORT std::uint32_t DIO_StreamClose(std::uint32_t)
{
    return 0;
}
