/*
 * Wraps a system push button: Create scales it and gives it the form's font, and a BN_CLICKED
 * passed to Notify runs OnClick by way of Click.
 */
#include "Button.h"

#include "Application.h"
#include "Form.h"

void TButton::Create(TForm& form, HWND parent, const TBounds& storedBounds, const wchar_t* caption)
{
    CreateHandle(0, L"BUTTON", caption, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                 form.Scale().Apply(storedBounds), parent, form.NextControlId());
    SendMessageW(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(form.Font()), FALSE);
}

void TButton::Click()
{
    // With no handler set, a click does nothing.
    if (OnClick)
        Application.HandleEvent([this] { OnClick(*this); });
}

void TButton::Notify(WORD code)
{
    if (code == BN_CLICKED)
        Click();
}
