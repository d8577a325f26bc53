// What a run keeps of itself: its figures, pass by pass; the report's
// records as they come; and what its page is made of.
#pragma once

#include "Batches.h"
#include "Options.h"
#include "PassRecorder.h"
#include "ReportReader.h"
#include "ReportWriter.h"
#include "RunClock.h"
#include "Tally.h"

#include <chrono>
#include <optional>
#include <string>

namespace runner {

class Recording {
public:
    Recording(const Options& options, ReportWriter* report, Setup setup, const RunClock& clock = MachineClock());

    /// The run starts: its record.
    void Start();
    /// A board was identified: the first is recorded at once.
    void BoardIdentified(const BoardFacts& board);
    /// A pass ended: it is counted, and recorded whole when every pass is
    /// kept or it is one of the first failing passes of its way (the
    /// others are counted in their interval); gives its way of failing.
    FailureKinds::Way Add(const PassResult& pass);
    /// Closes the interval under way once its time is up at now (the run's
    /// steady clock); probes the machine once kProbeEvery has passed since
    /// the last probe.
    void CloseIntervalIfDue(std::chrono::steady_clock::time_point now);
    /// Closes the interval under way, at the run's end.
    void CloseInterval();

    /// The passes counted so far; their call times are there once their
    /// interval has closed.
    const RunTally& Tally() const { return tally_; }
    const RunClock& Clock() const { return clock_; }
    /// The whole run's figures, with its start, board and the machine's
    /// load; its call times are those of the intervals closed so far.
    RunFigures Figures() const;

    /// Writes the page of the run ended so; the reason when it cannot be.
    std::optional<std::string> WritePage(const RunFigures& figures);
    /// Writes the report's last record.
    void WriteEnd(const RunFigures& figures);
    /// Why the report could not be written, if it could not.
    std::optional<std::string> ReportError() const;

private:
    /// Probes the machine: the run's and the interval's figures take it.
    void Probe();
    /// Writes a record to the report, and hands it to the page's builder
    /// when a page is made (a copy, which a run without one is spared).
    template <typename Kind>
    void Record(const Kind& record)
    {
        if (report_)
            report_->Write(record);
        if (page_)
            page_->Add(records::Record(record));
    }

    const Options& options_;
    ReportWriter* report_;
    const RunClock& clock_;
    std::optional<ReportBuilder> page_;
    RunTally tally_;
    Batches batches_;
    Setup setup_;
    TimePoint start_{};
    std::optional<CpuTimes> startCpu_;
    std::optional<BoardFacts> board_;
    records::IntervalRecord interval_;
    MachineProbe probe_;
    MachineProbe intervalProbe_;
    std::chrono::steady_clock::time_point nextProbe_{};
    std::chrono::steady_clock::time_point intervalEnd_{};
};

}  // namespace runner
