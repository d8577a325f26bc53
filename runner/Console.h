// Where the runner writes: the log and summary to standard output (or to
// standard error when the report takes standard output), timings to
// standard error, and a status line rewritten in place on standard error
// when that is a terminal.
#pragma once

#include "Log.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace runner {

class Console {
public:
    /// humanToStandardError: the log and the summary go to standard error.
    explicit Console(bool humanToStandardError);

    /// One line of the log or the summary.
    void Line(std::u16string_view text);
    void Line(std::string_view ascii);
    /// One line on standard error (timings, warnings).
    void ErrorLine(std::string_view ascii);

    /// Whether a status line can be shown (standard error is a terminal).
    bool HasStatusLine() const { return statusLine_; }
    /// Replaces the status line; shown only on a terminal.
    void Status(const std::string& text);
    /// Takes the status line away, before other output.
    void ClearStatus();

private:
    void Write(std::FILE* stream, std::u16string_view text);

    std::FILE* human_;
    bool statusLine_ = false;
    std::size_t statusLength_ = 0;
};

/// A log that writes each line as it is appended, so that a hanging
/// library call shows where.
class ConsoleLog final : public streamtest::Log {
public:
    explicit ConsoleLog(Console& console) : console_(console) {}
    void Clear() override {}
    void Append(std::u16string_view line) override { console_.Line(line); }

private:
    Console& console_;
};

}  // namespace runner
