// Fuzzes the stream test pass against a library whose every answer comes
// from the input, and checks that the Log always has a shape a pass can
// produce and that the calls follow the pass's rules.
#include "FakeLibrary.h"
#include "StreamTestPass.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The brackets make empty lines and trailing spaces visible in the output. The abort is what
// libFuzzer reports as a crash, and since this never returns, the checks after a failed one can
// index the lines without a guard.
[[noreturn]] void Fail(const char* what, const std::vector<std::string>& lines)
{
    std::fprintf(stderr, "bad pass: %s\nlog:\n", what);
    for (const std::string& line : lines)
        std::fprintf(stderr, "  [%s]\n", line.c_str());
    std::abort();
}

// Accepts only the one canonical spelling: the parse must use up the whole text, and a leading
// zero is refused unless the text is "0" itself. For 7, "7" passes while "007" and "7 " fail.
bool IsDecimal(std::string_view text, std::uint32_t expected)
{
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size() &&
           (text.size() == 1 || text[0] != '0') && value == expected;
}

bool IsUpperHex(std::string_view text, std::uint32_t expected)
{
    // At least four digits, zero-padded, and more only when the value needs them: 0x1F must read
    // "001F" and 0x12345 "12345", while "012345" is refused.
    if (text.size() < 4 || text.size() > 8 || (text.size() > 4 && text[0] == '0'))
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    std::uint32_t value = 0;
    // The result needs no error check: the loop has admitted only hex digits, and eight of them at
    // most fit 32 bits. The loop also refuses lower case, which from_chars would take.
    std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return value == expected;
}

// "OK!" for 0, "Error " + code + "." otherwise.
bool IsResultLine(std::string_view line, std::uint32_t code)
{
    if (code == 0)
        return line == "OK!";
    // More than seven characters means at least one digit between the six-character prefix and the
    // final full stop. "Error 5." has eight, so the middle is substr(6, 1), "5".
    return line.size() > 7 && line.substr(0, 6) == "Error " && line.back() == '.' &&
           IsDecimal(line.substr(6, line.size() - 7), code);
}

// Works out from the answers which of the pass's endings is due, then demands that ending's exact
// lines, calls and outcome. The two early endings return here; whatever is left must be a full
// pass.
void CheckPass(const fake::Answers& a, const fake::FakeLibrary& library, const std::vector<std::string>& lines,
               streamtest::PassOutcome outcome)
{
    using streamtest::PassOutcome;
    const std::vector<std::string> calls = library.Operations();

    // Indexes 0 to 31 name a device, and 32 upwards means none was found.
    if (a.index >= 32) {
        if (lines != std::vector<std::string>{"No device found with diFirst, exiting."})
            Fail("no-device log", lines);
        if (calls != std::vector<std::string>{"ResolveDeviceIndex"} || outcome != PassOutcome::NoDevice)
            Fail("a call after no device", lines);
        return;
    }
    if (lines.size() < 3 || lines[0] != "QueryDeviceInfo\u2026")
        Fail("query label", lines);

    const std::string& identity = lines[1];
    // A failed query does not end the pass: the model goes unchecked, as the fake leaves the
    // product id unwritten, and the four stream steps are still expected below.
    if (a.queryCode != 0) {
        if (identity.rfind("Error ", 0) != 0 || !IsDecimal(std::string_view(identity).substr(6), a.queryCode))
            Fail("query error line", lines);
    } else {
        const std::string head = "OK: [" + std::to_string(a.index) + "] = ";
        const std::size_t colon = identity.find(": ", head.size());
        // The prefix test comes first because substr would throw on an identity shorter than head.
        if (identity.rfind(head, 0) != 0 || colon == std::string::npos ||
            !IsUpperHex(std::string_view(identity).substr(head.size(), colon - head.size()), a.productId))
            Fail("identity line", lines);
        const std::string name = identity.substr(colon + 2);
        if (name.find('\0') != std::string::npos)
            Fail("NUL in the name", lines);
        // Each byte of the name gives at most one character (of up to 3 UTF-8 bytes).
        if (name.size() > 3 * 260)
            Fail("name read past the buffer", lines);
        if (a.productId != 0x800E) {
            if (lines.size() != 3 || lines[2] != "Expecting 800E: PX-4471, exiting.")
                Fail("wrong-model log", lines);
            if (calls != std::vector<std::string>{"ResolveDeviceIndex", "QueryDeviceInfo"} ||
                outcome != PassOutcome::WrongModel)
                Fail("a call after the wrong model", lines);
            return;
        }
    }

    if (lines.size() != 15 || lines[2] != "")
        Fail("length of a full pass", lines);
    const char* labels[] = {"DIO_StreamSetClocks\u2026", "DIO_StreamOpen\u2026", "DIO_StreamFrame\u2026",
                            "DIO_StreamClose\u2026"};
    // configureCode is left out on purpose of these codes: DIO_ConfigureEx must be called, but its
    // answer may change neither the log nor the outcome.
    const std::uint32_t codes[] = {a.clocksCode, a.openCode, a.frameCode, a.closeCode};
    bool allOk = a.queryCode == 0;
    for (int step = 0; step < 4; ++step) {
        if (lines[3 + 3 * step] != labels[step] || !IsResultLine(lines[4 + 3 * step], codes[step]) ||
            lines[5 + 3 * step] != "")
            Fail("a stream step's lines", lines);
        allOk = allOk && codes[step] == 0;
    }
    const std::vector<std::string> fullPass = {"ResolveDeviceIndex", "QueryDeviceInfo", "DIO_ConfigureEx",
                                               "DIO_StreamSetClocks", "DIO_StreamOpen", "DIO_StreamFrame",
                                               "DIO_StreamClose"};
    // The same list is due whatever the codes were, so an error from one step must not keep the
    // later ones, the close above all, from being called.
    if (calls != fullPass)
        Fail("open, frame and close not called once each in order", lines);
    // First throws when the operation was never called, so this has to follow the check of the
    // calls.
    if (!library.First("DIO_StreamFrame").frameIsRamp)
        Fail("frame is not the ramp", lines);
    if (outcome != (allOk ? PassOutcome::CompletedOk : PassOutcome::CompletedWithErrors))
        Fail("outcome", lines);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Names are converted from the locale's encoding: make it a multibyte one.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An exhausted provider gives false and zero, so even an empty input is a valid case: index 0,
    // query code 0 and product id 0, which ends as the wrong model.
    FuzzedDataProvider input(data, size);
    fake::Answers a;
    // Mostly valid indexes and the expected model, so most inputs reach the
    // stream calls.
    a.index = input.ConsumeBool() ? input.ConsumeIntegralInRange<std::uint32_t>(0, 33)
                                  : input.ConsumeIntegral<std::uint32_t>();
    a.queryCode = input.ConsumeBool() ? 0 : input.ConsumeIntegral<std::uint32_t>();
    a.productId = input.ConsumeBool() ? 0x800E : input.ConsumeIntegral<std::uint32_t>();
    a.configureCode = input.ConsumeIntegral<std::uint32_t>();
    a.clocksCode = input.ConsumeBool() ? 0 : input.ConsumeIntegral<std::uint32_t>();
    a.openCode = input.ConsumeBool() ? 0 : input.ConsumeIntegral<std::uint32_t>();
    a.frameCode = input.ConsumeBool() ? 0 : input.ConsumeIntegral<std::uint32_t>();
    a.closeCode = input.ConsumeBool() ? 0 : input.ConsumeIntegral<std::uint32_t>();
    // A size set here is independent of the name's real length, so it can claim far more than the
    // caller's buffer holds.
    if (input.ConsumeBool())
        a.nameSize = input.ConsumeIntegral<std::uint32_t>();
    // This takes everything left of the input, so it must be the last value read.
    a.name = input.ConsumeRemainingBytesAsString();

    fake::FakeLibrary library(a);
    fake::RecordingLog log;
    // The pass has to clear the log before it writes; otherwise this line stays first and every
    // ending's check fails.
    log.lines = {"left from an earlier pass"};
    const streamtest::PassOutcome outcome = streamtest::RunStreamTest(log, library.Table());
    CheckPass(a, library, log.lines, outcome);
    return 0;
}
