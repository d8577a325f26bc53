/*
 * Reads a report back and gathers what it says about the run. Read parses it line by line and
 * hands each record to Add, which stores it or, for failing passes and intervals, folds it into
 * running totals. Summary takes the end record's figures or, without them, rebuilds what it can
 * from those totals. Pass and interval records are expected in the order of the run, since gaps
 * between failures are measured from the failure before and the last interval is taken as the
 * latest.
 */
#include "RunView.h"

#include "TimeText.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

namespace runner {

namespace {

using records::Json;

std::optional<std::size_t> FunctionIndex(const std::string& name)
{
    for (const tresko::Function function : tresko::kFunctions) {
        if (tresko::Name(function) == name)
            return tresko::Index(function);
    }
    return std::nullopt;
}

// A missing or unreadable time becomes the clock's epoch rather than an error.
std::chrono::system_clock::time_point TimeOf(const Json& record, const char* key)
{
    const auto text = record.value(key, std::string());
    return ParseUtcTime(text).value_or(std::chrono::system_clock::time_point{});
}

// The middle of a histogram bin: a bin is a sixteenth of the power of two
// it lies in wide, one nanosecond below 16.
double BinMiddleMs(std::uint64_t low)
{
    // A bin starting at 992 ns has bit width 10, so it is 1 << 5 = 32 ns wide and its middle is
    // 1008 ns. Below 16 the shift count would be negative, hence the separate case.
    const double width = low < 16 ? 1.0 : static_cast<double>(std::uint64_t{1} << (std::bit_width(low) - 1 - 4));
    return (static_cast<double>(low) + width / 2.0) / 1e6;
}

// The q-quantile of binned values by nearest rank, as the middle of its bin.
double QuantileMs(const std::map<std::uint64_t, std::uint64_t>& bins, std::uint64_t count, double q)
{
    if (count == 0 || bins.empty())
        return 0.0;
    // Of 10 values the median is rank 5 and the 0.99 quantile rank ceil(9.9) = 10. The walk below
    // relies on the map's ascending order to reach that rank.
    const auto rank = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(q * static_cast<double>(count))));
    std::uint64_t seen = 0;
    for (const auto& [low, n] : bins) {
        seen += n;
        if (seen >= rank)
            return BinMiddleMs(low);
    }
    // Reached when the bins hold fewer values than count says; the highest bin then answers.
    return BinMiddleMs(bins.rbegin()->first);
}

}  // namespace

void RunView::Add(const Json& record)
{
    const std::string type = record.value("type", std::string());
    if (type == "run")
        run_ = record;
    else if (type == "board")
        board_ = record;
    else if (type == "pass")
        AddPass(record);
    else if (type == "interval")
        AddInterval(record);
    else if (type == "end")
        end_ = record;
}

void RunView::AddPass(const Json& record)
{
    const std::string outcome = record.value("outcome", std::string());
    // Passes that went well are counted from the interval records instead.
    if (outcome == "ok")
        return;
    const std::uint64_t number = record.value("pass", std::uint64_t{0});
    ++failingPassCount_;

    // After a failure at pass 3, one at pass 10 leaves a gap of 6 passes starting at 4. The first
    // test keeps the unsigned subtraction from wrapping when a number repeats or goes back; of
    // equal gaps the earliest stays.
    if (number > lastFailingPass_ + 1 && number - lastFailingPass_ - 1 > longestGap_) {
        longestGap_ = number - lastFailingPass_ - 1;
        longestGapFirst_ = lastFailingPass_ + 1;
    }
    lastFailingPass_ = std::max(lastFailingPass_, number);

    FailingPass pass;
    pass.number = number;
    pass.start = record.value("start", std::string());
    pass.outcome = outcome;
    for (const Json& failure : records::Member(record, "failures")) {
        const std::string step = failure.value("step", std::string());
        const std::string text = failure.value("text", std::string());
        pass.failures.push_back(step + ": " + text);
        auto kind = std::find_if(failureKinds_.begin(), failureKinds_.end(),
                                 [&](const FailureKind& k) { return k.step == step && k.text == text; });
        // A new kind starts at 0 times, because the increment below counts it like a known one.
        if (kind == failureKinds_.end())
            kind = failureKinds_.insert(failureKinds_.end(), FailureKind{step, text, 0, number, number});
        ++kind->times;
        kind->lastPass = number;
    }
    // Only the first kPassesShown failing passes are kept with their logs, which bounds the memory
    // used; the counts, gaps and kinds above cover the later ones too.
    if (failingPasses_.size() < kPassesShown) {
        for (const Json& line : records::Member(record, "log"))
            pass.log.push_back(line.get<std::string>());
        failingPasses_.push_back(std::move(pass));
    }
}

void RunView::AddInterval(const Json& record)
{
    IntervalPoint point;
    point.start = TimeOf(record, "start");
    point.end = TimeOf(record, "end");
    point.firstPass = record.value("first_pass", std::uint64_t{0});
    point.lastPass = record.value("last_pass", std::uint64_t{0});
    point.passes = record.value("passes", std::uint64_t{0});
    point.failed = record.value("failed", std::uint64_t{0});
    for (const auto& [step, times] : records::Member(record, "failures_by_step").items())
        point.failuresByStep[step] = times.get<std::uint64_t>();
    for (const auto& [name, call] : records::Member(record, "calls").items()) {
        const auto index = FunctionIndex(name);
        if (!index)
            continue;
        point.calls[*index] = std::pair{call.value("median_ms", 0.0), call.value("p99_ms", 0.0)};
        CallTotal& total = callTotals_[*index];
        const auto calls = call.value("calls", std::uint64_t{0});
        const double minMs = call.value("min_ms", 0.0);
        const double maxMs = call.value("max_ms", 0.0);
        // Needs the call count from before this interval, so the count is added afterwards. The
        // first interval's minimum is taken as it is.
        total.minMs = total.calls == 0 ? minMs : std::min(total.minMs, minMs);
        total.maxMs = std::max(total.maxMs, maxMs);
        // Weighted by calls: 10 calls at 2 ms and 30 at 4 ms sum to 140 ms, a mean of 3.5 ms and
        // not 3.
        total.sumMs += call.value("mean_ms", 0.0) * static_cast<double>(calls);
        total.calls += calls;
        for (const Json& bin : records::Member(call, "histogram_ns"))
            histograms_[*index][bin.at(0).get<std::uint64_t>()] += bin.at(1).get<std::uint64_t>();
    }
    // Not an object when the interval had no good frame. Only the extremes are merged, since
    // medians of intervals do not give the median of the run.
    if (const Json rates = record.value("frame_mb_per_s", Json()); rates.is_object()) {
        const double low = rates.value("min", 0.0);
        const double high = rates.value("max", 0.0);
        rateMin_ = rateMin_ ? std::min(*rateMin_, low) : low;
        rateMax_ = rateMax_ ? std::max(*rateMax_, high) : high;
    }
    intervals_.push_back(std::move(point));
}

const std::map<std::uint64_t, std::uint64_t>& RunView::FrameHistogram() const
{
    return histograms_[tresko::Index(tresko::Function::DIO_StreamFrame)];
}

RunSummary RunView::Summary() const
{
    RunSummary s;
    // The end record's summary is used alone; nothing from the running totals is mixed in.
    if (end_ && end_->contains("summary")) {
        const Json& summary = end_->at("summary");
        s.fromEnd = true;
        s.passes = summary.value("passes", std::uint64_t{0});
        s.ok = summary.value("ok", std::uint64_t{0});
        s.failed = summary.value("failed", std::uint64_t{0});
        for (const Json& f : records::Member(summary, "failures")) {
            s.failures.push_back({f.value("step", std::string()), f.value("text", std::string()),
                                  f.value("times", std::uint64_t{0}), f.value("first_pass", std::uint64_t{0}),
                                  f.value("last_pass", std::uint64_t{0})});
        }
        for (const auto& [name, call] : records::Member(summary, "calls").items()) {
            if (const auto index = FunctionIndex(name)) {
                s.calls[*index] = CallStats{call.value("calls", std::uint64_t{0}), call.value("min_ms", 0.0),
                                            call.value("median_ms", 0.0),          call.value("mean_ms", 0.0),
                                            call.value("max_ms", 0.0),             call.value("p99_ms", 0.0),
                                            call.value("stddev_ms", 0.0)};
            }
        }
        if (const Json rates = summary.value("frame_mb_per_s", Json()); rates.is_object()) {
            s.rateMin = rates.value("min", 0.0);
            s.rateMedian = rates.value("median", 0.0);
            s.rateMax = rates.value("max", 0.0);
        }
        if (const Json run = summary.value("longest_ok_run", Json()); run.is_object()) {
            s.longestOkRun = run.value("passes", std::uint64_t{0});
            s.longestOkRunFirst = run.value("first_pass", std::uint64_t{0});
        }
        return s;
    }

    // Cut short: what the intervals and the failing passes recorded so far
    // tell.
    for (const IntervalPoint& point : intervals_) {
        // Only passes inside a written interval count here, while the failure kinds come from the
        // pass records and may reach further.
        s.passes += point.passes;
        s.failed += point.failed;
    }
    // The smaller of the two is subtracted, so the unsigned result cannot wrap below 0.
    s.ok = s.passes - std::min(s.failed, s.passes);
    s.failures = failureKinds_;
    for (const tresko::Function function : tresko::kFunctions) {
        const std::size_t i = tresko::Index(function);
        const CallTotal& total = callTotals_[i];
        if (total.calls == 0)
            continue;
        CallStats stats;
        stats.calls = total.calls;
        stats.minMs = total.minMs;
        stats.maxMs = total.maxMs;
        stats.meanMs = total.sumMs / static_cast<double>(total.calls);
        // Quantiles are middles of merged bins and so approximate, while the minimum and maximum
        // come straight from the records. The standard deviation is not set, as intervals do not
        // carry it.
        stats.medianMs = QuantileMs(histograms_[i], total.calls, 0.5);
        stats.p99Ms = QuantileMs(histograms_[i], total.calls, 0.99);
        s.calls[i] = stats;
    }
    s.rateMin = rateMin_;
    s.rateMax = rateMax_;
    const std::uint64_t lastPass = intervals_.empty() ? 0 : intervals_.back().lastPass;
    std::uint64_t longest = longestGap_, first = longestGapFirst_;
    // No later failure closes the last stretch, so AddPass has not measured it. With the last
    // failure at pass 10 and the last interval ending at 25, it is 15 passes long and starts at
    // 11. The first test skips it when a failure lies at or past the last interval's end.
    if (lastPass > lastFailingPass_ && lastPass - lastFailingPass_ > longest) {
        longest = lastPass - lastFailingPass_;
        first = lastFailingPass_ + 1;
    }
    if (longest > 0) {
        s.longestOkRun = longest;
        s.longestOkRunFirst = first;
    }
    return s;
}

RunView RunView::Read(std::istream& report)
{
    RunView view;
    std::string line;
    std::size_t number = 0;
    std::optional<std::string> pending;  // a line that did not parse, unless it is the last
    while (std::getline(report, line)) {
        ++number;
        // getline strips only the newline, so a file with CRLF line ends still has the carriage
        // return.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        // Another non-empty line shows that the bad one was not just a cut-off end, so the report
        // is refused with the bad line's number.
        if (pending)
            throw std::runtime_error(*pending);
        Json record;
        try {
            record = Json::parse(line);
        } catch (const Json::parse_error&) {
            pending = "line " + std::to_string(number) + " is not a JSON record";
            continue;
        }
        if (number == 1 && (record.value("type", std::string()) != "run" ||
                            record.value("program", std::string()) != "stream-test"))
            throw std::runtime_error("it is not a stream-test report");
        view.Add(record);
    }
    // Also catches an empty file and one whose only line was cut short.
    if (number == 0 || view.run_.empty())
        throw std::runtime_error("it is not a stream-test report");
    return view;
}

}  // namespace runner
