// Milliseconds from the high-resolution performance counter.
#pragma once

#include <windows.h>

inline double NowMs()
{
    // The frequency is fixed while the system runs, so it is read once: 10,000,000 ticks a second
    // gives 10,000 per millisecond.
    static const double ticksPerMs = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return static_cast<double>(frequency.QuadPart) / 1000.0;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / ticksPerMs;
}
