// What a comparison found, as values: each verdict and each note is a kind
// with its measure, its numbers, its interval and its reason. Their words
// are made in one place (Words.h), so that the console and the pages say
// the same, and the sentence of any finding is found there by its kind.
#pragma once

#include "Statistics.h"

#include <cstdint>
#include <optional>
#include <string>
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

/// A side's failure rate against the first's.
struct RateFinding {
    enum class Is {
        MoreOften,     ///< the difference's interval lies above none
        LessOften,     ///< and below
        NotToldApart,  ///< it holds no difference
        NoPasses,      ///< a side recorded no pass: without
    };
    Is is = Is::NotToldApart;
    std::string side, first, without;
    double rate = 0, firstRate = 0;
    stats::Estimate difference;  ///< the side's less the first's, a share
    double alpha = 0.05;         ///< the interval's error rate
};

/// How the runs ended, where one or both hung or crashed.
struct EndingFinding {
    bool both = false;  ///< both did: no verdict
    /// The side that hung or crashed and the other; both: the first, then
    /// the side.
    std::string bad, good;
    std::string badHow, goodHow;      ///< "hung", "crashed"; goodHow with both
    std::string badBrief, goodBrief;  ///< how each ended, in brief
};

/// A call's median or 99th percentile of a side against the first's.
struct TimeFinding {
    enum class Is {
        Slower,              ///< the ratio's interval lies beyond the margin
        Faster,
        Same,                ///< within 5 %
        SameMicroseconds,    ///< within 10 microseconds, the wider margin
        Straddles,           ///< its interval holds both
        Machine,             ///< told apart, but a machine differed
        MadeNone,            ///< who made no such call
        NoPassRecorded,      ///< who's report holds no pass: nothing of its calls is known
        AllFailed,           ///< every such call of who failed: count
        ZeroTime,            ///< who's time is 0 ms
        FewBatches,          ///< who's calls fall in count batches
        CutShortBatches,     ///< who, cut short, holds made passes in count batches
        RunWithoutInterval,  ///< a run, who, of several gives no interval
        TooFewBatchesAmong,  ///< too few batches among count verdicts
        TooFewCallsAmong,    ///< needed calls among count verdicts; who made made
    };
    Is is = Is::Straddles;
    std::string measure;  ///< "DIO_StreamFrame median"
    std::string call;     ///< "DIO_StreamFrame"
    std::string quantile; ///< "median", "p99"
    std::string side, first, who;
    stats::Estimate ratio;  ///< the side's time over the first's
    double firstMs = 0;     ///< the first's time, that microseconds are of
    MachineFinding machine;
    std::uint64_t count = 0, needed = 0, made = 0;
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
    return time && (time->is == TimeFinding::Is::Slower || time->is == TimeFinding::Is::Faster) ? time : nullptr;
}

/// Whether a verdict tells a side worse than the first: slower on a time,
/// failing more often, or crashed or hung where the first ran on.
inline bool ToldWorse(const Verdict& verdict)
{
    if (const auto* time = std::get_if<TimeFinding>(&verdict.found))
        return time->is == TimeFinding::Is::Slower;
    if (const auto* rate = std::get_if<RateFinding>(&verdict.found))
        return rate->is == RateFinding::Is::MoreOften;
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

/// What the reader should know beside the verdicts.
struct Note {
    enum class Is {
        Busier,           ///< side's machine busier or idler by 15 points
        Machine,          ///< side's machine differed: machine
        NoProbe,          ///< side's report has no machine probe: an earlier version's, or cutShort
        FailedTimesIn,    ///< side's times include failed calls'
        NoLoad,           ///< side's report says nothing of its machine's load
    };
    Is is = Is::NoLoad;
    std::string side, first;
    /// Of a report cut short before it wrote an interval, which holds the
    /// probes.
    bool cutShort = false;
    double busy = 0, firstBusy = 0;
    MachineFinding machine;
};

}  // namespace runner
