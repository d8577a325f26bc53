// Many passes in one process against the simulated library.
#include "FakeLibrary.h"
#include "StreamTestPass.h"

#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

#if defined(__GLIBC__)
// Bytes the allocator has handed out and not had back, mapped blocks included.
std::size_t HeapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}
#endif

}  // namespace

TEST(LongUse, TenThousandPassesLeaveTheHeapAsTheyFoundIt)
{
#if !defined(__GLIBC__)
    GTEST_SKIP() << "measures the heap through glibc";
#else
    fake::RecordingLog log;
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(streamtest::RunStreamTest(log), streamtest::PassOutcome::CompletedOk);
    const std::size_t before = HeapInUse();

    for (int i = 0; i < 10000; ++i)
        ASSERT_EQ(streamtest::RunStreamTest(log), streamtest::PassOutcome::CompletedOk) << "pass " << i;

    EXPECT_EQ(HeapInUse(), before);
    EXPECT_EQ(log.lines.size(), 15u) << "the log holds only the latest pass";
#endif
}
