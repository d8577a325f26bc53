#include "Control.h"

#include "Application.h"
#include "Form.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {
// Where a window of this layer's own classes keeps its control: in the
// class's extra bytes, read on every message, so it must be cheap (a window
// property is a round trip to the server under Wine).
constexpr int kControlSlot = 0;

// The system-class windows (buttons, edit boxes) this layer made, with their
// controls. Their window procedures stay the classes' own: nothing of this
// layer stands in their chain, so another module that subclasses one (an
// accessibility or skinning tool) can neither break the routing of its
// notifications nor be undone by this layer letting go. All windows are made
// and used on one thread.
std::vector<std::pair<HWND, TControl*>>& SystemWindows()
{
    static std::vector<std::pair<HWND, TControl*>> windows;
    return windows;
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
    // A window is ours when its window procedure is, or when this layer made
    // it: no window of another module in this thread is ever taken for one
    // of ours.
    if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC)) == &TControl::WindowProc)
        return reinterpret_cast<TControl*>(GetWindowLongPtrW(window, kControlSlot));
    for (const auto& [made, control] : SystemWindows()) {
        if (made == window)
            return control;
    }
    return nullptr;
}

void TControl::HandleDestroyed()
{
    if (handle_) {
        auto& windows = SystemWindows();
        const auto made = std::find_if(windows.begin(), windows.end(),
                                       [this](const auto& entry) { return entry.first == handle_; });
        if (made != windows.end())
            windows.erase(made);
        else
            SetWindowLongPtrW(handle_, kControlSlot, 0);
    }
    handle_ = nullptr;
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
    // A window of a system class (a button, an edit box): known by the layer,
    // its messages its class's own.
    try {
        SystemWindows().emplace_back(window, this);
    } catch (...) {
        DestroyWindow(window);
        throw;
    }
    handle_ = window;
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
