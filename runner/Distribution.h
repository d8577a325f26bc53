// A distribution of durations, in memory of a fixed size however many values
// it is given: a soak of many hours adds millions of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace runner {

/// Minimum, maximum, mean and standard deviation are exact. Quantiles are
/// exact while there are at most kExactValues values; beyond that the values
/// go into buckets that are exact below 64 ns and at most 1/64 (1.6 %) wide
/// above, and a quantile is the middle of its bucket. Its memory is taken
/// at the first value, once, and kept until it goes.
class Distribution {
public:
    static constexpr std::size_t kExactValues = 8192;

    void Add(std::uint64_t nanoseconds);
    /// Forgets every value, keeping its memory for the next ones.
    void Clear();

    std::uint64_t Count() const { return count_; }
    std::uint64_t Min() const { return count_ ? min_ : 0; }
    std::uint64_t Max() const { return max_; }
    double Mean() const { return mean_; }
    /// The sample standard deviation; 0 below two values.
    double StdDev() const;
    /// The q-quantile (0 < q <= 1) by nearest rank; 0 when there are no
    /// values.
    std::uint64_t Quantile(double q) const;

    /// The values counted in bins a sixteenth of a power of two wide: each
    /// bin's lowest value in nanoseconds and its count, lowest first.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> Histogram() const;

    /// The memory it holds beyond its own size.
    std::size_t MemoryBytes() const;

private:
    static constexpr int kSubBuckets = 64;
    static constexpr int kBuckets = kSubBuckets + (64 - 6) * kSubBuckets;
    static constexpr std::size_t kStorage = kExactValues + kBuckets;
    static int BucketOf(std::uint64_t value);
    static std::uint64_t BucketLow(int bucket);
    static std::uint64_t BucketHigh(int bucket);
    std::uint64_t* Values() const { return storage_.get(); }
    std::uint64_t* Buckets() const { return storage_.get() + kExactValues; }
    void MoveValuesToBuckets();

    // The values while there are few (sorted on demand), then the buckets.
    std::unique_ptr<std::uint64_t[]> storage_;
    std::size_t stored_ = 0;
    bool bucketed_ = false;
    mutable bool sorted_ = true;
    std::uint64_t count_ = 0;
    std::uint64_t min_ = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t max_ = 0;
    double mean_ = 0.0;
    double squares_ = 0.0;  // sum of squared differences from the mean (Welford)
};

}  // namespace runner
