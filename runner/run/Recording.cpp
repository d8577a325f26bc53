#include "Recording.h"

#include "HtmlPage.h"

namespace runner {

TimePoint Now()
{
    return std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
}

Recording::Recording(const Options& options, ReportWriter* report, Setup setup)
    : options_(options), report_(report), setup_(std::move(setup))
{
    if (options.htmlPath)
        page_.emplace();
}

void Recording::Record(const records::Record& record, const records::Json& json)
{
    if (report_)
        report_->Write(json);
    if (page_)
        page_->Add(record);
}

void Recording::Start(TimePoint start)
{
    start_ = start;
    interval_.Restart(start);
    intervalEnd_ = std::chrono::steady_clock::now() + options_.interval;
    const records::RunRecord run{"stream-test", start, options_, setup_};
    Record(run, records::ToJson(run));
}

void Recording::BoardIdentified(const BoardFacts& board)
{
    if (board_)
        return;
    board_ = board;
    Record(*board_, records::ToJson(*board_));
}

void Recording::Add(const PassResult& pass)
{
    tally_.AddPass(pass.record);
    interval_.Add(pass.record);
    if (pass.record.Failed() || options_.allPasses)
        Record(pass.record, records::ToJson(pass.record));
}

void Recording::CloseIntervalIfDue()
{
    if (std::chrono::steady_clock::now() >= intervalEnd_)
        CloseInterval();
}

void Recording::CloseInterval()
{
    const TimePoint now = Now();
    if (interval_.passes > 0) {
        interval_.end = now;
        Record(interval_, records::ToJson(interval_));
    }
    interval_.Restart(now);
    intervalEnd_ = std::chrono::steady_clock::now() + options_.interval;
}

RunFigures Recording::Figures() const
{
    RunFigures figures = tally_.Figures();
    figures.start = start_;
    figures.setup = setup_;
    figures.board = board_;
    return figures;
}

std::optional<std::string> Recording::WritePage(const RunFigures& figures)
{
    if (!page_)
        return std::nullopt;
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
        report_->Write(records::ToJson(records::EndRecord{*figures.ending, figures, tally_.Times()}));
}

std::optional<std::string> Recording::ReportError() const
{
    return report_ ? report_->Error() : std::nullopt;
}

}  // namespace runner
