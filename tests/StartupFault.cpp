// Linked with the program's own entry to make one step of its start-up fail,
// as a test asks through STREAMTEST_FAULT:
//   window:CLASS   creating the first window of that class fails
//   memory:CLASS   memory runs out once a window of that class is created
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

wchar_t faultClass[64] = {};
bool failWindow = false;
std::atomic<bool> memoryGone{false};

LRESULT CALLBACK OnWindowCreation(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND) {
        wchar_t name[64] = {};
        GetClassNameW(reinterpret_cast<HWND>(wParam), name, 64);
        if (lstrcmpiW(name, faultClass) == 0) {
            // Once only: the error box has buttons of its own.
            faultClass[0] = L'\0';
            if (failWindow)
                return 1;  // the window is not created
            memoryGone = true;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

const bool installed = [] {
    const char* fault = std::getenv("STREAMTEST_FAULT");
    if (!fault)
        return false;
    const char* colon = std::strchr(fault, ':');
    if (!colon)
        return false;
    failWindow = std::strncmp(fault, "window", static_cast<std::size_t>(colon - fault)) == 0;
    MultiByteToWideChar(CP_ACP, 0, colon + 1, -1, faultClass, 63);
    return SetWindowsHookExW(WH_CBT, OnWindowCreation, nullptr, GetCurrentThreadId()) != nullptr;
}();

}  // namespace

void* operator new(std::size_t size)
{
    if (memoryGone)
        throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
