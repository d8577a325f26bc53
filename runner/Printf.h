// printf-style formatting into a string, for the runner's fixed-width lines.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>

namespace runner {

/// The formatted text, cut at 255 characters.
template <typename... Args>
std::string Printf(const char* format, Args... args)
{
    char text[256];
    const int n = std::snprintf(text, sizeof text, format, args...);
    return std::string(text, n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), sizeof text - 1));
}

}  // namespace runner
