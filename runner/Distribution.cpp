/*
 * Gathers durations in one block of memory that holds first the values themselves, then a row of
 * bucket counters. Add updates the running figures and stores the value; the value that no longer
 * fits makes MoveValuesToBuckets count all stored ones into buckets, and from then on only
 * counters change. Quantile and Histogram read whichever form is in use, as bucketed_ tells. Clear
 * goes back to exact values in the same memory.
 */
#include "Distribution.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>

namespace runner {

// Values below 64 have a bucket each; above, each power of two is split into
// 64 buckets by the six bits below the leading one.
int Distribution::BucketOf(std::uint64_t value)
{
    if (value < kSubBuckets)
        return static_cast<int>(value);
    // For 200 the exponent is 7, 200 >> 1 is 100 and the mantissa 36, so the bucket is 64 + 64 +
    // 36 = 164. BucketLow undoes this: 164 gives exponent 7 and 100 << 1 = 200.
    const int exponent = 63 - std::countl_zero(value);  // 6 or more
    const auto mantissa = static_cast<int>((value >> (exponent - 6)) - kSubBuckets);
    return kSubBuckets + (exponent - 6) * kSubBuckets + mantissa;
}

std::uint64_t Distribution::BucketLow(int bucket)
{
    if (bucket < kSubBuckets)
        return static_cast<std::uint64_t>(bucket);
    const int exponent = (bucket - kSubBuckets) / kSubBuckets + 6;
    const auto mantissa = static_cast<std::uint64_t>((bucket - kSubBuckets) % kSubBuckets + kSubBuckets);
    return mantissa << (exponent - 6);
}

std::uint64_t Distribution::BucketHigh(int bucket)
{
    // The last bucket has no successor, and its upper end is the largest 64-bit value.
    return bucket + 1 < kBuckets ? BucketLow(bucket + 1) - 1 : std::numeric_limits<std::uint64_t>::max();
}

void Distribution::Add(std::uint64_t nanoseconds)
{
    ++count_;
    min_ = std::min(min_, nanoseconds);
    max_ = std::max(max_, nanoseconds);
    const double value = static_cast<double>(nanoseconds);
    // Welford's step needs the difference from the mean both before and after the mean moves, so
    // the order of these three lines matters.
    const double delta = value - mean_;
    mean_ += delta / static_cast<double>(count_);
    squares_ += delta * (value - mean_);

    if (!storage_)
        storage_ = std::make_unique<std::uint64_t[]>(kStorage);  // the buckets start at 0
    if (!bucketed_) {
        if (stored_ < kExactValues) {
            // Values that arrive in rising order, equal ones included, keep the flag set and spare
            // Quantile its sort.
            sorted_ = sorted_ && (stored_ == 0 || Values()[stored_ - 1] <= nanoseconds);
            Values()[stored_++] = nanoseconds;
            return;
        }
        // No return here: the value that did not fit is counted below, after the 8192 before it.
        MoveValuesToBuckets();
    }
    ++Buckets()[BucketOf(nanoseconds)];
}

void Distribution::MoveValuesToBuckets()
{
    for (std::size_t i = 0; i < stored_; ++i)
        ++Buckets()[BucketOf(Values()[i])];
    stored_ = 0;
    bucketed_ = true;
}

void Distribution::Clear()
{
    // The counters are zero unless bucketed_ is set, so only then do they need wiping; old values
    // are simply overwritten later.
    if (bucketed_)
        std::fill(Buckets(), Buckets() + kBuckets, std::uint64_t{0});
    stored_ = 0;
    bucketed_ = false;
    sorted_ = true;
    count_ = 0;
    min_ = std::numeric_limits<std::uint64_t>::max();
    max_ = 0;
    mean_ = 0.0;
    squares_ = 0.0;
}

double Distribution::StdDev() const
{
    return count_ < 2 ? 0.0 : std::sqrt(squares_ / static_cast<double>(count_ - 1));
}

std::uint64_t Distribution::Quantile(double q) const
{
    if (count_ == 0)
        return 0;
    // With 5 values and q = 0.5 the rank is ceil(2.5) = 3, the third smallest. The clamp keeps the
    // rank within the values whatever rounding does.
    const auto rank = std::clamp<std::uint64_t>(static_cast<std::uint64_t>(std::ceil(q * static_cast<double>(count_))),
                                                1, count_);
    if (!bucketed_) {
        if (!sorted_) {
            // Sorts the stored values in place, although the method is const; the order of arrival
            // is lost.
            std::sort(Values(), Values() + stored_);
            sorted_ = true;
        }
        return Values()[rank - 1];
    }
    std::uint64_t seen = 0;
    for (int bucket = 0; bucket < kBuckets; ++bucket) {
        seen += Buckets()[bucket];
        if (seen >= rank) {
            const std::uint64_t low = BucketLow(bucket);
            const std::uint64_t middle = low + (BucketHigh(bucket) - low) / 2;
            // The middle of a bucket may lie outside what was seen, for instance when all values
            // are equal, so it is held between the exact minimum and maximum.
            return std::clamp(middle, Min(), Max());
        }
    }
    return Max();
}

namespace {

// The lowest value of the histogram bin holding value: 16 bins a power of
// two, one a value below 16.
std::uint64_t BinLow(std::uint64_t value)
{
    if (value < 16)
        return value;
    // Keeps the leading bit and the four below it: for 205 the shift is 3, 205 >> 3 is 25, and the
    // bin starts at 200.
    const int shift = 63 - std::countl_zero(value) - 4;
    return (value >> shift) << shift;
}

}  // namespace

std::vector<std::pair<std::uint64_t, std::uint64_t>> Distribution::Histogram() const
{
    std::map<std::uint64_t, std::uint64_t> bins;
    if (bucketed_) {
        for (int bucket = 0; bucket < kBuckets; ++bucket) {
            // A bucket lies wholly within one bin, so its low end places all its values correctly
            // and the bins match those made from exact values.
            if (const std::uint64_t n = Buckets()[bucket])
                bins[BinLow(BucketLow(bucket))] += n;
        }
    } else {
        for (std::size_t i = 0; i < stored_; ++i)
            ++bins[BinLow(Values()[i])];
    }
    return {bins.begin(), bins.end()};
}

std::size_t Distribution::MemoryBytes() const
{
    return storage_ ? kStorage * sizeof(std::uint64_t) : 0;
}

}  // namespace runner
