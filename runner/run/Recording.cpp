/*
 * Gathers a run's figures and passes its records on to the report and the page. Start must come
 * first, as it sets the times that the interval and the load are measured from; Add then counts
 * passes into the tally, the interval and the batches. Closing an interval moves its call times
 * into the tally, so Figures has them all only after the last CloseInterval. It takes no lock of
 * its own, so callers on several threads must hold one.
 */
#include "Recording.h"

#include "HtmlPage.h"
#include "Probe.h"

#include <algorithm>

namespace runner {

namespace {

class Machine final : public RunClock {
public:
    Steady SteadyNow() const override { return std::chrono::steady_clock::now(); }
    TimePoint Now() const override
    {
        return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    }
    std::optional<CpuTimes> Cpu() const override { return ReadCpuTimes(); }
    ProbeTimes Probe() const override { return RunProbe(); }
};

}  // namespace

const RunClock& MachineClock()
{
    static const Machine machine;
    return machine;
}

// options, report and clock are kept by reference or pointer and must outlive the recording.
Recording::Recording(const Options& options, ReportWriter* report, Setup setup, const RunClock& clock)
    : options_(options), report_(report), clock_(clock), setup_(std::move(setup))
{
    if (options.htmlPath)
        page_.emplace();
}

void Recording::Start()
{
    start_ = clock_.Now();
    startCpu_ = clock_.Cpu();
    interval_.Restart(start_);
    intervalEnd_ = clock_.SteadyNow() + options_.interval;
    const records::RunRecord run{"stream-test", start_, options_, setup_};
    Record(run);
}

void Recording::BoardIdentified(const BoardFacts& board)
{
    if (board_)
        return;
    board_ = board;
    Record(*board_);
}

FailureKinds::Way Recording::Add(const PassResult& pass)
{
    // Each call's time goes once into the interval's ok or failed calls;
    // the interval's every call, and the whole run's times, take them as
    // it closes.
    const FailureKinds::Way way = tally_.CountPass(pass.record);
    interval_.Count(pass.record, way.kinds);
    interval_.times.AddApart(pass.record);
    batches_.AddPass(pass.record);
    if (options_.allPasses) {
        Record(pass.record);
    } else if (pass.record.Failed() && way.number < kMostWays && way.nth <= kKeptPerWay) {
        // The pass whose nth equals kKeptPerWay is the last of its way to be written singly. It
        // goes out as a copy with laterOfItsWayCounted set, which tells a reader that later ones
        // appear only in the interval counts; the caller's record stays unmarked.
        if (way.nth < kKeptPerWay) {
            Record(pass.record);
        } else {
            records::PassRecord last = pass.record;
            last.laterOfItsWayCounted = true;
            Record(last);
        }
    }
    return way;
}

void Recording::CloseIntervalIfDue(std::chrono::steady_clock::time_point now)
{
    // Closing an interval that holds passes probes too, so a separate probe is due only when the
    // interval stays open.
    if (now >= intervalEnd_)
        CloseInterval();
    else if (now >= nextProbe_)
        Probe();
}

void Recording::Probe()
{
    const ProbeTimes probe = clock_.Probe();
    probe_.Add(probe);
    intervalProbe_.Add(probe);
    nextProbe_ = clock_.SteadyNow() + kProbeEvery;
}

void Recording::CloseInterval()
{
    // Joins the times that Add kept apart, before the interval is recorded and before the tally
    // takes them.
    interval_.times.JoinApart();
    const TimePoint now = clock_.Now();
    // An interval without passes leaves no record, but is still restarted below.
    if (interval_.passes > 0) {
        Probe();
        interval_.end = now;
        interval_.probe = ProbeTimes{intervalProbe_.WorkMs(), intervalProbe_.WakeLateMs()};
        Record(interval_);
    }
    // Must come before Restart, which begins the next interval's times.
    tally_.AddTimes(interval_.times);
    intervalProbe_ = {};
    interval_.Restart(now);
    intervalEnd_ = clock_.SteadyNow() + options_.interval;
    nextProbe_ = clock_.SteadyNow() + kProbeEvery;
}

RunFigures Recording::Figures() const
{
    RunFigures figures = tally_.Figures();
    figures.start = start_;
    figures.setup = setup_;
    figures.board = board_;
    figures.okCalls = batches_.Figures(tally_.Times());
    if (probe_.probes > 0)
        figures.probe = probe_;
    const std::optional<CpuTimes> now = clock_.Cpu();
    // The load needs a reading at both ends and a total that grew, or it would divide by zero.
    // Busy time up by 6 while the total rose by 8 gives 0.75.
    if (startCpu_ && now && now->total > startCpu_->total) {
        figures.load = MachineLoad{std::clamp((now->busy - startCpu_->busy) / (now->total - startCpu_->total), 0.0, 1.0),
                                   now->own - startCpu_->own};
    }
    return figures;
}

std::optional<std::string> Recording::WritePage(const RunFigures& figures)
{
    if (!page_)
        return std::nullopt;
    // The end record goes into a copy of the builder, so the page can be written again with
    // another exit status without holding two ends. figures.ending must be set.
    ReportBuilder page = *page_;
    page.Add(records::EndRecord{*figures.ending, figures, tally_.Times()});
    std::string error;
    if (!WriteOutput(*options_.htmlPath, RenderPage(page.Story()), error))
        return error;
    return std::nullopt;
}

void Recording::WriteEnd(const RunFigures& figures)
{
    if (report_)
        report_->Write(records::EndOfRun{*figures.ending, figures, tally_.Times()});
}

std::optional<std::string> Recording::ReportError() const
{
    return report_ ? report_->Error() : std::nullopt;
}

}  // namespace runner
