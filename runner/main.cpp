// stream-test: the fixed output-stream test pass from a console, for scripts
// and for benches without a desktop.
#include "DeviceLibrary.h"
#include "StreamTestPass.h"
#include "Text.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <new>
#include <string>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailures = 1;
constexpr int kExitEndedEarly = 2;
constexpr int kExitUsage = 64;

constexpr char kUsage[] =
    "Usage: stream-test [--timings] [--help]\n"
    "\n"
    "Runs the output-stream test once against the first board the TRESKO\n"
    "library finds and prints its log to standard output, in UTF-8:\n"
    "identify the board, check that it is a PX-4471 (product ID 800E),\n"
    "configure its digital I/O, set the stream clocks, open a stream, send one\n"
    "frame of 65536 rising 16-bit samples and close the stream.\n"
    "\n"
    "  --timings  after the log, print on standard error how long each library\n"
    "             call took and the frame's transfer rate\n"
    "  --help     print this text and exit\n"
    "\n"
    "Exit status: 0 the pass ran to its end and every result was OK;\n"
    "1 it ran to its end with a failure; 2 it ended early (no board, or\n"
    "another model); 64 a usage error.\n";

// Writes each line as it is appended, so a hanging library call shows where.
class ConsoleLog final : public streamtest::Log {
public:
    void Clear() override {}
    void Append(std::u16string_view line) override
    {
#ifdef _WIN32
        DWORD mode = 0;
        const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        if (GetConsoleMode(out, &mode)) {
            std::fflush(stdout);
            const std::wstring wide = std::wstring(line.begin(), line.end()) + L"\r\n";
            DWORD written = 0;
            WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
            return;
        }
#endif
        const std::string utf8 = streamtest::Utf16ToUtf8(line) + "\n";
        std::fwrite(utf8.data(), 1, utf8.size(), stdout);
        std::fflush(stdout);
    }
};

// Library calls timed one by one. The table of function pointers carries no
// context, so the figures live here, for the one pass this process runs.
namespace timed {

using Clock = std::chrono::steady_clock;

struct Entry {
    const char* name;
    double milliseconds = 0.0;
    bool called = false;
};

Entry entries[] = {
    {"ResolveDeviceIndex"}, {"QueryDeviceInfo"}, {"DIO_ConfigureEx"}, {"DIO_StreamSetClocks"},
    {"DIO_StreamOpen"},     {"DIO_StreamFrame"}, {"DIO_StreamClose"},
};

template <std::size_t Slot, typename Call>
auto Time(Call call)
{
    const auto start = Clock::now();
    const auto result = call();
    entries[Slot].milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    entries[Slot].called = true;
    return result;
}

const streamtest::DeviceLibrary& Library()
{
    using streamtest::DeviceLibrary;
    static const DeviceLibrary library{
        [](uint32_t s) { return Time<0>([&] { return DeviceLibrary::Imported().ResolveDeviceIndex(s); }); },
        [](uint32_t i, uint32_t* p, uint32_t* n, char* b, void* r1, void* r2) {
            return Time<1>([&] { return DeviceLibrary::Imported().QueryDeviceInfo(i, p, n, b, r1, r2); });
        },
        [](uint32_t i, uint8_t* a, uint8_t* blk, uint8_t* b) {
            return Time<2>([&] { return DeviceLibrary::Imported().DIO_ConfigureEx(i, a, blk, b); });
        },
        [](uint32_t i, double* a, double* b) {
            return Time<3>([&] { return DeviceLibrary::Imported().DIO_StreamSetClocks(i, a, b); });
        },
        [](uint32_t i, uint32_t f) { return Time<4>([&] { return DeviceLibrary::Imported().DIO_StreamOpen(i, f); }); },
        [](uint32_t i, uint32_t n, uint16_t* s, uint32_t* c) {
            return Time<5>([&] { return DeviceLibrary::Imported().DIO_StreamFrame(i, n, s, c); });
        },
        [](uint32_t i) { return Time<6>([&] { return DeviceLibrary::Imported().DIO_StreamClose(i); }); },
    };
    return library;
}

void Print()
{
    for (const Entry& entry : entries) {
        if (entry.called)
            std::fprintf(stderr, "%-20s %10.3f ms\n", entry.name, entry.milliseconds);
    }
    const Entry& frame = entries[5];
    if (frame.called && frame.milliseconds > 0.0) {
        const double bytes = streamtest::kFrameSamples * 2.0;
        std::fprintf(stderr, "frame transfer: %.0f bytes in %.3f ms = %.1f MB/s\n", bytes, frame.milliseconds,
                     bytes / (frame.milliseconds / 1000.0) / 1e6);
    }
}

}  // namespace timed

}  // namespace

int main(int argc, char** argv)
{
    bool timings = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return kExitOk;
        }
        if (std::strcmp(argv[i], "--timings") == 0) {
            timings = true;
            continue;
        }
        std::fprintf(stderr, "stream-test: unknown argument '%s'\n\n%s", argv[i], kUsage);
        return kExitUsage;
    }

    // The board's name is in the system's 8-bit encoding; on POSIX that is
    // the locale's, which a program only sees after adopting it.
    setlocale(LC_CTYPE, "");

    ConsoleLog log;
    streamtest::PassOutcome outcome;
    try {
        outcome = streamtest::RunStreamTest(log, timings ? timed::Library() : streamtest::DeviceLibrary::Imported());
    } catch (const std::bad_alloc&) {
        std::fputs("stream-test: out of memory\n", stderr);
        return kExitFailures;
    }
    if (timings)
        timed::Print();

    switch (outcome) {
    case streamtest::PassOutcome::CompletedOk:
        return kExitOk;
    case streamtest::PassOutcome::CompletedWithErrors:
        return kExitFailures;
    case streamtest::PassOutcome::NoDevice:
    case streamtest::PassOutcome::WrongModel:
        break;
    }
    return kExitEndedEarly;
}
