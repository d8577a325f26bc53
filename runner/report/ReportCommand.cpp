#include "ReportCommand.h"

#include "ExitStatus.h"
#include "Files.h"
#include "HtmlPage.h"
#include "ReportReader.h"
#include "SummaryText.h"

#include <cstdio>

namespace runner {

int RunReportCommand(const ReportCommand& command, Console& console)
{
    std::optional<RunStory> story;
    try {
        story = ReadReportFile(command.reportPath);
    } catch (const ReportError& e) {
        const std::string where = e.Line() ? ", line " + std::to_string(e.Line()) : std::string();
        console.ErrorLine("stream-test: cannot read the report '" + command.reportPath + "'" + where + ": " + e.what());
        return kExitCannotRead;
    }

    int status = kExitOk;
    const bool jsonToOutput = command.jsonPath == "-";
    if (!jsonToOutput)
        PrintSummary(console, story->figures);
    if (command.jsonPath) {
        const std::string line = records::Line(records::ToJson(records::SummaryRecord{story->figures}));
        std::string error;
        bool written = false;
        if (jsonToOutput) {
            ClearErrors();
            written = std::fwrite(line.data(), 1, line.size(), stdout) == line.size() && std::fflush(stdout) == 0;
            if (!written)
                error = LastErrorText();
        } else {
            written = WriteWholeFile(*command.jsonPath, line, error);
        }
        if (!written) {
            console.ErrorLine("stream-test: cannot write the summary to " +
                              (jsonToOutput ? std::string("standard output") : "'" + *command.jsonPath + "'") +
                              ": " + error);
            status = kExitCannotWrite;
        }
    }
    if (command.htmlPath) {
        std::string error;
        if (!WriteWholeFile(*command.htmlPath, RenderPage(*story), error)) {
            console.ErrorLine("stream-test: cannot write the page to '" + *command.htmlPath + "': " + error);
            status = kExitCannotWrite;
        }
    }
    if (const auto error = console.OutputError()) {
        console.ErrorLine("stream-test: cannot write to standard output: " + *error);
        status = kExitCannotWrite;
    }
    return status;
}

}  // namespace runner
