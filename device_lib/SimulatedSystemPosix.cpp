/*
 * Meets the simulated library's file and environment needs through C and POSIX calls.
 */
#include "SimulatedSystem.h"

#include "SimulatedRefusal.h"

#include <cstdlib>

namespace tresko_sim {

std::FILE* OpenForAppend(const std::string& utf8Path)
{
    return std::fopen(utf8Path.c_str(), "ab");
}

std::string ReadScenarioText()
{
    const char* text = std::getenv("TRESKO_SIM");
    // An unset variable gives null, from which no std::string may be built.
    return text ? std::string(text) : std::string();
}

void TellRefusal(const std::string& why)
{
    // The 1 replaces a value already set.
    setenv(kRefusedVariable, why.c_str(), 1);
}

}  // namespace tresko_sim
