// The records of a report, one JSON object a line (JSON Lines), so that a
// report cut short at any point is read up to its last whole record:
//   {"type":"run", ...}       the program, its version, the options, the start
//   {"type":"board", ...}     the board, once a pass identified it
//   {"type":"pass", ...}      a failing pass (every pass with --all-passes):
//                             its calls, codes, times, failures and log
//   {"type":"interval", ...}  the passes of one interval, summed up, with
//                             each call's times in a histogram
//   {"type":"end", ...}       how the run ended, its exit status and summary
// Each record is a struct here, and this is the one place that names their
// fields: the run writes them and the reader reads them through it.
#pragma once

#include "FailureKinds.h"
#include "Histogram.h"
#include "RunFigures.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace runner::records {

using Json = nlohmann::ordered_json;

/// The step of a failure of the frame's own memory, not of a call.
inline constexpr char kFrameStep[] = "frame";

/// What a run was asked for.
struct RunOptions {
    /// Passes to run: absent means one, or as many as the duration allows;
    /// 0 means until stopped.
    std::optional<std::uint64_t> count;
    /// How long to go on starting passes.
    std::optional<std::chrono::milliseconds> duration;
    /// How long a library call may take before the run ends; 0: no limit.
    std::chrono::milliseconds timeout{60'000};
    /// How much time the report sums up in one interval record.
    std::chrono::milliseconds interval{10'000};
    bool failFast = false;
    /// The report keeps every pass, not only the failing ones.
    bool allPasses = false;
    bool verbose = false;
    bool timings = false;
    /// The device index of the board the passes run on; none: the first
    /// the library finds.
    std::optional<std::uint32_t> board;
    friend bool operator==(const RunOptions&, const RunOptions&) = default;
};

struct RunRecord {
    std::string program = "stream-test";
    TimePoint start{};
    RunOptions options;
    /// The version and the commit, the driver, the machine (older reports
    /// hold only the version).
    Setup setup;
    /// The same record: the same run, wherever its report is found.
    friend bool operator==(const RunRecord&, const RunRecord&) = default;
};

using BoardRecord = BoardFacts;

/// One library call of a pass.
struct CallEntry {
    std::uint32_t result = 0;  ///< the index for ResolveDeviceIndex, else a result code
    std::chrono::nanoseconds time{0};
};

/// How a pass ended.
enum class Outcome { Ok, Failed, NoBoard, AnotherModel, OutOfMemory, Crashed, Hung };

/// "ok", "failed", "no board", "another model", "out of memory", "crashed",
/// "hung".
const char* OutcomeWord(Outcome outcome);

struct PassRecord {
    std::uint64_t number = 0;
    TimePoint start{};
    Outcome outcome = Outcome::Ok;
    /// In the order the pass met them; none for a pass that went well.
    std::vector<Failure> failures;
    std::array<std::optional<CallEntry>, tresko::kFunctionCount> calls{};
    /// A failing pass's log (UTF-8).
    std::vector<std::string> log;
    /// The last failing pass of its way that the report keeps whole: later
    /// ones are counted in their interval only.
    bool laterOfItsWayCounted = false;

    bool Failed() const { return outcome != Outcome::Ok; }
    const std::optional<CallEntry>& Call(tresko::Function call) const { return calls[tresko::Index(call)]; }
    /// The frame's time, when the board took the frame in a measurable time.
    std::optional<std::chrono::nanoseconds> GoodFrameTime() const;
};

/// The figures of a call's times (in milliseconds).
CallStats StatsOf(const Histogram& times);

/// Whether a call with this result failed: no board for ResolveDeviceIndex,
/// a code other than 0 for the calls whose results the log reports. The
/// configuration's result counts for nothing.
bool CallFailed(tresko::Function call, std::uint32_t result);

/// Each call's times, those of the calls that worked and of those that
/// failed apart, and the times of the frames the board took.
struct CallTimes {
    std::array<Histogram, tresko::kFunctionCount> calls;
    std::array<Histogram, tresko::kFunctionCount> ok;
    std::array<Histogram, tresko::kFunctionCount> failed;
    Histogram goodFrames;
    /// Reports of earlier versions kept no failed calls' times apart: their
    /// "ok" times are every call's.
    bool failedApart = true;
    /// How many of the configuration calls answered non-zero, which the pass
    /// does not check; none where not recorded (reports of earlier versions).
    std::optional<std::uint64_t> configureNonZero = 0;

    void Add(const PassRecord& pass);
    /// As Add, but each call's time only to ok or failed: calls, their
    /// union, is made at JoinApart. A soak so adds each time once.
    void AddApart(const PassRecord& pass);
    /// Makes calls the union of ok and failed.
    void JoinApart();
    void Merge(const CallTimes& other);
    void Clear();
    const Histogram& Of(tresko::Function call) const { return calls[tresko::Index(call)]; }
    const Histogram& OkOf(tresko::Function call) const { return ok[tresko::Index(call)]; }
    const Histogram& FailedOf(tresko::Function call) const { return failed[tresko::Index(call)]; }
    /// The transfer rates of the frames the board took; none without one.
    std::optional<FrameRates> FrameRatesOfGoodFrames() const;
};

struct IntervalRecord {
    TimePoint start{};
    TimePoint end{};
    std::uint64_t firstPass = 0;
    std::uint64_t lastPass = 0;
    std::uint64_t passes = 0;
    std::uint64_t failed = 0;
    /// Failures by the step that had them.
    std::map<std::string, std::uint64_t> failuresByStep;
    /// The failing passes of each kind of failure, with the first and last
    /// of them; none from reports of earlier versions, which kept every
    /// failing pass whole.
    std::optional<std::vector<FailureKind>> failuresByKind = std::vector<FailureKind>{};
    /// The runs of passes that went well: at its start, the longest between
    /// its failing passes, and at its end.
    struct OkRuns {
        /// Up to its first failing pass (all its passes when none failed).
        std::uint64_t first = 0;
        std::optional<OkRun> longest;
        /// After its last failing pass.
        std::uint64_t last = 0;
        friend bool operator==(const OkRuns&, const OkRuns&) = default;
    } okRuns;
    CallTimes times;
    /// Old reports kept no histogram of the frames the board took: their
    /// rates, as they recorded them.
    std::optional<FrameRates> oldFrameRates;
    /// Its machine probes, as the mean of their work's logarithm and of
    /// their lateness; none in reports of earlier versions.
    std::optional<ProbeTimes> probe;

    /// Counts one more pass, whose failures are of these kinds, and adds
    /// its times; Count leaves its times to the caller.
    void Add(const PassRecord& pass, const std::vector<Failure>& kinds);
    void Count(const PassRecord& pass, const std::vector<Failure>& kinds);
    /// Starts the next interval, in the memory of this one.
    void Restart(TimePoint start);
};

struct EndRecord {
    Ending ending;
    /// The figures of the passes (the board, start and ending come from
    /// their own records).
    RunFigures summary;
    /// Each call's times over the whole run, so that a reader that wants
    /// only the run's figures need not read every interval (older reports
    /// hold none).
    std::optional<CallTimes> times{};
};

/// The end record as the run writes it, the run's own times in place: a
/// copy of them (every call's histograms) took some two megabytes at the
/// run's end, the peak of a soak's memory.
struct EndOfRun {
    const Ending& ending;
    const RunFigures& summary;
    const CallTimes& times;
};

/// `stream-test report --json`: the run's figures, whole.
struct SummaryRecord {
    RunFigures figures;
};

/// One record of a report; monostate for a type this program does not know
/// (a later version's), which a reader passes over.
using Record = std::variant<std::monostate, RunRecord, BoardRecord, PassRecord, IntervalRecord, EndRecord>;

/// A record that is not what it should be: what is wrong, in words.
class RecordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

Json ToJson(const RunRecord& record);
Json ToJson(const BoardRecord& record);
Json ToJson(const PassRecord& record);
Json ToJson(const SummaryRecord& record);

/// Reads one record. Throws RecordError, saying what is wrong, for a
/// record that is not one, or not a plausible one: a field missing or of
/// another type, a count that is negative, not whole or beyond 2^53, a name
/// or time that is not one, figures that contradict each other.
Record FromJson(const Json& json);

/// A record as one line of text: valid UTF-8 whatever the board's name.
std::string Line(const Json& record);
/// Where a record's line goes, piece by piece.
using LinePieces = std::function<void(std::string_view)>;
/// Writes a record of the report as its line, in pieces. An interval's and
/// the end's histograms, whose bins follow the spread of the times, are
/// written as text directly, a few kilobytes at a time, so that writing a
/// record takes the same memory however many bins hold values.
void WriteLine(const RunRecord& record, const LinePieces& put);
void WriteLine(const BoardRecord& record, const LinePieces& put);
void WriteLine(const PassRecord& record, const LinePieces& put);
void WriteLine(const IntervalRecord& record, const LinePieces& put);
void WriteLine(const EndRecord& record, const LinePieces& put);
/// The same line as an EndRecord of the same figures and times.
void WriteLine(const EndOfRun& record, const LinePieces& put);

/// A record of the report as its whole line.
template <typename Kind>
std::string Line(const Kind& record)
{
    std::string line;
    WriteLine(record, [&line](std::string_view piece) { line += piece; });
    return line;
}

}  // namespace runner::records
