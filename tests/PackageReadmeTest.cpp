// The Windows package's README.txt shows what the programs print, and is
// held to it: each line it shows as the runner's output (a line indented by
// four spaces) is a line stream-test prints in one of the runs below, its
// numbers standing for any; each log line its table explains is one a pass
// prints. Those who read README.txt have no other guide. The text read is
// the one this build made from tools/package/README.txt.in and README.md,
// as the zip holds it.
#include "Examples.h"
#include "RunnerProcess.h"
#include "VirtualNight.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace runner_test;

namespace {

std::string PackageReadme()
{
    std::ifstream in(STREAMTEST_PACKAGE_README, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << "the build made no " << STREAMTEST_PACKAGE_README;
    return text.str();
}

Lines ReadmeLines()
{
    const Lines lines = GuideLines(STREAMTEST_PACKAGE_README);
    EXPECT_FALSE(lines.empty()) << "the build made no " << STREAMTEST_PACKAGE_README;
    return lines;
}

std::regex PatternOf(const std::string& readme)
{
    return std::regex(PatternText(readme));
}

// The passes README.txt's table of log lines explains.
Lines PassLogs()
{
    Lines logs;
    for (const char* scenario : {"", "fail=QueryDeviceInfo:5", "product=800F", "board=none", "fail=DIO_StreamOpen:7"})
        Add(logs, RunRunner(scenario));
    return logs;
}

// What README.txt shows of soaks, reports, comparisons and histories.
Lines RunnerOutput(const std::string& folder)
{
    Lines output;
    const std::string soak = folder + "/soak.jsonl";
    Add(output, RunRunner("fail=DIO_StreamFrame:7:every=3;fail=DIO_ConfigureEx:9", {"-n", "10", "--json", soak}));
    // The soak's report cut short before its end record.
    Lines lines = process::SplitLines(process::ReadFile(soak));
    lines.pop_back();
    const std::string cut = folder + "/cut.jsonl";
    {
        std::ofstream out(cut, std::ios::binary);
        for (const std::string& line : lines)
            out << line << "\n";
    }
    Add(output, RunRunner("", {"report", cut}));
    Add(output, RunRunner("", {"-n", "3x"}));
    Add(output, RunRunner("boards=2;1:product=800F", {"--list"}));
    Add(output, RunRunner("crash=DIO_StreamFrame:call=2", {"-n", "3"}));
    Add(output, RunRunner("hang=DIO_StreamFrame:call=2", {"-n", "3", "--timeout", "300ms"}));

    // Nights in a time of their own: B's calls 1.02 times as long as A's,
    // C's 1.3 times.
    std::vector<std::string> nights;
    for (const double slowdown : {1.0, 1.02, 1.3}) {
        night::Night n;
        n.scenario = "delay=DIO_StreamFrame:2";
        n.passes = 300;
        n.sequence = nights.size() + 1;
        n.machine.nightToNight = 0;
        n.machine.callSlowdown = slowdown;
        nights.push_back(folder + "/night" + std::to_string(nights.size() + 1) + ".jsonl");
        night::Run(n, nights.back());
    }
    Add(output, RunRunner("", {"report", nights[0], nights[1], nights[2]}));

    // A bench's nights, the frame 1.3 times slower from night 9 on.
    const std::string bench = folder + "/nights";
    std::filesystem::create_directories(bench);
    for (int n = 1; n <= 16; ++n) {
        night::Night night;
        night.scenario = "delay=DIO_StreamFrame:2";
        night.passes = 200;
        night.sequence = static_cast<std::uint64_t>(n);
        night.machine.callSlowdown = n >= 9 ? 1.3 : 1.0;
        night.start = runner::TimePoint(std::chrono::hours(24 * (20454 + n) + 21));
        char file[32];
        std::snprintf(file, sizeof file, "/night%02d.jsonl", n);
        night::Run(night, bench + file);
    }
    Add(output, RunRunner("", {"history", bench}));
    return output;
}

}  // namespace

TEST(PackageReadme, ShowsWhatTheRunnerPrints)
{
    const Lines readme = ReadmeLines();
    // The tables of options and of log lines start at two spaces, not four.
    const Lines examples = ExampleLines(readme, false);
    ASSERT_FALSE(examples.empty()) << "README.txt shows no line of the runner's output";
    const std::string folder = TempFile("package-readme");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const Lines output = RunnerOutput(folder);
    for (const std::string& example : examples)
        EXPECT_TRUE(Printed(output, PatternOf(Trimmed(example)))) << "README.txt shows what stream-test does not print:\n"
                                                         << example;
    std::filesystem::remove_all(folder);
}

// Words README.txt quotes that are not stream-test's output: what Windows,
// Explorer and the scripts say, buttons, files, commands and record types.
const char* const kNotTheRunnersWords[] = {
    "Test", "Extract All...", "Extract the whole zip first, then run this script from the extracted folder.",
    "Windows protected your PC - Microsoft Defender SmartScreen prevented an unrecognized app from starting.",
    "More info", "Run anyway", "Unblock", "Entry Point Not Found", "Not Responding",
    "Try StreamTest with the simulated board.cmd", "stream-test with the simulated board.cmd", "board %b",
    "stream-test --list", "stream-test report soak.jsonl", "--html soak.html", "--json FILE",
    "stream-test report monday.jsonl tuesday.jsonl", "stream-test history nights", "-", "run", "board", "pass",
    "interval", "end", "\u2026",
    // The window's error box, its addresses left out.
    "Access violation at address ... in module 'TRESKO.dll' during DIO_StreamFrame. ..."};

// Each text README.txt quotes in its prose is a part of a line stream-test
// prints, or one of the words above: a verdict quoted in a sentence is held
// as one shown on a line of its own.
TEST(PackageReadme, QuotesOnlyWhatTheRunnerPrintsOrWordsOfOthers)
{
    std::string prose;
    for (const std::string& line : ReadmeLines())
        prose += (line.empty() ? "\n" : " ") + Trimmed(line);
    const std::string folder = TempFile("package-readme-quotes");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    Lines output = RunnerOutput(folder);
    const Lines logs = PassLogs();
    output.insert(output.end(), logs.begin(), logs.end());
    std::size_t quotes = 0;
    const std::regex quoted("\"([^\"\n]+)\"");
    for (auto it = std::sregex_iterator(prose.begin(), prose.end(), quoted); it != std::sregex_iterator(); ++it) {
        const std::string text = std::regex_replace((*it)[1].str(), std::regex(" +"), " ");
        ++quotes;
        if (std::find(std::begin(kNotTheRunnersWords), std::end(kNotTheRunnersWords), text) !=
            std::end(kNotTheRunnersWords))
            continue;
        // "..." stands for any text, as an ellipsis in a quote does.
        std::string pattern;
        std::size_t done = 0;
        for (std::size_t at; (at = text.find("...", done)) != std::string::npos; done = at + 3)
            pattern += PatternText(text.substr(done, at - done)) + ".*";
        pattern += PatternText(text.substr(done));
        EXPECT_TRUE(Printed(output, std::regex(".*" + pattern + ".*")))
            << "README.txt quotes what stream-test does not print:\n" << text;
    }
    EXPECT_GT(quotes, 0u);
    std::filesystem::remove_all(folder);
}

// Every command the runner has is in README.txt, used as the runner says.
TEST(PackageReadme, NamesEveryCommandAsTheRunnerUsesIt)
{
    const std::string readme = PackageReadme();
    for (const char* command : {"report", "history"}) {
        const process::Result r = RunRunner("", {command});
        const std::string said = process::SplitLines(r.err).at(0);
        const std::string usage = said.substr(said.find(": stream-test ") + 2);
        EXPECT_TRUE(Contains(readme, "  " + usage + "\n") || Contains(readme, "  " + usage + "\r\n"))
            << "README.txt does not give '" << usage << "'";
    }
}

TEST(PackageReadme, ExplainsTheLogLinesAPassPrints)
{
    const Lines readme = ReadmeLines();
    const auto table = std::find(readme.begin(), readme.end(), "What the log says");
    ASSERT_NE(table, readme.end()) << "README.txt has no table of the log's lines";
    // "  OK: [0] = 800E: <name>   found: ...": its first column, to the
    // first run of two spaces; lines indented further go on explaining.
    Lines explained;
    for (auto line = table + 2; line != readme.end() && (line->empty() || line->rfind("  ", 0) == 0); ++line) {
        if (line->size() < 3 || (*line)[2] == ' ')
            continue;
        const std::string text = line->substr(2);
        explained.push_back(text.substr(0, text.find("  ")));
    }
    ASSERT_FALSE(explained.empty()) << "README.txt's table of the log's lines is empty";
    const Lines logs = PassLogs();
    for (std::string line : explained) {
        // <name> is the board's name, N a driver's code.
        std::string pattern = Escaped(line);
        pattern = std::regex_replace(pattern, std::regex("<name>"), ".+");
        pattern = std::regex_replace(pattern, std::regex("\\bN\\b"), "[0-9]+");
        EXPECT_TRUE(Printed(logs, std::regex(pattern))) << "README.txt explains a log line no pass prints:\n" << line;
    }
}
