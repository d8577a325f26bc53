/*
 * Decides after a pass whether the run goes on, from its arguments alone; the first test that
 * matches names the reason, so an interrupt hides a failed pass under failFast.
 */
#include "StopRule.h"

namespace runner {

std::optional<EndedBy> WhyStop(const Options& options, const PassResult& pass,
                               std::chrono::steady_clock::duration elapsed, Stop stop)
{
    const std::uint64_t number = pass.record.number;
    const std::uint64_t limit = options.PassLimit();
    if (number == 1 && pass.EndedEarly())
        return EndedBy::FirstPassEndedEarly;
    if (stop == Stop::Interrupt)
        return EndedBy::Interrupted;
    if (stop == Stop::Terminate)
        return EndedBy::Terminated;
    if (options.failFast && pass.record.Failed())
        return EndedBy::FailFast;
    // A limit of 0 means no limit; with 3, passes 1 and 2 go on and pass 3 completes. Time is
    // compared only between passes, so the last one may overrun it.
    if ((limit > 0 && number >= limit) || (options.duration && elapsed >= *options.duration))
        return EndedBy::Completed;
    return std::nullopt;
}

}  // namespace runner
