/*
 * Runs the history command from reading to exit status: the nights are read, the output paths are
 * checked against the reports, the history is made, and it is then printed or written as asked.
 * The checks come before the first write, so a refused path leaves no output behind. Reports left
 * out do not stop the command; they are told as error lines and change the status.
 */
#include "HistoryCommand.h"

#include "ExitStatus.h"
#include "Files.h"
#include "History.h"
#include "HtmlPage.h"
#include "Lists.h"
#include "Wording.h"

namespace runner {

int RunHistoryCommand(const HistoryCommand& command, Console& console)
{
    CountedOnce countedOnce;
    auto [nights, leftOut] = ReadNights(command.paths, &countedOnce);
    // The reports found in a folder are known only once it is read: an
    // output named as one of them (also one left out as damaged) would
    // write over it.
    std::vector<std::string> read;
    for (const Night& night : nights)
        read.push_back(night.path);
    for (const LeftOut& l : leftOut)
        read.push_back(l.path);
    const struct {
        const char* option;
        const char* what;
        const std::optional<std::string>& path;
    } outputs[] = {{"--json", "history", command.jsonPath}, {"--html", "page", command.htmlPath}};
    for (const auto& [option, what, path] : outputs) {
        if (!path || *path == "-")
            continue;
        for (const std::string& report : read) {
            if (report != "-" && SameFile(*path, report)) {
                console.ErrorLine("stream-test: " + std::string(option) + " would write over the report being read, " +
                                  PathText(report));
                return kExitUsage;
            }
        }
        // Nor over a report it does not read, another night's.
        if (StartsAsAReport(*path)) {
            console.ErrorLine("stream-test: " + std::string(option) + " would write the " + what + " over the report " +
                              PathText(*path));
            return kExitUsage;
        }
    }
    if (nights.empty() && leftOut.empty())
        leftOut.push_back({Joined(command.paths, ", "), 0, "no report (*.jsonl) was found there"});
    History history = MakeHistory(std::move(nights), std::move(leftOut));
    history.countedOnce = std::move(countedOnce);
    int status = history.leftOut.empty() ? kExitOk : kExitCannotRead;
    for (const LeftOut& l : history.leftOut) {
        console.ErrorLine("stream-test: left out " + PathText(l.path, "standard input") +
                          (l.line ? ", line " + std::to_string(l.line) : std::string()) + ": " + l.reason);
    }
    const auto write = [&](const std::optional<std::string>& path, const char* what, const std::string& text) {
        std::string error;
        if (path && !WriteOutput(*path, text, error)) {
            console.ErrorLine("stream-test: " + CannotWrite(what, *path, error));
            // Replaces a kExitCannotRead set earlier; the outputs that follow are still tried.
            status = kExitCannotWrite;
        }
    };
    // A document sent to "-" takes the place of the text, so that the two do not mix in one
    // stream.
    if (command.jsonPath != "-" && command.htmlPath != "-")
        PrintHistory(console, history, command.allCalls, command.explain);
    if (command.jsonPath)
        write(command.jsonPath, "history", HistoryJson(history));
    if (command.htmlPath)
        write(command.htmlPath, "page", RenderHistoryPage(history));
    if (const auto error = console.OutputError()) {
        console.ErrorLine("stream-test: cannot write to standard output: " + *error);
        status = kExitCannotWrite;
    }
    return status;
}

}  // namespace runner
