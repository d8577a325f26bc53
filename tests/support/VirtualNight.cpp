/*
 * Runs the runner's own pass loop against simulated boards on a clock that moves by calculation
 * instead of by waiting. Run builds one Time object and gives it to both the boards and the loop,
 * so what a board spends in a call is what the runner measures. The loop calls the boards through
 * a table of plain functions, which find them through the file's board pointer. That pointer is
 * shared state: it has to be set before the loop starts, and it allows one night at a time in a
 * process.
 */
#include "VirtualNight.h"

#include "Console.h"
#include "DeviceLibrary.h"
#include "Options.h"
#include "ReportWriter.h"
#include "RunClock.h"
#include "SimulatedBoard.h"
#include "Soak.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

namespace night {

namespace {

using namespace std::chrono;

// The one clock of a night: the board spends its time, the runner reads it.
class Time final : public tresko_sim::BoardClock, public runner::RunClock {
public:
    // Two generators are seeded from the sequence, so probe draws do not shift the draws for
    // calls. At least one core is assumed, so that the processor time in Cpu does not stay at
    // zero.
    explicit Time(const Night& night)
        : machine_(night.machine),
          start_(night.start.value_or(runner::TimePoint(hours(24 * 20454 + 21) +
                                                         seconds(static_cast<std::int64_t>(night.sequence) - 1)))),
          cores_(std::max<std::uint64_t>(night.setup.logicalCores, 1)),
          random_(night.sequence * 7919 + 17),
          probeRandom_(night.sequence * 104729 + 3)
    {
        // Drawn once, first of all, and kept for the night. The exponential of a normal draw is
        // positive with median 1, so slowdown is the middle of the possible levels.
        level_ = machine_.slowdown * std::exp(std::normal_distribution<double>(0, machine_.nightToNight)(random_));
    }

    nanoseconds Elapsed() const override { return nanoseconds(static_cast<std::int64_t>(elapsed_)); }
    void Wait(nanoseconds time) override
    {
        // With a delay of 100000 ns, callNs 1500, both slowdowns 1 and draws of 0, the call spends
        // 101500 ns; callSlowdown 2 makes it 203000 ns.
        double spent = (static_cast<double>(time.count()) + machine_.callNs) * level_ * machine_.callSlowdown *
                       std::exp(std::normal_distribution<double>(0, machine_.jitter)(random_));
        // The uniform draw is made on each call, spike or not. A spike's length has mean spikeNs
        // and is added unscaled by the night's level. Changing the number or order of draws
        // changes the rest of the night for the same sequence.
        if (std::uniform_real_distribution<double>(0, 1)(random_) < machine_.spikeChance)
            spent += std::exponential_distribution<double>(1 / machine_.spikeNs)(random_);
        elapsed_ += spent;
    }

    Steady SteadyNow() const override { return Steady() + Elapsed(); }
    runner::TimePoint Now() const override
    {
        return start_ + floor<milliseconds>(Elapsed());
    }

    std::optional<runner::CpuTimes> Cpu() const override
    {
        const double seconds = elapsed_ / 1e9;
        const double cores = static_cast<double>(cores_);
        // After 100 s with 6 cores and busy at 0.05, the figures are 30, 600 and 1 second.
        return runner::CpuTimes{seconds * cores * machine_.busy, seconds * cores, seconds * 0.01};
    }

    runner::ProbeTimes Probe() const override
    {
        const auto drawn = [&](double ns, double spread) {
            return ns * level_ * std::exp(std::normal_distribution<double>(0, spread)(probeRandom_)) / 1e6;
        };
        // Nanoseconds become milliseconds here: 5e5 gives 0.5 at level 1 with a draw of 0. The
        // braces fix the order of evaluation, work before wake, so the same seed gives the same
        // pair.
        return {drawn(machine_.probeWorkNs, machine_.probeJitter),
                drawn(machine_.probeWakeLateNs, machine_.probeWakeJitter)};
    }

private:
    Machine machine_;
    runner::TimePoint start_;
    std::uint64_t cores_;
    std::mt19937_64 random_;
    // Mutable because Probe is const yet has to advance its generator.
    mutable std::mt19937_64 probeRandom_;
    double level_ = 1;
    // Nanoseconds kept as a double, so fractions add up between calls and are cut off only when
    // read.
    double elapsed_ = 0;
};

// The boards of the night under way: the table of functions reaches them
// through this, as it carries no context.
tresko_sim::SimulatedBoards* board = nullptr;

// Dereferences the pointer unchecked, so the table may be called only while Run has a night under
// way.
template <typename Call>
std::uint32_t OnBoard(Call call)
{
    return call(*board);
}

// The outer lambdas capture nothing, which lets them convert to plain function pointers; the inner
// ones capture the arguments and forward them unchanged.
const streamtest::DeviceLibrary kTable{
    .ResolveDeviceIndex = [](std::uint32_t selector) -> std::uint32_t {
        return OnBoard([&](auto& b) { return b.ResolveDeviceIndex(selector); });
    },
    .QueryDeviceInfo = [](std::uint32_t index, std::uint32_t* productId, std::uint32_t* nameSize, char* name,
                          void* reserved1, void* reserved2) -> std::uint32_t {
        return OnBoard([&](auto& b) { return b.QueryDeviceInfo(index, productId, nameSize, name, reserved1, reserved2); });
    },
    .DIO_ConfigureEx = [](std::uint32_t index, std::uint8_t* a, std::uint8_t* block, std::uint8_t* b) -> std::uint32_t {
        // The inner parameter is named board here because b is already one of the function's
        // arguments.
        return OnBoard([&](auto& board) { return board.ConfigureEx(index, a, block, b); });
    },
    .DIO_StreamSetClocks = [](std::uint32_t index, double* first, double* second) -> std::uint32_t {
        return OnBoard([&](auto& b) { return b.StreamSetClocks(index, first, second); });
    },
    .DIO_StreamOpen = [](std::uint32_t index, std::uint32_t flag) -> std::uint32_t {
        return OnBoard([&](auto& b) { return b.StreamOpen(index, flag); });
    },
    .DIO_StreamFrame = [](std::uint32_t index, std::uint32_t count, std::uint16_t* samples,
                          std::uint32_t* counter) -> std::uint32_t {
        return OnBoard([&](auto& b) { return b.StreamFrame(index, count, samples, counter); });
    },
    .DIO_StreamClose = [](std::uint32_t index) -> std::uint32_t {
        return OnBoard([&](auto& b) { return b.StreamClose(index); });
    },
};

struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

int Run(const Night& night, const std::string& path)
{
    // Scenario x with sequence 7 is parsed as x;random=7, so one number seeds both board and
    // machine.
    const tresko_sim::AttachedBoards attached =
        tresko_sim::AttachedBoards::Parse(night.scenario + ";random=" + std::to_string(night.sequence));
    Time clock(night);
    tresko_sim::SimulatedBoards simulated(attached, clock);
    board = &simulated;

    runner::Options options;
    options.count = night.passes;
    options.duration = night.duration;
    options.interval = night.interval;
    options.allPasses = night.allPasses;
    options.board = night.board;
    options.timeout = milliseconds(0);
    options.jsonPath = path;
#ifdef _WIN32
    const char* nothing = "NUL";
#else
    const char* nothing = "/dev/null";
#endif
    // Declared before the console, which is given the raw pointer, so that the file is closed
    // after the console is gone.
    const std::unique_ptr<std::FILE, Closer> discard(std::fopen(nothing, "w"));
    runner::Console console(discard.get(), night.messages ? night.messages : discard.get());
    std::string error;
    std::optional<runner::ReportWriter> report = runner::ReportWriter::Open(path, error);
    if (!report)
        throw std::runtime_error("cannot write " + path + ": " + error);
    const int status = runner::RunPasses(options, kTable, console, &*report, night.setup, clock);
    board = nullptr;
    return status;
}

}  // namespace night
