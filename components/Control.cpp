#include "Control.h"

#include "Application.h"
#include "Form.h"

#include <stdexcept>
#include <string>

namespace {
// Where a window keeps its control: in the extra bytes of this layer's own
// window classes, and in the user data of a system-class window this layer
// created and subclassed. Both are read on every message, so they must be
// cheap (a window property is a round trip to the server under Wine).
constexpr int kControlSlot = 0;

// The program's own icon (resource 1) at the given size, where the program
// file has one; Windows' default otherwise.
HICON ProgramIcon(int size)
{
    if (const HANDLE icon =
            LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, LR_SHARED))
        return static_cast<HICON>(icon);
    return LoadIconW(nullptr, IDI_APPLICATION);
}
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

void TControl::FollowScale(const TForm& form)
{
    SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(form.Font()), TRUE);
    SetBounds(form.Scale().Apply(storedBounds_));
}

TControl* TControl::FromHandle(HWND window)
{
    if (!window)
        return nullptr;
    // A window is ours when its window procedure is: no window of another
    // module in this thread is ever taken for one of ours.
    const auto procedure = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC));
    if (procedure == &TControl::WindowProc)
        return reinterpret_cast<TControl*>(GetWindowLongPtrW(window, kControlSlot));
    if (procedure == &TControl::SubclassProc)
        return reinterpret_cast<TControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return nullptr;
}

void TControl::HandleDestroyed()
{
    if (handle_) {
        if (classProcedure_) {
            SetWindowLongPtrW(handle_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(classProcedure_));
            SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
        } else {
            SetWindowLongPtrW(handle_, kControlSlot, 0);
        }
    }
    handle_ = nullptr;
}

void TControl::CreateHandle(DWORD exStyle, const wchar_t* className, const wchar_t* text, DWORD style,
                            const TBounds& b, HWND parent, int id)
{
    // Child windows take their id in the menu argument.
    const HMENU menu = parent ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)) : nullptr;
    const HWND window = CreateWindowExW(exStyle, className, text, style, b.left, b.top, b.width, b.height, parent,
                                        menu, GetModuleHandleW(nullptr), this);
    if (!window) {
        std::string name;
        for (const wchar_t* c = className; *c; ++c)
            name.push_back(*c < 0x80 ? static_cast<char>(*c) : '?');
        throw std::runtime_error("Cannot create a window of class " + name + ".");
    }
    if (handle_ == window)
        return;  // one of this layer's classes, tied on WM_NCCREATE
    // A window of a system class (a button, an edit box): its messages go
    // through HandleMessage too, before the class's own handling.
    handle_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    classProcedure_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TControl::SubclassProc)));
}

void TControl::CreateInForm(TForm& form, HWND parent, DWORD exStyle, const wchar_t* className, const wchar_t* text,
                            DWORD style, const TBounds& storedBounds)
{
    storedBounds_ = storedBounds;
    CreateHandle(exStyle, className, text, style, form.Scale().Apply(storedBounds), parent, form.NextControlId());
    SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(form.Font()), FALSE);
}

void TControl::RegisterClassOnce(const wchar_t* className, HBRUSH background)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    if (GetClassInfoExW(GetModuleHandleW(nullptr), className, &wc))
        return;
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = &TControl::WindowProc;
    wc.cbWndExtra = sizeof(LONG_PTR);  // kControlSlot
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hIcon = ProgramIcon(GetSystemMetrics(SM_CXICON));
    wc.hIconSm = ProgramIcon(GetSystemMetrics(SM_CXSMICON));
    wc.hbrBackground = background;
    wc.lpszClassName = className;
    if (!RegisterClassExW(&wc))
        throw std::runtime_error("cannot register a window class");
}

LRESULT CALLBACK TControl::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* control = static_cast<TControl*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        control->handle_ = window;
        SetWindowLongPtrW(window, kControlSlot, reinterpret_cast<LONG_PTR>(control));
    }
    // Nothing is tied before WM_NCCREATE (WM_GETMINMAXINFO comes first).
    auto* control = reinterpret_cast<TControl*>(GetWindowLongPtrW(window, kControlSlot));
    if (!control)
        return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        control->HandleDestroyed();
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return control->HandleGuarded(message, wParam, lParam);
}

LRESULT CALLBACK TControl::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A control going away puts the class's procedure back first, so this
    // always finds its control.
    auto* control = reinterpret_cast<TControl*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!control)
        return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        const WNDPROC classProcedure = control->classProcedure_;
        control->HandleDestroyed();
        return CallWindowProcW(classProcedure, window, message, wParam, lParam);
    }
    return control->HandleGuarded(message, wParam, lParam);
}

LRESULT TControl::HandleGuarded(UINT message, WPARAM wParam, LPARAM lParam) noexcept
{
    try {
        return HandleMessage(message, wParam, lParam);
    } catch (...) {
        Application.ShowException(std::current_exception());
        return 0;
    }
}

LRESULT TControl::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (classProcedure_)
        return CallWindowProcW(classProcedure_, handle_, message, wParam, lParam);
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
    TControl* child = FromHandle(reinterpret_cast<HWND>(lParam));
    if (!child)
        return false;
    child->Notify(HIWORD(wParam));
    return true;
}
