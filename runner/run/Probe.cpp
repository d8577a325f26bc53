#include "Probe.h"

#include <cstdint>
#include <thread>

namespace runner {

namespace {

// About half a millisecond on a current desktop processor: long beside the
// clock's resolution, short beside a report interval.
constexpr std::uint32_t kSteps = 1u << 19;

// A chain of dependent multiplications that no compiler can shorten.
std::uint64_t Multiplications(std::uint64_t from)
{
    std::uint64_t x = from;
    for (std::uint32_t i = 0; i < kSteps; ++i)
        x = x * 6364136223846793005ull + 1442695040888963407ull + (x >> 29);
    return x;
}

volatile std::uint64_t sink;

}  // namespace

ProbeTimes RunProbe()
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    sink = Multiplications(sink + 1);
    const Clock::time_point worked = Clock::now();
    std::this_thread::sleep_for(kProbeSleep);
    const Clock::time_point woke = Clock::now();
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    return {ms(worked - start), ms(woke - worked - kProbeSleep)};
}

}  // namespace runner
