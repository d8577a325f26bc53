/*
 * Fills a pass's record while the pass runs, then judges the pass from it. The recorder stamps a
 * call's start, tells the watcher if there is one, and when the call ends files its time and
 * result under that function; the const methods read those entries afterwards. One start time
 * serves all calls, so a call must end before the next one starts.
 */
#include "PassRecord.h"

#include "FrameRate.h"

namespace runner {

using streamtest::PassOutcome;
using tresko::Function;

std::vector<Failure> PassRecord::Failures() const
{
    std::vector<Failure> failures;
    const auto name = [](Function call) { return std::string(tresko::Name(call)); };
    const CallRecord& resolve = Call(Function::ResolveDeviceIndex);
    // The resolve result is an index, so its value alone marks no failure; the outcome decides.
    if (outcome == PassOutcome::NoDevice) {
        failures.push_back({name(Function::ResolveDeviceIndex), resolve.result,
                            "no board (" + std::to_string(resolve.result) + ")"});
        return failures;
    }
    if (outcome == PassOutcome::WrongModel && board) {
        failures.push_back({name(Function::QueryDeviceInfo), board->productId,
                            "product ID " + streamtest::ProductIdText(board->productId)});
        return failures;
    }
    // The calls whose results the log reports (the configuration's is not).
    for (const Function call : {Function::QueryDeviceInfo, Function::DIO_StreamSetClocks, Function::DIO_StreamOpen,
                                Function::DIO_StreamFrame, Function::DIO_StreamClose}) {
        const CallRecord& made = Call(call);
        if (made.made && made.result != 0)
            failures.push_back({name(call), made.result, "Error " + std::to_string(made.result) + "."});
    }
    // With neither an outcome nor a crash, the frame's memory ran out; a crash adds no entry here.
    if (!outcome && !crash)
        failures.push_back({"frame", 0, "out of memory"});
    return failures;
}

const char* PassRecord::OutcomeText() const
{
    // Tested first, because a crashed pass has no outcome either and would read as out of memory.
    if (crash)
        return "crashed";
    if (!outcome)
        return "out of memory";
    switch (*outcome) {
    case PassOutcome::CompletedOk:
        return "ok";
    case PassOutcome::CompletedWithErrors:
        return "failed";
    case PassOutcome::NoDevice:
        return "no board";
    case PassOutcome::WrongModel:
        return "another model";
    }
    return "failed";
}

std::optional<double> PassRecord::FrameMegabytesPerSecond() const
{
    const CallRecord& frame = Call(Function::DIO_StreamFrame);
    if (!frame.made || frame.result != 0 || frame.time.count() <= 0)
        return std::nullopt;
    return runner::FrameMegabytesPerSecond(frame.time);
}

void PassRecorder::CallStarting(Function call)
{
    callStart_ = std::chrono::steady_clock::now();
    if (watcher_)
        watcher_->CallStarting(call, record_.number, callStart_);
}

void PassRecorder::CallEnded(Function call, std::uint32_t result)
{
    // Taken before the watcher is told, so that its work does not count in the call's time.
    const auto end = std::chrono::steady_clock::now();
    if (watcher_)
        watcher_->CallEnded();
    CallRecord& record = record_.calls[tresko::Index(call)];
    record.time = end - callStart_;
    // Set only here, so a call that never returns stays unmade and Failures skips it.
    record.made = true;
    record.result = result;
}

void PassRecorder::BoardIdentified(std::uint32_t index, std::uint32_t productId, std::u16string_view name)
{
    record_.board = BoardIdentity{index, productId, std::u16string(name)};
}

}  // namespace runner
