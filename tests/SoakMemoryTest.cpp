// A soak's memory does not grow with its passes. Measured as the most heap
// the soak holds while the board takes a frame, counted by this program's
// own operator new: between passes, what a soak keeps is there, and what it
// makes and drops again (an interval's record, whose size follows the spread
// of its times) is not; so neither the machine's load nor the allocator's
// habits move the figure.
#include "LibraryGuard.h"
#include "Options.h"
#include "ReportWriter.h"
#include "Soak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> heapNow{0};
// The most heap held while a frame was taken.
std::size_t heapAtFrames = 0;

// Each block carries its size in front of it.
constexpr std::size_t kHeader = alignof(std::max_align_t);

[[gnu::noinline]] void* Allocate(std::size_t size)
{
    void* block = std::malloc(size + kHeader);
    if (!block)
        return nullptr;
    *static_cast<std::size_t*>(block) = size;
    heapNow += size;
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

// An instant board whose every 5,000th frame fails.
std::uint32_t frames = 0;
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
    return 0;
}
std::uint32_t Clocks(std::uint32_t, double*, double*)
{
    return 0;
}
std::uint32_t Open(std::uint32_t, std::uint32_t)
{
    return 0;
}
std::uint32_t Frame(std::uint32_t, std::uint32_t, std::uint16_t*, std::uint32_t*)
{
    heapAtFrames = std::max<std::size_t>(heapAtFrames, heapNow);
    return ++frames % 5000 == 0 ? 7 : 0;
}
std::uint32_t Close(std::uint32_t)
{
    return 0;
}

const streamtest::DeviceLibrary kBoard{.ResolveDeviceIndex = &Resolve,
                                       .QueryDeviceInfo = &Query,
                                       .DIO_ConfigureEx = &Configure,
                                       .DIO_StreamSetClocks = &Clocks,
                                       .DIO_StreamOpen = &Open,
                                       .DIO_StreamFrame = &Frame,
                                       .DIO_StreamClose = &Close};

// The most heap a soak of that many passes held while the board took a
// frame, above what was held before.
std::size_t HeldInASoak(std::uint64_t passes)
{
    runner::Options options;
    options.count = passes;
    options.interval = std::chrono::milliseconds(20);
    const std::string reportPath = testing::TempDir() + "soak-memory-report.jsonl";
    options.jsonPath = reportPath;
    std::FILE* human = std::tmpfile();
    std::string error;
    std::optional<runner::ReportWriter> report = runner::ReportWriter::Open(reportPath, error);
    runner::Console console(human, human);
    const std::size_t before = heapNow;
    heapAtFrames = before;
    runner::RunPasses(options, library_guard::Guarded(kBoard), console, &*report);
    const std::size_t peak = heapAtFrames - before;
    std::fclose(human);
    std::remove(reportPath.c_str());
    return peak;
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
    HeldInASoak(100);  // what is made once, on first use
    const std::size_t few = HeldInASoak(10'000);
    const std::size_t many = HeldInASoak(100'000);
    EXPECT_GT(few, 0u);
    EXPECT_EQ(many, few) << "most heap held: " << few << " bytes in 10,000 passes, " << many << " in 100,000";
}
