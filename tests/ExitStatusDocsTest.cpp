// The exit statuses are worded once, in the runner's header: its help, the
// README's table and the Windows package's README.txt say them word for
// word, the same statuses in the same order.
#include "ExitStatus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using Statuses = std::vector<std::pair<int, std::string>>;

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(in.is_open() && !text.str().empty()) << "cannot read " << path;
    return text.str();
}

std::string Source(const std::string& path)
{
    return Read(std::string(STREAMTEST_SOURCE_DIR) + "/" + path);
}

Statuses FromHeader()
{
    Statuses statuses;
    for (const runner::ExitStatusMeaning& s : runner::kRunStatuses)
        statuses.emplace_back(s.status, s.meaning);
    return statuses;
}

// "| 3 | a library call did not return within `--timeout` |", code marks
// taken away.
Statuses FromMarkdownTable(const std::string& text)
{
    Statuses statuses;
    const std::regex row(R"(^\| ([0-9]+) \| (.*) \|\r?$)");
    std::istringstream lines(text.substr(text.find("| Status | When |")));
    for (std::string line; std::getline(lines, line) && !line.empty() && line[0] == '|';) {
        std::smatch m;
        if (std::regex_match(line, m, row))
            statuses.emplace_back(std::stoi(m[1]), std::regex_replace(m[2].str(), std::regex("`"), ""));
    }
    return statuses;
}

// "Exit status:", then "  3    a library call ..." with later lines of a
// meaning indented beneath it, as help prints them.
Statuses FromHelpText(const std::string& text)
{
    Statuses statuses;
    std::istringstream lines(text.substr(text.find("Exit status:")));
    std::string line;
    std::getline(lines, line);
    const std::regex first(R"(^  ([0-9]+) +(.*?)\r?$)"), more(R"(^       (.*?)\r?$)");
    while (std::getline(lines, line)) {
        std::smatch m;
        if (std::regex_match(line, m, first))
            statuses.emplace_back(std::stoi(m[1]), m[2]);
        else if (!statuses.empty() && std::regex_match(line, m, more))
            statuses.back().second += " " + m[1].str();
        else
            break;
    }
    return statuses;
}

}  // namespace

TEST(ExitStatuses, AreSaidWordForWordWhereverTheyAreListed)
{
    const Statuses header = FromHeader();
    EXPECT_EQ(FromHelpText(runner::ExitStatusHelp(runner::kRunStatuses)), header) << "help";
    EXPECT_EQ(FromMarkdownTable(Source("README.md")), header) << "README.md";
    // As this build made it from README.md's table, and the zip holds it.
    EXPECT_EQ(FromHelpText(Read(STREAMTEST_PACKAGE_README)), header) << STREAMTEST_PACKAGE_README;
}

// What report and history end with is the program's too: each of their
// statuses is a row of the one table, and a row that names the command's
// option says what the command's help says of it.
TEST(ExitStatuses, OfTheReportAndHistoryCommandsAreRowsOfTheOneTable)
{
    const Statuses table = FromMarkdownTable(Source("README.md"));
    const auto row = [&](int status) {
        const auto found = std::find_if(table.begin(), table.end(), [&](const auto& r) { return r.first == status; });
        return found == table.end() ? std::string() : found->second;
    };
    for (const auto statuses : {std::span<const runner::ExitStatusMeaning>(runner::kReportStatuses),
                                std::span<const runner::ExitStatusMeaning>(runner::kHistoryStatuses)}) {
        for (const runner::ExitStatusMeaning& s : statuses)
            EXPECT_FALSE(row(s.status).empty()) << s.status << ": " << s.meaning;
    }
    // A comparison told worse ends as a failed pass does, and the row says
    // so by the option's name.
    EXPECT_NE(row(runner::kExitFailures).find("(report --fail-on-worse) a run was told worse than A"), std::string::npos)
        << row(runner::kExitFailures);
    const auto* worse = std::find_if(std::begin(runner::kReportStatuses), std::end(runner::kReportStatuses),
                                     [](const runner::ExitStatusMeaning& s) { return s.status == runner::kExitFailures; });
    ASSERT_NE(worse, std::end(runner::kReportStatuses));
    EXPECT_NE(std::string(worse->meaning).find("--fail-on-worse: a run was told worse than A"), std::string::npos);
}
