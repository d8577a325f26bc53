// The conversions that need the system's own code page and wide strings.
#include "Text.h"
#include "TextWindows.h"

#include <windows.h>

#include <climits>

namespace streamtest {

std::u16string AnsiToUtf16(std::string_view bytes)
{
    if (bytes.empty() || bytes.size() > INT_MAX)
        return {};
    const int length = static_cast<int>(bytes.size());
    const int needed = MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, nullptr, 0);
    if (needed <= 0)
        return std::u16string(1, static_cast<char16_t>(kReplacementCharacter));
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    MultiByteToWideChar(CP_ACP, 0, bytes.data(), length, wide.data(), needed);
    return std::u16string(wide.begin(), wide.end());
}

std::wstring Utf8ToWide(std::string_view text)
{
    const std::u16string wide = Utf8ToUtf16(text);
    return std::wstring(wide.begin(), wide.end());
}

std::string WideToUtf8(std::wstring_view text)
{
    return Utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

}  // namespace streamtest
