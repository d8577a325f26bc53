// StreamTest.exe as a separate process, against the simulated library.
#include "Process.h"
#include "WindowProbe.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

using WLines = std::vector<std::wstring>;

namespace {

// A started program; ended by force if a test leaves it running.
class Program {
public:
    // A failed start is not reported from here; tests ask Started() or let WaitForWindow fail.
    Program(const std::string& exe, const std::map<std::string, std::string>& env,
            std::optional<WORD> showCommand = std::nullopt)
    {
        // CreateProcessW gets no environment block below, so the child inherits this process's
        // variables. They must therefore be in place before the call, and this object keeps them
        // there until the constructor ends.
        process::ScopedEnvironment scoped(env);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        if (showCommand) {
            // As a shortcut set to "Run: Minimized" starts a program.
            si.dwFlags = STARTF_USESHOWWINDOW;
            si.wShowWindow = *showCommand;
        }
        // CreateProcessW may write into its command line, so it needs a modifiable buffer and not
        // a literal. The quotes keep a path with spaces together as one argument.
        std::wstring commandLine = L"\"" + probe::Wide(exe) + L"\"";
        if (!CreateProcessW(probe::Wide(exe).c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                            &info_))
            info_ = {};
    }
    ~Program()
    {
        // A null handle means the start failed and there is nothing to end or close. A wait of
        // zero milliseconds only asks whether the process is still running, as it is when a failed
        // assertion left the test before closing the window.
        if (info_.hProcess) {
            if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(info_.hProcess, 1);
            CloseHandle(info_.hThread);
            CloseHandle(info_.hProcess);
        }
    }
    // A copy would close the same two handles a second time.
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Started() const { return info_.hProcess != nullptr; }

    // Waits for the main window with its button and log box.
    bool WaitForWindow(int timeoutMs = 15000)
    {
        const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
        while (GetTickCount64() < deadline) {
            // Searched afresh each round, since the window can exist before its controls do. Only
            // a return of true means that window, button and logBox are all set.
            window = probe::FindTopWindow(info_.dwProcessId, L"TForm1");
            if (window) {
                button = probe::FindDescendant(window, L"Button", L"Test");
                logBox = probe::FindDescendant(window, L"Edit");
                if (button && logBox)
                    return true;
            }
            // Serves as the 20 ms pause between two searches and also ends the wait at once if the
            // process exits.
            if (WaitForSingleObject(info_.hProcess, 20) == WAIT_OBJECT_0)
                return false;
        }
        return false;
    }

    // Waits for the process to end; whether a main window was ever seen.
    DWORD WaitForExit(bool& windowSeen, int timeoutMs = 15000)
    {
        const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
        // Whatever the caller put in is overwritten, so the flag speaks only of the time spent in
        // this call.
        windowSeen = false;
        while (GetTickCount64() < deadline) {
            // Once true it stays true, so a window that was shown and has gone again still counts.
            windowSeen = windowSeen || probe::FindTopWindow(info_.dwProcessId, L"TForm1");
            if (WaitForSingleObject(info_.hProcess, 20) == WAIT_OBJECT_0) {
                DWORD code = 0;
                GetExitCodeProcess(info_.hProcess, &code);
                return code;
            }
        }
        // Timed out. STILL_ACTIVE is 259, so a test that expects a particular status such as 0 or
        // 4 fails; one that only asks for a non-zero status has to rule this value out separately.
        return STILL_ACTIVE;
    }

    // The process's first thread. The tests look for the focus and for message boxes on it.
    DWORD ThreadId() const { return info_.dwThreadId; }
    HANDLE Process() const { return info_.hProcess; }
    DWORD ProcessId() const { return info_.dwProcessId; }

    // The program's active and focused windows, as its thread sees them.
    GUITHREADINFO Gui() const
    {
        GUITHREADINFO gui{};
        // GetGUIThreadInfo requires the size to be filled in before the call.
        gui.cbSize = sizeof gui;
        GetGUIThreadInfo(info_.dwThreadId, &gui);
        return gui;
    }

    // Set by WaitForWindow and null until then. They belong to the other process, so the tests
    // reach them through messages and queries.
    HWND window = nullptr;
    HWND button = nullptr;
    HWND logBox = nullptr;

private:
    PROCESS_INFORMATION info_{};
};

// The fifteen lines of a pass that reaches the close. Only the identity line and the frame's
// result vary; a failed query fits as well, with its "Error 5" passed as the identity.
WLines PassLines(const std::string& identity, const std::string& frame)
{
    return {L"QueryDeviceInfo\u2026", probe::Wide(identity), L"",
            L"DIO_StreamSetClocks\u2026", L"OK!", L"",
            L"DIO_StreamOpen\u2026", L"OK!", L"",
            L"DIO_StreamFrame\u2026", probe::Wide(frame), L"",
            L"DIO_StreamClose\u2026", L"OK!", L""};
}

// A folder of its own holding a copy of the program and, if given, a library.
std::string StagedProgram(const std::string& name, const std::string& library)
{
    // The name gives each case a folder of its own. An earlier run may have left it behind, so an
    // existing folder is accepted and the program copied over the old one.
    const std::string dir = testing::TempDir() + name;
    CreateDirectoryW(probe::Wide(dir).c_str(), nullptr);
    const std::string exe = dir + "\\StreamTest.exe";
    CopyFileW(probe::Wide(process::Sibling("StreamTest")).c_str(), probe::Wide(exe).c_str(), FALSE);
    // A library left by an earlier run would be found beside the program and let it start, so it
    // is removed even when no new one is to be copied.
    DeleteFileW(probe::Wide(dir + "\\TRESKO.dll").c_str());
    if (!library.empty())
        CopyFileW(probe::Wide(library).c_str(), probe::Wide(dir + "\\TRESKO.dll").c_str(), FALSE);
    // The path of the copy, which has to be started in place of the built program for the folder's
    // contents to count.
    return exe;
}

// Only the system folders: the simulated library must not be found.
const std::map<std::string, std::string> kNoLibraryOnPath = {
    {"PATH", "C:\\windows\\system32;C:\\windows"}, {"WINEPATH", ""}, {"TRESKO_SIM", ""}};

}  // namespace

TEST(Program, StartsWithItsWindowCentredFocusOnTestAndEndsWhenClosed)
{
    Program program(process::Sibling("StreamTest"), {{"TRESKO_SIM", ""}});
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.WaitForWindow());
    EXPECT_EQ(probe::Text(program.window), L"Form1");
    EXPECT_EQ(probe::Lines(program.logBox), WLines{}) << "the log box starts empty";

    GUITHREADINFO gui{};
    gui.cbSize = sizeof gui;
    // GetFocus would only report on the calling thread, so the focus in the other process has to
    // be read through its thread ID.
    ASSERT_TRUE(GetGUIThreadInfo(program.ThreadId(), &gui));
    EXPECT_EQ(gui.hwndFocus, program.button);

    RECT workArea{}, frame{};
    // The work area leaves out the taskbar, so the window is centred in the space that is free and
    // not on the whole screen.
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &workArea, 0);
    GetWindowRect(program.window, &frame);
    // With a work area from 0 to 1920 and a window 320 wide, left is (1920 - 320) / 2 = 800. The
    // division drops an odd pixel: a width of 1921 gives 800 too.
    EXPECT_EQ(frame.left, workArea.left + (workArea.right - workArea.left - (frame.right - frame.left)) / 2);
    EXPECT_EQ(frame.top, workArea.top + (workArea.bottom - workArea.top - (frame.bottom - frame.top)) / 2);

    PostMessageW(program.window, WM_CLOSE, 0, 0);
    // Needed for the call only; this test has already seen the window and looks just at the exit
    // status.
    bool windowSeen = false;
    EXPECT_EQ(program.WaitForExit(windowSeen), 0u);
}

struct Outcome {
    const char* label;
    // Handed to the program in TRESKO_SIM. An empty string gives the default simulated board.
    std::string scenario;
    WLines lines;
    friend void PrintTo(const Outcome& o, std::ostream* os) { *os << o.label; }
};

class ProgramOutcome : public testing::TestWithParam<Outcome> {};

TEST_P(ProgramOutcome, AClickShowsExactlyThePassLog)
{
    Program program(process::Sibling("StreamTest"), {{"TRESKO_SIM", GetParam().scenario}});
    ASSERT_TRUE(program.WaitForWindow());
    // Sent and not posted: the call returns when the button has handled the click and the pass has
    // run, so the log can be read straight away.
    SendMessageW(program.button, BM_CLICK, 0, 0);
    EXPECT_EQ(probe::Lines(program.logBox), GetParam().lines);
    PostMessageW(program.window, WM_CLOSE, 0, 0);
    bool windowSeen = false;
    EXPECT_EQ(program.WaitForExit(windowSeen), 0u);
}

// The bytes 43 61 66 E9 spell "Caf" and an e-acute, expected here as the UTF-8 pair C3 A9. In the
// case with 32 boards, boards 0 and 1 fail with different codes, so "Error 4." proves that the
// pass ran on board 0.
INSTANTIATE_TEST_SUITE_P(
    Scenarios, ProgramOutcome,
    testing::Values(
        Outcome{"FullPass", "", PassLines("OK: [0] = 800E: PX-4471 (simulated)", "OK!")},
        Outcome{"NoBoard", "board=none", {L"No device found with diFirst, exiting."}},
        Outcome{"FailedQuery", "fail=QueryDeviceInfo:5", PassLines("Error 5", "OK!")},
        Outcome{"AnotherModel",
                "product=800F",
                {L"QueryDeviceInfo\u2026", L"OK: [0] = 800F: PX-4471 (simulated)",
                 L"Expecting 800E: PX-4471, exiting."}},
        Outcome{"FailingFrame", "fail=DIO_StreamFrame:4294967295",
                PassLines("OK: [0] = 800E: PX-4471 (simulated)", "Error 4294967295.")},
        // Western European ANSI code page: E9 is e-acute.
        Outcome{"AnsiName", "namehex=436166E9", PassLines("OK: [0] = 800E: Caf\xC3\xA9", "OK!")},
        Outcome{"EverythingFails",
                "fail=all:9",
                {L"QueryDeviceInfo\u2026", L"Error 9", L"", L"DIO_StreamSetClocks\u2026", L"Error 9.", L"",
                 L"DIO_StreamOpen\u2026", L"Error 9.", L"", L"DIO_StreamFrame\u2026", L"Error 9.", L"",
                 L"DIO_StreamClose\u2026", L"Error 9.", L""}},
        Outcome{"NameFillsTheBuffer", "name=" + std::string(260, 'n'),
                PassLines("OK: [0] = 800E: " + std::string(260, 'n'), "OK!")},
        // Several boards attached: the window keeps to the first.
        Outcome{"NoBoardOfNone", "boards=0", {L"No device found with diFirst, exiting."}},
        // A mistyped scenario: the log says what is wrong with it, not that
        // no board is attached.
        Outcome{"MistypedScenario", "fial=DIO_StreamOpen:1",
                {L"QueryDeviceInfo\u2026", L"OK: [0] = 0000: TRESKO_SIM entry 'fial=DIO_StreamOpen:1': unknown key",
                 L"Expecting 800E: PX-4471, exiting."}},
        Outcome{"TheFirstOfThirtyTwo", "boards=32;0:fail=DIO_StreamFrame:4;1:fail=DIO_StreamFrame:5",
                PassLines("OK: [0] = 800E: PX-4471 (simulated #0)", "Error 4.")}),
    [](const testing::TestParamInfo<Outcome>& info) { return std::string(info.param.label); });

// --- a driver that faults -------------------------------------------------------------

namespace {

// Serves two purposes in the fault tests: its first lines are what the log must still show after a
// fault, and the whole is what the next press must give where no stream was left open.
const WLines kSimulatedFullPass = PassLines("OK: [0] = 800E: PX-4471 (simulated)", "OK!");

// A pass in which the stream was left open by the previous one: the board
// refuses the open, then takes the frame and the close.
const WLines kAfterAStreamLeftOpen = {
    L"QueryDeviceInfo\u2026", L"OK: [0] = 800E: PX-4471 (simulated)", L"",
    L"DIO_StreamSetClocks\u2026", L"OK!", L"",
    L"DIO_StreamOpen\u2026", L"Error 5023.", L"",
    L"DIO_StreamFrame\u2026", L"OK!", L"",
    L"DIO_StreamClose\u2026", L"OK!", L""};

struct Fault {
    const char* call;
    // For DIO_StreamOpen it is 7: three lines for the query, three for the clocks and the heading
    // of the open itself. DIO_ConfigureEx has no heading, so its count is just the query's 3.
    std::size_t linesBefore;  ///< of a full pass, in the log when the call is made
    // The full pass for faults up to and including the open. After a fault in the frame or the
    // close the stream is still open, and the next open is refused with 5023.
    WLines nextPass;
    friend void PrintTo(const Fault& f, std::ostream* os) { *os << f.call; }
};

class ProgramWithAFaultingDriver : public testing::TestWithParam<Fault> {};

}  // namespace

TEST_P(ProgramWithAFaultingDriver, ShowsTheFaultKeepsTheLogAndTheNextPressRunsAWholePass)
{
    const Fault& f = GetParam();
    // For the open this reads "crash=DIO_StreamOpen:call=1": the first such call faults and later
    // ones do not, which is what lets the second press run through.
    Program program(process::Sibling("StreamTest"), {{"TRESKO_SIM", std::string("crash=") + f.call + ":call=1"}});
    ASSERT_TRUE(program.WaitForWindow());
    // Posted: the press opens a modal box, whose loop runs inside the press.
    PostMessageW(program.button, BM_CLICK, 0, 0);
    const HWND box = probe::WaitForMessageBox(program.ThreadId(), 15000);
    ASSERT_NE(box, nullptr) << "no error box appeared";
    // Everything is read from the box in one go, before it is dismissed and its window is gone.
    const probe::MessageBoxView seen = probe::Inspect(box);
    EXPECT_EQ(seen.caption, L"StreamTest");
    EXPECT_TRUE(seen.stopIcon);
    EXPECT_EQ(seen.buttons, WLines{L"OK"});
    const std::wstring call = probe::Wide(f.call);
    // The fault address differs from run to run, so only its form is checked: 16 upper-case
    // hexadecimal digits. The address written to is fixed, as are the module and the name of the
    // call.
    const std::wregex expected(L"Access violation at address [0-9A-F]{16} in module 'TRESKO\\.dll' during " + call +
                               L"\\. Write of address 0000000000000008\\.");
    EXPECT_TRUE(std::regex_match(seen.text, expected)) << probe::Narrow(seen.text);

    PostMessageW(box, WM_COMMAND, IDOK, 0);
    // The button's handler is still inside the box's modal loop at this point. The log is read and
    // the button pressed again only once the box is gone.
    const ULONGLONG deadline = GetTickCount64() + 5000;
    while (IsWindow(box) && GetTickCount64() < deadline)
        Sleep(20);
    ASSERT_TRUE(IsWindow(program.window)) << "the window went with the fault";
    // Takes the first linesBefore lines of a full pass, so 0 expects an empty log.
    EXPECT_EQ(probe::Lines(program.logBox), WLines(kSimulatedFullPass.begin(), kSimulatedFullPass.begin() + f.linesBefore))
        << "the log keeps the pass so far";

    // No box is expected this time, so the click can be sent, and the log is complete when the
    // call returns.
    SendMessageW(program.button, BM_CLICK, 0, 0);
    EXPECT_EQ(probe::Lines(program.logBox), f.nextPass);
    PostMessageW(program.window, WM_CLOSE, 0, 0);
    bool windowSeen = false;
    EXPECT_EQ(program.WaitForExit(windowSeen), 0u);
}

// After a fault the pass makes no further call: the driver's state is not
// known, and a stream that a faulting frame or close left open shows in the
// next pass.
INSTANTIATE_TEST_SUITE_P(
    EachCall, ProgramWithAFaultingDriver,
    testing::Values(Fault{"ResolveDeviceIndex", 0, kSimulatedFullPass}, Fault{"QueryDeviceInfo", 1, kSimulatedFullPass},
                    Fault{"DIO_ConfigureEx", 3, kSimulatedFullPass}, Fault{"DIO_StreamSetClocks", 4, kSimulatedFullPass},
                    Fault{"DIO_StreamOpen", 7, kSimulatedFullPass}, Fault{"DIO_StreamFrame", 10, kAfterAStreamLeftOpen},
                    Fault{"DIO_StreamClose", 13, kAfterAStreamLeftOpen}),
    [](const testing::TestParamInfo<Fault>& info) { return std::string(info.param.call); });

bool RunningUnderWine()
{
    // ntdll.dll is loaded in every Windows process, so its handle is there without loading
    // anything. Wine's copy exports this function and Windows' own does not, which makes its
    // presence the test.
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

struct MissingLibrary {
    const char* label;
    const char* library;  ///< beside the program: none, or one lacking a function
    // The loader's status code, which becomes the exit code of a process that never got as far as
    // its own entry point.
    DWORD status;
    bool windowsLoaderOnly;  ///< Wine binds a missing function to a stub instead
    friend void PrintTo(const MissingLibrary& m, std::ostream* os) { *os << m.label; }
};

class ProgramRefusesToStart : public testing::TestWithParam<MissingLibrary> {};

// The error mode set in this test is inherited by the child process, so it has to be set before
// the program is started. Otherwise the system's own box could hold the child until someone
// answers it.
TEST_P(ProgramRefusesToStart, AndShowsNoWindow)
{
    if (GetParam().windowsLoaderOnly && RunningUnderWine())
        GTEST_SKIP() << "Wine's loader starts a program whose import is missing from a DLL; Windows refuses";
    // No system error box for the missing library in an unattended run.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // An empty name stands for no library and is passed on as an empty path, which StagedProgram
    // takes as a sign to copy nothing.
    const std::string library =
        *GetParam().library ? process::ExecutableDir() + "\\..\\" + GetParam().library : std::string();
    const std::string exe = StagedProgram(GetParam().label, library);
    Program program(exe, kNoLibraryOnPath);
    // Starting succeeds even with the library missing, because imports are resolved inside the new
    // process. The failure shows only in its exit status.
    ASSERT_TRUE(program.Started());
    bool windowSeen = true;
    const DWORD status = program.WaitForExit(windowSeen);
    EXPECT_FALSE(windowSeen);
    // Both sides are compared as numbers; std::hex only makes the status in a failure message easy
    // to compare with the codes below.
    EXPECT_EQ(status, GetParam().status) << std::hex << status;
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, ProgramRefusesToStart,
    testing::Values(MissingLibrary{"NoLibrary", "", 0xC0000135u /* STATUS_DLL_NOT_FOUND */, false},
                    MissingLibrary{"LibraryLackingAFunction", "incomplete\\TRESKO.dll",
                                   0xC0000139u /* STATUS_ENTRYPOINT_NOT_FOUND */, true}),
    [](const testing::TestParamInfo<MissingLibrary>& info) { return std::string(info.param.label); });

// --- start-up in real use ----------------------------------------------------------

namespace {

// A rectangle from 89,0 to 305,257 becomes "89,0 216x257": the position, then width and height. As
// text, a mismatch can be read directly in the test output.
std::string Describe(const RECT& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
           std::to_string(r.bottom - r.top);
}

// The window the user is working in: a plain window of this process, in
// the foreground with the focus.
class UsersWindow {
public:
    UsersWindow()
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"UsersWindow";
        RegisterClassW(&wc);
        window = CreateWindowExW(0, L"UsersWindow", L"The user's window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                                 300, 200, nullptr, nullptr, wc.hInstance, nullptr);
        // Windows may refuse the foreground to a process, and the result is not checked here. The
        // test that uses this window asserts it before going on.
        SetForegroundWindow(window);
        SetFocus(window);
        // Gives the activation messages time to arrive and be handled before the test looks at the
        // foreground window.
        Pump(200);
    }
    ~UsersWindow() { DestroyWindow(window); }
    // A copy would destroy the same window twice.
    UsersWindow(const UsersWindow&) = delete;
    UsersWindow& operator=(const UsersWindow&) = delete;

    // The window belongs to the test's own thread, so while the test waits it must keep handling
    // messages, or the window would stop responding and activation changes would not be processed.
    // A plain Sleep will not do.
    static void Pump(int ms)
    {
        const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(ms);
        while (GetTickCount64() < deadline) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&msg);
            // Sleeps for up to 10 ms but wakes as soon as a message arrives, so the loop neither
            // spins nor lags.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
    }

    HWND window = nullptr;
};

// The controls' places, as the stored layout gives them at 96 pixels per inch.
std::vector<std::string> ControlPlaces(const Program& program)
{
    // Measured within the parent and not on the screen, so the values stay the same wherever the
    // main window stands.
    return {Describe(probe::RectInParent(probe::FindDescendant(program.window, L"TPanel"))),
            Describe(probe::RectInParent(program.button)), Describe(probe::RectInParent(program.logBox))};
}
// The panel is 89 wide and the log box starts at 89 with the same height of 257, so the two lie
// side by side without a gap. The button's place is relative to the panel.
const std::vector<std::string> kStoredPlaces = {"0,0 89x257", "8,8 73x25", "89,0 216x257"};

}  // namespace

TEST(Program, StartedMinimisedItLeavesTheUsersWindowActiveAndRestoresAsItWas)
{
    UsersWindow user;
    // Without this the later checks would prove nothing, as there would be no foreground to take
    // away.
    ASSERT_EQ(GetForegroundWindow(), user.window) << "the test's own window must be in the foreground first";

    Program program(process::Sibling("StreamTest"), {{"TRESKO_SIM", ""}}, SW_SHOWMINNOACTIVE);
    ASSERT_TRUE(program.WaitForWindow());
    // Waits until the program has finished starting and is idle; the pumping after it leaves time
    // for a late activation to show up.
    WaitForInputIdle(program.Process(), 5000);
    UsersWindow::Pump(300);

    EXPECT_TRUE(IsIconic(program.window));
    EXPECT_EQ(GetForegroundWindow(), user.window) << "the program took the foreground";
    // GetFocus reports on the calling thread, which is the one that owns the user's window.
    EXPECT_EQ(GetFocus(), user.window) << "the program took the focus";
    EXPECT_EQ(program.Gui().hwndActive, nullptr) << "the program activated itself";
    // A minimised window has next to no client area. Controls fitted to that would have lost their
    // stored sizes.
    EXPECT_EQ(ControlPlaces(program), kStoredPlaces) << "minimising laid the controls out again";

    // The same command as Restore in the window's system menu. It is posted, so the loop below
    // waits for it to take effect.
    PostMessageW(program.window, WM_SYSCOMMAND, SC_RESTORE, 0);
    const ULONGLONG deadline = GetTickCount64() + 5000;
    while (IsIconic(program.window) && GetTickCount64() < deadline)
        UsersWindow::Pump(20);
    // The test hands over the foreground itself, so that the focus check below looks at an active
    // window.
    SetForegroundWindow(program.window);
    UsersWindow::Pump(300);
    ASSERT_FALSE(IsIconic(program.window));
    EXPECT_EQ(ControlPlaces(program), kStoredPlaces);
    EXPECT_EQ(program.Gui().hwndFocus, program.button);

    PostMessageW(program.window, WM_CLOSE, 0, 0);
    bool windowSeen = false;
    EXPECT_EQ(program.WaitForExit(windowSeen), 0u);
}

struct StartupFault {
    const char* label;
    std::string fault;  ///< what the test build of the program makes fail
    std::wstring text;  ///< what the error box says
    friend void PrintTo(const StartupFault& f, std::ostream* os) { *os << f.label; }
};

class StartupFailure : public testing::TestWithParam<StartupFault> {};

// startup_fault is the program's own entry with one failure injected.
TEST_P(StartupFailure, ShowsTheErrorBoxThenEndsWithAFailureStatus)
{
    // The variable tells the test build which window's creation is to fail, or where memory is to
    // run out.
    Program program(process::Sibling("startup_fault"), {{"TRESKO_SIM", ""}, {"STREAMTEST_FAULT", GetParam().fault}});
    ASSERT_TRUE(program.Started());
    const HWND box = probe::WaitForMessageBox(program.ThreadId(), 15000);
    ASSERT_NE(box, nullptr) << "no error box appeared";
    const probe::MessageBoxView seen = probe::Inspect(box);
    EXPECT_EQ(seen.caption, L"startup_fault") << "titled with the program file's name";
    EXPECT_EQ(seen.text, GetParam().text);
    EXPECT_TRUE(seen.stopIcon);
    EXPECT_EQ(seen.buttons, WLines{L"OK"});
    // Checked while the box is still open, so a main window standing behind it would be found.
    EXPECT_EQ(probe::FindTopWindow(program.ProcessId(), L"TForm1"), nullptr) << "no main window is shown";

    PostMessageW(box, WM_COMMAND, IDOK, 0);
    bool windowSeen = true;
    const DWORD status = program.WaitForExit(windowSeen);
    // STILL_ACTIVE is not zero, so a program that hung would pass the next check; it has to be
    // excluded by itself.
    EXPECT_NE(status, STILL_ACTIVE) << "the program did not end";
    EXPECT_NE(status, 0u);
    EXPECT_FALSE(windowSeen);
}

// The messages say BUTTON and EDIT where the faults say Button and Edit; Windows does not
// distinguish case in class names. The last two cases both fail at the log box but expect
// different texts, which keeps running out of memory apart from a refused window.
INSTANTIATE_TEST_SUITE_P(
    Faults, StartupFailure,
    testing::Values(StartupFault{"MainWindow", "window:TForm1", L"Cannot create a window of class TForm1."},
                    StartupFault{"Panel", "window:TPanel", L"Cannot create a window of class TPanel."},
                    StartupFault{"Button", "window:Button", L"Cannot create a window of class BUTTON."},
                    StartupFault{"LogBox", "window:Edit", L"Cannot create a window of class EDIT."},
                    StartupFault{"OutOfMemory", "memory:Edit", L"Out of memory."}),
    [](const testing::TestParamInfo<StartupFault>& info) { return std::string(info.param.label); });

// A thread the driver started faults: nothing of the driver can be trusted
// any more. The window says what happened in its error box, then the
// program ends with status 4.
TEST(ProgramWithADriverWhoseThreadFaults, SaysWhatHappenedThenEnds)
{
    const std::string standIn = process::ExecutableDir() + "\\..\\standin";
    Program program(process::Sibling("StreamTest"), {{"STANDIN_DRIVER", "thread-fault"},
                                                     {"PATH", standIn + ";C:\\windows\\system32;C:\\windows"},
                                                     {"WINEPATH", ""},
                                                     {"TRESKO_SIM", ""}});
    ASSERT_TRUE(program.WaitForWindow());
    // Posted, because the press ends in an error box and a sent click would keep the test waiting
    // behind it.
    PostMessageW(program.button, BM_CLICK, 0, 0);
    HWND box = nullptr;
    // Searches by process and not by the first thread, so a box put up by a different thread is
    // found as well. The pause sits in the loop's last clause and is followed by a fresh look at
    // box and deadline.
    for (const ULONGLONG deadline = GetTickCount64() + 15000; !box && GetTickCount64() < deadline; Sleep(20))
        box = probe::FindTopWindow(program.ProcessId(), L"#32770");
    ASSERT_NE(box, nullptr) << "no error box appeared";
    const probe::MessageBoxView seen = probe::Inspect(box);
    EXPECT_EQ(seen.caption, L"StreamTest");
    EXPECT_TRUE(seen.stopIcon);
    EXPECT_EQ(seen.buttons, WLines{L"OK"});
    // The text gives a thread number in place of the "during" and call name seen in the other
    // fault test, since the fault did not happen inside a call made by the pass.
    const std::wregex expected(L"Access violation at address [0-9A-F]{16} in module 'TRESKO\\.dll' on a thread of the "
                               L"library's own \\(thread [0-9]+\\)\\. Write of address 0000000000000008\\.");
    EXPECT_TRUE(std::regex_match(seen.text, expected)) << probe::Narrow(seen.text);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    bool windowSeen = false;
    // No WM_CLOSE is posted here: once the box is dismissed the program has to end by itself, with
    // status 4.
    EXPECT_EQ(program.WaitForExit(windowSeen), 4u);
}
