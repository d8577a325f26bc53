// The locale's multibyte text, as the C library reads it.
#include "Text.h"

#include <cwchar>

namespace streamtest {

namespace {

void AppendUtf16(std::u16string& out, char32_t c)
{
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = kReplacementCharacter;
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

}  // namespace

std::u16string AnsiToUtf16(std::string_view bytes)
{
    std::u16string out;
    out.reserve(bytes.size());
    std::mbstate_t state{};
    std::size_t i = 0;
    while (i < bytes.size()) {
        wchar_t wc = 0;
        const std::size_t used = std::mbrtowc(&wc, bytes.data() + i, bytes.size() - i, &state);
        if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2)) {
            // An invalid byte, or a sequence cut off by the end of the text.
            AppendUtf16(out, kReplacementCharacter);
            state = std::mbstate_t{};
            ++i;
            continue;
        }
        AppendUtf16(out, static_cast<char32_t>(wc));
        i += used == 0 ? 1 : used;  // 0: an embedded NUL byte
    }
    return out;
}

}  // namespace streamtest
