/*
 * Sends log lines and messages to their two streams and keeps one status line in place on standard
 * error. Public calls take the mutex, then go through Write, which wipes the status line before it
 * puts out a whole line. The status line's width is kept twice, in the console for erasing it and
 * in an atomic that can be read without the lock. Text measured for padding is counted in code
 * points, not bytes.
 */
#include "Console.h"

#include "Files.h"
#include "Lists.h"
#include "Terminal.h"
#include "Text.h"

#include <algorithm>
#include <atomic>

namespace runner {

namespace {

// Kept beside the console's own count, for a signal handler to read.
std::atomic<std::size_t> shownStatusWidth{0};

// A status cut to fit: after its last whole part ("pass 12 of 40, 0
// failed"), else after its last whole word.
std::string CutToWords(const std::string& text, std::size_t width)
{
    // With "pass 12 of 40, 0 failed", a width of 20 gives "pass 12 of 40" and a width of 10 gives
    // "pass 12 of". A single word too long for the width is cut inside.
    if (text.size() <= width)
        return text;
    if (const std::size_t part = text.rfind(", ", width); part != std::string::npos && part > 0)
        return text.substr(0, part);
    const std::size_t word = text.rfind(' ', width);
    return text.substr(0, word == std::string::npos || word == 0 ? width : word);
}

}  // namespace

std::size_t ShownStatusWidth() noexcept
{
    return shownStatusWidth.load();
}

std::u16string EscapeControls(std::u16string_view text)
{
    std::u16string shown;
    shown.reserve(text.size());
    for (const char16_t c : text) {
        if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c <= 0x9F)) {
            shown.push_back(c);
            continue;
        }
        switch (c) {
        case u'\r':
            shown += u"\\r";
            break;
        case u'\n':
            shown += u"\\n";
            break;
        case u'\t':
            shown += u"\\t";
            break;
        default: {
            static constexpr char16_t kHex[] = u"0123456789ABCDEF";
            shown += u"\\x";
            // Two digits are enough: whatever gets here is below 0xA0.
            shown.push_back(kHex[(c >> 4) & 0xF]);
            shown.push_back(kHex[c & 0xF]);
        }
        }
    }
    return shown;
}

Console::Console(bool humanToStandardError) : human_(humanToStandardError ? stderr : stdout)
{
    // A report on standard output that is the same terminal would be written
    // over by the status line.
    statusLine_ = IsTerminal(stderr) && !(humanToStandardError && IsTerminal(stdout));
}

Console::Console(std::FILE* human, std::FILE* messages) : human_(human), messages_(messages) {}

// The caller holds the mutex, which is not recursive; this and ClearStatusLine must not lock it
// again.
void Console::Write(std::FILE* stream, std::u16string_view text)
{
    // Once a stream cannot be written (a reader that ended, a full disk),
    // nothing more is written to it.
    if ((stream == human_ && outputError_) || (stream == messages_ && messagesFailed_))
        return;
    ClearStatusLine();
    if (WriteToConsoleWindow(stream, text))
        return;
    const std::string utf8 = streamtest::Utf16ToUtf8(text) + "\n";
    // Cleared first so that the text kept is this write's error, and flushed so that a full disk
    // shows at this line, not a later one.
    ClearErrors();
    const bool written = std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size() && std::fflush(stream) == 0;
    // Where both streams are standard error, a failure counts as the log's and stops both.
    if (!written && stream == human_)
        outputError_ = LastErrorText();
    else if (!written)
        messagesFailed_ = true;
}

void Console::Line(std::u16string_view text)
{
    const std::lock_guard lock(mutex_);
    Write(human_, EscapeControls(text));
}

void Console::Line(std::string_view utf8)
{
    // No lock here, as the overload called takes it.
    Line(streamtest::Utf8ToUtf16(utf8));
}

void Console::ErrorLine(std::string_view utf8)
{
    const std::lock_guard lock(mutex_);
    Write(messages_, streamtest::Utf8ToUtf16(utf8));
}

void Console::Status(const std::string& text)
{
    const std::lock_guard lock(mutex_);
    if (!statusLine_)
        return;
    // Never as wide as the terminal: a line that fills it wraps on some.
    const std::string shown = CutToWords(text, TerminalColumns() - 1);
    std::string line = "\r" + shown;
    // Spaces cover the rest of a longer status before it: 20 characters followed by 15 adds 5.
    if (shown.size() < statusLength_)
        line.append(statusLength_ - shown.size(), ' ');
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
    statusLength_ = shown.size();
    shownStatusWidth = statusLength_;
}

void Console::ClearStatus()
{
    const std::lock_guard lock(mutex_);
    ClearStatusLine();
}

void Console::ClearStatusLine()
{
    if (statusLength_ == 0)
        return;
    // A return, as many spaces as the status has, and a return, so the next output starts at the
    // first column.
    std::string blank(statusLength_ + 2, ' ');
    blank.front() = '\r';
    blank.back() = '\r';
    std::fputs(blank.c_str(), stderr);
    std::fflush(stderr);
    statusLength_ = 0;
    shownStatusWidth = 0;
}

std::optional<std::string> Console::OutputError() const
{
    const std::lock_guard lock(mutex_);
    return outputError_;
}


void Console::WrappedLines(std::string_view head, std::string_view words)
{
    // The lock is taken anew for each line, so another thread's output can come between them.
    for (const std::string& line : Wrapped(head, words, 78, "   "))
        Line(line);
}

std::size_t Characters(const std::string& utf8)
{
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        // Skips UTF-8 continuation bytes (10xxxxxx): the three bytes of "≥" count once.
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

std::string PadRight(const std::string& utf8, std::size_t width)
{
    const std::size_t shown = Characters(utf8);
    return shown >= width ? utf8 : utf8 + std::string(width - shown, ' ');
}

std::string PadLeft(const std::string& utf8, std::size_t width)
{
    const std::size_t shown = Characters(utf8);
    return shown >= width ? utf8 : std::string(width - shown, ' ') + utf8;
}

}  // namespace runner
