/*
 * Turns a frame's time into a rate, and a rate into text with decimals to suit its size.
 */
#include "FrameRate.h"

#include "Printf.h"

#include <algorithm>
#include <cmath>

namespace runner {

double FrameMegabytesPerSecond(std::chrono::nanoseconds frameTime)
{
    if (frameTime.count() <= 0)
        return 0.0;
    return kFrameBytes / std::chrono::duration<double>(frameTime).count() / 1e6;
}

std::string RateText(double megabytesPerSecond)
{
    int decimals = 1;
    // 0.0328 has a floored logarithm of -2, so 4 decimals; 6942.4 has 3, and -1 is raised to 1.
    // Zero has no logarithm and keeps 1.
    if (megabytesPerSecond > 0.0 && std::isfinite(megabytesPerSecond))
        decimals = std::clamp(2 - static_cast<int>(std::floor(std::log10(megabytesPerSecond))), 1, 12);
    return streamtest::Printf("%.*f", decimals, megabytesPerSecond);
}

}  // namespace runner
