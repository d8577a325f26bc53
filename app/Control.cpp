/*
 * Ties each native window to a C++ control and carries its messages to virtual methods. The tie
 * runs both ways, through handle_ and a window property, and HandleDestroyed cuts both. Windows of
 * classes registered here enter through WindowProc, and system windows enter through SubclassProc
 * once Subclass has been called. Both procedures look up the control and go through HandleGuarded
 * to HandleMessage, so an exception ends in a message box. Child notifications take another path:
 * RouteCommand finds the child and calls its Notify.
 */
#include "Control.h"

#include "Application.h"
#include "Form.h"

#include <commctrl.h>

#include <stdexcept>
#include <string>

namespace {
// Ties a window to its control. A named property, not the window's user
// data, so that no window of another module in this thread is ever taken
// for one of ours.
constexpr wchar_t kControlProperty[] = L"StreamTest.TControl";
}  // namespace

TControl::~TControl()
{
    if (handle_ && IsWindow(handle_)) {
        // Detach first: messages sent while the window goes must not reach
        // a control that is being destroyed.
        const HWND window = handle_;
        HandleDestroyed();
        DestroyWindow(window);
    }
}

TBounds TControl::Bounds() const
{
    RECT r{};
    GetWindowRect(handle_, &r);
    // The RECT is passed as two points, so both corners move from screen to parent coordinates.
    // With the parent's client area starting at (100, 50), a child at (108, 58) gets left 8 and
    // top 8.
    MapWindowPoints(HWND_DESKTOP, GetParent(handle_), reinterpret_cast<POINT*>(&r), 2);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

void TControl::Update() const
{
    UpdateWindow(handle_);
}

void TControl::SetBounds(const TBounds& b)
{
    MoveWindow(handle_, b.left, b.top, b.width, b.height, TRUE);
}

TControl* TControl::FromHandle(HWND window)
{
    return window ? static_cast<TControl*>(GetPropW(window, kControlProperty)) : nullptr;
}

void TControl::HandleDestroyed()
{
    // The destructor and WM_NCDESTROY both lead here; once handle_ is null, a further call changes
    // nothing.
    if (handle_)
        RemovePropW(handle_, kControlProperty);
    handle_ = nullptr;
}

void TControl::CreateHandle(DWORD exStyle, const wchar_t* className, const wchar_t* text, DWORD style,
                            const TBounds& b, HWND parent, int id)
{
    // Child windows take their id in the menu argument.
    const HMENU menu = parent ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)) : nullptr;
    // The last argument hands this to WindowProc, which needs it at WM_NCCREATE, before this call
    // returns and handle_ is set below.
    const HWND window = CreateWindowExW(exStyle, className, text, style, b.left, b.top, b.width, b.height, parent,
                                        menu, GetModuleHandleW(nullptr), this);
    if (!window) {
        std::string name;
        // The exception text is narrow, so characters outside ASCII become '?'.
        for (const wchar_t* c = className; *c; ++c)
            name.push_back(*c < 0x80 ? static_cast<char>(*c) : '?');
        throw std::runtime_error("Cannot create a window of class " + name + ".");
    }
    // Windows of system classes never see our WM_NCCREATE; tie them here.
    handle_ = window;
    SetPropW(window, kControlProperty, this);
}

void TControl::CreateInForm(TForm& form, HWND parent, DWORD exStyle, const wchar_t* className, const wchar_t* text,
                            DWORD style, const TBounds& storedBounds)
{
    CreateHandle(exStyle, className, text, style, form.Scale().Apply(storedBounds), parent, form.NextControlId());
    SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(form.Font()), FALSE);
}

void TControl::RegisterClassOnce(const wchar_t* className, HBRUSH background)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    // A class name that is already registered is left as it is, so the background given by the
    // first call stays in force.
    if (GetClassInfoExW(GetModuleHandleW(nullptr), className, &wc))
        return;
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = &TControl::WindowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wc.hbrBackground = background;
    wc.lpszClassName = className;
    if (!RegisterClassExW(&wc))
        throw std::runtime_error("cannot register a window class");
}

LRESULT CALLBACK TControl::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        // From here on, messages sent during creation already find their control.
        auto* control = static_cast<TControl*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        control->handle_ = window;
        SetPropW(window, kControlProperty, control);
    }
    TControl* control = FromHandle(window);
    // A top-level window can get WM_GETMINMAXINFO before WM_NCCREATE, when no control is tied to
    // it yet.
    if (!control)
        return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        // This is the window's last message. The tie is cut first, so the default handling uses
        // the window argument, since handle_ is null by then.
        control->HandleDestroyed();
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return control->HandleGuarded(message, wParam, lParam);
}

void TControl::Subclass()
{
    // The window must exist already, so this comes after CreateHandle.
    if (!SetWindowSubclass(handle_, &TControl::SubclassProc, 0, 0))
        throw std::runtime_error("Cannot subclass a window.");
    subclassed_ = true;
}

LRESULT CALLBACK TControl::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                        DWORD_PTR)
{
    if (message == WM_NCDESTROY) {
        // The subclass has to come off before the window is gone; DefSubclassProc still passes
        // this last message on to the window's own procedure.
        RemoveWindowSubclass(window, &TControl::SubclassProc, 0);
        if (TControl* control = FromHandle(window))
            control->HandleDestroyed();
        return DefSubclassProc(window, message, wParam, lParam);
    }
    TControl* control = FromHandle(window);
    if (!control)
        return DefSubclassProc(window, message, wParam, lParam);
    return control->HandleGuarded(message, wParam, lParam);
}

LRESULT TControl::HandleGuarded(UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    // An exception must not unwind through the system code that called the window procedure. The
    // message then counts as handled with result 0.
    try {
        return HandleMessage(message, wParam, lParam);
    } catch (...) {
        Application.ShowException(std::current_exception());
        return 0;
    }
}

LRESULT TControl::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A system window keeps its own procedure for whatever an override leaves over, fonts
    // included, so font_ serves only the windows of our own classes.
    if (subclassed_)
        return DefSubclassProc(handle_, message, wParam, lParam);
    switch (message) {
    case WM_SETFONT:
        // DefWindowProc keeps no font; children and tests ask for it.
        font_ = reinterpret_cast<HFONT>(wParam);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(font_);
    default:
        return DefWindowProcW(handle_, message, wParam, lParam);
    }
}

bool TControl::RouteCommand(WPARAM wParam, LPARAM lParam)
{
    // For a control's WM_COMMAND, lParam is the child's window and the high word of wParam its
    // notification code. Menu and accelerator commands carry no window, so they return false.
    TControl* child = FromHandle(reinterpret_cast<HWND>(lParam));
    if (!child)
        return false;
    child->Notify(HIWORD(wParam));
    return true;
}
