#include "Comparison.h"

#include "Lists.h"
#include "Printf.h"
#include "StreamTestPass.h"
#include "SummaryText.h"
#include "TimeText.h"

#include <algorithm>
#include <cmath>

namespace runner {

namespace {

using streamtest::Printf;

constexpr double kZ = 1.959963984540054;  // the normal's 97.5 % point: 95 % two-sided
constexpr double kAlpha = 0.05;
// Differences in time within these are what two runs of one setting differ
// by: 5 %, and for the quickest calls 10 microseconds.
constexpr double kNoise = 0.05;
constexpr double kNoiseMs = 0.01;

double LogChoose(std::uint64_t n, std::uint64_t k)
{
    return std::lgamma(static_cast<double>(n) + 1) - std::lgamma(static_cast<double>(k) + 1) -
           std::lgamma(static_cast<double>(n - k) + 1);
}

}  // namespace

std::string Percent(double fraction)
{
    const double percent = fraction * 100;
    return Printf(percent >= 10 ? "%.1f %%" : percent >= 1 ? "%.2f %%" : "%.3f %%", percent);
}

namespace {

std::string PValue(double p)
{
    return p < 0.001 ? std::string("p < 0.001") : Printf("p = %.3f", p);
}

std::string Label(std::size_t index)
{
    return index < 26 ? std::string(1, static_cast<char>('A' + index)) : "R" + std::to_string(index + 1);
}

std::string BoardText(const std::optional<BoardFacts>& board)
{
    return board ? streamtest::ProductIdText(board->productId) + ": " + board->name : std::string("none");
}

std::string DriverText(const std::optional<DriverFacts>& driver)
{
    if (!driver)
        return "not recorded";
    std::string text = driver->fileVersion.empty() ? std::string("no version") : driver->fileVersion;
    return text + ", SHA-256 " + driver->sha256.substr(0, 12) + "\u2026";
}

// What tells a run's setup apart from the first's.
std::string Differences(const RunFigures& first, const RunFigures& run)
{
    std::vector<std::string> differs;
    if (run.board != first.board)
        differs.push_back("board " + BoardText(run.board));
    if (run.setup.driver != first.setup.driver)
        differs.push_back("driver " + DriverText(run.setup.driver));
    if (run.setup.host != first.setup.host)
        differs.push_back("host " + (run.setup.host.empty() ? std::string("not recorded") : run.setup.host));
    return Joined(differs, ", ");
}

std::optional<Verdict> RateVerdict(const ComparedRun& first, const ComparedRun& run, std::size_t others)
{
    const RunFigures& a = first.story.figures;
    const RunFigures& b = run.story.figures;
    Verdict verdict;
    if (a.passes == 0 || b.passes == 0) {
        verdict.kind = Verdict::Kind::CannotTell;
        verdict.text = "failure rate: cannot tell, a run without passes";
        return verdict;
    }
    const double p = FisherExact(a.failed, a.passes, b.failed, b.passes);
    const double rateA = static_cast<double>(a.failed) / static_cast<double>(a.passes);
    const double rateB = static_cast<double>(b.failed) / static_cast<double>(b.passes);
    const std::string figures = Percent(rateB) + " against " + Percent(rateA) + " (" + PValue(p) + ")";
    if (p < kAlpha / static_cast<double>(std::max<std::size_t>(others, 1))) {
        verdict.kind = rateB > rateA ? Verdict::Kind::Higher : Verdict::Kind::Lower;
        verdict.text = "failure rate: " + run.label + (rateB > rateA ? " fails more often than " : " fails less often than ") +
                       first.label + ", " + figures;
    } else {
        verdict.kind = Verdict::Kind::Same;
        verdict.text = "failure rate: no difference beyond chance, " + figures;
    }
    return verdict;
}

// How far apart, on a logarithmic scale, an estimate's interval reaches.
double LogSpread(const Estimate& e)
{
    const double floor = std::max(e.value, 1e-9) * 1e-6;
    return std::max(std::log(e.value / std::max(e.low, floor)), std::log(std::max(e.high, floor) / e.value)) / kZ;
}


// "1.31 \u00B1 0.02 times" while the interval is about even around the value; a
// wide one is lopsided on this scale, and a "\u00B1" wider than the value would
// read as if the ratio could be below zero.
std::string TimesText(double value, double low, double high, const char* how, const std::string& a)
{
    const double half = (high - low) / 2;
    if (half <= 0.1 * value)
        return Printf("%.2f \u00B1 %.2f times %s than ", value, half, how) + a;
    return Printf("%.2f times %s than ", value, how) + a + Printf(" (95 %% interval %.2f to %.2f)", low, high);
}

Verdict TimeVerdict(const std::string& measure, const Estimate& first, const Estimate& ratio, const std::string& a,
                    const std::string& b)
{
    // B - A beyond 10 us is a ratio above 1 + 10 us / A, but A - B beyond it
    // is one below 1 - 10 us / A: a call A takes under 10 us cannot be told
    // faster by that much.
    const double slower = 1 + std::max(kNoise, kNoiseMs / first.value);
    const double faster = std::min(1 / (1 + kNoise), 1 - kNoiseMs / first.value);
    Verdict verdict;
    if (ratio.low > slower) {
        verdict.kind = Verdict::Kind::Higher;
        verdict.text = measure + ": " + b + " is " + TimesText(ratio.value, ratio.low, ratio.high, "slower", a);
    } else if (ratio.high < faster) {
        verdict.kind = Verdict::Kind::Lower;
        verdict.text =
            measure + ": " + b + " is " + TimesText(1 / ratio.value, 1 / ratio.high, 1 / ratio.low, "faster", a);
    } else if (ratio.low >= faster && ratio.high <= slower) {
        verdict.kind = Verdict::Kind::Same;
        verdict.text = measure + ": no difference beyond run-to-run noise" +
                       Printf(" (%s/%s %.3f, 95 %% interval %.3f to %.3f)", b.c_str(), a.c_str(), ratio.value,
                              ratio.low, ratio.high);
    } else {
        verdict.kind = Verdict::Kind::CannotTell;
        verdict.text = measure + ": cannot tell from so few calls" +
                       Printf(" (%s/%s %.2f, 95 %% interval %.2f to %.2f)", b.c_str(), a.c_str(), ratio.value,
                              ratio.low, ratio.high);
    }
    return verdict;
}

}  // namespace

std::string Comparison::Headline() const
{
    return std::to_string(runs.size()) + " runs, each held against A";
}

const char* Comparison::Method()
{
    return "Each run is held against the first. Failure rates: each with its 95 % Wilson score interval; a "
           "difference is told when Fisher's exact test gives p below 0.05 divided by the number of runs held "
           "against the first. Medians and 99th percentiles: each with its 95 % interval from order statistics "
           "(the ranks n\u00B7q \u2213 1.96\u221A(n\u00B7q\u00B7(1\u2212q)) of the run's times, as a bootstrap of the "
           "quantile gives them), widened to the histogram bins that hold those ranks; the ratio to the first "
           "run's with the 95 % interval of the two together, on a logarithmic scale. A difference in time is "
           "told when that interval lies wholly beyond 5 % either way, and beyond 10 microseconds: two runs of "
           "one setting on one machine differ by that much.";
}

std::vector<std::pair<std::string, Verdict>> Comparison::Verdicts() const
{
    std::vector<std::pair<std::string, Verdict>> all;
    for (std::size_t i = 1; i < runs.size(); ++i) {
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
    return all;
}

double FisherExact(std::uint64_t failed1, std::uint64_t passes1, std::uint64_t failed2, std::uint64_t passes2)
{
    // The tables with the same margins as this one, by their first cell.
    const std::uint64_t failed = failed1 + failed2, passes = passes1 + passes2;
    const std::uint64_t lowest = failed > passes2 ? failed - passes2 : 0;
    const std::uint64_t highest = std::min(failed, passes1);
    const double whole = LogChoose(passes, failed);
    const auto logP = [&](std::uint64_t x) { return LogChoose(passes1, x) + LogChoose(passes2, failed - x) - whole; };
    const double observed = logP(failed1);
    double p = 0;
    for (std::uint64_t x = lowest; x <= highest; ++x) {
        const double lp = logP(x);
        // Tables at most as likely as the one seen, with room for rounding.
        if (lp <= observed + 1e-7)
            p += std::exp(lp);
    }
    return std::min(p, 1.0);
}

Estimate WilsonInterval(std::uint64_t failed, std::uint64_t passes)
{
    if (passes == 0)
        return {};
    const double n = static_cast<double>(passes);
    const double rate = static_cast<double>(failed) / n;
    const double z2 = kZ * kZ;
    const double centre = (rate + z2 / (2 * n)) / (1 + z2 / n);
    const double half = kZ * std::sqrt(rate * (1 - rate) / n + z2 / (4 * n * n)) / (1 + z2 / n);
    return {rate, std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

std::optional<Estimate> QuantileEstimate(const Histogram& times, double q)
{
    const std::uint64_t n = times.Count();
    if (n == 0)
        return std::nullopt;
    const double nq = static_cast<double>(n) * q;
    const double spread = kZ * std::sqrt(nq * (1 - q));
    const auto rank = [&](double r) {
        return static_cast<std::uint64_t>(std::clamp(r, 1.0, static_cast<double>(n)));
    };
    const double low = static_cast<double>(times.RankBounds(rank(std::floor(nq - spread))).first) / 1e6;
    const double high = static_cast<double>(times.RankBounds(rank(std::ceil(nq + spread) + 1)).second) / 1e6;
    const double value = static_cast<double>(times.Quantile(q)) / 1e6;
    return Estimate{value, std::min(low, value), std::max(high, value)};
}

Comparison Compare(std::vector<RunStory> stories, const std::vector<std::string>& paths)
{
    Comparison comparison;
    for (std::size_t i = 0; i < stories.size(); ++i) {
        ComparedRun run;
        run.label = Label(i);
        run.path = i < paths.size() ? paths[i] : std::string();
        run.story = std::move(stories[i]);
        const RunFigures& f = run.story.figures;
        run.failureRate = WilsonInterval(f.failed, f.passes);
        if (i > 0)
            run.differs = Differences(comparison.runs.front().story.figures, f);
        comparison.runs.push_back(std::move(run));
    }
    const std::size_t others = comparison.runs.size() - 1;
    comparison.rateVerdicts.push_back(std::nullopt);
    for (std::size_t i = 1; i < comparison.runs.size(); ++i)
        comparison.rateVerdicts.push_back(RateVerdict(comparison.runs.front(), comparison.runs[i], others));

    for (std::size_t i = 0; i < comparison.runs.size(); ++i) {
        for (const FailureKind& kind : comparison.runs[i].story.figures.failures) {
            auto row = std::find_if(comparison.kinds.begin(), comparison.kinds.end(),
                                    [&](const KindRow& r) { return r.failure.step == kind.failure.step &&
                                                                   r.failure.text == kind.failure.text; });
            if (row == comparison.kinds.end())
                row = comparison.kinds.insert(comparison.kinds.end(),
                                              KindRow{kind.failure, std::vector<std::uint64_t>(comparison.runs.size())});
            row->times[i] += kind.times;
        }
    }

    for (const tresko::Function call : tresko::kFunctions) {
        for (const double q : {0.5, 0.99}) {
            QuantileRow row;
            row.call = call;
            row.q = q;
            for (const ComparedRun& run : comparison.runs)
                row.perRun.push_back(QuantileEstimate(run.story.times.Of(call), q));
            if (std::none_of(row.perRun.begin(), row.perRun.end(), [](const auto& e) { return e.has_value(); }))
                continue;
            const std::optional<Estimate>& first = row.perRun.front();
            row.ratio.push_back(std::nullopt);
            row.verdicts.push_back(std::nullopt);
            for (std::size_t i = 1; i < row.perRun.size(); ++i) {
                const std::optional<Estimate>& other = row.perRun[i];
                if (!first || !other || first->value <= 0 || other->value <= 0) {
                    row.ratio.push_back(std::nullopt);
                    row.verdicts.push_back(std::nullopt);
                    continue;
                }
                const double ratio = other->value / first->value;
                const double spread = std::sqrt(std::pow(LogSpread(*first), 2) + std::pow(LogSpread(*other), 2));
                const Estimate r{ratio, ratio * std::exp(-kZ * spread), ratio * std::exp(kZ * spread)};
                row.ratio.push_back(r);
                row.verdicts.push_back(TimeVerdict(row.Name(), *first, r, comparison.runs.front().label,
                                                   comparison.runs[i].label));
            }
            comparison.quantiles.push_back(std::move(row));
        }
    }
    return comparison;
}

std::string QuantileRow::Name() const
{
    return std::string(tresko::Name(call)) + (q == 0.5 ? " median" : " p99");
}

void PrintComparison(Console& console, const Comparison& comparison)
{
    console.Line("--- " + comparison.Headline() + " ---");
    for (const ComparedRun& run : comparison.runs) {
        const RunFigures& f = run.story.figures;
        const std::string passes = (f.cutShort ? "at least " : "") + Plural(f.passes, "pass", "passes");
        console.Line(run.label + ": " + run.path + (run.differs.empty() ? "" : " (" + run.differs + ")"));
        console.Line("   board " + BoardText(f.board) + "; driver " + DriverText(f.setup.driver) + "; host " +
                     (f.setup.host.empty() ? std::string("not recorded") : f.setup.host));
        console.Line("   from " + LocalTimeText(f.start) + ", " + SpanText(std::chrono::duration_cast<std::chrono::seconds>(
                                                               f.end - f.start)) +
                     "; " + passes + ", " + std::to_string(f.failed) + " failed: " + Percent(run.failureRate.value) +
                     " (95 % " + Percent(run.failureRate.low) + " to " + Percent(run.failureRate.high) + ")");
    }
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
    std::string heading = Printf("call times in ms:%20s", "");
    for (const ComparedRun& run : comparison.runs)
        heading += Printf(" %9s", run.label.c_str());
    console.Line(heading);
    for (const QuantileRow& row : comparison.quantiles) {
        std::string line = Printf("  %-34s", row.Name().c_str());
        for (const auto& e : row.perRun)
            line += e ? Printf(" %9.3f", e->value) : Printf(" %9s", "-");
        console.Line(line);
    }
    console.Line(std::string_view("verdicts:"));
    for (const auto& [label, verdict] : comparison.Verdicts())
        console.Line("  " + label + ": " + verdict.text);
    // The method, in lines of a console's width.
    std::string line = "how:";
    std::string_view words = Comparison::Method();
    while (!words.empty()) {
        const std::size_t space = words.find(' ');
        const std::string_view word = words.substr(0, space);
        if (line.size() + 1 + word.size() > 78) {
            console.Line(line);
            line = "   ";
        }
        line += " ";
        line += word;
        words = space == std::string_view::npos ? std::string_view() : words.substr(space + 1);
    }
    console.Line(line);
}

}  // namespace runner
