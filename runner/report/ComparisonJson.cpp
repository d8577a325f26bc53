#include "ComparisonJson.h"

#include "Glance.h"
#include "Records.h"
#include "SummaryText.h"
#include "TimeText.h"
#include "FigureWords.h"
#include "FindingWords.h"

#include <nlohmann/json.hpp>

#include <chrono>

namespace runner {

namespace {

using records::Json;

Json EstimateJson(const Estimate& e)
{
    return Json{{"value", e.value}, {"low", e.low}, {"high", e.high}};
}

Json EstimateJson(const std::optional<Estimate>& e)
{
    return e ? EstimateJson(*e) : Json(nullptr);
}

const char* BeyondWord(stats::Beyond beyond)
{
    switch (beyond) {
    case stats::Beyond::Above:
        return "slower";
    case stats::Beyond::Below:
        return "faster";
    default:
        return "within";
    }
}

Json MachineJson(const MachineFinding& m)
{
    return Json{{"side", m.side}, {"slower", m.slower}, {"work", EstimateJson(m.work)}, {"sleep", EstimateJson(m.sleep)}};
}

// A run as its report tells it: what it ran with and on, how it ended, how
// busy its machine was and what its probe saw, as the report's own records
// write them.
Json RunJson(const SideLine& line)
{
    const RunFigures& f = *line.run;
    const Json summary = records::ToJson(records::SummaryRecord{f});
    records::RunRecord run;
    run.start = f.start;
    run.setup = f.setup;
    const Json setup = records::ToJson(run);
    Json json{{"label", line.label},
              {"path", line.path},
              {"start", UtcTimeText(f.start)},
              {"end", UtcTimeText(f.end)},
              {"passes", f.passes},
              {"at_least", f.cutShort.has_value()},
              {"failed", f.failed},
              {"failure_rate", EstimateJson(line.rate)},
              {"board", summary["board"]},
              {"ended_by", summary["ended_by"]},
              {"exit_status", summary["exit_status"]},
              {"ending", EndingBrief(f)},
              {"cut_short", summary["cut_short"]}};
    for (const char* trouble : {"hang", "crash"}) {
        if (summary.contains(trouble))
            json[trouble] = summary[trouble];
    }
    for (const char* key : {"version", "commit", "host", "system", "cpu", "logical_cores", "driver"})
        json["setup"][key] = setup[key];
    json["machine_load"] = summary["summary"]["machine_load"];
    json["machine_probe"] = summary["summary"]["machine_probe"];
    // What the console says of the probe, beside the report's own figures.
    if (f.probe) {
        json["machine_probe"]["work_ms"] = f.probe->WorkMs();
        json["machine_probe"]["wake_late_ms"] = f.probe->WakeLateMs();
    }
    return json;
}

Json SideJson(const ComparedSide& side)
{
    Json runs = Json::array();
    Json pooled = nullptr;
    for (const SideLine& line : side.Lines()) {
        if (line.run)
            runs.push_back(RunJson(line));
        else
            pooled = {{"passes", line.passes}, {"failed", line.failed}, {"failure_rate", EstimateJson(line.rate)}};
    }
    return Json{{"label", side.label},
                {"differs", side.differs.Any() ? Json(DiffersWords(side)) : Json(nullptr)},
                {"runs", runs},
                {"pooled", pooled},
                {"probe_work", EstimateJson(side.probeRatio)},
                {"probe_sleep", EstimateJson(side.sleepRatio)},
                {"machine", BeyondWord(side.machine)}};
}

const char* KindWord(Verdict::Kind kind)
{
    switch (kind) {
    case Verdict::Kind::Same:
        return "same";
    case Verdict::Kind::Higher:
        return "higher";
    case Verdict::Kind::Lower:
        return "lower";
    case Verdict::Kind::CannotTell:
        return "cannot-tell";
    }
    return "cannot-tell";
}

// Each kind of finding with the figures its kind holds, and no other.
Json FindingJson(const RateFinding& r, double level)
{
    Json json{{"kind", "rate"}, {"side", r.side}, {"first", r.first}, {"measure", "failure rate"}};
    if (const auto* none = std::get_if<RateFinding::NoPasses>(&r.is)) {
        json["is"] = "no-passes";
        json["without"] = none->without;
        return json;
    }
    json["is"] = r.Is<RateFinding::MoreOften>() ? "more-often" : r.Is<RateFinding::LessOften>() ? "less-often"
                                                                                                : "not-told-apart";
    const RateFinding::Rates& held = *r.Held();
    json["rate"] = held.rate;
    json["first_rate"] = held.firstRate;
    json["difference"] = EstimateJson(held.difference);
    json["level"] = level;
    return json;
}

Json FindingJson(const EndingFinding& e, double)
{
    return Json{{"kind", "ending"},   {"is", e.both ? "both" : "one"}, {"bad", e.bad},
                {"good", e.good},     {"bad_how", TroubleWord(e.badEnd)},
                {"good_how", e.both ? Json(TroubleWord(e.goodEnd)) : Json(nullptr)},
                {"bad_ending", EndingBrief(e.badEnd)}, {"good_ending", EndingBrief(e.goodEnd)}};
}

// A time's kind with its own figures, the fields docs/comparison-json.md
// gives each.
void Add(Json& json, const TimeFinding::Ratio& told, double level)
{
    json["ratio"] = EstimateJson(told.ratio);
    json["level"] = level;
    json["first_ms"] = told.firstMs;
}

void Add(Json& json, const TimeFinding::Slower& f, double level)
{
    json["is"] = "slower";
    Add(json, static_cast<const TimeFinding::Ratio&>(f), level);
}

void Add(Json& json, const TimeFinding::Faster& f, double level)
{
    json["is"] = "faster";
    Add(json, static_cast<const TimeFinding::Ratio&>(f), level);
}

void Add(Json& json, const TimeFinding::Same& f, double level)
{
    json["is"] = "same";
    Add(json, static_cast<const TimeFinding::Ratio&>(f), level);
}

void Add(Json& json, const TimeFinding::SameMicroseconds& f, double level)
{
    json["is"] = "same-microseconds";
    Add(json, static_cast<const TimeFinding::Ratio&>(f), level);
}

void Add(Json& json, const TimeFinding::Straddles& f, double level)
{
    json["is"] = "straddles";
    Add(json, static_cast<const TimeFinding::Ratio&>(f), level);
}

void Add(Json& json, const TimeFinding::Machine& f, double level)
{
    json["is"] = "machine";
    Add(json, static_cast<const TimeFinding::Ratio&>(f), level);
    json["machine"] = MachineJson(f.machine);
}

void Add(Json& json, const TimeFinding::MadeNone& f, double)
{
    json["is"] = "made-none";
    json["who"] = f.who;
}

void Add(Json& json, const TimeFinding::NoPassRecorded& f, double)
{
    json["is"] = "no-pass-recorded";
    json["who"] = f.who;
}

void Add(Json& json, const TimeFinding::AllFailed& f, double)
{
    json["is"] = "all-failed";
    json["who"] = f.who;
    json["failed_calls"] = f.failed;
}

void Add(Json& json, const TimeFinding::ZeroTime& f, double)
{
    json["is"] = "zero-time";
    json["who"] = f.who;
}

void Add(Json& json, const TimeFinding::FewBatches& f, double)
{
    json["is"] = "few-batches";
    json["who"] = f.who;
    json["batches"] = f.batches;
    json["batches_needed"] = f.batchesNeeded;
    json["passes_needed"] = f.passesNeeded;
}

void Add(Json& json, const TimeFinding::CutShortBatches& f, double)
{
    json["is"] = "cut-short-batches";
    json["who"] = f.who;
    json["passes"] = f.passes;
    json["batches"] = f.batches;
    json["batches_needed"] = f.batchesNeeded;
}

void Add(Json& json, const TimeFinding::RunWithoutInterval& f, double)
{
    json["is"] = "run-without-interval";
    json["who"] = f.who;
}

void Add(Json& json, const TimeFinding::TooFewBatchesAmong& f, double)
{
    json["is"] = "too-few-batches-among";
    json["among"] = f.among;
}

void Add(Json& json, const TimeFinding::TooFewCallsAmong& f, double)
{
    json["is"] = "too-few-calls-among";
    json["who"] = f.who;
    json["calls_needed"] = f.callsNeeded;
    json["among"] = f.among;
    json["calls_made"] = f.callsMade;
}

Json FindingJson(const TimeFinding& t, double level)
{
    Json json{{"kind", "time"}, {"side", t.side},  {"first", t.first},
              {"measure", t.measure}, {"call", t.call}, {"quantile", t.quantile}};
    std::visit([&](const auto& found) { Add(json, found, level); }, t.is);
    return json;
}

void Add(Json& json, const Note::Busier& n)
{
    json["is"] = "busier";
    json["busy"] = n.busy;
    json["first_busy"] = n.firstBusy;
}

void Add(Json& json, const Note::Machine& n)
{
    json["is"] = "machine";
    json["machine"] = MachineJson(n.machine);
}

void Add(Json& json, const Note::NoProbe&)
{
    json["is"] = "no-probe";
}

void Add(Json& json, const Note::FailedTimesIn&)
{
    json["is"] = "failed-times-in";
}

void Add(Json& json, const Note::NoLoad&)
{
    json["is"] = "no-load";
}

Json NoteJson(const Note& note)
{
    Json json{{"side", note.side}, {"first", note.first}};
    std::visit([&](const auto& found) { Add(json, found); }, note.is);
    json["text"] = Words(note);
    return json;
}

// The table of times: each side's median or 99th percentile with its 95 %
// interval, and each later side's ratio to the first's at the verdicts'
// level.
Json TimesJson(const Comparison& comparison)
{
    Json rows = Json::array();
    for (const QuantileRow& row : comparison.quantiles) {
        Json sides = Json::array(), ratios = Json::array();
        for (std::size_t i = 0; i < row.perRun.size(); ++i) {
            const auto& figure = row.perRun[i];
            const auto& within = row.within95[i];
            sides.push_back(!figure ? Json(nullptr)
                                    : Json{{"ms", figure->ms},
                                           {"low_ms", within ? Json(within->low) : Json(nullptr)},
                                           {"high_ms", within ? Json(within->high) : Json(nullptr)}});
            ratios.push_back(i < row.ratio.size() ? EstimateJson(row.ratio[i]) : Json(nullptr));
        }
        rows.push_back({{"measure", row.Name()},
                        {"call", std::string(tresko::Name(row.call))},
                        {"quantile", row.quantile.name},
                        {"sides", sides},
                        {"ratios", ratios}});
    }
    return rows;
}

}  // namespace

std::string ComparisonJson(const Comparison& comparison)
{
    Json sides = Json::array();
    for (const ComparedSide& side : comparison.runs)
        sides.push_back(SideJson(side));
    const double timeLevel = 1 - comparison.TimeAlpha(), rateLevel = 1 - comparison.rateThreshold;
    Json verdicts = Json::array(), worse = Json::array();
    const std::vector<std::pair<std::string, Verdict>> told = comparison.Verdicts();
    for (std::size_t k = 0; k < told.size(); ++k) {
        const Verdict& verdict = told[k].second;
        Json json = std::visit(
            [&](const auto& found) {
                return FindingJson(found, std::holds_alternative<TimeFinding>(verdict.found) ? timeLevel : rateLevel);
            },
            verdict.found);
        json["side"] = told[k].first;
        json["first"] = comparison.runs.front().label;
        json["verdict"] = KindWord(verdict.kind);
        json["worse"] = ToldWorse(verdict);
        json["text"] = Words(verdict);
        if (ToldWorse(verdict))
            worse.push_back(k);
        verdicts.push_back(std::move(json));
    }
    Json glance = Json::array();
    for (const GlanceLine& line : Glance(comparison))
        glance.push_back({{"side", line.side}, {"text", Words(line)}, {"verdicts", line.verdicts}});
    Json notes = Json::array();
    for (const Note& note : comparison.notes)
        notes.push_back(NoteJson(note));
    Json failures = Json::array();
    for (const KindRow& row : comparison.kinds)
        failures.push_back({{"step", row.failure.step}, {"code", row.failure.code}, {"text", row.failure.text},
                            {"times", row.times}});
    return records::Line(Json{{"type", "comparison"},
                              {"version", kComparisonJsonVersion},
                              {"headline", comparison.Headline()},
                              {"runs_a_side", comparison.runs.front().replicates.size()},
                              {"sides", sides},
                              {"levels",
                               {{"rates", rateLevel},
                                {"times", comparison.timeMeasures > 0 ? Json(timeLevel) : Json(nullptr)},
                                {"time_measures", comparison.timeMeasures},
                                {"text", comparison.Levels()}}},
                              {"verdicts", verdicts},
                              {"glance", glance},
                              {"notes", notes},
                              {"worse", worse},
                              {"failures", failures},
                              {"times", TimesJson(comparison)},
                              {"method", Comparison::Method()}});
}

}  // namespace runner
