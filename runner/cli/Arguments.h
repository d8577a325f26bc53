// The program's arguments as UTF-8, whatever the system's code page (a
// report's path may hold any character): one source file for Windows, one
// for POSIX systems.
#pragma once

#include <string>
#include <vector>

namespace runner {

/// The arguments, without the program's name.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace runner
