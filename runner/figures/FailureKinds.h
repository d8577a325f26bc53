// What "the same failure" is, in one place. A failure's kind is its step
// and its text (which holds its code); a failing pass's way of failing is
// the kinds of its failures together. A driver may answer with a new code
// every call, so both are kept apart only up to a number stated here: the
// kinds beyond are counted together as "other kinds of failure", the ways
// beyond as one "other way". The tally, the console, the report and the
// comparison all go by this, so that none of them grows with the kinds a
// night brings.
#pragma once

#include "RunFigures.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace runner {

/// The step of a failure that stands for many kinds counted together.
inline constexpr char kOtherStep[] = "other";
/// The failure that stands for the kinds beyond the most kept apart.
Failure OtherKinds();

/// Ways a failing pass may fail that are kept apart; later ones are one.
inline constexpr std::size_t kMostWays = 256;
/// The failing passes of each way that the console prints in full, for the
/// first kPrintedWays ways; later ones are counted.
inline constexpr std::uint64_t kPrintedPerWay = 5;
inline constexpr std::size_t kPrintedWays = 20;
/// The failing passes of each way that the report keeps whole; later ones
/// are counted in their interval.
inline constexpr std::uint64_t kKeptPerWay = 20;

class FailureKinds {
public:
    /// The kind a failure is counted as: itself, or OtherKinds() once
    /// kMostFailureKinds kinds are kept apart (that one among them).
    Failure KindOf(const Failure& failure);

    /// A failing pass's way of failing: the kinds of its failures, each
    /// once, in the order met; the way's number among those met (from 0),
    /// or kMostWays for the other ways.
    struct Way {
        std::size_t number = 0;
        std::vector<Failure> kinds;
        /// Which failing pass of its way this is, from 1.
        std::uint64_t nth = 0;
    };
    Way WayOf(const std::vector<Failure>& failures);

    /// "DIO_StreamSetClocks Error 87 and DIO_StreamFrame Error 7", "other
    /// ways of failing".
    static std::string Words(const Way& way);

private:
    /// The kind's place among those kept apart; kMostFailureKinds for the
    /// other kinds.
    std::size_t Place(const Failure& failure);

    std::vector<Failure> kinds_;
    std::map<std::vector<std::size_t>, std::size_t> ways_;
    std::vector<std::uint64_t> passesOfWay_ = std::vector<std::uint64_t>(kMostWays + 1, 0);
};

}  // namespace runner
