// The output-stream test pass: identify the first board, check its model,
// configure it, and stream one 16-bit ramp frame, reporting into a Log.
#pragma once

#include "DeviceLibrary.h"
#include "Log.h"

#include <cstdint>

namespace streamtest {

/// The product ID of the board model the pass is written for.
inline constexpr std::uint32_t kExpectedProductId = 0x800E;
/// Capacity of the name buffer handed to QueryDeviceInfo, in bytes.
inline constexpr std::uint32_t kNameCapacity = 260;
/// Samples in the frame the pass streams: one ramp over the 16-bit range.
inline constexpr std::uint32_t kFrameSamples = 65536;

/// How a pass ended.
enum class PassOutcome {
    NoDevice,            ///< no board was found; nothing but one line logged
    WrongModel,          ///< the board is of another model; no stream call made
    CompletedOk,         ///< ran to its end and every reported result was 0
    CompletedWithErrors, ///< ran to its end and some reported result was not 0
};

/// Runs one pass against the first board the library finds, clearing the
/// Log first and appending the outcome of each step as it happens.
/// Throws std::bad_alloc if the frame cannot be allocated; the Log then
/// keeps the lines written so far and no stream call has been made.
PassOutcome RunStreamTest(Log& log, const DeviceLibrary& library = DeviceLibrary::Imported());

/// Appends the outcome of one library call: "OK!" for 0, otherwise "Error "
/// with the code in unsigned decimal and a full stop; then an empty line.
void LogResult(Log& log, std::uint32_t code);

}  // namespace streamtest
