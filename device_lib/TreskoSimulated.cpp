// The seven TRESKO functions, answered by the process-wide simulated boards
// whose scenario comes from the TRESKO_SIM environment variable.
#include "SimulatedBoard.h"
#include "TRESKO.h"
#include "Text.h"
#include "SimulatedSystem.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#ifdef _WIN32
// Exports come from the module-definition file.
#define TRESKO_SIM_EXPORT
#elif defined(__GNUC__)
#define TRESKO_SIM_EXPORT __attribute__((visibility("default")))
#else
#define TRESKO_SIM_EXPORT
#endif

namespace {

using tresko_sim::AttachedBoards;
using tresko_sim::SimulatedBoards;
using tresko_sim::ReadScenarioText;


AttachedBoards LoadScenario()
{
    try {
        return AttachedBoards::Parse(ReadScenarioText());
    } catch (const std::exception& error) {
        // A mistyped scenario must neither look like a working board nor
        // like none attached: the program is told, and the window's log
        // shows why through the board's name.
        tresko_sim::TellRefusal(error.what());
        return AttachedBoards::Refusing(error.what());
    }
}

std::mutex boardMutex;

SimulatedBoards& Boards()
{
    static SimulatedBoards boards(LoadScenario());
    return boards;
}

// The context a faulty driver never got: null, read at run time so that no
// compiler can see the write below for what it is and replace it.
volatile std::uintptr_t missingContext = 0;
// Where the write lands in that context, as a driver's frame counter would.
constexpr std::uintptr_t kCounterOffset = 8;

// What a faulty driver does: a write to a field of a context it holds a null
// pointer to (an access violation at address 8, SIGSEGV elsewhere), or a
// wait that never ends.
[[noreturn]] void Misbehave(tresko_sim::Rule::Action action)
{
    if (action == tresko_sim::Rule::Action::Crash)
        *reinterpret_cast<volatile std::uint32_t*>(missingContext + kCounterOffset) = 0;
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

// Runs one call on the board; nothing may leave a C function as an
// exception. A call the scenario makes crash or hang does so once the board
// is released, as a driver's call may fault anywhere.
template <typename Call>
std::uint32_t OnBoard(std::uint32_t failure, Call call) noexcept
{
    tresko_sim::Rule::Action misbehaviour{};
    try {
        std::lock_guard<std::mutex> lock(boardMutex);
        return call(Boards());
    } catch (const tresko_sim::Misbehaviour& m) {
        misbehaviour = m.action;
    } catch (...) {
        return failure;
    }
    Misbehave(misbehaviour);
}

constexpr std::uint32_t kInternalFailure = 0xFFFFFFFFu;

}  // namespace

extern "C" {

TRESKO_SIM_EXPORT uint32_t ResolveDeviceIndex(uint32_t deviceSelector)
{
    return OnBoard(tresko_sim::kNoDevice, [&](SimulatedBoards& b) { return b.ResolveDeviceIndex(deviceSelector); });
}

TRESKO_SIM_EXPORT uint32_t QueryDeviceInfo(uint32_t deviceIndex, uint32_t* productId, uint32_t* nameSize,
                                           char* name, void* reserved1, void* reserved2)
{
    return OnBoard(kInternalFailure, [&](SimulatedBoards& b) {
        return b.QueryDeviceInfo(deviceIndex, productId, nameSize, name, reserved1, reserved2);
    });
}

TRESKO_SIM_EXPORT uint32_t DIO_ConfigureEx(uint32_t deviceIndex, uint8_t* settingA, uint8_t* block,
                                           uint8_t* settingB)
{
    return OnBoard(kInternalFailure,
                   [&](SimulatedBoards& b) { return b.ConfigureEx(deviceIndex, settingA, block, settingB); });
}

TRESKO_SIM_EXPORT uint32_t DIO_StreamSetClocks(uint32_t deviceIndex, double* firstClock, double* secondClock)
{
    return OnBoard(kInternalFailure,
                   [&](SimulatedBoards& b) { return b.StreamSetClocks(deviceIndex, firstClock, secondClock); });
}

TRESKO_SIM_EXPORT uint32_t DIO_StreamOpen(uint32_t deviceIndex, uint32_t flag)
{
    return OnBoard(kInternalFailure, [&](SimulatedBoards& b) { return b.StreamOpen(deviceIndex, flag); });
}

TRESKO_SIM_EXPORT uint32_t DIO_StreamFrame(uint32_t deviceIndex, uint32_t sampleCount, uint16_t* samples,
                                           uint32_t* frameCounter)
{
    return OnBoard(kInternalFailure, [&](SimulatedBoards& b) {
        return b.StreamFrame(deviceIndex, sampleCount, samples, frameCounter);
    });
}

TRESKO_SIM_EXPORT uint32_t DIO_StreamClose(uint32_t deviceIndex)
{
    return OnBoard(kInternalFailure, [&](SimulatedBoards& b) { return b.StreamClose(deviceIndex); });
}

}  // extern "C"
