// The output-stream test pass: identify the first board, check its model,
// configure it, and stream one 16-bit ramp frame, reporting into a Log.
#pragma once

#include "DeviceLibrary.h"
#include "Log.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
    OtherBoard,          ///< asked for a board by its index, the library answered another; one line logged
    WrongModel,          ///< the board is of another model; no stream call made
    CompletedOk,         ///< ran to its end and every reported result was 0
    CompletedWithErrors, ///< ran to its end and some reported result was not 0
};

/// Told about a pass as it runs, for timing and counting; what it does
/// never changes what the pass does or logs.
class PassObserver {
public:
    virtual ~PassObserver() = default;
    /// A library call is about to be made.
    virtual void CallStarting(tresko::Function /*call*/) {}
    /// A library call returned: the device index for ResolveDeviceIndex,
    /// otherwise its result code.
    virtual void CallEnded(tresko::Function /*call*/, std::uint32_t /*result*/) {}
    /// The board answered the query: what the log's "OK: [" line shows.
    virtual void BoardIdentified(std::uint32_t /*index*/, std::uint32_t /*productId*/, std::u16string_view /*name*/) {}
    /// A call whose result the log reports failed: the call, its code and
    /// the log's line for it ("Error 7.", the query's "Error 55"). These are
    /// the pass's failures, in the order of its calls.
    virtual void Failed(tresko::Function /*call*/, std::uint32_t /*code*/, std::u16string_view /*line*/) {}
};

/// What the library answered when asked about the board at a device index:
/// its result code and, on 0, the board's product ID and name.
struct BoardAnswer {
    std::uint32_t code = 0;
    std::uint32_t productId = 0;
    /// At most the buffer's capacity, whatever size the library reports, up
    /// to its first NUL, converted from the system's ANSI code page.
    std::u16string name;
};

/// Asks the library about the board at index as the pass does: a name
/// buffer of kNameCapacity bytes, the two further arguments null.
BoardAnswer QueryBoard(const DeviceLibrary& library, std::uint32_t index);

/// Runs one pass against the first board the library finds, or against the
/// board at a device index (0 to 31; the library is asked to resolve the
/// index as its selector, and a pass whose library answers another index
/// makes no further call), clearing the Log first and appending the outcome
/// of each step as it happens; tells the observer, if any, about each call.
/// Throws std::bad_alloc if the frame cannot be allocated; the Log then
/// keeps the lines written so far and no stream call has been made.
PassOutcome RunStreamTest(Log& log, const DeviceLibrary& library = DeviceLibrary::Imported(),
                          PassObserver* observer = nullptr, std::optional<std::uint32_t> board = std::nullopt);

/// A product ID as the log shows it: upper-case hexadecimal, at least four
/// digits, no prefix ("800E", "000A", "12345").
std::string ProductIdText(std::uint32_t productId);

/// Appends the outcome of one library call: "OK!" for 0, otherwise "Error "
/// with the code in unsigned decimal and a full stop; then an empty line.
/// Gives the outcome's line.
std::u16string LogResult(Log& log, std::uint32_t code);

}  // namespace streamtest
