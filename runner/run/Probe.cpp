#include "Probe.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>

namespace runner {

namespace {

using Clock = std::chrono::steady_clock;

// Some tens of microseconds on a current desktop processor: long beside the
// clock's resolution, and so little that it can run every half second.
constexpr std::uint32_t kSteps = 1u << 14;

// A chain of dependent multiplications that no compiler can shorten.
std::uint64_t Multiplications(std::uint64_t from)
{
    std::uint64_t x = from;
    for (std::uint32_t i = 0; i < kSteps; ++i)
        x = x * 6364136223846793005ull + 1442695040888963407ull + (x >> 29);
    return x;
}

volatile std::uint64_t sink;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

class ProbeThread final : public MachineWatch {
public:
    ProbeThread() : thread_([this] { Watch(); }) {}
    ~ProbeThread() override
    {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    ProbeThread(const ProbeThread&) = delete;
    ProbeThread& operator=(const ProbeThread&) = delete;

    bool Ready() const override { return ready_.load(std::memory_order_relaxed); }

    std::vector<ProbeSample> Take() override
    {
        std::vector<ProbeSample> taken;
        const std::lock_guard lock(mutex_);
        ready_.store(false, std::memory_order_relaxed);
        taken.swap(readings_);
        return taken;
    }

    double TimeWork() override { return TimeProbeWork(); }

private:
    void Keep(const ProbeSample& reading)
    {
        if (readings_.size() < kMostProbeReadings)
            readings_.push_back(reading);
        ready_.store(true, std::memory_order_relaxed);
    }

    void Watch()
    {
        std::unique_lock lock(mutex_);
        Clock::time_point due = Clock::now() + kProbeWakeEvery;
        for (int wakes = 1; !wake_.wait_until(lock, due, [this] { return stopping_; }); ++wakes) {
            const Clock::time_point woke = Clock::now();
            Keep({false, Ms(woke - due)});
            if (wakes % kWakesAWork == 0) {
                // Not under the lock, which the run takes the readings by.
                lock.unlock();
                const double work = TimeProbeWork();
                lock.lock();
                Keep({true, work});
            }
            // From the wake, so that a thread held back long does not wake
            // at once again and again to catch up.
            due = Clock::now() + kProbeWakeEvery;
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::vector<ProbeSample> readings_;
    std::atomic<bool> ready_{false};
    std::thread thread_;
};

}  // namespace

double TimeProbeWork()
{
    const Clock::time_point start = Clock::now();
    sink = Multiplications(sink + 1);
    return Ms(Clock::now() - start);
}

std::unique_ptr<MachineWatch> WatchThisMachine()
{
    return std::make_unique<ProbeThread>();
}

}  // namespace runner
