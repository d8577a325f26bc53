// What a run learns of the system, on POSIX systems (Linux's /proc for the
// processor).
#include "System.h"

#include "Files.h"
#include "SimulatedRefusal.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

namespace runner {

// The buffer starts zeroed and gethostname is given one byte less than it holds, so a name that
// fills it still ends in a null.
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
        // Only a line that begins with the key counts, and 12 is the key's length with its equals
        // sign. The quotes go only as a pair, so an unquoted value stays whole. Should the key
        // come twice, the last line wins.
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            name = line.substr(12);
            if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
                name = name.substr(1, name.size() - 2);
        }
    }
    utsname system{};
    // The separator is added only after a distribution's name: without the release file the result
    // is the kernel's part alone, such as "Linux 6.1.0".
    if (uname(&system) == 0)
        name += (name.empty() ? "" : ", ") + std::string(system.sysname) + " " + system.release;
    return name;
}

std::string CpuModel()
{
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);) {
        // The first processor's line answers for the whole machine. When nothing but blanks
        // follows the colon, substr gets the line's size and gives an empty string; given npos it
        // would throw.
        if (line.rfind("model name", 0) == 0) {
            const auto colon = line.find(':');
            if (colon != std::string::npos)
                return line.substr(line.find_first_not_of(" \t", colon + 1) == std::string::npos
                                       ? line.size()
                                       : line.find_first_not_of(" \t", colon + 1));
        }
    }
    return {};
}

std::optional<CpuTimes> ReadCpuTimes()
{
    // The first line sums every processor: user, nice, system, idle,
    // iowait, irq, softirq and steal, in clock ticks (guest time is
    // counted in user's already).
    std::ifstream stat("/proc/stat");
    std::string line;
    // The space after "cpu" tells the line of sums from those of single processors, such as
    // "cpu0".
    if (!std::getline(stat, line) || line.rfind("cpu ", 0) != 0)
        return std::nullopt;
    std::istringstream fields(line.substr(4));
    std::array<double, 8> ticks{};
    for (double& t : ticks) {
        // Fewer than eight numbers give no times at all, rather than a total with parts left out.
        if (!(fields >> t))
            return std::nullopt;
    }
    const double perSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
    rusage own{};
    if (perSecond <= 0 || getrusage(RUSAGE_SELF, &own) != 0)
        return std::nullopt;
    double total = 0;
    for (const double t : ticks)
        total += t;
    // Waiting for input or output counts as idle. With user 100, system 50, idle 800 and iowait 50
    // at 100 ticks a second, the total is 10 seconds and the busy time 1.5.
    const double idle = ticks[3] + ticks[4];
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return CpuTimes{(total - idle) / perSecond, total / perSecond, seconds(own.ru_utime) + seconds(own.ru_stime)};
}

std::string FileVersionOf(const std::string&)
{
    return {};
}

// Each step runs only if the ones before it succeeded, and sha256 is written only at the end, so a
// failure leaves the caller's text as it was. The file goes through the digest piece by piece and
// is not gathered in memory here.
bool HashFile(const std::string& utf8Path, std::string& sha256, std::uint64_t& size)
{
    // A digest needs nothing of the system's OpenSSL configuration, which
    // may load modules of its own (and keep what they made until the
    // program's end): it is left unread.
    static const bool initialised = OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1;
    // The library is initialised once per process and the outcome kept: if that failed, later
    // calls fail too.
    if (!initialised)
        return false;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    std::array<unsigned char, 32> digest{};
    unsigned length = 0;
    bool done = context && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
    done = done && ReadInPieces(utf8Path, size, [&](const unsigned char* bytes, std::size_t n) {
        return EVP_DigestUpdate(context.get(), bytes, n) == 1;
    });
    done = done && EVP_DigestFinal_ex(context.get(), digest.data(), &length) == 1 && length == digest.size();
    if (done)
        sha256 = HexOf(digest.data(), digest.size());
    return done;
}

std::string FullPath(const std::string& utf8Path)
{
    char resolved[PATH_MAX];
    // realpath fails for a file that does not exist; the path then comes back as given, as an
    // empty one does. The buffer has the PATH_MAX bytes that realpath may fill.
    return !utf8Path.empty() && realpath(utf8Path.c_str(), resolved) ? std::string(resolved) : utf8Path;
}

void ForgetScenarioRefusal()
{
    unsetenv(tresko_sim::kRefusedVariable);
}

std::optional<std::string> ScenarioRefusal()
{
    // The text is copied, since getenv's pointer may not outlast a change to the environment. A
    // variable set to nothing still counts as a refusal, with an empty reason.
    const char* why = std::getenv(tresko_sim::kRefusedVariable);
    return why ? std::optional<std::string>(why) : std::nullopt;
}

}  // namespace runner
