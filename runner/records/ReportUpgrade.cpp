#include "ReportUpgrade.h"

#include "Histogram.h"
#include "RecordFields.h"
#include "Tally.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace runner::records {

namespace {

// A member the earlier format could leave out, given what stands for it now;
// what is there, of whatever kind, is left for the reader to judge.
void Default(Json& object, const char* key, Json value)
{
    if (object.is_object() && !object.contains(key))
        object[key] = std::move(value);
}

// --- format 1 to format 2 ------------------------------------------------------
//
// Format 1 grew member by member: a report of it holds some or none of what
// came later, and each member it lacks is known by its absence.

void RunFrom1(Json& run)
{
    // The earliest held only the program's version.
    for (const char* key : {"commit", "host", "system"})
        Default(run, key, "");
    for (const char* key : {"cpu", "logical_cores", "driver"})
        Default(run, key, nullptr);
    if (const auto driver = run.find("driver"); driver != run.end())
        Default(*driver, "file_version", nullptr);
}

// One call's times: the mean was kept before the sum, and the spread could
// be missing.
void CallTimesFrom1(Json& times)
{
    if (!times.is_object())
        return;
    Default(times, "stddev_ms", nullptr);
    const auto mean = times.find("mean_ms"), calls = times.find("calls");
    if (!times.contains("sum_ns") && mean != times.end() && calls != times.end() && mean->is_number() &&
        calls->is_number() && mean->get<double>() >= 0 && std::isfinite(mean->get<double>()))
        times["sum_ns"] = NanosecondsOf(mean->get<double>() * calls->get<double>());
}

// An interval's times, or the whole run's: 16 bins a power of two before
// the resolution was named; the failed calls' times not kept apart (the
// "ok" then being every call's); no frames' histogram.
void TimesFrom1(Json& times)
{
    if (!times.is_object())
        return;
    Default(times, "bins_per_octave", std::uint64_t{1} << Histogram::kOldReportBits);
    if (!times.contains("failed_calls")) {
        times["failed_calls"] = nullptr;
        Default(times, "ok_calls", nullptr);
    }
    for (const char* key : {"calls", "failed_calls", "ok_calls"}) {
        if (const auto found = times.find(key); found != times.end() && found->is_object()) {
            for (auto item : found->items())
                CallTimesFrom1(item.value());
        }
    }
    Default(times, "good_frames", nullptr);
    CallTimesFrom1(times["good_frames"]);
    // Nor whether the configuration answered non-zero.
    Default(times, "configure_nonzero", nullptr);
}

// A quantile kept at a list of multipliers: each interval holds from just
// above the multiplier before it up to its own, and the last one kept is as
// far as the run's intervals reach. Now: the steps at which it widens.
void QuantileFrom1(const Fields& quantile, Json& json, const std::vector<double>& multipliers)
{
    json["within_up_to"] = 0;
    const auto found = json.find("within_ms");
    if (found == json.end() || !found->is_array())
        return;
    const Json& within = *found;
    if (within.empty())
        return;
    if (within.size() != multipliers.size())
        throw RecordError(quantile.Name("within_ms") + " holds " + std::to_string(within.size()) +
                          " intervals, not one for each of the " + std::to_string(multipliers.size()) +
                          " standard errors");
    Json steps = Json::array();
    double upTo = 0;
    for (std::size_t i = 0; i < within.size(); ++i) {
        const Json& item = within[i];
        if (item.is_null())
            break;
        if (!item.is_array() || item.size() != 2 || !item[0].is_number() || !item[1].is_number())
            throw RecordError("an interval of " + quantile.Name("within_ms") + " should be [low, high], not " +
                              Shown(item));
        const double from = i == 0 ? 0 : std::nextafter(multipliers[i - 1], INFINITY);
        steps.push_back(Json::array({from, item[0], item[1]}));
        upTo = std::min(multipliers[i], kMostStandardErrors);
    }
    json["within_ms"] = std::move(steps);
    json["within_up_to"] = upTo;
}

void OkCallsFrom1(const Fields& named, Json& okCalls)
{
    if (!okCalls.is_object())
        return;
    std::vector<double> multipliers;
    const bool grid = named.Has("standard_errors");
    if (grid) {
        for (const Json& m : named.Array("standard_errors")) {
            if (!m.is_number() || !(m.get<double>() > 0) || !std::isfinite(m.get<double>()) ||
                (!multipliers.empty() && m.get<double>() <= multipliers.back()))
                throw RecordError(named.Name("standard_errors") + " should list rising numbers above 0, not " +
                                  Shown(m));
            multipliers.push_back(m.get<double>());
        }
        if (multipliers.size() > 64)
            throw RecordError(named.Name("standard_errors") + " lists " + std::to_string(multipliers.size()) +
                              " multipliers");
        okCalls.erase("standard_errors");
    }
    const auto calls = okCalls.find("calls");
    if (calls == okCalls.end() || !calls->is_object())
        return;
    const Fields callsNamed = named.Object("calls");
    for (auto item : calls->items()) {
        Json& call = item.value();
        Default(call, "failed_median_ms", nullptr);
        for (const char* key : {"median", "p99"}) {
            Default(call, key, nullptr);
            if (grid && call.is_object() && call[key].is_object()) {
                const Fields callNamed(call, "\"" + item.key() + "\" in " + callsNamed.Name());
                QuantileFrom1(callNamed.Object(key), call[key], multipliers);
            }
        }
    }
}

void SummaryFrom1(const Fields& named, Json& summary)
{
    if (!summary.is_object())
        return;
    Default(summary, "quantile_bound", 0);
    for (const char* key : {"frame_mb_per_s", "longest_ok_run", "configure_nonzero"})
        Default(summary, key, nullptr);
    if (const auto calls = summary.find("calls"); calls != summary.end() && calls->is_object()) {
        for (auto item : calls->items())
            Default(item.value(), "stddev_ms", nullptr);
    }
    if (const auto okCalls = summary.find("ok_calls"); okCalls != summary.end() && okCalls->is_object())
        OkCallsFrom1(named.Object("ok_calls"), *okCalls);
    // Its probe woke once for each time it worked, on the run's own thread.
    if (const auto probe = summary.find("machine_probe"); probe != summary.end() && probe->is_object()) {
        if (const auto probes = probe->find("probes"); probes != probe->end())
            Default(*probe, "wakes", *probes);
    }
}

void EndFrom1(Json& end)
{
    if (const auto summary = end.find("summary"); summary != end.end() && summary->is_object())
        SummaryFrom1(Fields(end, "").Object("summary"), *summary);
    if (const auto times = end.find("times"); times != end.end())
        TimesFrom1(*times);
}

// Format 1 brought to format 2, member by member.
void From1(Json& record, const std::string& type)
{
    if (type == "run")
        RunFrom1(record);
    else if (type == "interval") {
        TimesFrom1(record);
        // It kept every failing pass whole before it counted them by kind.
        Default(record, "failures_by_kind", nullptr);
    } else if (type == "end")
        EndFrom1(record);
}

}  // namespace

Record FromJsonOfFormat(const Json& json, std::uint64_t format)
{
    if (format == kReportFormat || !json.is_object())
        return FromJson(json);
    const auto found = json.find("type");
    const std::string type = found != json.end() && found->is_string() ? found->get<std::string>() : "";
    if (type != "run" && type != "interval" && type != "end")
        return FromJson(json);
    Json upgraded = json;
    From1(upgraded, type);
    Record record = FromJson(upgraded);
    // Its end record left out the pass a crash or a hang ended, the one
    // after those it counted (an end beyond it is refused as it is read).
    if (auto* end = std::get_if<EndRecord>(&record); end && end->ending.pass == end->summary.passes + 1) {
        const auto ending = end->summary.ending;
        end->summary.ending = end->ending;
        CountEndingPass(end->summary);
        end->summary.ending = ending;
    }
    return record;
}

Record ReportRecords::Read(const Json& json)
{
    if (json.is_object() && json.contains("type") && json["type"] == "run") {
        format_ = 1;
        if (json.contains("format")) {
            const Fields f(json, "");
            const std::uint64_t format = f.Count("format");
            if (format == 0)
                throw RecordError(f.Name("format") + " should be 1 or more, not 0");
            if (format > kReportFormat)
                throw RecordError("the report is of format " + std::to_string(format) +
                                  ", which a later stream-test wrote: this one reads formats up to " +
                                  std::to_string(kReportFormat));
            format_ = format;
        }
    }
    return FromJsonOfFormat(json, format_);
}

}  // namespace runner::records
