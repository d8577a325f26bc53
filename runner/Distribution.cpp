#include "Distribution.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace runner {

// Values below 64 have a bucket each; above, each power of two is split into
// 64 buckets by the six bits below the leading one.
int Distribution::BucketOf(std::uint64_t value)
{
    if (value < kSubBuckets)
        return static_cast<int>(value);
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
    return bucket + 1 < kBuckets ? BucketLow(bucket + 1) - 1 : std::numeric_limits<std::uint64_t>::max();
}

void Distribution::Add(std::uint64_t nanoseconds)
{
    ++buckets_[static_cast<std::size_t>(BucketOf(nanoseconds))];
    ++count_;
    sum_ += nanoseconds;
    min_ = std::min(min_, nanoseconds);
    max_ = std::max(max_, nanoseconds);
}

std::uint64_t Distribution::Quantile(double q) const
{
    if (count_ == 0)
        return 0;
    const auto rank = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(q * static_cast<double>(count_))));
    std::uint64_t seen = 0;
    for (int bucket = 0; bucket < kBuckets; ++bucket) {
        seen += buckets_[static_cast<std::size_t>(bucket)];
        if (seen >= rank) {
            const std::uint64_t low = BucketLow(bucket);
            const std::uint64_t middle = low + (BucketHigh(bucket) - low) / 2;
            return std::clamp(middle, Min(), Max());
        }
    }
    return Max();
}

}  // namespace runner
