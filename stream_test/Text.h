// Conversions between the board's 8-bit text and the program's UTF-16 text.
#pragma once

#include <string>
#include <string_view>

namespace streamtest {

/// Converts 8-bit text in the system's default encoding to UTF-16: the ANSI
/// code page on Windows, the current locale's multibyte encoding elsewhere.
/// Bytes that are not valid text become U+FFFD (or the code page's own
/// replacement); they never stop the conversion.
std::u16string AnsiToUtf16(std::string_view bytes);

/// Widens ASCII text (the program's own texts and numbers) to UTF-16.
std::u16string Widen(std::string_view ascii);

/// Converts UTF-8 to UTF-16; a byte that is not part of valid UTF-8 becomes
/// U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);

/// Converts UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace streamtest
