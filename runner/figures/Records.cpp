/*
 * Turns the records of a test run into lines of JSON and back: run, board, pass, interval and end,
 * with a summary that is only written. Small records are built as a JSON value and put out whole
 * by Line; records with histograms start as JSON and go on as text through Pieces, to spare
 * memory. FromJson reads the type first and hands the fields to the matching reader. A reader
 * checks figures against each other as well as one by one, and throws RecordError where they do
 * not fit. Member names stand in writer and reader separately, so the two must change together.
 */
#include "Records.h"

#include "RecordFields.h"

#include "FrameRate.h"
#include "Printf.h"
#include "StreamTestPass.h"
#include "TRESKO.h"
#include "TimeText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cmath>

namespace runner::records {

namespace {

using tresko::Function;

// --- the figures of the passes ----------------------------------------------------

Json FailureJson(const Failure& failure)
{
    // These three members serve both the failures of a pass and the kinds of failure, where
    // KindJson adds its counts to them.
    return {{"step", failure.step}, {"code", failure.code}, {"text", failure.text}};
}

Failure FailureOf(const Fields& f)
{
    return {StepNamed(f.Text("step"), f.Name("step")), Code32(f.Count("code"), f.Name("code")), f.Text("text")};
}

// Missing rates are written as null, so the member itself stays in the record. The same holds for
// a missing median within them.
Json RatesJson(const std::optional<FrameRates>& rates)
{
    if (!rates)
        return nullptr;
    return {{"min", rates->min}, {"median", rates->median ? Json(*rates->median) : Json(nullptr)}, {"max", rates->max}};
}

std::optional<FrameRates> RatesOf(const Fields& owner, const char* key)
{
    if (!owner.Has(key))
        return std::nullopt;
    const Fields f = owner.Object(key);
    FrameRates rates{f.NonNegative("min"), f.OptionalNonNegative("median"), f.NonNegative("max")};
    // A median is optional, so it is compared only when given. Rates of 10 to 11 with a median of
    // 12 are refused.
    if (rates.min > rates.max || (rates.median && (*rates.median < rates.min || *rates.median > rates.max)))
        throw RecordError(owner.Name(key) + " has a median or minimum above its maximum");
    return rates;
}

// --- calls that worked, and the machine ----------------------------------------

Json QuantileJson(const QuantileFigure& figure)
{
    // A step becomes three plain numbers: one that holds from 0 on with an interval of 1.9 to 2.3
    // ms is [0, 1.9, 2.3]. How far the last step holds is not in the list but in within_up_to.
    Json within = Json::array();
    for (const IntervalStep& step : figure.within)
        within.push_back(Json::array({step.from, step.range.low, step.range.high}));
    return {{"ms", figure.ms}, {"batches", figure.batches}, {"within_ms", within}, {"within_up_to", figure.upTo}};
}

// An interval that holds its quantile, and is at least as wide as the one
// before it.
Range IntervalOf(const Json& item, const std::string& name, double ms, const std::optional<Range>& before)
{
    // Both callers have checked that item holds two numbers or more before this line takes them.
    const Range range{item[0].get<double>(), item[1].get<double>()};
    // The conditions are stated as they should be and then negated, so that NaN, for which every
    // comparison is false, is refused as well.
    if (!(range.low >= 0 && range.low <= ms && ms <= range.high && std::isfinite(range.high)))
        throw RecordError("an interval of " + name + " does not hold its quantile: " + Shown(item));
    // Intervals may only widen from step to step: after [1.9, 2.3], the next may be [1.8, 2.3] but
    // not [1.95, 2.4], whose low end has moved inwards.
    if (before && (range.low > before->low || range.high < before->high))
        throw RecordError("an interval of " + name + " is narrower than the one before it: " + Shown(item));
    return range;
}

// The most steps an interval is read with: far more than a run's times have
// bins near a quantile.
constexpr std::size_t kMostSteps = 4096;

// Each step as [from, low, high], from 0 on in rising order.
QuantileFigure QuantileOf(const Fields& f)
{
    // Reads what QuantileJson writes. The quantile itself is read first, because the intervals are
    // checked against it.
    QuantileFigure figure;
    figure.ms = f.NonNegative("ms");
    figure.batches = f.Count("batches");
    figure.upTo = f.NonNegative("within_up_to");
    const Json& within = f.Array("within_ms");
    const std::string name = f.Name("within_ms");
    // Checked before the loop, so that an overlong list is refused without reading its steps.
    if (within.size() > kMostSteps)
        throw RecordError(name + " holds " + std::to_string(within.size()) + " steps, more than " +
                          std::to_string(kMostSteps));
    for (const Json& item : within) {
        if (!item.is_array() || item.size() != 3 || !item[0].is_number() || !item[1].is_number() ||
            !item[2].is_number())
            throw RecordError("a step of " + name + " should be [from, low, high], not " + Shown(item));
        const double from = item[0].get<double>();
        // The first step has to start at exactly 0 and later ones strictly above the one before,
        // so a multiplier falls into one step at most. Starts of 0, 1.5 and 1.5 are refused at the
        // third.
        if (!(from >= 0 && std::isfinite(from)) || (figure.within.empty() ? from != 0 : from <= figure.within.back().from))
            throw RecordError("the steps of " + name + " should start at 0 and rise, not " + Shown(item));
        // Repacks the two ends as a pair, the form in which IntervalOf takes them from the older
        // layout too.
        const Json ends = Json::array({item[1], item[2]});
        figure.within.push_back(
            {from, IntervalOf(ends, name, figure.ms,
                              figure.within.empty() ? std::nullopt : std::optional(figure.within.back().range))});
    }
    return figure;
}

// A report of an earlier version kept each interval at a list of
// multipliers: each holds from just above the one before, up to its own,
// and the last it kept up to its own.
QuantileFigure GridQuantileOf(const Fields& f, const std::vector<double>& multipliers)
{
    // Turns the older layout into the steps of the present one. With multipliers 1, 2 and 3 and
    // the intervals A, B and null, A holds from 0, B from just above 1, and upTo ends at 2.
    QuantileFigure figure;
    figure.ms = f.NonNegative("ms");
    figure.batches = f.Count("batches");
    const Json& within = f.Array("within_ms");
    // An empty list is accepted whatever the number of multipliers, and gives a quantile without
    // intervals.
    if (within.empty())
        return figure;
    if (within.size() != multipliers.size())
        throw RecordError(f.Name("within_ms") + " holds " + std::to_string(within.size()) + " intervals, not one for each of the " +
                          std::to_string(multipliers.size()) + " standard errors");
    for (std::size_t i = 0; i < within.size(); ++i) {
        const Json& item = within[i];
        // The first null ends the list; whatever follows it is not looked at.
        if (item.is_null())
            break;
        if (!item.is_array() || item.size() != 2 || !item[0].is_number() || !item[1].is_number())
            throw RecordError("an interval of " + f.Name("within_ms") + " should be [low, high], not " + Shown(item));
        // The next double above the previous multiplier, so that at exactly that multiplier the
        // previous, narrower interval still holds.
        const double from = i == 0 ? 0 : std::nextafter(multipliers[i - 1], INFINITY);
        figure.within.push_back(
            {from, IntervalOf(item, f.Name("within_ms"), figure.ms,
                              figure.within.empty() ? std::nullopt : std::optional(figure.within.back().range))});
        // Set anew in each round, so the last interval kept decides it, with kMostStandardErrors
        // as the ceiling.
        figure.upTo = std::min(multipliers[i], kMostStandardErrors);
    }
    return figure;
}

// Calls without figures are left out, while a missing quantile or median of a call that is present
// is written as null.
Json OkCallsJson(const std::array<std::optional<OkCalls>, tresko::kFunctionCount>& all)
{
    Json calls = Json::object();
    for (const Function function : tresko::kFunctions) {
        const auto& ok = all[tresko::Index(function)];
        if (!ok)
            continue;
        Json call = {{"calls", ok->calls},
                     {"failed", ok->failed},
                     {"failed_median_ms", ok->failedMedianMs ? Json(*ok->failedMedianMs) : Json(nullptr)}};
        // The member names come from kQuantiles here and in OkCallsOf, so a quantile renamed there
        // is renamed for writing and reading alike.
        for (std::size_t k = 0; k < kQuantiles.size(); ++k)
            call[kQuantiles[k].name] = ok->quantiles[k] ? QuantileJson(*ok->quantiles[k]) : Json(nullptr);
        calls[std::string(tresko::Name(function))] = call;
    }
    return {{"calls", calls}};
}

std::array<std::optional<OkCalls>, tresko::kFunctionCount> OkCallsOf(const Fields& f)
{
    // Reports of earlier versions list the multipliers they kept.
    std::optional<std::vector<double>> multipliers;
    // The presence of this list decides the layout in which the quantiles below are read:
    // GridQuantileOf with it, QuantileOf without.
    if (f.Has("standard_errors")) {
        multipliers.emplace();
        for (const Json& m : f.Array("standard_errors")) {
            // Has to rise strictly, as GridQuantileOf starts an interval just above the multiplier
            // before its own.
            if (!m.is_number() || !(m.get<double>() > 0) || !std::isfinite(m.get<double>()) ||
                (!multipliers->empty() && m.get<double>() <= multipliers->back()))
                throw RecordError(f.Name("standard_errors") + " should list rising numbers above 0, not " + Shown(m));
            multipliers->push_back(m.get<double>());
        }
        if (multipliers->size() > 64)
            throw RecordError(f.Name("standard_errors") + " lists " + std::to_string(multipliers->size()) +
                              " multipliers");
    }
    std::array<std::optional<OkCalls>, tresko::kFunctionCount> all;
    const Fields calls = f.Object("calls");
    // Goes through the names the record holds, not the known functions, so that a name that is no
    // call reaches CallNamed instead of being passed over.
    for (const auto& [name, value] : f.At("calls").items()) {
        const Function function = CallNamed(name, calls.Name());
        const Fields c(value, "\"" + name + "\" in " + calls.Name());
        OkCalls ok;
        ok.calls = c.Count("calls");
        ok.failed = c.Count("failed");
        ok.failedMedianMs = c.OptionalNonNegative("failed_median_ms");
        for (std::size_t k = 0; k < kQuantiles.size(); ++k) {
            if (c.Has(kQuantiles[k].name))
                ok.quantiles[k] = multipliers ? GridQuantileOf(c.Object(kQuantiles[k].name), *multipliers)
                                              : QuantileOf(c.Object(kQuantiles[k].name));
        }
        // Each comparison is true when a count and its figure disagree: 5 calls without a median,
        // or a median with 0 calls. Both quantiles belong to the calls counted in calls, the
        // failed median to those in failed.
        if ((ok.calls == 0) != !ok.quantiles[0] || (ok.calls == 0) != !ok.quantiles[1] ||
            (ok.failed == 0) != !ok.failedMedianMs)
            throw RecordError(c.Name() + " gives figures of calls it did not make, or none of calls it made");
        all[tresko::Index(function)] = std::move(ok);
    }
    return all;
}

Json LoadJson(const std::optional<MachineLoad>& load)
{
    if (!load)
        return nullptr;
    return {{"busy", load->busy}, {"own_cpu_s", load->ownCpuSeconds}};
}

// Gives nothing when the owner lacks the key, so a record without a load stays apart from one
// whose load is 0.
std::optional<MachineLoad> LoadOf(const Fields& owner, const char* key)
{
    if (!owner.Has(key))
        return std::nullopt;
    const Fields f = owner.Object(key);
    MachineLoad load{f.NonNegative("busy"), f.NonNegative("own_cpu_s")};
    // busy is a share and ends at 1; the processor seconds beside it have no upper limit.
    if (load.busy > 1)
        throw RecordError(f.Name("busy") + " should be a share from 0 to 1, not " + Shown(f.At("busy")));
    return load;
}

Json ProbeJson(const ProbeTimes& probe)
{
    return {{"work_ms", probe.workMs}, {"wake_late_ms", probe.wakeLateMs}};
}

std::optional<ProbeTimes> ProbeOf(const Fields& owner, const char* key)
{
    if (!owner.Has(key))
        return std::nullopt;
    const Fields f = owner.Object(key);
    return ProbeTimes{f.NonNegative("work_ms"), f.NonNegative("wake_late_ms")};
}

// The figures are means and standard deviations of logarithms, not of milliseconds, which is why
// the keys say log.
Json MachineProbeJson(const std::optional<MachineProbe>& probe)
{
    if (!probe)
        return nullptr;
    return {{"probes", probe->probes},
            {"work_log_ms", {{"mean", probe->workLogMean}, {"sd", probe->workLogSd}}},
            {"sleep_log_ms", {{"mean", probe->sleepLogMean}, {"sd", probe->sleepLogSd}}}};
}

std::optional<MachineProbe> MachineProbeOf(const Fields& owner, const char* key)
{
    if (!owner.Has(key))
        return std::nullopt;
    const Fields f = owner.Object(key);
    const Fields work = f.Object("work_log_ms"), sleep = f.Object("sleep_log_ms");
    // The means are read with Number and not NonNegative, because the logarithm of a time below 1
    // ms is negative. A standard deviation cannot be.
    MachineProbe probe{f.Count("probes"), work.Number("mean"), work.NonNegative("sd"), sleep.Number("mean"),
                       sleep.NonNegative("sd")};
    // No probes would leave the means without anything they are the mean of; a run without probes
    // has no such object at all.
    if (probe.probes == 0)
        throw RecordError(f.Name("probes") + " should be 1 or more, not 0");
    return probe;
}

// A kind of failure with how many failing passes had it, the first and
// the last.
Json KindJson(const FailureKind& f)
{
    // Starts from the failure's own members and adds the counts beside them, so FailureOf can read
    // a kind as it reads a failure.
    Json kind = FailureJson(f.failure);
    kind["times"] = f.times;
    kind["first_pass"] = f.firstPass;
    kind["last_pass"] = f.lastPass;
    return kind;
}

// Kinds of failure of passes first to last, of which failed failed: each
// kind at most once a failing pass, and no more kinds than a run keeps.
std::vector<FailureKind> KindsOf(const Fields& f, const char* key, std::uint64_t first, std::uint64_t last,
                                 std::uint64_t failed)
{
    const Json& list = f.Array(key);
    // The size is tested before any item is read, so a list that is too long costs no more than
    // its count.
    if (list.size() > kMostFailureKinds)
        throw RecordError(f.Name(key) + " lists " + std::to_string(list.size()) + " kinds; a run keeps at most " +
                          std::to_string(kMostFailureKinds));
    std::vector<FailureKind> kinds;
    for (const Json& item : list) {
        const Fields kind(item, "a kind of failure of " + f.Name(key));
        FailureKind k{FailureOf(kind), kind.Count("times"), kind.Count("first_pass"), kind.Count("last_pass")};
        // With 3 failed of passes 101 to 200, a kind may have 1 to 3 times and lie anywhere from
        // 101 to 200. The times are not summed over the kinds, because one pass can have several
        // failures and their sum may then exceed failed.
        if (k.times == 0 || k.times > failed || k.firstPass < first || k.firstPass > k.lastPass || k.lastPass > last)
            throw RecordError(kind.Name() + " has times or passes that do not fit the " + std::to_string(failed) +
                              " failed of passes " + std::to_string(first) + " to " + std::to_string(last));
        kinds.push_back(std::move(k));
    }
    return kinds;
}

// How many configuration calls answered non-zero, of the calls made; none
// when the record does not say (an earlier version's).
std::optional<std::uint64_t> ConfigureNonZeroOf(const Fields& f, std::uint64_t calls)
{
    // No answer and an answer of 0 stay different: 0 says that the record counted and found none.
    const auto nonZero = f.OptionalCount("configure_nonzero");
    if (nonZero && *nonZero > calls)
        throw RecordError(f.Name("configure_nonzero") + " counts more configuration calls (" +
                          std::to_string(*nonZero) + ") than were made (" + std::to_string(calls) + ")");
    return nonZero;
}

Json SummaryJson(const RunFigures& figures)
{
    // Builds the object that both the end record and the summary record carry. Functions that were
    // not called are left out of calls, while other missing figures are written as null.
    Json failures = Json::array();
    for (const FailureKind& f : figures.failures)
        failures.push_back(KindJson(f));
    Json calls = Json::object();
    for (const Function function : tresko::kFunctions) {
        const auto& stats = figures.Of(function);
        if (!stats)
            continue;
        calls[std::string(tresko::Name(function))] = {
            {"calls", stats->calls},       {"min_ms", stats->minMs},
            {"median_ms", stats->medianMs}, {"mean_ms", stats->meanMs},
            {"stddev_ms", stats->stddevMs ? Json(*stats->stddevMs) : Json(nullptr)},
            {"max_ms", stats->maxMs},      {"p99_ms", stats->p99Ms}};
    }
    Json longest = nullptr;
    // last_pass is written for whoever reads the record by eye or by another tool; SummaryOf takes
    // only passes and first_pass and works the last out again.
    if (figures.longestOkRun) {
        longest = {{"passes", figures.longestOkRun->passes},
                   {"first_pass", figures.longestOkRun->firstPass},
                   {"last_pass", figures.longestOkRun->LastPass()}};
    }
    return {{"passes", figures.passes},
            {"ok", figures.ok},
            {"failed", figures.failed},
            {"failures", failures},
            {"calls", calls},
            {"frame_mb_per_s", RatesJson(figures.frameRates)},
            {"longest_ok_run", longest},
            {"quantile_bound", figures.quantileBound},
            {"ok_calls", figures.okCalls ? OkCallsJson(*figures.okCalls) : Json(nullptr)},
            {"machine_load", LoadJson(figures.load)},
            {"machine_probe", MachineProbeJson(figures.probe)},
            {"configure_nonzero", figures.configureNonZero ? Json(*figures.configureNonZero) : Json(nullptr)}};
}

// Fills the figures it is given instead of returning new ones. The counts of passes come first,
// since the kinds of failure and the longest run are checked against them, and the calls come
// before the configuration count.
void SummaryOf(const Fields& f, RunFigures& figures)
{
    figures.passes = f.Count("passes");
    figures.ok = f.Count("ok");
    figures.failed = f.Count("failed");
    // ok is compared on its own first because the sum could wrap: with 5 passes, an ok of 2^64 - 1
    // and 6 failed would add up to 5. Once ok is at most passes, only the true difference fits.
    if (figures.ok > figures.passes || figures.ok + figures.failed != figures.passes)
        throw RecordError(f.Name() + " counts " + std::to_string(figures.passes) + " passes but " +
                          std::to_string(figures.ok) + " OK and " + std::to_string(figures.failed) + " failed");
    figures.failures = KindsOf(f, "failures", 1, figures.passes, figures.failed);
    const Fields calls = f.Object("calls");
    for (const Function function : tresko::kFunctions) {
        // Passed on as a C string, so Name has to give text that ends in a null and outlives this
        // statement.
        const char* name = tresko::Name(function).data();
        if (!calls.Has(name))
            continue;
        const Fields c = calls.Object(name);
        // Filled by position, in the order of the struct's fields and not of the record's members:
        // the maximum comes before the 99th percentile, and the standard deviation last. A field
        // moved in CallStats would silently change what these values mean.
        CallStats stats{c.Count("calls"),         c.NonNegative("min_ms"), c.NonNegative("median_ms"),
                        c.NonNegative("mean_ms"), c.NonNegative("max_ms"), c.NonNegative("p99_ms"),
                        c.OptionalNonNegative("stddev_ms")};
        // With room for the rounding of a mean.
        const auto within = [&](double v) { return v >= stats.minMs * (1 - 1e-9) && v <= stats.maxMs * (1 + 1e-9); };
        if (!within(stats.medianMs) || !within(stats.meanMs) || !within(stats.p99Ms))
            throw RecordError(c.Name() + " has a median, mean or 99th percentile outside its minimum and maximum");
        figures.calls[tresko::Index(function)] = stats;
    }
    // The loop above asks only for functions it knows, so a misspelt name would go unnoticed
    // there; this one finds it.
    for (const auto& [name, value] : f.At("calls").items()) {
        if (!FunctionNamed(name))
            throw RecordError(calls.Name() + " names no library call: " + Shown(Json(name)));
    }
    figures.frameRates = RatesOf(f, "frame_mb_per_s");
    if (f.Has("longest_ok_run")) {
        const Fields run = f.Object("longest_ok_run");
        const OkRun longest{run.Count("passes"), run.Count("first_pass")};
        // Passes count from 1, so a first pass of 0 is refused along with an empty run and one
        // that reaches past the last pass.
        if (longest.passes == 0 || longest.firstPass == 0 || longest.LastPass() > figures.passes)
            throw RecordError(run.Name() + " lies outside the run's " + std::to_string(figures.passes) + " passes");
        figures.longestOkRun = longest;
    }
    // Without the member, quantileBound keeps the value the caller's figures came with.
    if (f.Has("quantile_bound"))
        figures.quantileBound = f.NonNegative("quantile_bound");
    if (f.Has("ok_calls"))
        figures.okCalls = OkCallsOf(f.Object("ok_calls"));
    figures.load = LoadOf(f, "machine_load");
    figures.probe = MachineProbeOf(f, "machine_probe");
    // A summary without this call allows no configuration answers either: the limit is then 0, and
    // a count above it is refused.
    const auto& configure = figures.Of(Function::DIO_ConfigureEx);
    figures.configureNonZero = ConfigureNonZeroOf(f, configure ? configure->calls : 0);
}

// --- histograms -----------------------------------------------------------------

// A record's text, handed on in pieces of a few kilobytes as it is made.
class Pieces {
public:
    // Keeps a reference to put, not a copy, so the function given must outlive this object.
    explicit Pieces(const LinePieces& put) : put_(put) {}
    Pieces(const Pieces&) = delete;
    Pieces& operator=(const Pieces&) = delete;

    // The text is open to be appended to directly. A reference taken once stays good across Spill,
    // which empties the same string instead of putting another in its place.
    std::string& Text() { return text_; }
    // Hands on what is made, once it is a piece.
    void Spill()
    {
        if (text_.size() >= kPiece)
            End();
    }
    // Sends what has gathered, however short. It has to be called after the last append, since
    // Spill leaves a remainder below kPiece behind and nothing sends it on destruction.
    void End()
    {
        put_(text_);
        text_.clear();
    }

private:
    // A threshold and not a ceiling: a piece is sent once it has reached this size, so it can be
    // longer by whatever was appended last.
    static constexpr std::size_t kPiece = 8192;
    const LinePieces& put_;
    std::string text_;
};

// A histogram's text, written straight into its record's line: the bins
// that hold values are as many as the times' spread makes them (thousands,
// after a long night), and a JSON value of each, then its text, took 14
// times the memory of the text alone.
void AppendHistogram(Pieces& pieces, const Histogram& h)
{
    std::string& out = pieces.Text();
    const CallStats stats = StatsOf(h);
    // Writes a comma after each member, which is right because histogram_ns always follows. The
    // value goes through dump so that numbers and null look as they do in the rest of the record;
    // the key is not escaped and must be plain text.
    const auto number = [&out](const char* key, const Json& value) {
        out += '"';
        out += key;
        out += "\":";
        out += value.dump();
        out += ',';
    };
    out += '{';
    number("calls", stats.calls);
    number("min_ms", stats.minMs);
    number("median_ms", stats.medianMs);
    number("mean_ms", stats.meanMs);
    number("stddev_ms", stats.stddevMs ? Json(*stats.stddevMs) : Json(nullptr));
    number("p99_ms", stats.p99Ms);
    number("max_ms", stats.maxMs);
    // The sum is recorded as whole nanoseconds beside the mean in milliseconds, so HistogramOf can
    // restore it without rounding.
    number("sum_ns", h.Sum());
    out += "\"histogram_ns\":[";
    // Empty before the first bin and a comma afterwards, so no comma trails: bins at 1000 and 1008
    // become [1000,3],[1008,1].
    const char* between = "";
    for (const Histogram::Bin& bin : h.Bins()) {
        out += between;
        out += '[';
        out += std::to_string(bin.low);
        out += ',';
        out += std::to_string(bin.count);
        out += ']';
        between = ",";
        // Asked after each bin, so the text held stays near one piece however many bins there are.
        pieces.Spill();
    }
    out += "]}";
}

// Rebuilds a histogram from what AppendHistogram wrote. The median and 99th percentile in the
// record are not read here, as they follow from the bins.
Histogram HistogramOf(const Fields& f, int bits)
{
    const std::uint64_t count = f.Count("calls");
    std::vector<Histogram::Bin> bins;
    for (const Json& item : f.Array("histogram_ns")) {
        if (!item.is_array() || item.size() != 2)
            throw RecordError("a bin of " + f.Name("histogram_ns") + " should be [lowest, count], not " + Shown(item));
        bins.push_back({Fields::CountOf(item[0], "a bin's lowest value in " + f.Name()),
                        Fields::CountOf(item[1], "a bin's count in " + f.Name())});
    }
    // Without calls the two are passed as 0 and not read, as FromBins refuses an empty histogram
    // with any other extremes.
    const std::uint64_t min = count ? NanosecondsOf(f.NonNegative("min_ms")) : 0;
    const std::uint64_t max = count ? NanosecondsOf(f.NonNegative("max_ms")) : 0;
    // Reports before the sum was recorded give the mean.
    const std::uint64_t sum = f.Has("sum_ns") ? f.Count("sum_ns")
                                              : NanosecondsOf(f.NonNegative("mean_ms") * static_cast<double>(count));
    // Undoes StdDev, from milliseconds back to a sum of squares: 0.002 ms over 5 calls is 2000 ns,
    // and 2000 * 2000 * 4 = 16,000,000. Below two calls a given deviation counts as 0; none given
    // leaves the spread unknown, which is not the same.
    std::optional<double> squares;
    if (const auto stddev = f.OptionalNonNegative("stddev_ms"); stddev && count > 1)
        squares = (*stddev * 1e6) * (*stddev * 1e6) * static_cast<double>(count - 1);
    else if (stddev)
        squares = 0.0;
    // FromBins knows nothing of records, so its complaint is passed on as a RecordError with the
    // name of the histogram in front.
    try {
        return Histogram::FromBins(bits, bins, count, min, max, sum, squares);
    } catch (const std::invalid_argument& e) {
        throw RecordError(f.Name() + ": " + e.what());
    }
}

// "bins_per_octave": 64 is 6 bits.
int BitsOf(const Fields& f)
{
    if (!f.Has("bins_per_octave"))
        return Histogram::kOldReportBits;
    const std::uint64_t bins = f.Count("bins_per_octave");
    // Tries each allowed resolution for an exact match, so 48 is refused instead of rounded. What
    // is returned has therefore passed the limits that CheckBits sets.
    for (int bits = Histogram::kLeastBits; bits <= Histogram::kMostBits; ++bits) {
        if (bins == (std::uint64_t{1} << bits))
            return bits;
    }
    throw RecordError(f.Name("bins_per_octave") + " should be a power of two from 2 to 256, not " +
                      std::to_string(bins));
}

// Each call's times and the frames', as an interval record and the end
// record hold them: the members, without their braces.
// The calls that failed, and those that worked, of each call that failed
// at least once: the others' worked every time.
void AppendTimes(Pieces& pieces, const CallTimes& times)
{
    // Expects that the text so far ends in a comma or an opening brace, and itself ends without a
    // comma, so whatever the caller adds next must bring its own.
    std::string& out = pieces.Text();
    // Writes one object with a histogram for each function for which of gives a pointer; a null
    // pointer leaves the function out.
    const auto histograms = [&](const char* key, const auto& of) {
        out += '"';
        out += key;
        out += "\":{";
        const char* between = "";
        for (const Function function : tresko::kFunctions) {
            if (const Histogram* h = of(function)) {
                out += between;
                out += '"';
                out += tresko::Name(function);
                out += "\":";
                AppendHistogram(pieces, *h);
                between = ",";
            }
        }
        // The trailing comma is right because good_frames follows in every case, even when an
        // object has come out empty.
        out += "},";
    };
    // The run keeps every histogram at its own resolution.
    out += "\"bins_per_octave\":" + std::to_string(std::uint64_t{1} << Histogram::kRunBits) + ",";
    // With 100 calls of which 3 failed, a function appears here with 100, under failed_calls with
    // 3 and under ok_calls with 97. With none failed it appears here alone, and with all failed it
    // is missing from ok_calls; TimesOf relies on both.
    histograms("calls", [&](Function f) { return times.Of(f).Count() > 0 ? &times.Of(f) : nullptr; });
    histograms("failed_calls",
               [&](Function f) { return times.FailedOf(f).Count() > 0 ? &times.FailedOf(f) : nullptr; });
    histograms("ok_calls", [&](Function f) {
        return times.FailedOf(f).Count() > 0 && times.OkOf(f).Count() > 0 ? &times.OkOf(f) : nullptr;
    });
    out += "\"good_frames\":";
    AppendHistogram(pieces, times.goodFrames);
    if (times.configureNonZero)
        out += ",\"configure_nonzero\":" + std::to_string(*times.configureNonZero);
}


// The start of a record's line: its members given as a JSON object, left
// open for those written as text after them.
std::string Opened(const Json& members)
{
    // Turns the closing brace into a comma: {"type":"end"} becomes {"type":"end", and waits for
    // more. The object needs at least one member, and the caller has to add another and the brace.
    std::string line = members.dump(-1, ' ', false, Json::error_handler_t::replace);
    line.back() = ',';
    return line;
}

// One call's histograms of a times object, by name.
void HistogramsOf(const Fields& f, const char* key, int bits, std::array<Histogram, tresko::kFunctionCount>& into)
{
    // Functions the record does not name keep the histogram they had in into, which is empty for a
    // fresh CallTimes.
    const Fields histograms = f.Object(key);
    for (const auto& [name, value] : f.At(key).items()) {
        const Function function = CallNamed(name, histograms.Name());
        into[tresko::Index(function)] = HistogramOf(Fields(value, "\"" + name + "\" in " + histograms.Name()), bits);
    }
}

CallTimes TimesOf(const Fields& f)
{
    CallTimes times;
    // One resolution holds for every histogram of the record, so it is read once and handed on.
    const int bits = BitsOf(f);
    HistogramsOf(f, "calls", bits, times.calls);
    // Remembers whether the record told failed calls from the others. Without that, the copy made
    // below into ok may contain failed calls too.
    times.failedApart = f.Has("failed_calls");
    if (times.failedApart) {
        HistogramsOf(f, "failed_calls", bits, times.failed);
        HistogramsOf(f, "ok_calls", bits, times.ok);
    }
    for (const Function function : tresko::kFunctions) {
        const std::size_t i = tresko::Index(function);
        // Neither part recorded means that the writer left them out because no call failed, or
        // that the record does not tell them apart; in both cases the calls as a whole stand in
        // for ok.
        if (times.failed[i].Count() == 0 && times.ok[i].Count() == 0) {
            times.ok[i] = times.calls[i];
            continue;
        }
        // Where a part was recorded the two have to make up the whole: 97 and 3 of 100. A call
        // that failed every time has no ok part, and 0 + 100 still fits.
        if (times.ok[i].Count() + times.failed[i].Count() != times.calls[i].Count())
            throw RecordError("the calls of " + std::string(tresko::Name(function)) + " that worked and failed are " +
                              std::to_string(times.ok[i].Count()) + " and " + std::to_string(times.failed[i].Count()) +
                              ", not the " + std::to_string(times.calls[i].Count()) + " it made");
    }
    if (f.Has("good_frames"))
        times.goodFrames = HistogramOf(f.Object("good_frames"), bits);
    // Comes after the calls are read, because their number is its limit.
    times.configureNonZero = ConfigureNonZeroOf(f, times.Of(Function::DIO_ConfigureEx).Count());
    return times;
}

}  // namespace

// --- each record: its reader beside its writer ------------------------------

namespace {

RunRecord RunOf(const Fields& f)
{
    RunRecord run;
    run.program = f.Text("program");
    // Tested before anything else is read, so a file of another kind gets this plain message and
    // not a complaint about some member.
    if (run.program != "stream-test")
        throw RecordError("it is not a stream-test report");
    run.setup.version = f.Text("version");
    run.start = f.Time("start");
    // The facts about the machine are optional one by one; those absent leave their fields as
    // RunRecord starts them.
    if (f.Has("commit"))
        run.setup.commit = f.Text("commit");
    if (f.Has("host"))
        run.setup.host = f.Text("host", kLongestName);
    if (f.Has("system"))
        run.setup.system = f.Text("system", kLongestName);
    if (f.Has("cpu"))
        run.setup.cpu = f.Text("cpu", kLongestName);
    if (f.Has("logical_cores"))
        run.setup.logicalCores = f.Count("logical_cores");
    if (f.Has("driver")) {
        const Fields d = f.Object("driver");
        DriverFacts driver;
        driver.path = d.Text("path", kLongestName);
        if (d.Has("file_version"))
            driver.fileVersion = d.Text("file_version");
        driver.size = d.Count("size");
        driver.sha256 = d.Text("sha256");
        // Only small letters pass, so digests can be compared as text without first bringing them
        // to one form.
        if (driver.sha256.size() != 64 || driver.sha256.find_first_not_of("0123456789abcdef") != std::string::npos)
            throw RecordError(d.Name("sha256") + " should be 64 hexadecimal digits, not " + Shown(Json(driver.sha256)));
        run.setup.driver = std::move(driver);
    }
    const Fields o = f.Object("options");
    RunOptions& options = run.options;
    // Count and duration are both optional, while the timeout and the interval are read without
    // asking whether they are there.
    options.count = o.OptionalCount("count");
    if (o.Has("duration_s"))
        options.duration = MillisecondsOf(o.NonNegative("duration_s"), o.Name("duration_s"));
    options.timeout = MillisecondsOf(o.NonNegative("timeout_s"), o.Name("timeout_s"));
    options.interval = MillisecondsOf(o.NonNegative("interval_s"), o.Name("interval_s"));
    options.failFast = o.Flag("fail_fast");
    options.allPasses = o.Flag("all_passes");
    options.verbose = o.Flag("verbose");
    options.timings = o.Flag("timings");
    if (o.Has("board")) {
        options.board = Code32(o.Count("board"), o.Name("board"));
        // Narrowed to 32 bits by Code32 first and limited afterwards. The value is unsigned, so
        // there is no lower end to test.
        if (*options.board >= TRESKO_MAX_DEVICES)
            throw RecordError(o.Name("board") + " should be a device index from 0 to 31, not " +
                              std::to_string(*options.board));
    }
    return run;
}

}  // namespace

// Facts that could not be had are written as null: an empty processor name, 0 cores, an empty file
// version, no driver. RunOf treats the same members as optional.
Json ToJson(const RunRecord& record)
{
    const RunOptions& o = record.options;
    Json options{{"count", o.count ? Json(*o.count) : Json(nullptr)},
                 {"duration_s", o.duration ? Json(Seconds(*o.duration)) : Json(nullptr)},
                 {"timeout_s", Seconds(o.timeout)},
                 {"interval_s", Seconds(o.interval)},
                 {"fail_fast", o.failFast},
                 {"all_passes", o.allPasses},
                 {"verbose", o.verbose},
                 {"timings", o.timings}};
    // Only a run on a board named by its index says which.
    if (o.board)
        options["board"] = *o.board;
    return {{"type", "run"},
            {"program", record.program},
            {"version", record.setup.version},
            {"commit", record.setup.commit},
            {"host", record.setup.host},
            {"system", record.setup.system},
            {"cpu", record.setup.cpu.empty() ? Json(nullptr) : Json(record.setup.cpu)},
            {"logical_cores", record.setup.logicalCores ? Json(record.setup.logicalCores) : Json(nullptr)},
            {"driver", record.setup.driver ? Json{{"path", record.setup.driver->path},
                                                  {"file_version", record.setup.driver->fileVersion.empty()
                                                                       ? Json(nullptr)
                                                                       : Json(record.setup.driver->fileVersion)},
                                                  {"size", record.setup.driver->size},
                                                  {"sha256", record.setup.driver->sha256}}
                                           : Json(nullptr)},
            {"start", UtcTimeText(record.start)},
            {"options", std::move(options)}};
}

namespace {

BoardRecord BoardOf(const Fields& f)
{
    BoardRecord board;
    board.pass = f.Count("pass");
    board.index = Code32(f.Count("index"), f.Name("index"));
    const std::string id = f.Text("product_id");
    std::uint32_t productId = 0;
    const char* end = id.data() + id.size();
    // At most 8 hexadecimal digits always fit 32 bits, so overflow need not be tested. Comparing
    // ptr with the end refuses anything left unread: 800E gives 32782, while 0x80 stops at the x.
    if (id.empty() || id.size() > 8 || std::from_chars(id.data(), end, productId, 16).ptr != end)
        throw RecordError(f.Name("product_id") + " should be a hexadecimal product ID such as \"800E\", not " +
                          Shown(Json(id)));
    board.productId = productId;
    board.name = f.Text("name", kLongestName);
    return board;
}

}  // namespace

// A whole record with its type; the summary record nests it and takes the type out again.
Json ToJson(const BoardRecord& record)
{
    return {{"type", "board"},
            {"pass", record.pass},
            {"index", record.index},
            {"product_id", streamtest::ProductIdText(record.productId)},
            {"name", record.name}};
}

// The one place for these words: PassRecord is written with them and OutcomeOf finds the outcome
// by comparing with them. Changing a word makes records that carry the old one unreadable.
const char* OutcomeWord(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Ok:
        return "ok";
    case Outcome::Failed:
        return "failed";
    case Outcome::NoBoard:
        return "no board";
    case Outcome::AnotherModel:
        return "another model";
    case Outcome::OutOfMemory:
        return "out of memory";
    case Outcome::Crashed:
        return "crashed";
    case Outcome::Hung:
        return "hung";
    }
    // Reached only by a value that is none of the enumerators. The switch has no default, so a
    // compiler can warn when a new outcome is not handled.
    return "failed";
}

namespace {

Outcome OutcomeOf(const Fields& f)
{
    const std::string word = f.Text("outcome");
    // An outcome added to the enumeration has to be added to this list too, or a pass written with
    // it is refused on reading.
    for (const Outcome outcome : {Outcome::Ok, Outcome::Failed, Outcome::NoBoard, Outcome::AnotherModel,
                                  Outcome::OutOfMemory, Outcome::Crashed, Outcome::Hung}) {
        if (word == OutcomeWord(outcome))
            return outcome;
    }
    throw RecordError(f.Name("outcome") + " is no outcome of a pass: " + Shown(Json(word)));
}

PassRecord PassOf(const Fields& f)
{
    PassRecord pass;
    pass.number = f.Count("pass");
    if (pass.number == 0)
        throw RecordError(f.Name("pass") + " should be 1 or more");
    pass.start = f.Time("start");
    pass.outcome = OutcomeOf(f);
    const Json& failures = f.Array("failures");
    if (failures.size() > kMostFailures)
        throw RecordError("the pass has " + std::to_string(failures.size()) + " failures; a pass meets at most 5");
    for (const Json& item : failures)
        pass.failures.push_back(FailureOf(Fields(item, "a failure of the pass")));
    // True in the two bad cases: failed with an empty list, or not failed with entries in it.
    if (pass.Failed() == pass.failures.empty())
        throw RecordError(pass.Failed() ? "a failed pass has no failures" : "a pass that went well has failures");
    for (const Json& item : f.Array("calls")) {
        const Fields call(item, "a call of the pass");
        const Function function = CallNamed(call.Text("call"), call.Name("call"));
        // A reference to the function's slot, so that the test for a repeat and the filling
        // concern the same entry.
        auto& entry = pass.calls[tresko::Index(function)];
        if (entry)
            throw RecordError("the pass makes " + std::string(tresko::Name(function)) + " twice");
        // Times stand in the record in milliseconds and are kept in whole nanoseconds.
        entry = CallEntry{Code32(call.Count("result"), call.Name("result")),
                          std::chrono::nanoseconds(NanosecondsOf(call.NonNegative("ms")))};
    }
    if (f.Has("log"))
        pass.log = LinesOf(f, "log");
    if (f.Has("later_of_its_way_counted"))
        pass.laterOfItsWayCounted = f.Flag("later_of_its_way_counted");
    return pass;
}

}  // namespace

Json ToJson(const PassRecord& record)
{
    Json calls = Json::array();
    // Calls are listed in the order of kFunctions, whatever order they were made in, and those not
    // made are left out.
    for (const Function function : tresko::kFunctions) {
        if (const auto& call = record.Call(function)) {
            calls.push_back({{"call", tresko::Name(function)},
                             {"result", call->result},
                             {"ms", MsOf(static_cast<std::uint64_t>(call->time.count()))}});
        }
    }
    Json failures = Json::array();
    for (const Failure& failure : record.failures)
        failures.push_back(FailureJson(failure));
    Json json = {{"type", "pass"},
                 {"pass", record.number},
                 {"start", UtcTimeText(record.start)},
                 {"outcome", OutcomeWord(record.outcome)},
                 {"failures", failures},
                 {"calls", calls}};
    // The log is recorded for failed passes alone; PassOf therefore takes it as optional.
    if (record.Failed())
        json["log"] = Lines(record.log);
    // Written only when true, so its absence reads as the field's default.
    if (record.laterOfItsWayCounted)
        json["later_of_its_way_counted"] = true;
    return json;
}

namespace {

// Reads a whole interval record; the other IntervalOf, with four parameters, reads one interval of
// a quantile.
IntervalRecord IntervalOf(const Fields& f)
{
    IntervalRecord interval;
    interval.start = f.Time("start");
    interval.end = f.Time("end");
    interval.firstPass = f.Count("first_pass");
    interval.lastPass = f.Count("last_pass");
    interval.passes = f.Count("passes");
    interval.failed = f.Count("failed");
    const std::uint64_t ok = f.Count("ok");
    // The order matters: first is compared with last before they are subtracted, and ok with
    // passes before the sum, so neither can wrap and pass by accident. Passes 101 to 200 must
    // count 100, for instance 97 OK and 3 failed.
    if (interval.firstPass == 0 || interval.firstPass > interval.lastPass ||
        interval.passes != interval.lastPass - interval.firstPass + 1 || ok > interval.passes ||
        ok + interval.failed != interval.passes)
        throw RecordError("the interval's passes " + std::to_string(interval.firstPass) + " to " +
                          std::to_string(interval.lastPass) + " do not add up to its " +
                          std::to_string(interval.passes) + " passes, " + std::to_string(ok) + " OK and " +
                          std::to_string(interval.failed) + " failed");
    if (interval.end < interval.start)
        throw RecordError("the interval ends before it starts");
    const Fields byStep = f.Object("failures_by_step");
    for (const auto& [step, times] : f.At("failures_by_step").items()) {
        interval.failuresByStep[StepNamed(step, byStep.Name())] =
            Fields::CountOf(times, "\"" + step + "\" in " + byStep.Name());
    }
    // The kinds and the runs of good passes come together: a record with the first must have
    // ok_runs as well.
    if (f.Has("failures_by_kind")) {
        interval.failuresByKind = KindsOf(f, "failures_by_kind", interval.firstPass, interval.lastPass, interval.failed);
        const Fields runs = f.Object("ok_runs");
        auto& ok = interval.okRuns;
        ok.first = runs.Count("first");
        ok.last = runs.Count("last");
        if (runs.Has("longest")) {
            const Fields longest = runs.Object("longest");
            ok.longest = OkRun{longest.Count("passes"), longest.Count("first_pass")};
        }
        const std::uint64_t okPasses = interval.passes - interval.failed;
        // Take passes 101 to 110 with 104 and 108 failed: first is 3, last is 2, and the longest
        // between failures is 105 to 107. It must start after 101 + 3 = 104 and end before 110 - 2
        // = 108, since a failed pass parts it from the runs at either end. With no failure, first
        // is the whole interval, last is 0 and there is no longest.
        const bool fits = interval.failed == 0
                              ? ok.first == interval.passes && ok.last == 0 && !ok.longest
                              : ok.first <= okPasses && ok.last <= okPasses - ok.first &&
                                    (!ok.longest || (ok.longest->passes > 0 && ok.longest->passes <= okPasses &&
                                                     ok.longest->firstPass > interval.firstPass + ok.first &&
                                                     ok.longest->LastPass() < interval.lastPass - ok.last));
        if (!fits)
            throw RecordError(runs.Name() + " do not fit the interval's " + std::to_string(interval.passes) +
                              " passes, " + std::to_string(interval.failed) + " failed");
    } else {
        // Says that the kinds are unknown, which an empty list would not: that means there were
        // none.
        interval.failuresByKind.reset();
    }
    interval.times = TimesOf(f);
    // Rates are taken from the record only where there is no histogram of good frames to work them
    // out from.
    if (!f.Has("good_frames"))
        interval.oldFrameRates = RatesOf(f, "frame_mb_per_s");
    interval.probe = ProbeOf(f, "probe");
    return interval;
}

}  // namespace

void WriteLine(const IntervalRecord& record, const LinePieces& put)
{
    Json failures = Json::object();
    for (const auto& [step, times] : record.failuresByStep)
        failures[step] = times;
    Json kinds = Json::array();
    for (const FailureKind& kind : record.failuresByKind.value_or(std::vector<FailureKind>{}))
        kinds.push_back(KindJson(kind));
    // The small members, which are cheap to hold as JSON. The OK count is not kept in the record
    // but worked out from passes and failed, so the three always add up.
    const Json members = {
        {"type", "interval"},
        {"start", UtcTimeText(record.start)},
        {"end", UtcTimeText(record.end)},
        {"first_pass", record.firstPass},
        {"last_pass", record.lastPass},
        {"passes", record.passes},
        {"ok", record.passes - record.failed},
        {"failed", record.failed},
        {"failures_by_step", failures},
        {"failures_by_kind", kinds},
        {"ok_runs",
         {{"first", record.okRuns.first},
          {"longest", record.okRuns.longest ? Json{{"passes", record.okRuns.longest->passes},
                                                   {"first_pass", record.okRuns.longest->firstPass}}
                                            : Json(nullptr)},
          {"last", record.okRuns.last}}}};
    // From here on the line is text: Opened leaves the object open, AppendTimes adds its members,
    // and what follows begins with a comma of its own.
    Pieces pieces(put);
    pieces.Text() = Opened(members);
    AppendTimes(pieces, record.times);
    pieces.Text() += ",\"frame_mb_per_s\":" + RatesJson(record.times.FrameRatesOfGoodFrames()).dump();
    if (record.probe)
        pieces.Text() += ",\"probe\":" + ProbeJson(*record.probe).dump();
    // Closes the brace that Opened left open. The newline ends the record, as one line holds one
    // record.
    pieces.Text() += "}\n";
    pieces.End();
}

namespace {

// A null call means that the trouble was not tied to a library call; the reader refuses that for a
// hang but accepts it for a crash.
Json CallJson(const std::optional<Function>& call)
{
    return call ? Json(tresko::Name(*call)) : Json(nullptr);
}

Json HangJson(const Ending& ending)
{
    return {{"pass", ending.pass},
            {"call", CallJson(ending.call)},
            {"timeout_s", Seconds(ending.timeout)},
            {"log", Lines(ending.log)}};
}

Json CrashJson(const Ending& ending)
{
    Json crash = {{"pass", ending.pass}, {"call", CallJson(ending.call)}};
    // The facts of the fault are merged in beside the pass and the call, not nested, and EndOf
    // reads them from the same level.
    if (const auto& d = ending.fault) {
        crash.update(Json{{"fault", d->fault},
                          {"code", d->code},
                          {"module", d->module},
                          {"offset", Hex(d->offset)},
                          {"address", Hex(d->address)},
                          {"message", d->message}});
        // The address is written only together with the kind of access, and is read under the same
        // condition.
        if (d->access) {
            crash["access"] = *d->access;
            crash["access_address"] = Hex(d->accessAddress);
        }
        if (!d->faultModule.empty())
            crash["fault_module"] = d->faultModule;
        if (d->raised)
            crash["raised"] = true;
        if (d->thread)
            crash["thread"] = *d->thread;
    }
    crash["log"] = Lines(ending.log);
    return crash;
}

Json AtOnceJson(const Ending& ending)
{
    return {{"pass", ending.pass}, {"call", CallJson(ending.call)}};
}

// Reads what a hang and a crash have in common. The call is optional here, and EndOf adds the
// stricter rule for a hang.
void TroubleOf(const Fields& f, Ending& ending)
{
    ending.pass = f.Count("pass");
    if (f.Has("call"))
        ending.call = CallNamed(f.Text("call"), f.Name("call"));
    ending.log = LinesOf(f, "log");
}

EndRecord EndOf(const Fields& f)
{
    EndRecord record;
    Ending& ending = record.ending;
    ending.end = f.Time("end");
    const std::string word = f.Text("ended_by");
    const auto by = EndedByFromWord(word);
    if (!by)
        throw RecordError(f.Name("ended_by") + " is no way a run ends: " + Shown(Json(word)));
    ending.by = *by;
    const std::uint64_t status = f.Count("exit_status");
    // Tested while still 64 bits wide, so a large number cannot be narrowed to one that looks
    // valid.
    if (status > 255)
        throw RecordError(f.Name("exit_status") + " is no exit status: " + std::to_string(status));
    ending.exitStatus = static_cast<int>(status);
    // How the run ended decides which object must be present: hang for a hung library, crash for a
    // crashed one. For an interrupted or terminated run at_once is optional, and for other endings
    // none of the three is looked at.
    if (ending.by == EndedBy::LibraryHung) {
        const Fields hang = f.Object("hang");
        TroubleOf(hang, ending);
        ending.timeout = MillisecondsOf(hang.NonNegative("timeout_s"), hang.Name("timeout_s"));
        if (!ending.call)
            throw RecordError("a hang names no call");
    } else if (ending.by == EndedBy::LibraryCrashed) {
        const Fields crash = f.Object("crash");
        TroubleOf(crash, ending);
        FaultFacts fault;
        fault.fault = crash.Text("fault");
        fault.code = crash.Text("code");
        fault.module = crash.Text("module", kLongestName);
        fault.message = crash.Text("message", kLongestName);
        fault.offset = HexOf(crash, "offset");
        fault.address = HexOf(crash, "address");
        // An access without its address is incomplete, so the second member is read as soon as the
        // first is there.
        if (crash.Has("access")) {
            fault.access = crash.Text("access");
            fault.accessAddress = HexOf(crash, "access_address");
        }
        if (crash.Has("fault_module"))
            fault.faultModule = crash.Text("fault_module", kLongestName);
        if (crash.Has("raised"))
            fault.raised = crash.Flag("raised");
        fault.thread = crash.OptionalCount("thread");
        ending.fault = std::move(fault);
    } else if ((ending.by == EndedBy::Interrupted || ending.by == EndedBy::Terminated) && f.Has("at_once")) {
        const Fields atOnce = f.Object("at_once");
        // The presence of the object is itself the flag; its pass says where the run was when it
        // stopped.
        ending.atOnce = true;
        ending.pass = atOnce.Count("pass");
        if (atOnce.Has("call"))
            ending.call = CallNamed(atOnce.Text("call"), atOnce.Name("call"));
        if (ending.pass == 0)
            throw RecordError(atOnce.Name("pass") + " should be a pass, 1 or more, not 0");
    }
    SummaryOf(f.Object("summary"), record.summary);
    // The times may be missing from an end record, and WriteEnd then leaves them out again.
    if (f.Has("times"))
        record.times = TimesOf(f.Object("times"));
    return record;
}

// Serves both kinds of end record. times is borrowed for the call and may be null, in which case
// the record is small enough to go out as one JSON line.
void WriteEnd(const Ending& ending, const RunFigures& summary, const CallTimes* times, const LinePieces& put)
{
    Json json = {{"type", "end"},
                 {"end", UtcTimeText(ending.end)},
                 {"ended_by", EndedByWord(ending.by)},
                 {"exit_status", ending.exitStatus}};
    if (ending.by == EndedBy::LibraryHung)
        json["hang"] = HangJson(ending);
    if (ending.by == EndedBy::LibraryCrashed)
        json["crash"] = CrashJson(ending);
    if (ending.atOnce)
        json["at_once"] = AtOnceJson(ending);
    json["summary"] = SummaryJson(summary);
    if (!times) {
        put(Line(json));
        return;
    }
    Pieces pieces(put);
    // Opens the record and, within it, the times object; AppendTimes fills that without braces,
    // and the two braces added afterwards close the times and the record.
    pieces.Text() = Opened(json) + "\"times\":{";
    AppendTimes(pieces, *times);
    pieces.Text() += "}}\n";
    pieces.End();
}

}  // namespace

void WriteLine(const EndRecord& record, const LinePieces& put)
{
    WriteEnd(record.ending, record.summary, record.times ? &*record.times : nullptr, put);
}

// Takes the address of the record's times, so the histograms are written from where they are
// without a copy.
void WriteLine(const EndOfRun& record, const LinePieces& put)
{
    WriteEnd(record.ending, record.summary, &record.times, put);
}

Json ToJson(const SummaryRecord& record)
{
    const RunFigures& f = record.figures;
    Json json = {{"type", "summary"},
                 {"start", UtcTimeText(f.start)},
                 {"end", UtcTimeText(f.end)},
                 {"board", f.board ? ToJson(*f.board) : Json(nullptr)},
                 {"ended_by", f.ending ? Json(EndedByWord(f.ending->by)) : Json(nullptr)},
                 {"exit_status", f.ending ? Json(f.ending->exitStatus) : Json(nullptr)}};
    // The board came from its own record's writer, and the type there would be out of place in a
    // nested object.
    if (f.board)
        json["board"].erase("type");
    if (f.cutShort) {
        json["cut_short"] = {{"complete_up_to_pass", f.cutShort->lastPass},
                             {"times_of_passes", f.cutShort->timedPasses}};
    } else {
        json["cut_short"] = nullptr;
    }
    // Hang, crash and at_once stand at the top level under the same conditions as in WriteEnd, so
    // that both records can be read alike.
    if (f.ending && f.ending->by == EndedBy::LibraryHung)
        json["hang"] = HangJson(*f.ending);
    if (f.ending && f.ending->by == EndedBy::LibraryCrashed)
        json["crash"] = CrashJson(*f.ending);
    if (f.ending && f.ending->atOnce)
        json["at_once"] = AtOnceJson(*f.ending);
    json["summary"] = SummaryJson(f);
    return json;
}

// The readers are told apart by type alone. A type not listed, the summary's included, gives an
// empty record and no error, so the caller can pass over it.
Record FromJson(const Json& json)
{
    const Fields f(json, "");
    const std::string type = f.Text("type");
    if (type == "run")
        return RunOf(f);
    if (type == "board")
        return BoardOf(f);
    if (type == "pass")
        return PassOf(f);
    if (type == "interval")
        return IntervalOf(f);
    if (type == "end")
        return EndOf(f);
    return std::monostate{};
}

std::string Line(const Json& record)
{
    // Any name the board gives is valid UTF-8 by the time it is here; should
    // a byte slip through, it is replaced rather than the record lost.
    return record.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Run, board and pass records hold no histograms, so they are built whole and handed to put in a
// single call.
void WriteLine(const RunRecord& record, const LinePieces& put)
{
    put(Line(ToJson(record)));
}

void WriteLine(const BoardRecord& record, const LinePieces& put)
{
    put(Line(ToJson(record)));
}

void WriteLine(const PassRecord& record, const LinePieces& put)
{
    put(Line(ToJson(record)));
}

}  // namespace runner::records
