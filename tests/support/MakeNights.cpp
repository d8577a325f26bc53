// Nights of the simulated board in a time of their own, written as reports
// into a folder, one a day: for trying `stream-test history`, and for its
// benchmark and its picture.
//
//   make-nights FOLDER [--nights N] [--passes N] [--scenario S]
//               [--from N --scenario-from S] [--driver-from N --driver-version V]
//               [--host NAME] [--interval MS] [--first N] [--odd N --scenario-odd S]
#include "TimeText.h"
#include "VirtualNight.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
    std::string folder, scenario = "delay=DIO_StreamFrame:2", later, odd, version = "2.2.0.0", host = "bench-1";
    std::uint64_t nights = 20, passes = 2000, from = 0, driverFrom = 0, interval = 1000, first = 1, oddNight = 0;
    CLI::App app("Writes nights of the simulated board, in a time of their own, as reports.", "make-nights");
    app.add_option("FOLDER", folder, "where the reports go")->required();
    app.add_option("--nights", nights, "how many nights, one a day");
    app.add_option("--passes", passes, "the passes of each night");
    app.add_option("--scenario", scenario, "the simulated board's scenario, as TRESKO_SIM takes it");
    app.add_option("--from", from, "from this night on (counting from 1)...");
    app.add_option("--scenario-from", later, "...this scenario");
    app.add_option("--driver-from", driverFrom, "from this night on, another driver...");
    app.add_option("--driver-version", version, "...of this version");
    app.add_option("--host", host, "the bench's name");
    app.add_option("--interval", interval, "the report's intervals, in milliseconds");
    app.add_option("--first", first, "the first night's random sequence");
    app.add_option("--odd", oddNight, "this night alone (counting from 1)...");
    app.add_option("--scenario-odd", odd, "...of this scenario");
    CLI11_PARSE(app, argc, argv);
    std::filesystem::create_directories(folder);
    const runner::DriverFacts before{"C:\\Drivers\\TRESKO.dll", "2.1.0.0", 271872, std::string(64, 'a')};
    const runner::DriverFacts after{"C:\\Drivers\\TRESKO.dll", version, 275968, std::string(64, 'b')};
    for (std::uint64_t n = 1; n <= nights; ++n) {
        night::Night night;
        night.scenario = n == oddNight && !odd.empty()           ? odd
                         : from && n >= from && !later.empty() ? later
                                                               : scenario;
        night.passes = passes;
        night.interval = std::chrono::milliseconds(interval);
        night.sequence = first + n - 1;
        night.start = runner::TimePoint(std::chrono::hours(24 * (20454 + static_cast<std::int64_t>(n)) + 21));
        night.setup.host = host;
        night.setup.driver = driverFrom && n >= driverFrom ? after : before;
        char name[32];
        std::snprintf(name, sizeof name, "night%02llu.jsonl", static_cast<unsigned long long>(n));
        night::Run(night, (std::filesystem::path(folder) / name).string());
    }
    return 0;
}
