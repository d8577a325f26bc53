// What a run learns of the system, on Windows.
#include "System.h"

#include "Files.h"
#include "Printf.h"
#include "SimulatedRefusal.h"
#include "Text.h"
#include "TextWindows.h"

#include <windows.h>
#include <bcrypt.h>

#include <array>
#include <memory>

namespace runner {

namespace {

// A FILETIME counts steps of 100 nanoseconds in two 32-bit halves, ten million to the second. The
// high half is widened before the shift, or its bits would be lost: high 1 and low 0 make about
// 429.5 seconds.
double Seconds(const FILETIME& time)
{
    return static_cast<double>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime) / 1e7;
}

}  // namespace

std::string HostName()
{
    wchar_t name[256] = {};
    // Counted in characters, not bytes. On success the call sets it to the name's length without
    // the closing null, which is why the view below can use it as it is.
    DWORD size = 256;
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size))
        return {};
    return streamtest::WideToUtf8(std::wstring_view(name, size));
}

// The version Windows itself reports, whatever the program's manifest says,
// and Wine's, under Wine.
std::string SystemName()
{
    // ntdll is loaded in every Windows process, so its handle is only looked up, and there is
    // nothing to free.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    using WineVersion = const char*(CDECL*)();
    std::string name = "Windows";
    OSVERSIONINFOW info{};
    // The structure's size must be set before the call, which tells by it which form of the
    // structure it was given.
    info.dwOSVersionInfoSize = sizeof info;
    if (const auto get = reinterpret_cast<GetVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
        get && get(&info) == 0) {
        name += streamtest::Printf(" %lu.%lu (build %lu)", info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber);
    }
    // Only Wine's ntdll exports this function; elsewhere the lookup gives null and the name stays
    // as it is.
    if (const auto wine = reinterpret_cast<WineVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version"))))
        name += std::string(" under Wine ") + wine();
    return name;
}

std::string CpuModel()
{
    wchar_t name[256] = {};
    // Counted in bytes here, unlike the size in HostName. RegGetValueW makes sure that the text
    // ends in a null, so the view below can find its end.
    DWORD size = sizeof name;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0",
                     L"ProcessorNameString", RRF_RT_REG_SZ, nullptr, name, &size) != ERROR_SUCCESS)
        return {};
    std::wstring_view text(name);
    while (!text.empty() && text.front() == L' ')
        text.remove_prefix(1);
    return streamtest::WideToUtf8(text);
}

std::optional<CpuTimes> ReadCpuTimes()
{
    // The kernel's time includes the idle time.
    FILETIME idle{}, kernel{}, user{}, created{}, exited{}, ownKernel{}, ownUser{};
    if (!GetSystemTimes(&idle, &kernel, &user) ||
        !GetProcessTimes(GetCurrentProcess(), &created, &exited, &ownKernel, &ownUser))
        return std::nullopt;
    // Idle time must come off once, and only from the busy part: with idle 80, kernel 90 and user
    // 10, the total is 100 and the busy time 20.
    const double total = Seconds(kernel) + Seconds(user);
    return CpuTimes{total - Seconds(idle), total, Seconds(ownKernel) + Seconds(ownUser)};
}

std::string FileVersionOf(const std::string& utf8Path)
{
    const std::wstring path = streamtest::Utf8ToWide(utf8Path);
    DWORD unused = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &unused);
    if (size == 0)
        return {};
    std::string block(size, '\0');
    // VerQueryValueW points this into block and allocates nothing, so block must live until the
    // numbers have been read.
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data()) ||
        !VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info)
        return {};
    return streamtest::Printf("%lu.%lu.%lu.%lu", info->dwFileVersionMS >> 16, info->dwFileVersionMS & 0xFFFF,
                              info->dwFileVersionLS >> 16, info->dwFileVersionLS & 0xFFFF);
}

// As on POSIX systems, the steps are chained through done and sha256 is written only on success.
bool HashFile(const std::string& utf8Path, std::string& sha256, std::uint64_t& size)
{
    struct CloseAlgorithm {
        void operator()(BCRYPT_ALG_HANDLE handle) const { BCryptCloseAlgorithmProvider(handle, 0); }
    };
    struct DestroyHash {
        void operator()(BCRYPT_HASH_HANDLE handle) const { BCryptDestroyHash(handle); }
    };
    BCRYPT_ALG_HANDLE opened = nullptr;
    BCRYPT_HASH_HANDLE created = nullptr;
    if (BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0)
        return false;
    // The owners are declared in this order so that the hash is destroyed before its algorithm is
    // closed. If creating the hash failed, its owner holds null and its deleter does not run.
    const std::unique_ptr<void, CloseAlgorithm> algorithm(opened);
    bool done = BCryptCreateHash(algorithm.get(), &created, nullptr, 0, nullptr, 0, 0) == 0;
    const std::unique_ptr<void, DestroyHash> hash(created);
    std::array<unsigned char, 32> digest{};
    done = done && ReadInPieces(utf8Path, size, [&](const unsigned char* bytes, std::size_t n) {
        // BCryptHashData takes a pointer to non-const bytes but only reads them, hence the cast.
        return BCryptHashData(hash.get(), const_cast<unsigned char*>(bytes), static_cast<ULONG>(n), 0) == 0;
    });
    done = done && BCryptFinishHash(hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0) == 0;
    if (done)
        sha256 = HexOf(digest.data(), digest.size());
    return done;
}

std::string FullPath(const std::string& utf8Path)
{
    return utf8Path;
}

void ForgetScenarioRefusal()
{
    // A null value removes the variable; an empty string would not do for that.
    SetEnvironmentVariableW(streamtest::Utf8ToWide(tresko_sim::kRefusedVariable).c_str(), nullptr);
}

std::optional<std::string> ScenarioRefusal()
{
    // The process's environment, where the library set it: the C runtime's
    // copy of it was made at start-up.
    const std::wstring name = streamtest::Utf8ToWide(tresko_sim::kRefusedVariable);
    // Asked without a buffer, the call gives the size needed with the closing null, so even an
    // empty value gives 1, and 0 means there is no variable.
    const DWORD size = GetEnvironmentVariableW(name.c_str(), nullptr, 0);
    if (size == 0)
        return std::nullopt;
    std::wstring why(size, L'\0');
    // This time the call returns the length without the null, and the resize drops the spare
    // character: a reason of three letters has size 4, then length 3.
    why.resize(GetEnvironmentVariableW(name.c_str(), why.data(), size));
    return streamtest::WideToUtf8(why);
}

}  // namespace runner
