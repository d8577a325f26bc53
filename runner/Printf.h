// printf-style formatting into a string, for the runner's fixed-width lines
// and the page's drawings.
#pragma once

#include <cstdio>
#include <string>

namespace runner {

template <typename... Args>
std::string Printf(const char* format, Args... args)
{
    const int n = std::snprintf(nullptr, 0, format, args...);
    if (n <= 0)
        return {};
    std::string text(static_cast<std::size_t>(n), '\0');
    std::snprintf(text.data(), text.size() + 1, format, args...);
    return text;
}

}  // namespace runner
