// Durations in a memory of fixed size however many there are: a soak of
// many hours times millions of library calls. The run, the report's
// interval records and the reader of a report all count them here, so that
// the same values give the same figures whichever way they came.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace runner {

/// Nanoseconds counted in bins whose width is a fixed fraction of their
/// values: each power of two is split into 2^bits bins (bits is the
/// histogram's resolution), and values below 2^bits have a bin each.
///
/// Count, minimum, maximum, sum and mean are exact; the standard deviation
/// is exact but for rounding. While it holds at most kExactValues values
/// that it was given one by one, the histogram keeps them, and its
/// quantiles are exact; otherwise a quantile is the middle of the bin that
/// holds the exact one, so it lies within QuantileBound() of it (a fraction
/// of the exact value: 1/2^(bits+1), 1/128 at the run's own resolution),
/// and never outside the minimum and the maximum.
class Histogram {
public:
    /// The run's own resolution: 64 bins a power of two.
    static constexpr int kRunBits = 6;
    /// The resolution of reports that do not name theirs: 16 bins.
    static constexpr int kOldReportBits = 4;
    static constexpr int kLeastBits = 1;
    static constexpr int kMostBits = 8;
    static constexpr std::size_t kExactValues = 8192;

    /// A bin and how many values it holds.
    struct Bin {
        std::uint64_t low = 0;  ///< its lowest value
        std::uint64_t count = 0;
        friend bool operator==(const Bin&, const Bin&) = default;
    };

    explicit Histogram(int bits = kRunBits);
    Histogram(const Histogram& other);
    Histogram& operator=(const Histogram& other);
    Histogram(Histogram&&) noexcept = default;
    Histogram& operator=(Histogram&&) noexcept = default;

    void Add(std::uint64_t nanoseconds);
    /// Adds every value of other. At another resolution, the result takes
    /// the coarser of the two (an empty histogram, the other's).
    void Merge(const Histogram& other);
    /// Forgets every value, keeping its resolution and its memory.
    void Clear();

    std::uint64_t Count() const { return count_; }
    std::uint64_t Min() const { return count_ ? min_ : 0; }
    std::uint64_t Max() const { return max_; }
    std::uint64_t Sum() const { return sum_; }
    double Mean() const;
    /// The sample standard deviation (0 below two values); nothing when the
    /// values came from a report that did not record their spread.
    std::optional<double> StdDev() const;
    /// The sum of squared differences from the mean, if known.
    std::optional<double> SquaredDeviations() const;

    /// The q-quantile (0 < q <= 1) by nearest rank; 0 without values.
    std::uint64_t Quantile(double q) const;
    /// Where the value of a rank (1 to Count(), in rising order) lies: the
    /// value itself while the values are kept, else its bin, within the
    /// minimum and maximum.
    std::pair<std::uint64_t, std::uint64_t> RankBounds(std::uint64_t rank) const;
    /// How far a quantile may lie from the exact one, as a fraction of the
    /// exact one: 0 while the values are kept.
    double QuantileBound() const;
    /// The largest error bound a resolution gives: 1/2^(bits+1).
    static double BoundOf(int bits);

    int Bits() const { return bits_; }
    /// The bins that hold values, lowest first.
    std::vector<Bin> Bins() const;

    /// Values that the histogram cannot tell apart: one value while the
    /// values are kept, else a bin (its ends within the minimum and the
    /// maximum), with how many values it holds.
    struct Step {
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        std::uint64_t count = 0;
    };
    /// The values in rising order, as steps.
    std::vector<Step> Steps() const;
    /// The highest value a bin of this histogram holds.
    std::uint64_t HighOf(const Bin& bin) const { return BinHigh(BinOf(bin.low, bits_), bits_); }

    /// A histogram from its bins, as a report holds them, with its exact
    /// figures beside them. Throws std::invalid_argument, saying why, when
    /// they do not make one: a low value that starts no bin, bins out of
    /// order or empty, counts that do not add up to count, a minimum or
    /// maximum outside its bin, a sum outside what they allow.
    static Histogram FromBins(int bits, const std::vector<Bin>& bins, std::uint64_t count, std::uint64_t min,
                              std::uint64_t max, std::uint64_t sum, std::optional<double> squaredDeviations);

    /// The bin holding a value, and a bin's lowest and highest values.
    static std::size_t BinOf(std::uint64_t value, int bits);
    static std::uint64_t BinLow(std::size_t bin, int bits);
    static std::uint64_t BinHigh(std::size_t bin, int bits);
    static std::size_t BinCount(int bits);

    /// The memory it holds beyond its own size.
    std::size_t MemoryBytes() const;

private:
    std::uint64_t* Values() const { return values_.get(); }
    /// The kept values, in rising order.
    const std::uint64_t* SortedValues() const;
    /// The bin holding the value of a rank (1 to Count()), once binned.
    std::optional<std::size_t> BinOfRank(std::uint64_t rank) const;
    /// Moves the kept values into the bins.
    void BinValues();
    /// Lowers the resolution to bits.
    void Coarsen(int bits);
    void EnsureBins();

    int bits_;
    // The values, while they are few and exact (sorted on demand); then the
    // bins. Each is taken at its first use and kept.
    std::unique_ptr<std::uint64_t[]> values_;
    std::vector<std::uint64_t> bins_;
    std::size_t kept_ = 0;
    bool binned_ = false;
    mutable bool sorted_ = true;

    std::uint64_t count_ = 0;
    std::uint64_t min_ = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t max_ = 0;
    std::uint64_t sum_ = 0;
    double squares_ = 0.0;  // sum of squared differences from the mean
    bool squaresKnown_ = true;
};

}  // namespace runner
