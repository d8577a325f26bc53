/*
 * Drops the program's name; with argc zero the list is empty.
 */
#include "Arguments.h"

namespace runner {

std::vector<std::string> CommandLineArguments(int argc, char** argv)
{
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace runner
