#include "Button.h"

#include "Application.h"

void TButton::Create(TForm& form, HWND parent, const TBounds& storedBounds, const wchar_t* caption)
{
    CreateInForm(form, parent, 0, L"BUTTON", caption, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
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
