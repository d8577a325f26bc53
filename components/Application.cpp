#include "Application.h"

#include "Form.h"
#include "Text.h"
#include "TextWindows.h"

#include <commctrl.h>

#include <algorithm>
#include <iterator>
#include <new>
#include <string>
#include <utility>

TApplication Application;

namespace {

// The text shown for a failure.
std::wstring FailureMessage(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return L"Out of memory.";
    } catch (const std::exception& e) {
        // The program's own messages are UTF-8.
        return streamtest::Utf8ToWide(e.what());
    } catch (...) {
        return L"An unexpected failure occurred.";
    }
}

}  // namespace

TApplication::TApplication() noexcept
{
    try {
        std::wstring path(MAX_PATH, L'\0');
        DWORD length = 0;
        while ((length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) == path.size())
            path.resize(path.size() * 2);
        path.resize(length);
        const std::size_t slash = path.find_last_of(L"\\/");
        title_ = slash == std::wstring::npos ? path : path.substr(slash + 1);
        const std::size_t dot = title_.find_last_of(L'.');
        if (dot != std::wstring::npos && dot != 0)
            title_.resize(dot);
    } catch (...) {
        title_.clear();  // message boxes then show the system's default title
    }
}

TApplication::~TApplication() = default;

void TApplication::Initialize()
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
}

void TApplication::Adopt(std::unique_ptr<TForm> form)
{
    // Kept first: if that fails, the form goes and nothing refers to it.
    forms_.push_back(std::move(form));
    if (!mainForm_) {
        mainForm_ = forms_.back().get();
        mainForm_->BecomeMainForm();
    }
}

void TApplication::ShowMainForm(int showCommand)
{
    if (mainForm_)
        mainForm_->Show(showCommand);
}

int TApplication::Run()
{
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        ProcessMessage(msg);
    return static_cast<int>(msg.wParam);
}

void TApplication::ProcessMessage(MSG& msg)
{
    if (TControl* target = TControl::FromHandle(msg.hwnd); target && target->FilterMessage(msg))
        return;
    const HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    const TControl* form = TControl::FromHandle(root);
    if (form && dynamic_cast<const TForm*>(form) && IsDialogMessageW(root, &msg))
        return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

namespace {

// The messages of the user's keyboard, mouse, touch and pen (WM_TOUCH and
// the pointer messages lie in 0x0240-0x024F), first to last.
constexpr std::pair<UINT, UINT> kInputMessages[] = {
    {WM_KEYFIRST, WM_KEYLAST}, {WM_MOUSEFIRST, WM_MOUSELAST}, {WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK}, {0x0240, 0x024F}};

bool IsInput(UINT message)
{
    return std::any_of(std::begin(kInputMessages), std::end(kInputMessages),
                       [message](const auto& range) { return message >= range.first && message <= range.second; });
}

void RemoveQueuedInput() noexcept
{
    // A wait that takes no time lets the system queue what it holds first:
    // Wine turns X events into messages only when the thread waits.
    MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_INPUT, MWMO_INPUTAVAILABLE);
    MSG msg;
    for (const auto& [first, last] : kInputMessages) {
        while (PeekMessageW(&msg, nullptr, first, last, PM_REMOVE | PM_NOYIELD)) {
        }
    }
}

}  // namespace

void TApplication::DropQueuedInput() noexcept
{
    if (!dropInputHook_)
        dropInputHook_.Reset(SetWindowsHookExW(WH_GETMESSAGE, DropInputHook, nullptr, GetCurrentThreadId()));
    // The hook drops what comes while the marker is set: set first, so that
    // nothing taken meanwhile slips by.
    if (dropInputHook_) {
        // A timer already set is set again: its message waits behind any
        // input queued from now on.
        const UINT_PTR timer = SetTimer(nullptr, endOfInput_.Get(), USER_TIMER_MINIMUM, nullptr);
        if (timer != endOfInput_.Get())
            endOfInput_.Reset(timer);
    }
    RemoveQueuedInput();
}

void TApplication::Filter(MSG& msg, bool removed) noexcept
{
    if (!endOfInput_)
        return;
    if (IsInput(msg.message)) {
        msg.message = WM_NULL;
    } else if (msg.message == WM_TIMER && !msg.hwnd && msg.wParam == endOfInput_.Get()) {
        // A timer's message comes only when no input waits in the queue:
        // whatever input comes after it was queued once the queue had run dry.
        msg.message = WM_NULL;
        if (removed)
            endOfInput_.Reset();
    }
}

LRESULT CALLBACK TApplication::DropInputHook(int code, WPARAM wParam, LPARAM lParam)
{
    // A message the hook empties reaches its loop as WM_NULL, which every
    // window ignores.
    if (code == HC_ACTION)
        Application.Filter(*reinterpret_cast<MSG*>(lParam), wParam == PM_REMOVE);
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

void TApplication::ShowException(std::exception_ptr failure) noexcept
{
    HWND owner = GetActiveWindow();
    if (!owner && mainForm_)
        owner = mainForm_->Handle();
    ShowBox(owner, 0, failure);
}

void TApplication::ShowExceptionFromAnotherThread(std::exception_ptr failure) noexcept
{
    ShowBox(nullptr, MB_SETFOREGROUND | MB_TOPMOST, failure);
}

void TApplication::ShowBox(HWND owner, UINT style, std::exception_ptr failure) noexcept
{
    const wchar_t* title = title_.empty() ? nullptr : title_.c_str();
    try {
        const std::wstring text = FailureMessage(failure);
        MessageBoxW(owner, text.c_str(), title, MB_OK | MB_ICONSTOP | style);
    } catch (...) {
        // Not even the message's text could be made.
        MessageBoxW(owner, L"Out of memory.", title, MB_OK | MB_ICONSTOP | style);
    }
}
