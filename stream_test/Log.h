// The Log a stream test pass writes to.
#pragma once

#include <string_view>

namespace streamtest {

/// An ordered list of text lines that a pass clears and appends to.
class Log {
public:
    virtual ~Log() = default;
    /// Removes every line.
    virtual void Clear() = 0;
    /// Appends one line; an empty text appends an empty line.
    virtual void Append(std::u16string_view line) = 0;
};

}  // namespace streamtest
