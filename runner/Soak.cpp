#include "Soak.h"

#include "Interrupt.h"
#include "PassRecord.h"
#include "Printf.h"
#include "Summary.h"
#include "TimeText.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace runner {

namespace {

using Clock = std::chrono::steady_clock;
using tresko::Function;

// A pass's lines kept until it is known whether they are to be printed.
class KeptLog final : public streamtest::Log {
public:
    void Clear() override { lines.clear(); }
    void Append(std::u16string_view line) override { lines.emplace_back(line); }
    std::vector<std::u16string> lines;
};

PassRecord RunOnePass(std::uint64_t number, const streamtest::DeviceLibrary& library, streamtest::Log& log,
                      Console& console)
{
    PassRecord pass;
    pass.number = number;
    pass.start = std::chrono::system_clock::now();
    PassRecorder recorder(pass);
    try {
        pass.outcome = streamtest::RunStreamTest(log, library, &recorder);
    } catch (const std::bad_alloc&) {
        console.ErrorLine("stream-test: out of memory");
    }
    return pass;
}

void PrintTimings(Console& console, const PassRecord& pass)
{
    for (const Function function : tresko::kFunctions) {
        const CallRecord& call = pass.Call(function);
        if (call.made) {
            const std::string name(tresko::Name(function));
            console.ErrorLine(Printf("%-20s %10.3f ms", name.c_str(),
                                     std::chrono::duration<double, std::milli>(call.time).count()));
        }
    }
    const CallRecord& frame = pass.Call(Function::DIO_StreamFrame);
    if (frame.made && frame.time.count() > 0) {
        const double bytes = streamtest::kFrameSamples * 2.0;
        const double ms = std::chrono::duration<double, std::milli>(frame.time).count();
        console.ErrorLine(Printf("frame transfer: %.0f bytes in %.3f ms = %.1f MB/s", bytes, ms, bytes / ms / 1e3));
    }
}

std::string PassHeading(std::uint64_t number, std::chrono::system_clock::time_point start)
{
    return "--- pass " + std::to_string(number) + ", " + LocalTimeText(start) + " ---";
}

// "pass 123 of 1000, 2 failed, frame 1020.5 MB/s, 0:52 to go"
std::string StatusText(const Options& options, const Summary& summary, const PassRecord& last, Clock::duration elapsed)
{
    const std::uint64_t done = summary.Passes();
    const std::uint64_t limit = options.PassLimit();
    std::string text = "pass " + std::to_string(done);
    if (limit > 0)
        text += " of " + std::to_string(limit);
    text += ", " + std::to_string(summary.Failed()) + " failed";
    if (const auto rate = last.FrameMegabytesPerSecond())
        text += Printf(", frame %.1f MB/s", *rate);

    std::optional<Clock::duration> toGo;
    if (limit > 0)
        toGo = elapsed / done * (limit - done);
    if (options.duration) {
        const Clock::duration left = std::max<Clock::duration>(Clock::duration::zero(), *options.duration - elapsed);
        toGo = toGo ? std::min(*toGo, left) : left;
    }
    if (toGo)
        text += ", " + SpanText(std::chrono::duration_cast<std::chrono::seconds>(*toGo)) + " to go";
    else
        text += " (Ctrl+C to stop)";
    return text;
}

}  // namespace

int RunPasses(const Options& options, const streamtest::DeviceLibrary& library, Console& console, Report* report)
{
    const auto start = std::chrono::system_clock::now();
    const Clock::time_point steadyStart = Clock::now();
    Clock::time_point lastStatus{};
    const std::uint64_t limit = options.PassLimit();
    Summary summary;
    if (report)
        report->Begin(options, start);

    bool firstEndedEarly = false;
    for (std::uint64_t number = 1;; ++number) {
        // The first pass's log, and with --verbose every pass's, is printed as
        // it happens, so that a hanging call shows where; the others' only if
        // they fail.
        const bool live = number == 1 || options.verbose;
        ConsoleLog printed(console);
        KeptLog kept;
        if (live && number > 1)
            console.Line(PassHeading(number, std::chrono::system_clock::now()));
        const PassRecord pass = RunOnePass(number, library, live ? static_cast<streamtest::Log&>(printed) : kept,
                                           console);
        if (!live && pass.Failed()) {
            console.Line(PassHeading(pass.number, pass.start));
            for (const std::u16string& line : kept.lines)
                console.Line(line);
        }
        if (options.timings && (live || pass.Failed()))
            PrintTimings(console, pass);
        summary.Add(pass);
        if (report)
            report->AddPass(pass);

        if (number == 1 && pass.EndedEarly()) {
            firstEndedEarly = true;
            summary.Stop(StopReason::FirstPassEndedEarly);
            break;
        }
        if (Interrupted()) {
            summary.Stop(StopReason::Interrupted);
            break;
        }
        if (options.failFast && pass.Failed()) {
            summary.Stop(StopReason::FirstFailure);
            break;
        }
        const Clock::duration elapsed = Clock::now() - steadyStart;
        if ((limit > 0 && number >= limit) || (options.duration && elapsed >= *options.duration))
            break;
        if (console.HasStatusLine() && Clock::now() - lastStatus >= std::chrono::milliseconds(250)) {
            console.Status(StatusText(options, summary, pass, elapsed));
            lastStatus = Clock::now();
        }
    }
    console.ClearStatus();

    const auto end = std::chrono::system_clock::now();
    const int status = summary.Stopped() == StopReason::Interrupted ? kExitInterrupted
                       : firstEndedEarly                            ? kExitEndedEarly
                       : summary.Failed() > 0                       ? kExitFailures
                                                                    : kExitOk;
    if (!options.SinglePass())
        summary.Print(console, end);
    if (report)
        report->Finish(summary, end, status);
    return status;
}

}  // namespace runner
