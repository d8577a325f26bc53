// Several texts as one, as the runner writes them.
#pragma once

#include <string>
#include <vector>

namespace runner {

/// The texts with separator between each two: Joined({"a", "b"}, ", ") is
/// "a, b".
std::string Joined(const std::vector<std::string>& texts, const char* separator);

/// The texts as words in a sentence: "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& texts);

}  // namespace runner
