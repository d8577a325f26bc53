// The real-time bench's own driver, as libTRESKO.so in a folder of its own
// (the runner loads it in place of the simulated library when that folder
// comes first in LD_LIBRARY_PATH). It answers as a working board would,
// and its two calls of the stream take real time the way a driver's do:
//
// - the frame call sleeps BENCH_FRAME_US microseconds (2,000 unless the
//   variable says otherwise), as the board takes to move a frame; so that
//   frames 1.05 or 1.1 times as long as 2 ms can be asked for, which the
//   simulated board's whole milliseconds cannot;
// - the close hands the stream's end to the driver's own thread and waits
//   for its answer, some 10 to 50 microseconds: a call whose time is how
//   soon the machine runs a thread that was woken, not the board's.
#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#define BENCH_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Plain C statics: nothing to destroy at the program's exit, while the
// driver's thread still waits on them.
pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t asked = PTHREAD_COND_INITIALIZER;
pthread_cond_t answered = PTHREAD_COND_INITIALIZER;
std::uint64_t closesAsked = 0, closesDone = 0;
pthread_once_t started = PTHREAD_ONCE_INIT;
bool threadRuns = false;  // else a close answers at once

void* DriverThread(void*)
{
    pthread_mutex_lock(&mutex);
    for (;;) {
        while (closesDone == closesAsked)
            pthread_cond_wait(&asked, &mutex);
        closesDone = closesAsked;
        pthread_cond_broadcast(&answered);
    }
}

void StartThread()
{
    pthread_t thread;
    if (pthread_create(&thread, nullptr, &DriverThread, nullptr) == 0) {
        pthread_detach(thread);
        threadRuns = true;
    }
}

long FrameNanoseconds()
{
    static const long ns = [] {
        const char* text = std::getenv("BENCH_FRAME_US");
        const long us = text ? std::strtol(text, nullptr, 10) : 2000;
        return us > 0 && us < 1'000'000 ? us * 1000 : 2'000'000L;
    }();
    return ns;
}

}  // namespace

BENCH_EXPORT std::uint32_t ResolveDeviceIndex(std::uint32_t)
{
    return 0;
}

BENCH_EXPORT std::uint32_t QueryDeviceInfo(std::uint32_t, std::uint32_t* productId, std::uint32_t* nameSize,
                                           char* name, void*, void*)
{
    static constexpr char kName[] = "BENCH STAND-IN";
    *productId = 0x800E;
    std::memcpy(name, kName, sizeof kName - 1);
    *nameSize = sizeof kName - 1;
    return 0;
}

BENCH_EXPORT std::uint32_t DIO_ConfigureEx(std::uint32_t, std::uint8_t*, std::uint8_t*, std::uint8_t*)
{
    return 0;
}

BENCH_EXPORT std::uint32_t DIO_StreamSetClocks(std::uint32_t, double*, double*)
{
    return 0;
}

BENCH_EXPORT std::uint32_t DIO_StreamOpen(std::uint32_t, std::uint32_t)
{
    pthread_once(&started, &StartThread);
    return 0;
}

BENCH_EXPORT std::uint32_t DIO_StreamFrame(std::uint32_t, std::uint32_t, std::uint16_t*, std::uint32_t* frameCounter)
{
    timespec wait{0, FrameNanoseconds()};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
    if (frameCounter)
        ++*frameCounter;
    return 0;
}

BENCH_EXPORT std::uint32_t DIO_StreamClose(std::uint32_t)
{
    pthread_once(&started, &StartThread);
    if (!threadRuns)
        return 0;
    pthread_mutex_lock(&mutex);
    const std::uint64_t mine = ++closesAsked;
    pthread_cond_signal(&asked);
    while (closesDone < mine)
        pthread_cond_wait(&answered, &mutex);
    pthread_mutex_unlock(&mutex);
    return 0;
}
