// What a run keeps of itself: its figures, pass by pass; the report's
// records as they come; and what its page is made of.
#pragma once

#include "Options.h"
#include "PassRecorder.h"
#include "ReportReader.h"
#include "ReportWriter.h"
#include "Tally.h"

#include <chrono>
#include <optional>
#include <string>

namespace runner {

class Recording {
public:
    Recording(const Options& options, ReportWriter* report, Setup setup);

    /// The run starts: its record.
    void Start(TimePoint start);
    /// A board was identified: the first is recorded at once.
    void BoardIdentified(const BoardFacts& board);
    /// A pass ended: it is counted, and (when it failed, or every pass is
    /// kept) recorded.
    void Add(const PassResult& pass);
    /// Closes the interval under way once its time is up.
    void CloseIntervalIfDue();
    /// Closes the interval under way, at the run's end.
    void CloseInterval();

    const RunTally& Tally() const { return tally_; }
    /// The whole run's figures so far, with its start and board.
    RunFigures Figures() const;

    /// Writes the page of the run ended so; the reason when it cannot be.
    std::optional<std::string> WritePage(const RunFigures& figures);
    /// Writes the report's last record.
    void WriteEnd(const RunFigures& figures);
    /// Why the report could not be written, if it could not.
    std::optional<std::string> ReportError() const;

private:
    void Record(const records::Record& record, const records::Json& json);

    const Options& options_;
    ReportWriter* report_;
    std::optional<ReportBuilder> page_;
    RunTally tally_;
    Setup setup_;
    TimePoint start_{};
    std::optional<BoardFacts> board_;
    records::IntervalRecord interval_;
    std::chrono::steady_clock::time_point intervalEnd_{};
};

/// A time as the report keeps it: to the millisecond.
TimePoint Now();

}  // namespace runner
