// How often `stream-test report A B` tells runs apart in real time, and
// `stream-test history` finds changes in nights of one setting: the
// program itself, beside busy loops of this program's own on the very
// processors it was given (run it under taskset, as a lab's shared PC
// runs other programs on the same cores). Each run's driver is either the
// simulated board, whose delays are real sleeps of whole milliseconds, or
// the bench's own driver (BenchDriver.cpp), whose frame sleeps as many
// microseconds as asked and whose close waits some 10 to 50 microseconds
// for a thread of its own. Pairs of one setting back to back, pairs whose
// B had its machine more loaded, and pairs whose B's board is slower; for
// each, how often any time was told slower or faster, how often the
// machine was named, and how often the frame median's interval held the
// true ratio. Then series of nights of one setting, and how often their
// history said a change. Prints one table row per setting.
//
//   realtime_verdicts STREAM_TEST [PAIRS] [TEXT]   (TEXT: only the rows whose name holds it;
//                                                  !TEXT: only those whose name does not)
//
// With REALTIME_KEEP=FOLDER, every run's report is kept there, a folder a
// row, with each pair's verdicts in the row's verdicts.txt.
#include "BusyLoops.h"
#include "Comparison.h"
#include "History.h"
#include "ReportReader.h"
#include "FindingWords.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

enum class Driver { Simulated, Bench };

struct Setting {
    const char* name;
    int frameA, frameB;    // µs; the simulated board's are whole milliseconds
    double loopsA, loopsB; // busy loops beside each run, a share of the cores
    int niceB = 0;         // B's loops' niceness: below 0, they come before the program
    int passes = 300;      // each run's: 2,000 give a 99th percentile its verdicts
    Driver driver = Driver::Simulated;
};

struct Count {
    int pairs = 0;
    int apart = 0;         // a time told slower or faster
    int medianApart = 0;   // the frame median told slower or faster
    int medianSlower = 0;  // the frame median told slower
    int p99Apart = 0;      // the frame p99 told slower or faster
    int closeApart = 0;    // DIO_StreamClose's median or p99 told slower or faster
    int machineNamed = 0;  // a time not told because the machine differed
    int intervals = 0;     // the frame median's ratio given an interval
    int held = 0;          // and it held the true ratio
};

struct Bench {
    std::string program;
    unsigned cores = 1;
    std::string folder;  // where reports are made
    std::string keep;    // where they are kept, if anywhere
};

int Loops(const Bench& bench, double share)
{
    return static_cast<int>(share * bench.cores + 0.5);
}

bool Run(const Bench& bench, Driver driver, int frameUs, int passes, int loops, int nice, const std::string& report)
{
    const BusyLoops busy(loops, nice);
    const std::string environment =
        driver == Driver::Simulated
            ? "TRESKO_SIM='delay=DIO_StreamFrame:" + std::to_string(frameUs / 1000) + "' "
            : "LD_LIBRARY_PATH='" STREAMTEST_BENCH_DRIVER_DIR "' BENCH_FRAME_US=" + std::to_string(frameUs) + " ";
    const std::string command = environment + "'" + bench.program + "' --count " + std::to_string(passes) +
                                " --interval 500ms --json '" + report + "' > /dev/null";
    return std::system(command.c_str()) == 0;
}

// The folder a row's reports are kept in: its number in the table.
std::string KeptFolder(const Bench& bench, int row)
{
    const std::string folder = bench.keep + "/row" + std::to_string(100 + row).substr(1);
    std::filesystem::create_directories(folder);
    return folder;
}

void Keep(const std::string& report, const std::string& folder, const std::string& name)
{
    std::error_code ignored;
    std::filesystem::rename(report, folder + "/" + name, ignored);
    if (ignored)
        std::filesystem::copy_file(report, folder + "/" + name, std::filesystem::copy_options::overwrite_existing,
                                   ignored);
}

void Log(std::ofstream& log, const runner::Comparison& comparison)
{
    for (const runner::ComparedSide& run : comparison.runs) {
        const auto& p = run.story.figures.probe;
        if (p)
            log << "  " << run.label << ": probe work " << p->WorkMs() << " ms, woke " << p->WakeLateMs()
                << " ms late, " << p->probes << " probes\n";
    }
    for (const auto& [label, verdict] : comparison.Verdicts())
        log << "  " << label << ": " << runner::Words(verdict) << "\n";
    for (const runner::Note& note : comparison.notes)
        log << "  note: " << runner::Words(note) << "\n";
}

Count Measure(const Bench& bench, const Setting& setting, int row, int pairs)
{
    Count count;
    const std::string kept = bench.keep.empty() ? std::string() : KeptFolder(bench, row);
    std::ofstream log;
    if (!kept.empty())
        log.open(kept + "/verdicts.txt");
    for (int pair = 0; pair < pairs; ++pair) {
        const std::string a = bench.folder + "/realtime-a.jsonl", b = bench.folder + "/realtime-b.jsonl";
        if (!Run(bench, setting.driver, setting.frameA, setting.passes, Loops(bench, setting.loopsA), 0, a) ||
            !Run(bench, setting.driver, setting.frameB, setting.passes, Loops(bench, setting.loopsB), setting.niceB,
                 b)) {
            std::fprintf(stderr, "realtime_verdicts: %s did not run\n", bench.program.c_str());
            std::exit(1);
        }
        std::vector<runner::RunStory> stories;
        stories.push_back(runner::ReadReportFile(a, runner::Reading::Figures));
        stories.push_back(runner::ReadReportFile(b, runner::Reading::Figures));
        const runner::Comparison comparison = runner::Compare(std::move(stories), {a, b});
        bool told = false, close = false;
        for (const auto& [label, verdict] : comparison.Verdicts()) {
            const runner::TimeFinding* apart = runner::TimesApart(verdict);
            told = told || apart;
            close = close || (apart && apart->call == "DIO_StreamClose");
            count.medianApart += apart && apart->measure == "DIO_StreamFrame median";
            count.medianSlower += apart && apart->measure == "DIO_StreamFrame median" &&
                                  apart->Is<runner::TimeFinding::Slower>();
            count.p99Apart += apart && apart->measure == "DIO_StreamFrame p99";
        }
        count.apart += told;
        count.closeApart += close;
        count.machineNamed += comparison.runs[1].machine != runner::stats::Beyond::Within;
        for (const runner::QuantileRow& row : comparison.quantiles) {
            if (row.call == tresko::Function::DIO_StreamFrame && row.quantile.q == runner::kMedian.q && row.ratio[1] &&
                row.perRun[0]) {
                // A frame is its sleep and what the sleep overshoots (a tenth
                // of a millisecond on some machines), which a ratio of the
                // sleeps alone leaves out: B's true median is A's and the
                // milliseconds more it was told to sleep.
                const double medianA = row.perRun[0]->ms;
                const double truth = (medianA + (setting.frameB - setting.frameA) / 1000.0) / medianA;
                ++count.intervals;
                count.held += row.ratio[1]->low <= truth * 1.002 && truth <= row.ratio[1]->high * 1.002;
            }
        }
        ++count.pairs;
        if (log.is_open()) {
            log << "pair " << pair + 1 << "\n";
            Log(log, comparison);
            log.flush();
            const std::string name = "pair" + std::to_string(100 + pair + 1).substr(1);
            Keep(a, kept, name + "-a.jsonl");
            Keep(b, kept, name + "-b.jsonl");
        }
        std::remove(a.c_str());
        std::remove(b.c_str());
    }
    return count;
}

struct SeriesSetting {
    const char* name;
    int nights = 20;
    int frameUs = 2000;
    int slowerFrom = 0;  // B's frame from this night on (from 1), 0: never
    int slowerUs = 0;
    double loops = 1;    // beside each night, a share of the cores
    int passes = 2000;
};

struct SeriesCount {
    int series = 0;
    int board = 0;         // a change, possible change or drift of the board's
    int boardClear = 0;    // of those, a clear one
    int machine = 0;       // a change of the machine probe
    int said = 0;          // a change of a call said to be the machine's
    int atTheStep = 0;     // a step of the frame that could be at the planted night
};

SeriesCount MeasureSeries(const Bench& bench, const SeriesSetting& setting, int row, int series)
{
    SeriesCount count;
    const std::string kept = bench.keep.empty() ? std::string() : KeptFolder(bench, row);
    std::ofstream log;
    if (!kept.empty())
        log.open(kept + "/changes.txt");
    for (int s = 0; s < series; ++s) {
        const std::string nights = kept.empty() ? bench.folder + "/realtime-series"
                                                : kept + "/series" + std::to_string(100 + s + 1).substr(1);
        std::filesystem::remove_all(nights);
        std::filesystem::create_directories(nights);
        for (int n = 1; n <= setting.nights; ++n) {
            const int frame = setting.slowerFrom && n >= setting.slowerFrom ? setting.slowerUs : setting.frameUs;
            const std::string path = nights + "/night" + std::to_string(100 + n).substr(1) + ".jsonl";
            if (!Run(bench, Driver::Bench, frame, setting.passes, Loops(bench, setting.loops), 0, path)) {
                std::fprintf(stderr, "realtime_verdicts: %s did not run\n", bench.program.c_str());
                std::exit(1);
            }
        }
        auto [read, leftOut] = runner::ReadNights({nights});
        const runner::History history = runner::MakeHistory(std::move(read), std::move(leftOut));
        const runner::Series& one = history.series.front();
        bool board = false, clear = false, machine = false, said = false, atTheStep = false;
        for (const runner::Change& c : one.changes) {
            if (c.measure.probe) {
                machine = true;
                continue;
            }
            said = said || c.machine;
            const bool planted = setting.slowerFrom && c.measure.call == tresko::Function::DIO_StreamFrame &&
                                 c.kind == runner::Change::Kind::Step &&
                                 c.earliest <= static_cast<std::size_t>(setting.slowerFrom - 1) &&
                                 static_cast<std::size_t>(setting.slowerFrom - 1) <= c.latest;
            atTheStep = atTheStep || planted;
            if (c.machine || planted)
                continue;
            board = true;
            clear = clear || c.clear;
        }
        count.board += board;
        count.boardClear += clear;
        count.machine += machine;
        count.said += said;
        count.atTheStep += atTheStep;
        ++count.series;
        if (log.is_open()) {
            log << "series " << s + 1 << "\n";
            for (const runner::Change& c : one.changes)
                log << "  " << runner::Words(c, one) << "\n";
            log.flush();
        } else {
            std::filesystem::remove_all(nights);
        }
    }
    return count;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: realtime_verdicts STREAM_TEST [PAIRS] [TEXT]\n");
        return 64;
    }
    Bench bench;
    bench.program = argv[1];
    const int pairs = argc > 2 ? std::atoi(argv[2]) : 20;
    const char* temp = std::getenv("TMPDIR");
    bench.folder = temp ? temp : "/tmp";
    const char* keep = std::getenv("REALTIME_KEEP");
    bench.keep = keep ? keep : "";
    // The processors this program may run on, as taskset leaves them.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    bench.cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                      ? static_cast<unsigned>(CPU_COUNT(&allowed))
                      : std::max(1u, std::thread::hardware_concurrency());
    constexpr Driver kBench = Driver::Bench;
    const std::vector<Setting> settings = {
        {"one setting, back to back", 10000, 10000, 1, 1},
        {"one setting, back to back, 2,000 passes of 2 ms", 2000, 2000, 1, 1, 0, 2000},
        {"one setting, B's machine more loaded", 10000, 10000, 1, 3},
        {"B's frame 1.1 times slower", 10000, 11000, 1, 1},
        {"B's frame 1.3 times slower", 10000, 13000, 1, 1},
        {"B's frame 1.3 times slower, B's machine more loaded", 10000, 13000, 1, 3},
        {"one setting, B's loops before the program (nice -10)", 10000, 10000, 1, 3, -10},
        {"B's frame 1.1 times slower, B's loops before the program (nice -10)", 10000, 11000, 1, 3, -10},
        // The bench's own driver: frames of 2 ms, a close of microseconds.
        {"bench driver: one setting, back to back", 2000, 2000, 1, 1, 0, 2000, kBench},
        {"bench driver: one setting, back to back, quiet", 2000, 2000, 0, 0, 0, 2000, kBench},
        {"bench driver: one setting, B's machine more loaded", 2000, 2000, 1, 3, 0, 2000, kBench},
        {"bench driver: one setting, A quiet, B beside loops", 2000, 2000, 0, 1, 0, 2000, kBench},
        {"bench driver: B's frame 1.1 times slower", 2000, 2200, 1, 1, 0, 2000, kBench},
        {"bench driver: B's frame 1.05 times slower (inside the margin)", 2000, 2100, 1, 1, 0, 2000, kBench},
        // Runs of 6 batches each: told apart only where the difference is
        // plain.
        {"short runs: one setting, 120 passes of 20 ms", 20000, 20000, 1, 1, 0, 120},
        {"short runs: B's frame 1.3 times slower, 120 passes of 20 and 26 ms", 20000, 26000, 1, 1, 0, 120},
    };
    const std::vector<SeriesSetting> series = {
        {"bench driver: series of 20 nights of one setting"},
        {"bench driver: series of 20 nights, the frame 1.1 times slower from night 11", 20, 2000, 11, 2200},
    };
    const std::string only = argc > 3 ? argv[3] : "";
    const auto chosen = [&](const char* name) {
        const bool but = !only.empty() && only.front() == '!';
        return (std::string(name).find(but ? only.substr(1) : only) == std::string::npos) == but;
    };
    std::printf("Runs of 300 passes of 10 ms frames of the simulated board, or 2,000 passes of 2 ms frames of the "
                "bench's driver, unless a row says otherwise, intervals of 0.5 s, real time, %u cores, busy loops "
                "beside A and B on the same cores:\n\n",
                bench.cores);
    std::printf("| Pairs (busy loops beside A, B) | pairs | any time told apart | frame median told apart (slower) | "
                "frame p99 told apart | DIO_StreamClose told apart | machine named | frame median's interval held "
                "the true ratio |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    int row = 0;
    for (const Setting& setting : settings) {
        ++row;
        if (!chosen(setting.name))
            continue;
        const Count c = Measure(bench, setting, row, pairs);
        std::printf("| %s (%d, %d) | %d | %d | %d (%d) | %d | %d | %d | %d of %d |\n", setting.name,
                    Loops(bench, setting.loopsA), Loops(bench, setting.loopsB), c.pairs, c.apart, c.medianApart,
                    c.medianSlower, c.p99Apart, c.closeApart, c.machineNamed, c.held, c.intervals);
        std::fflush(stdout);
    }
    bool heading = false;
    for (const SeriesSetting& setting : series) {
        ++row;
        if (!chosen(setting.name))
            continue;
        if (!heading) {
            std::printf("\n| Series of nights of 2,000 passes (busy loops beside each) | series | a change, possible "
                        "change or drift of the board's (clear) | the machine probe changed | a call's change said "
                        "to be the machine's | the planted step found at its night |\n");
            std::printf("|---|---|---|---|---|---|\n");
            heading = true;
        }
        // A planted change is found or not in fewer series: it is there to
        // show that the series of one setting did not go blind.
        const SeriesCount c = MeasureSeries(bench, setting, row, setting.slowerFrom ? std::max(pairs / 2, 1) : pairs);
        std::printf("| %s (%d) | %d | %d (%d) | %d | %d | %d |\n", setting.name, Loops(bench, setting.loops), c.series,
                    c.board, c.boardClear, c.machine, c.said, c.atTheStep);
        std::fflush(stdout);
    }
    return 0;
}
