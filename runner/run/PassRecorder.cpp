/*
 * Turns what a pass tells of its calls, board and failures into one record with an outcome.
 * PassRecorder times the calls and gathers failures aside in failed_, and Finish settles at the
 * end which failures the record carries. When soFar_ is set, call starts, call ends and failures
 * are copied to it as they come; PassSoFar guards its own record with a lock and hands out copies,
 * so another thread can read a pass that has not finished.
 */
#include "PassRecorder.h"

#include "Text.h"

namespace runner {

using records::Outcome;
using streamtest::PassOutcome;
using tresko::Function;

namespace {

// A crash outranks whatever outcome was given. It has to be tested first, since a pass with no
// outcome otherwise counts as out of memory.
Outcome OutcomeOf(std::optional<PassOutcome> outcome, bool crashed)
{
    if (crashed)
        return Outcome::Crashed;
    if (!outcome)
        return Outcome::OutOfMemory;
    switch (*outcome) {
    case PassOutcome::CompletedOk:
        return Outcome::Ok;
    case PassOutcome::CompletedWithErrors:
        return Outcome::Failed;
    case PassOutcome::NoDevice:
    case PassOutcome::OtherBoard:
        // No board at the index asked for, as far as the library's resolve
        // call tells.
        return Outcome::NoBoard;
    case PassOutcome::WrongModel:
        return Outcome::AnotherModel;
    }
    return Outcome::Failed;
}

}  // namespace

void PassSoFar::Start(std::uint64_t number, TimePoint start)
{
    const std::lock_guard lock(mutex_);
    record_.number = number;
    record_.start = start;
    record_.calls = {};
    record_.failures.clear();
    call_.reset();
}

void PassSoFar::CallStarting(Function call)
{
    const std::lock_guard lock(mutex_);
    call_ = call;
}

void PassSoFar::CallEnded(Function call, const records::CallEntry& entry)
{
    const std::lock_guard lock(mutex_);
    record_.calls[tresko::Index(call)] = entry;
    call_.reset();
}

void PassSoFar::Failed(const Failure& failure)
{
    const std::lock_guard lock(mutex_);
    record_.failures.push_back(failure);
}

records::PassRecord PassSoFar::Record() const
{
    const std::lock_guard lock(mutex_);
    return record_;
}

std::optional<Function> PassSoFar::Call() const
{
    const std::lock_guard lock(mutex_);
    return call_;
}

void PassRecorder::CallStarting(Function call)
{
    // Told before the watchdog, which may take the call for a hang as soon
    // as it knows of it.
    if (soFar_)
        soFar_->CallStarting(call);
    callStart_ = clock_.SteadyNow();
    if (watcher_)
        watcher_->CallStarting(call, result_.record.number);
}

void PassRecorder::CallEnded(Function call, std::uint32_t result)
{
    // The time is taken before anything else, so that the bookkeeping below is not counted. The
    // watcher is told before soFar_ drops the call, the reverse of CallStarting, so that a call
    // the watcher still holds as under way is named in soFar_.
    const auto end = clock_.SteadyNow();
    if (watcher_)
        watcher_->CallEnded();
    const records::CallEntry entry{result, end - callStart_};
    result_.record.calls[tresko::Index(call)] = entry;
    if (soFar_)
        soFar_->CallEnded(call, entry);
}

void PassRecorder::BoardIdentified(std::uint32_t index, std::uint32_t productId, std::u16string_view name)
{
    result_.board = BoardFacts{result_.record.number, index, productId, streamtest::Utf16ToUtf8(name)};
    if (onBoard_)
        onBoard_(*result_.board);
}

void PassRecorder::Failed(Function call, std::uint32_t code, std::u16string_view line)
{
    failed_.push_back({std::string(tresko::Name(call)), code, streamtest::Utf16ToUtf8(line)});
    if (soFar_)
        soFar_->Failed(failed_.back());
}

void PassRecorder::Finish(std::optional<PassOutcome> outcome)
{
    records::PassRecord& record = result_.record;
    record.outcome = OutcomeOf(outcome, result_.crash.has_value());
    std::vector<Failure>& failures = record.failures;
    failures.clear();
    const auto name = [](Function call) { return std::string(tresko::Name(call)); };
    // OutcomeOf turns OtherBoard into NoBoard too, so this test comes first; otherwise the
    // failures the pass told would give way to the resolve call's result.
    if (outcome == PassOutcome::OtherBoard) {
        failures = failed_;
        return;
    }
    if (record.outcome == Outcome::NoBoard) {
        // With no entry for the resolve call, a default entry's result is used. A result of 7
        // gives code 7 and "no board (7)".
        const std::uint32_t index = record.Call(Function::ResolveDeviceIndex).value_or(records::CallEntry{}).result;
        failures.push_back({name(Function::ResolveDeviceIndex), index, "no board (" + std::to_string(index) + ")"});
        return;
    }
    if (record.outcome == Outcome::AnotherModel && result_.board) {
        // The code here is the product ID, not a call's result. Without board facts the pass falls
        // through to the failures it told.
        failures.push_back({name(Function::QueryDeviceInfo), result_.board->productId,
                            "product ID " + streamtest::ProductIdText(result_.board->productId)});
        return;
    }
    // The calls whose results the log reports, as the pass told them.
    failures = failed_;
    if (record.outcome == Outcome::OutOfMemory)
        failures.push_back({records::kFrameStep, 0, "out of memory"});
}

}  // namespace runner
