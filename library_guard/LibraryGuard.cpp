#include "LibraryGuard.h"

#include "GuardPlatform.h"
#include "Printf.h"

#include <atomic>
#include <cinttypes>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace library_guard {

namespace {

std::string Hex16(std::uint64_t value)
{
    return streamtest::Printf("%016" PRIX64, value);
}

std::string LowerFirst(std::string text)
{
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

std::string Where(const LibraryFault::Details& d)
{
    return d.module + streamtest::Printf("+0x%" PRIx64, d.offset);
}

std::string When(const LibraryFault::Details& d)
{
    if (d.thread) {
        std::string text = streamtest::Printf(" on a thread of the library's own (thread %" PRIu64 ")", *d.thread);
        if (d.call)
            text += ", while " + std::string(tresko::Name(*d.call)) + " was under way";
        return text;
    }
    return d.call ? " during " + std::string(tresko::Name(*d.call)) : std::string();
}

// "C++ exception (E06D7363)", "Exception E0000001": the code once.
std::string Raised(const LibraryFault::Details& d)
{
    return d.fault + (d.fault.find(d.code) == std::string::npos ? " (" + d.code + ")" : "") + " raised by " + Where(d);
}

// When faultModule is set, the instruction lies outside the library: the text names that module
// first, then the library's frame as its caller.
std::string Sentence(const LibraryFault::Details& d)
{
    if (d.raised)
        return Raised(d) + When(d) + ".";
    std::string text = d.fault + " at address " + Hex16(d.address) + " in module '" +
                       (d.faultModule.empty() ? d.module : d.faultModule) + "'";
    if (!d.faultModule.empty())
        text += ", called by " + Where(d) + ",";
    text += When(d) + ".";
    if (d.access) {
        const char* what = *d.access == LibraryFault::Access::Read    ? " Read"
                           : *d.access == LibraryFault::Access::Write ? " Write"
                                                                      : " Execution";
        text += what + std::string(" of address ") + Hex16(d.accessAddress) + ".";
    }
    return text;
}

// The table the guarded functions call through.
const streamtest::DeviceLibrary* target = nullptr;

// The call under way, for a fault on a thread of the library's own: -1
// when none is.
std::atomic<int> callUnderWay{-1};

// A guarded stand-in for one slot of the table, calling the target's.
template <typename Signature>
struct GuardedSlot;

template <typename... Args>
struct GuardedSlot<std::uint32_t (*)(Args...)> {
    template <std::uint32_t (*streamtest::DeviceLibrary::*Slot)(Args...), tresko::Function Which>
    static std::uint32_t Call(Args... args)
    {
        auto call = [&] { return std::uint64_t{(target->*Slot)(args...)}; };
        struct Thunk {
            static std::uint64_t Run(void* context) { return (*static_cast<decltype(call)*>(context))(); }
        };
        // Plain stores: another thread reads the call at a moment that no
        // store is ordered with (a fault on a thread of the library's), so
        // a sequentially consistent store, an exchange of some 5 ns twice a
        // call, would tell it nothing fresher.
        struct UnderWay {
            UnderWay() { callUnderWay.store(static_cast<int>(tresko::Index(Which)), std::memory_order_release); }
            ~UnderWay() { callUnderWay.store(-1, std::memory_order_release); }
        } underWay;
        return platform::Call(Which, &Thunk::Run, &call);
    }
};

// Designated initializers must follow the order in which DeviceLibrary declares its fields, so
// TRESKO_FUNCTIONS has to list them in that order.
const streamtest::DeviceLibrary kGuarded{
#define LIBRARY_GUARD_SLOT(name) \
    .name = &GuardedSlot<decltype(streamtest::DeviceLibrary::name)>::Call<&streamtest::DeviceLibrary::name, \
                                                                          tresko::Function::name>,
    TRESKO_FUNCTIONS(LIBRARY_GUARD_SLOT)
#undef LIBRARY_GUARD_SLOT
};

}  // namespace

// The base is initialized first, so Sentence reads the details before they are moved from.
LibraryFault::LibraryFault(Details details) : std::runtime_error(Sentence(details)), details_(std::move(details)) {}

std::string LibraryFault::Brief() const
{
    const Details& d = details_;
    std::string text = d.raised ? Raised(d) : LowerFirst(d.fault) + " (" + d.code + ") at " + Where(d);
    if (d.thread)
        text += streamtest::Printf(" on thread %" PRIu64, *d.thread);
    return text;
}

const streamtest::DeviceLibrary& Guarded(const streamtest::DeviceLibrary& library)
{
    // Only the pointer is kept: the library's table must outlive the guarded one, and a later call
    // redirects the same kGuarded to another table.
    target = &library;
    platform::Arm(library);
    return kGuarded;
}

std::string LibraryFile(const streamtest::DeviceLibrary& library)
{
    return platform::LibraryFile(library);
}

namespace {

// The guard's own thread, waiting to tell of a fault on a thread of the
// library's; at the program's end it is woken and ends too.
class ThreadFaultWatcher {
public:
    void Tell(std::function<void(const LibraryFault&)> handler, TellingThread start)
    {
        const std::lock_guard lock(mutex_);
        told_ = std::move(handler);
        platform::WatchThreadFaults(static_cast<bool>(told_));
        if (start == TellingThread::StartsNow)
            StartWatching();
    }

    void Start()
    {
        const std::lock_guard lock(mutex_);
        StartWatching();
    }

    ~ThreadFaultWatcher()
    {
        if (thread_.joinable()) {
            platform::StopWaiting();
            thread_.join();
        }
    }

private:
    void StartWatching()
    {
        if (!thread_.joinable())
            thread_ = std::thread([this] { Watch(); });
    }

    void Watch()
    {
        std::optional<LibraryFault::Details> fault = platform::WaitForThreadFault();
        if (!fault)
            return;
        if (const int call = callUnderWay.load(std::memory_order_acquire); call >= 0)
            fault->call = tresko::kFunctions[static_cast<std::size_t>(call)];
        std::function<void(const LibraryFault&)> handler;
        {
            const std::lock_guard lock(mutex_);
            handler = told_;
        }
        if (handler)
            handler(LibraryFault(std::move(*fault)));
    }

    std::mutex mutex_;
    std::function<void(const LibraryFault&)> told_;
    std::thread thread_;
};

ThreadFaultWatcher& Watcher()
{
    static ThreadFaultWatcher watcher;
    return watcher;
}

}  // namespace

void OnLibraryThreadFault(std::function<void(const LibraryFault&)> handler, TellingThread start)
{
    Watcher().Tell(std::move(handler), start);
}

void StartTellingThreadFaults()
{
    Watcher().Start();
}

}  // namespace library_guard
