#include "Application.h"

#include "Form.h"
#include "Text.h"

#include <commctrl.h>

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

int TApplication::Run(int showCommand)
{
    if (mainForm_)
        mainForm_->Show(showCommand);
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

// The messages of the user's mouse and keyboard.
bool IsInput(UINT message)
{
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) || (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK);
}

// How long after a drop input made before it may still come: the system
// turns input into messages within moments; past this the tick count's
// wrap (49.7 days) could make new input look old.
constexpr DWORD kLateInputMs = 60'000;

}  // namespace

void TApplication::DropQueuedInput() noexcept
{
    // Wine turns X events into messages only when a thread waits for
    // messages, and may do so at a later wait than this one: whatever comes
    // later still carries the time it was made, and goes there (the hook
    // sees every message any loop of the thread takes, a message box's too).
    inputMadeBefore_ = GetTickCount();
    dropping_ = true;
    if (!staleInputHook_)
        staleInputHook_.Reset(SetWindowsHookExW(WH_GETMESSAGE, StaleInputHook, nullptr, GetCurrentThreadId()));
    // Input the system holds but has not queued yet is queued first, by a
    // wait that takes no time.
    MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_INPUT, MWMO_INPUTAVAILABLE);
    MSG msg;
    for (const auto& [first, last] : {std::pair{WM_KEYFIRST, WM_KEYLAST}, std::pair{WM_MOUSEFIRST, WM_MOUSELAST},
                                       std::pair{WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK}}) {
        while (PeekMessageW(&msg, nullptr, first, last, PM_REMOVE | PM_NOYIELD)) {
        }
    }
}

bool TApplication::IsStale(const MSG& msg) const noexcept
{
    return dropping_ && IsInput(msg.message) && GetTickCount() - inputMadeBefore_ < kLateInputMs &&
           static_cast<LONG>(msg.time - inputMadeBefore_) < 0;
}

LRESULT CALLBACK TApplication::StaleInputHook(int code, WPARAM wParam, LPARAM lParam)
{
    // A message the hook empties reaches its loop as WM_NULL, which every
    // window ignores.
    if (code == HC_ACTION) {
        MSG& msg = *reinterpret_cast<MSG*>(lParam);
        if (Application.IsStale(msg))
            msg.message = WM_NULL;
    }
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
