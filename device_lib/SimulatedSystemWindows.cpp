#include "SimulatedSystem.h"

#include "SimulatedRefusal.h"

#include "TextWindows.h"

#include <windows.h>

namespace tresko_sim {

std::FILE* OpenForAppend(const std::string& utf8Path)
{
    return _wfopen(streamtest::Utf8ToWide(utf8Path).c_str(), L"ab");
}

std::string ReadScenarioText()
{
    const DWORD size = GetEnvironmentVariableW(L"TRESKO_SIM", nullptr, 0);
    if (size == 0)
        return {};
    std::wstring wide(size, L'\0');
    wide.resize(GetEnvironmentVariableW(L"TRESKO_SIM", wide.data(), size));
    return streamtest::WideToUtf8(wide);
}

void TellRefusal(const std::string& why)
{
    // The process's own environment, which the program reads whatever C
    // runtime it links: this library's runtime keeps a copy of its own.
    SetEnvironmentVariableW(streamtest::Utf8ToWide(kRefusedVariable).c_str(), streamtest::Utf8ToWide(why).c_str());
}

}  // namespace tresko_sim
