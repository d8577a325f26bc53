/*
 * A stand-in for the vendor's driver, built the way vendors build theirs:
 * Microsoft's x64 ABI and structured exception handling (__try, __except,
 * __finally), by clang for the MSVC target, linked by lld-link without a C
 * runtime. It exports the seven functions; every call answers as a working
 * board would, except the frame call, which misbehaves as the variable
 * STANDIN_DRIVER says:
 *   own-except      faults and handles the fault itself
 *   finally         faults inside a __try whose __finally counts its runs
 *   read-fault      reads through a null pointer, at offset 24
 *   fault-in-finally  faults, and its __finally faults again
 *   raise           raises an exception of its own (E0000001)
 *   cxx-throw       throws as MSVC's C++ runtime does (E06D7363)
 *   raise-cxx-code  raises E06D7363 with four arguments but without the C++
 *                   runtime's magic
 *   raise-magic     raises E0000002 with the C++ runtime's magic as its first
 *                   of four arguments
 *   cxx-code-short  raises E06D7363 with the magic as its only argument
 *   system-fault    hands a bad pointer to the system's RtlMoveMemory, which
 *                   faults
 *   fp-then-fault   changes MXCSR and the x87 control word, then faults
 *   fp-and-return   changes them and returns as if all went well
 *   x87-left        leaves three values on the x87 stack and returns
 *   x87-full        leaves eight, its top back where it began, and returns
 *   x87-flags       divides zero by zero on the x87 (masked), raising its flag
 *   thread-fault    starts a thread of its own that faults a moment later
 *   pump            dispatches whatever the calling thread has queued
 * Nothing here comes from any other program: only the seven functions'
 * declarations, as TRESKO.h gives them.
 */

typedef unsigned char uint8_t;
typedef unsigned short uint16_t;
typedef unsigned int uint32_t;
typedef unsigned long long uint64_t;

#define WINAPI __stdcall
#define IMPORT __declspec(dllimport)

IMPORT unsigned long WINAPI GetEnvironmentVariableA(const char* name, char* buffer, unsigned long size);
IMPORT void WINAPI RaiseException(unsigned long code, unsigned long flags, unsigned long count, const uint64_t* args);
IMPORT void* WINAPI CreateThread(void* security, uint64_t stack, unsigned long(WINAPI* start)(void*), void* parameter,
                                 unsigned long flags, unsigned long* id);
IMPORT int WINAPI CloseHandle(void* handle);
IMPORT void WINAPI Sleep(unsigned long ms);
IMPORT void WINAPI RtlMoveMemory(void* to, const void* from, uint64_t size);

typedef struct {
    void* hwnd;
    unsigned message;
    uint64_t wParam;
    long long lParam;
    unsigned long time;
    long x, y;
    unsigned long lPrivate;
} Message;
IMPORT int WINAPI PeekMessageW(Message* message, void* window, unsigned first, unsigned last, unsigned remove);
IMPORT int WINAPI TranslateMessage(const Message* message);
IMPORT long long WINAPI DispatchMessageW(const Message* message);

static volatile long finallyRuns;

__declspec(dllexport) long StandIn_FinallyRuns(void)
{
    return finallyRuns;
}

static int ModeIs(const char* mode)
{
    char value[32];
    const unsigned long n = GetEnvironmentVariableA("STANDIN_DRIVER", value, sizeof value);
    if (n == 0 || n >= sizeof value)
        return 0;
    for (unsigned long i = 0;; ++i) {
        if (value[i] != mode[i])
            return 0;
        if (!mode[i])
            return 1;
    }
}

/* A write to a field of a context it never got, as a faulty driver does. */
__declspec(noinline) static void Fault(void)
{
    *(volatile int*)(uint64_t)8 = 1;
}

__declspec(noinline) static int ReadFault(void)
{
    return *(volatile int*)(uint64_t)24;
}

__declspec(noinline) static void FaultAgain(void)
{
    *(volatile int*)(uint64_t)16 = 2;
}

static void SetFloatingPointState(void)
{
    unsigned mxcsr = 0xFDC0; /* division by zero unmasked, rounding toward zero, flush to zero */
    unsigned short x87 = 0x0272; /* division by zero unmasked, 53-bit precision */
    __asm__ volatile("ldmxcsr %0\n\tfldcw %1" : : "m"(mxcsr), "m"(x87));
}

/* What a driver may leave of the x87 unit: values on its stack (eight of
 * them bring its top back where it began), or a flag raised. */
static void LeaveX87Values(int count)
{
    for (volatile int i = 0; i < count; ++i)
        __asm__ volatile("fld1" ::: "memory");
}

static void RaiseX87Flag(void)
{
    __asm__ volatile("fldz\n\tfldz\n\tfdivrp\n\tfstp %%st(0)" ::: "memory");
}

static unsigned long WINAPI FaultingThread(void* unused)
{
    (void)unused;
    Sleep(200);
    Fault();
    return 0;
}

static uint32_t Frame(void)
{
    if (ModeIs("own-except")) {
        __try {
            Fault();
        } __except (1) {
        }
    } else if (ModeIs("finally")) {
        __try {
            Fault();
        } __finally {
            ++finallyRuns;
        }
    } else if (ModeIs("fault-in-finally")) {
        __try {
            Fault();
        } __finally {
            ++finallyRuns;
            FaultAgain();
        }
    } else if (ModeIs("read-fault")) {
        return (uint32_t)ReadFault();
    } else if (ModeIs("raise-cxx-code")) {
        const uint64_t args[4] = {1, 0, 0, 0};
        RaiseException(0xE06D7363, 0, 4, args);
    } else if (ModeIs("raise-magic")) {
        const uint64_t args[4] = {0x19930520, 0, 0, 0};
        RaiseException(0xE0000002, 0, 4, args);
    } else if (ModeIs("cxx-code-short")) {
        const uint64_t args[1] = {0x19930520};
        RaiseException(0xE06D7363, 0, 1, args);
    } else if (ModeIs("raise")) {
        RaiseException(0xE0000001, 0, 0, 0);
    } else if (ModeIs("cxx-throw")) {
        /* The magic, the object, its throw information and the image. */
        const uint64_t args[4] = {0x19930520, 0, 0, 0};
        RaiseException(0xE06D7363, 1, 4, args);
    } else if (ModeIs("system-fault")) {
        static const char text[16] = "sixteen bytes..";
        RtlMoveMemory((void*)(uint64_t)8, text, sizeof text);
    } else if (ModeIs("fp-then-fault")) {
        SetFloatingPointState();
        Fault();
    } else if (ModeIs("fp-and-return")) {
        SetFloatingPointState();
    } else if (ModeIs("x87-left")) {
        LeaveX87Values(3);
    } else if (ModeIs("x87-full")) {
        LeaveX87Values(8);
    } else if (ModeIs("x87-flags")) {
        RaiseX87Flag();
    } else if (ModeIs("thread-fault")) {
        void* thread = CreateThread(0, 0, FaultingThread, 0, 0, 0);
        if (thread)
            CloseHandle(thread);
    } else if (ModeIs("pump")) {
        Message message;
        while (PeekMessageW(&message, 0, 0, 0, 1 /* PM_REMOVE */)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return 0;
}

__declspec(dllexport) uint32_t ResolveDeviceIndex(uint32_t selector)
{
    (void)selector;
    return 0;
}

__declspec(dllexport) uint32_t QueryDeviceInfo(uint32_t index, uint32_t* productId, uint32_t* nameSize, char* name,
                                               void* reserved1, void* reserved2)
{
    (void)index, (void)reserved1, (void)reserved2;
    static const char stand[] = "STAND-IN";
    *productId = 0x800E;
    for (uint32_t i = 0; i < 8; ++i)
        ((volatile char*)name)[i] = stand[i];
    *nameSize = 8;
    return 0;
}

__declspec(dllexport) uint32_t DIO_ConfigureEx(uint32_t index, uint8_t* settingA, uint8_t* block, uint8_t* settingB)
{
    (void)index, (void)settingA, (void)block, (void)settingB;
    return 0;
}

__declspec(dllexport) uint32_t DIO_StreamSetClocks(uint32_t index, double* first, double* second)
{
    (void)index, (void)first, (void)second;
    return 0;
}

__declspec(dllexport) uint32_t DIO_StreamOpen(uint32_t index, uint32_t flag)
{
    (void)index, (void)flag;
    return 0;
}

__declspec(dllexport) uint32_t DIO_StreamFrame(uint32_t index, uint32_t count, uint16_t* samples, uint32_t* counter)
{
    (void)index, (void)count, (void)samples, (void)counter;
    return Frame();
}

__declspec(dllexport) uint32_t DIO_StreamClose(uint32_t index)
{
    (void)index;
    return 0;
}
