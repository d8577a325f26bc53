#include "Batches.h"

#include "Statistics.h"

#include <algorithm>
#include <cmath>

namespace runner {

namespace {

using Bins = std::vector<Histogram::Bin>;

// Two lists of bins, each in rising order, added into one.
Bins Added(const Bins& a, const Bins& b)
{
    Bins sum;
    sum.reserve(a.size() + b.size());
    auto i = a.begin(), j = b.begin();
    while (i != a.end() || j != b.end()) {
        // The ends are tested before either iterator is read. Equal bins become one, so the result
        // rises too: {1: 2, 5: 1} and {5: 3} give {1: 2, 5: 4}.
        if (j == b.end() || (i != a.end() && i->low < j->low)) {
            sum.push_back(*i++);
        } else if (i == a.end() || j->low < i->low) {
            sum.push_back(*j++);
        } else {
            sum.push_back({i->low, i->count + j->count});
            ++i;
            ++j;
        }
    }
    return sum;
}

std::uint64_t CountOf(const Bins& bins)
{
    std::uint64_t count = 0;
    for (const Histogram::Bin& bin : bins)
        count += bin.count;
    return count;
}

// Neighbours in pairs; an odd one out joins the pair before it.
std::vector<Bins> MergedInPairs(const std::vector<Bins>& batches)
{
    std::vector<Bins> merged;
    for (std::size_t i = 0; i + 1 < batches.size(); i += 2)
        merged.push_back(Added(batches[i], batches[i + 1]));
    // Five batches give two pairs, and the fifth joins the second. A single batch would leave no
    // pair to join; the caller merges only from 2 * kLeastBatches up.
    if (batches.size() % 2 == 1)
        merged.back() = Added(merged.back(), batches.back());
    return merged;
}

// The lag-one correlation of the batches' shares below a time: near 0 for
// batches whose calls are independent of their neighbours'.
double NeighbourCorrelation(const std::vector<Bins>& batches, std::uint64_t time)
{
    const std::uint64_t bin = Histogram::BinOf(time, Batches::kBits);
    std::vector<double> shares;
    for (const Bins& bins : batches) {
        double below = 0;
        for (const Histogram::Bin& b : bins) {
            const std::size_t at = Histogram::BinOf(b.low, Batches::kBits);
            if (at < bin)
                below += static_cast<double>(b.count);
            else if (at == bin)
                below += static_cast<double>(b.count) / 2;
        }
        shares.push_back(below / static_cast<double>(CountOf(bins)));
    }
    // The mean taken from the first share on, so that shares all alike have
    // exactly their own as the mean: a mean that rounding put beside them
    // would make them look as if they moved together.
    double offset = 0;
    for (const double s : shares)
        offset += (s - shares.front()) / static_cast<double>(shares.size());
    const double mean = shares.front() + offset;
    double together = 0, apart = 0;
    for (std::size_t i = 0; i < shares.size(); ++i) {
        apart += (shares[i] - mean) * (shares[i] - mean);
        if (i > 0)
            together += (shares[i] - mean) * (shares[i - 1] - mean);
    }
    return apart > 0 ? together / apart : 0.0;
}

// The standard error of the whole run's share below each of edges, from
// the batches' shares (batch means, weighted by the batches' calls).
std::vector<double> ShareErrors(const std::vector<Bins>& batches, const std::vector<std::uint64_t>& edges)
{
    const std::size_t count = batches.size();
    std::vector<std::vector<double>> below(count, std::vector<double>(edges.size()));
    std::vector<double> calls(count);
    double all = 0;
    for (std::size_t b = 0; b < count; ++b) {
        std::uint64_t seen = 0;
        auto bin = batches[b].begin();
        for (std::size_t e = 0; e < edges.size(); ++e) {
            // The bin and the count carry on from one edge to the next, so each bin is added once.
            // This needs both the bins and the edges in rising order.
            for (; bin != batches[b].end() && bin->low < edges[e]; ++bin)
                seen += bin->count;
            below[b][e] = static_cast<double>(seen);
        }
        calls[b] = static_cast<double>(CountOf(batches[b]));
        all += calls[b];
    }
    std::vector<double> errors(edges.size());
    const double b = static_cast<double>(count);
    for (std::size_t e = 0; e < edges.size(); ++e) {
        double whole = 0;
        for (std::size_t i = 0; i < count; ++i)
            whole += below[i][e];
        whole /= all;
        double sum = 0;
        for (std::size_t i = 0; i < count; ++i) {
            // A batch with more calls moves the run's share more, so its deviation weighs more.
            const double weight = calls[i] / all;
            const double off = below[i][e] / calls[i] - whole;
            sum += weight * weight * off * off;
        }
        // b / (b - 1) makes up for measuring deviations from the batches' own mean, and needs more
        // than one batch. Two batches of 100 calls with 40 and 60 below an edge give sqrt(0.005 *
        // 2) = 0.1.
        errors[e] = std::sqrt(sum * b / (b - 1));
    }
    return errors;
}

}  // namespace

std::uint64_t* Batches::Counts(std::size_t batch, std::size_t call)
{
    const std::size_t bins = Histogram::BinCount(kBits);
    // One block holds everything, by batch, then function, then bin. It must have been assigned
    // before a pointer into it is used.
    return counts_.data() + (batch * tresko::kFunctionCount + call) * bins;
}

const std::uint64_t* Batches::Counts(std::size_t batch, std::size_t call) const
{
    // Borrows the address calculation only; the pointer is handed back as const.
    return const_cast<Batches*>(this)->Counts(batch, call);
}

std::size_t Batches::Open()
{
    if (counts_.empty()) {
        // The one under way is never the kMostBatches-th: that one closes,
        // and the batches are halved.
        counts_.assign(kMostBatches * tresko::kFunctionCount * Histogram::BinCount(kBits), 0);
        passes_.reserve(kMostBatches);
    }
    return passes_.size();
}

void Batches::Add(std::uint64_t passes, const records::CallTimes& times)
{
    const std::size_t open = Open();
    for (const tresko::Function function : tresko::kFunctions) {
        std::uint64_t* counts = Counts(open, tresko::Index(function));
        for (const Histogram::Bin& bin : times.OkOf(function).Bins())
            counts[Histogram::BinOf(bin.low, kBits)] += bin.count;
    }
    Passed(passes);
}

void Batches::AddPass(const records::PassRecord& pass)
{
    const std::size_t open = Open();
    for (const tresko::Function function : tresko::kFunctions) {
        const auto& call = pass.Call(function);
        if (!call || records::CallFailed(function, call->result))
            continue;
        ++Counts(open, tresko::Index(function))[Histogram::BinOf(static_cast<std::uint64_t>(call->time.count()), kBits)];
    }
    Passed(1);
}

void Batches::Passed(std::uint64_t passes)
{
    openPasses_ += passes;
    if (openPasses_ < leastPasses_)
        return;
    passes_.push_back(openPasses_);
    openPasses_ = 0;
    if (passes_.size() < kMostBatches)
        return;
    // Full: neighbours in pairs, into the first half of the block.
    const std::size_t width = tresko::kFunctionCount * Histogram::BinCount(kBits);
    for (std::size_t pair = 0; pair < kMostBatches / 2; ++pair) {
        std::uint64_t* into = counts_.data() + pair * width;
        const std::uint64_t* first = counts_.data() + 2 * pair * width;
        const std::uint64_t* second = first + width;
        for (std::size_t i = 0; i < width; ++i)
            into[i] = first[i] + second[i];
        passes_[pair] = passes_[2 * pair] + passes_[2 * pair + 1];
    }
    passes_.resize(kMostBatches / 2);
    std::fill(counts_.begin() + static_cast<std::ptrdiff_t>(passes_.size() * width), counts_.end(), std::uint64_t{0});
    leastPasses_ *= 2;
}

std::vector<Bins> Batches::BatchesOf(std::size_t call) const
{
    std::vector<Bins> batches;
    if (counts_.empty())
        return batches;
    const std::size_t bins = Histogram::BinCount(kBits);
    const auto listed = [&](std::size_t batch) {
        Bins list;
        const std::uint64_t* counts = Counts(batch, call);
        // Going through the bins in order gives the rising list that Added and ShareErrors need.
        for (std::size_t bin = 0; bin < bins; ++bin) {
            if (counts[bin])
                list.push_back({Histogram::BinLow(bin, kBits), counts[bin]});
        }
        return list;
    };
    for (std::size_t batch = 0; batch < passes_.size(); ++batch)
        batches.push_back(listed(batch));
    // A batch under way that is too short to stand alone joins the one
    // before it.
    const Bins open = listed(passes_.size());
    // With none closed yet, the one under way is listed however short it is, so a short run still
    // has one batch.
    if (openPasses_ >= leastPasses_ || batches.empty())
        batches.push_back(open);
    else
        batches.back() = Added(batches.back(), open);
    return batches;
}

std::array<std::optional<OkCalls>, tresko::kFunctionCount> Batches::Figures(const records::CallTimes& whole) const
{
    std::array<std::optional<OkCalls>, tresko::kFunctionCount> figures;
    for (const tresko::Function function : tresko::kFunctions) {
        const std::size_t i = tresko::Index(function);
        const Histogram& ok = whole.OkOf(function);
        const Histogram& failed = whole.FailedOf(function);
        // A function that was not called keeps an empty entry, unlike one whose calls all failed.
        if (ok.Count() == 0 && failed.Count() == 0)
            continue;
        OkCalls calls;
        calls.calls = ok.Count();
        calls.failed = failed.Count();
        if (failed.Count() > 0)
            calls.failedMedianMs = static_cast<double>(failed.Quantile(kMedian.q)) / 1e6;
        if (ok.Count() > 0) {
            const std::vector<Bins> batches = BatchesOf(i);
            // The batches are listed once for each function; QuantileWithin takes its own copy, as
            // it merges them differently for each quantile.
            for (std::size_t k = 0; k < kQuantiles.size(); ++k)
                calls.quantiles[k] = QuantileWithin(ok, batches, kQuantiles[k].q);
        }
        figures[i] = std::move(calls);
    }
    return figures;
}

namespace {

// The error of a run's share of calls below a time, from its batches:
// never below that of its calls taken as independent.
class ShareError {
public:
    ShareError(const std::vector<Bins>& batches, double q, std::uint64_t n)
        : least_(std::sqrt(q * (1 - q) / static_cast<double>(n)))
    {
        for (const Bins& bins : batches) {
            for (const Histogram::Bin& bin : bins)
                edges_.push_back(bin.low);
        }
        std::sort(edges_.begin(), edges_.end());
        edges_.erase(std::unique(edges_.begin(), edges_.end()), edges_.end());
        errors_ = ShareErrors(batches, edges_);
    }

    // Over [low, high]: the error may change at any batch edge around it, so
    // the largest is taken.
    double Over(std::uint64_t low, std::uint64_t high) const
    {
        const auto first = std::upper_bound(edges_.begin(), edges_.end(), low);
        const auto last = std::upper_bound(edges_.begin(), edges_.end(), high);
        double error = least_;
        for (auto e = first == edges_.begin() ? first : first - 1; e != edges_.end() && e <= last; ++e)
            error = std::max(error, errors_[static_cast<std::size_t>(e - edges_.begin())]);
        return error;
    }

private:
    double least_;
    std::vector<std::uint64_t> edges_;
    std::vector<double> errors_;
};

// Each step of the run's times joins the interval from a multiplier on:
// where the run's share could be q within that many of its errors, or
// where the binomial ranks of independent calls reach it. As the
// multiplier grows, the interval takes in the steps in that order, up to
// upTo.
std::vector<IntervalStep> StepsOf(const Histogram& whole, double q, std::uint64_t value, const ShareError& error,
                                  double upTo)
{
    const std::uint64_t n = whole.Count();
    const stats::RankReach reach{n, q};
    struct Joins {
        double from;
        std::uint64_t low, high;
    };
    std::vector<Joins> joins;
    std::uint64_t seen = 0;
    for (const Histogram::Step& step : whole.Steps()) {
        const double before = static_cast<double>(seen) / static_cast<double>(n);
        const std::uint64_t ranksBelow = seen;
        seen += step.count;
        const double after = static_cast<double>(seen) / static_cast<double>(n);
        const double e = error.Over(step.low, step.high);
        joins.push_back({std::max({0.0, (q - after) / e, (before - q) / e}), step.low, step.high});
        // The binomial ends take in the step's low end from where the low
        // rank falls in it or below, and its high end likewise.
        joins.push_back({reach.LowTo(seen), step.low, value});
        joins.push_back({reach.HighTo(ranksBelow + 1), value, step.high});
    }
    std::stable_sort(joins.begin(), joins.end(), [](const Joins& a, const Joins& b) { return a.from < b.from; });
    Range range{static_cast<double>(value) / 1e6, static_cast<double>(value) / 1e6};
    std::vector<IntervalStep> steps{{0, range}};
    for (const Joins& join : joins) {
        if (join.from > upTo)
            break;
        const Range wider{std::min(range.low, static_cast<double>(join.low) / 1e6),
                          std::max(range.high, static_cast<double>(join.high) / 1e6)};
        if (wider == range)
            continue;
        range = wider;
        if (steps.back().from == join.from)
            steps.back().range = range;
        else
            steps.push_back({join.from, range});
    }
    return steps;
}

}  // namespace

QuantileFigure QuantileWithin(const Histogram& whole, std::vector<std::vector<Histogram::Bin>> batches, double q)
{
    QuantileFigure figure;
    const std::uint64_t n = whole.Count();
    if (n == 0)
        return figure;
    const std::uint64_t value = whole.Quantile(q);
    figure.ms = static_cast<double>(value) / 1e6;
    std::erase_if(batches, [](const Bins& bins) { return bins.empty(); });
    while (batches.size() >= 2 * Batches::kLeastBatches &&
           NeighbourCorrelation(batches, value) > 2 / std::sqrt(static_cast<double>(batches.size())))
        batches = MergedInPairs(batches);
    figure.batches = batches.size();
    if (batches.size() < Batches::kLeastBatches)
        return figure;
    figure.upTo = std::min(stats::RankReach{n, q}.Most(), kMostStandardErrors);
    if (figure.upTo > 0)
        figure.within = StepsOf(whole, q, value, ShareError(batches, q, n), figure.upTo);
    return figure;
}

}  // namespace runner
