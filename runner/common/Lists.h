// Several texts as one, as the runner writes them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace runner {

/// The texts with separator between each two: Joined({"a", "b"}, ", ") is
/// "a, b".
std::string Joined(const std::vector<std::string>& texts, const char* separator);

/// The texts as words in a sentence: "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& texts);

/// "head words…" as lines of at most width columns, broken between words,
/// each later line begun with indent and the word's space.
std::vector<std::string> Wrapped(std::string_view head, std::string_view words, std::size_t width,
                                 std::string_view indent);

}  // namespace runner
