// printf-style formatting into a string, for fixed-width lines, drawings and
// messages. The compiler checks each format against its arguments.
#pragma once

#include <string>

#if defined(__MINGW32__)
#define STREAMTEST_PRINTF_FORMAT(index, first) __attribute__((format(gnu_printf, index, first)))
#elif defined(__GNUC__)
#define STREAMTEST_PRINTF_FORMAT(index, first) __attribute__((format(printf, index, first)))
#else
#define STREAMTEST_PRINTF_FORMAT(index, first)
#endif

namespace streamtest {

/// The text snprintf would write for format and its arguments.
std::string Printf(const char* format, ...) STREAMTEST_PRINTF_FORMAT(1, 2);

}  // namespace streamtest
