#include "Comparison.h"

#include "Batches.h"
#include "FailureKinds.h"
#include "Glance.h"
#include "Lists.h"
#include "Methods.h"
#include "Printf.h"
#include "StreamTestPass.h"
#include "SummaryText.h"
#include "Wording.h"
#include "Words.h"
#include "TimeText.h"

#include <algorithm>
#include <cmath>

namespace runner {

namespace {

using streamtest::Printf;

constexpr double kAlpha = 0.05;
// A machine busier by this share of its time in one run than in the other
// may explain a difference in time.
constexpr double kBusierBy = 0.15;

std::string Label(std::size_t index)
{
    return index < 26 ? std::string(1, static_cast<char>('A' + index)) : "R" + std::to_string(index + 1);
}

// What tells a run's setup apart from the first's.
std::string Differences(const RunFigures& first, const RunFigures& run)
{
    std::vector<std::string> differs;
    if (run.board != first.board)
        differs.push_back("board " + BoardBrief(run.board));
    if (run.setup.driver != first.setup.driver)
        differs.push_back("driver " + DriverBrief(run.setup.driver));
    if (run.setup.host != first.setup.host)
        differs.push_back("host " + (run.setup.host.empty() ? std::string("not recorded") : run.setup.host));
    if (run.setup.cpu != first.setup.cpu || run.setup.logicalCores != first.setup.logicalCores)
        differs.push_back("processor " + ProcessorText(run.setup));
    return Joined(differs, ", ");
}

std::vector<stats::Counts> CountsOf(const ComparedRun& side)
{
    std::vector<stats::Counts> counts;
    for (const RunFigures& f : side.replicates)
        counts.push_back({f.failed, f.passes});
    return counts;
}

// A side's failures and passes, over all its runs.
stats::Counts TotalOf(const ComparedRun& side)
{
    stats::Counts total;
    for (const RunFigures& f : side.replicates) {
        total.failed += f.failed;
        total.passes += f.passes;
    }
    return total;
}

std::optional<Verdict> RateVerdict(const ComparedRun& first, const ComparedRun& run, double threshold)
{
    const stats::PooledRates rates = stats::PoolRates(CountsOf(first), CountsOf(run));
    RateFinding found;
    found.side = run.label;
    found.first = first.label;
    if (rates.first.passes == 0 || rates.second.passes == 0) {
        found.is = RateFinding::Is::NoPasses;
        found.without = rates.second.passes == 0 ? run.label : first.label;
        return Verdict{Verdict::Kind::CannotTell, found};
    }
    // The verdict and the interval it prints are one: told apart when the
    // interval leaves out no difference.
    found.difference = rates.At(threshold);
    found.rate = rates.after;
    found.firstRate = rates.before;
    found.alpha = threshold;
    const Estimate& d = found.difference;
    if (d.low > 0 || d.high < 0) {
        found.is = d.value > 0 ? RateFinding::Is::MoreOften : RateFinding::Is::LessOften;
        return Verdict{d.value > 0 ? Verdict::Kind::Higher : Verdict::Kind::Lower, found};
    }
    found.is = RateFinding::Is::NotToldApart;
    return Verdict{Verdict::Kind::CannotTell, found};
}

// A hang or a crash is the worst a night can end in, and no rate or time
// tells of it: said first, whichever run it ended.
// The run of a side that hung or crashed, its first; else its first run.
const RunFigures& Worst(const ComparedRun& side)
{
    for (const RunFigures& f : side.replicates) {
        if (EndedInTrouble(f))
            return f;
    }
    return side.replicates.front();
}

std::optional<Verdict> EndingVerdict(const ComparedRun& first, const ComparedRun& run)
{
    const RunFigures& a = Worst(first);
    const RunFigures& b = Worst(run);
    const bool troubleA = EndedInTrouble(a), troubleB = EndedInTrouble(b);
    if (!troubleA && !troubleB)
        return std::nullopt;
    const auto word = [](const RunFigures& f) { return f.ending->by == EndedBy::LibraryHung ? "hung" : "crashed"; };
    if (troubleA && troubleB)
        return Verdict{Verdict::Kind::CannotTell,
                       EndingFinding{true, first.label, run.label, word(a), word(b), EndingBrief(a), EndingBrief(b)}};
    const ComparedRun& bad = troubleB ? run : first;
    const ComparedRun& good = troubleB ? first : run;
    const RunFigures& f = Worst(bad);
    return Verdict{troubleB ? Verdict::Kind::Higher : Verdict::Kind::Lower,
                   EndingFinding{false, bad.label, good.label, word(f), {}, EndingBrief(f), EndingBrief(Worst(good))}};
}

// Why a call's quantile of one run cannot be held against another's at all:
// no calls, none that worked, too few batches; the finding with its run.
struct Unfit {
    bool madeNone = false;
    TimeFinding why;
};

std::optional<Unfit> UnfitFor(const std::string& label, const RunFigures& figures, tresko::Function call, std::size_t k)
{
    using Is = TimeFinding::Is;
    const std::optional<OkCalls>* ok = figures.OkOf(call);
    TimeFinding why;
    why.who = label;
    if (figures.passes == 0) {
        why.is = Is::NoPassRecorded;
        return Unfit{true, why};
    }
    if (!ok || !*ok) {
        why.is = Is::MadeNone;
        return Unfit{true, why};
    }
    if ((*ok)->calls == 0 || !(*ok)->quantiles[k]) {
        why.is = Is::AllFailed;
        why.count = (*ok)->failed;
        return Unfit{false, why};
    }
    const QuantileFigure& figure = *(*ok)->quantiles[k];
    if (!(figure.ms > 0)) {
        why.is = Is::ZeroTime;
        return Unfit{false, why};
    }
    if (figure.batches < Batches::kLeastBatches) {
        why.count = figure.batches;
        why.needed = Batches::kLeastBatches;
        // A run of so many passes has its batches; one cut short has only
        // what its intervals make of them.
        const std::uint64_t enough = Batches::kLeastBatches * Batches::kLeastPasses;
        const bool cutShort = figures.cutShort && figures.passes >= enough;
        why.is = cutShort ? Is::CutShortBatches : Is::FewBatches;
        why.made = cutShort ? figures.passes : enough;
        return Unfit{false, why};
    }
    return std::nullopt;
}

// The first of a side's runs that cannot be held against another's; a call
// that no run of it made is none of its measures.
std::optional<Unfit> UnfitFor(const ComparedRun& side, tresko::Function call, std::size_t k)
{
    std::optional<Unfit> first;
    bool madeAny = false;
    for (std::size_t i = 0; i < side.replicates.size(); ++i) {
        auto unfit = UnfitFor(side.ReplicateLabel(i), side.replicates[i], call, k);
        madeAny = madeAny || !unfit || !unfit->madeNone;
        if (unfit && !first)
            first = std::move(unfit);
    }
    if (first && madeAny)
        first->madeNone = false;
    return first;
}

// A finding of a row's measure, of side against the first.
TimeFinding FindingOf(const QuantileRow& row, const ComparedRun& first, const ComparedRun& side,
                      TimeFinding found = {})
{
    found.measure = row.Name();
    found.call = tresko::Name(row.call);
    found.quantile = row.quantile.name;
    found.side = side.label;
    found.first = first.label;
    return found;
}

// A side's time against the first's, on a logarithmic scale: the
// difference, how far its interval reaches below and above it, and the
// first side's time, which sets the margin.
struct TimeRatio {
    double d = 0, below = 0, above = 0;
    double baseMs = 0;
};

// The degrees of freedom of two runs' batches' variation: the fewer
// batches'.
double BatchesDof(const QuantileFigure& a, const QuantileFigure& b)
{
    return static_cast<double>(std::min(a.batches, b.batches) - 1);
}

// One run a side: the runs' own intervals at the family's level, from how
// their calls moved between batches.
TimeRatio OneRunRatio(const QuantileRow& row, std::size_t run, const ComparedRun& a, const ComparedRun& b,
                      double alpha)
{
    const QuantileFigure& fa = *row.perRun.front();
    const QuantileFigure& fb = *row.perRun[run];
    // The batches' variation is Student's t with the fewer batches' degrees
    // of freedom. A measure is of the family only where both runs reach
    // that far (FamilyOf), so the least of their reaches bounds it against
    // rounding.
    const double dof = BatchesDof(fa, fb);
    const double multiplier = std::min(stats::StudentQuantile(1 - alpha / 2, dof), std::min(fa.upTo, fb.upTo));
    // An interval's low end of 0 (a clock that saw no time) is a nanosecond.
    const auto positive = [](Range r) {
        r.low = std::max(r.low, 1e-6);
        return r;
    };
    const Range ra = positive(*WithinAt(fa, multiplier)), rb = positive(*WithinAt(fb, multiplier));
    // The runs' errors are independent; the histograms' bins are bounds.
    const double bins = std::log1p(a.story.figures.quantileBound) + std::log1p(b.story.figures.quantileBound);
    const stats::LogRatio r = stats::RatioOfIntervals({fa.ms, ra.low, ra.high}, {fb.ms, rb.low, rb.high}, bins);
    return TimeRatio{r.value, r.below, r.above, fa.ms};
}

// With several runs a side, whether every run gives its interval at one
// standard error, which is all their mean takes from them.
bool RunsGiveIntervals(const QuantileRow& row, const ComparedRun& side)
{
    const std::size_t k = row.quantile.q == kMedian.q ? 0 : 1;
    for (const RunFigures& f : side.replicates) {
        if (!WithinAt(*(*f.OkOf(row.call))->quantiles[k], 1))
            return false;
    }
    return true;
}

// The least error rate at which a measure can be told: with one run a
// side, where both runs' intervals reach Student's multiplier of it; with
// several, wherever each run gives an interval at all.
double LeastLevel(const QuantileRow& row, std::size_t run, const ComparedRun& a, const ComparedRun& b)
{
    if (a.replicates.size() > 1)
        return RunsGiveIntervals(row, a) && RunsGiveIntervals(row, b) ? 0 : INFINITY;
    const QuantileFigure& fa = *row.perRun.front();
    const QuantileFigure& fb = *row.perRun[run];
    const double dof = BatchesDof(fa, fb);
    return stats::TwoSidedErrorOf(std::min(fa.upTo, fb.upTo), dof);
}

// Why a measure is no verdict when its family would be of size measures.
Verdict Unreachable(const QuantileRow& row, std::size_t run, const ComparedRun& a, const ComparedRun& b,
                    std::size_t size)
{
    using Is = TimeFinding::Is;
    TimeFinding found = FindingOf(row, a, b);
    if (a.replicates.size() > 1) {
        found.is = Is::RunWithoutInterval;
        found.who = RunsGiveIntervals(row, a) ? b.label : a.label;
        return Verdict{Verdict::Kind::CannotTell, found};
    }
    const QuantileFigure& fa = *row.perRun.front();
    const QuantileFigure& fb = *row.perRun[run];
    found.count = size;
    const double dof = BatchesDof(fa, fb);
    const double multiplier = stats::StudentQuantile(1 - kAlpha / static_cast<double>(size) / 2, dof);
    if (multiplier > kMostStandardErrors) {
        found.is = Is::TooFewBatchesAmong;
        return Verdict{Verdict::Kind::CannotTell, found};
    }
    const ComparedRun& few = fa.upTo < fb.upTo ? a : b;
    found.is = Is::TooFewCallsAmong;
    found.needed = stats::LeastValuesFor(row.quantile.q, stats::TwoSidedErrorOf(multiplier));
    found.who = few.label;
    found.made = (*few.story.figures.OkOf(row.call))->calls;
    return Verdict{Verdict::Kind::CannotTell, found};
}

// A side's time of several runs: the mean of its runs' logarithms, with the
// spread between its runs, or their own errors where those are the larger,
// and the widest bound its runs' histograms' bins set on a logarithm; none
// where a run gives no interval.
struct SideLogMean {
    stats::ReplicateMean mean;
    double bins = 0;
};

std::optional<SideLogMean> LogMeanOf(const ComparedRun& side, tresko::Function call, std::size_t k)
{
    std::vector<double> values, errors;
    double dof = INFINITY, bins = 0;
    for (const RunFigures& f : side.replicates) {
        const std::optional<OkCalls>* ok = f.OkOf(call);
        if (!ok || !*ok || !(*ok)->quantiles[k] || !((*ok)->quantiles[k]->ms > 0))
            return std::nullopt;
        const QuantileFigure& figure = *(*ok)->quantiles[k];
        const std::optional<Range> within = WithinAt(figure, 1);
        if (!within)
            return std::nullopt;
        values.push_back(std::log(figure.ms));
        // The interval at one standard error is about that error either
        // way; its low end of 0 (a clock that saw no time) a nanosecond.
        errors.push_back((std::log(within->high) - std::log(std::max(within->low, 1e-6))) / 2);
        dof = std::min(dof, static_cast<double>(figure.batches - 1));
        bins = std::max(bins, std::log1p(f.quantileBound));
    }
    return SideLogMean{stats::OfReplicates(values, errors, dof), bins};
}

// Several runs a side: each side's mean of its runs' logarithms, held
// against the other's (Welch and Satterthwaite), at the family's level.
TimeRatio ReplicatesRatio(const QuantileRow& row, const ComparedRun& a, const ComparedRun& b, double alpha)
{
    const std::size_t k = row.quantile.q == kMedian.q ? 0 : 1;
    // Every run gives its interval where the measure is of the family
    // (RunsGiveIntervals).
    const SideLogMean first = *LogMeanOf(a, row.call, k), second = *LogMeanOf(b, row.call, k);
    const double bins = std::max(first.bins, second.bins);
    const stats::MeanDifference m = stats::Between(first.mean, second.mean);
    const double half = m.At(alpha).high - (m.second - m.first);
    return TimeRatio{m.second - m.first, half + 2 * bins, half + 2 * bins, std::exp(m.first)};
}

// The verdict on a side's time against the first's, from their ratio.
Verdict TellTimes(const QuantileRow& row, const ComparedRun& a, const ComparedRun& b, const TimeRatio& t,
                  std::optional<Estimate>& ratio)
{
    using Is = TimeFinding::Is;
    using stats::NoiseBand;
    const double d = t.d, below = t.below, above = t.above;
    TimeFinding found = FindingOf(row, a, b);
    found.ratio = Estimate{std::exp(d), std::exp(d - below), std::exp(d + above)};
    found.firstMs = t.baseMs;
    ratio = found.ratio;
    const stats::Beyond place = stats::PlaceOf(d - below, d + above, NoiseBand::Faster(t.baseMs), NoiseBand::Slower(t.baseMs));
    if ((place == stats::Beyond::Above || place == stats::Beyond::Below) && b.machine != stats::Beyond::Within) {
        found.is = Is::Machine;
        found.machine = b.MachineDifference();
        return Verdict{Verdict::Kind::CannotTell, found};
    }
    switch (place) {
    case stats::Beyond::Above:
        found.is = Is::Slower;
        return Verdict{Verdict::Kind::Higher, found};
    case stats::Beyond::Below:
        found.is = Is::Faster;
        return Verdict{Verdict::Kind::Lower, found};
    case stats::Beyond::Within:
        found.is = NoiseBand::InMs(t.baseMs) ? Is::SameMicroseconds : Is::Same;
        return Verdict{Verdict::Kind::Same, found};
    case stats::Beyond::Straddles:
        break;
    }
    found.is = Is::Straddles;
    return Verdict{Verdict::Kind::CannotTell, found};
}

// A run's machine probe against the first run's: the ratio of their work's
// geometric means, from Welch's test on its logarithm.
void HoldProbe(const ComparedRun& first, ComparedRun& run)
{
    // A side's probes: the logarithm of their work's time, or how late
    // their sleep woke, each run's mean with its own error.
    const auto side = [](const ComparedRun& s, bool work) -> std::optional<stats::ReplicateMean> {
        std::vector<double> values, errors;
        double dof = INFINITY;
        for (const RunFigures& f : s.replicates) {
            if (!f.probe || f.probe->probes < 2)
                return std::nullopt;
            const double root = std::sqrt(static_cast<double>(f.probe->probes));
            values.push_back(work ? f.probe->workLogMean : f.probe->sleepLogMean);
            errors.push_back((work ? f.probe->workLogSd : f.probe->sleepLogSd) / root);
            dof = std::min(dof, static_cast<double>(f.probe->probes - 1));
        }
        return stats::OfReplicates(values, errors, dof);
    };
    const auto workA = side(first, true), workB = side(run, true);
    const auto sleepA = side(first, false), sleepB = side(run, false);
    if (!workA || !workB || !sleepA || !sleepB)
        return;
    const Estimate work = stats::Between(*workA, *workB).At(kAlpha);
    run.probeRatio = Estimate{std::exp(work.value), std::exp(work.low), std::exp(work.high)};
    // The sleep's whole length, asked for and late, as a ratio.
    const Estimate sleep = stats::Between(*sleepA, *sleepB).At(kAlpha);
    run.sleepRatio = Estimate{std::exp(sleep.value), std::exp(sleep.low), std::exp(sleep.high)};
    const double margin = std::log1p(stats::NoiseBand::kShare);
    const auto place = [&](const Estimate& r) {
        return stats::PlaceOf(std::log(std::max(r.low, 1e-9)), std::log(std::max(r.high, 1e-9)), -margin, margin);
    };
    const stats::Beyond byWork = place(*run.probeRatio), bySleep = place(*run.sleepRatio);
    run.machine = byWork == stats::Beyond::Above || bySleep == stats::Beyond::Above   ? stats::Beyond::Above
                  : byWork == stats::Beyond::Below || bySleep == stats::Beyond::Below ? stats::Beyond::Below
                                                                                      : stats::Beyond::Within;
}

// What a busier machine, or an earlier version's figures, may mean for the
// verdicts on times.
std::vector<Note> Notes(const Comparison& comparison)
{
    std::vector<Note> notes;
    const auto others = [](const RunFigures& f) -> std::optional<double> {
        if (!f.load)
            return std::nullopt;
        const double wall = std::chrono::duration<double>(f.end - f.start).count();
        const double own = f.setup.logicalCores && wall > 0
                               ? f.load->ownCpuSeconds / (wall * static_cast<double>(f.setup.logicalCores))
                               : 0.0;
        return std::max(0.0, f.load->busy - own);
    };
    const ComparedRun& first = comparison.runs.front();
    const auto note = [&](Note::Is is, const ComparedRun& run) {
        Note n;
        n.is = is;
        n.side = run.label;
        n.first = first.label;
        return n;
    };
    for (std::size_t i = 1; i < comparison.runs.size(); ++i) {
        const ComparedRun& run = comparison.runs[i];
        const auto a = others(first.story.figures), b = others(run.story.figures);
        if (a && b && std::abs(*a - *b) >= kBusierBy) {
            Note n = note(Note::Is::Busier, run);
            n.busy = *b;
            n.firstBusy = *a;
            notes.push_back(n);
        }
    }
    for (std::size_t i = 1; i < comparison.runs.size(); ++i) {
        const ComparedRun& run = comparison.runs[i];
        if (run.machine != stats::Beyond::Within) {
            Note n = note(Note::Is::Machine, run);
            n.machine = run.MachineDifference();
            notes.push_back(n);
        }
    }
    for (const ComparedRun& run : comparison.runs) {
        if (!run.story.figures.probe) {
            // The probes are in the intervals, which a report cut short
            // early never reached.
            Note n = note(Note::Is::NoProbe, run);
            n.cutShort = run.story.figures.cutShort && run.story.timeline.empty();
            notes.push_back(n);
        }
        if (!run.story.figures.failedTimesApart)
            notes.push_back(note(Note::Is::FailedTimesIn, run));
        if (!run.story.figures.load)
            notes.push_back(note(Note::Is::NoLoad, run));
    }
    return notes;
}

}  // namespace

std::optional<Range> Within95(const QuantileFigure& figure)
{
    if (figure.batches < 2)
        return std::nullopt;
    return WithinAt(figure, stats::StudentQuantile(0.975, static_cast<double>(figure.batches - 1)));
}

std::optional<Estimate> QuantileEstimate(const Histogram& times, double q, double alpha)
{
    const auto ranks = stats::QuantileRanks(times.Count(), q, alpha);
    if (!ranks)
        return std::nullopt;
    return Estimate{static_cast<double>(times.Quantile(q)) / 1e6,
                    static_cast<double>(times.RankBounds(ranks->first).first) / 1e6,
                    static_cast<double>(times.RankBounds(ranks->second).second) / 1e6};
}

std::string Comparison::Headline() const
{
    const std::size_t each = runs.front().replicates.size();
    if (each > 1)
        return std::to_string(runs.size()) + " sides of " + std::to_string(each) + " runs each, each held against A";
    return std::to_string(runs.size()) + " runs, each held against A";
}

std::string Comparison::Levels() const
{
    std::string text = "failure rates told apart by their difference's interval at " + LevelText(rateThreshold);
    if (runs.size() > 2)
        text += " (95 % over " + std::to_string(runs.size() - 1) + " runs held against A)";
    if (timeMeasures > 0) {
        text += "; " + Plural(timeMeasures, "verdict", "verdicts") + " on times held together at 95 %";
        if (timeMeasures > 1)
            text += ", each interval at " + LevelText(kAlpha / static_cast<double>(timeMeasures));
    }
    return text;
}

double Comparison::TimeAlpha() const
{
    return kAlpha / static_cast<double>(std::max<std::size_t>(timeMeasures, 1));
}

const char* Comparison::Method()
{
    return ComparisonMethod();
}

std::vector<std::pair<std::string, Verdict>> Comparison::Verdicts() const
{
    std::vector<std::pair<std::string, Verdict>> endings, all;
    for (std::size_t i = 1; i < runs.size(); ++i) {
        if (i < endingVerdicts.size() && endingVerdicts[i])
            endings.emplace_back(runs[i].label, *endingVerdicts[i]);
        if (rateVerdicts[i])
            all.emplace_back(runs[i].label, *rateVerdicts[i]);
        for (const QuantileRow& row : quantiles) {
            if (row.verdicts[i])
                all.emplace_back(runs[i].label, *row.verdicts[i]);
        }
    }
    const auto rank = [](const Verdict& v) {
        return v.kind == Verdict::Kind::Same ? 2 : v.kind == Verdict::Kind::CannotTell ? 1 : 0;
    };
    std::stable_sort(all.begin(), all.end(), [&](const auto& a, const auto& b) { return rank(a.second) < rank(b.second); });
    endings.insert(endings.end(), all.begin(), all.end());
    return endings;
}

namespace {

// The sides: runsASide runs each, in the order given.
std::vector<ComparedRun> Sides(std::vector<RunStory> stories, const std::vector<std::string>& paths,
                               std::size_t runsASide)
{
    std::vector<ComparedRun> sides;
    for (std::size_t first = 0; first < stories.size(); first += runsASide) {
        ComparedRun run;
        run.label = Label(sides.size());
        for (std::size_t i = first; i < std::min(first + runsASide, stories.size()); ++i) {
            run.replicates.push_back(stories[i].figures);
            run.paths.push_back(i < paths.size() ? paths[i] : std::string());
        }
        run.path = run.paths.front();
        run.story = std::move(stories[first]);
        run.failureRate = stats::PooledRate(CountsOf(run));
        if (!sides.empty()) {
            run.differs = Differences(sides.front().story.figures, run.story.figures);
            HoldProbe(sides.front(), run);
        }
        sides.push_back(std::move(run));
    }
    return sides;
}

// The kinds of all runs together, kept apart up to the most a run keeps,
// the rest counted together.
std::vector<KindRow> KindRows(const std::vector<ComparedRun>& sides)
{
    std::vector<KindRow> rows;
    FailureKinds kinds;
    for (std::size_t i = 0; i < sides.size(); ++i) {
        const std::uint64_t failed = TotalOf(sides[i]).failed;
        for (const RunFigures& f : sides[i].replicates) {
            for (const FailureKind& counted : f.failures) {
                const Failure kind = kinds.KindOf(counted.failure);
                auto row = std::find_if(rows.begin(), rows.end(), [&](const KindRow& r) { return r.failure == kind; });
                if (row == rows.end())
                    row = rows.insert(rows.end(), KindRow{kind, std::vector<std::uint64_t>(sides.size())});
                // A pass with two kinds now counted together counts once.
                row->times[i] = std::min(row->times[i] + counted.times, failed);
            }
        }
    }
    return rows;
}

// A call's q-quantile in each side: its first run's, or the geometric mean
// of its runs'; none where no run made the call.
std::optional<QuantileFigure> ShownFigure(const ComparedRun& side, tresko::Function call, std::size_t k)
{
    const std::optional<OkCalls>* ok = side.story.figures.OkOf(call);
    std::optional<QuantileFigure> shown = ok && *ok ? (*ok)->quantiles[k] : std::nullopt;
    if (!shown || side.replicates.size() < 2)
        return shown;
    double logs = 0;
    for (const RunFigures& f : side.replicates) {
        const std::optional<OkCalls>* each = f.OkOf(call);
        if (!each || !*each || !(*each)->quantiles[k] || !((*each)->quantiles[k]->ms > 0))
            return shown;
        logs += std::log((*each)->quantiles[k]->ms);
    }
    shown->ms = std::exp(logs / static_cast<double>(side.replicates.size()));
    return shown;
}

// A side's q-quantile's interval at 95 %: its run's own, or with several
// runs that of the mean of their logarithms, as its verdicts take it.
std::optional<Range> SideWithin95(const ComparedRun& side, tresko::Function call, std::size_t k)
{
    if (side.replicates.size() < 2) {
        const std::optional<OkCalls>* ok = side.story.figures.OkOf(call);
        return ok && *ok && (*ok)->quantiles[k] ? Within95(*(*ok)->quantiles[k]) : std::nullopt;
    }
    const std::optional<SideLogMean> side95 = LogMeanOf(side, call, k);
    if (!side95)
        return std::nullopt;
    const Estimate m = side95->mean.At(kAlpha);
    return Range{std::exp(m.low - side95->bins), std::exp(m.high + side95->bins)};
}

// Whether any run of any side made the call: a side's first run may have
// made none where its others did.
bool MadeByAnyRun(const Comparison& comparison, tresko::Function call)
{
    for (const ComparedRun& run : comparison.runs) {
        for (const RunFigures& f : run.replicates) {
            const std::optional<OkCalls>* ok = f.OkOf(call);
            if (ok && *ok)
                return true;
        }
    }
    return false;
}

// A measure held against the first side: its row, and the side.
using Measured = std::pair<std::size_t, std::size_t>;

// Each call's median and 99th percentile row, with the verdicts that cannot
// be reached at all; the others listed as row and side.
std::vector<Measured> QuantileRows(Comparison& comparison)
{
    const ComparedRun& first = comparison.runs.front();
    std::vector<Measured> measured;
    for (const tresko::Function call : tresko::kFunctions) {
        for (std::size_t k = 0; k < kQuantiles.size(); ++k) {
            QuantileRow row;
            row.call = call;
            row.quantile = kQuantiles[k];
            const bool made = MadeByAnyRun(comparison, call);
            for (const ComparedRun& run : comparison.runs) {
                row.perRun.push_back(ShownFigure(run, call, k));
                row.within95.push_back(SideWithin95(run, call, k));
            }
            if (!made)
                continue;
            row.ratio.assign(comparison.runs.size(), std::nullopt);
            row.verdicts.assign(comparison.runs.size(), std::nullopt);
            for (std::size_t i = 1; i < comparison.runs.size(); ++i) {
                const auto unfit = UnfitFor(first, call, k);
                const auto unfitToo = UnfitFor(comparison.runs[i], call, k);
                // A call that neither run made is no measure of either.
                if (unfit && unfitToo && unfit->madeNone && unfitToo->madeNone)
                    continue;
                if (unfit || unfitToo)
                    row.verdicts[i] = Verdict{Verdict::Kind::CannotTell,
                                              FindingOf(row, first, comparison.runs[i], (unfit ? unfit : unfitToo)->why)};
                else
                    measured.emplace_back(comparison.quantiles.size(), i);
            }
            comparison.quantiles.push_back(std::move(row));
        }
    }
    return measured;
}

// The measures told together: as many as can all be told at the level
// their number sets, taken by the least level each can be told at, with
// the measures of one least level taken or left together. What a measure
// can be told at follows from how many calls and batches its runs hold,
// never from what their times show, so the level holds for the family;
// the others get why they are not told.
std::vector<Measured> FamilyOf(Comparison& comparison, std::vector<Measured> measured)
{
    const ComparedRun& first = comparison.runs.front();
    std::vector<std::pair<double, Measured>> least;
    for (const Measured& m : measured)
        least.emplace_back(LeastLevel(comparison.quantiles[m.first], m.second, first, comparison.runs[m.second]), m);
    std::stable_sort(least.begin(), least.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    const auto ends = [&](std::size_t k) { return k == least.size() || least[k].first > least[k - 1].first; };
    std::size_t size = 0;
    for (std::size_t k = 1; k <= least.size(); ++k) {
        if (ends(k) && least[k - 1].first <= kAlpha / static_cast<double>(k))
            size = k;
    }
    std::vector<Measured> family;
    for (std::size_t k = 0; k < least.size(); ++k) {
        const auto [r, i] = least[k].second;
        if (k < size) {
            family.push_back(least[k].second);
            continue;
        }
        // It would join with all of its least level, and could not be told
        // at theirs.
        std::size_t joined = k + 1;
        while (!ends(joined))
            ++joined;
        comparison.quantiles[r].verdicts[i] =
            Unreachable(comparison.quantiles[r], i, first, comparison.runs[i], joined);
    }
    std::sort(family.begin(), family.end());
    return family;
}

}  // namespace

Comparison Compare(std::vector<RunStory> stories, const std::vector<std::string>& paths, std::size_t runsASide)
{
    Comparison comparison;
    comparison.runs = Sides(std::move(stories), paths, std::max<std::size_t>(runsASide, 1));
    const std::size_t others = comparison.runs.size() - 1;
    comparison.rateThreshold = kAlpha / static_cast<double>(std::max<std::size_t>(others, 1));
    comparison.rateVerdicts.push_back(std::nullopt);
    comparison.endingVerdicts.push_back(std::nullopt);
    for (std::size_t i = 1; i < comparison.runs.size(); ++i) {
        comparison.rateVerdicts.push_back(
            RateVerdict(comparison.runs.front(), comparison.runs[i], comparison.rateThreshold));
        comparison.endingVerdicts.push_back(EndingVerdict(comparison.runs.front(), comparison.runs[i]));
    }
    comparison.kinds = KindRows(comparison.runs);

    // First which measures can be held against the first run at all, then
    // which of them are told together: they are the family whose size sets
    // each one's level.
    const std::vector<Measured> family = FamilyOf(comparison, QuantileRows(comparison));
    comparison.timeMeasures = family.size();
    const double alpha = comparison.TimeAlpha();
    const ComparedRun& first = comparison.runs.front();
    for (const auto& [r, i] : family) {
        QuantileRow& row = comparison.quantiles[r];
        const ComparedRun& run = comparison.runs[i];
        // Every side has as many runs as the first.
        const TimeRatio ratio = first.replicates.size() > 1 ? ReplicatesRatio(row, first, run, alpha)
                                                            : OneRunRatio(row, i, first, run, alpha);
        row.verdicts[i] = TellTimes(row, first, run, ratio, row.ratio[i]);
    }
    comparison.notes = Notes(comparison);
    return comparison;
}

MachineFinding ComparedRun::MachineDifference() const
{
    const double margin = 1 + stats::NoiseBand::kShare;
    const auto beyond = [&](const std::optional<Estimate>& r) -> std::optional<Estimate> {
        if (r && (r->low > margin || r->high < 1 / margin))
            return r;
        return std::nullopt;
    };
    return {label, machine == stats::Beyond::Above, beyond(probeRatio), beyond(sleepRatio)};
}

std::vector<SideLine> ComparedRun::Lines() const
{
    std::vector<SideLine> lines;
    if (replicates.size() > 1) {
        const stats::Counts total = TotalOf(*this);
        const bool cutShort = std::any_of(replicates.begin(), replicates.end(),
                                          [](const RunFigures& f) { return f.cutShort.has_value(); });
        lines.push_back({label, nullptr, {}, total.passes ? AtLeast(cutShort, total.passes, "pass", "passes") : "no passes",
                         total.failed,
                         total.passes ? std::optional(failureRate) : std::nullopt});
    }
    for (std::size_t i = 0; i < replicates.size(); ++i) {
        const RunFigures& f = replicates[i];
        lines.push_back({ReplicateLabel(i), &f, paths[i], PassesText(f), f.failed,
                         f.passes ? std::optional(stats::WilsonInterval(f.failed, f.passes)) : std::nullopt});
    }
    return lines;
}

std::string ComparedRun::ReplicateLabel(std::size_t replicate) const
{
    return replicates.size() > 1 ? label + std::to_string(replicate + 1) : label;
}

std::string QuantileRow::Name() const
{
    return std::string(tresko::Name(call)) + " " + quantile.name;
}

namespace {

// A side's rows: each of its runs, its board, driver, host, passes, ending,
// machine load and probe.
void PrintSide(Console& console, const ComparedRun& run)
{
    const bool alone = run.replicates.size() == 1;
    for (const SideLine& line : run.Lines()) {
        const std::string failed = line.passes + ", " + std::to_string(line.failed) + " failed: " +
                                   FailureRateText(line.rate);
        if (!line.run) {
            console.Line(run.label + ": " + Plural(run.replicates.size(), "run", "runs") + " of one setting, " + failed +
                         (run.differs.empty() ? "" : " (" + run.differs + ")"));
            continue;
        }
        const RunFigures& f = *line.run;
        console.Line(line.label + ": " + line.path + (alone && !run.differs.empty() ? " (" + run.differs + ")" : ""));
        console.Line("   board " + BoardBrief(f.board) + "; driver " + DriverBrief(f.setup.driver) + "; host " +
                     (f.setup.host.empty() ? std::string("not recorded") : f.setup.host));
        console.Line("   from " + LocalTimeText(f.start) + ", " +
                     SpanText(std::chrono::duration_cast<std::chrono::seconds>(f.end - f.start)) + "; " +
                     (line.rate ? failed : std::string("no passes")));
        console.Line("   ended: " + EndingBrief(f));
        if (f.load) {
            console.Line("   machine busy " + Percent(f.load->busy) + " of the run; stream-test used " +
                         Printf("%.1f", f.load->ownCpuSeconds) + " s of processor time");
        }
        if (f.probe) {
            const bool last = &f == &run.replicates.back();
            console.Line("   machine probe: its work took " + MsText(f.probe->WorkMs()) + " ms, its sleep woke " +
                         MsText(f.probe->WakeLateMs()) + " ms late (" +
                         Plural(f.probe->probes, "probe", "probes") + ")" +
                         (run.probeRatio && last
                              ? (alone ? ", its work " : ", the side's work ") + TimesText(*run.probeRatio, "A's")
                              : std::string()));
        }
    }
}

}  // namespace

void PrintComparison(Console& console, const Comparison& comparison, bool explain)
{
    console.Line("--- " + comparison.Headline() + " ---");
    for (const ComparedRun& run : comparison.runs)
        PrintSide(console, run);
    if (!comparison.kinds.empty()) {
        std::string heading = Printf("failures:%36s", "");
        for (const ComparedRun& run : comparison.runs)
            heading += Printf(" %9s", run.label.c_str());
        console.Line(heading);
        for (const KindRow& row : comparison.kinds) {
            std::string line = Printf("  %-20s %-22s", row.failure.step.c_str(), row.failure.text.c_str());
            for (const std::uint64_t times : row.times)
                line += Printf(" %9llu", static_cast<unsigned long long>(times));
            console.Line(line);
        }
    }
    std::string heading = Printf("times of the calls that worked, in ms:");
    for (const ComparedRun& run : comparison.runs)
        heading += Printf(" %9s", run.label.c_str());
    console.Line(heading);
    for (const QuantileRow& row : comparison.quantiles) {
        std::string line = Printf("  %-36s", row.Name().c_str());
        for (const auto& e : row.perRun)
            line += e ? Printf(" %9.3f", e->ms) : Printf(" %9s", "-");
        console.Line(line);
    }
    // Failed calls' times, apart.
    bool failedHeading = false;
    for (const tresko::Function call : tresko::kFunctions) {
        std::string line = Printf("  %-36s", std::string(tresko::Name(call)).c_str());
        bool any = false;
        for (const ComparedRun& run : comparison.runs) {
            const std::optional<OkCalls>* ok = run.story.figures.OkOf(call);
            if (ok && *ok && (*ok)->failed > 0) {
                line += Printf(" %9s", (std::to_string((*ok)->failed) + " in " + Printf("%.3f", *(*ok)->failedMedianMs)).c_str());
                any = true;
            } else {
                line += Printf(" %9s", "-");
            }
        }
        if (!any)
            continue;
        if (!failedHeading) {
            std::string heading = Printf("failed calls, how many in what median ms:");
            console.Line(heading);
            failedHeading = true;
        }
        console.Line(line);
    }
    console.Line("verdicts (" + comparison.Levels() + "):");
    for (const GlanceLine& line : Glance(comparison))
        console.Line("  " + line.side + ": " + Words(line));
    if (!comparison.notes.empty()) {
        console.Line(std::string_view("notes:"));
        for (const Note& note : comparison.notes)
            console.Line("  " + Words(note));
    }
    if (explain)
        console.WrappedLines("how:", Comparison::Method());
}

}  // namespace runner
