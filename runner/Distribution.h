// A distribution of durations, summarised in constant memory however many
// values it is given: a soak of many hours adds millions of them.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

namespace runner {

/// Minimum, maximum and mean are exact; quantiles come from buckets that
/// are exact below 64 ns and at most 1/64 (1.6 %) wide above.
class Distribution {
public:
    void Add(std::uint64_t nanoseconds);

    std::uint64_t Count() const { return count_; }
    std::uint64_t Min() const { return count_ ? min_ : 0; }
    std::uint64_t Max() const { return max_; }
    double Mean() const { return count_ ? static_cast<double>(sum_) / static_cast<double>(count_) : 0.0; }
    /// The q-quantile (0 < q <= 1) by nearest rank, as the middle of its
    /// bucket, within Min() and Max(); 0 when there are no values.
    std::uint64_t Quantile(double q) const;

private:
    static constexpr int kSubBuckets = 64;
    static constexpr int kBuckets = kSubBuckets + (64 - 6) * kSubBuckets;
    static int BucketOf(std::uint64_t value);
    static std::uint64_t BucketLow(int bucket);
    static std::uint64_t BucketHigh(int bucket);

    std::array<std::uint64_t, kBuckets> buckets_{};
    std::uint64_t count_ = 0;
    std::uint64_t sum_ = 0;
    std::uint64_t min_ = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t max_ = 0;
};

}  // namespace runner
