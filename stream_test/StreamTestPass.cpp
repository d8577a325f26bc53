/*
 * Runs one stream test pass as a straight sequence of library calls through a function table,
 * writing each step's title and result to the log. The device index resolved first is handed to
 * every later call, so nothing else happens until it has been checked. A missing board, another
 * board or another model ends the pass early, while an error code from a later call is only
 * remembered and the sequence goes on. Every call goes through one wrapper, so an observer sees
 * them in the order they are made.
 */
#include "StreamTestPass.h"

#include "Text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <numeric>
#include <string>

namespace streamtest {

namespace {

std::u16string Decimal(std::uint32_t value)
{
    // Ten digits hold the largest 32-bit value, 4294967295, so the conversion cannot run out of
    // room.
    char digits[10];
    const auto result = std::to_chars(std::begin(digits), std::end(digits), value);
    return Widen(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

// The board's name: at most the buffer's capacity, whatever size the library
// reports, and only up to the first NUL, which would cut a log line short.
std::u16string BoardName(const std::array<char, kNameCapacity>& buffer, std::uint32_t reportedSize)
{
    const std::string_view bytes(buffer.data(), std::min<std::size_t>(reportedSize, buffer.size()));
    // Without a NUL, find gives npos and substr keeps all the bytes.
    return AnsiToUtf16(bytes.substr(0, bytes.find('\0')));
}

// Makes one library call, telling the observer before and after.
template <typename Call>
std::uint32_t Observed(PassObserver* observer, tresko::Function which, Call call)
{
    if (!observer)
        return call();
    observer->CallStarting(which);
    const std::uint32_t result = call();
    observer->CallEnded(which, result);
    return result;
}

}  // namespace

BoardAnswer QueryBoard(const DeviceLibrary& library, std::uint32_t index)
{
    BoardAnswer answer;
    std::uint32_t nameSize = kNameCapacity;
    std::array<char, kNameCapacity> name{};
    answer.code = library.QueryDeviceInfo(index, &answer.productId, &nameSize, name.data(), nullptr, nullptr);
    // The name and size are read only on success; after an error the name stays empty and the
    // product ID goes back to 0, whatever the call wrote there.
    if (answer.code == 0)
        answer.name = BoardName(name, nameSize);
    else
        answer.productId = 0;
    return answer;
}

std::string ProductIdText(std::uint32_t productId)
{
    // Eight hexadecimal digits hold any 32-bit value; to_chars writes them in lower case, hence
    // the step to upper case below.
    char digits[8];
    const auto result = std::to_chars(std::begin(digits), std::end(digits), productId, 16);
    std::string text(digits, result.ptr);
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return c >= 'a' ? char(c - 'a' + 'A') : c; });
    // Pads on the left: 0xA gives "A", then "000A"; 0x12345 already has five digits and stays as
    // it is.
    if (text.size() < 4)
        text.insert(0, 4 - text.size(), '0');
    return text;
}

std::u16string LogResult(Log& log, std::uint32_t code)
{
    const std::u16string line = code == 0 ? std::u16string(u"OK!") : u"Error " + Decimal(code) + u".";
    log.Append(line);
    log.Append(u"");
    return line;
}

PassOutcome RunStreamTest(Log& log, const DeviceLibrary& library, PassObserver* observer,
                          std::optional<std::uint32_t> board)
{
    log.Clear();

    const std::uint32_t selector = board.value_or(diFirst);
    const std::uint32_t index =
        Observed(observer, tresko::Function::ResolveDeviceIndex, [&] { return library.ResolveDeviceIndex(selector); });
    // Any value from the limit up means no board, so an index past this point is below
    // TRESKO_MAX_DEVICES.
    if (index >= TRESKO_MAX_DEVICES) {
        log.Append(board ? u"No device found with index " + Decimal(*board) + u", exiting."
                         : u"No device found with diFirst, exiting.");
        return PassOutcome::NoDevice;
    }
    // A board asked for by its index is the one every call is made on: a
    // library that answers another (its first, whatever it is asked) would
    // have that one tested in its place.
    if (board && index != *board) {
        const std::u16string line =
            u"The library answered board " + Decimal(index) + u" for index " + Decimal(*board) + u", exiting.";
        log.Append(line);
        if (observer)
            observer->Failed(tresko::Function::ResolveDeviceIndex, index, line);
        return PassOutcome::OtherBoard;
    }

    bool allOk = true;
    BoardAnswer answer;
    log.Append(u"QueryDeviceInfo\u2026");
    // The lambda fills the outer answer by reference and returns just the code, which is what the
    // observer is told.
    Observed(observer, tresko::Function::QueryDeviceInfo, [&] {
        answer = QueryBoard(library, index);
        return answer.code;
    });
    // A failed query does not end the pass: the model check is skipped, the stream calls are still
    // made, and the outcome can then only be CompletedWithErrors.
    if (answer.code != 0) {
        allOk = false;
        const std::u16string line = u"Error " + Decimal(answer.code);
        log.Append(line);
        if (observer)
            observer->Failed(tresko::Function::QueryDeviceInfo, answer.code, line);
    } else {
        if (observer)
            observer->BoardIdentified(index, answer.productId, answer.name);
        log.Append(u"OK: [" + Decimal(index) + u"] = " + Widen(ProductIdText(answer.productId)) + u": " + answer.name);
        if (answer.productId != kExpectedProductId) {
            log.Append(u"Expecting 800E: PX-4471, exiting.");
            return PassOutcome::WrongModel;
        }
    }
    log.Append(u"");

    std::uint8_t settingA = 0x08;
    std::array<std::uint8_t, 4> block = {0xFF, 0xFF, 0xFF, 0xFF};
    std::uint8_t settingB = 0x00;
    // This call's result reaches the observer's CallEnded but is neither logged nor counted in
    // allOk.
    Observed(observer, tresko::Function::DIO_ConfigureEx,
             [&] { return library.DIO_ConfigureEx(index, &settingA, block.data(), &settingB); });

    // Once allOk is false it stays false. The library call is an argument of report, so it has
    // returned before its result is logged under the title appended earlier.
    const auto report = [&](tresko::Function call, std::uint32_t code) {
        allOk = allOk && code == 0;
        const std::u16string line = LogResult(log, code);
        if (code != 0 && observer)
            observer->Failed(call, code, line);
    };

    double firstClock = 0.0;
    double secondClock = 65536.0;
    log.Append(u"DIO_StreamSetClocks\u2026");
    report(tresko::Function::DIO_StreamSetClocks, Observed(observer, tresko::Function::DIO_StreamSetClocks,
                    [&] { return library.DIO_StreamSetClocks(index, &firstClock, &secondClock); }));

    // Allocated before DIO_StreamOpen, so a throw here leaves no stream open. The memory starts
    // uninitialized and iota fills all of it: 65536 samples run from 0 to 65535, each 16-bit value
    // once.
    const auto frame = std::make_unique_for_overwrite<std::uint16_t[]>(kFrameSamples);
    std::iota(frame.get(), frame.get() + kFrameSamples, std::uint16_t{0});

    std::uint32_t frameCounter = 0;
    log.Append(u"DIO_StreamOpen\u2026");
    report(tresko::Function::DIO_StreamOpen,
           Observed(observer, tresko::Function::DIO_StreamOpen, [&] { return library.DIO_StreamOpen(index, 0); }));

    log.Append(u"DIO_StreamFrame\u2026");
    report(tresko::Function::DIO_StreamFrame, Observed(observer, tresko::Function::DIO_StreamFrame,
                    [&] { return library.DIO_StreamFrame(index, kFrameSamples, frame.get(), &frameCounter); }));

    log.Append(u"DIO_StreamClose\u2026");
    // Reached even when opening or sending the frame failed, since report never returns early.
    report(tresko::Function::DIO_StreamClose,
           Observed(observer, tresko::Function::DIO_StreamClose, [&] { return library.DIO_StreamClose(index); }));

    return allOk ? PassOutcome::CompletedOk : PassOutcome::CompletedWithErrors;
}

}  // namespace streamtest
