// What the simulated library asks of the system it runs on, in files of
// their own for each.
#pragma once

#include <cstdio>
#include <string>

namespace tresko_sim {

/// Opens the file at a UTF-8 path to append to; null when it cannot be.
std::FILE* OpenForAppend(const std::string& utf8Path);

/// The scenario in the TRESKO_SIM environment variable, as UTF-8; empty
/// when it is not set.
std::string ReadScenarioText();

/// Sets kRefusedVariable in this process's environment to why.
void TellRefusal(const std::string& why);

}  // namespace tresko_sim
