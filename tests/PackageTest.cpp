// The Windows zip as a user meets it, unzipped into a fresh folder (given in
// STREAMTEST_PACKAGE as a path of this machine's file system), with no
// simulated library on the search path but what its scripts put there.
#include "Process.h"
#include "WindowProbe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

// Turns the Unix path in the variable into one that Windows calls accept: /tmp/pkg becomes
// Z:\tmp\pkg. With the variable unset the result is empty, which the fixture takes as the sign to
// skip.
std::string PackageDir()
{
    const char* dir = std::getenv("STREAMTEST_PACKAGE");
    if (!dir)
        return {};
    // Wine shows the Unix root as drive Z:.
    std::string path = std::string("Z:") + dir;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// Windows file names ignore case, so both sides of a path comparison go through here first.
std::wstring Lower(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return static_cast<wchar_t>(towlower(c)); });
    return text;
}

// The main window of a StreamTest.exe started from the given file, whoever
// started it.
HWND FindWindowOfProgram(const std::wstring& exe, DWORD& processId, int timeoutMs = 15000)
{
    // Carries the wanted path into the callback and the result back out through the LPARAM, since
    // a lambda used as a Windows callback cannot capture anything.
    struct Search {
        std::wstring exe;
        HWND found;
        DWORD processId;
    } search{Lower(exe), nullptr, 0};
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
    // Polls because the program may not have shown its window yet. If time runs out, the window
    // stays null and the process ID 0.
    while (!search.found && GetTickCount64() < deadline) {
        EnumWindows(
            [](HWND window, LPARAM lParam) -> BOOL {
                auto* s = reinterpret_cast<Search*>(lParam);
                DWORD pid = 0;
                GetWindowThreadProcessId(window, &pid);
                // Returning TRUE moves on to the next top-level window; these cheap checks come
                // before a process is opened.
                if (probe::ClassName(window) != L"TForm1" || !IsWindowVisible(window))
                    return TRUE;
                const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
                wchar_t image[MAX_PATH * 2] = {};
                DWORD size = MAX_PATH * 2;
                const bool named = process && QueryFullProcessImageNameW(process, 0, image, &size);
                if (process)
                    CloseHandle(process);
                // The full image path must match, so a copy of the program running from another
                // folder is passed over.
                if (!named || Lower(image) != s->exe)
                    return TRUE;
                // Both controls must exist already, because the caller uses them as soon as it has
                // the window.
                if (!probe::FindDescendant(window, L"Button", L"Test") || !probe::FindDescendant(window, L"Edit"))
                    return TRUE;
                s->found = window;
                s->processId = pid;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        Sleep(50);
    }
    processId = search.processId;
    return search.found;
}

class Package : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running.
        if (dir.empty())
            GTEST_SKIP() << "STREAMTEST_PACKAGE names no unzipped package";
    }
    const std::string dir = PackageDir();
};

}  // namespace

TEST_F(Package, HoldsNoLibraryBesideTheProgramsWhichThenDoNotStart)
{
    EXPECT_EQ(GetFileAttributesW(probe::Wide(dir + "\\TRESKO.dll").c_str()), INVALID_FILE_ATTRIBUTES);
    // No error box for the missing library in an unattended run.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // PATH holds only the system folders, so a TRESKO.dll elsewhere on this machine's path cannot
    // let the program start. The child inherits the error mode set above.
    const process::Result r = process::Run(dir + "\\stream-test.exe", {}, {{"PATH", "C:\\windows\\system32;C:\\windows"}});
    EXPECT_EQ(static_cast<DWORD>(r.exitCode), 0xC0000135u) << "STATUS_DLL_NOT_FOUND";
    EXPECT_EQ(r.out, "");
}

TEST_F(Package, TheTryScriptStartsTheWindowWithTheSimulatedBoard)
{
    // The command starts with call and not with a quote, since cmd /c may otherwise strip the
    // outer quotes that hold the path with spaces together.
    const process::Result script = process::RunCommandLine(
        "C:\\windows\\system32\\cmd.exe",
        "cmd.exe /c call \"" + dir + "\\simulated\\Try StreamTest with the simulated board.cmd\"");
    EXPECT_EQ(script.exitCode, 0) << script.out << script.err;

    DWORD processId = 0;
    const HWND window = FindWindowOfProgram(probe::Wide(dir + "\\StreamTest.exe"), processId);
    ASSERT_NE(window, nullptr) << "no StreamTest window from the unzipped folder appeared";
    const HWND button = probe::FindDescendant(window, L"Button", L"Test");
    const HWND logBox = probe::FindDescendant(window, L"Edit");
    // SendMessage returns only when the window has handled the click, so the log is read straight
    // afterwards without waiting.
    SendMessageW(button, BM_CLICK, 0, 0);
    const std::vector<std::wstring> lines = probe::Lines(logBox);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], L"OK: [0] = 800E: PX-4471 (simulated)");
    EXPECT_EQ(lines.size(), 15u);

    // Opened before the close is posted, so the handle still refers to this process even if it
    // exits at once.
    const HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, processId);
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(WaitForSingleObject(process, 10000), WAIT_OBJECT_0) << "the window did not close";
    CloseHandle(process);
}

TEST_F(Package, TheConsoleScriptRunsStreamTestAgainstTheSimulatedBoard)
{
    // The count goes to the script, so three passes in the summary also show that it hands its
    // arguments on to the program.
    const process::Result r = process::RunCommandLine(
        "C:\\windows\\system32\\cmd.exe",
        "cmd.exe /c call \"" + dir + "\\simulated\\stream-test with the simulated board.cmd\" --count 3");
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("OK: [0] = 800E: PX-4471 (simulated)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("--- 3 passes: 3 OK, 0 failed ---"), std::string::npos) << r.out;
}
