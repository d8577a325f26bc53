#include "Setup.h"

#include "Files.h"
#include "LibraryGuard.h"
#include "Printf.h"
#include "Text.h"
#include "Version.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#endif

namespace runner {

namespace {

// Reads a file in pieces, handing each to add.
template <typename Add>
bool ReadPieces(const std::string& utf8Path, std::uint64_t& size, Add add)
{
    std::string error;
    UniqueFile file = OpenFile(utf8Path, "rb", error);
    if (!file)
        return false;
    size = 0;
    std::array<unsigned char, 65536> piece;
    for (std::size_t n; (n = std::fread(piece.data(), 1, piece.size(), file.get())) > 0;) {
        if (!add(piece.data(), n))
            return false;
        size += n;
    }
    return !std::ferror(file.get());
}

std::string Hex(const unsigned char* bytes, std::size_t size)
{
    std::string text;
    for (std::size_t i = 0; i < size; ++i)
        text += streamtest::Printf("%02x", bytes[i]);
    return text;
}

#ifdef _WIN32

std::string HostName()
{
    wchar_t name[256] = {};
    DWORD size = 256;
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size))
        return {};
    return streamtest::WideToUtf8(std::wstring_view(name, size));
}

// The version Windows itself reports, whatever the program's manifest says,
// and Wine's, under Wine.
std::string SystemName()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    using WineVersion = const char*(CDECL*)();
    std::string name = "Windows";
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (const auto get = reinterpret_cast<GetVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
        get && get(&info) == 0) {
        name += streamtest::Printf(" %lu.%lu (build %lu)", info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber);
    }
    if (const auto wine = reinterpret_cast<WineVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version"))))
        name += std::string(" under Wine ") + wine();
    return name;
}

#else

std::string HostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    return gethostname(name, sizeof name - 1) == 0 ? std::string(name) : std::string();
}

std::string SystemName()
{
    std::string name;
    std::ifstream release("/etc/os-release");
    for (std::string line; std::getline(release, line);) {
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            name = line.substr(12);
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
                name = name.substr(1, name.size() - 2);
        }
    }
    utsname system{};
    if (uname(&system) == 0)
        name += (name.empty() ? "" : ", ") + std::string(system.sysname) + " " + system.release;
    return name;
}

#endif

}  // namespace

#ifdef _WIN32

std::string FileVersionOf(const std::string& utf8Path)
{
    const std::wstring path = streamtest::Utf8ToWide(utf8Path);
    DWORD unused = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &unused);
    if (size == 0)
        return {};
    std::string block(size, '\0');
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data()) ||
        !VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info)
        return {};
    return streamtest::Printf("%lu.%lu.%lu.%lu", info->dwFileVersionMS >> 16, info->dwFileVersionMS & 0xFFFF,
                              info->dwFileVersionLS >> 16, info->dwFileVersionLS & 0xFFFF);
}

#else

std::string FileVersionOf(const std::string&)
{
    return {};
}

#endif

bool HashFile(const std::string& utf8Path, std::string& sha256, std::uint64_t& size)
{
#ifdef _WIN32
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
    const std::unique_ptr<void, CloseAlgorithm> algorithm(opened);
    bool done = BCryptCreateHash(algorithm.get(), &created, nullptr, 0, nullptr, 0, 0) == 0;
    const std::unique_ptr<void, DestroyHash> hash(created);
    std::array<unsigned char, 32> digest{};
    done = done && ReadPieces(utf8Path, size, [&](unsigned char* bytes, std::size_t n) {
        return BCryptHashData(hash.get(), bytes, static_cast<ULONG>(n), 0) == 0;
    });
    done = done && BCryptFinishHash(hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0) == 0;
#else
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::array<unsigned char, 32> digest{};
    unsigned length = 0;
    bool done = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
    done = done && ReadPieces(utf8Path, size, [&](unsigned char* bytes, std::size_t n) {
        return EVP_DigestUpdate(context.get(), bytes, n) == 1;
    });
    done = done && EVP_DigestFinal_ex(context.get(), digest.data(), &length) == 1 && length == digest.size();
#endif
    if (done)
        sha256 = Hex(digest.data(), digest.size());
    return done;
}

Setup ThisSetup(const streamtest::DeviceLibrary& library)
{
    Setup setup;
    setup.version = streamtest::kVersion;
    setup.commit = streamtest::kCommit;
    setup.host = HostName();
    setup.system = SystemName();
    std::string path = library_guard::LibraryFile(library);
#ifndef _WIN32
    if (char resolved[PATH_MAX]; !path.empty() && realpath(path.c_str(), resolved))
        path = resolved;
#endif
    DriverFacts driver;
    if (!path.empty() && HashFile(path, driver.sha256, driver.size)) {
        driver.path = path;
        driver.fileVersion = FileVersionOf(path);
        setup.driver = driver;
    }
    return setup;
}

}  // namespace runner
