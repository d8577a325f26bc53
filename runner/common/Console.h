// Where the runner writes: the log and summary to standard output (or to
// standard error when the report takes standard output), its own messages
// and timings to standard error, and a status line rewritten in place on
// standard error when that is a terminal the report does not share.
#pragma once

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace runner {

class Console {
public:
    /// humanToStandardError: the log and the summary go to standard error,
    /// as the report takes standard output.
    explicit Console(bool humanToStandardError = false);
    /// The log and the summary go to human, messages to messages; no status
    /// line (for measuring a run without a terminal).
    Console(std::FILE* human, std::FILE* messages);

    /// One line of the log or the summary. Control characters (a board's
    /// name may hold any) are shown escaped, as \x1B, \r, \n.
    void Line(std::u16string_view text);
    void Line(std::string_view utf8);
    /// "head words…" in lines of at most 78 columns, broken between words,
    /// later lines indented by four.
    void WrappedLines(std::string_view head, std::string_view words);
    /// One line on standard error: the runner's own messages, timings.
    void ErrorLine(std::string_view utf8);

    /// Whether a status line is shown: standard error is a terminal, and not
    /// one that a report on standard output also writes to.
    bool HasStatusLine() const { return statusLine_; }
    /// Replaces the status line, cut to the terminal's width.
    void Status(const std::string& text);
    /// Takes the status line away, before other output.
    void ClearStatus();

    /// The first failure to write the log or the summary, if any.
    std::optional<std::string> OutputError() const;

private:
    void Write(std::FILE* stream, std::u16string_view text);
    void ClearStatusLine();

    mutable std::mutex mutex_;
    std::FILE* human_;
    std::FILE* messages_ = stderr;
    bool statusLine_ = false;
    std::size_t statusLength_ = 0;
    std::optional<std::string> outputError_;
    bool messagesFailed_ = false;
};

/// The width of the status line on the terminal now (0: none shown). A
/// signal handler may read it, to clear the line before it writes.
std::size_t ShownStatusWidth() noexcept;

/// How many characters a terminal shows of a UTF-8 text: its code points
/// ("–" and "≥" are one each).
std::size_t Characters(const std::string& utf8);
/// A text padded with spaces to so many characters shown, on its right or
/// its left; one as long or longer is left as it is.
std::string PadRight(const std::string& utf8, std::size_t width);
std::string PadLeft(const std::string& utf8, std::size_t width);

/// Shows control characters as escapes: ESC as \x1B, CR as \r, LF as \n,
/// tab as \t; other characters as they are.
std::u16string EscapeControls(std::u16string_view text);

}  // namespace runner
