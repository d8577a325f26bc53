#include "Form.h"

#include "Screen.h"

#include <commctrl.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

constexpr DWORD kFormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = WS_EX_CONTROLPARENT;

// The font of the stored layout at the given pixels per inch, and the factor
// that rescales the layout when "0" in it is not as high as it was when the
// layout was designed.
std::pair<UniqueFont, TScale> ScaledFont(const TFormLayout& layout, int pixelsPerInch)
{
    const UniqueScreenDc screen(GetDC(nullptr));
    UniqueFont font(CreateFontW(MulDiv(layout.fontHeight, pixelsPerInch, layout.designPixelsPerInch), 0, 0, 0,
                                FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, layout.fontFace));
    if (!font)
        throw std::runtime_error("cannot create the form's font");

    const HGDIOBJ previous = SelectObject(screen.Get(), font.Get());
    SIZE zero{};
    GetTextExtentPoint32W(screen.Get(), L"0", 1, &zero);
    SelectObject(screen.Get(), previous);

    TScale scale;
    if (zero.cy != layout.designTextHeight && zero.cy > 0)
        scale = {zero.cy, layout.designTextHeight};
    return {std::move(font), scale};
}

// The program's icon (resource 1) drawn at size x size pixels: scaled down
// from a larger image when the icon has none of that size, as the shell
// does, rather than blown up from a smaller one. Not shared: a shared icon
// is cached by resource, whatever size it was first loaded at.
UniqueIcon ProgramIcon(int size)
{
    using LoadIconWithScaleDownFn = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, int, HICON*);
    // Common controls 6 have it; the program's manifest asks for them.
    static const auto loadScaledDown = reinterpret_cast<LoadIconWithScaleDownFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"comctl32.dll"), "LoadIconWithScaleDown")));
    const HINSTANCE program = GetModuleHandleW(nullptr);
    HICON icon = nullptr;
    if (!loadScaledDown || FAILED(loadScaledDown(program, MAKEINTRESOURCEW(1), size, size, &icon)))
        icon = static_cast<HICON>(LoadImageW(program, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
    return UniqueIcon(icon);
}

bool IsPushButton(HWND window)
{
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    const LONG_PTR type = GetWindowLongPtrW(window, GWL_STYLE) & BS_TYPEMASK;
    return lstrcmpiW(className, L"Button") == 0 && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON);
}

// The descendant window with the given id (child ids are unique per form).
HWND FindDescendant(HWND parent, int id)
{
    struct Search {
        int id;
        HWND found;
    } search{id, nullptr};
    EnumChildWindows(
        parent,
        [](HWND child, LPARAM lParam) -> BOOL {
            auto* s = reinterpret_cast<Search*>(lParam);
            if (GetDlgCtrlID(child) != s->id)
                return TRUE;
            s->found = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

BOOL CALLBACK ForgetChild(HWND child, LPARAM)
{
    if (TControl* control = TControl::FromHandle(child))
        control->HandleDestroyed();
    return TRUE;
}

BOOL CALLBACK FollowFormScale(HWND child, LPARAM form)
{
    if (TControl* control = TControl::FromHandle(child))
        control->FollowScale(*reinterpret_cast<TForm*>(form));
    return TRUE;
}

}  // namespace

TForm::TForm(const TFormLayout& layout, int pixelsPerInch) : layout_(layout), pixelsPerInch_(pixelsPerInch)
{
    auto [font, scale] = ScaledFont(layout_, pixelsPerInch_);
    font_ = std::move(font);
    scale_ = scale;

    RegisterClassOnce(layout_.windowClass, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1)));
    const SIZE frame = screen::FrameSize(scale_.Apply(layout_.clientWidth), scale_.Apply(layout_.clientHeight),
                                         kFormStyle, kFormExStyle, pixelsPerInch_);
    CreateHandle({.className = layout_.windowClass, .text = layout_.caption, .style = kFormStyle, .exStyle = kFormExStyle},
                 {0, 0, frame.cx, frame.cy}, nullptr, 0);
    SendMessageW(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), FALSE);
    SetIcons();
}

// The window goes before the font and the icons it was lent.
TForm::~TForm()
{
    DestroyHandle();
}

void TForm::SetIcons()
{
    UniqueIcon large = ProgramIcon(screen::SystemMetric(SM_CXICON, pixelsPerInch_));
    UniqueIcon small = ProgramIcon(screen::SystemMetric(SM_CXSMICON, pixelsPerInch_));
    // The window keeps using the old icons until it has the new ones.
    SendMessageW(Handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(large.Get()));
    SendMessageW(Handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small.Get()));
    largeIcon_ = std::move(large);
    smallIcon_ = std::move(small);
}

void TForm::BecomeMainForm()
{
    mainForm_ = true;
    SetWindowLongPtrW(Handle(), GWL_EXSTYLE, GetWindowLongPtrW(Handle(), GWL_EXSTYLE) | WS_EX_APPWINDOW);
}

void TForm::Show(int showCommand)
{
    if (!shown_) {
        shown_ = true;
        CentreOnWorkArea();
    }
    ShowWindow(Handle(), showCommand);
    UpdateWindow(Handle());
    // A window shown minimised or without activation leaves the user's
    // window active and focused; it takes the focus when it is activated.
    if (GetActiveWindow() == Handle())
        RestoreFocus();
}

void TForm::CentreOnWorkArea()
{
    RECT window{};
    GetWindowRect(Handle(), &window);
    const POINT place = screen::CentredPosition(
        screen::WorkArea(), {window.right - window.left, window.bottom - window.top}, screen::DesktopOrigin());
    SetWindowPos(Handle(), nullptr, place.x, place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::RestoreFocus()
{
    if (lastFocus_ && IsWindow(lastFocus_) && IsChild(Handle(), lastFocus_)) {
        SetFocus(lastFocus_);
        return;
    }
    // The first control in tab order that takes the focus.
    if (const HWND first = GetNextDlgTabItem(Handle(), nullptr, FALSE))
        SetFocus(first);
}

LRESULT TForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE:
        OnSize(wParam);
        return 0;
    case WM_ACTIVATE:
        return OnActivate(wParam);
    case WM_SETFOCUS:
        OnSetFocus();
        return 0;
    case WM_COMMAND:
        OnCommand(wParam, lParam);
        return 0;
    case DM_GETDEFID:
        return OnGetDefId();
    case WM_NEXTDLGCTL:
        OnNextDialogControl(wParam, lParam);
        return 0;
    case WM_DPICHANGED:
        OnDpiChanged(wParam, lParam);
        return 0;
    case WM_GETDPISCALEDSIZE:
        return OnGetDpiScaledSize(wParam, lParam);
    case WM_DESTROY:
        OnDestroy();
        return 0;
    default:
        return TControl::HandleMessage(message, wParam, lParam);
    }
}

// Left-aligned children keep their width and take the full height, one after
// the other from the left; client-aligned children fill what remains. A
// minimised window keeps its layout for when it is restored.
void TForm::OnSize(WPARAM kind)
{
    if (kind == SIZE_MINIMIZED)
        return;
    RECT client{};
    GetClientRect(Handle(), &client);
    int left = client.left;
    const int height = client.bottom - client.top;
    for (HWND child = GetWindow(Handle(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        TControl* control = FromHandle(child);
        if (control && control->Align() == TAlign::Left) {
            const int width = scale_.Apply(control->StoredBounds()).width;
            control->SetBounds({left, client.top, width, height});
            left += width;
        }
    }
    for (HWND child = GetWindow(Handle(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        TControl* control = FromHandle(child);
        if (control && control->Align() == TAlign::Client)
            control->SetBounds({left, client.top, std::max<int>(0, client.right - left), height});
    }
}

LRESULT TForm::OnActivate(WPARAM wParam)
{
    if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND focus = GetFocus();
        if (focus && IsChild(Handle(), focus))
            lastFocus_ = focus;
    } else if (!IsIconic(Handle())) {
        RestoreFocus();
    }
    return 0;
}

void TForm::OnSetFocus()
{
    RestoreFocus();
}

void TForm::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (RouteCommand(wParam, lParam))
        return;
    // The dialog manager may name the default button by its id alone.
    if (lParam == 0 && HIWORD(wParam) == BN_CLICKED) {
        if (const HWND button = FindDescendant(Handle(), LOWORD(wParam)))
            RouteCommand(wParam, reinterpret_cast<LPARAM>(button));
    }
}

// Enter on a focused push button presses it: while a push button has the
// focus it is the default button.
LRESULT TForm::OnGetDefId() const
{
    const HWND focus = GetFocus();
    if (focus && IsChild(Handle(), focus) && IsPushButton(focus))
        return MAKELRESULT(GetDlgCtrlID(focus), DC_HASDEFID);
    return 0;
}

void TForm::OnNextDialogControl(WPARAM wParam, LPARAM lParam)
{
    const HWND target = LOWORD(lParam) ? reinterpret_cast<HWND>(wParam)
                                       : GetNextDlgTabItem(Handle(), GetFocus(), wParam != 0);
    if (target)
        SetFocus(target);
}

// The window went to a monitor with another scale, or the user changed the
// scale: the layout is made again from the stored one, so that moving back
// and forth never drifts.
void TForm::OnDpiChanged(WPARAM wParam, LPARAM lParam)
{
    Rescale(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
}

// Windows is about to move the window to a monitor of another scale and
// would scale its size by the ratio of the pixels per inch; the layout
// grows by the measured text height instead, so that a window moved to a
// monitor is the size of one opened there.
LRESULT TForm::OnGetDpiScaledSize(WPARAM wParam, LPARAM lParam) const
{
    *reinterpret_cast<SIZE*>(lParam) = ScaledWindowSize(LOWORD(wParam));
    return TRUE;
}

SIZE TForm::ScaledWindowSize(int pixelsPerInch) const
{
    const TScale scale = ScaledFont(layout_, pixelsPerInch).second;
    RECT client{};
    GetClientRect(Handle(), &client);
    SIZE size{scale.Apply(layout_.clientWidth), scale.Apply(layout_.clientHeight)};
    // A window the user resized keeps its size in text heights.
    const bool resized = client.right != scale_.Apply(layout_.clientWidth) ||
                         client.bottom != scale_.Apply(layout_.clientHeight);
    if (resized && !IsIconic(Handle())) {
        size = {MulDiv(client.right, scale.numerator * scale_.denominator, scale.denominator * scale_.numerator),
                MulDiv(client.bottom, scale.numerator * scale_.denominator, scale.denominator * scale_.numerator)};
    }
    return screen::FrameSize(size.cx, size.cy, kFormStyle, kFormExStyle, pixelsPerInch);
}

void TForm::Rescale(int pixelsPerInch, const RECT& window)
{
    auto [font, scale] = ScaledFont(layout_, pixelsPerInch);
    // The old font stays alive until every control has the new one.
    const UniqueFont previous = std::exchange(font_, std::move(font));
    scale_ = scale;
    pixelsPerInch_ = pixelsPerInch;
    SendMessageW(Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), FALSE);
    SetIcons();
    EnumChildWindows(Handle(), &FollowFormScale, reinterpret_cast<LPARAM>(this));
    SetWindowPos(Handle(), nullptr, window.left, window.top, window.right - window.left, window.bottom - window.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // The client area may have kept its size, and then no WM_SIZE comes.
    OnSize(IsIconic(Handle()) ? SIZE_MINIMIZED : SIZE_RESTORED);
    RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void TForm::OnDestroy()
{
    // The children go with the form; their controls must not use them after.
    EnumChildWindows(Handle(), &ForgetChild, 0);
    if (mainForm_)
        PostQuitMessage(0);
}
