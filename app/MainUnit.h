// The main window: a "Test" button on a panel at the left and the log box
// filling the rest. Each press of "Test" runs one output-stream test pass.
#pragma once

#include "Button.h"
#include "Form.h"
#include "Memo.h"
#include "Panel.h"
#include "Screen.h"

#include "DeviceLibrary.h"

#include <cstdint>

class TForm1 : public TForm {
public:
    /// Creates the window laid out for the primary monitor's pixels per inch,
    /// or for the given one.
    explicit TForm1(int pixelsPerInch = screen::PrimaryPixelsPerInch());

    TPanel Panel1;
    TMemo LogMemo;
    TButton TestButton;

    /// Runs one pass of the output-stream test with LogMemo's lines as its
    /// log, and returns when the pass is over.
    void TestButtonClick(TControl& Sender);
    /// Appends the outcome of one library call to LogMemo.
    void LogResult(std::uint32_t code);

    /// The library each pass calls: the imported TRESKO functions unless
    /// replaced (by tests and tools).
    void UseLibrary(const streamtest::DeviceLibrary& library) { library_ = &library; }

private:
    const streamtest::DeviceLibrary* library_ = &streamtest::DeviceLibrary::Imported();
    bool passRunning_ = false;
};

/// The single main window.
extern TForm1* Form1;
