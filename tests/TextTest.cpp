// The board name's conversion to UTF-16, and UTF-16 to UTF-8 for the console.
#include "Text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

using streamtest::AnsiToUtf16;
using streamtest::Utf16ToUtf8;

#ifdef _WIN32

TEST(AnsiToUtf16, UsesTheSystemAnsiCodePage)
{
    // The expected characters hold for this code page only: byte 80 is the euro sign here and may
    // be something else elsewhere.
    if (GetACP() != 1252)
        GTEST_SKIP() << "expects the Western European ANSI code page, found " << GetACP();
    EXPECT_EQ(AnsiToUtf16("Caf\xE9 \x80 \xB5"), u"Caf\u00E9 \u20AC \u00B5");
}

TEST(AnsiToUtf16, BytesWithoutACharacterDoNotStopTheConversion)
{
    // The literal is split before b, a hex digit that would otherwise be read as part of the last
    // escape.
    const std::u16string text = AnsiToUtf16("a\x81\x8D\x8F\x90\x9D" "b");
    // One unit for each byte, 1 + 5 + 1; what the middle five become is left open.
    ASSERT_EQ(text.size(), 7u);
    EXPECT_EQ(text.front(), u'a');
    EXPECT_EQ(text.back(), u'b');
}

#else

class Utf8Locale : public testing::Test {
protected:
    void SetUp() override
    {
        // Copied into a string because a later setlocale may overwrite the returned text, and
        // saved before any skip because TearDown still runs then.
        previous_ = std::setlocale(LC_CTYPE, nullptr);
        if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
            GTEST_SKIP() << "no C.UTF-8 locale";
    }
    void TearDown() override { std::setlocale(LC_CTYPE, previous_.c_str()); }

private:
    std::string previous_;
};

TEST_F(Utf8Locale, ConvertsTheLocalesMultibyteText)
{
    EXPECT_EQ(AnsiToUtf16("Caf\xC3\xA9 \xE2\x82\xAC"), u"Caf\u00E9 \u20AC");
    // One character beyond U+FFFF, so four bytes become two UTF-16 units, a surrogate pair.
    EXPECT_EQ(AnsiToUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
}

TEST_F(Utf8Locale, InvalidAndCutOffSequencesBecomeReplacementCharacters)
{
    EXPECT_EQ(AnsiToUtf16("a\xFF" "b"), u"a\uFFFD" "b");
    EXPECT_EQ(AnsiToUtf16("a\xC3"), u"a\uFFFD");
    // Each byte of the cut-off sequence gets its own replacement, and the x after it is kept.
    EXPECT_EQ(AnsiToUtf16("\xE2\x82" "x"), u"\uFFFD\uFFFD" "x");
    EXPECT_EQ(AnsiToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD") << "an encoded surrogate is not a character";
}

#endif

TEST(AnsiToUtf16, EmptyTextStaysEmpty)
{
    EXPECT_EQ(AnsiToUtf16(""), u"");
}

TEST(Utf16ToUtf8, EncodesEveryRangeAndReplacesUnpairedSurrogates)
{
    EXPECT_EQ(Utf16ToUtf8(u"A\u00E9\u2026\U0001F600"), "A\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
}

TEST(Utf8ToUtf16, DecodesEveryRangeAndReplacesWhatIsNotUtf8)
{
    EXPECT_EQ(streamtest::Utf8ToUtf16("A\xC3\xA9\xE2\x80\xA6\xF0\x9F\x98\x80"), u"A\u00E9\u2026\U0001F600");
    EXPECT_EQ(streamtest::Utf8ToUtf16("a\xFF" "b"), u"a\uFFFD" "b");
    EXPECT_EQ(streamtest::Utf8ToUtf16("a\xC3"), u"a\uFFFD") << "cut off";
    // Decoded naively, C0 AF would give 2F, a slash, which has a one-byte form.
    EXPECT_EQ(streamtest::Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD") << "an overlong form";
    EXPECT_EQ(streamtest::Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD") << "an encoded surrogate";
    // These bits would give 0x110000, one past the last code point.
    EXPECT_EQ(streamtest::Utf8ToUtf16("\xF4\x90\x80\x80"), u"\uFFFD\uFFFD\uFFFD\uFFFD") << "past U+10FFFF";
}
