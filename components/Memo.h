// A multi-line text box: wraps long lines, has no scroll bars, takes Enter as
// a new line and can be edited. Its text is a list of lines.
#pragma once

#include "Control.h"

#include <string>
#include <string_view>

class TMemo : public TControl {
public:
    /// Creates the text box, empty, at its stored bounds inside parent.
    void Create(TForm& form, HWND parent, const TBounds& storedBounds, TAlign align);

    /// Removes every line.
    void ClearLines();
    /// Appends one line; an empty text appends an empty line.
    void AddLine(std::wstring_view line);
    std::wstring Text() const;

    bool FilterMessage(const MSG& msg) override;
};
