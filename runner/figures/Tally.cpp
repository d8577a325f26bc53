/*
 * Turns passes, taken one at a time or an interval at a time, into a run's counts, failures by
 * kind, longest OK run and call times. RunTally sorts a pass's failures into kinds, hands them to
 * PassCounts and keeps the times beside it. IntervalRecord gathers the same facts for a stretch of
 * passes, which PassCounts::CountInterval later joins to the passes before it. PassCounts needs
 * its passes and intervals in ascending order, because it takes a gap in the numbers for passes
 * that went well.
 */
#include "Tally.h"

#include "FrameRate.h"
#include "RecordFields.h"

#include "Wording.h"

#include <algorithm>

namespace runner {

void PassCounts::Longest()
{
    // Strictly longer, so of two runs of equal length the earlier one stays.
    if (current_.passes > longest_.passes)
        longest_ = current_;
}

// Extends the run under way by the passes not counted yet: with 10 counted, a call for 15 adds 5,
// and a new run would start at pass 11. A number already counted changes nothing.
void PassCounts::CountOkPassesUpTo(std::uint64_t number)
{
    if (number <= passes_)
        return;
    if (current_.passes == 0)
        current_.firstPass = passes_ + 1;
    current_.passes += number - passes_;
    passes_ = number;
    Longest();
}

void PassCounts::CountKind(const Failure& kind, std::uint64_t times, std::uint64_t first, std::uint64_t last)
{
    auto counted = std::find_if(failures_.begin(), failures_.end(), [&](const FailureKind& k) { return k.failure == kind; });
    if (counted == failures_.end())
        counted = failures_.insert(failures_.end(), FailureKind{kind, 0, first, last});
    // A new kind was inserted with a count of 0, so new and known kinds both get their times here.
    // Its first pass stays as inserted, which is right only while calls come in pass order.
    counted->times += times;
    counted->lastPass = last;
}

void PassCounts::CountPass(std::uint64_t number, const std::vector<Failure>& kinds)
{
    // An empty list is the sole sign of an OK pass here, so a failed pass must arrive with at
    // least one kind.
    if (kinds.empty()) {
        CountOkPassesUpTo(number);
        return;
    }
    // Pass numbers start at 1: the counters are unsigned, and 0 would wrap round to the largest
    // number.
    CountOkPassesUpTo(number - 1);
    passes_ = std::max(passes_, number);
    ++failed_;
    // The run that this failure ends is already in longest_ if it was the longest, since
    // CountOkPassesUpTo compares after each extension.
    current_ = {};
    for (const Failure& kind : kinds)
        CountKind(kind, 1, number, number);
}

// Joins an interval to what came before without seeing its single passes. Take passes 101 to 200
// with the first failure in 131 and the last in 180: ok.first is 30, so the run under way grows up
// to pass 130; ok.last is 20, so a new run of 20 starts at 200 - 20 + 1 = 181 and may go on into
// the next interval.
void PassCounts::CountInterval(const records::IntervalRecord& interval, FailureKinds& kinds)
{
    const auto& ok = interval.okRuns;
    if (interval.failed == 0) {
        CountOkPassesUpTo(interval.lastPass);
        return;
    }
    // In the order the passes came: the run under way goes on up to the
    // first failing pass, then the longest between, then the one at its end.
    CountOkPassesUpTo(interval.firstPass - 1 + ok.first);
    if (ok.longest && ok.longest->passes > longest_.passes)
        longest_ = *ok.longest;
    // Replaced rather than extended, since a failing pass lies between the old run and this one.
    // With ok.last at 0 the interval ended in a failure and no run is under way.
    current_ = ok.last > 0 ? OkRun{ok.last, interval.lastPass - ok.last + 1} : OkRun{};
    Longest();
    // Set directly: the passes after the first failure did not go through CountOkPassesUpTo, and
    // the next interval counts on from here.
    passes_ = interval.lastPass;
    failed_ += interval.failed;
    // Kinds the writer kept apart are kept apart here too (they are met in
    // the same order); should two be one here, a report of a version that
    // kept more, their passes are at most the interval's failing ones.
    std::vector<FailureKind> here;
    for (const FailureKind& k : *interval.failuresByKind) {
        const Failure kind = kinds.KindOf(k.failure);
        auto same = std::find_if(here.begin(), here.end(), [&](const FailureKind& h) { return h.failure == kind; });
        if (same == here.end()) {
            here.push_back(FailureKind{kind, k.times, k.firstPass, k.lastPass});
            continue;
        }
        // One pass may have failed in both kinds, so the sum can count it twice. Kinds met 6 and 5
        // times in 8 failing passes give 8, not 11.
        same->times = std::min(same->times + k.times, interval.failed);
        same->firstPass = std::min(same->firstPass, k.firstPass);
        same->lastPass = std::max(same->lastPass, k.lastPass);
    }
    for (const FailureKind& k : here)
        CountKind(k.failure, k.times, k.firstPass, k.lastPass);
}

void PassCounts::FillIn(RunFigures& f) const
{
    f.passes = passes_;
    f.failed = failed_;
    f.ok = passes_ - failed_;
    f.failures = failures_;
    f.longestOkRun.reset();
    if (longest_.passes > 0)
        f.longestOkRun = longest_;
}

FailureKinds::Way RunTally::AddPass(const records::PassRecord& pass)
{
    const FailureKinds::Way way = CountPass(pass);
    times_.Add(pass);
    return way;
}

FailureKinds::Way RunTally::CountPass(const records::PassRecord& pass)
{
    // Only a failed pass is sorted into kinds; the empty way of an OK pass is what PassCounts
    // reads as success.
    const FailureKinds::Way way = pass.Failed() ? kinds_.WayOf(pass.failures) : FailureKinds::Way{};
    counts_.CountPass(pass.number, way.kinds);
    return way;
}

RunFigures RunTally::Figures() const
{
    RunFigures f;
    counts_.FillIn(f);
    FillInTimes(f, times_);
    return f;
}

std::optional<Failure> FailureOfEnding(const Ending& ending)
{
    if (ending.by != EndedBy::LibraryHung && ending.by != EndedBy::LibraryCrashed)
        return std::nullopt;
    // A crash on the library's own thread takes precedence over a call that happened to be under
    // way.
    const std::string step = ending.CrashedOnLibraryThread() || !ending.call ? std::string(kLibraryThreadStep)
                                                                             : std::string(tresko::Name(*ending.call));
    return Failure{step, 0, EndingFailureText(ending)};
}

void CountEndingPass(RunFigures& f)
{
    // Once the pass is counted, f.passes reaches the ending's pass, so a second call changes
    // nothing.
    if (!f.ending || f.cutShort || f.passes >= f.ending->pass)
        return;
    const auto failure = FailureOfEnding(*f.ending);
    if (!failure)
        return;
    const std::uint64_t pass = f.ending->pass;
    // With 49 passes of which 2 failed and a crash in pass 50, this gives 50 passes, 3 failed and
    // still 47 OK.
    f.passes = pass;
    ++f.failed;
    f.ok = f.passes - f.failed;
    // The kinds stay within the most kept apart, as the run's own would.
    const auto same = [&](const Failure& kind) {
        return std::find_if(f.failures.begin(), f.failures.end(), [&](const FailureKind& k) { return k.failure == kind; });
    };
    auto counted = same(*failure);
    if (counted == f.failures.end()) {
        const auto apart = std::count_if(f.failures.begin(), f.failures.end(),
                                         [](const FailureKind& k) { return !(k.failure == OtherKinds()); });
        // The last place is left for OtherKinds(): a new kind gets its own entry only if one more
        // place would still remain after it. Otherwise the failure goes into the shared entry,
        // which is looked up again because it may exist already.
        const Failure kind = static_cast<std::size_t>(apart) + 1 < kMostFailureKinds ? *failure : OtherKinds();
        counted = same(kind);
        if (counted == f.failures.end())
            counted = f.failures.insert(f.failures.end(), FailureKind{kind, 0, pass, pass});
    }
    ++counted->times;
    counted->lastPass = pass;
}

void FillInTimes(RunFigures& f, const records::CallTimes& times)
{
    for (const tresko::Function function : tresko::kFunctions) {
        const Histogram& h = times.Of(function);
        // A call without times leaves its entry in f.calls as it was, so that no statistics are
        // made of an empty histogram.
        if (h.Count() == 0)
            continue;
        f.calls[tresko::Index(function)] = records::StatsOf(h);
        // One bound serves all calls, so it has to be the widest of theirs.
        f.quantileBound = std::max(f.quantileBound, h.QuantileBound());
    }
    // The frames' bound is never above the frame call's, which holds them.
    f.frameRates = times.FrameRatesOfGoodFrames();
    f.configureNonZero = times.configureNonZero;
}

}  // namespace runner

// The records' own counting, as the tally counts: a pass's times into an
// interval's, an interval's into a run's.
namespace runner::records {

using tresko::Function;

std::optional<std::chrono::nanoseconds> PassRecord::GoodFrameTime() const
{
    const auto& frame = Call(Function::DIO_StreamFrame);
    // A frame time that is not positive is left out, as FrameRatesOfGoodFrames could make no
    // meaningful rate of it.
    if (!frame || frame->result != 0 || frame->time.count() <= 0)
        return std::nullopt;
    return frame->time;
}

// Zero means success for most calls. ResolveDeviceIndex returns an index instead, so 0 is a valid
// answer and only values from TRESKO_MAX_DEVICES up are failures; the result of DIO_ConfigureEx is
// not judged at all.
bool CallFailed(Function call, std::uint32_t result)
{
    switch (call) {
    case Function::ResolveDeviceIndex:
        return result >= TRESKO_MAX_DEVICES;
    case Function::DIO_ConfigureEx:
        return false;
    case Function::QueryDeviceInfo:
    case Function::DIO_StreamSetClocks:
    case Function::DIO_StreamOpen:
    case Function::DIO_StreamFrame:
    case Function::DIO_StreamClose:
        break;
    }
    return result != 0;
}

void CallTimes::Add(const PassRecord& pass)
{
    AddApart(pass);
    for (const Function function : tresko::kFunctions) {
        if (const auto& call = pass.Call(function))
            calls[tresko::Index(function)].Add(static_cast<std::uint64_t>(call->time.count()));
    }
}

// Files each time under ok or failed but leaves calls untouched, which saves one histogram update
// per call. JoinApart must run before calls is read.
void CallTimes::AddApart(const PassRecord& pass)
{
    for (const Function function : tresko::kFunctions) {
        if (const auto& call = pass.Call(function)) {
            const std::size_t i = tresko::Index(function);
            (CallFailed(function, call->result) ? failed : ok)[i].Add(static_cast<std::uint64_t>(call->time.count()));
        }
    }
    // Counted only while the count is known; an unset one stays unset rather than starting from 0
    // partway.
    if (const auto& configure = pass.Call(Function::DIO_ConfigureEx); configure && configure->result != 0 &&
                                                                        configureNonZero)
        ++*configureNonZero;
    if (const auto frame = pass.GoodFrameTime())
        goodFrames.Add(static_cast<std::uint64_t>(frame->count()));
}

// Rebuilds calls from its two halves. Clearing first makes it repeatable, but also drops times
// that are in calls and in neither half.
void CallTimes::JoinApart()
{
    for (std::size_t i = 0; i < calls.size(); ++i) {
        calls[i].Clear();
        calls[i].Merge(ok[i]);
        calls[i].Merge(failed[i]);
    }
}

void CallTimes::Merge(const CallTimes& other)
{
    for (std::size_t i = 0; i < calls.size(); ++i) {
        calls[i].Merge(other.calls[i]);
        ok[i].Merge(other.ok[i]);
        failed[i].Merge(other.failed[i]);
    }
    goodFrames.Merge(other.goodFrames);
    failedApart = failedApart && other.failedApart;
    // A sum with an unknown part is unknown: 3 merged with an unset count gives an unset count,
    // not 3.
    configureNonZero = configureNonZero && other.configureNonZero
                           ? std::optional(*configureNonZero + *other.configureNonZero)
                           : std::nullopt;
}

void CallTimes::Clear()
{
    for (auto* histograms : {&calls, &ok, &failed}) {
        for (Histogram& h : *histograms)
            h.Clear();
    }
    goodFrames.Clear();
    failedApart = true;
    configureNonZero = 0;
}

CallStats StatsOf(const Histogram& h)
{
    const std::optional<double> stddev = h.StdDev();
    // Filled by position, with the median before the mean and the maximum before the 99th
    // percentile; the order must match the fields of CallStats.
    return {h.Count(), MsOf(h.Min()), MsOf(h.Quantile(kMedian.q)), MsOf(h.Mean()),
            MsOf(h.Max()), MsOf(h.Quantile(kP99.q)), stddev ? std::optional(MsOf(*stddev)) : std::nullopt};
}

std::optional<FrameRates> CallTimes::FrameRatesOfGoodFrames() const
{
    if (goodFrames.Count() == 0)
        return std::nullopt;
    // The fastest frame has the highest rate.
    const auto rate = [](std::uint64_t ns) { return FrameMegabytesPerSecond(std::chrono::nanoseconds(ns)); };
    // Rates run opposite to times, so the longest time comes first and gives the lowest rate.
    return FrameRates{rate(goodFrames.Max()), rate(goodFrames.Quantile(kMedian.q)), rate(goodFrames.Min())};
}

void IntervalRecord::Add(const PassRecord& pass, const std::vector<Failure>& kinds)
{
    Count(pass, kinds);
    times.Add(pass);
}

// Splits the OK passes into the run before the first failure, the longest between two failures,
// and the run since the last one. With failures in passes 4 and 8 of 1 to 10, first is 3, longest
// is 3 passes from pass 5, and last is 2. The outer two are kept apart because they may continue
// in the neighbouring intervals.
void IntervalRecord::Count(const PassRecord& pass, const std::vector<Failure>& kinds)
{
    if (passes++ == 0)
        firstPass = pass.number;
    lastPass = pass.number;
    if (!pass.Failed()) {
        ++(failed == 0 ? okRuns.first : okRuns.last);
        return;
    }
    // The OK passes since the failing one before, if there was one.
    if (failed > 0 && okRuns.last > 0 && (!okRuns.longest || okRuns.last > okRuns.longest->passes))
        okRuns.longest = OkRun{okRuns.last, pass.number - okRuns.last};
    okRuns.last = 0;
    ++failed;
    // Each failure counts towards its step, so a pass can add more than one to a step, while a
    // kind counts once for each time it is listed in kinds.
    for (const Failure& failure : pass.failures)
        ++failuresByStep[failure.step];
    for (const Failure& kind : kinds) {
        auto counted = std::find_if(failuresByKind->begin(), failuresByKind->end(),
                                    [&](const FailureKind& k) { return k.failure == kind; });
        if (counted == failuresByKind->end())
            counted = failuresByKind->insert(failuresByKind->end(), FailureKind{kind, 0, pass.number, pass.number});
        ++counted->times;
        counted->lastPass = pass.number;
    }
}

void IntervalRecord::Restart(TimePoint next)
{
    start = next;
    end = next;
    firstPass = lastPass = passes = failed = 0;
    failuresByStep.clear();
    // Left set but empty, because Count and CountInterval read through it without asking whether
    // it is there.
    if (failuresByKind)
        failuresByKind->clear();
    else
        failuresByKind.emplace();
    okRuns = {};
    times.Clear();
    oldFrameRates.reset();
    probe.reset();
}

}  // namespace runner::records
