// stream-test: the fixed output-stream test pass from a console, for scripts
// and for benches without a desktop; many passes in a row to soak a board.
#include "Console.h"
#include "DeviceLibrary.h"
#include "Interrupt.h"
#include "Options.h"
#include "Report.h"
#include "Soak.h"
#include "Text.h"

#include <clocale>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

namespace {

// The arguments as UTF-8, whatever the system's code page (a report's path
// may hold any character).
std::vector<std::string> Arguments([[maybe_unused]] int argc, [[maybe_unused]] char** argv)
{
    std::vector<std::string> arguments;
#ifdef _WIN32
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i) {
            const std::wstring_view arg(wide[i]);
            arguments.push_back(streamtest::Utf16ToUtf8(std::u16string(arg.begin(), arg.end())));
        }
        LocalFree(wide);
        return arguments;
    }
#endif
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    return arguments;
}

}  // namespace

int main(int argc, char** argv)
{
    const runner::CommandLine commandLine = runner::ParseCommandLine(Arguments(argc, argv));
    if (commandLine.exitStatus) {
        std::fputs(commandLine.text.c_str(), *commandLine.exitStatus == 0 ? stdout : stderr);
        return *commandLine.exitStatus;
    }
    const runner::Options& options = commandLine.options;

    std::optional<runner::Report> report;
    if (options.jsonPath) {
        report = runner::Report::Open(*options.jsonPath);
        if (!report) {
            std::fprintf(stderr, "stream-test: --json: cannot write the report to '%s'\n", options.jsonPath->c_str());
            return runner::kExitUsage;
        }
    }

    // The board's name is in the system's 8-bit encoding; on POSIX that is
    // the locale's, which a program only sees after adopting it.
    std::setlocale(LC_CTYPE, "");
    runner::CatchInterrupts();

    runner::Console console(options.jsonPath == "-");
    const int status = runner::RunPasses(options, streamtest::DeviceLibrary::Imported(), console,
                                         report ? &*report : nullptr);
    runner::InterruptedRunFinished();
    return status;
}
