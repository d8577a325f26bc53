/*
 * Makes a system push button and turns its BN_CLICKED notification into a call of OnClick, run
 * through the application so that a throwing handler is reported.
 */
#include "Button.h"

#include "Application.h"

void TButton::Create(TForm& form, HWND parent, const TBounds& storedBounds, const wchar_t* caption)
{
    CreateInForm(form, parent,
                 {.className = L"BUTTON", .text = caption, .style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
                 storedBounds);
}

void TButton::Click()
{
    if (OnClick)
        Application.HandleEvent([this] { OnClick(*this); });
}

void TButton::Notify(WORD code)
{
    if (code == BN_CLICKED)
        Click();
}
