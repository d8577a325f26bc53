// A soak's memory does not grow with its passes. Measured as the most heap
// the soak holds while the board takes a frame, counted by this program's
// own operator new: between passes, what a soak keeps is there, and what it
// makes and drops again (an interval's record, whose size follows the spread
// of its times) is not; so neither the machine's load nor the allocator's
// habits move the figure.
#include "FailureKinds.h"
#include "Histogram.h"
#include "LibraryGuard.h"
#include "Options.h"
#include "RunnerProcess.h"
#include "ReportWriter.h"
#include "RunClock.h"
#include "Soak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

namespace {

std::atomic<std::size_t> heapNow{0};
// The most heap held while a frame was taken.
std::size_t heapAtFrames = 0;
// The most heap held at any time since it was last set.
std::atomic<std::size_t> heapMost{0};

// Each block carries its size in front of it.
constexpr std::size_t kHeader = alignof(std::max_align_t);

[[gnu::noinline]] void* Allocate(std::size_t size)
{
    void* block = std::malloc(size + kHeader);
    if (!block)
        return nullptr;
    *static_cast<std::size_t*>(block) = size;
    const std::size_t now = heapNow += size;
    for (std::size_t most = heapMost; now > most && !heapMost.compare_exchange_weak(most, now);) {
    }
    return static_cast<char*>(block) + kHeader;
}

[[gnu::noinline]] void Free(void* pointer)
{
    if (!pointer)
        return;
    void* block = static_cast<char*>(pointer) - kHeader;
    heapNow -= *static_cast<std::size_t*>(block);
    std::free(block);
}

// An instant board: its every 5,000th frame fails, or, as a driver
// answering garbage does, its every call fails with a code never given
// before.
std::uint32_t frames = 0;
bool garbage = false;
std::uint32_t newCode = 1'000'000;
std::uint32_t Answer()
{
    return garbage ? ++newCode : 0;
}
std::uint32_t Resolve(std::uint32_t)
{
    return 0;
}
std::uint32_t Query(std::uint32_t, std::uint32_t* id, std::uint32_t* size, char* name, void*, void*)
{
    *id = 0x800E;
    *size = 3;
    name[0] = 'P', name[1] = 'X', name[2] = '4';
    return 0;
}
std::uint32_t Configure(std::uint32_t, std::uint8_t*, std::uint8_t*, std::uint8_t*)
{
    return Answer();
}
std::uint32_t Clocks(std::uint32_t, double*, double*)
{
    return Answer();
}
std::uint32_t Open(std::uint32_t, std::uint32_t)
{
    return Answer();
}
std::uint32_t Frame(std::uint32_t, std::uint32_t, std::uint16_t*, std::uint32_t*)
{
    heapAtFrames = std::max<std::size_t>(heapAtFrames, heapNow);
    if (garbage)
        return Answer();
    return ++frames % 5000 == 0 ? 7 : 0;
}
std::uint32_t Close(std::uint32_t)
{
    return Answer();
}

const streamtest::DeviceLibrary kBoard{.ResolveDeviceIndex = &Resolve,
                                       .QueryDeviceInfo = &Query,
                                       .DIO_ConfigureEx = &Configure,
                                       .DIO_StreamSetClocks = &Clocks,
                                       .DIO_StreamOpen = &Open,
                                       .DIO_StreamFrame = &Frame,
                                       .DIO_StreamClose = &Close};

// A clock that moves a microsecond at every reading: the run's intervals
// and call times then follow its passes, not the machine's speed (under
// Wine on a busy machine a soak of 100,000 passes outlasted a minute, and
// its progress line made it print more than one of 20,000).
class CountingClock final : public runner::RunClock {
public:
    Steady SteadyNow() const override { return Steady() + std::chrono::microseconds(++ticks_); }
    runner::TimePoint Now() const override
    {
        return runner::TimePoint(std::chrono::hours(24 * 20000)) +
               std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::microseconds(ticks_));
    }
    std::optional<runner::CpuTimes> Cpu() const override { return std::nullopt; }

private:
    mutable std::int64_t ticks_ = 0;
};

// What a soak of that many passes kept: the most heap it held while the
// board took a frame, above what was held before, the lines it printed and
// the bytes of its report.
struct Held {
    std::size_t heap = 0;
    std::size_t lines = 0;
    std::size_t passesKept = 0;
};

Held HeldInASoak(std::uint64_t passes)
{
    runner::Options options;
    options.count = passes;
    options.interval = std::chrono::milliseconds(20);
    // A file of each test's own, in this build or another: CTest runs the
    // tests of this file side by side, and one would read the report
    // another wrote (a planted fault's build beside the suite's read none).
    const std::string reportPath = runner_test::TempFile("soak.jsonl");
    options.jsonPath = reportPath;
    std::FILE* human = std::tmpfile();
    std::string error;
    std::optional<runner::ReportWriter> report = runner::ReportWriter::Open(reportPath, error);
    runner::Console console(human, human);
    const std::size_t before = heapNow;
    heapAtFrames = before;
    const CountingClock clock;
    runner::RunPasses(options, library_guard::Guarded(kBoard), console, &*report, {}, clock);
    Held held;
    held.heap = heapAtFrames - before;
    std::rewind(human);
    for (int c; (c = std::fgetc(human)) != EOF;)
        held.lines += c == '\n';
    std::fclose(human);
    report.reset();
    if (std::FILE* written = std::fopen(reportPath.c_str(), "rb")) {
        static constexpr char kPass[] = R"({"type":"pass",)";
        std::string line;
        for (int c; (c = std::fgetc(written)) != EOF;) {
            if (c != '\n') {
                line += static_cast<char>(c);
                continue;
            }
            held.passesKept += line.rfind(kPass, 0) == 0;
            line.clear();
        }
        std::fclose(written);
    }
    std::remove(reportPath.c_str());
    return held;
}

}  // namespace

void* operator new(std::size_t size)
{
    if (void* block = Allocate(size))
        return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size)
{
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
void operator delete(void* pointer) noexcept
{
    Free(pointer);
}
void operator delete[](void* pointer) noexcept
{
    Free(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept
{
    Free(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept
{
    Free(pointer);
}

TEST(SoakMemory, StaysFlatHoweverManyPassesRun)
{
    garbage = false;
    HeldInASoak(100);  // what is made once, on first use
    const std::size_t few = HeldInASoak(10'000).heap;
    const std::size_t many = HeldInASoak(100'000).heap;
    EXPECT_GT(few, 0u);
    EXPECT_EQ(many, few) << "most heap held: " << few << " bytes in 10,000 passes, " << many << " in 100,000";
}

// A driver that fails in new ways every pass: the kinds and ways kept apart
// stop at their most, so the heap held and the lines printed are the same
// after 20,000 passes as after 100,000, and the report holds the first
// failing passes of the first ways whole and counts the rest in its
// intervals.
TEST(SoakMemory, StaysFlatWhenEveryPassFailsInNewWays)
{
    garbage = true;
    HeldInASoak(1000);
    const Held few = HeldInASoak(20'000);
    const Held many = HeldInASoak(100'000);
    garbage = false;
    EXPECT_EQ(many.heap, few.heap) << "most heap held: " << few.heap << " bytes in 20,000 passes, " << many.heap
                                   << " in 100,000";
    EXPECT_EQ(many.lines, few.lines);
    EXPECT_LT(few.lines, 2000u) << "the first passes of the first ways";
    // Beside its intervals, which come with time, the report keeps the
    // first failing passes of the first ways whole: here, once the kinds
    // kept apart are used up, the passes of one way, "other kinds".
    EXPECT_EQ(many.passesKept, few.passesKept);
    EXPECT_GT(few.passesKept, runner::kKeptPerWay);
    EXPECT_LE(few.passesKept, runner::kMostWays * runner::kKeptPerWay);
}

// The times of a long night fill thousands of bins, and the interval and
// end records carry each: such a record goes to the report a few kilobytes
// at a time, so that writing it takes far less memory than its line (a JSON
// value of each bin first, then the text, took 14 times the line; the
// line made whole, 2.4 times).
TEST(SoakMemory, ARecordOfManyBinsIsWrittenInPieces)
{
    runner::records::IntervalRecord interval;
    interval.passes = interval.lastPass = 1;
    const auto spread = [](runner::Histogram& h) {
        for (std::uint64_t ns = 1000; ns < 1'000'000'000; ns += ns / 200)
            h.Add(ns);
    };
    for (std::size_t call = 0; call < tresko::kFunctionCount; ++call) {
        spread(interval.times.calls[call]);
        spread(interval.times.failed[call]);
        spread(interval.times.ok[call]);
    }
    spread(interval.times.goodFrames);
    runner::records::EndRecord end;
    end.times = interval.times;

    struct Written {
        std::size_t held = 0;
        std::size_t line = 0;
    };
    const auto writing = [](const auto& record) {
        Written written;
        const std::size_t before = heapNow;
        heapMost = before;
        runner::records::WriteLine(record, [&](std::string_view piece) { written.line += piece.size(); });
        written.held = heapMost - before;
        return written;
    };
    for (const Written& written : {writing(interval), writing(end)}) {
        EXPECT_GT(written.line, 300'000u) << "thousands of bins";
        EXPECT_LT(written.held, written.line / 3) << "a line of " << written.line << " bytes";
    }
}
