// A run as its report tells it: read back from a report afterwards, even one
// cut short, or gathered from the records as the run writes them. A report
// is a file people mail to each other, so it is read as outside input: line
// by line, each line at most kLongestLine long, each record checked, and
// what it keeps bounded whatever its length.
#pragma once

#include "Batches.h"
#include "Histogram.h"
#include "Records.h"
#include "RunFigures.h"
#include "Tally.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace runner {

/// The longest line a report may hold: no record a run writes comes near.
inline constexpr std::size_t kLongestLine = std::size_t{1} << 20;

/// What is wrong with a report, and on which line (0: the file itself).
class ReportError : public std::runtime_error {
public:
    ReportError(std::size_t line, const std::string& what);
    std::size_t Line() const { return line_; }

private:
    std::size_t line_;
};

/// The passes of one interval (or of neighbouring ones, in a long run), as
/// the time-line shows them.
struct TimelinePoint {
    TimePoint start{}, end{};
    std::uint64_t firstPass = 0, lastPass = 0, passes = 0, failed = 0;
    std::map<std::string, std::uint64_t> failuresByStep;
    /// Each call's median and 99th percentile, in milliseconds.
    std::array<std::optional<std::pair<double, double>>, tresko::kFunctionCount> calls;
};

/// Everything a page or a summary shows of a run.
struct RunStory {
    records::RunRecord run;
    /// The whole run's figures: its own from its end record, or, cut short,
    /// what the records tell with how far that reaches.
    RunFigures figures;
    std::vector<TimelinePoint> timeline;
    /// The first failing passes, in full.
    std::vector<records::PassRecord> failingPasses;
    std::uint64_t failingPassCount = 0;
    /// The frame call's times, failed frames among them.
    Histogram frameTimes;
    /// Each call's times over the passes the report holds them for.
    records::CallTimes times;
};

/// Takes a report's records in order and makes the run's story of them.
class ReportBuilder {
public:
    /// The failing passes kept in full; the rest are counted.
    static constexpr std::size_t kPassesKept = 200;
    /// The time-line's points: beyond, neighbours are merged in pairs.
    static constexpr std::size_t kMostPoints = 4096;

    /// Takes the next record. Throws records::RecordError when it does not
    /// fit the ones before: not starting with the run, a second run or end,
    /// a record after the end, passes out of order, an interval whose
    /// failed passes are not the ones recorded.
    void Add(const records::Record& record);

    bool HasRun() const { return run_.has_value(); }
    /// An end record with all that the run's figures need: its times, and
    /// its calls that worked with their intervals.
    bool HasWholeEnd() const { return end_ && end_->times && end_->summary.okCalls; }
    /// An end record that holds the intervals of its calls that worked.
    bool EndHasCallsThatWorked() const { return end_ && end_->summary.okCalls; }
    /// The story so far.
    RunStory Story() const;

private:
    void AddPass(const records::PassRecord& pass);
    void AddInterval(const records::IntervalRecord& interval);
    void AddPoint(TimelinePoint point);

    std::optional<records::RunRecord> run_;
    std::optional<BoardFacts> board_;
    std::optional<records::EndRecord> end_;
    FailureKinds kinds_;
    // The passes up to the last interval, and with the failing passes
    // recorded since; the second is whole while the run recorded every
    // failing pass.
    PassCounts counted_;
    PassCounts tail_;
    bool wholeTail_ = true;
    records::CallTimes times_;
    // The times of passes recorded one by one after the last interval, while
    // every pass is: replaced by the next interval's.
    records::CallTimes recentTimes_;
    Batches batches_;
    MachineProbe probe_;
    std::uint64_t timedPasses_ = 0;
    std::uint64_t lastPass_ = 0;
    std::uint64_t lastIntervalPass_ = 0;
    std::uint64_t failedSinceInterval_ = 0;
    TimePoint lastTime_{};
    std::vector<TimelinePoint> timeline_;
    std::vector<records::PassRecord> failingPasses_;
    std::uint64_t failingPassCount_ = 0;
    Histogram frameTimes_;
    // The rates of old reports, whose intervals kept no frame histogram.
    std::optional<FrameRates> oldRates_;
};

/// How much of a report is wanted.
enum class Reading {
    Whole,    ///< everything: for its page
    Figures,  ///< the run's figures and times, without its time-line or passes
};

/// Reads a report's bytes, as source gives them (0 at the end). Throws
/// ReportError on the first thing wrong; a last line cut short (no line
/// end, and no whole record) is left out. For its figures only, the pass and
/// interval records are passed over unread; nothing is given when the
/// report has no end record with the run's times, which only they would
/// make up for.
std::optional<RunStory> ReadReport(const std::function<std::size_t(char*, std::size_t)>& source,
                                   Reading reading = Reading::Whole);

/// Reads a report's figures as quickly as can be, for a history of many:
/// its first records (the run and the board) and its last (the end, its
/// histograms left unread); a report without an end record, or of an
/// earlier version's, is read whole. Throws ReportError as ReadReportFile.
RunStory ReadReportEnds(const std::string& path);

/// Reads the report at a UTF-8 path ("-": standard input). Throws
/// ReportError as above, and with line 0 when the file cannot be read or is
/// not a regular file.
RunStory ReadReportFile(const std::string& path, Reading reading = Reading::Whole);

/// One night of a series: what its report holds, without its histograms.
struct Night {
    std::string path;
    std::string file;  ///< the report's file name
    RunFigures figures;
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

/// Reads the reports at paths, each a report or a folder of them (its
/// *.jsonl, and those of its folders but hidden ones), for a history:
/// each report's first records and its end record only, unless it was cut
/// short. Reports that cannot be read are left out, with why. Each file is
/// read once however often the paths name it, and of reports that hold one
/// run only the one that reaches furthest is kept; countedOnce, if given,
/// learns which.
std::pair<std::vector<Night>, std::vector<LeftOut>> ReadNights(const std::vector<std::string>& paths,
                                                               CountedOnce* countedOnce = nullptr);

}  // namespace runner
