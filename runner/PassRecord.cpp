#include "PassRecord.h"

#include <cstdio>

namespace runner {

using streamtest::LibraryCall;
using streamtest::PassOutcome;

std::string ProductIdText(std::uint32_t productId)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(productId));
    return text;
}

std::vector<Failure> PassRecord::Failures() const
{
    std::vector<Failure> failures;
    const auto name = [](LibraryCall call) { return std::string(streamtest::LibraryCallName(call)); };
    const CallRecord& resolve = Call(LibraryCall::ResolveDeviceIndex);
    if (outcome == PassOutcome::NoDevice) {
        failures.push_back({name(LibraryCall::ResolveDeviceIndex), resolve.result,
                            "no board (" + std::to_string(resolve.result) + ")"});
        return failures;
    }
    if (outcome == PassOutcome::WrongModel && board) {
        failures.push_back({name(LibraryCall::QueryDeviceInfo), board->productId, "product ID " + ProductIdText(board->productId)});
        return failures;
    }
    // The calls whose results the log reports (the configuration's is not).
    for (const LibraryCall call : {LibraryCall::QueryDeviceInfo, LibraryCall::StreamSetClocks, LibraryCall::StreamOpen,
                                   LibraryCall::StreamFrame, LibraryCall::StreamClose}) {
        const CallRecord& made = Call(call);
        if (made.made && made.result != 0)
            failures.push_back({name(call), made.result, "Error " + std::to_string(made.result) + "."});
    }
    if (!outcome)
        failures.push_back({"frame", 0, "out of memory"});
    return failures;
}

std::optional<double> PassRecord::FrameMegabytesPerSecond() const
{
    const CallRecord& frame = Call(LibraryCall::StreamFrame);
    if (!frame.made || frame.result != 0 || frame.time.count() <= 0)
        return std::nullopt;
    const double bytes = streamtest::kFrameSamples * 2.0;
    return bytes / std::chrono::duration<double>(frame.time).count() / 1e6;
}

void PassRecorder::CallStarting(LibraryCall)
{
    callStart_ = std::chrono::steady_clock::now();
}

void PassRecorder::CallEnded(LibraryCall call, std::uint32_t result)
{
    CallRecord& record = record_.calls[static_cast<std::size_t>(call)];
    record.time = std::chrono::steady_clock::now() - callStart_;
    record.made = true;
    record.result = result;
}

void PassRecorder::BoardIdentified(std::uint32_t index, std::uint32_t productId, std::u16string_view name)
{
    record_.board = BoardIdentity{index, productId, std::u16string(name)};
}

}  // namespace runner
