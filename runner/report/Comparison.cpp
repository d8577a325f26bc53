#include "Comparison.h"

#include "Batches.h"
#include "FailureKinds.h"
#include "Glance.h"
#include "Inference.h"
#include "Lists.h"
#include "Methods.h"
#include "Printf.h"
#include "StreamTestPass.h"
#include "SummaryText.h"
#include "FigureWords.h"
#include "FindingWords.h"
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
    // Index 0 is "A" and 25 is "Z"; from 26 on the label is a number that counts from 1, so "R27".
    return index < 26 ? std::string(1, static_cast<char>('A' + index)) : "R" + std::to_string(index + 1);
}

// What tells a run's setup apart from the first's.
SetupDifference Differences(const RunFigures& first, const RunFigures& run)
{
    return SetupDifference{run.board != first.board, run.setup.driver != first.setup.driver,
                           run.setup.host != first.setup.host,
                           run.setup.cpu != first.setup.cpu || run.setup.logicalCores != first.setup.logicalCores};
}

std::vector<stats::Counts> CountsOf(const ComparedSide& side)
{
    std::vector<stats::Counts> counts;
    for (const RunFigures& f : side.replicates)
        counts.push_back({f.failed, f.passes});
    return counts;
}

// A side's failures and passes, over all its runs.
stats::Counts TotalOf(const ComparedSide& side)
{
    stats::Counts total;
    for (const RunFigures& f : side.replicates) {
        total.failed += f.failed;
        total.passes += f.passes;
    }
    return total;
}

std::optional<Verdict> RateVerdict(const ComparedSide& first, const ComparedSide& run, double threshold)
{
    const stats::PooledRates rates = stats::PoolRates(CountsOf(first), CountsOf(run));
    RateFinding found;
    found.side = run.label;
    found.first = first.label;
    if (rates.first.passes == 0 || rates.second.passes == 0) {
        found.is = RateFinding::NoPasses{rates.second.passes == 0 ? run.label : first.label};
        return Verdict{Verdict::Kind::CannotTell, found};
    }
    // The verdict and the interval it prints are one: told apart when the
    // interval leaves out no difference.
    const RateFinding::Rates held{rates.after, rates.before, rates.At(threshold), threshold};
    const Estimate& d = held.difference;
    if (d.low > 0 || d.high < 0) {
        if (d.value > 0)
            found.is = RateFinding::MoreOften{held};
        else
            found.is = RateFinding::LessOften{held};
        return Verdict{d.value > 0 ? Verdict::Kind::Higher : Verdict::Kind::Lower, found};
    }
    found.is = RateFinding::NotToldApart{held};
    return Verdict{Verdict::Kind::CannotTell, found};
}

// A hang or a crash is the worst a night can end in, and no rate or time
// tells of it: said first, whichever run it ended.
// The run of a side that hung or crashed, its first; else its first run.
const RunFigures& Worst(const ComparedSide& side)
{
    for (const RunFigures& f : side.replicates) {
        if (EndedInTrouble(f))
            return f;
    }
    return side.replicates.front();
}

std::optional<Verdict> EndingVerdict(const ComparedSide& first, const ComparedSide& run)
{
    const RunFigures& a = Worst(first);
    const RunFigures& b = Worst(run);
    const bool troubleA = EndedInTrouble(a), troubleB = EndedInTrouble(b);
    if (!troubleA && !troubleB)
        return std::nullopt;
    if (troubleA && troubleB)
        return Verdict{Verdict::Kind::CannotTell, EndingFinding{true, first.label, run.label, a.End(), b.End()}};
    const ComparedSide& bad = troubleB ? run : first;
    const ComparedSide& good = troubleB ? first : run;
    const RunFigures& f = Worst(bad);
    return Verdict{troubleB ? Verdict::Kind::Higher : Verdict::Kind::Lower,
                   EndingFinding{false, bad.label, good.label, f.End(), Worst(good).End()}};
}

// The batches a run needed in reports of earlier versions, which kept no
// interval for fewer.
constexpr std::size_t kEarlierLeastBatches = 8;

// Why a call's quantile of one run cannot be held against another's at all:
// no calls, none that worked, too few batches; the finding with its run.
struct Unfit {
    bool madeNone = false;
    TimeFinding why;
};

std::optional<Unfit> UnfitFor(const std::string& label, const RunFigures& figures, tresko::Function call, std::size_t k)
{
    const std::optional<OkCalls>* ok = figures.OkOf(call);
    TimeFinding why;
    if (figures.passes == 0) {
        why.is = TimeFinding::NoPassRecorded{label};
        return Unfit{true, why};
    }
    if (!ok || !*ok) {
        why.is = TimeFinding::MadeNone{label};
        return Unfit{true, why};
    }
    if ((*ok)->calls == 0 || !(*ok)->quantiles[k]) {
        why.is = TimeFinding::AllFailed{label, (*ok)->failed};
        return Unfit{false, why};
    }
    const QuantileFigure& figure = *(*ok)->quantiles[k];
    if (!(figure.ms > 0)) {
        why.is = TimeFinding::ZeroTime{label};
        return Unfit{false, why};
    }
    // A report of an earlier version kept no interval for a run of fewer
    // than 8 batches, which it took as the least a comparison needs; this
    // version keeps one wherever the batches now needed hold enough calls
    // for the binomial ranks to reach at all.
    const bool earlier = figure.within.empty() && figure.batches >= Batches::kLeastBatches &&
                         figure.batches < kEarlierLeastBatches &&
                         stats::RankReach{(*ok)->calls, kQuantiles[k].q}.Most() > 0;
    const std::size_t least = earlier ? kEarlierLeastBatches : Batches::kLeastBatches;
    if (figure.batches < least) {
        // A run of so many passes has its batches; one cut short has only
        // what its intervals make of them.
        const std::uint64_t enough = least * Batches::kLeastPasses;
        if (figures.cutShort && figures.passes >= enough)
            why.is = TimeFinding::CutShortBatches{label, figures.passes, figure.batches, least};
        else
            why.is = TimeFinding::FewBatches{label, figure.batches, least, enough};
        return Unfit{false, why};
    }
    return std::nullopt;
}

// The first of a side's runs that cannot be held against another's; a call
// that no run of it made is none of its measures.
std::optional<Unfit> UnfitFor(const ComparedSide& side, tresko::Function call, std::size_t k)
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
TimeFinding FindingOf(const QuantileRow& row, const ComparedSide& first, const ComparedSide& side,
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
    /// The margin's milliseconds beside its 5 %.
    double marginMs = stats::NoiseBand::kMs;
};

// The degrees of freedom of two runs' batches' variation: the fewer
// batches'.
double BatchesDof(const QuantileFigure& a, const QuantileFigure& b)
{
    return static_cast<double>(std::min(a.batches, b.batches) - 1);
}

// One run a side: the runs' own intervals at the family's level, from how
// their calls moved between batches.
TimeRatio OneRunRatio(const QuantileRow& row, std::size_t run, const ComparedSide& a, const ComparedSide& b,
                      double alpha)
{
    const QuantileFigure& fa = *row.perRun.front();
    const QuantileFigure& fb = *row.perRun[run];
    // The batches' variation is Student's t with the fewer batches' degrees
    // of freedom. A measure is of the family only where both runs reach
    // that far (FamilyOf), so the least of their reaches bounds it against
    // rounding.
    const double dof = BatchesDof(fa, fb);
    const double multiplier = std::min(stats::StudentMultiplier(alpha, dof), std::min(fa.upTo, fb.upTo));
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
bool RunsGiveIntervals(const QuantileRow& row, const ComparedSide& side)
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
double LeastLevel(const QuantileRow& row, std::size_t run, const ComparedSide& a, const ComparedSide& b)
{
    if (a.replicates.size() > 1)
        return RunsGiveIntervals(row, a) && RunsGiveIntervals(row, b) ? 0 : INFINITY;
    const QuantileFigure& fa = *row.perRun.front();
    const QuantileFigure& fb = *row.perRun[run];
    const double dof = BatchesDof(fa, fb);
    return stats::TwoSidedErrorOf(std::min(fa.upTo, fb.upTo), dof);
}

// Why a measure is no verdict when its family would be of size measures.
Verdict Unreachable(const QuantileRow& row, std::size_t run, const ComparedSide& a, const ComparedSide& b,
                    std::size_t size)
{
    TimeFinding found = FindingOf(row, a, b);
    if (a.replicates.size() > 1) {
        found.is = TimeFinding::RunWithoutInterval{RunsGiveIntervals(row, a) ? b.label : a.label};
        return Verdict{Verdict::Kind::CannotTell, found};
    }
    const QuantileFigure& fa = *row.perRun.front();
    const QuantileFigure& fb = *row.perRun[run];
    const double dof = BatchesDof(fa, fb);
    const double multiplier = stats::StudentMultiplier(stats::BonferroniAlpha(kAlpha, size), dof);
    if (multiplier > kMostStandardErrors) {
        found.is = TimeFinding::TooFewBatchesAmong{size};
        return Verdict{Verdict::Kind::CannotTell, found};
    }
    const ComparedSide& few = fa.upTo < fb.upTo ? a : b;
    found.is = TimeFinding::TooFewCallsAmong{few.label,
                                             stats::LeastValuesFor(row.quantile.q, stats::TwoSidedErrorOf(multiplier)),
                                             size, (*few.story.figures.OkOf(row.call))->calls};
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

std::optional<SideLogMean> LogMeanOf(const ComparedSide& side, tresko::Function call, std::size_t k)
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
        errors.push_back(stats::LogIntervalError(within->low, within->high, 1e-6));
        dof = std::min(dof, static_cast<double>(figure.batches - 1));
        bins = std::max(bins, std::log1p(f.quantileBound));
    }
    return SideLogMean{stats::OfReplicates(values, errors, dof), bins};
}

// Several runs a side: each side's mean of its runs' logarithms, held
// against the other's (Welch and Satterthwaite), at the family's level.
TimeRatio ReplicatesRatio(const QuantileRow& row, const ComparedSide& a, const ComparedSide& b, double alpha)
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
Verdict TellTimes(const QuantileRow& row, const ComparedSide& a, const ComparedSide& b, const TimeRatio& t,
                  std::optional<Estimate>& ratio)
{
    using stats::NoiseBand;
    const double d = t.d, below = t.below, above = t.above;
    TimeFinding found = FindingOf(row, a, b);
    const double ms = t.marginMs;
    const TimeFinding::Ratio told{Estimate{std::exp(d), std::exp(d - below), std::exp(d + above)}, t.baseMs, ms};
    ratio = told.ratio;
    const stats::Beyond place =
        stats::PlaceOf(d - below, d + above, NoiseBand::Faster(t.baseMs, ms), NoiseBand::Slower(t.baseMs, ms));
    if ((place == stats::Beyond::Above || place == stats::Beyond::Below) && b.machine != stats::Beyond::Within) {
        found.is = TimeFinding::Machine{told, b.MachineDifference()};
        return Verdict{Verdict::Kind::CannotTell, found};
    }
    switch (place) {
    case stats::Beyond::Above:
        found.is = TimeFinding::Slower{told};
        return Verdict{Verdict::Kind::Higher, found};
    case stats::Beyond::Below:
        found.is = TimeFinding::Faster{told};
        return Verdict{Verdict::Kind::Lower, found};
    case stats::Beyond::Within:
        if (NoiseBand::InMs(t.baseMs, ms))
            found.is = TimeFinding::SameMicroseconds{told};
        else
            found.is = TimeFinding::Same{told};
        return Verdict{Verdict::Kind::Same, found};
    case stats::Beyond::Straddles:
        break;
    }
    found.is = TimeFinding::Straddles{told};
    return Verdict{Verdict::Kind::CannotTell, found};
}

// A run's machine probe against the first run's: the ratio of their work's
// geometric means, and of their wakes', each from Welch's test on its
// logarithm; either where both runs hold two or more of it.
void HoldProbe(const ComparedSide& first, ComparedSide& run)
{
    // A side's probes: the logarithm of their work's time, or of their
    // sleep's length, each run's mean with its own error.
    const auto side = [](const ComparedSide& s, bool work) -> std::optional<stats::ReplicateMean> {
        std::vector<double> values, errors;
        double dof = INFINITY;
        for (const RunFigures& f : s.replicates) {
            const std::uint64_t n = !f.probe ? 0 : work ? f.probe->probes : f.probe->wakes;
            if (n < 2)
                return std::nullopt;
            values.push_back(work ? f.probe->workLogMean : f.probe->sleepLogMean);
            errors.push_back(stats::StandardError(work ? f.probe->workLogSd : f.probe->sleepLogSd, static_cast<double>(n)));
            dof = std::min(dof, static_cast<double>(n - 1));
        }
        return stats::OfReplicates(values, errors, dof);
    };
    const auto ratio = [&](bool work) -> std::optional<Estimate> {
        const auto a = side(first, work), b = side(run, work);
        if (!a || !b)
            return std::nullopt;
        const Estimate d = stats::Between(*a, *b).At(kAlpha);
        return Estimate{std::exp(d.value), std::exp(d.low), std::exp(d.high)};
    };
    run.probeRatio = ratio(true);
    // The sleep's whole length, asked for and late, as a ratio.
    run.sleepRatio = ratio(false);
    const double margin = std::log1p(stats::NoiseBand::kShare);
    const auto place = [&](const std::optional<Estimate>& r) {
        if (!r)
            return stats::Beyond::Within;
        return stats::PlaceOf(std::log(std::max(r->low, 1e-9)), std::log(std::max(r->high, 1e-9)), -margin, margin);
    };
    const stats::Beyond byWork = place(run.probeRatio), bySleep = place(run.sleepRatio);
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
    const ComparedSide& first = comparison.runs.front();
    const auto note = [&](Note::Found is, const ComparedSide& run) { return Note{run.label, first.label, std::move(is)}; };
    for (std::size_t i = 1; i < comparison.runs.size(); ++i) {
        const ComparedSide& run = comparison.runs[i];
        const auto a = others(first.story.figures), b = others(run.story.figures);
        if (a && b && std::abs(*a - *b) >= kBusierBy) {
            notes.push_back(note(Note::Busier{*b, *a}, run));
        }
    }
    for (std::size_t i = 1; i < comparison.runs.size(); ++i) {
        const ComparedSide& run = comparison.runs[i];
        if (run.machine != stats::Beyond::Within) {
            notes.push_back(note(Note::Machine{run.MachineDifference()}, run));
        }
    }
    for (const ComparedSide& run : comparison.runs) {
        if (!run.story.figures.probe) {
            // The probes are in the intervals, which a report cut short
            // early never reached.
            notes.push_back(note(Note::NoProbe{run.story.figures.cutShort && run.story.timeline.empty()}, run));
        }
        if (!run.story.figures.failedTimesApart)
            notes.push_back(note(Note::FailedTimesIn{}, run));
        if (!run.story.figures.load)
            notes.push_back(note(Note::NoLoad{}, run));
    }
    return notes;
}

}  // namespace

std::optional<Range> Within95(const QuantileFigure& figure)
{
    if (figure.batches < 2)
        return std::nullopt;
    return WithinAt(figure, stats::StudentMultiplier(0.05, static_cast<double>(figure.batches - 1)));
}

std::optional<Estimate> QuantileEstimate(const Histogram& times, double q, double alpha)
{
    // Gives nothing when there are too few times for ranks at this level.
    const auto ranks = stats::QuantileRanks(times.Count(), q, alpha);
    if (!ranks)
        return std::nullopt;
    // The ends take the outer bounds of the bins that hold the two ranks, so that the width of a
    // bin cannot narrow the interval. Dividing by 1e6 turns nanoseconds into milliseconds.
    return Estimate{static_cast<double>(times.Quantile(q)) / 1e6,
                    static_cast<double>(times.RankBounds(ranks->first).first) / 1e6,
                    static_cast<double>(times.RankBounds(ranks->second).second) / 1e6};
}

namespace {

// A spread as a run's standard deviations: "0.200 % and 5 microseconds".
std::string SpreadText(const stats::Spread& spread)
{
    return Percent(spread.share) + " and " +
           (spread.ms < 1 ? Printf("%.0f microseconds", spread.ms * 1000) : MsText(spread.ms) + " ms");
}

}  // namespace

std::string ApartText(const RunsApart& apart)
{
    if (apart.nights > 0)
        return "each run's intervals widened by how the " + std::to_string(apart.nights) + " nights of " +
               apart.series + " in the history given lie apart, measure by measure";
    return "each run's intervals widened by how runs of one setting lay apart on a crowded shared machine (a run's "
           "standard deviation: medians " +
           SpreadText(apart.machineMedian) + ", 99th percentiles " + SpreadText(apart.machineP99) +
           ", the milliseconds never more than the time itself; a time told apart beyond 5 % and 100 microseconds, "
           "what runs of one setting differ by there; --history measures a bench's own)";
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
        if (apart)
            text += "; " + ApartText(*apart);
    }
    return text;
}

double Comparison::TimeAlpha() const
{
    return stats::BonferroniAlpha(kAlpha, timeMeasures);
}

const char* Comparison::Method()
{
    return ComparisonMethod();
}

std::vector<std::pair<std::string, Verdict>> Comparison::Verdicts() const
{
    // Endings are gathered apart so that sorting the others cannot move them from the front.
    std::vector<std::pair<std::string, Verdict>> endings, all;
    for (std::size_t i = 1; i < runs.size(); ++i) {
        if (i < endingVerdicts.size() && endingVerdicts[i])
            endings.emplace_back(runs[i].label, *endingVerdicts[i]);
        // Needs an entry for each run in the list, the first run's empty one included.
        if (rateVerdicts[i])
            all.emplace_back(runs[i].label, *rateVerdicts[i]);
        for (const QuantileRow& row : quantiles) {
            if (row.verdicts[i])
                all.emplace_back(runs[i].label, *row.verdicts[i]);
        }
    }
    // Differences come first, then what cannot be told, then what is the same.
    const auto rank = [](const Verdict& v) {
        return v.kind == Verdict::Kind::Same ? 2 : v.kind == Verdict::Kind::CannotTell ? 1 : 0;
    };
    // The sort must be stable: within a rank the verdicts stay in the order of runs, and a run's
    // rate stays ahead of its times.
    std::stable_sort(all.begin(), all.end(), [&](const auto& a, const auto& b) { return rank(a.second) < rank(b.second); });
    endings.insert(endings.end(), all.begin(), all.end());
    return endings;
}

namespace {

// The sides: runsASide runs each, in the order given.
std::vector<ComparedSide> Sides(std::vector<RunStory> stories, const std::vector<std::string>& paths,
                               std::size_t runsASide)
{
    std::vector<ComparedSide> sides;
    for (std::size_t first = 0; first < stories.size(); first += runsASide) {
        ComparedSide run;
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
std::vector<KindRow> KindRows(const std::vector<ComparedSide>& sides)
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
std::optional<QuantileFigure> ShownFigure(const ComparedSide& side, tresko::Function call, std::size_t k)
{
    const std::optional<OkCalls>* ok = side.story.figures.OkOf(call);
    std::optional<QuantileFigure> shown = ok && *ok ? (*ok)->quantiles[k] : std::nullopt;
    if (!shown || side.replicates.size() < 2)
        return shown;
    std::vector<double> times;
    for (const RunFigures& f : side.replicates) {
        const std::optional<OkCalls>* each = f.OkOf(call);
        if (!each || !*each || !(*each)->quantiles[k] || !((*each)->quantiles[k]->ms > 0))
            return shown;
        times.push_back((*each)->quantiles[k]->ms);
    }
    shown->ms = stats::GeometricMean(times);
    return shown;
}

// A side's q-quantile's interval at 95 %: its run's own, or with several
// runs that of the mean of their logarithms, as its verdicts take it.
std::optional<Range> SideWithin95(const ComparedSide& side, tresko::Function call, std::size_t k)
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
    for (const ComparedSide& run : comparison.runs) {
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
    const ComparedSide& first = comparison.runs.front();
    std::vector<Measured> measured;
    for (const tresko::Function call : tresko::kFunctions) {
        for (std::size_t k = 0; k < kQuantiles.size(); ++k) {
            QuantileRow row;
            row.call = call;
            row.quantile = kQuantiles[k];
            const bool made = MadeByAnyRun(comparison, call);
            for (const ComparedSide& run : comparison.runs) {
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
    const ComparedSide& first = comparison.runs.front();
    std::vector<std::pair<double, Measured>> least;
    for (const Measured& m : measured)
        least.emplace_back(LeastLevel(comparison.quantiles[m.first], m.second, first, comparison.runs[m.second]), m);
    std::stable_sort(least.begin(), least.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    const auto ends = [&](std::size_t k) { return k == least.size() || least[k].first > least[k - 1].first; };
    std::size_t size = 0;
    for (std::size_t k = 1; k <= least.size(); ++k) {
        if (ends(k) && least[k - 1].first <= stats::BonferroniAlpha(kAlpha, k))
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

Comparison Compare(std::vector<RunStory> stories, const std::vector<std::string>& paths, std::size_t runsASide,
                   RunsApart apart)
{
    Comparison comparison;
    comparison.runs = Sides(std::move(stories), paths, std::max<std::size_t>(runsASide, 1));
    // Several runs a side show how their runs lie apart themselves.
    if (comparison.runs.front().replicates.size() == 1)
        comparison.apart = std::move(apart);
    const std::size_t others = comparison.runs.size() - 1;
    comparison.rateThreshold = stats::BonferroniAlpha(kAlpha, others);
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
    const ComparedSide& first = comparison.runs.front();
    for (const auto& [r, i] : family) {
        QuantileRow& row = comparison.quantiles[r];
        const ComparedSide& run = comparison.runs[i];
        // Every side has as many runs as the first.
        TimeRatio ratio = first.replicates.size() > 1 ? ReplicatesRatio(row, first, run, alpha)
                                                      : OneRunRatio(row, i, first, run, alpha);
        if (comparison.apart) {
            const stats::LogRatio wide = stats::WidenedBy({ratio.d, ratio.below, ratio.above}, ratio.baseMs,
                                                          comparison.apart->Of(row.Name(), row.quantile), alpha);
            ratio.below = wide.below;
            ratio.above = wide.above;
            ratio.marginMs = comparison.apart->MarginMs();
        }
        row.verdicts[i] = TellTimes(row, first, run, ratio, row.ratio[i]);
    }
    comparison.notes = Notes(comparison);
    return comparison;
}

stats::Spread RunsApart::Of(const std::string& measure, const Quantile& quantile) const
{
    const auto found = measured.find(measure);
    if (found != measured.end())
        return found->second;
    return quantile.q == kMedian.q ? machineMedian : machineP99;
}

MachineFinding ComparedSide::MachineDifference() const
{
    const double margin = 1 + stats::NoiseBand::kShare;
    const auto beyond = [&](const std::optional<Estimate>& r) -> std::optional<Estimate> {
        if (r && (r->low > margin || r->high < 1 / margin))
            return r;
        return std::nullopt;
    };
    return {label, machine == stats::Beyond::Above, beyond(probeRatio), beyond(sleepRatio)};
}

std::vector<SideLine> ComparedSide::Lines() const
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
        lines.push_back({ReplicateLabel(i), &f, paths[i], PassesText(f), f.failed, f.FailureRate()});
    }
    return lines;
}

std::string ComparedSide::ReplicateLabel(std::size_t replicate) const
{
    return replicates.size() > 1 ? label + std::to_string(replicate + 1) : label;
}

std::string QuantileRow::Name() const
{
    return std::string(tresko::Name(call)) + " " + quantile.name;
}

std::optional<std::string> MachineLoadText(const RunFigures& f)
{
    if (!f.load)
        return std::nullopt;
    return "machine busy " + Percent(f.load->busy) + " of the run; stream-test used " +
           Printf("%.1f", f.load->ownCpuSeconds) + " s of processor time";
}

std::optional<std::string> MachineProbeText(const ComparedSide& run, const RunFigures& f)
{
    if (!f.probe)
        return std::nullopt;
    const bool alone = run.replicates.size() == 1;
    // The side's ratios to A once, with its last run.
    const bool last = &f == &run.replicates.back();
    return "machine probe: its work took " + MsText(f.probe->WorkMs()) + " ms, its sleep woke " +
           MsText(f.probe->WakeLateMs()) + " ms late (" +
           Plural(f.probe->probes, "probe of its work", "probes of its work") + ", " +
           Plural(f.probe->wakes, "wake", "wakes") + ")" +
           (run.probeRatio && last ? (alone ? ", its work " : ", the side's work ") + TimesText(*run.probeRatio, "A's")
                                   : std::string()) +
           // The wakes' lateness side by side, as the calls' times are.
           (run.sleepRatio && last
                ? (run.probeRatio ? " and its sleep " : alone ? ", its sleep " : ", the side's sleep ") +
                      TimesText(*run.sleepRatio, "A's")
                : std::string());
}

namespace {

// A side's rows: each of its runs, its board, driver, host, passes, ending,
// machine load and probe.
void PrintSide(Console& console, const ComparedSide& run)
{
    const bool alone = run.replicates.size() == 1;
    for (const SideLine& line : run.Lines()) {
        const std::string failed = line.passes + ", " + std::to_string(line.failed) + " failed: " +
                                   FailureRateText(line.rate);
        if (!line.run) {
            console.Line(run.label + ": " + Plural(run.replicates.size(), "run", "runs") + " of one setting, " + failed +
                         (run.differs.Any() ? " (" + DiffersWords(run) + ")" : ""));
            continue;
        }
        const RunFigures& f = *line.run;
        console.Line(line.label + ": " + line.path + (alone && run.differs.Any() ? " (" + DiffersWords(run) + ")" : ""));
        console.Line("   board " + BoardBrief(f.board) + "; driver " + DriverBrief(f.setup.driver) + "; host " +
                     HostText(f.setup.host));
        console.Line("   from " + LocalTimeText(f.start) + ", " +
                     SpanText(std::chrono::duration_cast<std::chrono::seconds>(f.end - f.start)) + "; " +
                     (line.rate ? failed : std::string("no passes")));
        console.Line("   ended: " + EndingBrief(f));
        if (const auto load = MachineLoadText(f))
            console.Line("   " + *load);
        if (const auto probe = MachineProbeText(run, f))
            console.Line("   " + *probe);
    }
}

}  // namespace

void PrintComparison(Console& console, const Comparison& comparison, bool explain)
{
    console.Line("--- " + comparison.Headline() + " ---");
    for (const ComparedSide& run : comparison.runs)
        PrintSide(console, run);
    if (!comparison.kinds.empty()) {
        std::string heading = Printf("failures:%36s", "");
        for (const ComparedSide& run : comparison.runs)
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
    for (const ComparedSide& run : comparison.runs)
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
        for (const ComparedSide& run : comparison.runs) {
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
