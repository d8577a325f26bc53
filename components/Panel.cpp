/*
 * Draws a flat child area with a raised edge and passes its children's commands on through
 * RouteCommand. WM_PAINT and WM_PRINTCLIENT share one painting routine, so a themed child gets the
 * same pixels behind it as the screen shows.
 */
#include "Panel.h"

namespace {
constexpr wchar_t kClassName[] = L"TPanel";
}

void TPanel::Create(TForm& form, HWND parent, const TBounds& storedBounds, TAlign align)
{
    RegisterClassOnce(kClassName, nullptr);
    SetAlign(align);
    // A control parent: Tab walks into the panel's children, not onto it.
    CreateInForm(form, parent,
                 {.className = kClassName,
                  .style = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
                  .exStyle = WS_EX_CONTROLPARENT},
                 storedBounds);
}

LRESULT TPanel::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_ERASEBKGND:
        return 1;  // WM_PAINT covers every pixel
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_PRINTCLIENT:
        Paint(reinterpret_cast<HDC>(wParam));
        return 0;
    case WM_SIZE:
        // The bevel follows the outer edges, so after a resize the old edge lines are stale too,
        // not just the uncovered strip. The whole area is repainted, without an erase.
        InvalidateRect(Handle(), nullptr, FALSE);
        return 0;
    case WM_COMMAND:
        RouteCommand(wParam, lParam);
        return 0;
    default:
        return TControl::HandleMessage(message, wParam, lParam);
    }
}

void TPanel::OnPaint()
{
    PAINTSTRUCT ps;
    Paint(BeginPaint(Handle(), &ps));
    EndPaint(Handle(), &ps);
}

void TPanel::Paint(HDC dc) const
{
    RECT r{};
    GetClientRect(Handle(), &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
}
