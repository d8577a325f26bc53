// Conversions between the board's 8-bit text, the program's UTF-16 text and
// UTF-8, the one pair of UTF-8 and UTF-16 conversions in the program.
#pragma once

#include <string>
#include <string_view>

namespace streamtest {

/// What text that cannot be read becomes: U+FFFD.
inline constexpr char32_t kReplacementCharacter = 0xFFFD;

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
