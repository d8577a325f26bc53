#include "Control.h"

#include "Application.h"
#include "Form.h"

#include <commctrl.h>

#include <stdexcept>
#include <string>

namespace {
// Where a window of this layer's own classes keeps its control: in the
// class's extra bytes, read on every message, so it must be cheap (a window
// property is a round trip to the server under Wine).
constexpr int kControlSlot = 0;
// The id of this layer's subclass in a system-class window's subclass
// chain; the chain keeps the control as the subclass's reference data.
constexpr UINT_PTR kSubclassId = 1;

// GetWindowSubclass is exported by ordinal (411) since common controls 5.8,
// and by name only by some versions; import libraries lack it.
BOOL FindSubclass(HWND window, SUBCLASSPROC procedure, DWORD_PTR* data)
{
    using GetWindowSubclassFn = BOOL(WINAPI*)(HWND, SUBCLASSPROC, UINT_PTR, DWORD_PTR*);
    static const auto getWindowSubclass = [] {
        const HMODULE comctl32 = GetModuleHandleW(L"comctl32.dll");
        FARPROC found = GetProcAddress(comctl32, "GetWindowSubclass");
        if (!found)
            found = GetProcAddress(comctl32, MAKEINTRESOURCEA(411));
        return reinterpret_cast<GetWindowSubclassFn>(reinterpret_cast<void*>(found));
    }();
    return getWindowSubclass && getWindowSubclass(window, procedure, kSubclassId, data);
}
}  // namespace

TControl::~TControl()
{
    DestroyHandle();
}

void TControl::Update() const
{
    UpdateWindow(handle_);
}

void TControl::DestroyHandle()
{
    if (handle_ && IsWindow(handle_)) {
        // Detach first: messages sent while the window goes must not reach
        // a control that is being destroyed.
        const HWND window = handle_;
        HandleDestroyed();
        DestroyWindow(window);
    }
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
    // A window is ours when its window procedure is, or when this layer's
    // subclass is in its chain, wherever another subclasser put its own: no
    // window of another module in this thread is ever taken for one of ours.
    if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC)) == &TControl::WindowProc)
        return reinterpret_cast<TControl*>(GetWindowLongPtrW(window, kControlSlot));
    DWORD_PTR control = 0;
    if (FindSubclass(window, &TControl::SubclassProc, &control))
        return reinterpret_cast<TControl*>(control);
    return nullptr;
}

void TControl::HandleDestroyed()
{
    if (handle_) {
        // A subclassed window keeps this layer's link in its chain, passing
        // every message on, until it is destroyed: taking the last link out
        // while another module's procedure stands in front of the chain puts
        // the class's procedure back in place of theirs on some versions of
        // the common controls.
        if (subclassed_)
            SetWindowSubclass(handle_, &TControl::SubclassProc, kSubclassId, 0);
        else
            SetWindowLongPtrW(handle_, kControlSlot, 0);
    }
    handle_ = nullptr;
    subclassed_ = false;
}

void TControl::CreateHandle(const TWindowParams& params, const TBounds& b, HWND parent, int id)
{
    // Child windows take their id in the menu argument.
    const HMENU menu = parent ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)) : nullptr;
    const HWND window = CreateWindowExW(params.exStyle, params.className, params.text, params.style, b.left, b.top,
                                        b.width, b.height, parent, menu, GetModuleHandleW(nullptr), this);
    if (!window) {
        std::string name;
        for (const wchar_t* c = params.className; *c; ++c)
            name.push_back(*c < 0x80 ? static_cast<char>(*c) : '?');
        throw std::runtime_error("Cannot create a window of class " + name + ".");
    }
    if (handle_ == window)
        return;  // one of this layer's classes, tied on WM_NCCREATE
    // A window of a system class (a button, an edit box): its messages go
    // through HandleMessage too, before the class's own handling.
    // Through the common controls' subclass chain, which other subclassers
    // (accessibility and skinning tools) share without undoing each other.
    if (!SetWindowSubclass(window, &TControl::SubclassProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this))) {
        DestroyWindow(window);
        throw std::runtime_error("Cannot subclass a window.");
    }
    handle_ = window;
    subclassed_ = true;
}

void TControl::CreateInForm(TForm& form, HWND parent, const TWindowParams& params, const TBounds& storedBounds)
{
    storedBounds_ = storedBounds;
    CreateHandle(params, form.Scale().Apply(storedBounds), parent, form.NextControlId());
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

LRESULT CALLBACK TControl::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                        DWORD_PTR control)
{
    // A control going away unties itself from its window first: a window
    // without a control passes its messages on.
    auto* owner = reinterpret_cast<TControl*>(control);
    if (message == WM_NCDESTROY) {
        if (owner)
            owner->HandleDestroyed();
        RemoveWindowSubclass(window, &TControl::SubclassProc, kSubclassId);
        return DefSubclassProc(window, message, wParam, lParam);
    }
    if (!owner)
        return DefSubclassProc(window, message, wParam, lParam);
    return owner->HandleGuarded(message, wParam, lParam);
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
    TControl* child = FromHandle(reinterpret_cast<HWND>(lParam));
    if (!child)
        return false;
    child->Notify(HIWORD(wParam));
    return true;
}
