/*
 * Sorts the nights of test runs into one series for each host and board, looks in each series for
 * steps and drifts of its measures, changes of setup, hangs and crashes, and nights that stand
 * out, and writes the result as console lines or as one JSON document. MakeHistory does the
 * sorting and the search; PrintHistory and HistoryJson then read the finished History. The
 * findings name nights by their place in Series::nights, so a series must be complete and in order
 * of time before the search and keep that order after it. ValueOf gives the search its numbers,
 * times as logarithms, and NightsApart uses it to measure how far nights lie apart.
 */
#include "History.h"

#include "Comparison.h"
#include "Inference.h"
#include "Lists.h"
#include "Methods.h"
#include "Printf.h"
#include "Records.h"
#include "StreamTestPass.h"
#include "SummaryText.h"
#include "TimeText.h"
#include "FigureWords.h"
#include "FindingWords.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <span>
#include <tuple>

namespace runner {

namespace {

using streamtest::Printf;

// The error rate that the tests of a series share between them through Finder::Alpha.
// FindTroubles' test of an onset takes it whole, and so do the nights between which a step is
// placed.
constexpr double kAlpha = 0.05;

// Every measure a series may hold: the failure rate, then each call's
// median and 99th percentile.
std::vector<Measure> AllMeasures()
{
    // A default Measure has neither a call nor the probe set, which ValueOf and Name() read as the
    // failure rate.
    std::vector<Measure> measures{Measure{}};
    for (const tresko::Function call : tresko::kFunctions) {
        for (const Quantile& q : kQuantiles)
            measures.push_back(Measure{call, q});
    }
    // The machine probe's work, and below it its sleep. Both need a quantile to fill the field,
    // but ValueOf and Name() look at the probe flag first and do not use it.
    measures.push_back(Measure{std::nullopt, kMedian, true});
    measures.push_back(Measure{std::nullopt, kMedian, true, true});
    return measures;
}

// What a night's setup is, for telling when it changed.
std::vector<std::pair<const char*, std::string>> SetupWords(const Night& night)
{
    // SetupChangeOf compares these entries by position, so their number and order must not depend
    // on the night. A system that is not recorded still gets words, and so a night without one
    // after a night with one counts as a change.
    const Setup& s = night.figures.setup;
    return {{"driver", DriverSetupText(s.driver)},
            {"program", s.version + (s.commit.empty() ? "" : " (commit " + s.commit + ")")},
            {"system", s.system.empty() ? std::string("not recorded") : s.system},
            {"processor", ProcessorText(s)}};
}

// What differs in a night's setup from the night before's.
std::vector<SetupPart> SetupChangeOf(const Night& before, const Night& night)
{
    const auto was = SetupWords(before), is = SetupWords(night);
    std::vector<SetupPart> parts;
    for (std::size_t i = 0; i < was.size(); ++i) {
        // The words are compared, not the fields: a difference that the words do not show is no
        // change of setup.
        if (was[i].second != is[i].second)
            parts.push_back({was[i].first, was[i].second, is[i].second});
    }
    return parts;
}

// Finds one measure's changes in a series: a drift over all its nights, or
// steps by binary segmentation.
class Finder {
public:
    // Keeps the nights that hold the measure and passes over the others, so the Finder's positions
    // run without gaps while nights_ leads back to the series. With values on nights 0, 2 and 3,
    // position 1 is night 2.
    Finder(Series& series, const Measure& measure, std::size_t family)
        : series_(series), measure_(measure), family_(family)
    {
        for (std::size_t i = 0; i < series.nights.size(); ++i) {
            if (const auto v = ValueOf(series.nights[i], measure)) {
                const RunFigures& f = series.nights[i].figures;
                nights_.push_back(i);
                x_.push_back(*v);
                counts_.push_back({f.failed, f.passes});
                // A night's time counts the same however many passes it had, but a failure rate of
                // 1000 passes weighs ten times one of 100. ValueOf gives no rate without passes,
                // so no weight is 0.
                weights_.push_back(measure.Timed() ? 1.0 : static_cast<double>(f.passes));
            }
        }
    }

    std::size_t Values() const { return x_.size(); }

    // Tells one drift or a number of steps of the measure, never both, and adds them to the
    // series' changes.
    void Find()
    {
        // Fewer values cannot be split with kLeastNightsASide on each side.
        if (Values() < 2 * kLeastNightsASide)
            return;
        // A time's trend test is one more test of the measure, beside the
        // splits of the whole series.
        const double trendTests = measure_.Timed() ? 1 : 0;
        const double alpha = Alpha(0, Values(), trendTests);
        // The whole series' best split, found once: over a year of nights
        // the search was most of a history's time.
        const std::size_t best = BestSplit(0, Values());
        if (measure_.Timed()) {
            // The line runs over the values' positions, not their dates: a week without a run
            // counts as one step, like a single night.
            const stats::Trend trend = stats::LinearTrend(x_);
            // A drift is a line that fits better than the best step does.
            if (trend.P() < alpha && trend.residual < stats::StepResidual(x_, weights_, best)) {
                // The search ends here even when TellDrift finds the drift within the noise band
                // and keeps nothing: a series that a line fits best is not cut into steps.
                TellDrift(trend, alpha);
                return;
            }
        }
        Find(0, Values(), trendTests, best);
    }

private:
    // The error rate of each test of [from, to): 0.05 shared among its
    // splits, the other tests of the segment and the measures of the series.
    double Alpha(std::size_t from, std::size_t to, double otherTests) const
    {
        // family_ is the number of measures that are tested in the series, so a series with more
        // measures asks more of each one. FindChanges counts them before it tests any.
        return stats::SplitAlpha(kAlpha, to - from, kLeastNightsASide, otherTests, family_);
    }

    // The split of [from, to) that stands out most: Welch's t of the times,
    // the pooled rates' z of the failures.
    std::size_t BestSplit(std::size_t from, std::size_t to) const
    {
        // This choice uses the plain statistics. Whether the chosen split is significant is
        // TellStep's question, and for times it asks with the stricter TestedWelch.
        return stats::BestSplit(from, to, kLeastNightsASide,
                                [&](std::size_t at) { return StatisticAt(from, at, to); });
    }

    // from, at and to are positions in the Finder's own vectors: the first side is [from, at), the
    // second [at, to).
    double StatisticAt(std::size_t from, std::size_t at, std::size_t to) const
    {
        if (measure_.Timed())
            return Welch(from, at, to).T();
        return Pool(from, at, to).Z();
    }

    stats::MeanDifference Welch(std::size_t from, std::size_t at, std::size_t to) const
    {
        // subspan takes a start and a length, not an end: with from 10, at 16 and to 30 the sides
        // are the 6 values from 10 and the 14 values from 16.
        const std::span<const double> x(x_);
        return stats::Welch(x.subspan(from, at - from), x.subspan(at, to - at));
    }

    // The test of the split that stands out most: Welch's, each side's
    // spread at least the two sides' pooled one. On a shared machine a few
    // nights that happen to lie close together (a call whose time flips
    // between two of the machine's states) stand out most because they seem
    // not to vary, and would make a step of nothing but the machine's.
    stats::MeanDifference TestedWelch(std::size_t from, std::size_t at, std::size_t to) const
    {
        const std::span<const double> x(x_);
        return stats::WelchAtLeastPooled(x.subspan(from, at - from), x.subspan(at, to - at));
    }

    stats::PooledRates Pool(std::size_t from, std::size_t at, std::size_t to) const
    {
        // Whole counts are pooled, not the nightly rates in x_, so that long nights count for more
        // than short ones.
        const std::span<const stats::Counts> c(counts_);
        return stats::PoolRates(c.subspan(from, at - from), c.subspan(at, to - at));
    }

    /// best: the split of [from, to) that BestSplit gives, when known.
    void Find(std::size_t from, std::size_t to, double otherTests, std::optional<std::size_t> best = std::nullopt)
    {
        // Ends the recursion: a segment this short has no split with enough nights on both sides.
        if (to - from < 2 * kLeastNightsASide)
            return;
        const std::size_t at = best ? *best : BestSplit(from, to);
        // A segment whose best split is not significant is not searched further, so a weaker split
        // in it is not tried.
        if (!TellStep(from, at, to, Alpha(from, to, otherTests)))
            return;
        // The halves are tested with no other tests beside their splits, as the trend was tried on
        // the whole series alone. The order of the changes found here does not matter, since
        // FindChanges sorts them.
        Find(from, at, 0);
        Find(at, to, 0);
    }

    // Whether the split at at is significant, and if it is beyond or
    // across the noise band, kept as a change or a possible one.
    bool TellStep(std::size_t from, std::size_t at, std::size_t to, double alpha)
    {
        Change change;
        change.kind = Change::Kind::Step;
        change.measure = measure_;
        // The level of the interval after the sharing: an alpha of 0.001 gives 0.999, not the 0.95
        // that kAlpha alone would give.
        change.level = 1 - alpha;
        // Failure rates have no noise band here, so this start value stands for them and each
        // significant difference of rates is kept as a clear change.
        stats::Beyond place = stats::Beyond::Above;
        double leastVariance = 0;
        if (measure_.Timed()) {
            const stats::MeanDifference m = TestedWelch(from, at, to);
            const Estimate d = m.At(alpha);
            // Significant means that the interval leaves out 0. Written as a negation, it also
            // turns away an interval that is not a number.
            if (!(d.low > 0 || d.high < 0))
                return false;
            // The means are of logarithms, so this is the geometric mean of the nights before: 2
            // ms and 8 ms give 4 ms, not 5.
            const double beforeMs = std::exp(m.first);
            // The noise band depends on the time before the step, and its edges are compared with
            // a difference of logarithms, so d goes in before it is turned into a ratio.
            place = stats::PlaceOf(d.low, d.high, stats::NoiseBand::Faster(beforeMs), stats::NoiseBand::Slower(beforeMs));
            change.inMs = stats::NoiseBand::InMs(beforeMs);
            change.before = beforeMs;
            change.after = std::exp(m.second);
            // A difference of logarithms becomes a ratio of times: 0.0953 gives 1.10, a time 10 %
            // longer. The exponential keeps order, so low stays below high.
            change.effect = {std::exp(d.value), std::exp(d.low), std::exp(d.high)};
            change.p = m.P();
        } else {
            const stats::PooledRates rates = Pool(from, at, to);
            const Estimate d = rates.At(alpha);
            if (!(d.low > 0 || d.high < 0))
                return false;
            change.before = rates.before;
            change.after = rates.after;
            // For failure rates the effect is a difference of shares, not a ratio: from 0.02 to
            // 0.05 it is 0.03. Code that compares an effect with 1 must therefore leave failure
            // rates out.
            change.effect = d;
            change.p = rates.P();
            // The rate over both sides, weighted by passes: 0.10 of 100 passes and 0.40 of 300
            // give (10 + 120) / 400 = 0.325. The sum below the line is above 0, since nights
            // without passes were not taken in.
            const double all = (rates.before * static_cast<double>(rates.first.passes) +
                                rates.after * static_cast<double>(rates.second.passes)) /
                               static_cast<double>(rates.first.passes + rates.second.passes);
            // The variance of a single pass at that rate, 0.325 * 0.675 = 0.219 in the example. A
            // night's rate varies by this over its passes, which fits weights_ holding the passes;
            // times leave it at 0.
            leastVariance = all * (1 - all);
        }
        // Significant but too small to matter: nothing is kept, yet true is returned, so that Find
        // still splits here and searches both sides, where a larger step may lie.
        if (place == stats::Beyond::Within)
            return true;
        // An interval that lies partly in the noise band and partly beyond it makes a possible
        // change, not a clear one.
        change.clear = place != stats::Beyond::Straddles;
        const std::span<const double> x(x_), w(weights_);
        // StepPlaces sees the segment alone, so it is given at - from and its places count from
        // the segment's start.
        const auto [first, last] = stats::StepPlaces(x.subspan(from, to - from), w.subspan(from, to - from), at - from,
                                                     kLeastNightsASide, kAlpha, leastVariance);
        // The first night after the step, as a place in the series. The bounds below need from
        // added first: a first of 5 in a segment that starts at 20 is nights_[25].
        change.night = nights_[at];
        change.earliest = nights_[from + first];
        change.latest = nights_[from + last];
        series_.changes.push_back(std::move(change));
        return true;
    }

    // Keeps the whole series' trend as one change, unless all of it lies within the noise band.
    void TellDrift(const stats::Trend& trend, double alpha)
    {
        const Estimate slope = trend.At(alpha);
        // The steps between the first value and the last, one fewer than the values: 21 values
        // make 20.
        const double span = static_cast<double>(Values() - 1);
        // The line's value at the first night.
        double mean = 0;
        for (const double v : x_)
            mean += v / static_cast<double>(Values());
        // A fitted line passes through the mean at the middle of its span, so its first value lies
        // half the span's rise below. With mean 0, slope 0.01 and span 20 that is -0.1, or 0.905
        // ms; the last is 0.1, or 1.105 ms.
        const double firstMs = std::exp(mean - trend.slope * span / 2);
        // The band is held against the drift over all nights, not against one night's slope: 0.01
        // a night looks like nothing, but over a span of 20 it is 0.2, a ratio of 1.22.
        const stats::Beyond place = stats::PlaceOf(slope.low * span, slope.high * span,
                                                   stats::NoiseBand::Faster(firstMs), stats::NoiseBand::Slower(firstMs));
        if (place == stats::Beyond::Within)
            return;
        Change change;
        change.kind = Change::Kind::Drift;
        change.clear = place != stats::Beyond::Straddles;
        change.inMs = stats::NoiseBand::InMs(firstMs);
        change.measure = measure_;
        change.level = 1 - alpha;
        // A drift has no night of its own, so it stands at the first one and its range is all the
        // nights that hold the measure.
        change.night = nights_.front();
        change.earliest = nights_.front();
        change.latest = nights_.back();
        // The ratio from one night to the next; total below is the ratio from the first night to
        // the last. With slope 0.01 and span 20 they are 1.010 and 1.221.
        change.effect = {std::exp(slope.value), std::exp(slope.low), std::exp(slope.high)};
        change.total = {std::exp(slope.value * span), std::exp(slope.low * span), std::exp(slope.high * span)};
        change.before = firstMs;
        change.after = std::exp(mean + trend.slope * span / 2);
        change.p = trend.P();
        series_.changes.push_back(std::move(change));
    }

    // Held by reference: TellStep and TellDrift append to its changes. Its nights must not be
    // moved or reordered while the Finder lives, as nights_ holds places in them.
    Series& series_;
    Measure measure_;
    std::size_t family_;
    // The four vectors run in parallel: the same position in each belongs to the same night.
    std::vector<std::size_t> nights_;  // of the series, that hold the measure
    // Logarithms for times, plain shares for the failure rate, as ValueOf gives them.
    std::vector<double> x_;
    std::vector<stats::Counts> counts_;
    std::vector<double> weights_;
};

// What a night's hang or crash was, as nights are grouped by it: the step,
// and whether it hung; none of a night without either.
std::optional<TroubleEvent> TroubleOf(const RunFigures& f)
{
    // Has to come first: the lines below read the ending and its failure without checking that
    // they are there.
    if (!EndedInTrouble(f))
        return std::nullopt;
    const auto failure = FailureOfEnding(*f.ending);
    TroubleEvent what;
    // Trouble of any other kind than a hang of the library is grouped as a crash.
    what.hung = f.ending->by == EndedBy::LibraryHung;
    // A thread of the library's own crashed: no step is to blame.
    if (failure->step == kLibraryThreadStep)
        what.hung = false;
    else
        what.step = failure->step;
    return what;
}

// Groups the nights that hung or crashed by step and kind, in the order first met, and then asks
// of each group whether it began on a certain night.
void FindTroubles(Series& series)
{
    for (std::size_t i = 0; i < series.nights.size(); ++i) {
        const std::optional<TroubleEvent> what = TroubleOf(series.nights[i].figures);
        if (!what)
            continue;
        auto event = std::find_if(series.troubles.begin(), series.troubles.end(), [&](const TroubleEvent& e) {
            return e.step == what->step && e.hung == what->hung;
        });
        // The new event's own list of nights is still empty, and insert gives its place, so that
        // the line below adds the night to a new event and to a known one alike.
        if (event == series.troubles.end())
            event = series.troubles.insert(series.troubles.end(), *what);
        // i only grows, so each event's nights are in ascending order and front() is its first.
        event->nights.push_back(i);
    }
    const std::size_t all = series.nights.size();
    for (TroubleEvent& event : series.troubles) {
        // It began at its first night when enough clean nights came before
        // and the nights from then on had it more often than chance allows.
        const std::size_t first = event.nights.front();
        // Counts the nights from the event's first one on, that night included, and both those
        // with the event and those without.
        const std::size_t after = all - first;
        const std::size_t troubled = event.nights.size();
        // Before its first night the event occurred 0 times by definition. With 10 nights before
        // and 3 troubled among the 4 from then on, chance alone gives 4 / 364 = 0.011, below 0.05,
        // and the onset is kept.
        if (first >= kLeastNightsASide && troubled >= kLeastTroubledNights &&
            stats::FisherExact(0, first, troubled, after) < kAlpha)
            event.onset = first;
    }
}

// Goes over the measures twice: the error rate is shared among the measures that have enough
// nights, so these must all be counted before the first is tested. Changes of setup and of the
// machine are then matched to what was found.
void FindChanges(Series& series)
{
    std::vector<Finder> finders;
    for (const Measure& measure : AllMeasures()) {
        // Asked for its number of values alone, so the family of 1 has no effect here.
        Finder finder(series, measure, 1);
        if (finder.Values() >= 2 * kLeastNightsASide)
            ++series.measures;
    }
    for (const Measure& measure : AllMeasures()) {
        // Keeps the family from being 0 in a series too short for any measure; Find() then returns
        // at once.
        Finder finder(series, measure, std::max<std::size_t>(series.measures, 1));
        finder.Find();
    }
    // By night first. Within a night the failure rate comes first, as an empty call sorts before
    // any other, then the calls, and the probe last, as false sorts before true.
    std::sort(series.changes.begin(), series.changes.end(), [](const Change& a, const Change& b) {
        return std::tie(a.night, a.measure.probe, a.measure.sleep, a.measure.call, a.measure.quantile.q) <
               std::tie(b.night, b.measure.probe, b.measure.sleep, b.measure.call, b.measure.quantile.q);
    });
    // Starts at 1, as a night is compared with the one before it: i is the first night with the
    // new setup.
    for (std::size_t i = 1; i < series.nights.size(); ++i) {
        std::vector<SetupPart> parts = SetupChangeOf(series.nights[i - 1], series.nights[i]);
        if (parts.empty())
            continue;
        // Possible steps count as well as clear ones, and the whole range where the step may lie
        // is asked, not just its likeliest night. A drift does not count, for its range takes in
        // all its nights and would match each change of setup.
        const bool found = std::any_of(series.changes.begin(), series.changes.end(), [&](const Change& c) {
            return c.kind == Change::Kind::Step && c.earliest <= i && i <= c.latest;
        });
        series.setupChanges.push_back({i, std::move(parts), found});
    }
    for (Change& change : series.changes) {
        for (std::size_t k = 0; k < series.setupChanges.size(); ++k) {
            const SetupChange& setup = series.setupChanges[k];
            // Places in setupChanges are kept, so that list must not be reordered afterwards. A
            // step whose range holds several changes of setup gets them all, since the nights
            // cannot tell which one it came with.
            if (change.kind == Change::Kind::Step && setup.night >= change.earliest && setup.night <= change.latest)
                change.setups.push_back(k);
        }
        // The probe's own change is the machine's; a call's time that moved
        // with the probe's work or sleep, the same way and on nights that
        // overlap, moved with the machine. Not wherever the probe moved at
        // all at a call's step: a board whose frame grew longer changes how
        // its program and the machine's other work share the processors,
        // and a planted step was once taken for the machine's so in 4
        // series of 20.
        change.machine = change.measure.probe;
        // Failure rates are left out, as their effect is no ratio to hold against 1. A call's step
        // of 1.2 between nights 10 and 14 is the machine's if the probe stepped by 1.1 between 13
        // and 16, but not if it stepped by 0.9.
        if (change.measure.call) {
            change.machine = std::any_of(series.changes.begin(), series.changes.end(), [&](const Change& probe) {
                return probe.measure.probe && probe.kind == change.kind && probe.earliest <= change.latest &&
                       change.earliest <= probe.latest && (probe.effect.value > 1) == (change.effect.value > 1);
            });
        }
    }
}

}  // namespace

// The name also serves as the key of RunsApart::measured and as "measure" in the JSON document, so
// a change of wording here changes data and not just text.
std::string Measure::Name() const
{
    if (probe)
        return sleep ? "machine probe's sleep" : "machine probe";
    return call ? std::string(tresko::Name(*call)) + " " + quantile.name : std::string("failure rate");
}

std::string Series::Name() const
{
    return HostTitle(host) + ", board " + BoardBrief(board);
}

// A report without an ending was cut short before it could write one; the JSON document gives null
// for it instead.
std::string EndingWord(const RunFigures& f)
{
    return f.ending ? EndedByWord(f.ending->by) : "cut-short";
}

// The number by which nights are compared: the logarithm of a time, the mean logarithm of the
// probe's work or sleep, or the failure rate as a plain share. None means that the night says
// nothing of the measure, which is not the same as 0.
std::optional<double> ValueOf(const Night& night, const Measure& measure)
{
    const RunFigures& f = night.figures;
    // A probe that never woke has no mean sleep to give, though its work may still count.
    if (measure.probe && measure.sleep)
        return f.probe && f.probe->wakes > 0 ? std::optional(f.probe->sleepLogMean) : std::nullopt;
    if (measure.probe)
        return f.probe ? std::optional(f.probe->workLogMean) : std::nullopt;
    if (!measure.call)
        return f.passes > 0 ? std::optional(static_cast<double>(f.failed) / static_cast<double>(f.passes)) : std::nullopt;
    const std::optional<OkCalls>* ok = f.OkOf(*measure.call);
    // Two ways to have no figures: there is no entry for the call, or the entry is empty.
    if (!ok || !*ok)
        return std::nullopt;
    // The places follow kQuantiles, the median first and then the 99th percentile, which is also
    // how NightJson reads them.
    const std::size_t k = measure.quantile.q == kMedian.q ? 0 : 1;
    const auto& figure = (*ok)->quantiles[k];
    // 0 has no logarithm, so a time of 0 ms counts as no value; the negated test also leaves out
    // one that is not a number.
    if (!figure || !(figure->ms > 0))
        return std::nullopt;
    // In logarithms equal ratios are equal distances: from 2 to 4 ms and from 10 to 20 ms are both
    // 0.693. Whoever shows the value has to take the exponential.
    return std::log(figure->ms);
}

const char* History::Method()
{
    return HistoryMethod();
}

// Takes the nights in any order and moves them into their series.
History MakeHistory(std::vector<Night> nights, std::vector<LeftOut> leftOut)
{
    History history;
    history.leftOut = std::move(leftOut);
    // Has to come before the grouping, since each series takes its nights in the order they arrive
    // and the search reads that order as time. Nights with the same start are ordered by file, so
    // that the result does not depend on the order given.
    std::stable_sort(nights.begin(), nights.end(), [](const Night& a, const Night& b) {
        return std::tie(a.figures.start, a.file) < std::tie(b.figures.start, b.file);
    });
    // A series for each host and board (its index, model and name: two
    // boards of one model and name on one host are two), in the order
    // first met.
    for (Night& night : nights) {
        // The boards' fields are read only when both sides have a board. Nights of one host
        // without a board make a series of their own.
        const auto key = [&](const Series& s) {
            return s.host == night.figures.setup.host && s.board.has_value() == night.figures.board.has_value() &&
                   (!s.board || (s.board->index == night.figures.board->index &&
                                 s.board->productId == night.figures.board->productId &&
                                 s.board->name == night.figures.board->name));
        };
        auto series = std::find_if(history.series.begin(), history.series.end(), key);
        if (series == history.series.end()) {
            Series fresh;
            fresh.host = night.figures.setup.host;
            fresh.board = night.figures.board;
            // The insertion may move the whole vector, so the iterator is taken anew from insert.
            series = history.series.insert(history.series.end(), std::move(fresh));
        }
        series->nights.push_back(std::move(night));
    }
    // Waits until all nights are placed: the findings keep places in the series, and the tests
    // need it whole.
    for (Series& series : history.series) {
        FindChanges(series);
        FindTroubles(series);
        FindStandouts(series);
    }
    return history;
}

// How much each call's times differ from one night to the next on the host and board of the given
// run. None when no night is of that host and board; with too few nights the result is there, but
// measured stays empty.
std::optional<RunsApart> NightsApart(const std::vector<Night>& nights, const RunFigures& like)
{
    std::vector<Night> own;
    const auto sameBoard = [&](const RunFigures& f) {
        return f.board.has_value() == like.board.has_value() &&
               (!f.board || (f.board->index == like.board->index && f.board->productId == like.board->productId &&
                             f.board->name == like.board->name));
    };
    for (const Night& night : nights) {
        if (night.figures.setup.host == like.setup.host && sameBoard(night.figures))
            own.push_back(night);
    }
    if (own.empty())
        return std::nullopt;
    std::stable_sort(own.begin(), own.end(), [](const Night& a, const Night& b) {
        return std::tie(a.figures.start, a.file) < std::tie(b.figures.start, b.file);
    });
    // A night given twice (a folder and a report in it, a copy) would lie
    // no distance from itself: one night of a host and board a start.
    own.erase(std::unique(own.begin(), own.end(),
                          [](const Night& a, const Night& b) { return a.figures.start == b.figures.start; }),
              own.end());
    // Made for its name alone; no nights are put in it.
    Series series;
    series.host = like.setup.host;
    series.board = like.board;
    RunsApart apart;
    apart.nights = own.size();
    apart.series = series.Name();
    for (const Measure& measure : AllMeasures()) {
        if (!measure.call)
            continue;
        std::vector<double> values;
        for (const Night& night : own) {
            if (const auto v = ValueOf(night, measure))
                values.push_back(*v);
        }
        // Counted for each measure, since a call may be missing on some nights that others have.
        if (values.size() < 2 * kLeastNightsASide)
            continue;
        // n values have n - 1 differences between neighbours: 12 nights give 11, and 10 goes into
        // the Spread. Differences between neighbours take in little of a slow drift, which a
        // deviation from the overall mean would count as spread.
        const double differences = static_cast<double>(values.size() - 1);
        apart.measured[measure.Name()] = stats::Spread{stats::SuccessiveDifferenceSd(values), 0, differences - 1};
    }
    return apart;
}

// Prints a table of nights for each series, and under it the troubles, the standouts and the
// changes. allCalls widens the table and leaves the findings as they are, since these were made
// for all calls before.
void PrintHistory(Console& console, const History& history, bool allCalls, bool explain)
{
    std::size_t nights = 0;
    for (const Series& s : history.series)
        nights += s.nights.size();
    console.Line("--- " + Plural(history.series.size(), "series", "series") + ", " +
                 Plural(nights, "night", "nights") + " ---");
    std::vector<tresko::Function> calls{tresko::Function::DIO_StreamFrame};
    if (allCalls)
        calls.assign(std::begin(tresko::kFunctions), std::end(tresko::kFunctions));
    for (const Series& series : history.series) {
        console.Line(series.Name() + ": " + Plural(series.nights.size(), "night", "nights"));
        // Each column as wide as its heading and its widest value, so that
        // each stands under its heading.
        std::size_t reportWidth = 24;
        // Widths are counted in characters, not bytes, so that a name with letters beyond ASCII
        // does not push the columns after it aside.
        for (const Night& night : series.nights)
            reportWidth = std::max(reportWidth, Characters(night.file));
        std::vector<std::string> callHeadings;
        for (const tresko::Function call : calls)
            callHeadings.push_back(std::string(tresko::Name(call)) + " median / p99 ms");
        std::string heading = "  " + PadRight("start", 23) + " " + PadRight("report", reportWidth) + " " +
                              PadLeft("passes", 12) + " " + PadRight("failed (95 %)", 28) + " " + PadRight("ended", 22);
        for (const std::string& called : callHeadings) {
            heading += ' ';
            heading += PadRight(called, 24);
        }
        console.Line(heading);
        for (std::size_t i = 0; i < series.nights.size(); ++i) {
            const Night& night = series.nights[i];
            const RunFigures& f = night.figures;
            std::string line =
                "  " + PadRight(LocalMinuteText(f.start), 23) + " " + PadRight(night.file, reportWidth) + " " +
                PadLeft((f.cutShort && f.passes > 0 ? "\u2265 " : "") + std::to_string(f.passes), 12) + " " +
                PadRight(FailureRateText(f.FailureRate(), ""), 28);
            line += ' ';
            line += PadRight(EndingWord(f), 22);
            for (std::size_t c = 0; c < calls.size(); ++c) {
                std::string both;
                for (const Quantile& q : kQuantiles) {
                    // The value is a logarithm and is turned back for show. A quantile without one
                    // gets a dash, so that the other keeps its place in the pair.
                    const auto v = ValueOf(night, Measure{calls[c], q});
                    both += (both.empty() ? "" : " / ") + (v ? MsText(std::exp(*v)) : std::string("\u2013"));
                }
                line += ' ';
                // The same width as the heading got: 24, or the heading's own length where that is
                // greater.
                line += PadRight(both, std::max<std::size_t>(24, Characters(callHeadings[c])));
            }
            // The first night gives the driver to start from; later ones repeat it when any part
            // of the setup changed, not the driver alone.
            if (i == 0 || !SetupChangeOf(series.nights[i - 1], night).empty())
                line += "  driver " + DriverBrief(f.setup.driver);
            if (EndedInTrouble(f))
                line += "  " + EndingBrief(f);
            // No padding after the last column.
            line.erase(line.find_last_not_of(' ') + 1);
            console.Line(line);
        }
        for (const TroubleEvent& event : series.troubles) {
            console.Line("  " + Words(event, series));
            if (event.onset)
                console.Line("  " + OnsetWords(event, series));
        }
        for (const StandoutNight& standout : series.standouts)
            console.Line("  " + Words(standout, series));
        if (series.changes.empty() && series.setupChanges.empty()) {
            // Tells a series too short to be tested from one that was tested and showed nothing.
            console.Line(series.nights.size() < 2 * kLeastNightsASide
                             ? "  changes: too few nights to tell (" + std::to_string(2 * kLeastNightsASide) +
                                   " or more are needed)"
                             : std::string("  changes: none found"));
        } else {
            console.Line(std::string_view("  changes:"));
            for (const Change& change : series.changes)
                console.Line("    " + Words(change, series));
            for (const SetupChange& setup : series.setupChanges) {
                // A change of setup that falls in a step's range is already linked to that step,
                // so just those without one get a line here.
                if (!setup.changeFound)
                    console.Line("    " + NoChangeWords(setup, series));
            }
        }
    }
    if (!history.leftOut.empty()) {
        console.Line(std::string_view("left out:"));
        for (const LeftOut& l : history.leftOut)
            console.Line("  " + l.path + (l.line ? ", line " + std::to_string(l.line) : std::string()) + ": " + l.reason);
    }
    if (!history.countedOnce.Empty()) {
        console.Line(std::string_view("counted once:"));
        for (const GivenAgain& given : history.countedOnce.givenAgain)
            console.Line("  " + Words(given));
        for (const SameRun& same : history.countedOnce.sameRuns)
            console.Line("  " + Words(same));
    }
    if (explain && !history.series.empty())
        console.WrappedLines("how:", History::Method());
}

namespace {

using records::Json;

// A night as the history's document holds it.
Json NightJson(const Night& night)
{
    const RunFigures& f = night.figures;
    // A night without passes holds a rate of none: 0, anywhere from 0 to 1.
    const Estimate rate = f.FailureRate().value_or(Estimate{0, 0, 1});
    Json calls = Json::object();
    for (const tresko::Function call : tresko::kFunctions) {
        const std::optional<OkCalls>* ok = f.OkOf(call);
        // A call without figures is left out of the object rather than written as null.
        if (!ok || !*ok)
            continue;
        Json quantiles = Json::object();
        for (std::size_t k = 0; k < kQuantiles.size(); ++k) {
            const auto& figure = (*ok)->quantiles[k];
            if (!figure)
                continue;
            // The time is still written when it has no interval, with null for the bounds. These
            // are milliseconds, not logarithms, so a time of 0 that ValueOf passes over does
            // appear here.
            const auto within = Within95(*figure);
            quantiles[kQuantiles[k].name] = {{"ms", figure->ms},
                                             {"low_ms", within ? Json(within->low) : Json(nullptr)},
                                             {"high_ms", within ? Json(within->high) : Json(nullptr)}};
        }
        calls[std::string(tresko::Name(call))] = quantiles;
    }
    // The start is in UTC here, while the console's table shows local time.
    return Json{{"path", night.path},
                {"start", UtcTimeText(f.start)},
                {"passes", f.passes},
                {"cut_short", f.cutShort.has_value()},
                {"ended_by", f.ending ? Json(EndedByWord(f.ending->by)) : Json(nullptr)},
                {"ending", EndingBrief(f)},
                {"failed", f.failed},
                {"failure_rate", {{"value", rate.value}, {"low", rate.low}, {"high", rate.high}}},
                {"calls", calls},
                {"driver", f.setup.driver ? Json{{"file_version", f.setup.driver->fileVersion},
                                                 {"sha256", f.setup.driver->sha256}}
                                          : Json(nullptr)}};
}

// A change as the history's document holds it.
Json ChangeJson(const Change& c, const Series& s)
{
    // Nights are named by their path, so a reader need not count places in the series. A time's
    // effect is a ratio and the failure rate's a difference of shares; total is given for a drift
    // alone, as a step has its whole size in effect.
    return Json{{"kind", c.kind == Change::Kind::Drift ? "drift" : "step"},
                {"clear", c.clear},
                {"measure", c.measure.Name()},
                {"from_night", s.nights[c.night].path},
                {"nights", {{"first", s.nights[c.earliest].path}, {"last", s.nights[c.latest].path}}},
                {"level", c.level},
                {"before", c.before},
                {"after", c.after},
                {"effect", {{"value", c.effect.value}, {"low", c.effect.low}, {"high", c.effect.high}}},
                {"total", c.kind == Change::Kind::Drift
                              ? Json{{"value", c.total.value}, {"low", c.total.low}, {"high", c.total.high}}
                              : Json(nullptr)},
                {"p", c.p},
                {"setup", CameWithWords(c, s)},
                {"machine", c.machine},
                {"text", Words(c, s)}};
}

}  // namespace

// Builds the document from the finished history without testing anything anew, and takes its
// sentences from the same Words functions as the console.
std::string HistoryJson(const History& history)
{
    Json series = Json::array();
    for (const Series& s : history.series) {
        Json nights = Json::array();
        for (const Night& night : s.nights)
            nights.push_back(NightJson(night));
        Json changes = Json::array();
        for (const Change& c : s.changes)
            changes.push_back(ChangeJson(c, s));
        Json setups = Json::array();
        for (const SetupChange& setup : s.setupChanges) {
            setups.push_back({{"night", s.nights[setup.night].path},
                              {"what", Words(setup)},
                              {"no_change_found", !setup.changeFound}});
        }
        Json troubles = Json::array();
        for (const TroubleEvent& event : s.troubles) {
            // Hides the series' own nights within this loop: these are the paths of the event's
            // nights, while the outer list goes into the series further down.
            Json nights = Json::array();
            for (const std::size_t night : event.nights)
                nights.push_back(s.nights[night].path);
            troubles.push_back({{"what", WhatWords(event)},
                                {"nights", nights},
                                {"from_night", event.onset ? Json(s.nights[*event.onset].path) : Json(nullptr)},
                                {"text", Words(event, s)},
                                {"onset", event.onset ? Json(OnsetWords(event, s)) : Json(nullptr)}});
        }
        Json standouts = Json::array();
        for (const StandoutNight& standout : s.standouts) {
            Json measures = Json::array();
            for (const StandoutMeasure& m : standout.measures) {
                measures.push_back({{"measure", m.measure.Name()},
                                    {"value", m.value},
                                    {"others", {{"low", m.othersLow}, {"high", m.othersHigh}, {"nights", m.others}}},
                                    {"above", m.above},
                                    {"level", m.level}});
            }
            standouts.push_back({{"night", s.nights[standout.night].path},
                                 {"measures", measures},
                                 {"machine", standout.machine},
                                 {"text", Words(standout, s)}});
        }
        series.push_back({{"host", s.host},
                          {"board", s.board ? records::BoardJson(s.board->index, s.board->productId, s.board->name)
                                            : Json(nullptr)},
                          {"nights", nights},
                          {"changes", changes},
                          {"setup_changes", setups},
                          {"troubles", troubles},
                          {"standouts", standouts},
                          {"measures", s.measures}});
    }
    Json left = Json::array();
    for (const LeftOut& l : history.leftOut)
        left.push_back({{"path", l.path}, {"line", l.line}, {"reason", l.reason}});
    Json givenAgain = Json::array(), sameRuns = Json::array();
    for (const GivenAgain& given : history.countedOnce.givenAgain)
        givenAgain.push_back({{"path", given.path}, {"again", given.again}, {"words", Words(given)}});
    for (const SameRun& same : history.countedOnce.sameRuns)
        sameRuns.push_back({{"copy", same.copy}, {"counted", same.counted}, {"words", Words(same)}});
    return records::Line(Json{{"type", "history"},
                              {"series", series},
                              {"left_out", left},
                              {"given_again", givenAgain},
                              {"same_runs", sameRuns},
                              {"method", History::Method()}});
}

}  // namespace runner
