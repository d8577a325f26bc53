#include "Memo.h"

void TMemo::Create(TForm& form, HWND parent, const TBounds& storedBounds, TAlign align)
{
    SetAlign(align);
    CreateInForm(form, parent,
                 {.className = L"EDIT",
                  .style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL,
                  .exStyle = WS_EX_CLIENTEDGE},
                 storedBounds);
}

// A multi-line edit box that gets its keys through the dialog manager takes
// Esc for "close the dialog" and posts WM_CLOSE to its parent: the main
// window, with the log. In this box Esc does nothing: the key never reaches
// it.
bool TMemo::FilterMessage(const MSG& msg)
{
    return msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE;
}

void TMemo::ClearLines()
{
    SetWindowTextW(Handle(), L"");
}

void TMemo::AddLine(std::wstring_view line)
{
    const std::wstring text = Text();
    std::wstring added;
    if (!text.empty() && !text.ends_with(L"\r\n"))
        added = L"\r\n";  // text typed after the last line break ends a line first
    added.append(line);
    added.append(L"\r\n");
    const auto end = static_cast<WPARAM>(text.size());
    SendMessageW(Handle(), EM_SETSEL, end, static_cast<LPARAM>(end));
    SendMessageW(Handle(), EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(added.c_str()));
}

std::wstring TMemo::Text() const
{
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(Handle())) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(Handle(), text.data(), static_cast<int>(text.size()))));
    return text;
}
