#include "MainUnit.h"

#include "Application.h"
#include "Form1Layout.h"
#include "LibraryGuard.h"
#include "StreamTestPass.h"

#include <string>

TForm1* Form1 = nullptr;

namespace {

// The stored layout (Form1Layout.h).
constexpr TFormLayout kForm1Layout{
    .windowClass = L"TForm1",
    .caption = L"Form1",
    .clientWidth = form1::kClientWidth,
    .clientHeight = form1::kClientHeight,
    .fontFace = L"Tahoma",
    .fontHeight = -11,
    .designTextHeight = form1::kDesignTextHeight,
    .designPixelsPerInch = form1::kDesignPixelsPerInch,
};
constexpr TBounds kPanel1Bounds{0, 0, form1::kPanelWidth, form1::kClientHeight};
constexpr TBounds kTestButtonBounds{form1::kButtonLeft, form1::kButtonTop, form1::kButtonWidth, form1::kButtonHeight};
constexpr TBounds kLogMemoBounds{form1::kPanelWidth, 0, form1::kClientWidth - form1::kPanelWidth, form1::kClientHeight};

// LogMemo's lines as the Log a pass writes. The pass runs on the window's
// thread and handles no message until it ends, so each change is painted at
// once: while a library call runs, the box shows the pass so far.
class MemoLog final : public streamtest::Log {
public:
    explicit MemoLog(TMemo& memo) : memo_(memo) {}
    void Clear() override
    {
        memo_.ClearLines();
        memo_.Update();
    }
    void Append(std::u16string_view line) override
    {
        memo_.AddLine(std::wstring(line.begin(), line.end()));
        memo_.Update();
    }

private:
    TMemo& memo_;
};

}  // namespace

TForm1::TForm1(int pixelsPerInch) : TForm(kForm1Layout, pixelsPerInch)
{
    // Created in tab order: the panel (and its button), then the log box.
    Panel1.Create(*this, Handle(), kPanel1Bounds, TAlign::Left);
    TestButton.Create(*this, Panel1.Handle(), kTestButtonBounds, L"Test");
    TestButton.OnClick = [this](TControl& sender) { TestButtonClick(sender); };
    LogMemo.Create(*this, Handle(), kLogMemoBounds, TAlign::Client);
}

void TForm1::TestButtonClick(TControl& /*Sender*/)
{
    // A driver that waits in a message loop of its own can hand a press
    // queued meanwhile to the button: it must not start a pass inside the
    // pass, in the middle of an open stream.
    if (passRunning_)
        return;
    passRunning_ = true;
    // Clicks and keys the user made while the pass ran waited in the queue:
    // they go with it, so that an impatient second click can never start a
    // pass that replaces this one's log.
    struct EndOfPass {
        bool& running;
        ~EndOfPass()
        {
            running = false;
            Application.DropQueuedInput();
        }
    } endOfPass{passRunning_};

    // A fault inside the driver ends the pass as a failure that escapes the
    // handler does: the log keeps the pass so far, and the application shows
    // what happened.
    MemoLog log(LogMemo);
    streamtest::RunStreamTest(log, library_guard::Guarded(*library_));
}

void TForm1::LogResult(std::uint32_t code)
{
    MemoLog log(LogMemo);
    streamtest::LogResult(log, code);
}
