// The window's own cost per press: from a press of "Test" to the end of the
// pass in the window, against the same pass with a log that keeps nothing,
// both against the library the program is bound to.
#include "Application.h"
#include "MainUnit.h"
#include "StreamTestPass.h"

#include "../BenchClock.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

class DiscardingLog final : public streamtest::Log {
public:
    void Clear() override {}
    void Append(std::u16string_view) override {}
};


void Pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        Application.ProcessMessage(msg);
}

// The text box's own cost for one pass's worth of output: a clear and
// fifteen appended lines, straight through the edit control's messages.
double TextBoxAlone(HWND box, int passes)
{
    const wchar_t* line = L"DIO_StreamFrame\u2026\r\n";
    const double start = NowMs();
    for (int i = 0; i < passes; ++i) {
        SetWindowTextW(box, L"");
        for (int j = 0; j < 15; ++j) {
            SendMessageW(box, EM_SETSEL, 0x7FFFFFFF, 0x7FFFFFFF);
            SendMessageW(box, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line));
        }
    }
    return (NowMs() - start) / passes;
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
    Pump();

    constexpr int kRounds = 20;
    constexpr int kPerRound = 50;
    DiscardingLog discard;
    for (int i = 0; i < kPerRound; ++i) {  // warm-up
        SendMessageW(form.TestButton.Handle(), BM_CLICK, 0, 0);
        streamtest::RunStreamTest(discard);
        Pump();
    }

    // Alternating rounds, so drift in the machine's speed hits both alike.
    std::vector<double> window, passOnly, textBox;
    for (int round = 0; round < kRounds; ++round) {
        double total = 0.0;
        for (int i = 0; i < kPerRound; ++i) {
            const double start = NowMs();
            SendMessageW(form.TestButton.Handle(), BM_CLICK, 0, 0);
            total += NowMs() - start;
            Pump();  // painting and other follow-up, outside the press
        }
        window.push_back(total / kPerRound);

        const double start = NowMs();
        for (int i = 0; i < kPerRound; ++i)
            streamtest::RunStreamTest(discard);
        passOnly.push_back((NowMs() - start) / kPerRound);
        textBox.push_back(TextBoxAlone(form.LogMemo.Handle(), kPerRound));
        Pump();
    }

    const double w = Median(window);
    const double p = Median(passOnly);
    std::printf("window: %.3f ms per press (press to end of pass, median of %d rounds of %d)\n", w, kRounds, kPerRound);
    std::printf("pass alone: %.3f ms per pass\n", p);
    std::printf("the window adds %.3f ms per press (goal: under 1 ms)\n", w - p);
    std::printf("of which the text box control itself (a clear and 15 appended lines, no code of ours): %.3f ms\n",
                Median(textBox));
    return 0;
}
