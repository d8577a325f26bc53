/*
 * Turns a finished comparison into a single JSON record that carries the figures, the findings
 * behind the verdicts and the wording shown to people. ComparisonJson drives it: sides first, then
 * verdicts, the short glance, notes, failures and the table of times, each built as its own array
 * and joined at the end. Nothing is compared again here; ratios, verdicts and levels come from the
 * Comparison and its methods. Findings are written by overloads of FindingJson chosen by their
 * type, and a figure that could not be had is mostly written as null. The helpers share no state,
 * but positions matter: sides, ratios and worse verdicts are matched by index.
 */
#include "ComparisonJson.h"

#include "Glance.h"
#include "Records.h"
#include "SummaryText.h"
#include "TimeText.h"
#include "Wording.h"
#include "Words.h"

#include <nlohmann/json.hpp>

#include <chrono>

namespace runner {

namespace {

using records::Json;

Json EstimateJson(const Estimate& e)
{
    return Json{{"value", e.value}, {"low", e.low}, {"high", e.high}};
}

// An absent estimate becomes null instead of dropping its key, so a reader finds the key either
// way. The overload above handles the value itself.
Json EstimateJson(const std::optional<Estimate>& e)
{
    return e ? EstimateJson(*e) : Json(nullptr);
}

// The ratio behind this is the side's time over the first's, so above means the machine took
// longer and is slower. The default covers Within, which is also what a side holds until a
// difference is found.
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
    // The line must be one of a run: a pooled line has a null run, which would be dereferenced
    // here. SideJson checks this before calling.
    const RunFigures& f = *line.run;
    // Taking the fields from the report's own record writer keeps names and forms the same in both
    // outputs. The record is const, and nlohmann's const operator[] does not add a missing key, so
    // each key read below without a contains() check must be one the writer always puts there.
    const Json summary = records::ToJson(records::SummaryRecord{f});
    records::RunRecord run;
    // Only the start and setup are filled in, because only setup keys are read back from this
    // record; its other fields keep their defaults and must not be copied out.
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
    // These two are present only when the run's record has them, unlike the fields above, which
    // are always written.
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
        // These keys are added to the value copied just above, which must be an object or null for
        // nlohmann to accept a key; any other type would throw.
        json["machine_probe"]["work_ms"] = f.probe->WorkMs();
        json["machine_probe"]["wake_late_ms"] = f.probe->WakeLateMs();
    }
    return json;
}

Json SideJson(const ComparedRun& side)
{
    Json runs = Json::array();
    // Stays null for a side of one run, as Lines() gives a pooled line only where there are
    // several.
    Json pooled = nullptr;
    for (const SideLine& line : side.Lines()) {
        // The null run pointer is what marks the pooled line. Its passes are text, such as "at
        // least 1200 passes", while a run's passes are written as a number.
        if (line.run)
            runs.push_back(RunJson(line));
        else
            pooled = {{"passes", line.passes}, {"failed", line.failed}, {"failure_rate", EstimateJson(line.rate)}};
    }
    return Json{{"label", side.label},
                {"differs", side.differs.empty() ? Json(nullptr) : Json(side.differs)},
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
    // Reached only by a value outside the enumerators, which is then told as the verdict that
    // claims least.
    return "cannot-tell";
}

// Each kind of finding with the figures its kind holds, and no other.
Json FindingJson(const RateFinding& r, double level)
{
    using Is = RateFinding::Is;
    Json json{{"kind", "rate"}, {"side", r.side}, {"first", r.first}, {"measure", "failure rate"}};
    switch (r.is) {
    // Without passes there is no rate to give, so this returns before the rates, difference and
    // level are written.
    case Is::NoPasses:
        json["is"] = "no-passes";
        json["without"] = r.without;
        return json;
    case Is::MoreOften:
        json["is"] = "more-often";
        break;
    case Is::LessOften:
        json["is"] = "less-often";
        break;
    case Is::NotToldApart:
        json["is"] = "not-told-apart";
        break;
    }
    json["rate"] = r.rate;
    json["first_rate"] = r.firstRate;
    json["difference"] = EstimateJson(r.difference);
    json["level"] = level;
    return json;
}

// The level is taken and ignored so that the visitor in ComparisonJson can call every overload
// alike; an ending is not reached at an error rate.
Json FindingJson(const EndingFinding& e, double)
{
    return Json{{"kind", "ending"},   {"is", e.both ? "both" : "one"}, {"bad", e.bad},
                {"good", e.good},     {"bad_how", e.badHow},           {"good_how", e.both ? Json(e.goodHow) : Json(nullptr)},
                {"bad_ending", e.badBrief}, {"good_ending", e.goodBrief}};
}

Json FindingJson(const TimeFinding& t, double level)
{
    using Is = TimeFinding::Is;
    Json json{{"kind", "time"}, {"side", t.side},  {"first", t.first},
              {"measure", t.measure}, {"call", t.call}, {"quantile", t.quantile}};
    // Shared by the cases that rest on a ratio. The others never call it, so ratio, level and
    // first_ms are missing there, not null.
    const auto ratio = [&] {
        json["ratio"] = EstimateJson(t.ratio);
        json["level"] = level;
        json["first_ms"] = t.firstMs;
    };
    switch (t.is) {
    case Is::Slower:
        json["is"] = "slower";
        ratio();
        break;
    case Is::Faster:
        json["is"] = "faster";
        ratio();
        break;
    case Is::Same:
        json["is"] = "same";
        ratio();
        break;
    case Is::SameMicroseconds:
        json["is"] = "same-microseconds";
        ratio();
        break;
    case Is::Straddles:
        json["is"] = "straddles";
        ratio();
        break;
    case Is::Machine:
        json["is"] = "machine";
        ratio();
        json["machine"] = MachineJson(t.machine);
        break;
    case Is::MadeNone:
        json["is"] = "made-none";
        json["who"] = t.who;
        break;
    case Is::NoPassRecorded:
        json["is"] = "no-pass-recorded";
        json["who"] = t.who;
        break;
    case Is::AllFailed:
        json["is"] = "all-failed";
        json["who"] = t.who;
        json["failed_calls"] = t.count;
        break;
    case Is::ZeroTime:
        json["is"] = "zero-time";
        json["who"] = t.who;
        break;
    // The finding's count, needed and made are reused from case to case: made is passes_needed
    // here, passes when cut short and calls_made for too few calls. A reader must look at "is"
    // before the figures.
    case Is::FewBatches:
        json["is"] = "few-batches";
        json["who"] = t.who;
        json["batches"] = t.count;
        json["batches_needed"] = t.needed;
        json["passes_needed"] = t.made;
        break;
    case Is::CutShortBatches:
        json["is"] = "cut-short-batches";
        json["who"] = t.who;
        json["passes"] = t.made;
        json["batches"] = t.count;
        json["batches_needed"] = t.needed;
        break;
    case Is::RunWithoutInterval:
        json["is"] = "run-without-interval";
        json["who"] = t.who;
        break;
    case Is::TooFewBatchesAmong:
        json["is"] = "too-few-batches-among";
        json["among"] = t.count;
        break;
    case Is::TooFewCallsAmong:
        json["is"] = "too-few-calls-among";
        json["who"] = t.who;
        json["calls_needed"] = t.needed;
        json["among"] = t.count;
        json["calls_made"] = t.made;
        break;
    }
    return json;
}

Json NoteJson(const Note& note)
{
    Json json{{"side", note.side}, {"first", note.first}};
    switch (note.is) {
    case Note::Is::Busier:
        json["is"] = "busier";
        json["busy"] = note.busy;
        json["first_busy"] = note.firstBusy;
        break;
    case Note::Is::Machine:
        json["is"] = "machine";
        json["machine"] = MachineJson(note.machine);
        break;
    case Note::Is::NoProbe:
        json["is"] = "no-probe";
        break;
    case Note::Is::FailedTimesIn:
        json["is"] = "failed-times-in";
        break;
    case Note::Is::NoLoad:
        json["is"] = "no-load";
        break;
    }
    // The same sentence people are shown, put beside the coded form so that a program need not
    // parse it.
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
        // One entry is pushed to both arrays for every side, null where there is nothing, so index
        // i means the same side in each. A row must hold within95 for as many sides as perRun,
        // since only ratio's length is checked.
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
    for (const ComparedRun& side : comparison.runs)
        sides.push_back(SideJson(side));
    // An error rate becomes a confidence level: ten time measures sharing 0.05 give 0.005 each,
    // hence 0.995. Three sides put two against the first, so their rates are told at 0.025 each,
    // hence 0.975.
    const double timeLevel = 1 - comparison.TimeAlpha(), rateLevel = 1 - comparison.rateThreshold;
    Json verdicts = Json::array(), worse = Json::array();
    const std::vector<std::pair<std::string, Verdict>> told = comparison.Verdicts();
    for (std::size_t k = 0; k < told.size(); ++k) {
        const Verdict& verdict = told[k].second;
        // Each type the variant can hold needs a FindingJson overload, or this does not compile.
        // Only time findings get the family's level; endings are handed the rate level and drop
        // it.
        Json json = std::visit(
            [&](const auto& found) {
                return FindingJson(found, std::holds_alternative<TimeFinding>(verdict.found) ? timeLevel : rateLevel);
            },
            verdict.found);
        // Set after the finding is written, so these labels replace any it gave and supply them
        // for endings, which have none.
        json["side"] = told[k].first;
        json["first"] = comparison.runs.front().label;
        json["verdict"] = KindWord(verdict.kind);
        json["worse"] = ToldWorse(verdict);
        json["text"] = Words(verdict);
        // Holds positions in the verdicts array, not copies: if the first and fourth are worse,
        // this is [0, 3]. It works because exactly one verdict is pushed per turn, in the order of
        // told; skipping or sorting any would break the link.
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
    // At least one side must exist, as front() is read here and for each verdict. The replicate
    // count of the first side stands for all, and the times level is null when no time measure was
    // in the family.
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
