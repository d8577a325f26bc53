/*
 * Joined and Listed put a separator before each text but the first, so none trails; Wrapped fills
 * lines greedily.
 */
#include "Lists.h"

namespace runner {

std::string Joined(const std::vector<std::string>& texts, const char* separator)
{
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i)
        joined += (i == 0 ? "" : separator) + texts[i];
    return joined;
}

std::string Listed(const std::vector<std::string>& texts)
{
    std::string listed;
    // The first text is tested before the last, so a lone text gets no " and ".
    for (std::size_t i = 0; i < texts.size(); ++i)
        listed += (i == 0 ? "" : i + 1 == texts.size() ? " and " : ", ") + texts[i];
    return listed;
}

std::vector<std::string> Wrapped(std::string_view head, std::string_view words, std::size_t width,
                                 std::string_view indent)
{
    std::vector<std::string> lines;
    std::string line(head);
    while (!words.empty()) {
        const std::size_t space = words.find(' ');
        const std::string_view word = words.substr(0, space);
        // The 1 is the word's space: at width 10, "ab cd" takes "efgh" (5 + 1 + 4) but not
        // "efghi". An overlong word stays whole and exceeds width.
        if (line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line = indent;
        }
        line += " ";
        line += word;
        // Without the npos case, space + 1 would wrap to 0 and the last word repeat forever.
        words = space == std::string_view::npos ? std::string_view() : words.substr(space + 1);
    }
    lines.push_back(line);
    return lines;
}

}  // namespace runner
