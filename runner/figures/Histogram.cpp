/*
 * Counts nanosecond values and gives their count, sum, extremes, spread and quantiles. A histogram
 * is in one of two states, told by binned_: at first it keeps the values as given; once they would
 * pass kExactValues, or a merge brings bins, BinValues moves them into bins, and Clear goes back.
 * While binned_ is false, bins_ is empty or all zero and kept_ equals count_; the readers rely on
 * this and pick their source by binned_. Adding, merging, coarsening and rebuilding from a report
 * share the arithmetic of BinOf and BinLow, so the three must change together with BinHigh.
 */
#include "Histogram.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>
#include <string>

namespace runner {

namespace {

std::uint64_t Pow2(int bits)
{
    return std::uint64_t{1} << bits;
}

// Keeps bits from 1 to 8. The bin arithmetic does not check it again, and its shifts and array
// sizes depend on it.
void CheckBits(int bits)
{
    if (bits < Histogram::kLeastBits || bits > Histogram::kMostBits)
        throw std::invalid_argument("a histogram of " + std::to_string(bits) + " bits a power of two");
}

}  // namespace

std::size_t Histogram::BinCount(int bits)
{
    // One bin a value below 2^bits, then 2^bits bins for each leading bit from bits to 63. At 6
    // bits that is 64 + 58 * 64 = 3776 bins.
    return static_cast<std::size_t>(Pow2(bits) + static_cast<std::uint64_t>(64 - bits) * Pow2(bits));
}

// Values below 2^bits have a bin each; above, each power of two is split by
// the bits below its leading one.
std::size_t Histogram::BinOf(std::uint64_t value, int bits)
{
    const std::uint64_t sub = Pow2(bits);
    if (value < sub)
        return static_cast<std::size_t>(value);
    // For 1000 at 6 bits the leading bit is 9, the mantissa (1000 >> 3) - 64 = 61, and the bin 64
    // + 3 * 64 + 61 = 317. A value of 0 never gets here, since it is below sub.
    const int exponent = 63 - std::countl_zero(value);  // bits or more
    const std::uint64_t mantissa = (value >> (exponent - bits)) - sub;
    return static_cast<std::size_t>(sub + static_cast<std::uint64_t>(exponent - bits) * sub + mantissa);
}

// Undoes BinOf: bin 317 at 6 bits has above 253, so exponent 3 + 6 = 9 and mantissa 61 + 64 = 125,
// and 125 << 3 gives 1000 again.
std::uint64_t Histogram::BinLow(std::size_t bin, int bits)
{
    const std::uint64_t sub = Pow2(bits);
    if (bin < sub)
        return bin;
    const std::uint64_t above = bin - sub;
    const int exponent = static_cast<int>(above / sub) + bits;
    const std::uint64_t mantissa = above % sub + sub;
    return mantissa << (exponent - bits);
}

std::uint64_t Histogram::BinHigh(std::size_t bin, int bits)
{
    // A bin ends just below the next one's start: bin 317 at 6 bits holds 1000 to 1007. The last
    // bin has no next one, whose start would be 2^64, so its end is given outright.
    return bin + 1 < BinCount(bits) ? BinLow(bin + 1, bits) - 1 : std::numeric_limits<std::uint64_t>::max();
}

double Histogram::BoundOf(int bits)
{
    // Half a bin's width over its lowest value: a bin under leading bit e is 2^(e - bits) wide and
    // starts at 2^e or above.
    return 1.0 / static_cast<double>(Pow2(bits + 1));
}

Histogram::Histogram(int bits) : bits_(bits)
{
    CheckBits(bits);
}

Histogram::Histogram(const Histogram& other)
    : bits_(other.bits_),
      bins_(other.bins_),
      kept_(other.kept_),
      binned_(other.binned_),
      sorted_(other.sorted_),
      count_(other.count_),
      min_(other.min_),
      max_(other.max_),
      sum_(other.sum_),
      squares_(other.squares_),
      squaresKnown_(other.squaresKnown_)
{
    // A binned histogram keeps no values; its copy takes no room for them.
    if (other.values_ && !other.binned_) {
        values_ = std::make_unique<std::uint64_t[]>(kExactValues);
        std::copy(other.Values(), other.Values() + other.kept_, Values());
    }
}

Histogram& Histogram::operator=(const Histogram& other)
{
    if (this != &other) {
        // The copy is made in full before anything here changes, so a failed allocation leaves
        // this histogram as it was. The line after it takes the move assignment, so this operator
        // does not call itself.
        Histogram copy(other);
        *this = std::move(copy);
    }
    return *this;
}

void Histogram::EnsureBins()
{
    if (bins_.empty())
        bins_.assign(BinCount(bits_), 0);
}

void Histogram::BinValues()
{
    if (binned_)
        return;
    EnsureBins();
    for (std::size_t i = 0; i < kept_; ++i)
        ++bins_[BinOf(Values()[i], bits_)];
    // The array stays allocated, but no reader looks at it while binned_ is true; Clear makes it
    // usable again.
    kept_ = 0;
    binned_ = true;
}

void Histogram::Coarsen(int bits)
{
    if (bits >= bits_)
        return;
    // Kept values have no resolution yet. Dropping the bins, which hold only zeros here, lets
    // EnsureBins make them anew at the new size.
    if (!binned_) {
        bits_ = bits;
        bins_.clear();
        return;
    }
    // A coarse bin's edges are also edges at the finer resolution, so a fine bin lies wholly in
    // one coarse bin and its lowest value is enough to find it.
    std::vector<std::uint64_t> coarse(BinCount(bits), 0);
    for (std::size_t bin = 0; bin < bins_.size(); ++bin) {
        if (bins_[bin])
            coarse[BinOf(BinLow(bin, bits_), bits)] += bins_[bin];
    }
    bins_ = std::move(coarse);
    bits_ = bits;
}

double Histogram::Mean() const
{
    return count_ ? static_cast<double>(sum_) / static_cast<double>(count_) : 0.0;
}

void Histogram::Add(std::uint64_t nanoseconds)
{
    // Welford's update of the squared deviations.
    const double before = Mean();
    // The mean is needed both before and after count_ and sum_ change. Adding 6 to the values 2
    // and 4 adds (6 - 3) * (6 - 4) = 6, taking the squares from 2 to 8.
    ++count_;
    sum_ += nanoseconds;
    min_ = std::min(min_, nanoseconds);
    max_ = std::max(max_, nanoseconds);
    const double value = static_cast<double>(nanoseconds);
    squares_ += (value - before) * (value - Mean());

    if (!binned_) {
        if (kept_ < kExactValues) {
            if (!values_) {
                // The bins too, at once: the memory a histogram takes is
                // settled by its first value, however many follow.
                values_ = std::make_unique<std::uint64_t[]>(kExactValues);
                EnsureBins();
            }
            // Values that arrive in rising order, equal ones included, spare the later sort. One
            // lower value clears the flag until SortedValues sorts.
            sorted_ = sorted_ && (kept_ == 0 || Values()[kept_ - 1] <= nanoseconds);
            Values()[kept_++] = nanoseconds;
            return;
        }
        // Reached by the value after the kExactValues-th: the kept ones go into the bins first,
        // then this one follows them below.
        BinValues();
    }
    ++bins_[BinOf(nanoseconds, bits_)];
}

void Histogram::Merge(const Histogram& other)
{
    if (other.count_ == 0)
        return;
    // Merging into itself goes through a copy, so that other stays still while the steps below
    // change this one.
    if (&other == this) {
        const Histogram copy(other);
        Merge(copy);
        return;
    }
    // An empty histogram takes the other's resolution, finer or coarser.
    if (count_ == 0 && other.bits_ != bits_) {
        Clear();
        bins_.clear();
        bits_ = other.bits_;
    }
    // The squared deviations of the two together (Chan, Golub and LeVeque).
    const double n = static_cast<double>(count_), m = static_cast<double>(other.count_);
    // Must come before count_ and sum_ are raised. Merging {8} into {2, 4}: the means differ by 5,
    // so the squares are 2 + 0 + 25 * 2 * 1 / 3, about 18.67. other.count_ is above 0 here, so n +
    // m is too.
    const double delta = other.Mean() - Mean();
    squares_ = squares_ + other.squares_ + delta * delta * n * m / (n + m);
    squaresKnown_ = squaresKnown_ && other.squaresKnown_;

    // From here on bits_ is at most other.bits_, which lets the other's bins be placed by their
    // lowest values.
    Coarsen(other.bits_);
    if (!binned_ && !other.binned_ && kept_ + other.kept_ <= kExactValues) {
        if (!values_)
            values_ = std::make_unique<std::uint64_t[]>(kExactValues);
        std::copy(other.Values(), other.Values() + other.kept_, Values() + kept_);
        kept_ += other.kept_;
        // The appended values may start below the last one here, even when both parts were sorted.
        sorted_ = false;
    } else {
        BinValues();
        if (other.binned_) {
            for (std::size_t bin = 0; bin < other.bins_.size(); ++bin) {
                if (other.bins_[bin])
                    bins_[BinOf(BinLow(bin, other.bits_), bits_)] += other.bins_[bin];
            }
        } else {
            for (std::size_t i = 0; i < other.kept_; ++i)
                ++bins_[BinOf(other.Values()[i], bits_)];
        }
    }
    count_ += other.count_;
    sum_ += other.sum_;
    min_ = std::min(min_, other.min_);
    max_ = std::max(max_, other.max_);
}

void Histogram::Clear()
{
    // Bins that were never filled are zero already, so the cost of clearing them is spared.
    if (binned_)
        std::fill(bins_.begin(), bins_.end(), std::uint64_t{0});
    kept_ = 0;
    binned_ = false;
    sorted_ = true;
    count_ = 0;
    min_ = std::numeric_limits<std::uint64_t>::max();
    max_ = 0;
    sum_ = 0;
    squares_ = 0.0;
    squaresKnown_ = true;
}

std::optional<double> Histogram::StdDev() const
{
    if (!squaresKnown_)
        return std::nullopt;
    if (count_ < 2)
        return 0.0;
    return std::sqrt(std::max(squares_, 0.0) / static_cast<double>(count_ - 1));
}

std::optional<double> Histogram::SquaredDeviations() const
{
    if (!squaresKnown_)
        return std::nullopt;
    return squares_;
}

std::uint64_t Histogram::Quantile(double q) const
{
    if (count_ == 0)
        return 0;
    // Nearest rank: the 0.5-quantile of 5 values has rank ceil(2.5) = 3, at index 2. The clamp
    // keeps rounding from giving rank 0 or one past the count.
    const auto rank = std::clamp<std::uint64_t>(static_cast<std::uint64_t>(std::ceil(q * static_cast<double>(count_))),
                                                1, count_);
    if (!binned_)
        return SortedValues()[rank - 1];
    const auto bin = BinOfRank(rank);
    if (!bin)
        return Max();
    const std::uint64_t low = BinLow(*bin, bits_);
    // Written as low plus half the width because low + high could overflow in the highest bins.
    // The clamp matters where the minimum or maximum lies inside this bin.
    const std::uint64_t middle = low + (BinHigh(*bin, bits_) - low) / 2;
    return std::clamp(middle, Min(), Max());
}

std::pair<std::uint64_t, std::uint64_t> Histogram::RankBounds(std::uint64_t rank) const
{
    if (count_ == 0)
        return {0, 0};
    rank = std::clamp<std::uint64_t>(rank, 1, count_);
    if (!binned_) {
        const std::uint64_t value = SortedValues()[rank - 1];
        return {value, value};
    }
    const auto bin = BinOfRank(rank);
    if (!bin)
        return {Max(), Max()};
    return {std::max(BinLow(*bin, bits_), Min()), std::min(BinHigh(*bin, bits_), Max())};
}

// Const for its callers, yet it sorts the kept array in place and notes that in the mutable
// sorted_, so the next call costs nothing.
const std::uint64_t* Histogram::SortedValues() const
{
    if (!sorted_) {
        std::sort(Values(), Values() + kept_);
        sorted_ = true;
    }
    return Values();
}

std::optional<std::size_t> Histogram::BinOfRank(std::uint64_t rank) const
{
    std::uint64_t seen = 0;
    for (std::size_t bin = 0; bin < bins_.size(); ++bin) {
        // With counts 2, 0 and 3, rank 3 is reached in the third bin. An empty bin is never the
        // answer, as the sum does not grow there.
        seen += bins_[bin];
        if (seen >= rank)
            return bin;
    }
    return std::nullopt;
}

double Histogram::QuantileBound() const
{
    return binned_ ? BoundOf(bits_) : 0.0;
}

std::vector<Histogram::Bin> Histogram::Bins() const
{
    std::vector<Bin> bins;
    if (binned_) {
        for (std::size_t bin = 0; bin < bins_.size(); ++bin) {
            if (bins_[bin])
                bins.push_back({BinLow(bin, bits_), bins_[bin]});
        }
        return bins;
    }
    const std::uint64_t* values = SortedValues();
    for (std::size_t i = 0; i < kept_; ++i) {
        // Gives kept values the bin starts they would have once binned, so both states yield the
        // same list. Sorted input puts values of one bin side by side.
        const std::uint64_t low = BinLow(BinOf(values[i], bits_), bits_);
        if (bins.empty() || bins.back().low != low)
            bins.push_back({low, 0});
        ++bins.back().count;
    }
    return bins;
}

std::vector<Histogram::Step> Histogram::Steps() const
{
    std::vector<Step> steps;
    if (binned_) {
        for (std::size_t bin = 0; bin < bins_.size(); ++bin) {
            // Unlike Bins, the ends are drawn in to the minimum and maximum, so a step's low need
            // not be the start of a bin.
            if (bins_[bin])
                steps.push_back({std::max(BinLow(bin, bits_), Min()), std::min(BinHigh(bin, bits_), Max()), bins_[bin]});
        }
        return steps;
    }
    const std::uint64_t* values = SortedValues();
    for (std::size_t i = 0; i < kept_; ++i) {
        if (steps.empty() || steps.back().low != values[i])
            steps.push_back({values[i], values[i], 0});
        ++steps.back().count;
    }
    return steps;
}

Histogram Histogram::FromBins(int bits, const std::vector<Bin>& bins, std::uint64_t count, std::uint64_t min,
                              std::uint64_t max, std::uint64_t sum, std::optional<double> squaredDeviations)
{
    CheckBits(bits);
    Histogram histogram(bits);
    std::uint64_t total = 0;
    std::optional<std::size_t> previous;
    histogram.EnsureBins();
    for (const Bin& bin : bins) {
        const std::size_t index = BinOf(bin.low, bits);
        if (BinLow(index, bits) != bin.low)
            throw std::invalid_argument(std::to_string(bin.low) + " ns starts no bin");
        if (previous && index <= *previous)
            throw std::invalid_argument("the bins are not in rising order");
        if (bin.count == 0)
            throw std::invalid_argument("a bin is empty");
        // total never exceeds count, so the subtraction cannot wrap, and neither can the sum in
        // the next step.
        if (bin.count > count - total)
            throw std::invalid_argument("the bins hold more values than the count");
        total += bin.count;
        histogram.bins_[index] = bin.count;
        previous = index;
    }
    if (total != count)
        throw std::invalid_argument("the bins hold " + std::to_string(total) + " values, not " + std::to_string(count));
    // A count above 0 that matches total means there is at least one bin, so front() and back()
    // are valid.
    if (count > 0) {
        if (min > max || BinOf(min, bits) != BinOf(bins.front().low, bits) ||
            BinOf(max, bits) != BinOf(bins.back().low, bits))
            throw std::invalid_argument("the minimum or the maximum is outside the bins");
        const double c = static_cast<double>(count);
        const double s = static_cast<double>(sum);
        // With a little room for a sum that is not exactly representable.
        if (s < c * static_cast<double>(min) * (1 - 1e-12) || s > c * static_cast<double>(max) * (1 + 1e-12))
            throw std::invalid_argument("the mean is outside the minimum and the maximum");
    } else if (min != 0 || max != 0 || sum != 0) {
        throw std::invalid_argument("values are given without a count");
    }
    // Written as a negated condition so that NaN is refused too.
    if (squaredDeviations && !(std::isfinite(*squaredDeviations) && *squaredDeviations >= 0))
        throw std::invalid_argument("the standard deviation is not a number of zero or more");
    // The single values are not known, so quantiles come from the bins however few values there
    // are.
    histogram.binned_ = true;
    histogram.count_ = count;
    // An empty histogram needs the highest value here, not 0, or the first Add could never raise
    // its minimum.
    histogram.min_ = count ? min : std::numeric_limits<std::uint64_t>::max();
    histogram.max_ = max;
    histogram.sum_ = sum;
    histogram.squares_ = squaredDeviations.value_or(0.0);
    histogram.squaresKnown_ = squaredDeviations.has_value();
    return histogram;
}

std::size_t Histogram::MemoryBytes() const
{
    return (values_ ? kExactValues * sizeof(std::uint64_t) : 0) + bins_.capacity() * sizeof(std::uint64_t);
}

}  // namespace runner
