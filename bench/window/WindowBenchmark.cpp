// The window's own cost per press: a press of "Test" in the program's
// window, from the click to the end of its pass with every line painted as
// it comes, against the same press in the same window made the plain Win32
// way, whose handler runs the same pass with the same clear, appends and
// repaints sent straight to its edit box. Both call the library the program
// is bound to. Also: what painting each line as it comes costs per press.
#include "Application.h"
#include "MainUnit.h"
#include "PlainWindow.h"
#include "StreamTestPass.h"

#include "../BenchClock.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The log as a plain program would write it: straight to the edit box.
class EditBoxLog final : public streamtest::Log {
public:
    EditBoxLog(HWND edit, bool repaint) : edit_(edit), repaint_(repaint) {}
    void Clear() override
    {
        SetWindowTextW(edit_, L"");
        if (repaint_)
            UpdateWindow(edit_);
    }
    void Append(std::u16string_view line) override
    {
        std::wstring text(line.begin(), line.end());
        text += L"\r\n";
        const auto end = static_cast<WPARAM>(GetWindowTextLengthW(edit_));
        SendMessageW(edit_, EM_SETSEL, end, static_cast<LPARAM>(end));
        SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
        if (repaint_)
            UpdateWindow(edit_);
    }

private:
    HWND edit_;
    bool repaint_;
};

bool plainRepaints = true;

void PlainPress(const PlainWindow& window)
{
    EditBoxLog log(window.edit, plainRepaints);
    streamtest::RunStreamTest(log);
}

void Pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        Application.ProcessMessage(msg);
}

// Milliseconds per press, from the click to the end of the pass; painting
// left over afterwards is handled outside the timing.
double PressTime(HWND button, int presses)
{
    double total = 0.0;
    for (int i = 0; i < presses; ++i) {
        const double start = NowMs();
        SendMessageW(button, BM_CLICK, 0, 0);
        total += NowMs() - start;
        Pump();
    }
    return total / presses;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int wmain()
{
    Application.Initialize();
    TForm1 form;
    form.Show();
    const PlainWindow plain = CreatePlainWindow(&PlainPress);
    SetWindowPos(plain.form, nullptr, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(plain.form, SW_SHOWNOACTIVATE);
    Pump();

    constexpr int kRounds = 21;
    constexpr int kPerRound = 40;
    PressTime(form.TestButton.Handle(), kPerRound);  // warm-up
    PressTime(plain.button, kPerRound);

    // Alternating rounds, so that drift in the machine's speed hits all alike.
    std::vector<double> window, plainPress, plainNoRepaint;
    for (int round = 0; round < kRounds; ++round) {
        window.push_back(PressTime(form.TestButton.Handle(), kPerRound));
        plainRepaints = true;
        plainPress.push_back(PressTime(plain.button, kPerRound));
        plainRepaints = false;
        plainNoRepaint.push_back(PressTime(plain.button, kPerRound));
    }

    const double w = Median(window);
    const double p = Median(plainPress);
    const double n = Median(plainNoRepaint);
    std::printf("press in the program's window: %.3f ms (click to end of pass, median of %d rounds of %d)\n", w,
                kRounds, kPerRound);
    std::printf("the same press in a plain Win32 window: %.3f ms\n", p);
    std::printf("press ratio program / plain Win32: %.3f (goal: at most 1.05)\n", w / p);
    std::printf("painting each line as it comes: %.3f ms per press (plain window: %.3f ms with, %.3f ms without)\n",
                p - n, p, n);
    DestroyWindow(plain.form);
    return 0;
}
