// Start-up: the time from starting a program to its window being shown,
// StreamTest.exe against the same window made the plain Win32 way (its own
// program, with the same manifest and the TRESKO import) and against a
// minimal program that shows one empty window, started in turn; with the
// files' sizes and peak working sets.
//   startup_bench [PROGRAM WINDOW_CLASS]   measures another program instead
#include "../BenchClock.h"
#include "WindowProbe.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Target {
    const wchar_t* label;
    std::wstring path;
    const wchar_t* windowClass;
    std::vector<double> startMs;
    SIZE_T peakWorkingSet = 0;
};

// Starts the program, waits for its window, then closes it.
bool StartOnce(Target& target)
{
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::wstring commandLine = L"\"" + target.path + L"\"";
    const double start = NowMs();
    if (!CreateProcessW(target.path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return false;
    HWND window = nullptr;
    while (!(window = probe::FindTopWindow(pi.dwProcessId, target.windowClass))) {
        if (WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0 || NowMs() - start > 30000.0)
            break;
        Sleep(1);
    }
    const double shown = NowMs();
    bool ok = window != nullptr;
    if (ok) {
        target.startMs.push_back(shown - start);
        Sleep(200);  // let start-up settle before reading the peak
        PROCESS_MEMORY_COUNTERS memory{};
        memory.cb = sizeof memory;
        if (GetProcessMemoryInfo(pi.hProcess, &memory, sizeof memory))
            target.peakWorkingSet = std::max(target.peakWorkingSet, memory.PeakWorkingSetSize);
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
    if (WaitForSingleObject(pi.hProcess, 10000) != WAIT_OBJECT_0)
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return ok;
}

std::wstring Beside(const wchar_t* name)
{
    std::wstring path(MAX_PATH, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), MAX_PATH));
    return path.substr(0, path.find_last_of(L"\\/") + 1) + name;
}

long long FileSize(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return -1;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    Target program{L"StreamTest.exe", Beside(L"StreamTest.exe"), L"TForm1", {}, 0};
    if (argc == 3)
        program = Target{argv[1], argv[1], argv[2], {}, 0};
    Target plain{L"PlainWindow.exe", Beside(L"PlainWindow.exe"), L"PlainForm", {}, 0};
    Target minimal{L"MinimalWindow.exe", Beside(L"MinimalWindow.exe"), L"MinimalWindow", {}, 0};
    Target* const targets[] = {&program, &plain, &minimal};

    // Start-up under Wine varies by a fifth from run to run: enough runs for
    // a steady median.
    constexpr int kRuns = 41;
    for (Target* t : targets) {  // warm the file cache for each
        StartOnce(*t);
        t->startMs.clear();
    }
    for (int i = 0; i < kRuns; ++i) {
        for (Target* t : targets) {
            if (!StartOnce(*t)) {
                std::fprintf(stderr, "%ls did not show its window\n", t->label);
                return 1;
            }
        }
    }

    for (const Target* t : targets) {
        std::printf("%-18ls start to window shown: median %.1f ms (min %.1f, max %.1f, %d runs); file %lld bytes; "
                    "peak working set %zu KiB\n",
                    t->label, Median(t->startMs), *std::min_element(t->startMs.begin(), t->startMs.end()),
                    *std::max_element(t->startMs.begin(), t->startMs.end()), kRuns, FileSize(t->path),
                    t->peakWorkingSet / 1024);
    }
    std::printf("start-up ratio %ls / plain Win32 window: %.3f (goal: at most 1.05)\n", program.label,
                Median(program.startMs) / Median(plain.startMs));
    std::printf("start-up ratio %ls / empty window: %.3f\n", program.label,
                Median(program.startMs) / Median(minimal.startMs));
    return 0;
}
