// How often `stream-test history` names a night that stands out in series
// of nights of one setting (a false alarm), and how often it names a night
// made odd: series of nights of the simulated board in a time of their own
// (many series), and in real time, the program itself against the simulated
// board, whose delays are real sleeps, each run beside two busy loops of
// this program's own. Prints one table row per setting.
//
//   standout_rates [SERIES]                           the nights in a time of their own
//   standout_rates --real STREAM_TEST [SERIES] [TEXT]  in real time (TEXT: only the rows whose name holds it)
//
// In real time, run it pinned to two processors (taskset -c 8,9 ...): each
// run and its loops inherit them.
#include "BusyLoops.h"
#include "History.h"
#include "FindingWords.h"

#include "VirtualNight.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct Setting {
    const char* name;
    const char* scenario;
    std::uint64_t passes;
    std::size_t nights = 12;
    /// The night made odd (counting from 1), of this scenario; 0: none.
    std::size_t odd = 0;
    const char* oddScenario = "";
};

struct Count {
    int series = 0;
    int flagged = 0;     // series with any night named
    int oddFound = 0;    // series whose odd night was named
    int otherNamed = 0;  // series with another night named
    std::map<std::string, int> byMeasure;  // series with a night other than the odd one named by the measure
    std::string example;
};

// Counts what a history of the nights in folder names; odd is the file of
// the night made odd, if any.
void Tell(const std::string& folder, const std::string& odd, Count& count)
{
    auto [nights, leftOut] = runner::ReadNights({folder});
    if (!leftOut.empty()) {
        std::fprintf(stderr, "standout_rates: %s: %s\n", leftOut.front().path.c_str(), leftOut.front().reason.c_str());
        std::exit(1);
    }
    const runner::History history = runner::MakeHistory(std::move(nights), {});
    bool any = false, found = false, other = false;
    std::set<std::string> measures;
    for (const runner::Series& series : history.series) {
        for (const runner::StandoutNight& s : series.standouts) {
            any = true;
            const bool isOdd = series.nights[s.night].file == odd;
            found = found || isOdd;
            other = other || !isOdd;
            if (!isOdd && count.example.empty())
                count.example = runner::Words(s, series);
            for (const runner::StandoutMeasure& m : s.measures) {
                if (!isOdd)
                    measures.insert(m.measure.Name());
            }
        }
    }
    for (const std::string& m : measures)
        ++count.byMeasure[m];
    // STANDOUT_KEEP: a folder where the series that name a night other than
    // the odd one are kept, to be looked at.
    if (const char* keep = std::getenv("STANDOUT_KEEP"); keep && other) {
        const std::string to = std::string(keep) + "/series" + std::to_string(count.series);
        std::filesystem::create_directories(to);
        std::filesystem::copy(folder, to, std::filesystem::copy_options::overwrite_existing | std::filesystem::copy_options::recursive);
    }
    ++count.series;
    count.flagged += any;
    count.oddFound += found;
    count.otherNamed += other;
}

std::string NightName(std::size_t n)
{
    char name[32];
    std::snprintf(name, sizeof name, "night%02zu.jsonl", n);
    return name;
}

Count Virtual(const Setting& setting, int series, const std::string& folder)
{
    Count count;
    for (int s = 0; s < series; ++s) {
        const std::string nights = folder + "/standout-series";
        std::filesystem::remove_all(nights);
        std::filesystem::create_directories(nights);
        for (std::size_t n = 1; n <= setting.nights; ++n) {
            night::Night night;
            night.scenario = n == setting.odd ? setting.oddScenario : setting.scenario;
            night.passes = setting.passes;
            night.sequence = 100000 + 1000 * static_cast<std::uint64_t>(s) + n;
            night.start = runner::TimePoint(std::chrono::hours(24 * (20454 + static_cast<std::int64_t>(n)) + 21));
            night::Run(night, nights + "/" + NightName(n));
        }
        Tell(nights, setting.odd ? NightName(setting.odd) : "", count);
        std::filesystem::remove_all(nights);
    }
    return count;
}

// One night in real time; gives how long it took.
double RealNight(const std::string& program, const std::string& scenario, std::uint64_t passes, const std::string& report)
{
    const BusyLoops busy(2);
    const std::string command = "TRESKO_SIM='" + scenario + "' '" + program + "' --count " + std::to_string(passes) +
                                " --interval 500ms --json '" + report + "' > /dev/null";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    // 0, or 1 where a pass failed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
        std::fprintf(stderr, "standout_rates: %s did not run\n", program.c_str());
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Count Real(const std::string& program, const Setting& setting, int series, const std::string& folder, double frameMs)
{
    Count count;
    double shortest = 1e300;
    for (int s = 0; s < series; ++s) {
        const std::string nights = folder + "/standout-real";
        std::filesystem::remove_all(nights);
        std::filesystem::create_directories(nights);
        for (std::size_t n = 1; n <= setting.nights; ++n) {
            const std::string scenario = std::string(n == setting.odd ? setting.oddScenario : setting.scenario) +
                                         ";random=" + std::to_string(1000 * s + static_cast<int>(n));
            shortest = std::min(shortest, RealNight(program, scenario, setting.passes, nights + "/" + NightName(n)));
        }
        Tell(nights, setting.odd ? NightName(setting.odd) : "", count);
        std::filesystem::remove_all(nights);
    }
    // The simulated board's delay is a real sleep: no night was shorter
    // than its frames asked for.
    const double asked = static_cast<double>(setting.passes) * frameMs / 1000;
    if (shortest < asked) {
        std::fprintf(stderr, "standout_rates: a night took %.2f s, less than its frames' %.2f s: no real sleep\n",
                     shortest, asked);
        std::exit(1);
    }
    std::fprintf(stderr, "  (%s: the shortest night took %.2f s; its frames asked for %.2f s)\n", setting.name,
                 shortest, asked);
    return count;
}

void Row(const Setting& setting, const Count& c)
{
    std::printf("| %s | %d | %d | %s | %s |\n", setting.name, c.series, c.flagged,
                setting.odd ? std::to_string(c.oddFound).c_str() : "",
                setting.odd ? std::to_string(c.otherNamed).c_str() : "");
    if (!c.example.empty()) {
        std::string by;
        for (const auto& [measure, series] : c.byMeasure)
            by += (by.empty() ? "" : ", ") + measure + " in " + std::to_string(series);
        std::printf("|   by %s; for instance: %s | | | | |\n", by.c_str(), c.example.c_str());
    }
    std::fflush(stdout);
}

void Heading(const char* what)
{
    std::printf("\n| %s | series | a night named | the odd night named | another named |\n|---|---|---|---|---|\n", what);
}

}  // namespace

int main(int argc, char** argv)
{
    const char* temp = std::getenv("TMPDIR");
    const std::string folder = temp ? temp : "/tmp";
    const bool real = argc > 1 && std::string(argv[1]) == "--real";
    if (!real) {
        const int series = argc > 1 ? std::atoi(argv[1]) : 200;
        const std::vector<Setting> settings = {
            {"one setting, quiet, 12 nights of 500 passes", "delay=DIO_StreamFrame:2", 500},
            {"one setting, failing 1 %, 12 nights of 500 passes", "delay=DIO_StreamFrame:20;fail=DIO_StreamFrame:7:chance=0.01", 500},
            {"one setting, episodes of 0.1 s 10 % of the time, 3x", "delay=DIO_StreamFrame:2;load=0.1:3:100", 500},
            {"one setting, episodes of 0.2 s 5 % of the time, 10x", "delay=DIO_StreamFrame:2;load=0.05:10:200", 500},
            {"one setting, 24 nights of 200 passes", "delay=DIO_StreamFrame:2;fail=DIO_StreamFrame:7:chance=0.01", 200, 24},
            {"one setting, 6 nights of 200 passes", "delay=DIO_StreamFrame:2;fail=DIO_StreamFrame:7:chance=0.01", 200, 6},
            {"night 7 of 12: failures 10.7 % against 0.7 %, the frame 1.45 times as long",
             "delay=DIO_StreamFrame:20;fail=DIO_StreamFrame:7:chance=0.007", 500, 12, 7,
             "delay=DIO_StreamFrame:29;fail=DIO_StreamFrame:7:chance=0.107"},
            {"night 7 of 12: the frame 1.2 times as long", "delay=DIO_StreamFrame:10", 500, 12, 7, "delay=DIO_StreamFrame:12"},
            {"night 7 of 12: failures 3 % against 1 %", "delay=DIO_StreamFrame:2;fail=DIO_StreamFrame:7:chance=0.01", 500,
             12, 7, "delay=DIO_StreamFrame:2;fail=DIO_StreamFrame:7:chance=0.03"},
        };
        Heading("Series of nights in a time of their own");
        for (const Setting& setting : settings)
            Row(setting, Virtual(setting, series, folder));
        return 0;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: standout_rates --real STREAM_TEST [SERIES] [TEXT]\n");
        return 64;
    }
    const std::string program = argv[2];
    const int series = argc > 3 ? std::atoi(argv[3]) : 20;
    const std::string only = argc > 4 ? argv[4] : "";
    struct RealSetting {
        Setting setting;
        double frameMs;
    };
    const std::vector<RealSetting> settings = {
        {{"one setting: 12 nights of 300 passes of 2 ms frames failing 1 %",
          "delay=DIO_StreamFrame:2;fail=DIO_StreamFrame:7:chance=0.01", 300}, 2},
        {{"one setting: 12 nights of 200 passes of 10 ms frames", "delay=DIO_StreamFrame:10", 200}, 10},
        {{"night 7 of 12: failures 10 % against 1 %, frames of 3 ms against 2",
          "delay=DIO_StreamFrame:2;fail=DIO_StreamFrame:7:chance=0.01", 300, 12, 7,
          "delay=DIO_StreamFrame:3;fail=DIO_StreamFrame:7:chance=0.1"}, 2},
    };
    Heading("Series of nights in real time, each run beside 2 busy loops");
    for (const RealSetting& s : settings) {
        if (std::string(s.setting.name).find(only) == std::string::npos)
            continue;
        Row(s.setting, Real(program, s.setting, series, folder, s.frameMs));
    }
    return 0;
}
