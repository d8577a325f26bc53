#include "ExitStatus.h"

#include "Printf.h"

namespace runner {

std::string ExitStatusHelp(std::span<const ExitStatusMeaning> statuses)
{
    std::string text = "Exit status:";
    for (const ExitStatusMeaning& s : statuses) {
        std::string meaning = s.meaning;
        // Lines after the first go under the first's text.
        for (std::size_t at = meaning.find('\n'); at != std::string::npos; at = meaning.find('\n', at + 8))
            meaning.insert(at + 1, "       ");
        text += streamtest::Printf("\n  %-4d %s", s.status, meaning.c_str());
    }
    return text;
}

}  // namespace runner
