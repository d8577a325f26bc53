/*
 * Prepares what the windows share, owns the forms, and sits between the message queue and the
 * windows. Initialize derives the title that ShowException puts on its boxes, so it has to run
 * before a failure can be shown under the program's name. Adopt takes over each form and makes the
 * first one the main form, which ShowMainForm shows and ShowException falls back on as owner of
 * its box.
 */
#include "Application.h"

#include "Form.h"

#include <commctrl.h>

#include <new>
#include <string>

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
        const std::string what = e.what();
        // The first call only measures; the second fills a buffer of exactly that size. An empty
        // message gives n = 0 and an empty text.
        const int n = MultiByteToWideChar(CP_ACP, 0, what.data(), static_cast<int>(what.size()), nullptr, 0);
        std::wstring text(static_cast<std::size_t>(n), L'\0');
        MultiByteToWideChar(CP_ACP, 0, what.data(), static_cast<int>(what.size()), text.data(), n);
        return text;
    } catch (...) {
        return L"An unexpected failure occurred.";
    }
}

}  // namespace

TApplication::~TApplication() = default;

void TApplication::Initialize()
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);

    std::wstring path(MAX_PATH, L'\0');
    DWORD length = 0;
    // A result equal to the buffer size means the path was cut, so the buffer doubles, from 260 to
    // 520 and on, until it fits.
    while ((length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) == path.size())
        path.resize(path.size() * 2);
    path.resize(length);
    const std::size_t slash = path.find_last_of(L"\\/");
    title_ = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const std::size_t dot = title_.find_last_of(L'.');
    // "App.v2.exe" becomes "App.v2", while a name whose last dot comes first, such as ".exe",
    // stays whole.
    if (dot != std::wstring::npos && dot != 0)
        title_.resize(dot);
}

void TApplication::Adopt(std::unique_ptr<TForm> form)
{
    if (!mainForm_) {
        mainForm_ = form.get();
        mainForm_->BecomeMainForm();
    }
    forms_.push_back(std::move(form));
}

void TApplication::ShowMainForm(int showCommand)
{
    if (mainForm_)
        mainForm_->Show(showCommand);
}

void TApplication::ProcessMessage(MSG& msg)
{
    // A thread message has no window, so root is null, no form is found and the message goes to
    // the plain dispatch below.
    const HWND root = msg.hwnd ? GetAncestor(msg.hwnd, GA_ROOT) : nullptr;
    const TControl* form = TControl::FromHandle(root);
    if (form && dynamic_cast<const TForm*>(form) && IsDialogMessageW(root, &msg))
        return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

void TApplication::ShowException(std::exception_ptr failure) noexcept
{
    try {
        const std::wstring text = FailureMessage(failure);
        HWND owner = GetActiveWindow();
        if (!owner && mainForm_)
            owner = mainForm_->Handle();
        MessageBoxW(owner, text.c_str(), title_.c_str(), MB_OK | MB_ICONSTOP);
    } catch (...) {
        // Out of memory even for the message: the box cannot be shown.
        MessageBoxW(nullptr, L"Out of memory.", nullptr, MB_OK | MB_ICONSTOP | MB_TASKMODAL);
    }
}
