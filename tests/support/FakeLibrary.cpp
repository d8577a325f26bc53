#include "FakeLibrary.h"

#include "Text.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace fake {

namespace {

FakeLibrary* active = nullptr;

FakeLibrary& Active()
{
    if (!active)
        throw std::logic_error("no FakeLibrary is active");
    return *active;
}

Call& Record(const char* operation, std::uint32_t index)
{
    Call call;
    call.operation = operation;
    call.index = index;
    Active().calls.push_back(call);
    return Active().calls.back();
}

std::uint32_t ResolveDeviceIndex(std::uint32_t selector)
{
    Record("ResolveDeviceIndex", 0).selector = selector;
    return Active().answers.index;
}

std::uint32_t QueryDeviceInfo(std::uint32_t index, std::uint32_t* productId, std::uint32_t* nameSize, char* name,
                              void* reserved1, void* reserved2)
{
    Call& call = Record("QueryDeviceInfo", index);
    call.nameCapacity = *nameSize;
    call.reservedNull = reserved1 == nullptr && reserved2 == nullptr;
    const Answers& a = Active().answers;
    if (a.queryCode != 0)
        return a.queryCode;
    std::memcpy(name, a.name.data(), std::min<std::size_t>(a.name.size(), *nameSize));
    *productId = a.productId;
    *nameSize = a.nameSize.value_or(static_cast<std::uint32_t>(a.name.size()));
    return 0;
}

std::uint32_t ConfigureEx(std::uint32_t index, std::uint8_t* settingA, std::uint8_t* block, std::uint8_t* settingB)
{
    Call& call = Record("DIO_ConfigureEx", index);
    call.settingA = *settingA;
    std::copy(block, block + 4, call.block.begin());
    call.settingB = *settingB;
    return Active().answers.configureCode;
}

std::uint32_t StreamSetClocks(std::uint32_t index, double* first, double* second)
{
    Call& call = Record("DIO_StreamSetClocks", index);
    call.firstClock = *first;
    call.secondClock = *second;
    return Active().answers.clocksCode;
}

std::uint32_t StreamOpen(std::uint32_t index, std::uint32_t flag)
{
    Record("DIO_StreamOpen", index).flag = flag;
    return Active().answers.openCode;
}

std::uint32_t StreamFrame(std::uint32_t index, std::uint32_t count, std::uint16_t* samples, std::uint32_t* counter)
{
    Call& call = Record("DIO_StreamFrame", index);
    call.count = count;
    call.frameCounter = *counter;
    call.frameIsRamp = count == 65536;
    for (std::uint32_t i = 0; call.frameIsRamp && i < count; ++i)
        call.frameIsRamp = samples[i] == i;
    return Active().answers.frameCode;
}

std::uint32_t StreamClose(std::uint32_t index)
{
    Record("DIO_StreamClose", index);
    return Active().answers.closeCode;
}

const streamtest::DeviceLibrary kTable{
    ResolveDeviceIndex, QueryDeviceInfo, ConfigureEx, StreamSetClocks, StreamOpen, StreamFrame, StreamClose,
};

}  // namespace

FakeLibrary::FakeLibrary(Answers a) : answers(std::move(a))
{
    if (active)
        throw std::logic_error("only one FakeLibrary may be active");
    active = this;
}

FakeLibrary::~FakeLibrary()
{
    active = nullptr;
}

const streamtest::DeviceLibrary& FakeLibrary::Table() const
{
    return kTable;
}

std::vector<std::string> FakeLibrary::Operations() const
{
    std::vector<std::string> names;
    for (const Call& call : calls)
        names.push_back(call.operation);
    return names;
}

const Call& FakeLibrary::First(const std::string& operation) const
{
    const auto it = std::find_if(calls.begin(), calls.end(), [&](const Call& c) { return c.operation == operation; });
    if (it == calls.end())
        throw std::logic_error(operation + " was not called");
    return *it;
}

void RecordingLog::Clear()
{
    lines.clear();
}

void RecordingLog::Append(std::u16string_view line)
{
    lines.push_back(streamtest::Utf16ToUtf8(line));
}

}  // namespace fake
