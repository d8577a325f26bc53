// What a comparison found, as values: each verdict and each note is a kind
// with its measure, its numbers, its interval and its reason. Their words
// are made in one place (Words.h), so that the console and the pages say
// the same, and the sentence of any finding is found there by its kind.
#pragma once

#include "RunFigures.h"
#include "Statistics.h"

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace runner {

/// How a side's machine differed for the program from the first's: its
/// probe's work, its probe's sleep, each given where it lay beyond 5 %.
struct MachineFinding {
    std::string side;
    bool slower = true;  ///< gave the program less; otherwise more
    std::optional<stats::Estimate> work, sleep;
};

/// What was found of a failure rate, each kind with its own figures.
namespace rate_found {

/// The rates held against each other.
struct Rates {
    double rate = 0, firstRate = 0;
    stats::Estimate difference;  ///< the side's less the first's, a share
    double alpha = 0.05;         ///< the interval's error rate
};
struct MoreOften : Rates {};     ///< the difference's interval lies above none
struct LessOften : Rates {};     ///< and below
struct NotToldApart : Rates {};  ///< it holds no difference
/// A side recorded no pass.
struct NoPasses {
    std::string without;
};

}  // namespace rate_found

/// A side's failure rate against the first's.
struct RateFinding {
    using Rates = rate_found::Rates;
    using MoreOften = rate_found::MoreOften;
    using LessOften = rate_found::LessOften;
    using NotToldApart = rate_found::NotToldApart;
    using NoPasses = rate_found::NoPasses;
    using Found = std::variant<NotToldApart, MoreOften, LessOften, NoPasses>;

    std::string side, first;
    Found is;

    template <class Kind>
    bool Is() const
    {
        return std::holds_alternative<Kind>(is);
    }
    /// The rates held against each other, of the kinds that hold them;
    /// none of NoPasses.
    const Rates* Held() const
    {
        return std::visit(
            [](const auto& found) -> const Rates* {
                if constexpr (std::is_base_of_v<Rates, std::decay_t<decltype(found)>>)
                    return &found;
                else
                    return nullptr;
            },
            is);
    }
};

/// How the runs ended, where one or both hung or crashed.
struct EndingFinding {
    bool both = false;  ///< both did: no verdict
    /// The side that hung or crashed and the other; both: the first, then
    /// the side.
    std::string bad, good;
    RunEnd badEnd, goodEnd;  ///< how each ended
};

/// What was found of a time, each kind with its own figures.
namespace time_found {

/// A ratio told: the side's time over the first's, the first's time
/// that microseconds are of, and the milliseconds of the margin beside
/// its 5 % (what runs of one setting differ by).
struct Ratio {
    stats::Estimate ratio;
    double firstMs = 0;
    double marginMs = stats::NoiseBand::kMs;
};
struct Slower : Ratio {};            ///< the ratio's interval lies beyond the margin
struct Faster : Ratio {};
struct Same : Ratio {};              ///< within 5 %
struct SameMicroseconds : Ratio {};  ///< within the microseconds of the margin
struct Straddles : Ratio {};         ///< its interval holds both
/// Told apart, but a machine differed.
struct Machine : Ratio {
    MachineFinding machine;
};
/// who made no such call.
struct MadeNone {
    std::string who;
};
/// who's report holds no pass: nothing of its calls is known.
struct NoPassRecorded {
    std::string who;
};
/// Every such call of who failed.
struct AllFailed {
    std::string who;
    std::uint64_t failed = 0;
};
/// who's time is 0 ms.
struct ZeroTime {
    std::string who;
};
/// who's calls fall in too few batches, which so many passes make.
struct FewBatches {
    std::string who;
    std::uint64_t batches = 0, batchesNeeded = 0, passesNeeded = 0;
};
/// who, cut short, holds its passes in too few batches.
struct CutShortBatches {
    std::string who;
    std::uint64_t passes = 0, batches = 0, batchesNeeded = 0;
};
/// A run, who, of several gives no interval.
struct RunWithoutInterval {
    std::string who;
};
/// Too few batches among so many verdicts.
struct TooFewBatchesAmong {
    std::uint64_t among = 0;
};
/// Each needs so many calls among so many verdicts; who made fewer.
struct TooFewCallsAmong {
    std::string who;
    std::uint64_t callsNeeded = 0, among = 0, callsMade = 0;
};
}  // namespace time_found

/// A call's median or 99th percentile of a side against the first's: the
/// measure, and what was found of it, each kind with its own figures.
struct TimeFinding {
    using Ratio = time_found::Ratio;
    using Slower = time_found::Slower;
    using Faster = time_found::Faster;
    using Same = time_found::Same;
    using SameMicroseconds = time_found::SameMicroseconds;
    using Straddles = time_found::Straddles;
    using Machine = time_found::Machine;
    using MadeNone = time_found::MadeNone;
    using NoPassRecorded = time_found::NoPassRecorded;
    using AllFailed = time_found::AllFailed;
    using ZeroTime = time_found::ZeroTime;
    using FewBatches = time_found::FewBatches;
    using CutShortBatches = time_found::CutShortBatches;
    using RunWithoutInterval = time_found::RunWithoutInterval;
    using TooFewBatchesAmong = time_found::TooFewBatchesAmong;
    using TooFewCallsAmong = time_found::TooFewCallsAmong;
    using Found = std::variant<Straddles, Slower, Faster, Same, SameMicroseconds, Machine, MadeNone, NoPassRecorded,
                               AllFailed, ZeroTime, FewBatches, CutShortBatches, RunWithoutInterval,
                               TooFewBatchesAmong, TooFewCallsAmong>;

    std::string measure;  ///< "DIO_StreamFrame median"
    std::string call;     ///< "DIO_StreamFrame"
    std::string quantile; ///< "median", "p99"
    std::string side, first;
    Found is;

    template <class Kind>
    bool Is() const
    {
        return std::holds_alternative<Kind>(is);
    }
    /// The ratio told, of the kinds that tell one; none of the others.
    const Ratio* Told() const
    {
        return std::visit(
            [](const auto& found) -> const Ratio* {
                if constexpr (std::is_base_of_v<Ratio, std::decay_t<decltype(found)>>)
                    return &found;
                else
                    return nullptr;
            },
            is);
    }
};

/// How a measure of a side stands against the first's.
struct Verdict {
    enum class Kind { Same, Higher, Lower, CannotTell };
    Kind kind = Kind::Same;
    std::variant<RateFinding, EndingFinding, TimeFinding> found;
};

/// Whether a verdict tells a time slower or faster, and of which measure:
/// "DIO_StreamFrame median"; none where it does not.
inline const TimeFinding* TimesApart(const Verdict& verdict)
{
    const auto* time = std::get_if<TimeFinding>(&verdict.found);
    return time && (time->Is<TimeFinding::Slower>() || time->Is<TimeFinding::Faster>()) ? time : nullptr;
}

/// Whether a verdict tells a side worse than the first: slower on a time,
/// failing more often, or crashed or hung where the first ran on.
inline bool ToldWorse(const Verdict& verdict)
{
    if (const auto* time = std::get_if<TimeFinding>(&verdict.found))
        return time->Is<TimeFinding::Slower>();
    if (const auto* rate = std::get_if<RateFinding>(&verdict.found))
        return rate->Is<RateFinding::MoreOften>();
    // An ending is told higher where the side, not the first, hung or
    // crashed.
    const auto& ending = std::get<EndingFinding>(verdict.found);
    return !ending.both && verdict.kind == Verdict::Kind::Higher;
}

/// Verdicts of one side on one quantile of several calls that give one
/// reason, said once: "the medians of every call but DIO_StreamFrame: the
/// same within 10 microseconds".
struct SharedVerdict {
    std::string side;
    std::string quantile;  ///< "median", "p99"
    /// The calls whose quantile it tells, two or more, in the calls' order.
    std::vector<std::string> calls;
    /// The other calls of the comparison whose quantile has a verdict of
    /// the side.
    std::vector<std::string> others;
    /// The first one's finding: its reason, which every one of them gives
    /// (its own figures are its alone, and not said).
    TimeFinding reason;
};

/// A line of the verdicts as a person reads them first: one verdict, or a
/// reason several share.
struct GlanceLine {
    std::string side;
    std::variant<Verdict, SharedVerdict> said;
    /// The verdicts it says, by their place in Comparison::Verdicts().
    std::vector<std::size_t> verdicts;
};

/// What a note says, each kind with its own figures.
namespace note_found {

/// The side's machine was busier or idler by 15 points.
struct Busier {
    double busy = 0, firstBusy = 0;
};
/// The side's machine differed.
struct Machine {
    MachineFinding machine;
};
/// The side's report has no machine probe: an earlier version's, or one
/// cut short before it wrote an interval, which holds the probes.
struct NoProbe {
    bool cutShort = false;
};
/// The side's times include failed calls'.
struct FailedTimesIn {};
/// The side's report says nothing of its machine's load.
struct NoLoad {};

}  // namespace note_found

/// What the reader should know beside the verdicts.
struct Note {
    using Busier = note_found::Busier;
    using Machine = note_found::Machine;
    using NoProbe = note_found::NoProbe;
    using FailedTimesIn = note_found::FailedTimesIn;
    using NoLoad = note_found::NoLoad;
    using Found = std::variant<NoLoad, Busier, Machine, NoProbe, FailedTimesIn>;

    std::string side, first;
    Found is;
};

}  // namespace runner
