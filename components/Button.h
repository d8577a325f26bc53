// A push button whose click runs an event handler.
#pragma once

#include "Control.h"

#include <functional>

class TButton : public TControl {
public:
    /// Creates the button at its stored bounds inside parent.
    void Create(TForm& form, HWND parent, const TBounds& storedBounds, const wchar_t* caption);

    /// Runs on a click with the mouse, or Space or Enter while the button
    /// has the focus. What it throws goes to the application's handling.
    std::function<void(TControl& sender)> OnClick;

    /// Presses the button from code.
    void Click();

    void Notify(WORD code) override;
};
