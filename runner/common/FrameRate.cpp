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
    if (!(megabytesPerSecond > 0.0) || !std::isfinite(megabytesPerSecond))
        return streamtest::Printf("%.1f", megabytesPerSecond);
    // Rounded first, so that 9.998 shows as 10.0 and 999.7 as 1000, not as
    // four digits; above 100 the digits beyond the third are zeros.
    const auto digitsBefore = [](double v) { return static_cast<int>(std::floor(std::log10(v))); };
    const double unit = std::pow(10.0, digitsBefore(megabytesPerSecond) - 2);
    const double rounded = std::round(megabytesPerSecond / unit) * unit;
    const int decimals = std::clamp(2 - digitsBefore(rounded), 0, 12);
    return streamtest::Printf("%.*f", decimals, rounded);
}

}  // namespace runner
