#include "FrameAllocation.h"

#include <atomic>
#include <cstdint>
#include <new>

namespace {
std::atomic<bool> failNext{false};
constexpr std::size_t kFrameBytes = 65536 * sizeof(std::uint16_t);
}  // namespace

void frame_allocation::FailNext()
{
    failNext = true;
}

// The replaced array forms; linked into a test program with FailNext.
void* operator new[](std::size_t size)
{
    if (size == kFrameBytes && failNext.exchange(false))
        throw std::bad_alloc();
    return ::operator new(size);
}

void operator delete[](void* p) noexcept
{
    ::operator delete(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    ::operator delete(p);
}
