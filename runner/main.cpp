// stream-test: the fixed output-stream test pass from a console, for scripts
// and for benches without a desktop; many passes in a row to soak a board.
#include "Arguments.h"
#include "BoardList.h"
#include "Console.h"
#include "DeviceLibrary.h"
#include "HistoryCommand.h"
#include "Interrupt.h"
#include "LibraryGuard.h"
#include "Lists.h"
#include "Options.h"
#include "ReportCommand.h"
#include "ReportWriter.h"
#include "Setup.h"
#include "Soak.h"
#include "System.h"
#include "Text.h"
#include "Wording.h"

#include <clocale>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The runner's own messages go through the console, so that a path in any
// script shows right in a Windows console.
void Tell(runner::Console& console, const std::string& text)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        console.ErrorLine(line);
}

}  // namespace

int main(int argc, char** argv)
{
    runner::KeepWritingWhenAReaderEnds();
    const runner::CommandLine commandLine = runner::ParseCommandLine(runner::CommandLineArguments(argc, argv));
    if (commandLine.exitStatus) {
        if (*commandLine.exitStatus == 0) {
            std::fputs(commandLine.text.c_str(), stdout);
        } else {
            runner::Console console;
            Tell(console, commandLine.text);
        }
        return *commandLine.exitStatus;
    }
    if (const auto problem = runner::OutputsProblem(commandLine)) {
        runner::Console console;
        console.ErrorLine("stream-test: " + *problem);
        return runner::kExitUsage;
    }
    if (commandLine.report) {
        runner::Console console(commandLine.report->jsonPath == "-" || commandLine.report->htmlPath == "-");
        return runner::RunReportCommand(*commandLine.report, console);
    }
    if (commandLine.history) {
        runner::Console console(commandLine.history->jsonPath == "-" || commandLine.history->htmlPath == "-");
        return runner::RunHistoryCommand(*commandLine.history, console);
    }
    const runner::Options& options = commandLine.options;
    // Only the library this program loads may say it refused its scenario.
    runner::ForgetScenarioRefusal();
    // An output on standard output sends the log to standard error.
    runner::Console console(options.OutputOnStandardOutput());
    if (options.list) {
        std::setlocale(LC_CTYPE, "");
        runner::CatchInterruptsOfAListing();
        const int status =
            runner::ListBoards(options, library_guard::Guarded(streamtest::DeviceLibrary::Imported()), console);
        runner::InterruptedRunFinished();
        return status;
    }

    std::optional<runner::ReportWriter> report;
    if (options.jsonPath) {
        std::string error;
        report = runner::ReportWriter::Open(*options.jsonPath, error);
        if (!report) {
            console.ErrorLine("stream-test: --json: " + runner::CannotWrite("report", *options.jsonPath, error));
            return runner::kExitUsage;
        }
    }

    // The board's name is in the system's 8-bit encoding; on POSIX that is
    // the locale's, which a program only sees after adopting it.
    std::setlocale(LC_CTYPE, "");
    // What the run still writes when Ctrl+C stops it, for Ctrl+C to say.
    std::vector<std::string> written;
    if (!options.SinglePass())
        written.emplace_back("the summary");
    if (options.jsonPath)
        written.emplace_back("the report");
    if (options.htmlPath)
        written.emplace_back("the page");
    if (options.junitPath)
        written.emplace_back("the JUnit XML");
    runner::CatchInterrupts(runner::Listed(written));

    const streamtest::DeviceLibrary& library = streamtest::DeviceLibrary::Imported();
    const int status = runner::RunPasses(options, library_guard::Guarded(library), console,
                                         report ? &*report : nullptr, runner::ThisSetup(library));
    runner::InterruptedRunFinished();
    return status;
}
