// The UTF-8 conversions for the system's own wide strings, which are
// UTF-16: for the code that calls Windows.
#pragma once

#include <string>
#include <string_view>

namespace streamtest {

/// Converts UTF-8 to the system's wide text, as Utf8ToUtf16 does.
std::wstring Utf8ToWide(std::string_view text);

/// Converts the system's wide text to UTF-8, as Utf16ToUtf8 does.
std::string WideToUtf8(std::wstring_view text);

}  // namespace streamtest
