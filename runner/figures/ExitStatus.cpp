/*
 * Builds the status list by greedy word wrap: a status starts a new line, and its meaning is added
 * word by word, moving to an indented line when the next word would not fit.
 */
#include "ExitStatus.h"

#include "Printf.h"

#include <string_view>

namespace runner {

std::string ExitStatusHelp(std::span<const ExitStatusMeaning> statuses)
{
    std::string text = "Exit status:";
    for (const ExitStatusMeaning& s : statuses) {
        // "  130  " and the meaning, its later lines under its first.
        std::string line = streamtest::Printf("\n  %-4d", s.status);
        const std::size_t indent = line.size() - 1;
        std::string_view words = s.meaning;
        while (!words.empty()) {
            const std::size_t space = words.find(' ');
            const std::string_view word = words.substr(0, space);
            // The size counts the leading newline, so 79 means 78 columns; a word too long for a
            // line stays on a bare indent.
            if (line.size() > indent + 1 && line.size() + 1 + word.size() > 79) {
                text += line;
                line.assign(1, '\n').append(indent, ' ');
            }
            line += " ";
            line += word;
            words = space == std::string_view::npos ? std::string_view() : words.substr(space + 1);
        }
        text += line;
    }
    return text;
}

}  // namespace runner
