// The frame's transfer rate, computed and shown in one way everywhere.
#pragma once

#include "StreamTestPass.h"

#include <chrono>
#include <string>

namespace runner {

/// Bytes in the frame a pass streams: 65536 samples of 16 bits.
inline constexpr double kFrameBytes = streamtest::kFrameSamples * 2.0;

/// The frame's transfer rate in MB (10^6 bytes) a second; 0 for a time of 0.
double FrameMegabytesPerSecond(std::chrono::nanoseconds frameTime);

/// A rate with three significant digits, so that a slow frame still shows
/// them: "6940", "655", "65.5", "0.131", "0.0328".
std::string RateText(double megabytesPerSecond);

}  // namespace runner
