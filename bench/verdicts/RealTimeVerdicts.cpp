// How often `stream-test report A B` tells runs apart in real time: the
// program itself against the simulated board, whose delays are real sleeps,
// beside busy loops of this program's own that keep the machine's
// processors saturated. Pairs of one setting back to back, pairs whose B
// had its machine more loaded, and pairs whose B's board is slower; for
// each, how often any time was told slower or faster, how often the
// machine was named, and how often the frame median's interval held the
// true ratio. Prints one table row per setting.
//
//   realtime_verdicts STREAM_TEST [PAIRS] [TEXT]   (TEXT: only the rows whose name holds it)
#include "Comparison.h"
#include "ReportReader.h"

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Setting {
    const char* name;
    int frameA, frameB;  // ms
    int loopsA, loopsB;  // busy loops beside each run
    int niceB = 0;       // B's loops' niceness: below 0, they come before the program
    int passes = 300;    // each run's: 2,000 give a 99th percentile its verdicts
};

struct Count {
    int pairs = 0;
    int apart = 0;         // a time told slower or faster
    int medianApart = 0;   // the frame median told slower or faster
    int p99Apart = 0;      // the frame p99 told slower or faster
    int machineNamed = 0;  // a time not told because the machine differed
    int held = 0;          // the frame median's interval held the true ratio
};

// Busy loops of this program's own, each a process of its own at the
// niceness asked (a root's may be below 0), for the length of one run.
class BusyLoops {
public:
    BusyLoops(int count, int nice)
    {
        for (int i = 0; i < count; ++i) {
            const pid_t child = fork();
            if (child == 0) {
                if (nice != 0)
                    setpriority(PRIO_PROCESS, 0, nice);
                volatile unsigned long long x = 0;
                for (;;)
                    x = x + 1;
            }
            if (child > 0)
                loops_.push_back(child);
        }
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;
    ~BusyLoops()
    {
        for (const pid_t child : loops_) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }

private:
    std::vector<pid_t> loops_;
};

bool Run(const std::string& program, int frameMs, int passes, int loops, int nice, const std::string& report)
{
    const BusyLoops busy(loops, nice);
    const std::string command = "TRESKO_SIM='delay=DIO_StreamFrame:" + std::to_string(frameMs) + "' '" + program +
                                "' --count " + std::to_string(passes) + " --interval 500ms --json '" + report +
                                "' > /dev/null";
    return std::system(command.c_str()) == 0;
}

Count Measure(const std::string& program, const Setting& setting, int pairs, const std::string& folder)
{
    Count count;
    for (int pair = 0; pair < pairs; ++pair) {
        const std::string a = folder + "/realtime-a.jsonl", b = folder + "/realtime-b.jsonl";
        if (!Run(program, setting.frameA, setting.passes, setting.loopsA, 0, a) ||
            !Run(program, setting.frameB, setting.passes, setting.loopsB, setting.niceB, b)) {
            std::fprintf(stderr, "realtime_verdicts: %s did not run\n", program.c_str());
            std::exit(1);
        }
        std::vector<runner::RunStory> stories;
        stories.push_back(runner::ReadReportFile(a, runner::Reading::Figures));
        stories.push_back(runner::ReadReportFile(b, runner::Reading::Figures));
        const runner::Comparison comparison = runner::Compare(std::move(stories), {a, b});
        bool told = false;
        for (const auto& [label, verdict] : comparison.Verdicts()) {
            const runner::TimeFinding* apart = runner::TimesApart(verdict);
            told = told || apart;
            count.medianApart += apart && apart->measure == "DIO_StreamFrame median";
            count.p99Apart += apart && apart->measure == "DIO_StreamFrame p99";
        }
        count.apart += told;
        count.machineNamed += comparison.runs[1].machine != runner::stats::Beyond::Within;
        for (const runner::QuantileRow& row : comparison.quantiles) {
            if (row.call == tresko::Function::DIO_StreamFrame && row.quantile.q == runner::kMedian.q && row.ratio[1] &&
                row.perRun[0]) {
                // A frame is its sleep and what the sleep overshoots (a tenth
                // of a millisecond on some machines), which a ratio of the
                // sleeps alone leaves out: B's true median is A's and the
                // milliseconds more it was told to sleep.
                const double medianA = row.perRun[0]->ms;
                const double truth = (medianA + setting.frameB - setting.frameA) / medianA;
                count.held += row.ratio[1]->low <= truth * 1.002 && truth <= row.ratio[1]->high * 1.002;
            }
        }
        ++count.pairs;
        std::remove(a.c_str());
        std::remove(b.c_str());
    }
    return count;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: realtime_verdicts STREAM_TEST [PAIRS]\n");
        return 64;
    }
    const std::string program = argv[1];
    const int pairs = argc > 2 ? std::atoi(argv[2]) : 20;
    const char* temp = std::getenv("TMPDIR");
    const std::string folder = temp ? temp : "/tmp";
    // The processors this program may run on, as taskset leaves them.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const unsigned cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                               ? static_cast<unsigned>(CPU_COUNT(&allowed))
                               : std::max(1u, std::thread::hardware_concurrency());
    const int saturate = static_cast<int>(cores);
    const std::vector<Setting> settings = {
        {"one setting, back to back", 10, 10, saturate, saturate},
        {"one setting, back to back, 2,000 passes of 2 ms", 2, 2, saturate, saturate, 0, 2000},
        {"one setting, B's machine more loaded", 10, 10, saturate, 3 * saturate},
        {"B's frame 1.1 times slower", 10, 11, saturate, saturate},
        {"B's frame 1.3 times slower", 10, 13, saturate, saturate},
        {"B's frame 1.3 times slower, B's machine more loaded", 10, 13, saturate, 3 * saturate},
        {"one setting, B's loops before the program (nice -10)", 10, 10, saturate, 3 * saturate, -10},
        {"B's frame 1.1 times slower, B's loops before the program (nice -10)", 10, 11, saturate, 3 * saturate, -10},
    };
    const std::string only = argc > 3 ? argv[3] : "";
    std::printf("Runs of 300 passes of 10 ms frames and more (unless a row says otherwise), intervals of 0.5 s, "
                "real time, %u cores, busy loops beside A and B:\n\n",
                cores);
    std::printf("| Pairs (busy loops beside A, B) | pairs | any time told apart | frame median told apart | frame p99 "
                "told apart | machine named | frame median's interval held the true ratio |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const Setting& setting : settings) {
        if (std::string(setting.name).find(only) == std::string::npos)
            continue;
        const Count c = Measure(program, setting, pairs, folder);
        std::printf("| %s (%d, %d) | %d | %d | %d | %d | %d | %d of %d |\n", setting.name, setting.loopsA,
                    setting.loopsB, c.pairs, c.apart, c.medianApart, c.p99Apart, c.machineNamed, c.held, c.pairs);
        std::fflush(stdout);
    }
    return 0;
}
