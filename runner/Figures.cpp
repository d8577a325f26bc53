/*
 * Adds up finished passes, once for the whole run and once for the current interval. Both
 * RunFigures and IntervalFigures hand each pass to their own CallTimes, which sorts its call times
 * into distributions, and then count failures in their own way. Restart empties an interval but
 * lets its distributions keep their memory.
 */
#include "Figures.h"

#include <algorithm>

namespace runner {

using tresko::Function;

void CallTimes::Add(const PassRecord& pass)
{
    for (const Function function : tresko::kFunctions) {
        const CallRecord& call = pass.Call(function);
        if (call.made)
            calls[tresko::Index(function)].Add(static_cast<std::uint64_t>(call.time.count()));
    }
    // Only a pass that yields a frame rate adds its frame time here.
    if (pass.FrameMegabytesPerSecond())
        goodFrames.Add(static_cast<std::uint64_t>(pass.Call(Function::DIO_StreamFrame).time.count()));
}

void CallTimes::Clear()
{
    for (Distribution& d : calls)
        d.Clear();
    goodFrames.Clear();
}

void RunFigures::Add(const PassRecord& pass)
{
    if (passes_ == 0)
        start_ = pass.start;
    ++passes_;
    if (!board_ && pass.board)
        board_ = pass.board;
    times_.Add(pass);

    if (!pass.Failed()) {
        // A length of 0 marks the start of a new run, so this pass becomes its first.
        if (current_.length++ == 0)
            current_.firstPass = pass.number;
        // Strictly longer, so of two runs of equal length the earlier one stays.
        if (current_.length > longest_.length)
            longest_ = current_;
        return;
    }
    ++failed_;
    current_ = {};
    for (const Failure& failure : pass.Failures()) {
        // Failures are the same kind only if step and text both match; texts that differ in a
        // number get entries of their own.
        auto it = std::find_if(failures_.begin(), failures_.end(), [&](const FailureCount& f) {
            return f.failure.step == failure.step && f.failure.text == failure.text;
        });
        if (it == failures_.end())
            it = failures_.insert(failures_.end(), FailureCount{failure, 0, pass.number, pass.number});
        // A new entry starts at 0 times, so this line counts new and known kinds alike.
        ++it->times;
        it->lastPass = pass.number;
    }
}

void IntervalFigures::Restart(std::chrono::system_clock::time_point start)
{
    start_ = start;
    firstPass_ = lastPass_ = passes_ = failed_ = 0;
    failuresByStep_.clear();
    times_.Clear();
}

void IntervalFigures::Add(const PassRecord& pass)
{
    if (passes_++ == 0)
        firstPass_ = pass.number;
    lastPass_ = pass.number;
    times_.Add(pass);
    if (pass.Failed()) {
        ++failed_;
        // Counts failures, not passes: a pass with two failures adds 2 here but 1 to failed_.
        for (const Failure& failure : pass.Failures())
            ++failuresByStep_[failure.step];
    }
}

}  // namespace runner
