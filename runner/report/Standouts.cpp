// The nights of a bench's history that stand out of the others: a night
// whose failure rate, a call's median or the machine probe lies far outside
// the other nights' of its series. A step needs nights on each side, so a
// single odd night is no change; it is said here. 99th percentiles are
// left out: a few slow calls make them jump from night to night far more
// than the nights' medians move, and a test of them would name nights of
// one setting.
#include "History.h"

#include "Comparison.h"
#include "Outliers.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace runner {

namespace {

constexpr double kAlpha = 0.05;
// At most so many nights of a stretch stand out in one measure, and at most
// a quarter of them: more are not odd nights, but another kind of series.
constexpr std::size_t kMostStandouts = 10;

std::vector<Measure> StandoutMeasures()
{
    std::vector<Measure> measures{Measure{}};
    for (const tresko::Function call : tresko::kFunctions)
        measures.push_back(Measure{call, kMedian});
    measures.push_back(Measure{std::nullopt, kMedian, true});
    return measures;
}

bool SameMeasure(const Measure& a, const Measure& b)
{
    return a.call == b.call && a.probe == b.probe && (!a.call || a.quantile.q == b.quantile.q);
}

// The nights (places in the series) that hold a measure, in stretches cut
// where a step of it was found: a night is held against the nights of its
// own level.
std::vector<std::vector<std::size_t>> Stretches(const Series& series, const Measure& measure)
{
    std::vector<std::size_t> cuts;
    for (const Change& c : series.changes) {
        if (c.kind == Change::Kind::Step && SameMeasure(c.measure, measure))
            cuts.push_back(c.night);
    }
    std::sort(cuts.begin(), cuts.end());
    std::vector<std::vector<std::size_t>> stretches(1);
    std::size_t cut = 0;
    for (std::size_t i = 0; i < series.nights.size(); ++i) {
        while (cut < cuts.size() && i >= cuts[cut]) {
            ++cut;
            if (!stretches.back().empty())
                stretches.emplace_back();
        }
        if (ValueOf(series.nights[i], measure))
            stretches.back().push_back(i);
    }
    return stretches;
}

// A night's own 95 % interval of a timed measure, on the logarithm: its
// median's from how its calls moved between its batches, its probe's from
// how its probes varied; none where it has too few of either. A night of a
// few probes or batches is no clear outlier, however far its value lies.
std::optional<std::pair<double, double>> OwnInterval(const Night& night, const Measure& measure)
{
    const RunFigures& f = night.figures;
    if (measure.probe) {
        if (!f.probe || f.probe->probes < 2)
            return std::nullopt;
        const double probes = static_cast<double>(f.probe->probes);
        const double half = stats::StudentQuantile(0.975, probes - 1) * f.probe->workLogSd / std::sqrt(probes);
        return std::pair{f.probe->workLogMean - half, f.probe->workLogMean + half};
    }
    const std::optional<OkCalls>* ok = f.OkOf(*measure.call);
    const auto& figure = ok && *ok ? (*ok)->quantiles[0] : std::nullopt;
    const std::optional<Range> within = figure ? Within95(*figure) : std::nullopt;
    if (!within || !(within->low > 0))
        return std::nullopt;
    return std::pair{std::log(within->low), std::log(within->high)};
}

bool Testable(const std::vector<std::size_t>& stretch)
{
    return stretch.size() >= 2 * kLeastNightsASide;
}

// The nights of a stretch that stand out in a measure, each with its
// figures against the stretch's other nights, at error rate alpha.
std::vector<std::pair<std::size_t, StandoutMeasure>> InStretch(const Series& series, const Measure& measure,
                                                               const std::vector<std::size_t>& stretch, double alpha)
{
    const std::size_t most = std::min(kMostStandouts, std::max<std::size_t>(1, stretch.size() / 4));
    std::vector<double> values;
    std::vector<stats::Counts> counts;
    for (const std::size_t i : stretch) {
        const RunFigures& f = series.nights[i].figures;
        values.push_back(*ValueOf(series.nights[i], measure));
        counts.push_back({f.failed, f.passes});
    }
    const std::vector<stats::Outlier> told = measure.Timed() ? stats::OutlyingValues(values, most, alpha)
                                                             : stats::OutlyingCounts(counts, most, alpha);
    std::vector<bool> standsOut(stretch.size());
    for (const stats::Outlier& o : told)
        standsOut[o.index] = true;
    // The other nights: those that do not stand out.
    std::vector<double> others;
    stats::Counts pooled;
    for (std::size_t k = 0; k < stretch.size(); ++k) {
        if (standsOut[k])
            continue;
        others.push_back(values[k]);
        pooled.failed += counts[k].failed;
        pooled.passes += counts[k].passes;
    }
    double mean = 0;
    for (const double v : others)
        mean += v / static_cast<double>(others.size());
    const auto [low, high] = std::minmax_element(others.begin(), others.end());
    const auto shown = [&](double v) { return measure.Timed() ? std::exp(v) : v; };
    std::vector<std::pair<std::size_t, StandoutMeasure>> found;
    for (const stats::Outlier& o : told) {
        const double x = values[o.index];
        bool above = x > mean;
        if (measure.Timed()) {
            // Far outside in time is also beyond what nights of one setting
            // differ by, the whole of the night's own interval.
            const auto own = OwnInterval(series.nights[stretch[o.index]], measure);
            const double baseMs = std::exp(mean);
            const stats::Beyond place =
                own ? stats::PlaceOf(own->first - mean, own->second - mean, stats::NoiseBand::Faster(baseMs),
                                     stats::NoiseBand::Slower(baseMs))
                    : stats::Beyond::Within;
            if (place != stats::Beyond::Above && place != stats::Beyond::Below)
                continue;
        } else {
            above = pooled.passes == 0 ||
                    x > static_cast<double>(pooled.failed) / static_cast<double>(pooled.passes);
        }
        found.push_back({stretch[o.index],
                         StandoutMeasure{measure, shown(x), shown(*low), shown(*high), others.size(), above, o.level}});
    }
    return found;
}

}  // namespace

void FindStandouts(Series& series)
{
    const std::vector<Measure> measures = StandoutMeasures();
    std::size_t family = 0;
    for (const Measure& measure : measures) {
        for (const auto& stretch : Stretches(series, measure))
            family += Testable(stretch);
    }
    if (family == 0)
        return;
    const double alpha = kAlpha / static_cast<double>(family);
    for (const Measure& measure : measures) {
        for (const auto& stretch : Stretches(series, measure)) {
            if (!Testable(stretch))
                continue;
            for (auto& found : InStretch(series, measure, stretch, alpha)) {
                const auto night = found.first;
                auto& standout = found.second;
                auto it = std::find_if(series.standouts.begin(), series.standouts.end(),
                                       [&](const StandoutNight& s) { return s.night == night; });
                if (it == series.standouts.end())
                    it = series.standouts.insert(series.standouts.end(), StandoutNight{night, {}, false});
                it->measures.push_back(std::move(standout));
            }
        }
    }
    std::sort(series.standouts.begin(), series.standouts.end(),
              [](const StandoutNight& a, const StandoutNight& b) { return a.night < b.night; });
    for (StandoutNight& s : series.standouts) {
        const auto probe = std::find_if(s.measures.begin(), s.measures.end(),
                                        [](const StandoutMeasure& m) { return m.measure.probe; });
        s.machine = probe != s.measures.end() &&
                    std::any_of(s.measures.begin(), s.measures.end(), [&](const StandoutMeasure& m) {
                        return m.measure.call && m.above == probe->above;
                    });
    }
}

}  // namespace runner
