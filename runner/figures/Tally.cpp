#include "Tally.h"

#include <algorithm>

namespace runner {

void RunTally::AddPass(const records::PassRecord& pass)
{
    CountPass(pass.number, pass.failures);
    times_.Add(pass);
}

void RunTally::CountOkPassesUpTo(std::uint64_t number)
{
    if (number <= passes_)
        return;
    if (current_.passes == 0)
        current_.firstPass = passes_ + 1;
    current_.passes += number - passes_;
    passes_ = number;
    if (current_.passes > longest_.passes)
        longest_ = current_;
}

void RunTally::CountPass(std::uint64_t number, const std::vector<Failure>& failures)
{
    if (failures.empty()) {
        CountOkPassesUpTo(number);
        return;
    }
    CountOkPassesUpTo(number - 1);
    passes_ = std::max(passes_, number);
    ++failed_;
    current_ = {};
    for (const Failure& failure : failures) {
        auto kind = std::find_if(failures_.begin(), failures_.end(), [&](const FailureKind& k) {
            return k.failure.step == failure.step && k.failure.text == failure.text;
        });
        if (kind == failures_.end()) {
            // Past the most kinds, the rest go under kOtherStep.
            if (failures_.size() + 1 < kMostFailureKinds) {
                kind = failures_.insert(failures_.end(), FailureKind{failure, 0, number, number});
            } else {
                const Failure other{std::string(records::kOtherStep), 0, "other kinds of failure"};
                kind = std::find_if(failures_.begin(), failures_.end(),
                                    [&](const FailureKind& k) { return k.failure == other; });
                if (kind == failures_.end())
                    kind = failures_.insert(failures_.end(), FailureKind{other, 0, number, number});
            }
        }
        ++kind->times;
        kind->lastPass = number;
    }
}

RunFigures RunTally::Figures() const
{
    return Figures(times_);
}

RunFigures RunTally::Figures(const records::CallTimes& times) const
{
    RunFigures f;
    f.passes = passes_;
    f.failed = failed_;
    f.ok = passes_ - failed_;
    f.failures = failures_;
    if (longest_.passes > 0)
        f.longestOkRun = longest_;
    for (const tresko::Function function : tresko::kFunctions) {
        const Histogram& h = times.Of(function);
        if (h.Count() == 0)
            continue;
        f.calls[tresko::Index(function)] = records::StatsOf(h);
        f.quantileBound = std::max(f.quantileBound, h.QuantileBound());
    }
    // The frames' bound is never above the frame call's, which holds them.
    f.frameRates = times.FrameRatesOfGoodFrames();
    return f;
}

}  // namespace runner
