#include "SimulatedSystem.h"

#include <cstdlib>

namespace tresko_sim {

std::FILE* OpenForAppend(const std::string& utf8Path)
{
    return std::fopen(utf8Path.c_str(), "ab");
}

std::string ReadScenarioText()
{
    const char* text = std::getenv("TRESKO_SIM");
    return text ? std::string(text) : std::string();
}

}  // namespace tresko_sim
