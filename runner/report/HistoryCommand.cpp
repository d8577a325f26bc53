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
    auto [nights, leftOut] = ReadNights(command.paths);
    if (nights.empty() && leftOut.empty())
        leftOut.push_back({Joined(command.paths, ", "), 0, "no report (*.jsonl) was found there"});
    const History history = MakeHistory(std::move(nights), std::move(leftOut));
    int status = history.leftOut.empty() ? kExitOk : kExitCannotRead;
    for (const LeftOut& l : history.leftOut) {
        console.ErrorLine("stream-test: left out " + PathText(l.path, "standard input") +
                          (l.line ? ", line " + std::to_string(l.line) : std::string()) + ": " + l.reason);
    }
    const auto write = [&](const std::optional<std::string>& path, const char* what, const std::string& text) {
        std::string error;
        if (path && !WriteOutput(*path, text, error)) {
            console.ErrorLine("stream-test: " + CannotWrite(what, *path, error));
            status = kExitCannotWrite;
        }
    };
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
