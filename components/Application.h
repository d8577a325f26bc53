// The application object: start-up, the forms it owns, per-message handling
// for the message loop, and the standard handling of failures that escape an
// event handler.
#pragma once

#include "UniqueHandle.h"

#include <windows.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

class TForm;

class TApplication {
public:
    /// Takes the title from the program file's name, so that even a failure
    /// at start-up is shown under it.
    TApplication() noexcept;
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;
    ~TApplication();

    /// Prepares the common controls.
    void Initialize();

    /// Creates a form owned by the application and stores it in ref. The
    /// first form created becomes the main form: it owns the taskbar button,
    /// and closing it ends the message loop.
    template <typename Form>
    void CreateForm(Form*& ref)
    {
        auto form = std::make_unique<Form>();
        Form* created = form.get();
        Adopt(std::move(form));
        ref = created;
    }

    /// Shows the main form (centred on its first show).
    void ShowMainForm(int showCommand);

    /// Handles messages until the main form is closed; returns the
    /// program's exit status.
    int Run();

    /// Handles one message taken from the queue: the control it is for may
    /// drop it first; then dialog keys (Tab between controls, Enter and Space
    /// on the focused button), translation and dispatch.
    void ProcessMessage(MSG& msg);

    /// Removes the user's mouse, keyboard and touch input waiting for this
    /// thread: input made while the thread was busy, which would otherwise
    /// act only now. Input the system queues only later is dropped too, in
    /// whatever loop of the thread takes it (a message box's included),
    /// until the thread's queue has no more input to give: time stamps play
    /// no part, as the system's may disagree with the thread's clock.
    void DropQueuedInput() noexcept;

    /// Whether input is still being dropped after DropQueuedInput: false once
    /// the queue has run out of input.
    bool DroppingInput() const noexcept { return static_cast<bool>(endOfInput_); }

    /// Runs an event handler; whatever it throws is shown in a modal error
    /// box and the program goes on.
    template <typename Handler>
    void HandleEvent(Handler&& handler) noexcept
    {
        try {
            handler();
        } catch (...) {
            ShowException(std::current_exception());
        }
    }

    /// Shows a failure in a modal box with a stop icon and an OK button,
    /// titled with the program file's name without folder and extension.
    void ShowException(std::exception_ptr failure) noexcept;
    /// The same box from a thread other than the windows': owned by no window,
    /// so that it never waits for a window thread that may be stuck.
    void ShowExceptionFromAnotherThread(std::exception_ptr failure) noexcept;

private:
    void Adopt(std::unique_ptr<TForm> form);
    static LRESULT CALLBACK DropInputHook(int code, WPARAM wParam, LPARAM lParam);
    void Filter(MSG& msg, bool removed) noexcept;
    void ShowBox(HWND owner, UINT style, std::exception_ptr failure) noexcept;

    std::wstring title_;
    std::vector<std::unique_ptr<TForm>> forms_;
    TForm* mainForm_ = nullptr;
    UniqueHook dropInputHook_;
    // Set while input is dropped: no loop takes its message while input
    // waits in the queue, so it marks where the input made before has ended.
    UniqueThreadTimer endOfInput_;
};

/// The program's one application object.
extern TApplication Application;
