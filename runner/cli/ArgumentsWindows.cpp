#include "Arguments.h"

#include "Text.h"
#include "TextWindows.h"

#include <windows.h>
#include <shellapi.h>

namespace runner {

// Windows gives them in its code page to main; in UTF-16 to whoever asks.
std::vector<std::string> CommandLineArguments(int argc, char** argv)
{
    std::vector<std::string> arguments;
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i)
            arguments.push_back(streamtest::WideToUtf8(wide[i]));
        LocalFree(wide);
        return arguments;
    }
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace runner
