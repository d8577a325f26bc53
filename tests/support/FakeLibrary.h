// An in-process stand-in for the TRESKO library that answers as configured
// and records every call with the arguments it saw.
#pragma once

#include "DeviceLibrary.h"
#include "Log.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fake {

struct Call {
    std::string operation;
    std::uint32_t index = 0;
    // ResolveDeviceIndex
    std::uint32_t selector = 0;
    // QueryDeviceInfo
    std::uint32_t nameCapacity = 0;
    bool reservedNull = false;
    // DIO_ConfigureEx
    std::uint8_t settingA = 0;
    std::array<std::uint8_t, 4> block{};
    std::uint8_t settingB = 0;
    // DIO_StreamSetClocks
    double firstClock = -1.0;
    double secondClock = -1.0;
    // DIO_StreamOpen
    std::uint32_t flag = 0;
    // DIO_StreamFrame
    std::uint32_t count = 0;
    bool frameIsRamp = false;
    std::uint32_t frameCounter = 0;
};

/// Answers of the fake library; the defaults are one working board of the
/// expected model at index 0.
struct Answers {
    std::uint32_t index = 0;
    std::uint32_t queryCode = 0;
    std::uint32_t productId = 0x800E;
    std::string name = "PX-4471";
    /// The name size to report; by default the name's length.
    std::optional<std::uint32_t> nameSize = std::nullopt;
    std::uint32_t configureCode = 0;
    std::uint32_t clocksCode = 0;
    std::uint32_t openCode = 0;
    std::uint32_t frameCode = 0;
    std::uint32_t closeCode = 0;
};

/// One fake library at a time is active: the function table carries no
/// context, so it reaches the active instance through a global.
class FakeLibrary {
public:
    explicit FakeLibrary(Answers answers = {});
    ~FakeLibrary();
    FakeLibrary(const FakeLibrary&) = delete;
    FakeLibrary& operator=(const FakeLibrary&) = delete;

    const streamtest::DeviceLibrary& Table() const;
    Answers answers;
    std::vector<Call> calls;
    /// Runs inside every call, after it is recorded and before it answers:
    /// what a test sees from there is what the caller left while waiting.
    std::function<void(const Call&)> during;

    /// The operations called, in order.
    std::vector<std::string> Operations() const;
    /// The first call of an operation; fails the test when there is none.
    const Call& First(const std::string& operation) const;
};

/// A Log that keeps its lines as UTF-8, for readable assertions.
class RecordingLog final : public streamtest::Log {
public:
    void Clear() override;
    void Append(std::u16string_view line) override;
    std::vector<std::string> lines;
};

}  // namespace fake
