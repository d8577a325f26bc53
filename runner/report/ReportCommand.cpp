#include "ReportCommand.h"

#include "Comparison.h"
#include "ComparisonJson.h"
#include "ExitStatus.h"
#include "Files.h"
#include "Glance.h"
#include "HtmlPage.h"
#include "Lists.h"
#include "ReportReader.h"
#include "SummaryText.h"
#include "Wording.h"
#include "Words.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace runner {

namespace {

// A comparison takes each run once: the first report given again (the same
// file, however named) or holding a run given before (a copy), in words.
std::optional<std::string> RunGivenAgain(const ReportCommand& command, const std::vector<RunStory>* stories)
{
    const std::vector<std::string>& paths = command.reportPaths;
    std::vector<std::optional<FileIdentity>> identities;
    for (const std::string& path : paths)
        identities.push_back(path == "-" ? std::nullopt : IdentityOf(path));
    for (std::size_t j = 1; j < paths.size(); ++j) {
        for (std::size_t i = 0; i < j; ++i) {
            const bool sameFile = identities[i] && identities[i] == identities[j];
            if (sameFile || (stories && (*stories)[i].run == (*stories)[j].run))
                return ComparedWithItselfWords(paths[i], paths[j], sameFile,
                                               i / command.runsASide == j / command.runsASide);
        }
    }
    return std::nullopt;
}

}  // namespace

int RunReportCommand(const ReportCommand& command, Console& console)
{
    // Before any is read, and again once their runs are known.
    if (const auto again = RunGivenAgain(command, nullptr)) {
        console.ErrorLine("stream-test: " + *again);
        return kExitUsage;
    }
    std::vector<RunStory> stories;
    // Runs compared need their figures, not their time-lines.
    const Reading reading = command.reportPaths.size() > 1 ? Reading::Figures : Reading::Whole;
    for (const std::string& path : command.reportPaths) {
        try {
            stories.push_back(ReadReportFile(path, reading));
        } catch (const ReportError& e) {
            const std::string where = e.Line() ? ", line " + std::to_string(e.Line()) : std::string();
            console.ErrorLine("stream-test: cannot read the report " + PathText(path, "from standard input") + where +
                              ": " + e.what());
            return kExitCannotRead;
        }
    }

    if (const auto again = RunGivenAgain(command, &stories)) {
        console.ErrorLine("stream-test: " + *again);
        return kExitUsage;
    }

    int status = kExitOk;
    const auto write = [&](const std::optional<std::string>& path, const char* what, const std::string& text) {
        std::string error;
        if (path && !WriteOutput(*path, text, error)) {
            console.ErrorLine("stream-test: " + CannotWrite(what, *path, error));
            status = kExitCannotWrite;
        }
    };
    // The text goes to standard output unless an output takes it.
    const bool textOut = command.jsonPath != "-" && command.htmlPath != "-";
    if (stories.size() > 1) {
        // A run of no pass compares nothing: the comparison says so, and so
        // does its status, as a summary of it alone would.
        if (std::any_of(stories.begin(), stories.end(), [](const RunStory& s) { return s.figures.passes == 0; }))
            status = kExitEndedEarly;
        const Comparison comparison = Compare(std::move(stories), command.reportPaths, command.runsASide);
        if (textOut)
            PrintComparison(console, comparison, command.explain);
        if (command.jsonPath)
            write(command.jsonPath, "comparison", ComparisonJson(comparison));
        if (command.htmlPath)
            write(command.htmlPath, "page", RenderComparisonPage(comparison));
        // A run told worse fails the job that asked; an output that could
        // not be written says more, as a run's does.
        if (command.failOnWorse) {
            std::vector<std::string> sides;
            for (const auto& [side, verdict] : Worse(comparison)) {
                if (std::find(sides.begin(), sides.end(), side) == sides.end())
                    sides.push_back(side);
            }
            if (!sides.empty()) {
                console.ErrorLine("stream-test: --fail-on-worse: " + Listed(sides) +
                                  (sides.size() > 1 ? " were" : " was") + " told worse than A");
                if (status == kExitOk)
                    status = kExitFailures;
            }
        }
    } else {
        const RunStory& story = stories.front();
        // A run of no pass did not complete its first pass, as a run whose
        // first pass ended early says with this status; what was asked for
        // is still written, and a failure to write it says more.
        if (story.figures.passes == 0)
            status = kExitEndedEarly;
        if (textOut)
            PrintSummary(console, story.figures);
        if (command.jsonPath)
            write(command.jsonPath, "summary", records::Line(records::ToJson(records::SummaryRecord{story.figures})));
        if (command.htmlPath)
            write(command.htmlPath, "page", RenderPage(story));
    }
    if (const auto error = console.OutputError()) {
        console.ErrorLine("stream-test: cannot write to standard output: " + *error);
        status = kExitCannotWrite;
    }
    return status;
}

}  // namespace runner
