/*
 * Plays the TRESKO library inside the test process: the table's plain functions find the live
 * FakeLibrary through one global pointer, which its constructor sets and its destructor clears.
 * Every function goes through Answer, which records the call, runs the test's hook and returns the
 * configured code. A FakeLibrary must therefore be alive whenever the table is called, and tests
 * read the recorded calls back from it afterwards.
 */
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

// Records a call whose details fill sets; then runs the test's hook, which
// may call the library again, and gives back the answer.
template <typename Fill>
std::uint32_t Answer(const char* operation, std::uint32_t index, Fill fill, std::uint32_t answer)
{
    Call call;
    call.operation = operation;
    call.index = index;
    fill(call);
    // A copy is stored and the hook gets the local one: a nested call from the hook may grow the
    // vector and would leave a reference into it dangling.
    Active().calls.push_back(call);
    if (Active().during)
        Active().during(call);
    // The caller read this value before the hook ran, so a hook that changes the answers affects
    // later calls, not this one.
    return answer;
}

std::uint32_t ResolveDeviceIndex(std::uint32_t selector)
{
    return Answer("ResolveDeviceIndex", 0, [&](Call& c) { c.selector = selector; }, Active().answers.index);
}

std::uint32_t QueryDeviceInfo(std::uint32_t index, std::uint32_t* productId, std::uint32_t* nameSize, char* name,
                              void* reserved1, void* reserved2)
{
    const Answers& a = Active().answers;
    // The size is both input and output, so the capacity is saved before the answer overwrites it;
    // fill runs only after that.
    const std::uint32_t capacity = *nameSize;
    const auto fill = [&](Call& c) {
        c.nameCapacity = capacity;
        c.reservedNull = reserved1 == nullptr && reserved2 == nullptr;
    };
    // On an error code the outputs stay untouched.
    if (a.queryCode != 0)
        return Answer("QueryDeviceInfo", index, fill, a.queryCode);
    // The copy stops at the capacity and adds no terminator, but the reported size is not cut: a
    // 300-byte name with room for 260 writes 260 and reports 300.
    std::memcpy(name, a.name.data(), std::min<std::size_t>(a.name.size(), capacity));
    *productId = a.productId;
    *nameSize = a.nameSize.value_or(static_cast<std::uint32_t>(a.name.size()));
    return Answer("QueryDeviceInfo", index, fill, 0);
}

std::uint32_t DIO_ConfigureEx(std::uint32_t index, std::uint8_t* settingA, std::uint8_t* block, std::uint8_t* settingB)
{
    return Answer("DIO_ConfigureEx", index,
                  [&](Call& c) {
                      c.settingA = *settingA;
                      std::copy(block, block + 4, c.block.begin());
                      c.settingB = *settingB;
                  },
                  Active().answers.configureCode);
}

std::uint32_t DIO_StreamSetClocks(std::uint32_t index, double* first, double* second)
{
    return Answer("DIO_StreamSetClocks", index,
                  [&](Call& c) {
                      c.firstClock = *first;
                      c.secondClock = *second;
                  },
                  Active().answers.clocksCode);
}

std::uint32_t DIO_StreamOpen(std::uint32_t index, std::uint32_t flag)
{
    return Answer("DIO_StreamOpen", index, [&](Call& c) { c.flag = flag; }, Active().answers.openCode);
}

std::uint32_t DIO_StreamFrame(std::uint32_t index, std::uint32_t count, std::uint16_t* samples, std::uint32_t* counter)
{
    return Answer("DIO_StreamFrame", index,
                  [&](Call& c) {
                      c.count = count;
                      c.frameCounter = *counter;
                      // The count is tested first, so a frame of another length is never read. The
                      // last sample, 65535, is the largest 16-bit value, so each can equal its
                      // position.
                      c.frameIsRamp = count == 65536;
                      for (std::uint32_t i = 0; c.frameIsRamp && i < count; ++i)
                          c.frameIsRamp = samples[i] == i;
                  },
                  Active().answers.frameCode);
}

std::uint32_t DIO_StreamClose(std::uint32_t index)
{
    return Answer("DIO_StreamClose", index, [](Call&) {}, Active().answers.closeCode);
}

// Each slot is filled by the function of the same name defined above.
const streamtest::DeviceLibrary kTable{
#define FAKE_SLOT(name) .name = name,
    TRESKO_FUNCTIONS(FAKE_SLOT)
#undef FAKE_SLOT
};

}  // namespace

FakeLibrary::FakeLibrary(Answers a) : answers(std::move(a))
{
    // Checked before the pointer is set: a constructor that throws runs no destructor, so the
    // first instance stays active.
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

// The reference points into calls, so it may dangle once another call is recorded.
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
