// How often `stream-test report A B` tells two nights of one setting apart:
// nights of the simulated board in a time of their own, with and without
// episodes of a busy machine, held against each other in pairs; and how
// often it finds a known difference. Prints one table row per setting.
//
//   verdict_rates [PAIRS]
#include "Comparison.h"
#include "VirtualNight.h"

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace {

struct Setting {
    const char* name;
    const char* a;
    const char* b;
    std::uint64_t passes;
};

struct Count {
    int pairs = 0;
    int apart = 0;  // a time told slower or faster
    int same = 0;   // the frame's median told the same
    int ratesApart = 0;
};

Count Measure(const Setting& setting, int pairs, const std::string& folder)
{
    Count count;
    const std::regex apart("^[A-Za-z_]+ (median|p99): B is .* times (slower|faster) than A");
    for (int pair = 0; pair < pairs; ++pair) {
        night::Night a;
        a.scenario = setting.a;
        a.passes = setting.passes;
        a.sequence = 2 * static_cast<std::uint64_t>(pair) + 1;
        night::Night b = a;
        b.scenario = setting.b;
        b.sequence = a.sequence + 1;
        const std::string pathA = folder + "/verdict-a.jsonl", pathB = folder + "/verdict-b.jsonl";
        night::Run(a, pathA);
        night::Run(b, pathB);
        std::vector<runner::RunStory> stories;
        stories.push_back(runner::ReadReportFile(pathA, runner::Reading::Figures));
        stories.push_back(runner::ReadReportFile(pathB, runner::Reading::Figures));
        const runner::Comparison comparison = runner::Compare(std::move(stories), {pathA, pathB});
        bool told = false;
        for (const auto& [label, verdict] : comparison.Verdicts()) {
            told = told || std::regex_search(verdict.text, apart);
            count.same += verdict.text.rfind("DIO_StreamFrame median: the same", 0) == 0;
            count.ratesApart += verdict.text.rfind("failure rate: B fails", 0) == 0;
        }
        count.apart += told;
        ++count.pairs;
        std::remove(pathA.c_str());
        std::remove(pathB.c_str());
    }
    return count;
}

}  // namespace

int main(int argc, char** argv)
{
    const int pairs = argc > 1 ? std::atoi(argv[1]) : 200;
    const char* temp = std::getenv("TMPDIR");
    const std::string folder = temp ? temp : "/tmp";
    const std::vector<Setting> settings = {
        {"one setting, quiet", "delay=DIO_StreamFrame:2", "delay=DIO_StreamFrame:2", 2000},
        {"one setting, episodes of 0.1 s, 10 % of the time, 3x", "delay=DIO_StreamFrame:2;load=0.1:3:100",
         "delay=DIO_StreamFrame:2;load=0.1:3:100", 2000},
        {"one setting, episodes of 0.1 s, 2 % of the time, 3x", "delay=DIO_StreamFrame:2;load=0.02:3:100",
         "delay=DIO_StreamFrame:2;load=0.02:3:100", 2000},
        {"one setting, episodes of 0.2 s, 5 % of the time, 10x", "delay=DIO_StreamFrame:2;load=0.05:10:200",
         "delay=DIO_StreamFrame:2;load=0.05:10:200", 2000},
        {"one setting, episodes of 0.4 s (a tenth of a night), 20 %, 2x", "delay=DIO_StreamFrame:2;load=0.2:2:400",
         "delay=DIO_StreamFrame:2;load=0.2:2:400", 2000},
        {"one setting, episodes of 1 s (a quarter of a night), 20 %, 2x", "delay=DIO_StreamFrame:2;load=0.2:2:1000",
         "delay=DIO_StreamFrame:2;load=0.2:2:1000", 2000},
        {"frame 1.3 times slower, 300 passes", "delay=DIO_StreamFrame:10", "delay=DIO_StreamFrame:13", 300},
        {"frame 1.1 times slower, 2000 passes", "delay=DIO_StreamFrame:10", "delay=DIO_StreamFrame:11", 2000},
        {"frame 1.3 times slower in episodes, 2000 passes", "delay=DIO_StreamFrame:10;load=0.1:3:100",
         "delay=DIO_StreamFrame:13;load=0.1:3:100", 2000},
    };
    std::printf("| Nights of 2,000 passes (virtual time) | pairs | any time told apart | frame median told the same |\n");
    std::printf("|---|---|---|---|\n");
    for (const Setting& setting : settings) {
        const Count c = Measure(setting, pairs, folder);
        std::printf("| %s | %d | %d (%.1f %%) | %d (%.1f %%) |\n", setting.name, c.pairs, c.apart,
                    100.0 * c.apart / c.pairs, c.same, 100.0 * c.same / c.pairs);
        std::fflush(stdout);
    }
    return 0;
}
