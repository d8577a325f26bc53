/*
 * Builds the report's records as JSON objects and turns a record into a line of text. Run, Board,
 * Pass, Interval and End each put "type" first and the other members in a fixed order, with small
 * helpers for units, rates, histograms and failures. Times are converted to the unit the key's
 * ending names, such as _ms, _s or _ns. RunView looks up many of these keys by name, so a key
 * renamed here must be renamed there too.
 */
#include "ReportRecords.h"

#include "FrameRate.h"
#include "Text.h"
#include "TimeText.h"

#include <cinttypes>
#include <cstdio>

#ifndef STREAMTEST_VERSION
#define STREAMTEST_VERSION "unknown"
#endif

namespace runner {

const char* EndedByText(EndedBy by)
{
    switch (by) {
    case EndedBy::Completed:
        return "completed";
    case EndedBy::Interrupted:
        return "interrupted";
    case EndedBy::Terminated:
        return "terminated";
    case EndedBy::FailFast:
        return "fail-fast";
    case EndedBy::FirstPassEndedEarly:
        return "first-pass-ended-early";
    case EndedBy::LibraryHung:
        return "library-hung";
    case EndedBy::LibraryCrashed:
        return "library-crashed";
    }
    // Reached only for a value outside the enumerators.
    return "completed";
}

namespace records {

namespace {

using tresko::Function;

double Ms(std::uint64_t nanoseconds)
{
    return static_cast<double>(nanoseconds) / 1e6;
}

// Keeps fractions of a nanosecond, which the integer overload would cut off.
double Ms(double nanoseconds)
{
    return nanoseconds / 1e6;
}

// The result may have a fraction: 2500 ms gives 2.5.
double Seconds(std::chrono::milliseconds time)
{
    return static_cast<double>(time.count()) / 1e3;
}

// As text the value stays exact even in JSON readers that hold numbers as doubles, which are exact
// only up to 2^53. The longest result, 0x and 16 digits, fits the buffer with its terminator.
std::string Hex(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%" PRIx64, value);
    return text;
}

Json Lines(const std::vector<std::u16string>& log)
{
    Json lines = Json::array();
    for (const std::u16string& line : log)
        lines.push_back(streamtest::Utf16ToUtf8(line));
    return lines;
}

// Frame rates: the fastest frame has the highest rate.
Json FrameRates(const Distribution& goodFrames)
{
    // Without a good frame there is no rate to give; RunView tells this null from real rates by
    // testing for an object.
    if (goodFrames.Count() == 0)
        return nullptr;
    const auto rate = [](std::uint64_t ns) { return FrameMegabytesPerSecond(std::chrono::nanoseconds(ns)); };
    return {{"min", rate(goodFrames.Max())}, {"median", rate(goodFrames.Quantile(0.5))}, {"max", rate(goodFrames.Min())}};
}

Json Histogram(const Distribution& d)
{
    Json bins = Json::array();
    // Two numbers in braces become an array, [low, count], which RunView::AddInterval reads by
    // position.
    for (const auto& [low, count] : d.Histogram())
        bins.push_back({low, count});
    return bins;
}

Json Failures(const std::vector<Failure>& failures)
{
    Json list = Json::array();
    for (const Failure& f : failures)
        list.push_back({{"step", f.step}, {"code", f.code}, {"text", f.text}});
    return list;
}

Json Fault(const library_guard::LibraryFault& fault)
{
    const auto& d = fault.Fault();
    Json json = {{"fault", d.fault}, {"code", d.code},           {"module", d.module},
                 {"offset", Hex(d.offset)}, {"address", Hex(d.address)}, {"message", fault.what()}};
    // The kind of access and its address are written together or not at all.
    if (d.access) {
        using Access = library_guard::LibraryFault::Access;
        json["access"] = *d.access == Access::Read ? "read" : *d.access == Access::Write ? "write" : "execute";
        json["access_address"] = Hex(d.accessAddress);
    }
    return json;
}

Json Summary(const RunFigures& figures)
{
    Json failures = Json::array();
    for (const FailureCount& f : figures.Failures()) {
        failures.push_back({{"step", f.failure.step},
                            {"code", f.failure.code},
                            {"text", f.failure.text},
                            {"times", f.times},
                            {"first_pass", f.firstPass},
                            {"last_pass", f.lastPass}});
    }
    Json calls = Json::object();
    for (const Function function : tresko::kFunctions) {
        const Distribution& d = figures.Times().Of(function);
        // A function with no times gets no key, so readers must take a missing name as no calls.
        if (d.Count() == 0)
            continue;
        calls[std::string(tresko::Name(function))] = {
            {"calls", d.Count()},         {"min_ms", Ms(d.Min())},          {"median_ms", Ms(d.Quantile(0.5))},
            {"mean_ms", Ms(d.Mean())},    {"stddev_ms", Ms(d.StdDev())},    {"max_ms", Ms(d.Max())},
            {"p99_ms", Ms(d.Quantile(0.99))}};
    }
    // The last pass is derived: a run of 3 passes from pass 5 ends at 5 + 3 - 1 = 7. A length of 0
    // has no such passes and is written as null.
    const OkRun& longest = figures.LongestOkRun();
    return {
        {"passes", figures.Passes()},
        {"ok", figures.Ok()},
        {"failed", figures.Failed()},
        {"failures", failures},
        {"calls", calls},
        {"frame_mb_per_s", FrameRates(figures.Times().goodFrames)},
        {"longest_ok_run", longest.length == 0 ? Json(nullptr)
                                               : Json{{"passes", longest.length},
                                                      {"first_pass", longest.firstPass},
                                                      {"last_pass", longest.firstPass + longest.length - 1}}},
    };
}

}  // namespace

Json Run(const Options& options, std::chrono::system_clock::time_point start)
{
    return {
        {"type", "run"},
        {"program", "stream-test"},
        {"version", STREAMTEST_VERSION},
        {"start", UtcTimeText(start)},
        {"options",
         {{"count", options.count ? Json(*options.count) : Json(nullptr)},
          {"duration_s", options.duration ? Json(Seconds(*options.duration)) : Json(nullptr)},
          {"timeout_s", Seconds(options.timeout)},
          {"interval_s", Seconds(options.interval)},
          {"fail_fast", options.failFast},
          {"all_passes", options.allPasses},
          {"verbose", options.verbose},
          {"timings", options.timings}}},
    };
}

Json Board(const BoardIdentity& board, std::uint64_t pass)
{
    return {{"type", "board"},
            {"pass", pass},
            {"index", board.index},
            {"product_id", streamtest::ProductIdText(board.productId)},
            {"name", streamtest::Utf16ToUtf8(board.name)}};
}

Json Pass(const PassRecord& pass, const std::vector<std::u16string>& log)
{
    Json calls = Json::array();
    for (const Function function : tresko::kFunctions) {
        const CallRecord& call = pass.Call(function);
        if (call.made) {
            // The count is signed and would convert equally well to either Ms overload, so the
            // cast is needed to pick one. It loses nothing, as the steady clock does not run
            // backwards.
            calls.push_back({{"call", tresko::Name(function)},
                             {"result", call.result},
                             {"ms", Ms(static_cast<std::uint64_t>(call.time.count()))}});
        }
    }
    Json record = {{"type", "pass"},
                   {"pass", pass.number},
                   {"start", UtcTimeText(pass.start)},
                   {"outcome", pass.OutcomeText()},
                   {"failures", Failures(pass.Failures())},
                   {"calls", calls}};
    // Also true after a crash or when memory ran out, since an absent outcome is not CompletedOk.
    // A pass that went well has no log key at all.
    if (pass.Failed())
        record["log"] = Lines(log);
    return record;
}

// The histogram goes along with the percentiles because percentiles of several intervals cannot be
// combined, while bin counts can be added. RunView does that when a report has no end record.
Json Interval(const IntervalFigures& interval, std::chrono::system_clock::time_point end)
{
    Json calls = Json::object();
    for (const Function function : tresko::kFunctions) {
        const Distribution& d = interval.Times().Of(function);
        if (d.Count() == 0)
            continue;
        calls[std::string(tresko::Name(function))] = {{"calls", d.Count()},
                                                      {"min_ms", Ms(d.Min())},
                                                      {"median_ms", Ms(d.Quantile(0.5))},
                                                      {"mean_ms", Ms(d.Mean())},
                                                      {"p99_ms", Ms(d.Quantile(0.99))},
                                                      {"max_ms", Ms(d.Max())},
                                                      {"histogram_ns", Histogram(d)}};
    }
    Json failures = Json::object();
    for (const auto& [step, times] : interval.FailuresByStep())
        failures[step] = times;
    // The ok count is a difference, so it relies on the failed count not exceeding the passes.
    return {{"type", "interval"},
            {"start", UtcTimeText(interval.Start())},
            {"end", UtcTimeText(end)},
            {"first_pass", interval.FirstPass()},
            {"last_pass", interval.LastPass()},
            {"passes", interval.Passes()},
            {"ok", interval.Passes() - interval.Failed()},
            {"failed", interval.Failed()},
            {"failures_by_step", failures},
            {"calls", calls},
            {"frame_mb_per_s", FrameRates(interval.Times().goodFrames)}};
}

// The cause is given for every ending; the hang and crash members appear only with their own
// causes.
Json End(const RunFigures& figures, const Ending& ending, std::chrono::system_clock::time_point end, int exitStatus)
{
    Json record = {{"type", "end"},
                   {"end", UtcTimeText(end)},
                   {"ended_by", EndedByText(ending.by)},
                   {"exit_status", exitStatus}};
    if (ending.by == EndedBy::LibraryHung) {
        record["hang"] = {{"pass", ending.pass},
                          {"call", tresko::Name(ending.call)},
                          {"timeout_s", Seconds(ending.timeout)},
                          {"log", Lines(ending.log)}};
    }
    // The fault is dereferenced below, so it is tested together with the cause; without it the
    // record gets no crash member.
    if (ending.by == EndedBy::LibraryCrashed && ending.fault) {
        Json crash = {{"pass", ending.pass}, {"call", tresko::Name(ending.call)}};
        // Puts the fault's members behind pass and call; the log is set afterwards so that it
        // comes last.
        crash.update(Fault(*ending.fault));
        crash["log"] = Lines(ending.log);
        record["crash"] = crash;
    }
    record["summary"] = Summary(figures);
    return record;
}

const Json& Member(const Json& record, const char* key)
{
    // Static, so that the reference returned for a missing member stays valid after the call. A
    // member that is found is a reference into the record, which must outlive it.
    static const Json none;
    if (!record.is_object())
        return none;
    const auto found = record.find(key);
    return found == record.end() ? none : *found;
}

// Compact output has no line breaks of its own, and JSON escapes those inside strings, so the
// newline added here is the only one and readers can split on it.
std::string Line(const Json& record)
{
    // Any name the board gives is valid UTF-8 by the time it is here; should
    // a byte slip through, it is replaced rather than the record lost.
    return record.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace records

}  // namespace runner
