/*
 * Joins texts by putting the separator before each one but the first, so an empty list gives an
 * empty text.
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
    // The first is tested before the last, so a single text gets no " and ".
    for (std::size_t i = 0; i < texts.size(); ++i)
        listed += (i == 0 ? "" : i + 1 == texts.size() ? " and " : ", ") + texts[i];
    return listed;
}

}  // namespace runner
