/*
 * Turns the sample output shown in a guide into regular expressions and looks for them among the
 * lines a program printed. GuideLines gives the lines that ExampleLines picks from, PatternText
 * makes a pattern of one example, and Printed tries that pattern on lines such as Add gathers.
 * Nothing is kept between calls but constant expressions.
 */
#include "Examples.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <utility>

namespace runner_test {

Lines GuideLines(const std::string& sourcePath)
{
    std::ifstream in(sourcePath, std::ios::binary);
    Lines lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

Lines ExampleLines(const Lines& guide, bool fenced)
{
    Lines examples;
    bool inBlock = false;
    std::optional<std::string> fence;  // the language of the fenced block under way
    for (std::size_t i = 0; i < guide.size(); ++i) {
        const std::string& line = guide[i];
        if (fenced && line.rfind("```", 0) == 0) {
            // A line of backticks closes whatever block is open; otherwise it opens one named by
            // the rest of the line. "```sh" gives "sh", whose lines are skipped, and a bare "```"
            // gives an empty name, whose lines are kept.
            fence = fence ? std::nullopt : std::optional(line.substr(3));
            inBlock = false;
            continue;
        }
        if (fence) {
            if (fence->empty())
                examples.push_back(line);
            continue;
        }
        if (line.empty()) {
            inBlock = false;
            continue;
        }
        // Only a line after an empty one can start or refuse a block, so the guide's first line
        // never does. Five spaces are refused, exactly four accepted; the lines that follow keep
        // the decision until the next empty line.
        if (i > 0 && guide[i - 1].empty())
            inBlock = line.rfind("    ", 0) == 0 && line.size() > 4 && line[4] != ' ';
        if (inBlock)
            examples.push_back(line.substr(4));
    }
    return examples;
}

std::string Trimmed(const std::string& line)
{
    const auto first = line.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : line.substr(first);
}

std::string Escaped(const std::string& text)
{
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

std::string InTheseWords(std::string text)
{
#ifndef _WIN32
    for (const auto& [windows, here] : {std::pair<std::string, std::string>{"access violation (C0000005)",
                                                                         "segmentation fault (SIGSEGV)"},
                                        {"TRESKO.dll", "libTRESKO.so"}}) {
        // Each search begins again at the front, so a replacement must not contain the words it
        // replaces, or the loop would not end.
        for (std::size_t at; (at = text.find(windows)) != std::string::npos;)
            text.replace(at, windows.size(), here);
    }
#endif
    return text;
}

std::string PatternText(const std::string& guide)
{
    // This comes before the numbers are found, because the digits in "C0000005" would otherwise be
    // taken for one.
    const std::string example = InTheseWords(guide);
    // A sign is the minus sign or a plus; an offset's "+" goes with its hex.
    const std::string sign = "(\\+|\xE2\x88\x92)?";
    // The hexadecimal form stands first since alternatives are tried in order: "0x1F" would
    // otherwise match as the number 0 and leave "x1F" as fixed text.
    static const std::regex number("\\+?0x[0-9A-Fa-f]+|(\\+|\xE2\x88\x92)?[0-9]+(\\.[0-9]+)?");
    // A path's separator is either system's.
    const auto words = [](const std::string& text) {
        // Escaping goes first; done afterwards, it would escape the brackets of the separator
        // class too.
        return std::regex_replace(Escaped(text), std::regex("/"), "[/\\\\]");
    };
    std::string pattern;
    std::size_t done = 0;
    for (auto it = std::sregex_iterator(example.begin(), example.end(), number); it != std::sregex_iterator(); ++it) {
        pattern += words(example.substr(done, static_cast<std::size_t>(it->position()) - done));
        pattern += it->str().find("0x") != std::string::npos ? "\\+?0x[0-9A-Fa-f]+" : sign + "[0-9]+(\\.[0-9]+)?";
        done = static_cast<std::size_t>(it->position() + it->length());
    }
    return pattern + words(example.substr(done));
}

bool Printed(const Lines& output, const std::regex& pattern)
{
    // The whole trimmed line has to match, so an example found inside a longer line does not
    // count.
    return std::any_of(output.begin(), output.end(),
                       [&](const std::string& line) { return std::regex_match(Trimmed(line), pattern); });
}

void Add(Lines& output, const process::Result& r)
{
    for (const Lines& lines : {r.OutLines(), process::SplitLines(r.err)})
        output.insert(output.end(), lines.begin(), lines.end());
}

}  // namespace runner_test
