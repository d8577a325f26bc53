#include "Glance.h"

#include <algorithm>
#include <type_traits>

namespace runner {

namespace {

// Whether two verdicts on times of one side give one reason, so that one
// sentence can say it of both: the same kind, and the same figures of
// what their words say beside the measure.
bool SameReason(const TimeFinding& a, const TimeFinding& b)
{
    using F = TimeFinding;
    if (a.is.index() != b.is.index() || a.quantile != b.quantile || a.side != b.side)
        return false;
    const auto same = [&](const auto& x) {
        using Kind = std::decay_t<decltype(x)>;
        const Kind& y = std::get<Kind>(b.is);
        if constexpr (std::is_same_v<Kind, F::Slower> || std::is_same_v<Kind, F::Faster>)
            // A difference is said on a line of its own.
            return false;
        else if constexpr (std::is_same_v<Kind, F::Same>)
            return true;
        else if constexpr (std::is_same_v<Kind, F::SameMicroseconds>)
            return x.marginMs == y.marginMs;
        else if constexpr (std::is_same_v<Kind, F::Straddles>)
            return a.first == b.first && x.marginMs == y.marginMs &&
                   stats::NoiseBand::InMs(x.firstMs, x.marginMs) == stats::NoiseBand::InMs(y.firstMs, y.marginMs);
        else if constexpr (std::is_same_v<Kind, F::Machine>)
            return x.machine.side == y.machine.side && x.machine.slower == y.machine.slower;
        else if constexpr (std::is_same_v<Kind, F::MadeNone>)
            return x.who == y.who && a.call == b.call;
        else if constexpr (std::is_same_v<Kind, F::AllFailed>)
            return x.who == y.who && a.call == b.call && x.failed == y.failed;
        else if constexpr (std::is_same_v<Kind, F::NoPassRecorded> || std::is_same_v<Kind, F::ZeroTime> ||
                           std::is_same_v<Kind, F::RunWithoutInterval>)
            return x.who == y.who;
        else if constexpr (std::is_same_v<Kind, F::FewBatches>)
            return x.who == y.who && x.batches == y.batches && x.batchesNeeded == y.batchesNeeded &&
                   x.passesNeeded == y.passesNeeded;
        else if constexpr (std::is_same_v<Kind, F::CutShortBatches>)
            return x.who == y.who && x.batches == y.batches && x.batchesNeeded == y.batchesNeeded &&
                   x.passes == y.passes;
        else if constexpr (std::is_same_v<Kind, F::TooFewCallsAmong>)
            return x.who == y.who && x.among == y.among && x.callsNeeded == y.callsNeeded &&
                   x.callsMade == y.callsMade;
        else {
            static_assert(std::is_same_v<Kind, F::TooFewBatchesAmong>);
            return x.among == y.among;
        }
    };
    return std::visit(same, a.is);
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
