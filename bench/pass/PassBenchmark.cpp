// The pass's own cost: one pass against a library whose calls return at
// once, against the floor of filling a freshly allocated ramp frame; and a
// soak's cost per pass (the runner's records, summary, report and guard
// included) beside the pass alone; and the machine probe's cost, as a share
// of a soak that takes one each default interval.
#include "Console.h"
#include "LibraryGuard.h"
#include "Options.h"
#include "Probe.h"
#include "ReportWriter.h"
#include "Soak.h"
#include "StreamTestPass.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

namespace {

std::uint32_t ResolveDeviceIndex(std::uint32_t)
{
    return 0;
}

std::uint32_t QueryDeviceInfo(std::uint32_t, std::uint32_t* productId, std::uint32_t* nameSize, char* name, void*, void*)
{
    *productId = 0x800E;
    std::memcpy(name, "PX-4471", 7);
    *nameSize = 7;
    return 0;
}

std::uint32_t DIO_ConfigureEx(std::uint32_t, std::uint8_t*, std::uint8_t*, std::uint8_t*)
{
    return 0;
}

std::uint32_t DIO_StreamSetClocks(std::uint32_t, double*, double*)
{
    return 0;
}

std::uint32_t DIO_StreamOpen(std::uint32_t, std::uint32_t)
{
    return 0;
}

std::uint32_t DIO_StreamFrame(std::uint32_t, std::uint32_t, std::uint16_t* samples, std::uint32_t*)
{
    benchmark::DoNotOptimize(samples);
    return 0;
}

std::uint32_t DIO_StreamClose(std::uint32_t)
{
    return 0;
}

const streamtest::DeviceLibrary kInstantLibrary{
#define INSTANT_SLOT(name) .name = name,
    TRESKO_FUNCTIONS(INSTANT_SLOT)
#undef INSTANT_SLOT
};

class DiscardingLog final : public streamtest::Log {
public:
    void Clear() override {}
    void Append(std::u16string_view line) override { benchmark::DoNotOptimize(line.data()); }
};

void Pass(benchmark::State& state)
{
    DiscardingLog log;
    for (auto _ : state)
        benchmark::DoNotOptimize(streamtest::RunStreamTest(log, kInstantLibrary));
}
BENCHMARK(Pass)->Repetitions(10)->ReportAggregatesOnly(true);

// Soaks of two lengths, each with its report written to a file and its
// summary and first pass to nowhere. What a pass adds to a soak is their
// difference over the passes between them: a soak's start and end (the
// report's opening, the first and the last machine probe, the summary's
// figures) cost the same in both, and the shorter one gives what they cost.
constexpr std::uint64_t kShortSoak = 10'000;
constexpr std::uint64_t kLongSoak = 100'000;

void Soak(benchmark::State& state)
{
    runner::Options options;
    options.count = static_cast<std::uint64_t>(state.range(0));
    const std::string reportPath = "soak-bench-report.jsonl";
    options.jsonPath = reportPath;
    std::FILE* nowhere = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        std::string error;
        std::optional<runner::ReportWriter> report = runner::ReportWriter::Open(reportPath, error);
        runner::Console console(nowhere, nowhere);
        benchmark::DoNotOptimize(
            runner::RunPasses(options, library_guard::Guarded(kInstantLibrary), console, &*report));
    }
    std::fclose(nowhere);
    std::remove(reportPath.c_str());
}
BENCHMARK(Soak)
    ->Arg(kShortSoak)
    ->Arg(kLongSoak)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void FloorFillFreshRamp(benchmark::State& state)
{
    for (auto _ : state) {
        const auto frame = std::make_unique_for_overwrite<std::uint16_t[]>(streamtest::kFrameSamples);
        std::iota(frame.get(), frame.get() + streamtest::kFrameSamples, std::uint16_t{0});
        benchmark::DoNotOptimize(frame.get());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(FloorFillFreshRamp)->Repetitions(10)->ReportAggregatesOnly(true);

void MachineProbe(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(runner::RunProbe());
}
BENCHMARK(MachineProbe)->Repetitions(10)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

// Keeps the median time of each benchmark for the comparison at the end.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                const std::string name =
                    run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
                medians[name] = run.GetAdjustedRealTime();
                cpuMedians[name] = run.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
    /// By the process's processor time, which other programs taking the
    /// same cores do not lengthen.
    std::map<std::string, double> cpuMedians;
};

}  // namespace

int main(int argc, char** argv)
{
    // The repetitions of the pass and of the soaks in turn, in a random
    // order: a machine that slows down during the run slows them alike. A
    // flag given on the command line comes later and wins.
    std::string interleaved = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> args(argv, argv + argc);
    args.insert(args.begin() + 1, interleaved.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    // A mistyped flag would otherwise run every benchmark, the long soaks too.
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 64;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto probe = reporter.medians.find("MachineProbe");
    if (probe != reporter.medians.end()) {
        // In milliseconds, once every kProbeEvery (or each report interval,
        // when that is shorter).
        const double ms = probe->second;
        const double every = std::chrono::duration<double>(runner::kProbeEvery).count();
        std::printf("machine probe: %.3f ms each, every %.0f s: %.3f %% of a soak (goal: under 0.1 %%)\n", ms, every,
                    100 * ms / (1000 * every));
    }
    const auto pass = reporter.medians.find("Pass");
    const auto floor = reporter.medians.find("FloorFillFreshRamp");
    const auto shortSoak = reporter.medians.find("Soak/" + std::to_string(kShortSoak));
    const auto longSoak = reporter.medians.find("Soak/" + std::to_string(kLongSoak));
    if (pass == reporter.medians.end())
        return 0;
    const double passNs = pass->second;
    if (floor != reporter.medians.end()) {
        std::printf("\npass: %.2f us, floor (fill a fresh ramp): %.2f us, ratio %.3f (goal: at most 1.25)\n",
                    passNs / 1000.0, floor->second / 1000.0, passNs / floor->second);
    }
    if (shortSoak != reporter.medians.end() && longSoak != reporter.medians.end()) {
        // The soaks' medians are in milliseconds.
        const auto perPass = [](double shortMs, double longMs) {
            return (longMs - shortMs) * 1e6 / static_cast<double>(kLongSoak - kShortSoak);
        };
        const double shortNs = shortSoak->second * 1e6;
        const double perPassNs = perPass(shortSoak->second, longSoak->second);
        std::printf("soak: %.2f us a pass, pass alone %.2f us, ratio %.3f (goal: at most 1.2)\n", perPassNs / 1000.0,
                    passNs / 1000.0, perPassNs / passNs);
        std::printf("a soak's start and end: %.2f ms; a soak of %llu passes whole: %.2f us a pass, ratio %.3f\n",
                    (shortNs - perPassNs * static_cast<double>(kShortSoak)) / 1e6,
                    static_cast<unsigned long long>(kShortSoak), shortNs / static_cast<double>(kShortSoak) / 1000.0,
                    shortNs / static_cast<double>(kShortSoak) / passNs);
        const auto& cpu = reporter.cpuMedians;
        const double cpuPassNs = cpu.at("Pass");
        const double cpuPerPassNs = perPass(cpu.at(shortSoak->first), cpu.at(longSoak->first));
        std::printf("by processor time (another program on the same cores does not lengthen it, nor do the probe's "
                    "sleeps count): soak %.2f us a pass, pass alone %.2f us, ratio %.3f\n",
                    cpuPerPassNs / 1000.0, cpuPassNs / 1000.0, cpuPerPassNs / cpuPassNs);
    }
    return 0;
}
