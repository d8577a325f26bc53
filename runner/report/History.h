// Many nights: a bench's reports in series, and the nights something
// changed. Runs are ordered by their start and grouped into series by host
// and board; within a series each measure (the failure rate, and each
// call's median and 99th percentile over the calls that worked) is a value
// a night, and the nights are the replicates: what moves from night to
// night is the noise a change must stand out of.
//
// The method, without randomness, is History::Method's: a trend test over
// all the nights, else binary segmentation, by Welch's t-test for times and
// by the nights' pooled counts for failure rates.
#pragma once

#include "Console.h"
#include "ReportReader.h"
#include "Statistics.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace runner {

/// One night of a series: what its report holds, without its histograms.
struct Night {
    std::string path;
    std::string file;  ///< the report's file name
    RunFigures figures;
};

/// What a series measures each night.
struct Measure {
    /// None: the failure rate, or the machine probe; else a call's quantile.
    std::optional<tresko::Function> call;
    Quantile quantile = kMedian;
    /// The machine probe's work time: what the machine gave the program.
    bool probe = false;
    /// A time, held as a ratio: a call's or the probe's.
    bool Timed() const { return call || probe; }
    /// "failure rate", "DIO_StreamFrame median", "machine probe".
    std::string Name() const;
};

/// A change found: a step from some night on, or a drift over the nights;
/// what, how much.
struct Change {
    enum class Kind { Step, Drift };
    Kind kind = Kind::Step;
    /// Whether its interval lies wholly beyond what nights of one setting
    /// differ by; otherwise it is a possible change, significant but not
    /// clearly beyond 5 % (or 10 microseconds).
    bool clear = true;
    /// Whether the 10 microseconds were the wider margin.
    bool inMs = false;
    Measure measure;
    /// A step: the first night after it, in the series; a drift: the first
    /// night of the measure.
    std::size_t night = 0;
    /// A step: the first and last night it could have come from, at 95 %;
    /// a drift: the first and last night it was seen over.
    std::size_t earliest = 0, latest = 0;
    /// A step in time: the ratio after over before; in the failure rate:
    /// the difference, after less before; a drift: the ratio a night. Each
    /// with its interval at level.
    stats::Estimate effect;
    /// A drift: the ratio over all its nights.
    stats::Estimate total;
    /// The level the change was told at: 95 % shared among the tests of the
    /// series.
    double level = 0.95;
    double before = 0, after = 0;  ///< the levels: ms, or a share
    double p = 0;
    /// The setup changes (of the series' setupChanges) on the nights it
    /// could have come from.
    std::vector<std::size_t> setups;
    /// A change of a call's time that came with a change of the machine
    /// probe the same way: the machine's, not the board's.
    bool machine = false;
};

/// A part of a night's setup that differs from the night before's: "driver",
/// "2.1.0", "2.2.0".
struct SetupPart {
    std::string name, was, is;
};

/// A night whose setup differs from the night before, with whether a change
/// was found with it.
struct SetupChange {
    std::size_t night = 0;
    std::vector<SetupPart> parts;
    bool changeFound = false;
};

/// Nights that ended in one kind of trouble: a call that crashed, or one
/// that did not return.
struct TroubleEvent {
    /// "DIO_StreamFrame crashed", "DIO_StreamOpen hung", "a thread of the
    /// library crashed".
    std::string what;
    std::vector<std::size_t> nights;  ///< in the series, in order
    /// The first night of a run of nights it began at, when it plainly
    /// began there: none of the nights before had it.
    std::optional<std::size_t> onset;
};

/// A measure of a night that lies far outside the other nights' of its
/// series (between the steps found in that measure).
struct StandoutMeasure {
    Measure measure;
    double value = 0;  ///< the night's: a share, or milliseconds
    /// The least and the most of the other nights' (those that do not stand
    /// out), in its unit.
    double othersLow = 0, othersHigh = 0;
    std::size_t others = 0;  ///< how many nights those are
    bool above = true;       ///< above the other nights', or below
    double level = 0;        ///< the level of the test it was told by
};

/// A night that stands out of the other nights of its series.
struct StandoutNight {
    std::size_t night = 0;
    std::vector<StandoutMeasure> measures;  ///< as AllMeasures orders them
    /// A call's time stood out the same way as the machine probe's: the
    /// machine's, not the board's.
    bool machine = false;
};

struct Series {
    std::string host;
    std::optional<BoardFacts> board;
    std::vector<Night> nights;  ///< by their start
    std::vector<Change> changes;  ///< by night
    std::vector<SetupChange> setupChanges;
    /// The nights that hung or crashed, by what.
    std::vector<TroubleEvent> troubles;
    /// The nights whose failure rate, a call's median or the machine probe
    /// lies far outside the other nights', by night.
    std::vector<StandoutNight> standouts;
    /// The measures held, and the family's size they were tested in.
    std::size_t measures = 0;
    /// "bench-1, board 800E: PX-4471 (simulated)"
    std::string Name() const;
};

/// A report left out of a history, and why.
struct LeftOut {
    std::string path;
    std::size_t line = 0;  ///< 0: the file as a whole
    std::string reason;
};

/// A report named more than once among a history's paths (a folder and a
/// report in it, two folders that overlap, another spelling, a hard link):
/// the same file, counted once.
struct GivenAgain {
    std::string path;                ///< as it was named first
    std::vector<std::string> again;  ///< each later name of it, as given
};

/// Two reports that hold one run, as a copy does: their run records are the
/// same (the program, its start and options, the host, driver and system).
/// The one that reaches further is counted.
struct SameRun {
    std::string copy;     ///< not counted
    std::string counted;
};

/// The reports counted once though given more than once.
struct CountedOnce {
    std::vector<GivenAgain> givenAgain;
    std::vector<SameRun> sameRuns;
    bool Empty() const { return givenAgain.empty() && sameRuns.empty(); }
};

struct History {
    std::vector<Series> series;
    std::vector<LeftOut> leftOut;
    CountedOnce countedOnce;
    /// How changes are found, in a few sentences.
    static const char* Method();
};

/// The fewest nights on either side of a change.
inline constexpr std::size_t kLeastNightsASide = 3;

/// The nights on either side of an onset of trouble, and the nights after
/// it that had it, at the least.
inline constexpr std::size_t kLeastTroubledNights = 2;

/// How a night's run ended, in a word: "completed", "library-crashed", ...
/// as the report says, or "cut-short".
std::string EndingWord(const RunFigures& figures);

/// Makes the series of nights (in any order), and finds their changes.
History MakeHistory(std::vector<Night> nights, std::vector<LeftOut> leftOut);

/// Finds the nights of a series that stand out of the others, between the
/// steps its changes found: Standouts.cpp.
void FindStandouts(Series& series);

/// A night's value of a measure: the failure rate, or the logarithm of a
/// call's quantile in milliseconds; none when the night lacks it.
std::optional<double> ValueOf(const Night& night, const Measure& measure);

/// Reads the reports at paths, each a report or a folder of them (its
/// *.jsonl, and those of its folders but hidden ones), for a history:
/// each report's first records and its end record only, unless it was cut
/// short. Reports that cannot be read are left out, with why. Each file is
/// read once however often the paths name it, and of reports that hold one
/// run only the one that reaches furthest is kept; countedOnce, if given,
/// learns which.
std::pair<std::vector<Night>, std::vector<LeftOut>> ReadNights(const std::vector<std::string>& paths,
                                                               CountedOnce* countedOnce = nullptr);

/// The history as text, for a console; with allCalls each night's line
/// gives every call's median and 99th percentile, not only the frame's;
/// with explain, and nights to explain, how the changes are found.
void PrintHistory(Console& console, const History& history, bool allCalls, bool explain = false);

/// The history as one JSON document.
std::string HistoryJson(const History& history);

}  // namespace runner
