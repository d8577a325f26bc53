#include "Glance.h"

#include <algorithm>

namespace runner {

namespace {

// Whether two verdicts on times of one side give one reason, so that one
// sentence can say it of both: the same kind, and the same figures of
// what their words say beside the measure.
bool SameReason(const TimeFinding& a, const TimeFinding& b)
{
    using Is = TimeFinding::Is;
    if (a.is != b.is || a.quantile != b.quantile || a.side != b.side)
        return false;
    switch (a.is) {
    case Is::Slower:
    case Is::Faster:
        // A difference is said on a line of its own.
        return false;
    case Is::Same:
    case Is::SameMicroseconds:
        return true;
    case Is::Straddles:
        return a.first == b.first && stats::NoiseBand::InMs(a.firstMs) == stats::NoiseBand::InMs(b.firstMs);
    case Is::Machine:
        return a.machine.side == b.machine.side && a.machine.slower == b.machine.slower;
    case Is::MadeNone:
        return a.who == b.who && a.call == b.call;
    case Is::NoPassRecorded:
        return a.who == b.who;
    case Is::AllFailed:
        return a.who == b.who && a.call == b.call && a.count == b.count;
    case Is::ZeroTime:
    case Is::RunWithoutInterval:
        return a.who == b.who;
    case Is::FewBatches:
    case Is::CutShortBatches:
    case Is::TooFewCallsAmong:
        return a.who == b.who && a.count == b.count && a.needed == b.needed && a.made == b.made;
    case Is::TooFewBatchesAmong:
        return a.count == b.count;
    }
    return false;
}

// The calls of the comparison whose quantile has a verdict of the side.
std::vector<std::string> CallsWithVerdicts(const Comparison& comparison, const std::string& side,
                                           const std::string& quantile)
{
    std::size_t index = 0;
    while (index < comparison.runs.size() && comparison.runs[index].label != side)
        ++index;
    std::vector<std::string> calls;
    for (const QuantileRow& row : comparison.quantiles) {
        if (index < row.verdicts.size() && row.verdicts[index] && row.quantile.name == quantile)
            calls.emplace_back(tresko::Name(row.call));
    }
    return calls;
}

}  // namespace

std::vector<GlanceLine> Glance(const Comparison& comparison)
{
    const std::vector<std::pair<std::string, Verdict>> verdicts = comparison.Verdicts();
    std::vector<GlanceLine> lines;
    for (std::size_t k = 0; k < verdicts.size(); ++k) {
        // Named, not bound: clang 14 will not let a lambda capture a structured binding.
        const std::string& side = verdicts[k].first;
        const Verdict& verdict = verdicts[k].second;
        const auto* time = std::get_if<TimeFinding>(&verdict.found);
        const auto shared = std::find_if(lines.begin(), lines.end(), [&](const GlanceLine& line) {
            const auto* first = std::get_if<Verdict>(&line.said);
            const auto* reason = first ? std::get_if<TimeFinding>(&first->found) : nullptr;
            return time && reason && line.side == side && SameReason(*reason, *time);
        });
        if (shared != lines.end())
            shared->verdicts.push_back(k);
        else
            lines.push_back({side, verdict, {k}});
    }
    // A reason of several is said once, of all of them.
    for (GlanceLine& line : lines) {
        if (line.verdicts.size() < 2)
            continue;
        SharedVerdict shared;
        shared.side = line.side;
        shared.reason = std::get<TimeFinding>(std::get<Verdict>(line.said).found);
        shared.quantile = shared.reason.quantile;
        for (const std::size_t k : line.verdicts)
            shared.calls.push_back(std::get<TimeFinding>(verdicts[k].second.found).call);
        for (const std::string& call : CallsWithVerdicts(comparison, line.side, shared.quantile)) {
            if (std::find(shared.calls.begin(), shared.calls.end(), call) == shared.calls.end())
                shared.others.push_back(call);
        }
        line.said = std::move(shared);
    }
    return lines;
}

std::vector<std::pair<std::string, Verdict>> Worse(const Comparison& comparison)
{
    std::vector<std::pair<std::string, Verdict>> worse;
    for (auto& told : comparison.Verdicts()) {
        if (ToldWorse(told.second))
            worse.push_back(std::move(told));
    }
    return worse;
}

}  // namespace runner
