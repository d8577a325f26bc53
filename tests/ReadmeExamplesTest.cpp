// The guides' examples of what stream-test prints are what it prints: each
// line of an output block (indented by four spaces, or fenced without a
// language) of README.md and of every file of docs/ is a line of the runs
// below, its numbers standing for any; where a guide promises the numbers
// themselves (the soak README shows, the boards it lists), the lines hold
// them to the letter.
#include "Examples.h"
#include "RunnerProcess.h"
#include "VirtualNight.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

using namespace runner_test;

namespace {

struct Guide {
    std::string name;  ///< as the source tree names it
    Lines lines;
};

// README.md, then each file of docs/ by name: a guide added there is held
// as these are.
std::vector<Guide> Guides()
{
    const std::filesystem::path source(STREAMTEST_SOURCE_DIR);
    std::vector<Guide> guides{{"README.md", GuideLines((source / "README.md").string())}};
    std::vector<std::filesystem::path> docs;
    for (const auto& entry : std::filesystem::directory_iterator(source / "docs")) {
        if (entry.path().extension() == ".md")
            docs.push_back(entry.path());
    }
    std::sort(docs.begin(), docs.end());
    for (const std::filesystem::path& doc : docs)
        guides.push_back({"docs/" + doc.filename().string(), GuideLines(doc.string())});
    return guides;
}

// The window's error boxes, which README shows beside the runner's lines:
// the window's own tests hold them (under Wine), not the runner's output.
bool TheWindows(const std::string& example)
{
    return example.rfind("Access violation at address ", 0) == 0 || example.rfind("C++ exception (", 0) == 0;
}

// A line of a fenced block README gives with its numbers as they must be:
// one with no decimal number (a time, a rate) in it.
bool ToTheLetter(const std::string& example)
{
    return !std::regex_search(example, std::regex("[0-9]\\.[0-9]"));
}

// The lines that name the machine a run ran on, and its driver's file: as
// README shows them, and as a run here prints them, of one form.
const std::pair<const char*, const char*> kThisMachines[] = {
    {"driver: ", R"(driver: .+(, version [^,]+)?, [0-9]+ bytes, SHA-256 [0-9a-f]{64})"},
    {"host: ", R"(host: [^,;]+, [^;]+; stream-test [0-9.]+( \(commit [0-9a-f]+\))?)"},
};

// The lines of README's fenced output blocks: whole runs, shown as they are.
Lines FencedLines(const Lines& readme)
{
    const Lines indented = ExampleLines(readme, false), all = ExampleLines(readme, true);
    Lines fenced;
    for (const std::string& line : all) {
        if (std::find(indented.begin(), indented.end(), line) == indented.end())
            fenced.push_back(line);
    }
    return fenced;
}

// A night of the model machine, its calls this many times as long.
std::string Night(const std::string& path, const std::string& scenario, std::uint64_t passes, std::uint64_t sequence,
                  double slowdown = 1.0)
{
    night::Night n;
    n.scenario = scenario;
    n.passes = passes;
    n.sequence = sequence;
    n.machine.nightToNight = 0;
    n.machine.callSlowdown = slowdown;
    night::Run(n, path);
    return path;
}

// A bench's nights in a folder: night01.jsonl, ...; each night's scenario,
// slowdown and driver by its number.
void Nights(const std::string& folder, int count, const std::function<std::string(int)>& scenario,
            const std::function<double(int)>& slowdown, int driverFrom = 0)
{
    std::filesystem::create_directories(folder);
    for (int n = 1; n <= count; ++n) {
        night::Night night;
        night.scenario = scenario(n);
        night.passes = 200;
        night.sequence = static_cast<std::uint64_t>(n);
        night.machine.callSlowdown = slowdown(n);
        night.start = runner::TimePoint(std::chrono::hours(24 * (20454 + n) + 21));
        night.setup.driver = runner::DriverFacts{"C:\\Drivers\\TRESKO.dll", driverFrom && n >= driverFrom ? "2.2.0" : "2.1.0",
                                                 1000, std::string(64, driverFrom && n >= driverFrom ? 'b' : 'a')};
        char file[32];
        std::snprintf(file, sizeof file, "/night%02d.jsonl", n);
        night::Run(night, folder + file);
    }
}

// Runs from inside a folder, as README's paths are given.
struct InFolder {
    explicit InFolder(const std::string& folder) : was(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~InFolder() { std::filesystem::current_path(was); }
    std::filesystem::path was;
};

Lines RunnerOutput(const std::string& folder, const Lines& readme)
{
    Lines output;
    Add(output, RunRunner("", {"-n", "3x"}));
    Add(output, RunRunner("boards=3;1:product=800F", {"--list"}));
    // The soak README shows, as README gives it.
    std::string soak;
    for (const std::string& line : readme) {
        std::smatch m;
        if (std::regex_search(line, m, std::regex("^TRESKO_SIM='([^']*)' \\\\$")))
            soak = m[1];
    }
    EXPECT_FALSE(soak.empty()) << "README shows no soak";
    Add(output, RunRunner(soak, {"--count", "500", "--json", folder + "/soak.jsonl"}));
    Add(output, RunRunner("crash=DIO_StreamFrame:call=2", {"-n", "3"}));
    Add(output, RunRunner("hang=DIO_StreamFrame:call=2", {"-n", "3", "--timeout", "300ms"}));

    // Nights compared, each pair as README shows a verdict of it.
    const auto compare = [&](const std::string& a, const std::string& b) {
        Add(output, RunRunner("", {"report", a, b}));
    };
    const std::string two = "delay=DIO_StreamFrame:2";
    const std::string a = Night(folder + "/a.jsonl", two, 2000, 1);
    compare(a, Night(folder + "/slower.jsonl", two, 300, 2, 1.3));
    compare(a, Night(folder + "/alike.jsonl", two, 2000, 3, 0.995));
    compare(a, Night(folder + "/failed.jsonl", two + ";fail=DIO_StreamFrame:7", 2000, 4));
    compare(Night(folder + "/short.jsonl", two, 300, 5), a);
    compare(Night(folder + "/rare.jsonl", two + ";fail=DIO_StreamFrame:7:every=60", 300, 6),
            Night(folder + "/often.jsonl", two + ";fail=DIO_StreamFrame:7:every=6", 300, 7));
    {
        // Long episodes: a 99th percentile that moves with them.
        night::Night n;
        n.scenario = two + ";load=0.2:3:400";
        n.passes = 2000;
        const std::string one = folder + "/episodes-a.jsonl", other = folder + "/episodes-b.jsonl";
        night::Run(n, one);
        n.sequence = 2;
        night::Run(n, other);
        compare(one, other);
    }

    {
        // The README's nights: frames of 20 and 26 ms, failing one time in
        // 100 and one in 25, A's machine the busier.
        night::Night n;
        n.scenario = "delay=DIO_StreamFrame:20;fail=DIO_StreamFrame:7:chance=0.01";
        n.passes = 400;
        n.sequence = 8;
        n.machine.busy = 0.73;
        const std::string monday = folder + "/monday.jsonl", tuesday = folder + "/tuesday.jsonl";
        night::Run(n, monday);
        n.scenario = "delay=DIO_StreamFrame:26;fail=DIO_StreamFrame:7:chance=0.04";
        n.sequence = 9;
        n.machine.busy = 0.57;
        night::Run(n, tuesday);
        compare(monday, tuesday);
    }

    // A bench's history: a new driver at night 9 that changes nothing, the
    // frame 1.3 times slower from night 15.
    const std::string bench = folder + "/bench";
    Nights(bench, 24, [&](int) { return two; }, [](int n) { return n >= 15 ? 1.3 : 1.0; }, 9);
    Add(output, RunRunner("", {"history", bench}));
    // Short nights, run one after the other, that crash from night 17 on.
    const std::string crashes = folder + "/crashes";
    std::filesystem::create_directories(crashes);
    for (int n = 1; n <= 24; ++n) {
        char file[32];
        std::snprintf(file, sizeof file, "/night%02d.jsonl", n);
        const bool crashed = n == 17 || n == 19 || n == 20 || n == 22 || n == 24;
        RunRunner(crashed ? "crash=DIO_StreamFrame:call=3" : "", {"-n", "5", "--json", crashes + file});
    }
    Add(output, RunRunner("", {"history", crashes}));
    Nights(folder + "/margin", 16, [&](int) { return two; }, [](int n) { return n >= 9 ? 1.05 : 1.0; });
    Add(output, RunRunner("", {"history", folder + "/margin"}));
    Nights(folder + "/drift", 16, [&](int) { return two; }, [](int n) { return std::pow(1.01, n - 1); });
    Add(output, RunRunner("", {"history", folder + "/drift"}));

    // Eleven clean nights and one that stands out: failing ten times as
    // often, its frames half as long again.
    Nights(folder + "/odd", 12,
           [](int n) { return "delay=DIO_StreamFrame:20;fail=DIO_StreamFrame:7:chance=" + std::string(n == 7 ? "0.11" : "0.007"); },
           [](int n) { return n == 7 ? 1.45 : 1.0; });
    Add(output, RunRunner("", {"history", folder + "/odd"}));

    // A report reached twice, and a copy of one elsewhere.
    Nights(folder + "/nights", 3, [&](int) { return two; }, [](int) { return 1.0; });
    std::filesystem::create_directories(folder + "/backup");
    std::filesystem::copy_file(folder + "/nights/night01.jsonl", folder + "/backup/night01.jsonl");
    {
        const InFolder in(folder);
        // Named as the system names what it finds in a folder.
        Add(output, RunRunner("", {"history", "nights", (std::filesystem::path("nights") / "night01.jsonl").string(),
                                   "backup"}));
    }
    return output;
}

}  // namespace

TEST(ReadmeExamples, AreWhatTheRunnerPrints)
{
    const std::vector<Guide> guides = Guides();
    ASSERT_FALSE(ExampleLines(guides.front().lines, true).empty()) << "README shows no line of the runner's output";
    const std::string folder = TempFile("readme-examples");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const Lines output = RunnerOutput(folder, guides.front().lines);
    for (const Guide& guide : guides) {
        const Lines fenced = FencedLines(guide.lines);
        for (const std::string& example : ExampleLines(guide.lines, true)) {
            if (TheWindows(example))
                continue;
            const std::string line = Trimmed(example);
            const bool exact = ToTheLetter(line) && std::find(fenced.begin(), fenced.end(), example) != fenced.end();
            std::regex pattern(exact ? Escaped(line) : PatternText(line));
            for (const auto& [start, form] : kThisMachines) {
                if (line.rfind(start, 0) == 0) {
                    pattern = std::regex(form);
                    EXPECT_TRUE(std::regex_match(line, pattern))
                        << guide.name << "'s line is not of the form the runner prints:\n" << line;
                }
            }
            EXPECT_TRUE(Printed(output, pattern)) << guide.name << " shows what stream-test does not print:\n" << example;
        }
    }
    std::filesystem::remove_all(folder);
}

// The help names the simulated board and the guide to its settings, and
// every entry that guide's table gives is one the simulated library takes:
// a key it does not know it refuses by name, and the runner ends with 64.
TEST(ReadmeExamples, TheHelpNamesTheSimulatedBoardsGuideWhoseEveryKeyTheLibraryTakes)
{
    const process::Result help = RunRunner("", {"--help"});
    ASSERT_EQ(help.exitCode, 0);
    EXPECT_TRUE(Contains(help.out, "PX-4471 (simulated)")) << help.out;
    std::smatch named;
    ASSERT_TRUE(std::regex_search(help.out, named, std::regex("docs/[a-z-]+\\.md"))) << help.out;
    const Lines doc = GuideLines(std::string(STREAMTEST_SOURCE_DIR) + "/" + named.str());
    ASSERT_FALSE(doc.empty()) << "the help names " << named.str() << ", which is not there";

    // "| `fail=OPERATION:CODE` | …", "| `board=none` / `board=N` | …": each
    // key of the table's first column.
    std::vector<std::string> keys;
    const std::regex row(R"(^\| (`[^|]*`) \|)"), key("`(?:[0-9]+:)?([a-z]+)=");
    for (const std::string& line : doc) {
        std::smatch m;
        if (!std::regex_search(line, m, row))
            continue;
        const std::string cell = m[1];
        for (auto it = std::sregex_iterator(cell.begin(), cell.end(), key); it != std::sregex_iterator(); ++it) {
            if (std::find(keys.begin(), keys.end(), (*it)[1].str()) == keys.end())
                keys.push_back((*it)[1]);
        }
    }
    ASSERT_GE(keys.size(), 10u) << named.str() << " has no table of TRESKO_SIM's entries";
    const auto refusedAsUnknown = [](const std::string& entry) {
        const process::Result r = RunRunner(entry);
        return r.exitCode == 64 && Contains(r.err, "'" + entry + "': unknown key");
    };
    ASSERT_TRUE(refusedAsUnknown("fial=DIO_StreamOpen:1")) << "a mistyped key is not refused by name";
    for (const std::string& k : keys)
        EXPECT_FALSE(refusedAsUnknown(k + "=")) << named.str() << " gives '" << k << "=', which the library does not know";
}

// Each guide's links lead somewhere: a file of the source tree, or a heading
// of the same guide ("[A soak](#a-soak)", as the table of contents links
// them), so that a guide moved or renamed leaves no link behind.
TEST(ReadmeExamples, LinkOnlyToFilesAndHeadingsThatAreThere)
{
    const std::filesystem::path source(STREAMTEST_SOURCE_DIR);
    std::vector<Guide> guides = Guides();
    guides.push_back({"BENCHMARKS.md", GuideLines((source / "BENCHMARKS.md").string())});
    const std::regex link(R"(\]\(([^)\s]+)\))"), heading(R"(^#+ (.*)$)");
    for (const Guide& guide : guides) {
        // A heading's anchor: lower case, spaces as hyphens, other marks left out.
        std::vector<std::string> anchors;
        for (const std::string& line : guide.lines) {
            std::smatch m;
            if (!std::regex_match(line, m, heading))
                continue;
            std::string anchor;
            for (const char c : m[1].str()) {
                if (std::isalnum(static_cast<unsigned char>(c)) || c == '-')
                    anchor += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                else if (c == ' ')
                    anchor += '-';
            }
            anchors.push_back(anchor);
        }
        const std::filesystem::path folder = (source / guide.name).parent_path();
        for (const std::string& line : guide.lines) {
            for (auto it = std::sregex_iterator(line.begin(), line.end(), link); it != std::sregex_iterator(); ++it) {
                const std::string target = (*it)[1];
                if (target[0] == '#')
                    EXPECT_NE(std::find(anchors.begin(), anchors.end(), target.substr(1)), anchors.end())
                        << guide.name << " links to a heading it does not have: " << target;
                else
                    EXPECT_TRUE(std::filesystem::exists(folder / target))
                        << guide.name << " links to a file that is not there: " << target;
            }
        }
    }
}
