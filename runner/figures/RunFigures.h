// The one model of a run: what it was, how it ended, and the figures of
// its passes. The run fills it pass by pass, a reader from a report's
// records; the console's summary, the report's end record, the report
// command and the page all show this one value.
#pragma once

#include "TreskoFunctions.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace runner {

using TimePoint = std::chrono::system_clock::time_point;

/// Something that makes a pass a failed one.
struct Failure {
    std::string step;  ///< the library call, or "frame" when its memory ran out
    std::uint32_t code = 0;
    std::string text;  ///< e.g. "Error 7.", "no board (4294967295)", "product ID 800F"
    friend bool operator==(const Failure&, const Failure&) = default;
};

/// One kind of failure (a step and its text), how often it came and where
/// first and last.
struct FailureKind {
    Failure failure;
    std::uint64_t times = 0;
    std::uint64_t firstPass = 0;
    std::uint64_t lastPass = 0;
    friend bool operator==(const FailureKind&, const FailureKind&) = default;
};

/// Kinds of failure a run keeps apart; later kinds are counted together,
/// so that a driver answering with ever new codes cannot make the figures
/// grow without end.
inline constexpr std::size_t kMostFailureKinds = 256;

/// The times of one library call over the passes, in milliseconds.
struct CallStats {
    std::uint64_t calls = 0;
    double minMs = 0, medianMs = 0, meanMs = 0, maxMs = 0, p99Ms = 0;
    /// Not known from a report whose intervals did not record it.
    std::optional<double> stddevMs;
};

/// A quantile of call times that the runner gives: the median or the 99th
/// percentile, with its name.
struct Quantile {
    double q = 0.5;
    const char* name = "median";  ///< "median", "p99"
};
inline constexpr Quantile kMedian{0.5, "median"};
inline constexpr Quantile kP99{0.99, "p99"};
inline constexpr std::array<Quantile, 2> kQuantiles{kMedian, kP99};

/// The most standard errors a comparison holds a run's interval to: beyond
/// it, a run's batches are too few for so many verdicts at once.
inline constexpr double kMostStandardErrors = 8;

/// A quantile's low and high ends, in milliseconds.
struct Range {
    double low = 0;
    double high = 0;
    friend bool operator==(const Range&, const Range&) = default;
};

/// A quantile's interval from a multiplier of a standard error on, up to the
/// next step's.
struct IntervalStep {
    double from = 0;
    Range range;
    friend bool operator==(const IntervalStep&, const IntervalStep&) = default;
};

/// Where a run's median or 99th percentile of a call lies, given how much
/// its call times moved from one part of the run to another.
struct QuantileFigure {
    double ms = 0;  ///< the run's own
    /// The parts of the run whose variation gives the intervals: groups of
    /// neighbouring passes of the run.
    std::uint64_t batches = 0;
    /// The interval at every multiplier of a standard error, as it widens:
    /// the first step from 0; none where too few batches give any.
    std::vector<IntervalStep> within;
    /// The most standard errors at which the run's calls give the interval
    /// both ends (at most kMostStandardErrors).
    double upTo = 0;
    friend bool operator==(const QuantileFigure&, const QuantileFigure&) = default;
};

/// The interval of a figure at so many standard errors; none where its run
/// is too short for it.
std::optional<Range> WithinAt(const QuantileFigure& figure, double multiplier);

/// A call's times over its calls that worked, and how many failed.
struct OkCalls {
    std::uint64_t calls = 0;   ///< that worked
    std::uint64_t failed = 0;  ///< that failed
    /// Over the calls that worked, as kQuantiles lists them; none without.
    std::array<std::optional<QuantileFigure>, kQuantiles.size()> quantiles;
    /// The failed calls' median time, in milliseconds.
    std::optional<double> failedMedianMs;
    friend bool operator==(const OkCalls&, const OkCalls&) = default;
};

/// How busy the machine was over a run.
struct MachineLoad {
    /// The share of all its processors' time that was not idle, the
    /// runner's own included.
    double busy = 0;
    /// The runner's own processor time, in seconds.
    double ownCpuSeconds = 0;
    friend bool operator==(const MachineLoad&, const MachineLoad&) = default;
};

/// How long the machine probe's sleep asks for.
inline constexpr std::chrono::microseconds kProbeSleep{1000};

/// One probe of the machine: a fixed piece of this program's own work,
/// timed as each report interval closes (and every few seconds within a
/// longer one), which tells how much of the machine the program was given,
/// whatever the driver does.
struct ProbeTimes {
    /// A fixed workload of integer arithmetic, in milliseconds.
    double workMs = 0;
    /// How much later than asked a short sleep woke, in milliseconds.
    double wakeLateMs = 0;
    friend bool operator==(const ProbeTimes&, const ProbeTimes&) = default;
};

/// A run's probes of its machine: how many, and the mean and standard
/// deviation of the logarithm of their work's time and of their sleep's
/// whole length, asked for and late (each in ms): on a logarithmic scale a
/// sleep that one episode made late weighs as a ratio, not as its
/// milliseconds.
struct MachineProbe {
    std::uint64_t probes = 0;
    double workLogMean = 0;
    double workLogSd = 0;
    double sleepLogMean = 0;
    double sleepLogSd = 0;
    /// The work's geometric mean time, in milliseconds.
    double WorkMs() const;
    /// How late the sleep woke, from its geometric mean length, in
    /// milliseconds.
    double WakeLateMs() const;
    /// Takes one more probe into the figures.
    void Add(const ProbeTimes& probe);
    friend bool operator==(const MachineProbe&, const MachineProbe&) = default;
};

/// The frames' transfer rates in MB/s; the fastest frame has the highest.
struct FrameRates {
    double min = 0;
    std::optional<double> median;  ///< not known from an old report cut short
    double max = 0;
};

/// The longest run of passes that went well.
struct OkRun {
    std::uint64_t passes = 0;
    std::uint64_t firstPass = 0;
    std::uint64_t LastPass() const { return firstPass + passes - 1; }
    friend bool operator==(const OkRun&, const OkRun&) = default;
};

/// How a run ended.
enum class EndedBy {
    Completed,            ///< its count or its time was up
    Interrupted,          ///< Ctrl+C
    Terminated,           ///< SIGTERM or SIGHUP; on Windows the console being closed
    FailFast,             ///< --fail-fast, at the first failing pass
    FirstPassEndedEarly,  ///< no board, or another model, in the first pass
    LibraryHung,          ///< a call did not return within the timeout
    LibraryCrashed,       ///< a fault inside a call
};

/// The report's word for how a run ended: "completed", "interrupted",
/// "terminated", "fail-fast", "first-pass-ended-early", "library-hung",
/// "library-crashed"; and back.
const char* EndedByWord(EndedBy by);
std::optional<EndedBy> EndedByFromWord(const std::string& word);

/// A fault inside a library call, as the report keeps it.
struct FaultFacts {
    std::string fault;    ///< "Access violation"
    std::string code;     ///< "C0000005", "SIGSEGV"
    std::string module;   ///< the module's file name
    std::string message;  ///< the whole sentence the window shows
    std::uint64_t address = 0;
    std::uint64_t offset = 0;  ///< in its module
    std::optional<std::string> access;  ///< "read", "write", "execute"
    std::uint64_t accessAddress = 0;
    /// The module holding the faulting instruction, when the library called
    /// into another that faulted or raised it.
    std::string faultModule{};
    /// An exception the library raised, not a fault of the processor.
    bool raised = false;
    /// A thread of the library's own that faulted, not the run's.
    std::optional<std::uint64_t> thread{};
};

/// How the run ended, and with which exit status.
struct Ending {
    EndedBy by = EndedBy::Completed;
    int exitStatus = 0;
    TimePoint end{};
    /// For a hang or a crash: the pass, the call under way (none for a crash
    /// of a thread of the library's own between calls), and the pass's log
    /// so far. For a run that a second stop ended at once: the pass it cut
    /// short, which is not counted, and the call under way, if one was.
    std::uint64_t pass = 0;
    std::optional<tresko::Function> call{};
    std::vector<std::string> log{};
    std::chrono::milliseconds timeout{0};  ///< a hang: the time waited
    std::optional<FaultFacts> fault{};     ///< a crash
    /// Interrupted or terminated by a second stop, without waiting for the
    /// pass under way.
    bool atOnce = false;

    /// A crash on a thread of the library's own, or during no call: no call
    /// is to blame for it.
    bool CrashedOnLibraryThread() const
    {
        return by == EndedBy::LibraryCrashed && ((fault && fault->thread) || !call);
    }
};

/// The board as the first pass identified it.
struct BoardFacts {
    std::uint64_t pass = 0;  ///< the pass that identified it
    std::uint32_t index = 0;
    std::uint32_t productId = 0;
    std::string name;  ///< UTF-8, as the board gave it
    friend bool operator==(const BoardFacts&, const BoardFacts&) = default;
};

/// The driver library a run loaded.
struct DriverFacts {
    std::string path;         ///< its file, in full
    std::string fileVersion;  ///< from its version resource; empty without one
    std::uint64_t size = 0;   ///< in bytes
    std::string sha256;       ///< of its file, in lower-case hexadecimal
    friend bool operator==(const DriverFacts&, const DriverFacts&) = default;
};

/// What a run ran with and on: the program, the driver, the machine.
struct Setup {
    std::string version;  ///< the program's
    std::string commit;   ///< the program's source; empty when not known
    std::optional<DriverFacts> driver;
    std::string host;
    std::string system;  ///< the operating system's name and version
    std::string cpu;     ///< the processor's model; empty when not known
    std::uint64_t logicalCores = 0;  ///< 0 when not known
    friend bool operator==(const Setup&, const Setup&) = default;
};

/// For a report cut short, how far its figures reach.
struct CutShort {
    /// Counts, kinds and runs of OK passes are exact up to this pass; the
    /// run went at least that far.
    std::uint64_t lastPass = 0;
    /// The call times and frame rates are those of passes 1 to this one.
    std::uint64_t timedPasses = 0;
};

/// A whole run.
struct RunFigures {
    TimePoint start{};
    TimePoint end{};
    Setup setup;
    std::optional<BoardFacts> board;
    /// None for a report cut short.
    std::optional<Ending> ending;
    std::optional<CutShort> cutShort;

    std::uint64_t passes = 0, ok = 0, failed = 0;
    std::vector<FailureKind> failures;
    std::array<std::optional<CallStats>, tresko::kFunctionCount> calls;
    std::optional<FrameRates> frameRates;
    std::optional<OkRun> longestOkRun;
    /// How far the medians and 99th percentiles may lie from the exact
    /// ones, as a fraction of them: 0 when they are exact.
    double quantileBound = 0;
    /// Each call's times over its calls that worked, with their intervals.
    std::optional<std::array<std::optional<OkCalls>, tresko::kFunctionCount>> okCalls;
    /// Reports of earlier versions kept the failed calls' times among the
    /// others': their "calls that worked" are every call.
    bool failedTimesApart = true;
    /// How busy the machine was; not known from reports of earlier versions.
    std::optional<MachineLoad> load;
    /// What the machine gave the program; not known from reports of earlier
    /// versions.
    std::optional<MachineProbe> probe;
    /// How many configuration calls answered non-zero (the pass does not
    /// check their result), of the calls the figures count; not known from
    /// reports of earlier versions.
    std::optional<std::uint64_t> configureNonZero;

    const std::optional<CallStats>& Of(tresko::Function call) const { return calls[tresko::Index(call)]; }
    /// A call's times over its calls that worked, when known.
    const std::optional<OkCalls>* OkOf(tresko::Function call) const
    {
        return okCalls ? &(*okCalls)[tresko::Index(call)] : nullptr;
    }
};

}  // namespace runner
