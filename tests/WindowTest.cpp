// The main window in this process, driven with real window messages, against
// the simulated library.
#include "Application.h"
#include "FakeLibrary.h"
#include "Form1Layout.h"
#include "FrameAllocation.h"
#include "MainUnit.h"
#include "Process.h"
#include "Screen.h"
#include "WindowProbe.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <malloc.h>
#include <psapi.h>

#include <atomic>
#include <iostream>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

using WLines = std::vector<std::wstring>;

namespace {

// Every call the simulated library receives in this process is journaled, so
// a test can count passes. The library reads its scenario once, on its first
// call, which comes after this.
const std::string kJournal = testing::TempDir() + "window-test-journal.txt";
const bool kJournalSet = [] {
    std::remove(kJournal.c_str());
    _putenv_s("TRESKO_SIM", ("journal=" + kJournal).c_str());
    return true;
}();

int PassesJournaled()
{
    int passes = 0;
    for (const std::string& line : process::SplitLines(process::ReadFile(kJournal)))
        passes += line.rfind("DIO_StreamOpen ", 0) == 0;
    return passes;
}

// The lines of a pass in which every call succeeds, for a board of the given
// name.
WLines FullPass(const std::wstring& boardName)
{
    return {
        L"QueryDeviceInfo\u2026", L"OK: [0] = 800E: " + boardName,
        L"",
        L"DIO_StreamSetClocks\u2026", L"OK!", L"",
        L"DIO_StreamOpen\u2026", L"OK!", L"",
        L"DIO_StreamFrame\u2026", L"OK!", L"",
        L"DIO_StreamClose\u2026", L"OK!", L"",
    };
}

const WLines kFullPass = FullPass(L"PX-4471 (simulated)");

// Handles this thread's messages as the program's loop does, until done()
// holds or the time is up.
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            Application.ProcessMessage(msg);
        if (done())
            return true;
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 20)),
                                  QS_ALLINPUT);
    }
}

void PumpPending()
{
    PumpUntil([] { return false; }, 50);
}

int ScreenPixelsPerInch()
{
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

// Height of "0" in a font, on the screen.
int ZeroHeightIn(HFONT font)
{
    const HDC screen = GetDC(nullptr);
    const HGDIOBJ old = SelectObject(screen, font);
    SIZE size{};
    GetTextExtentPoint32W(screen, L"0", 1, &size);
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
    return size.cy;
}

// Height of "0" in Tahoma at the screen's size for a design height of -11.
int MeasuredTextHeight()
{
    const HFONT font = CreateFontW(MulDiv(-11, ScreenPixelsPerInch(), 96), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                   DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
    const int height = ZeroHeightIn(font);
    DeleteObject(font);
    return height;
}

std::string Describe(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
           std::to_string(r.bottom - r.top);
}

std::string Rect(int left, int top, int width, int height)
{
    return Describe(RECT{left, top, left + width, top + height});
}

class MainWindow : public testing::Test {
protected:
    static void SetUpTestSuite() { Application.Initialize(); }

    void SetUp() override
    {
        form = std::make_unique<TForm1>();
        form->Show();
        ASSERT_TRUE(PumpUntil([&] {
            return IsWindowVisible(form->Handle()) && form->TestButton.Handle() && form->LogMemo.Handle() &&
                   GetFocus() == form->TestButton.Handle();
        })) << "the window did not show with the focus on its button";
    }

    void TearDown() override
    {
        form.reset();
        PumpPending();
    }

    // Sends a key to the focused control through the message loop, as the
    // keyboard would; with Alt it is a system key.
    void PressKey(WORD key, bool shift = false, bool alt = false, bool ctrl = false)
    {
        BYTE saved[256] = {};
        GetKeyboardState(saved);
        BYTE state[256] = {};
        std::copy(std::begin(saved), std::end(saved), state);
        state[VK_SHIFT] = shift ? 0x80 : 0;
        state[VK_MENU] = alt ? 0x80 : 0;
        state[VK_CONTROL] = ctrl ? 0x80 : 0;
        SetKeyboardState(state);
        const HWND focus = GetFocus();
        const LPARAM altBit = alt ? 0x20000000 : 0;
        PostMessageW(focus, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, key, 1 | altBit);
        PostMessageW(focus, alt ? WM_SYSKEYUP : WM_KEYUP, key, 0xC0000001 | altBit);
        PumpPending();
        SetKeyboardState(saved);
    }

    void Type(HWND window, const std::wstring& text)
    {
        for (wchar_t c : text)
            PostMessageW(window, WM_CHAR, c, 1);
        PumpPending();
    }

    WLines LogLines() const { return probe::Lines(form->LogMemo.Handle()); }

    std::unique_ptr<TForm1> form;
};

}  // namespace

// --- layout ----------------------------------------------------------------

class Layout : public MainWindow {
protected:
    // The stored layout rescaled by the measured height of "0" over the
    // height it was designed with.
    int Scaled(int value) const { return MulDiv(value, textHeight, form1::kDesignTextHeight); }

    RECT Client() const
    {
        RECT client{};
        GetClientRect(form->Handle(), &client);
        return client;
    }

    // The panel keeps its width and the full height; the log box takes the
    // rest; the button keeps its place in the panel.
    void ExpectAligned()
    {
        const RECT client = Client();
        const int panelWidth = Scaled(form1::kPanelWidth);
        EXPECT_EQ(Describe(probe::RectInParent(form->Panel1.Handle())), Rect(0, 0, panelWidth, client.bottom));
        EXPECT_EQ(Describe(probe::RectInParent(form->LogMemo.Handle())),
                  Rect(panelWidth, 0, std::max<int>(0, client.right - panelWidth), client.bottom));
        EXPECT_EQ(Describe(probe::RectInParent(form->TestButton.Handle())),
                  Rect(Scaled(form1::kButtonLeft), Scaled(form1::kButtonTop), Scaled(form1::kButtonWidth),
                       Scaled(form1::kButtonHeight)));
    }

    void ResizeClient(int width, int height)
    {
        RECT frame{0, 0, width, height};
        AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(form->Handle(), GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongW(form->Handle(), GWL_EXSTYLE)));
        SetWindowPos(form->Handle(), nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                     SWP_NOMOVE | SWP_NOZORDER);
        PumpPending();
    }

    const int textHeight = MeasuredTextHeight();
};

TEST_F(Layout, RunsAtTheExpectedPixelsPerInch)
{
    const char* expected = std::getenv("STREAMTEST_EXPECT_DPI");
    if (!expected)
        GTEST_SKIP() << "STREAMTEST_EXPECT_DPI not set";
    EXPECT_EQ(ScreenPixelsPerInch(), std::atoi(expected));
    if (ScreenPixelsPerInch() == form1::kDesignPixelsPerInch) {
        EXPECT_EQ(textHeight, form1::kDesignTextHeight) << "Tahoma at 8 points must measure as designed";
    }
}

TEST_F(Layout, IsTheStoredLayoutRescaledByTheTextHeight)
{
    EXPECT_EQ(Describe(Client()), Rect(0, 0, Scaled(form1::kClientWidth), Scaled(form1::kClientHeight)));
    ExpectAligned();
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(form->LogMemo.Handle(), WM_GETFONT, 0, 0)), sizeof font, &font);
    EXPECT_EQ(font.lfHeight, MulDiv(-11, ScreenPixelsPerInch(), 96));
}

TEST_F(Layout, PanelKeepsItsWidthAndTheLogBoxTakesTheRestWhenResized)
{
    // The frame's own minimum size may keep the window wider than asked.
    ResizeClient(Scaled(100), Scaled(200));
    ASSERT_LT(Client().right, Scaled(150));
    EXPECT_EQ(Client().bottom, Scaled(200));
    ExpectAligned();

    ResizeClient(Scaled(600), Scaled(420));
    EXPECT_EQ(Describe(Client()), Rect(0, 0, Scaled(600), Scaled(420)));
    ExpectAligned();
}

TEST_F(Layout, FirstShowCentresTheWindowOnTheWorkArea)
{
    RECT workArea{}, window{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
    GetWindowRect(form->Handle(), &window);
    // The window fits here, so it stands as far from each edge as from the
    // opposite one (to the pixel, for odd differences).
    ASSERT_TRUE(window.left >= workArea.left && window.right <= workArea.right && window.top >= workArea.top &&
                window.bottom <= workArea.bottom)
        << Describe(window) << " is not inside the work area " << Describe(workArea);
    EXPECT_LE(std::abs((window.left - workArea.left) - (workArea.right - window.right)), 1) << Describe(window);
    EXPECT_LE(std::abs((window.top - workArea.top) - (workArea.bottom - window.bottom)), 1) << Describe(window);

    // A later show keeps the window where it was put.
    SetWindowPos(form->Handle(), nullptr, 10, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(form->Handle(), SW_HIDE);
    form->Show();
    GetWindowRect(form->Handle(), &window);
    EXPECT_EQ(window.left, 10);
    EXPECT_EQ(window.top, 20);
}

struct PlaceCase {
    const char* label;
    RECT workArea;
    SIZE window;
    POINT desktopOrigin;
    POINT expected;
    friend void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.label; }
};

class CentredPlace : public testing::TestWithParam<PlaceCase> {};

TEST_P(CentredPlace, IsOnTheWorkAreaButNeverLeftOfOrAboveTheDesktop)
{
    const PlaceCase& c = GetParam();
    const POINT place = screen::CentredPosition(c.workArea, c.window, c.desktopOrigin);
    EXPECT_EQ(place.x, c.expected.x);
    EXPECT_EQ(place.y, c.expected.y);
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, CentredPlace,
    testing::Values(
        PlaceCase{"OneMonitor", {0, 0, 1280, 984}, {321, 296}, {0, 0}, {479, 344}},
        PlaceCase{"TaskbarAtTheLeft", {60, 0, 1280, 1024}, {320, 296}, {0, 0}, {510, 364}},
        PlaceCase{"LargerThanTheOnlyMonitor", {0, 0, 800, 560}, {1000, 700}, {0, 0}, {0, 0}},
        // A monitor left of and above the primary: the window may reach onto
        // it, since the desktop starts there.
        PlaceCase{"LargerWithAMonitorLeftAndAbove", {0, 0, 800, 560}, {1000, 700}, {-1920, -1080}, {-100, -70}},
        PlaceCase{"LargerThanTheWholeDesktop", {0, 0, 800, 560}, {6000, 4000}, {-1920, -1080}, {-1920, -1080}},
        PlaceCase{"PrimaryRightOfAnother", {0, 0, 1920, 1040}, {321, 296}, {-2560, 0}, {799, 372}}),
    [](const testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.label); });

namespace {

// The width and height of the icon a window holds (ICON_BIG or ICON_SMALL).
std::string IconSize(HWND window, WPARAM which)
{
    const auto icon = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, which, 0));
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info))
        return "no icon";
    BITMAP bitmap{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    const LONG height = info.hbmColor ? bitmap.bmHeight : bitmap.bmHeight / 2;
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    return std::to_string(bitmap.bmWidth) + "x" + std::to_string(height);
}

// Windows draws caption icons 16 pixels and Alt+Tab icons 32 pixels wide at
// 96 pixels per inch, in proportion elsewhere.
std::string IconSizeAt(int base, int pixelsPerInch)
{
    const int size = MulDiv(base, pixelsPerInch, 96);
    return std::to_string(size) + "x" + std::to_string(size);
}

}  // namespace

TEST_F(Layout, HoldsTheProgramsIconsAtTheSizesForItsPixelsPerInch)
{
    EXPECT_EQ(IconSize(form->Handle(), ICON_BIG), IconSizeAt(32, ScreenPixelsPerInch()));
    EXPECT_EQ(IconSize(form->Handle(), ICON_SMALL), IconSizeAt(16, ScreenPixelsPerInch()));
}

// --- pixels per inch ------------------------------------------------------------

namespace {

// Everything about a form's layout that depends on the pixels per inch.
struct LaidOut {
    std::vector<std::string> places;  ///< client area, then each control in the form
    std::vector<LONG> fontHeights;    ///< the form's and each control's

    static LaidOut Of(TForm1& form)
    {
        LaidOut l;
        RECT client{};
        GetClientRect(form.Handle(), &client);
        l.places.push_back(Describe(client));
        for (HWND control : {form.Handle(), form.Panel1.Handle(), form.TestButton.Handle(), form.LogMemo.Handle()}) {
            if (control != form.Handle())
                l.places.push_back(Describe(probe::RectInParent(control)));
            LOGFONTW font{};
            GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font);
            l.fontHeights.push_back(font.lfHeight);
        }
        return l;
    }
    bool operator==(const LaidOut&) const = default;
    friend void PrintTo(const LaidOut& l, std::ostream* os)
    {
        for (const std::string& p : l.places)
            *os << p << "; ";
        for (LONG h : l.fontHeights)
            *os << h << " ";
    }
};

}  // namespace

TEST_F(MainWindow, AChangeOfPixelsPerInchLaysTheWindowOutAsIfMadeThereAndKeepsTheLog)
{
    SetFocus(form->LogMemo.Handle());
    Type(form->LogMemo.Handle(), L"kept");
    const LaidOut atStart = LaidOut::Of(*form);
    const int startDpi = form->PixelsPerInch();

    for (const int dpi : {120, 144, 192, 96, startDpi}) {
        TForm1 madeThere(dpi);
        madeThere.Show(SW_SHOWNOACTIVATE);
        PumpPending();
        RECT suggested{};
        GetWindowRect(madeThere.Handle(), &suggested);
        OffsetRect(&suggested, 40 - suggested.left, 30 - suggested.top);

        const auto oldFont = reinterpret_cast<HGDIOBJ>(SendMessageW(form->LogMemo.Handle(), WM_GETFONT, 0, 0));
        const auto oldIcon = reinterpret_cast<HICON>(SendMessageW(form->Handle(), WM_GETICON, ICON_BIG, 0));
        SendMessageW(form->Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
        PumpPending();
        // What the scale before had is let go, not kept for ever.
        EXPECT_EQ(GetObjectType(oldFont), 0u) << "the font of the scale before is deleted, at " << dpi;
        ICONINFO info{};
        const bool iconLeft = GetIconInfo(oldIcon, &info);
        if (iconLeft) {
            DeleteObject(info.hbmColor);
            DeleteObject(info.hbmMask);
        }
        EXPECT_FALSE(iconLeft) << "the icon of the scale before is destroyed, at " << dpi;

        EXPECT_EQ(form->PixelsPerInch(), dpi);
        EXPECT_EQ(LaidOut::Of(*form), LaidOut::Of(madeThere)) << "at " << dpi << " pixels per inch";
        EXPECT_EQ(IconSize(form->Handle(), ICON_BIG), IconSizeAt(32, dpi));
        EXPECT_EQ(IconSize(form->Handle(), ICON_SMALL), IconSizeAt(16, dpi));
        EXPECT_EQ(LaidOut::Of(*form).fontHeights.front(), MulDiv(-11, dpi, 96));
        RECT window{};
        GetWindowRect(form->Handle(), &window);
        EXPECT_EQ(Describe(window), Describe(suggested)) << "the window takes the suggested rectangle";
    }
    EXPECT_EQ(LaidOut::Of(*form), atStart) << "back where it started, with nothing drifted";
    EXPECT_EQ(probe::Text(form->LogMemo.Handle()), L"kept");
}

// Closing a form other than the main one ends nothing: only the main
// form's going ends the message loop.
TEST_F(MainWindow, ClosingAnotherFormLeavesTheMessageLoopRunning)
{
    auto other = std::make_unique<TForm1>(form->PixelsPerInch());
    other->Show(SW_SHOWNOACTIVATE);
    PumpPending();
    SendMessageW(other->Handle(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(other->Handle()));
    MSG quit{};
    EXPECT_FALSE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) << "the other form ended the loop";
    other.reset();
    EXPECT_TRUE(IsWindowVisible(form->Handle()));
}

TEST_F(MainWindow, AsksToBeTheSizeOfAWindowOpenedAtTheScaleItMovesTo)
{
    const auto asks = [&](const char* how) {
        for (const int dpi : {120, 144, 192}) {
            TForm1 madeThere(dpi);
            RECT window{};
            GetWindowRect(madeThere.Handle(), &window);
            SIZE asked{};
            EXPECT_TRUE(SendMessageW(form->Handle(), WM_GETDPISCALEDSIZE, dpi, reinterpret_cast<LPARAM>(&asked)));
            EXPECT_EQ(std::to_string(asked.cx) + "x" + std::to_string(asked.cy),
                      std::to_string(window.right - window.left) + "x" + std::to_string(window.bottom - window.top))
                << how << ", at " << dpi << " pixels per inch";
        }
    };
    asks("shown");
    // Minimised, it asks for the size it will be restored to.
    ShowWindow(form->Handle(), SW_MINIMIZE);
    PumpPending();
    ASSERT_TRUE(IsIconic(form->Handle()));
    asks("minimised");
    ShowWindow(form->Handle(), SW_RESTORE);
    PumpPending();
}

namespace {

// A window the user resized, by how much in width and in height.
struct Resize {
    const char* label;
    int wider;
    int higher;
    friend void PrintTo(const Resize& r, std::ostream* os) { *os << r.label; }
};

class ResizedByTheUser : public MainWindow, public testing::WithParamInterface<Resize> {};

}  // namespace

TEST_P(ResizedByTheUser, AsksToKeepItsSizeInTextHeightsAtTheScaleItMovesTo)
{
    const int dpi = 144;
    SIZE asLaidOut{};
    ASSERT_TRUE(SendMessageW(form->Handle(), WM_GETDPISCALEDSIZE, dpi, reinterpret_cast<LPARAM>(&asLaidOut)));

    RECT window{}, client{};
    GetWindowRect(form->Handle(), &window);
    GetClientRect(form->Handle(), &client);
    SetWindowPos(form->Handle(), nullptr, 0, 0, window.right - window.left + GetParam().wider,
                 window.bottom - window.top + GetParam().higher, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    PumpPending();
    RECT resized{};
    GetClientRect(form->Handle(), &resized);
    ASSERT_EQ(resized.right, client.right + GetParam().wider);
    ASSERT_EQ(resized.bottom, client.bottom + GetParam().higher);

    SIZE asked{};
    ASSERT_TRUE(SendMessageW(form->Handle(), WM_GETDPISCALEDSIZE, dpi, reinterpret_cast<LPARAM>(&asked)));
    // What the user added or took away, grown as a text height grows there.
    const TForm1 madeThere(dpi);
    const auto fontOf = [](HWND window) { return reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)); };
    const double grows =
        static_cast<double>(ZeroHeightIn(fontOf(madeThere.Handle()))) / ZeroHeightIn(fontOf(form->Handle()));
    EXPECT_NEAR(asked.cx - asLaidOut.cx, GetParam().wider * grows, 1) << "the width asked for";
    EXPECT_NEAR(asked.cy - asLaidOut.cy, GetParam().higher * grows, 1) << "the height asked for";
}

INSTANTIATE_TEST_SUITE_P(Resized, ResizedByTheUser,
                         testing::Values(Resize{"WiderOnly", 60, 0}, Resize{"HigherOnly", 0, 40},
                                         Resize{"NarrowerAndHigher", -50, 30}),
                         [](const testing::TestParamInfo<Resize>& info) { return std::string(info.param.label); });

// --- painting -----------------------------------------------------------------------

namespace {

// A window's client area as painted on the screen, or through
// WM_PRINTCLIENT into a bitmap that starts out in a colour no panel has;
// pixels that lie under the given child windows are left out.
std::vector<COLORREF> ClientPixels(HWND window, bool printClient, std::initializer_list<HWND> without)
{
    RECT client{};
    GetClientRect(window, &client);
    const HDC screen = GetDC(window);
    const HDC memory = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    const HBRUSH magenta = CreateSolidBrush(RGB(255, 0, 255));
    FillRect(memory, &client, magenta);
    DeleteObject(magenta);
    if (printClient)
        SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory), PRF_CLIENT);
    else
        BitBlt(memory, 0, 0, client.right, client.bottom, screen, 0, 0, SRCCOPY);

    std::vector<COLORREF> pixels;
    for (int y = 0; y < client.bottom; ++y) {
        for (int x = 0; x < client.right; ++x) {
            bool covered = false;
            for (HWND child : without) {
                RECT r = probe::RectInParent(child);
                covered = covered || PtInRect(&r, POINT{x, y});
            }
            if (!covered)
                pixels.push_back(GetPixel(memory, x, y));
        }
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, screen);
    return pixels;
}

}  // namespace

TEST_F(MainWindow, ThePanelDrawsTheSameThroughPrintClientAsOnTheScreen)
{
    RedrawWindow(form->Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    PumpPending();
    const HWND panel = form->Panel1.Handle();
    const std::vector<COLORREF> onScreen = ClientPixels(panel, false, {form->TestButton.Handle()});
    ASSERT_FALSE(onScreen.empty());
    EXPECT_TRUE(onScreen == ClientPixels(panel, true, {form->TestButton.Handle()}))
        << "what the panel hands a themed button to draw behind it differs from what it shows";
}

TEST_F(MainWindow, AThemedButtonHasThePanelDrawWhatLiesBehindIt)
{
    using IsAppThemedFn = BOOL(WINAPI*)();
    const HMODULE uxtheme = LoadLibraryW(L"uxtheme.dll");
    const auto isAppThemed =
        uxtheme ? reinterpret_cast<IsAppThemedFn>(reinterpret_cast<void*>(GetProcAddress(uxtheme, "IsAppThemed")))
                : nullptr;
    if (!isAppThemed || !isAppThemed())
        GTEST_SKIP() << "no visual style is active here";

    // What the panel has drawn, behind the button's corner, into each DC the
    // button handed over with WM_PRINTCLIENT while it painted.
    static HWND watched = nullptr;
    static POINT corner{};
    static std::vector<COLORREF> drawn;
    watched = form->Panel1.Handle();
    const RECT button = probe::RectInParent(form->TestButton.Handle());
    corner = {button.left, button.top};
    drawn.clear();
    const HHOOK hook = SetWindowsHookExW(
        WH_CALLWNDPROCRET,
        [](int code, WPARAM wParam, LPARAM lParam) -> LRESULT {
            const auto* sent = reinterpret_cast<const CWPRETSTRUCT*>(lParam);
            if (code == HC_ACTION && sent->hwnd == watched && sent->message == WM_PRINTCLIENT)
                drawn.push_back(GetPixel(reinterpret_cast<HDC>(sent->wParam), corner.x, corner.y));
            return CallNextHookEx(nullptr, code, wParam, lParam);
        },
        nullptr, GetCurrentThreadId());
    RedrawWindow(form->TestButton.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    UnhookWindowsHookEx(hook);

    ASSERT_FALSE(drawn.empty()) << "the button did not ask the panel for what lies behind it";
    for (COLORREF pixel : drawn)
        EXPECT_EQ(pixel, GetSysColor(COLOR_BTNFACE)) << "the panel's face is not behind the button's corner";
}

TEST(MainWindowShown, MinimisedWithoutActivationLeavesTheUsersWindowActiveAndKeepsItsLayout)
{
    Application.Initialize();
    for (const int show : {SW_SHOWMINNOACTIVE, SW_SHOWNOACTIVATE}) {
        SCOPED_TRACE(show == SW_SHOWMINNOACTIVE ? "minimised without activation" : "shown without activation");
        // The window the user is in, in this thread.
        const HWND user = CreateWindowExW(0, L"STATIC", L"user", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                          nullptr, nullptr, nullptr, nullptr);
        SetActiveWindow(user);
        SetFocus(user);
        PumpPending();
        ASSERT_EQ(GetActiveWindow(), user);

        TForm1 form;
        const RECT logBox = probe::RectInParent(form.LogMemo.Handle());
        form.Show(show);
        PumpPending();
        EXPECT_EQ(IsIconic(form.Handle()) != FALSE, show == SW_SHOWMINNOACTIVE);
        EXPECT_EQ(GetActiveWindow(), user) << "the window activated itself";
        EXPECT_EQ(GetFocus(), user) << "the window took the focus";
        EXPECT_EQ(Describe(probe::RectInParent(form.LogMemo.Handle())), Describe(logBox))
            << "minimising laid the controls out again";

        if (show == SW_SHOWMINNOACTIVE)
            ShowWindow(form.Handle(), SW_RESTORE);
        else
            SetActiveWindow(form.Handle());
        PumpPending();
        EXPECT_EQ(Describe(probe::RectInParent(form.LogMemo.Handle())), Describe(logBox));
        EXPECT_EQ(GetFocus(), form.TestButton.Handle());
        DestroyWindow(user);
    }
}

// --- look and settings -------------------------------------------------------

TEST_F(MainWindow, CaptionClassFontsAndFrame)
{
    EXPECT_EQ(probe::Text(form->Handle()), L"Form1");
    EXPECT_EQ(probe::ClassName(form->Handle()), L"TForm1");
    EXPECT_EQ(probe::Text(form->TestButton.Handle()), L"Test");
    EXPECT_EQ(GetParent(form->TestButton.Handle()), form->Panel1.Handle());

    for (HWND control : {form->Handle(), form->Panel1.Handle(), form->TestButton.Handle(), form->LogMemo.Handle()}) {
        LOGFONTW font{};
        ASSERT_NE(GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font), 0)
            << probe::ClassName(control);
        EXPECT_STREQ(font.lfFaceName, L"Tahoma");
        EXPECT_EQ(font.lfHeight, MulDiv(-11, ScreenPixelsPerInch(), 96));
        EXPECT_EQ(font.lfCharSet, DEFAULT_CHARSET);
        EXPECT_EQ(font.lfWeight, FW_NORMAL);
        EXPECT_FALSE(font.lfItalic || font.lfUnderline || font.lfStrikeOut);
    }

    const LONG style = GetWindowLongW(form->Handle(), GWL_STYLE);
    for (LONG bit : {WS_CAPTION, WS_SYSMENU, WS_MINIMIZEBOX, WS_MAXIMIZEBOX, WS_THICKFRAME})
        EXPECT_EQ(style & bit, bit);
    EXPECT_EQ(GetClassLongPtrW(form->Handle(), GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);

}

TEST_F(MainWindow, LogBoxWrapsHasNoScrollBarsTakesEnterAndIsEditable)
{
    const LONG style = GetWindowLongW(form->LogMemo.Handle(), GWL_STYLE);
    EXPECT_TRUE(style & ES_MULTILINE);
    EXPECT_TRUE(style & ES_WANTRETURN);
    EXPECT_FALSE(style & ES_AUTOHSCROLL) << "long lines wrap";
    EXPECT_FALSE(style & (WS_HSCROLL | WS_VSCROLL));
    EXPECT_FALSE(style & ES_READONLY);
    EXPECT_EQ(probe::Text(form->LogMemo.Handle()), L"");

    // Enter in the box is a new line, not a press of the button.
    const int passes = PassesJournaled();
    SetFocus(form->LogMemo.Handle());
    for (wchar_t c : std::wstring(L"ab"))
        PostMessageW(form->LogMemo.Handle(), WM_CHAR, c, 1);
    PressKey(VK_RETURN);
    EXPECT_EQ(probe::Text(form->LogMemo.Handle()), L"ab\r\n");
    EXPECT_EQ(PassesJournaled(), passes);
}

TEST_F(MainWindow, FocusStartsOnTheButtonAndTabMovesItToTheLogBox)
{
    EXPECT_EQ(GetFocus(), form->TestButton.Handle());
    EXPECT_FALSE(GetWindowLongW(form->Panel1.Handle(), GWL_STYLE) & WS_TABSTOP) << "the panel takes no focus";
    PressKey(VK_TAB);
    EXPECT_EQ(GetFocus(), form->LogMemo.Handle());
    PressKey(VK_TAB, /*shift=*/true);
    EXPECT_EQ(GetFocus(), form->TestButton.Handle());
}

// Another window of the program's made active and this one again: the
// focus comes back to the control that had it.
TEST_F(MainWindow, TheFocusComesBackWhereItWasWhenTheWindowIsActiveAgain)
{
    PressKey(VK_TAB);
    ASSERT_EQ(GetFocus(), form->LogMemo.Handle());
    const HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100,
                                       nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(other);
    SetActiveWindow(other);
    PumpPending();
    ASSERT_NE(GetActiveWindow(), form->Handle());
    SetActiveWindow(form->Handle());
    PumpPending();
    EXPECT_EQ(GetFocus(), form->LogMemo.Handle());
    DestroyWindow(other);
}

// --- keys that must not, and keys that must, close the window ---------------

struct KeyCase {
    const char* label;
    bool onLogBox;  ///< the key goes to the log box, else to the button
    WORD key;
    bool alt;
    bool closes;
    friend void PrintTo(const KeyCase& k, std::ostream* os) { *os << k.label; }
};

class KeyInTheWindow : public MainWindow, public testing::WithParamInterface<KeyCase> {};

TEST_P(KeyInTheWindow, ClosesTheWindowOnlyWhenItIsTheCloseKey)
{
    const KeyCase& k = GetParam();
    SetFocus(form->LogMemo.Handle());
    Type(form->LogMemo.Handle(), L"note");
    const HWND target = k.onLogBox ? form->LogMemo.Handle() : form->TestButton.Handle();
    SetFocus(target);
    PumpPending();
    const int passes = PassesJournaled();

    PressKey(k.key, false, k.alt);

    if (k.closes) {
        EXPECT_FALSE(IsWindow(form->Handle()));
        return;
    }
    ASSERT_TRUE(IsWindow(form->Handle())) << "the window was closed";
    EXPECT_TRUE(IsWindowVisible(form->Handle()));
    EXPECT_EQ(probe::Text(form->LogMemo.Handle()), L"note") << "the log is as it was";
    EXPECT_EQ(GetFocus(), target);
    EXPECT_EQ(PassesJournaled(), passes);
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyInTheWindow,
                         testing::Values(KeyCase{"EscInTheLogBox", true, VK_ESCAPE, false, false},
                                         KeyCase{"EscOnTheButton", false, VK_ESCAPE, false, false},
                                         KeyCase{"AltF4InTheLogBox", true, VK_F4, true, true},
                                         KeyCase{"AltF4OnTheButton", false, VK_F4, true, true}),
                         [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.label); });

// --- another module subclassing a control after this layer --------------------------

namespace {

// A window procedure of another module, put in front of a control's with
// SetWindowLongPtr, or added to its subclass chain.
struct ThirdParty {
    static inline WNDPROC next = nullptr;
    static inline int messages = 0;
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        ++messages;
        return CallWindowProcW(next, window, message, wParam, lParam);
    }
    static LRESULT CALLBACK Subclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
    {
        ++messages;
        return DefSubclassProc(window, message, wParam, lParam);
    }
};

struct SubclassCase {
    const char* label;
    bool chained;  ///< through the common controls' chain, else SetWindowLongPtr
    friend void PrintTo(const SubclassCase& c, std::ostream* os) { *os << c.label; }
};

class SubclassedByAnotherModule : public MainWindow, public testing::WithParamInterface<SubclassCase> {};

}  // namespace

TEST_P(SubclassedByAnotherModule, StillRoutesClicksAndOursComesOffWithoutUndoingTheirs)
{
    const HWND button = form->TestButton.Handle();
    int clicks = 0;
    form->TestButton.OnClick = [&](TControl&) { ++clicks; };
    ThirdParty::messages = 0;
    if (GetParam().chained) {
        ASSERT_TRUE(SetWindowSubclass(button, &ThirdParty::Subclass, 77, 0));
    } else {
        ThirdParty::next = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ThirdParty::Procedure)));
    }

    SendMessageW(button, BM_CLICK, 0, 0);
    EXPECT_EQ(clicks, 1) << "the click did not reach the button's handler";
    EXPECT_GT(ThirdParty::messages, 0);

    // This layer lets go of the button; the other module's procedure stays
    // and goes on getting its messages.
    const auto procedureBefore = GetWindowLongPtrW(button, GWLP_WNDPROC);
    form->TestButton.HandleDestroyed();
    if (!GetParam().chained) {
        EXPECT_EQ(GetWindowLongPtrW(button, GWLP_WNDPROC), procedureBefore) << "the other module's procedure was undone";
    }
    const int seen = ThirdParty::messages;
    SendMessageW(button, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Still"));
    EXPECT_GT(ThirdParty::messages, seen) << "the other module no longer gets the button's messages";
    EXPECT_EQ(probe::Text(button), L"Still");
    // The button's own data, which its class keeps where this layer keeps
    // its own windows' control, is left alone.
    SendMessageW(button, BM_SETSTATE, TRUE, 0);
    EXPECT_TRUE(SendMessageW(button, BM_GETSTATE, 0, 0) & BST_PUSHED) << "the button no longer works as a button";
    SendMessageW(button, BM_SETSTATE, FALSE, 0);
    SendMessageW(button, BM_CLICK, 0, 0);
    EXPECT_EQ(clicks, 1) << "a button this layer let go of still reached its handler";

    if (GetParam().chained) {
        RemoveWindowSubclass(button, &ThirdParty::Subclass, 77);
    } else {
        SetWindowLongPtrW(button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ThirdParty::next));
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, SubclassedByAnotherModule,
                         testing::Values(SubclassCase{"WindowProcedureReplaced", false},
                                         SubclassCase{"SubclassChain", true}),
                         [](const testing::TestParamInfo<SubclassCase>& info) { return std::string(info.param.label); });

TEST_F(MainWindow, TheCloseBoxClosesTheWindow)
{
    SendMessageW(form->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
    PumpPending();
    EXPECT_FALSE(IsWindow(form->Handle()));
}

// --- pressing Test -------------------------------------------------------------

struct Press {
    const char* label;
    std::function<void(MainWindow&, TForm1&)> press;
    friend void PrintTo(const Press& p, std::ostream* os) { *os << p.label; }
};

class EachWayOfPressing : public MainWindow, public testing::WithParamInterface<Press> {
public:
    using MainWindow::PressKey;
};

TEST_P(EachWayOfPressing, RunsExactlyOnePassAndShowsItsLines)
{
    const int before = PassesJournaled();
    GetParam().press(*this, *form);
    PumpPending();
    EXPECT_EQ(PassesJournaled() - before, 1);
    EXPECT_EQ(LogLines(), kFullPass);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, EachWayOfPressing,
    testing::Values(Press{"Click", [](MainWindow&, TForm1& f) { SendMessageW(f.TestButton.Handle(), BM_CLICK, 0, 0); }},
                    Press{"Space", [](MainWindow& t, TForm1&) { static_cast<EachWayOfPressing&>(t).PressKey(VK_SPACE); }},
                    Press{"Enter", [](MainWindow& t, TForm1&) { static_cast<EachWayOfPressing&>(t).PressKey(VK_RETURN); }},
                    // As Windows' dialog manager presses the default button
                    // for Enter when it is not a child of the form itself.
                    Press{"DefaultButtonNamedByItsIdAlone",
                          [](MainWindow&, TForm1& f) {
                              const int id = GetDlgCtrlID(f.TestButton.Handle());
                              SendMessageW(f.Handle(), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
                          }}),
    [](const testing::TestParamInfo<Press>& info) { return std::string(info.param.label); });

TEST_F(MainWindow, EachPressStartsFromAnEmptyLogSoTypedTextIsGone)
{
    SendMessageW(form->TestButton.Handle(), BM_CLICK, 0, 0);
    // Typed once the input made during the pass has gone.
    ASSERT_TRUE(PumpUntil([] { return !Application.DroppingInput(); }));
    SetFocus(form->LogMemo.Handle());
    for (wchar_t c : std::wstring(L"note"))
        PostMessageW(form->LogMemo.Handle(), WM_CHAR, c, 1);
    PumpPending();
    ASSERT_NE(probe::Text(form->LogMemo.Handle()).find(L"note"), std::wstring::npos);

    SendMessageW(form->TestButton.Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(LogLines(), kFullPass);
}

// --- what the box shows while a library call runs ---------------------------------

namespace {

// The lines of a full pass against the fake library, and how many of them
// stand in the log while each call runs.
const WLines kFakeFullPass = FullPass(L"PX-4471");
const std::vector<std::pair<std::string, std::size_t>> kLinesBeforeEachCall = {
    {"ResolveDeviceIndex", 0}, {"QueryDeviceInfo", 1}, {"DIO_ConfigureEx", 3}, {"DIO_StreamSetClocks", 4},
    {"DIO_StreamOpen", 7},     {"DIO_StreamFrame", 10}, {"DIO_StreamClose", 13},
};
constexpr UINT kMarker = WM_APP + 7;

}  // namespace

TEST_F(MainWindow, WhileEachLibraryCallRunsTheBoxShowsThisPassSoFarAndNothingElseWasHandled)
{
    fake::FakeLibrary library;
    form->UseLibrary(library.Table());
    SetFocus(form->LogMemo.Handle());
    Type(form->LogMemo.Handle(), L"typed before the press");
    // A queued message stands for input waiting while the pass runs.
    PostMessageW(form->Handle(), kMarker, 0, 0);

    std::vector<std::string> seen;
    library.during = [&](const fake::Call& call) {
        const HWND box = form->LogMemo.Handle();
        std::size_t expected = 0;
        for (const auto& [operation, lines] : kLinesBeforeEachCall)
            expected = operation == call.operation ? lines : expected;
        if (GetUpdateRect(box, nullptr, FALSE))
            seen.push_back(call.operation + ": part of the box is not painted yet");
        if (probe::Lines(box) != WLines(kFakeFullPass.begin(), kFakeFullPass.begin() + expected))
            seen.push_back(call.operation + ": the box does not hold this pass's lines so far");
        MSG msg;
        if (!PeekMessageW(&msg, form->Handle(), kMarker, kMarker, PM_NOREMOVE))
            seen.push_back(call.operation + ": a queued message was handled during the pass");
    };
    SendMessageW(form->TestButton.Handle(), BM_CLICK, 0, 0);

    EXPECT_EQ(seen, std::vector<std::string>{});
    EXPECT_EQ(library.calls.size(), kLinesBeforeEachCall.size());
    EXPECT_EQ(LogLines(), kFakeFullPass);
    PumpPending();
}

TEST_F(MainWindow, InputMadeWhileAPassRunsIsDroppedWhenItEnds)
{
    fake::FakeLibrary library;
    form->UseLibrary(library.Table());
    bool pressed = false;
    library.during = [&](const fake::Call& call) {
        if (call.operation != "DIO_StreamFrame" || pressed)
            return;
        pressed = true;
        // An impatient user clicks the button, presses Space on it and types
        // into the log box while the frame call runs; it all waits in the
        // queue.
        const HWND button = form->TestButton.Handle();
        PostMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        PostMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
        PostMessageW(button, WM_KEYDOWN, VK_SPACE, 1);
        PostMessageW(button, WM_KEYUP, VK_SPACE, 0xC0000001);
        PostMessageW(form->LogMemo.Handle(), WM_CHAR, L'x', 1);
    };
    SendMessageW(form->TestButton.Handle(), BM_CLICK, 0, 0);
    PumpPending();

    ASSERT_TRUE(pressed);
    EXPECT_EQ(library.calls.size(), kLinesBeforeEachCall.size()) << "a press made during the pass started another";
    EXPECT_EQ(LogLines(), kFakeFullPass) << "the pass's log was replaced or typed into";
}

// The text on the clipboard, or "(none)".
std::wstring ClipboardText()
{
    std::wstring text = L"(none)";
    if (!OpenClipboard(nullptr))
        return L"(the clipboard could not be opened)";
    if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = chars;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

// Once the input made during a pass has gone, the log box's own keys act:
// Tab reaches it, and Ctrl+C copies the log.
TEST_F(MainWindow, OnceThePassIsOverTabAndCopyingTheLogAct)
{
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    SendMessageW(form->TestButton.Handle(), BM_CLICK, 0, 0);
    ASSERT_TRUE(PumpUntil([] { return !Application.DroppingInput(); })) << "input was dropped for ever";

    SetFocus(form->TestButton.Handle());
    PressKey(VK_TAB);
    ASSERT_EQ(GetFocus(), form->LogMemo.Handle());
    SendMessageW(form->LogMemo.Handle(), EM_SETSEL, 0, -1);
    PressKey('C', false, false, /*ctrl=*/true);
    EXPECT_EQ(ClipboardText(), probe::Text(form->LogMemo.Handle()));
}

// Input the system turns into messages only after the pass has ended (Wine
// does so for X events at a later wait for messages) goes as long as the
// queue still gives input; once it has run out, input acts. The time stamp
// the system gives it plays no part: Wine's may lie seconds either side of
// the thread's own clock. Input the test makes after the pass, with a stamp
// of its own, stands for it.
struct LateInputCase {
    const char* name;
    bool click;              // a click on the button, or Space on it
    bool afterTheQueueRanOut;
    int stampMs;             // the input's time stamp against now; 0: the system's own
    std::size_t passes;
    friend void PrintTo(const LateInputCase& c, std::ostream* os) { *os << c.name; }
};

class LateInput : public MainWindow, public testing::WithParamInterface<LateInputCase> {};

std::vector<INPUT> Press(bool click, HWND button, DWORD time)
{
    std::vector<INPUT> input(2);
    if (click) {
        RECT r{};
        GetWindowRect(button, &r);
        const int x = (r.left + r.right) / 2 * 65536 / GetSystemMetrics(SM_CXSCREEN);
        const int y = (r.top + r.bottom) / 2 * 65536 / GetSystemMetrics(SM_CYSCREEN);
        for (INPUT& i : input) {
            i.type = INPUT_MOUSE;
            i.mi = MOUSEINPUT{x, y, 0, MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, time, 0};
        }
        input[0].mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
        input[1].mi.dwFlags |= MOUSEEVENTF_LEFTUP;
    } else {
        for (INPUT& i : input) {
            i.type = INPUT_KEYBOARD;
            i.ki = KEYBDINPUT{VK_SPACE, 0, 0, time, 0};
        }
        input[1].ki.dwFlags = KEYEVENTF_KEYUP;
    }
    return input;
}

TEST_P(LateInput, GoesUntilTheQueueHasRunOutOfInputWhateverItsTimeStamp)
{
    fake::FakeLibrary library;
    form->UseLibrary(library.Table());
    SetForegroundWindow(form->Handle());
    SetFocus(form->TestButton.Handle());
    SendMessageW(form->TestButton.Handle(), BM_CLICK, 0, 0);
    const std::size_t onePass = library.calls.size();
    if (GetParam().afterTheQueueRanOut)
        ASSERT_TRUE(PumpUntil([] { return !Application.DroppingInput(); })) << "input was dropped for ever";
    else
        Sleep(50);  // the marker is due by now, and still comes after input
    const DWORD time = GetParam().stampMs == 0 ? 0 : GetTickCount() + static_cast<DWORD>(GetParam().stampMs);
    std::vector<INPUT> input = Press(GetParam().click, form->TestButton.Handle(), time);
    ASSERT_EQ(SendInput(static_cast<UINT>(input.size()), input.data(), sizeof(INPUT)), input.size());
    PumpUntil([&] { return library.calls.size() > onePass; }, 1000);
    PumpPending();

    EXPECT_EQ(library.calls.size(), GetParam().passes * onePass);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, LateInput,
    testing::Values(LateInputCase{"ClickStampedDuringThePass", true, false, -200, 1},
                    LateInputCase{"SpaceStampedDuringThePass", false, false, -200, 1},
                    LateInputCase{"ClickStampedNow", true, false, 0, 1},
                    LateInputCase{"SpaceStampedSecondsAhead", false, false, 3000, 1},
                    LateInputCase{"ClickStampedSecondsAhead", true, false, 3000, 1},
                    LateInputCase{"ClickOnceTheQueueRanOut", true, true, 0, 2},
                    LateInputCase{"SpaceOnceTheQueueRanOut", false, true, 0, 2},
                    LateInputCase{"ClickOnceTheQueueRanOutStampedDuringThePass", true, true, -200, 2},
                    LateInputCase{"SpaceOnceTheQueueRanOutStampedSecondsBack", false, true, -3000, 2}),
    [](const testing::TestParamInfo<LateInputCase>& info) { return std::string(info.param.name); });

// Only the user's input made during a pass is dropped, touch and pen
// included (a tap the window leaves to the system comes back as a click): a
// message of another kind posted meanwhile (here one of the thread's own)
// still arrives whole after it.
struct PostedDuringAPassCase {
    const char* name;
    UINT message;
    bool arrives;
    friend void PrintTo(const PostedDuringAPassCase& c, std::ostream* os) { *os << c.name; }
};

class PostedDuringAPass : public MainWindow, public testing::WithParamInterface<PostedDuringAPassCase> {};

TEST_P(PostedDuringAPass, ArrivesWholeAfterItUnlessItIsInput)
{
    const UINT posted = GetParam().message;
    fake::FakeLibrary library;
    library.during = [posted](const fake::Call& call) {
        if (call.operation == "DIO_StreamFrame")
            PostThreadMessageW(GetCurrentThreadId(), posted, 0, 0);
    };
    form->UseLibrary(library.Table());
    SendMessageW(form->TestButton.Handle(), BM_CLICK, 0, 0);
    // The same once more after the pass, before the queue has run out of
    // input: the system may queue what was made during the pass only then.
    PostThreadMessageW(GetCurrentThreadId(), posted, 0, 0);
    int whole = 0;
    MSG msg{};
    // Taken off the queue as any loop takes them: the hook sees them too.
    while (PeekMessageW(&msg, nullptr, posted, posted, PM_REMOVE))
        whole += msg.message == posted;
    EXPECT_EQ(whole, GetParam().arrives ? 2 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, PostedDuringAPass,
    testing::Values(PostedDuringAPassCase{"OwnMessage", WM_APP + 7, true},
                    PostedDuringAPassCase{"Timer", WM_TIMER, true},
                    PostedDuringAPassCase{"KeyDown", WM_KEYDOWN, false},
                    PostedDuringAPassCase{"NonClientClick", WM_NCLBUTTONDOWN, false},
                    PostedDuringAPassCase{"Touch", 0x0240 /* WM_TOUCH */, false},
                    PostedDuringAPassCase{"PointerDown", 0x0246 /* WM_POINTERDOWN */, false},
                    PostedDuringAPassCase{"PointerHorizontalWheel", 0x024F /* WM_POINTERHWHEEL */, false},
                    PostedDuringAPassCase{"FirstAfterPointer", 0x0250, true}),
    [](const testing::TestParamInfo<PostedDuringAPassCase>& info) { return std::string(info.param.name); });

// The fake library is this program's own code: a fault in it during a press
// must end the program, as a fault of the program itself, and show no box.
TEST(MainWindowDeathTest, AFaultInTheProgramsOwnCodeDuringALibraryCallEndsTheProgram)
{
    testing::GTEST_FLAG(death_test_style) = "threadsafe";
    EXPECT_EXIT(
        {
            Application.Initialize();
            TForm1 form;
            fake::FakeLibrary library;
            static volatile std::uintptr_t nowhere = 0;
            library.during = [](const fake::Call& call) {
                if (call.operation == "DIO_StreamFrame")
                    *reinterpret_cast<volatile int*>(nowhere) = 1;
            };
            form.UseLibrary(library.Table());
            // Were the fault taken for the library's, its error box would
            // wait for OK: answer it, so that the test fails instead.
            SetWindowsHookExW(
                WH_CBT,
                [](int code, WPARAM wParam, LPARAM lParam) -> LRESULT {
                    if (code == HCBT_ACTIVATE && probe::ClassName(reinterpret_cast<HWND>(wParam)) == L"#32770")
                        PostMessageW(reinterpret_cast<HWND>(wParam), WM_COMMAND, IDOK, 0);
                    return CallNextHookEx(nullptr, code, wParam, lParam);
                },
                nullptr, GetCurrentThreadId());
            SendMessageW(form.TestButton.Handle(), BM_CLICK, 0, 0);
            std::exit(0);
        },
        [](int status) { return static_cast<DWORD>(status) == EXCEPTION_ACCESS_VIOLATION; }, "");
}

TEST_F(MainWindow, APressWhileALibraryCallRunsItsOwnMessageLoopIsIgnored)
{
    fake::FakeLibrary library;
    form->UseLibrary(library.Table());
    bool pressed = false;
    library.during = [&](const fake::Call& call) {
        if (call.operation != "DIO_StreamOpen" || pressed)
            return;
        pressed = true;
        // The user clicks, then presses Space on the button, while the
        // driver waits in a message loop of its own.
        const HWND button = form->TestButton.Handle();
        PostMessageW(button, BM_CLICK, 0, 0);
        PostMessageW(button, WM_KEYDOWN, VK_SPACE, 1);
        PostMessageW(button, WM_KEYUP, VK_SPACE, 0xC0000001);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    };
    SendMessageW(form->TestButton.Handle(), BM_CLICK, 0, 0);
    PumpPending();

    ASSERT_TRUE(pressed);
    EXPECT_EQ(library.Operations(),
              (std::vector<std::string>{"ResolveDeviceIndex", "QueryDeviceInfo", "DIO_ConfigureEx",
                                        "DIO_StreamSetClocks", "DIO_StreamOpen", "DIO_StreamFrame",
                                        "DIO_StreamClose"}))
        << "one pass, with no other inside it or after it";
    EXPECT_EQ(LogLines(), kFakeFullPass);
}

// --- a failure escaping the click handler ---------------------------------------

TEST_F(MainWindow, OutOfMemoryInAPassIsShownInAnErrorBoxAndTheWindowGoesOn)
{
    probe::MessageBoxView seen;
    std::atomic<bool> closed{false};
    const DWORD uiThread = GetCurrentThreadId();
    std::thread watcher([&] {
        if (const HWND box = probe::WaitForMessageBox(uiThread, 10000)) {
            seen = probe::Inspect(box);
            PostMessageW(box, WM_COMMAND, IDOK, 0);
        }
        closed = true;
    });

    frame_allocation::FailNext();
    // Posted: the click opens a modal box, whose loop runs inside the click.
    PostMessageW(form->TestButton.Handle(), BM_CLICK, 0, 0);
    const bool done = PumpUntil([&] { return closed.load(); }, 15000);
    watcher.join();
    ASSERT_TRUE(done);

    ASSERT_NE(seen.window, nullptr) << "no error box appeared";
    EXPECT_EQ(seen.caption, L"gui_tests") << "titled with the program file's name";
    EXPECT_EQ(seen.text, L"Out of memory.");
    EXPECT_TRUE(seen.stopIcon);
    EXPECT_TRUE(seen.okIsTheOnlyButton);
    EXPECT_EQ(seen.buttons, WLines{L"OK"});

    PumpPending();
    EXPECT_EQ(LogLines(), (WLines{L"QueryDeviceInfo\u2026", L"OK: [0] = 800E: PX-4471 (simulated)", L"",
                                  L"DIO_StreamSetClocks\u2026", L"OK!", L""}))
        << "the lines written before the failure stay";

    ASSERT_TRUE(IsWindow(form->Handle()));
    SendMessageW(form->TestButton.Handle(), BM_CLICK, 0, 0);
    EXPECT_EQ(LogLines(), kFullPass);
}

// --- long use ---------------------------------------------------------------------

namespace {

struct Resources {
    DWORD gdiObjects;
    DWORD userObjects;
    SIZE_T privateBytes;
    std::size_t heapInUse;
};

// Bytes in use in the C runtime's heap, block by block.
std::size_t HeapInUse()
{
    _HEAPINFO entry{};
    std::size_t total = 0;
    while (_heapwalk(&entry) == _HEAPOK) {
        if (entry._useflag == _USEDENTRY)
            total += entry._size;
    }
    return total;
}

Resources ProcessResources()
{
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory);
    // Wine leaves PrivateUsage at 0 and counts private memory as PagefileUsage.
    const SIZE_T privateBytes = memory.PrivateUsage ? memory.PrivateUsage : memory.PagefileUsage;
    return {GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS),
            privateBytes, HeapInUse()};
}

}  // namespace

TEST_F(MainWindow, AThousandPressesUseNoMoreObjectsOrMemory)
{
    const auto press = [&] {
        SendMessageW(form->TestButton.Handle(), BM_CLICK, 0, 0);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            Application.ProcessMessage(msg);
    };
    for (int i = 0; i < 100; ++i)
        press();
    const Resources before = ProcessResources();
    for (int i = 0; i < 1000; ++i)
        press();
    const Resources after = ProcessResources();

    if (before.gdiObjects == 0 && before.userObjects == 0) {
        // Wine's GetGuiResources answers 0 for every process; Windows counts.
        std::cout << "window-system and graphics object counts are not available here\n";
    } else {
        EXPECT_EQ(after.gdiObjects, before.gdiObjects);
        EXPECT_EQ(after.userObjects, before.userObjects);
    }
    std::cout << "private bytes: " << before.privateBytes << " before, " << after.privateBytes << " after\n";
    ASSERT_GT(before.privateBytes, 0u);
    EXPECT_EQ(after.heapInUse, before.heapInUse) << "bytes in use in the heap";
    // Less than one frame of slack for pages the heap keeps committed.
    EXPECT_LT(after.privateBytes, before.privateBytes + 65536);
    EXPECT_EQ(LogLines(), kFullPass);
}
