/*
 * Asks the POSIX terminal calls about a stream and the window's width.
 */
#include "Terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace runner {

bool IsTerminal(std::FILE* stream)
{
    return isatty(fileno(stream)) != 0;
}

std::size_t TerminalColumns()
{
    winsize size{};
    // A terminal may answer with 0 columns when its size was never set.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

bool WriteToConsoleWindow(std::FILE*, std::u16string_view)
{
    return false;
}

}  // namespace runner
