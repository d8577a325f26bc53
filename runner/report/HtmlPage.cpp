/*
 * Builds the pages of a run, a comparison and a history in memory and returns each as one HTML
 * string. An entry point fills a tree of mustache data, whose keys must match the names in its
 * template, and a shared step renders it behind the common head. Double braces escape a text for
 * HTML; the charts are SVG and go in unescaped through triple braces. A part of a page is left out
 * by not setting its key, or by giving it false or an empty list. Nothing is kept between calls.
 */
#include "HtmlPage.h"

#include "Glance.h"
#include "HistoryCharts.h"
#include "RunCharts.h"

#include "FrameRate.h"
#include "Lists.h"
#include "Console.h"
#include "Printf.h"
#include "Text.h"
#include "SummaryText.h"
#include "Wording.h"
#include "Words.h"
#include "TimeText.h"

#include <kainjow/mustache.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

namespace runner {

namespace {

using kainjow::mustache::data;
using kainjow::mustache::mustache;
using streamtest::Printf;
using Clock = std::chrono::system_clock;

// How both pages start, and how they look; {{...}} is escaped.
constexpr char kHead[] = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>stream-test: {{headline}}</title>
<style>
body { font: 14px/1.45 system-ui, "Segoe UI", Roboto, Arial, sans-serif; color: #1f2328; margin: 24px auto;
       max-width: 1000px; padding: 0 16px; }
h1 { font-size: 21px; margin-bottom: 4px; }
h2 { font-size: 16px; margin-top: 32px; border-bottom: 1px solid #d0d7de; padding-bottom: 4px; }
table { border-collapse: collapse; margin: 8px 0; }
th, td { padding: 3px 12px 3px 0; text-align: right; vertical-align: top; }
th:first-child, td:first-child, .text { text-align: left; }
th { font-weight: 600; border-bottom: 1px solid #d0d7de; }
.facts th { text-align: left; border: none; font-weight: normal; color: #59636e; white-space: nowrap; }
.nowrap { white-space: nowrap; }
body.wide { max-width: 1240px; }
table.runs { font-size: 13px; }
.note { background: #fff8c5; border: 1px solid #d4a72c66; padding: 8px 12px; border-radius: 6px; }
.bad { color: #cf222e; }
tr.side td { background: #f6f8fa; }
tr.standout td { background: #fff8c5; }
.ok { color: #1a7f37; }
pre { background: #f6f8fa; padding: 8px 12px; border-radius: 6px; overflow-x: auto; margin: 6px 0 12px; }
details summary { cursor: pointer; padding: 2px 0; }
svg { display: block; margin: 8px 0; }
svg text { font: 11px system-ui, "Segoe UI", Roboto, Arial, sans-serif; fill: #59636e; }
svg .title { font-weight: 600; fill: #1f2328; }
</style>
</head>
<body{{#wide}} class="wide"{{/wide}}>
<h1>stream-test: {{headline}}</h1>
)";

// The page of a run, after the head; {{{...}}} is the program's own SVG.
constexpr char kTemplate[] = R"(<p>{{board}}</p>
<table class="facts">
{{#facts}}<tr><th>{{name}}</th><td class="text">{{value}}</td></tr>
{{/facts}}</table>
{{#cutShort}}<p class="note">The report has no last record: the run was cut short (killed, or its machine stopped)
{{.}}.</p>{{/cutShort}}
{{#trouble}}<p class="note bad">{{text}}</p>
<pre>{{log}}</pre>{{/trouble}}

<h2>Summary</h2>
{{^hasPasses}}<p>No pass was recorded: there are no counts, call times or frame rates to show.</p>{{/hasPasses}}
{{#hasPasses}}<p><b>{{passes}}</b>: <span class="ok">{{ok}} OK</span>, <span class="bad">{{failed}} failed</span>.
Longest run of OK passes: {{longest}}.</p>
{{#hasFailures}}<table>
<tr><th>Step</th><th class="text">Failure</th><th>Times</th><th>First pass</th><th>Last pass</th></tr>
{{#failures}}<tr><td>{{step}}</td><td class="text">{{text}}</td><td>{{times}}</td><td>{{first}}</td><td>{{last}}</td></tr>
{{/failures}}</table>{{/hasFailures}}
{{^hasFailures}}<p>No failures.</p>{{/hasFailures}}
{{#configure}}<p>{{.}}.</p>{{/configure}}
{{#hasCalls}}<table>
<tr><th>Call times in ms</th><th>calls</th><th>min</th><th>median</th><th>mean</th><th>stddev</th><th>max</th><th>p99</th></tr>
{{#calls}}<tr><td>{{name}}</td><td>{{count}}</td><td>{{min}}</td><td>{{median}}</td><td>{{mean}}</td><td>{{stddev}}</td><td>{{max}}</td><td>{{p99}}</td></tr>
{{/calls}}</table>{{/hasCalls}}{{^hasCalls}}<p>No call times were recorded.</p>{{/hasCalls}}
{{#bound}}<p>{{.}}</p>{{/bound}}
{{#notRecorded}}<p>{{.}}</p>{{/notRecorded}}
<p>Frame transfer in MB/s (MB = 10<sup>6</sup> bytes): {{rates}}</p>{{/hasPasses}}

<h2>Time-line</h2>
{{{timeline}}}

<h2>Frame times</h2>
{{{histogram}}}

<h2>Failing passes</h2>
{{#passList}}<details><summary>pass {{number}} &middot; {{start}} &middot; {{outcome}} &middot; {{failures}}</summary>
<table>
<tr><th>Call</th><th>Result</th><th>ms</th></tr>
{{#calls}}<tr><td>{{name}}</td><td>{{result}}</td><td>{{ms}}</td></tr>
{{/calls}}</table>
<pre>{{log}}</pre></details>
{{/passList}}{{^passList}}<p>None.</p>{{/passList}}
{{#morePasses}}<p>And {{.}} more failing passes the report keeps whole.</p>{{/morePasses}}
</body>
</html>
)";

// The page of runs compared, after the head.
constexpr char kComparisonTemplate[] = R"(<table class="runs">
<tr><th>Run</th><th class="text">Report</th><th class="text">Board</th><th class="text">Driver</th><th class="text">Host</th><th class="text">Start</th><th>Length</th><th>Passes</th><th>Failed</th><th class="text">Failure rate</th><th class="text">Ended</th></tr>
{{#runs}}<tr{{#pooled}} class="side"{{/pooled}}><td><b>{{label}}</b></td><td class="text">{{path}}{{#differs}}<br><span class="bad">{{.}}</span>{{/differs}}</td><td class="text">{{board}}</td><td class="text" title="{{driverPath}}">{{driver}}</td><td class="text nowrap">{{host}}</td><td class="text">{{#start}}<span class="nowrap">{{.}}</span><br>{{/start}}{{#startTime}}<span class="nowrap">{{.}}</span>{{/startTime}}</td><td>{{length}}</td><td class="nowrap">{{passes}}</td><td>{{failed}}</td><td class="text"><span class="nowrap">{{rate}}</span>{{#rateInterval}}<br><span class="nowrap">{{.}}</span>{{/rateInterval}}</td><td class="text{{#trouble}} bad{{/trouble}}">{{ended}}</td></tr>
{{/runs}}</table>

<h2>Verdicts</h2>
<p>{{levels}}.</p>
<ul class="glance">
{{#glance}}<li class="{{class}}">{{text}}</li>
{{/glance}}</ul>
{{#notes}}<p class="note">{{.}}.</p>
{{/notes}}<details class="verdicts"><summary>Each measure's verdict ({{verdictCount}})</summary>
<ul>
{{#verdicts}}<li class="{{class}}">{{text}}</li>
{{/verdicts}}</ul></details>
<details class="method"><summary>How the verdicts are reached</summary>
<p class="note">{{method}}</p></details>

<h2>Failures</h2>
{{#hasKinds}}<table>
<tr><th>Step</th><th class="text">Failure</th>{{#labels}}<th>{{.}}</th>{{/labels}}</tr>
{{#kinds}}<tr><td>{{step}}</td><td class="text">{{text}}</td>{{#times}}<td>{{.}}</td>{{/times}}</tr>
{{/kinds}}</table>{{/hasKinds}}{{^hasKinds}}<p>No failures in any run.</p>{{/hasKinds}}

<h2>Times of the calls that worked, in ms</h2>
<table>
<tr><th>Call</th>{{#labels}}<th>{{.}} (95 %)</th>{{/labels}}{{#otherLabels}}<th>{{.}}/A ({{ratioLevel}})</th>{{/otherLabels}}</tr>
{{#quantiles}}<tr><td>{{name}}</td>{{#values}}<td>{{.}}</td>{{/values}}{{#ratios}}<td>{{.}}</td>{{/ratios}}</tr>
{{/quantiles}}</table>
{{#levelsDiffer}}<p>{{.}}</p>{{/levelsDiffer}}

<h2>Frame times</h2>
{{{frames}}}
</body>
</html>
)";

// The page of a history, after the head.
constexpr char kHistoryTemplate[] = R"(<p>{{summary}}</p>
{{#leftOut}}<p class="note bad">Left out: {{.}}</p>
{{/leftOut}}{{#countedOnce}}<p class="note">{{.}}.</p>
{{/countedOnce}}{{#series}}<h2>{{name}}</h2>
<h3>Changes</h3>
{{#changes}}<ul>
{{#list}}<li class="{{class}}">{{text}}</li>
{{/list}}</ul>{{/changes}}{{^changes}}<p>{{none}}</p>{{/changes}}
{{{chart}}}
<details><summary>{{count}}</summary>
<table>
<tr><th class="text">Start</th><th class="text">Report</th><th>Passes</th><th>Failed (95 %)</th><th>DIO_StreamFrame median (95 %)</th><th>p99 (95 %)</th><th class="text">Driver</th><th class="text">Ended</th></tr>
{{#nights}}<tr{{#standout}} class="standout" title="{{.}}"{{/standout}}><td class="text">{{start}}</td><td class="text">{{file}}</td><td>{{passes}}</td><td>{{rate}}</td><td>{{median}}</td><td>{{p99}}</td><td class="text">{{driver}}</td><td class="text{{#trouble}} bad{{/trouble}}">{{ended}}</td></tr>
{{/nights}}</table></details>
{{/series}}
<details class="method"><summary>How the changes are found</summary>
<p class="note">{{method}}</p></details>
</body>
</html>
)";

// One row of the run page's facts table; the two keys are the names its facts section reads.
data Fact(const std::string& name, const std::string& value)
{
    data fact;
    fact.set("name", name);
    fact.set("value", value);
    return fact;
}

// Joins the shared head to a page's body and fills in the data. The head opens the html and body
// elements and each template closes them, so a new template must end with both closing tags.
std::string Render(const char* body, const data& page)
{
    mustache pageTemplate{std::string(kHead) + body};
    // The templates are constants, so a parse error can come only from an edit to them, not from a
    // report; hence a logic_error. A misspelt key is not caught here: a name the data lacks
    // renders as nothing.
    if (!pageTemplate.is_valid())
        throw std::logic_error("a page's template: " + pageTemplate.error_message());
    return pageTemplate.render(page);
}

// A text with its control characters shown as the console shows them.
std::string Shown(const std::string& utf8)
{
    // EscapeControls works on UTF-16, hence the way there and back. This does not escape HTML; the
    // template's double braces do that later.
    return streamtest::Utf16ToUtf8(EscapeControls(streamtest::Utf8ToUtf16(utf8)));
}

// Escapes line by line. Callers join the result with line breaks afterwards, so those breaks are
// never put through the escaping themselves.
std::vector<std::string> Shown(const std::vector<std::string>& lines)
{
    std::vector<std::string> shown;
    for (const std::string& line : lines)
        shown.push_back(Shown(line));
    return shown;
}

// The run's options, in words.
std::string OptionsText(const records::RunOptions& o)
{
    std::vector<std::string> words;
    // An absent count and a count of 0 differ: 0 means passes until stopped, while an absent one
    // says nothing here and leads to "one pass" below if there is no duration either. With both a
    // count and a duration, both are told.
    if (o.count)
        words.push_back(*o.count == 0 ? std::string("passes until stopped") : Plural(*o.count, "pass", "passes"));
    if (o.duration)
        words.push_back("for " + LengthText(*o.duration));
    if (!o.count && !o.duration)
        words.emplace_back("one pass");
    // A timeout of zero stands for no timeout at all, so it is worded as such and not as a length
    // of time.
    words.push_back(o.timeout.count() == 0 ? std::string("no timeout") : "timeout " + SecondsText(o.timeout));
    words.push_back("intervals of " + SecondsText(o.interval));
    if (o.failFast)
        words.emplace_back("stop at the first failure");
    if (o.allPasses)
        words.emplace_back("every pass kept");
    if (o.verbose)
        words.emplace_back("every log printed");
    if (o.timings)
        words.emplace_back("timings printed");
    return Joined(words, ", ");
}


}  // namespace

namespace {

// A side's rows of the comparison's table, its lines as the console lists
// them: its runs pooled where it has several, then each run.
void SideRows(data& rows, const ComparedRun& side)
{
    // Appends to the caller's list, so the rows of several sides follow one another in one table.
    // A line without a run is the pooled row of a side.
    for (const SideLine& line : side.Lines()) {
        data row;
        row.set("label", line.label);
        row.set("passes", line.passes);
        row.set("failed", std::to_string(line.failed));
        // A rate, and beneath it its interval, each whole: the console's
        // words, which wrapped anywhere in a narrow column.
        const std::string rate = FailureRateText(line.rate);
        // Splits at the first " (", keeping the bracket with the interval: for "X (Y)" the
        // position is 1, so the rate is "X" and the interval, taken from position 2, is "(Y)".
        // With no bracket the position is npos, the first substr takes the whole text and the
        // second key stays unset.
        const std::size_t interval = rate.find(" (");
        row.set("rate", rate.substr(0, interval));
        if (interval != std::string::npos)
            row.set("rateInterval", rate.substr(interval + 1));
        // What differs is told once for a side: on its pooled row, or on the run's own row where
        // the side has just one. Repeating it on each replicate would suggest that the runs differ
        // one by one.
        const bool alone = side.replicates.size() == 1;
        if ((!line.run || alone) && !side.differs.empty())
            row.set("differs", side.differs);
        // A pooled row has no single report, board, driver or start, so those keys stay unset and
        // their cells come out blank. The continue also keeps line.run from being dereferenced
        // below.
        if (!line.run) {
            row.set("pooled", data(true));
            row.set("path", Plural(side.replicates.size(), "run", "runs") + " of one setting");
            rows.push_back(row);
            continue;
        }
        const RunFigures& f = *line.run;
        row.set("path", line.path);
        row.set("board", BoardBrief(f.board));
        row.set("driver", DriverBrief(f.setup.driver));
        // The path becomes the tooltip of the driver's cell; without a recorded driver the tooltip
        // is empty.
        if (const auto& driver = f.setup.driver)
            row.set("driverPath", driver->path);
        row.set("host", f.setup.host.empty() ? std::string("not recorded") : f.setup.host);
        // Its day, and its time beneath.
        const std::string start = LocalTimeText(f.start);
        // Splits at the first space, as for the rate above; a text without a space stays whole in
        // the first line and no second line is made.
        const std::size_t time = start.find(' ');
        row.set("start", start.substr(0, time));
        if (time != std::string::npos)
            row.set("startTime", start.substr(time + 1));
        // The cast drops the fraction of a second: a run of 59.9 s is given as 59 s.
        row.set("length", SpanText(std::chrono::duration_cast<std::chrono::seconds>(f.end - f.start)));
        row.set("ended", EndingBrief(f));
        row.set("trouble", data(EndedInTrouble(f)));
        rows.push_back(row);
    }
}

// The failures' table: each kind, how often in each side.
data KindsData(const Comparison& comparison)
{
    data kinds{data::type::list};
    for (const KindRow& row : comparison.kinds) {
        data item;
        item.set("step", row.failure.step);
        item.set("text", row.failure.text);
        // The counts are laid under the header's labels by position alone, so row.times must hold
        // one count for each side, in the order of comparison.runs.
        data times{data::type::list};
        for (const std::uint64_t n : row.times)
            times.push_back(data(std::to_string(n)));
        item.set("times", times);
        kinds.push_back(item);
    }
    return kinds;
}

// The times' table: each call's median and 99th percentile in each side,
// and each later side's ratio to the first's.
data QuantilesData(const Comparison& comparison)
{
    data quantiles{data::type::list};
    for (const QuantileRow& row : comparison.quantiles) {
        data item;
        item.set("name", row.Name());
        data values{data::type::list}, ratios{data::type::list};
        // perRun and within95 are read with the same index, so they must be equally long and in
        // the order of the sides. A side without an estimate gets a dash, to keep the later cells
        // under their own labels.
        for (std::size_t i = 0; i < row.perRun.size(); ++i) {
            const auto& e = row.perRun[i];
            // An estimate may exist without an interval; its time is then given bare, not with an
            // invented range.
            const std::optional<Range>& within = row.within95[i];
            values.push_back(data(!e        ? std::string("\u2013")
                                  : within ? WithInterval(MsText(e->ms), MsText(within->low), MsText(within->high))
                                           : MsText(e->ms)));
        }
        // Each ratio in its verdict's words, so that the table says nothing
        // its verdict does not.
        for (std::size_t i = 1; i < row.verdicts.size(); ++i) {
            const Verdict* verdict = row.verdicts[i] ? &*row.verdicts[i] : nullptr;
            // A verdict can hold a finding of another type; get_if then gives null and the cell
            // shows a dash, just as where there is no verdict.
            const auto* time = verdict ? std::get_if<TimeFinding>(&verdict->found) : nullptr;
            ratios.push_back(data(time ? BriefWords(*time) : std::string("\u2013")));
        }
        item.set("values", values);
        item.set("ratios", ratios);
        quantiles.push_back(item);
    }
    return quantiles;
}

}  // namespace

// Lays out a comparison: a table of the runs, the verdicts in short and in full, the failures by
// kind, the times with their ratios, and the frame times overlaid. The tables share the order of
// comparison.runs, which ties each column to its label.
std::string RenderComparisonPage(const Comparison& comparison)
{
    data page;
    page.set("headline", comparison.Headline());
    // A run's row has eleven columns.
    page.set("wide", data(true));
    data runs{data::type::list};
    data labels{data::type::list}, otherLabels{data::type::list};
    // Sides A, B and C give three labels but two otherLabels, so the times' table has the headers
    // A, B, C, then B/A and C/A. The "/A" is fixed in the template, which therefore relies on the
    // first side being labelled A.
    for (std::size_t i = 0; i < comparison.runs.size(); ++i) {
        SideRows(runs, comparison.runs[i]);
        labels.push_back(data(comparison.runs[i].label));
        if (i > 0)
            otherLabels.push_back(data(comparison.runs[i].label));
    }
    // Set stores a copy, so each list has to be filled before it is handed to the page; a later
    // push_back on the local list would not show.
    page.set("runs", runs);
    page.set("labels", labels);
    page.set("otherLabels", otherLabels);
    const std::string ratioLevel = LevelText(comparison.TimeAlpha());
    // The template reads this from inside the otherLabels section; a name not found there is
    // looked up in the page around it.
    page.set("ratioLevel", ratioLevel);
    // Tells the reader why the ratios carry another level than the times beside them. With one
    // time verdict or none the key stays unset and the paragraph is left out.
    if (comparison.timeMeasures > 1) {
        page.set("levelsDiffer", "The times are given with their 95 % intervals; each ratio to A with its interval at " +
                                     ratioLevel + ", the level of its verdicts (" +
                                     Plural(comparison.timeMeasures, "verdict", "verdicts") +
                                     " on times held together at 95 %).");
    }

    // A verdict is marked as it tells: a difference, the same, or neither;
    // a reason several share, as each of them.
    const auto marked = [](const Verdict& verdict) {
        // Gives the CSS class: green for the same, no colour where the data cannot tell, red for a
        // difference. Any kind other than Same and CannotTell counts as a difference, so a new
        // kind would turn red unless it is added here.
        return verdict.kind == Verdict::Kind::Same ? "ok" : verdict.kind == Verdict::Kind::CannotTell ? "" : "bad";
    };
    // Kept in the order Verdicts() gives, because the glance lines below refer to its entries by
    // index; sorting or filtering it would colour them by the wrong verdict.
    const std::vector<std::pair<std::string, Verdict>> told = comparison.Verdicts();
    data verdicts{data::type::list};
    for (const auto& [label, verdict] : told) {
        data item;
        item.set("text", label + ": " + Words(verdict));
        item.set("class", marked(verdict));
        verdicts.push_back(item);
    }
    page.set("verdicts", verdicts);
    page.set("verdictCount", std::to_string(told.size()));
    data glance{data::type::list};
    for (const GlanceLine& line : Glance(comparison)) {
        data item;
        item.set("text", line.side + ": " + Words(line));
        // A glance line may gather several verdicts, and the first of them decides its colour.
        // Each line must therefore name at least one verdict, and its index must lie within told.
        item.set("class", marked(told[line.verdicts.front()].second));
        glance.push_back(item);
    }
    page.set("glance", glance);
    page.set("levels", comparison.Levels());
    data notes{data::type::list};
    for (const Note& note : comparison.notes)
        notes.push_back(data(Words(note)));
    page.set("notes", notes);
    page.set("method", std::string(Comparison::Method()));
    // A flag of its own, since a section over the list repeats for each item: the table and its
    // header must appear once, the rows many times.
    page.set("hasKinds", data(!comparison.kinds.empty()));
    page.set("kinds", KindsData(comparison));
    page.set("quantiles", QuantilesData(comparison));
    page.set("frames", OverlaidFrames(comparison));
    return Render(kComparisonTemplate, page);
}

namespace {

// What was tested, and on what: the program, the driver, the machine, when
// and how the run went, its options.
data Facts(const RunStory& story, TimePoint start, TimePoint end)
{
    const RunFigures& figures = story.figures;
    const Setup& setup = figures.setup;
    data facts{data::type::list};
    facts.push_back(Fact("Program", ProgramText(story.run.program, setup)));
    if (const auto& driver = setup.driver)
        facts.push_back(Fact("Driver", DriverText(*driver)));
    if (const std::string machine = MachineText(setup); !machine.empty())
        facts.push_back(Fact("Host", machine));
    // Either the processor's name or its number of cores is enough for the row.
    if (!setup.cpu.empty() || setup.logicalCores)
        facts.push_back(Fact("Processor", ProcessorText(setup)));
    facts.push_back(Fact("Started", LocalTimeText(start)));
    // Without a recorded ending the rows for the end, how it ended and the exit status are left
    // out together.
    if (const auto& ending = figures.ending) {
        // The time shown is the recorded one, but the length uses the end passed in, which
        // RenderPage keeps from lying before the start. A clock set back during the run, say from
        // 12:00:00 to 11:59:58, thus gives a length of zero and not a negative one.
        facts.push_back(Fact("Ended", LocalTimeText(ending->end) + " (" +
                                          LengthText(std::chrono::duration_cast<std::chrono::milliseconds>(end - start)) +
                                          ")"));
        const std::string how = HowItEnded(figures);
        // An empty text means that nothing out of the ordinary ended the run, so the row says it
        // was completed.
        facts.push_back(Fact("How it ended", how.empty() ? std::string("completed: its passes or its time were done")
                                                         : how));
        facts.push_back(Fact("Exit status", std::to_string(ending->exitStatus)));
    }
    facts.push_back(Fact("Options", OptionsText(story.run.options)));
    return facts;
}

// What a report cut short reaches, and what a hang or a crash left.
void Troubles(data& page, const RunFigures& figures)
{
    // The texts set here end the template's sentence "the run was cut short ...", which adds its
    // own full stop; so they begin in lower case and carry none.
    if (const auto& cut = figures.cutShort) {
        if (cut->lastPass == 0) {
            page.set("cutShort", std::string("before its first interval or a failing pass was written, so that it "
                                             "holds no pass"));
            return;
        }
        std::string text = "after pass " + std::to_string(cut->lastPass) +
                           ". Counts, failures and runs of OK passes are complete up to there, and lower bounds of the "
                           "whole run";
        // Call times may reach less far than the counts. With lastPass 120 and timedPasses 100 the
        // note limits them to passes 1 to 100; with timedPasses 0 it says that none were recorded;
        // with 120 it adds nothing.
        if (cut->timedPasses < cut->lastPass)
            text += cut->timedPasses ? "; call times are those of " + PassRange(1, cut->timedPasses)
                                     : std::string("; no call times were recorded");
        page.set("cutShort", text);
    }
    const auto& ending = figures.ending;
    // Just a hang or a crash of the library leaves a log to show here; for other endings the
    // trouble key stays unset and the note with its log is left out.
    if (!ending || (ending->by != EndedBy::LibraryHung && ending->by != EndedBy::LibraryCrashed))
        return;
    data trouble;
    // A hang is asked about first, then a crash with a recorded fault, then one without. The
    // fault's message is used as it stands, while the two composed texts get their capital and
    // full stop here.
    const std::string what = ending->by == EndedBy::LibraryHung ? Sentence(HangText(*ending)) + "."
                             : ending->fault                    ? ending->fault->message
                                                                : Sentence(CrashText(*ending)) + ".";
    trouble.set("text", what + " The log of pass " + std::to_string(ending->pass) + " until then:");
    trouble.set("log", Joined(Shown(ending->log), "\n"));
    page.set("trouble", trouble);
}

// The passes, their failures by kind, each call's times and the frame's
// rates, as the console's summary gives them.
void Summary(data& page, const RunFigures& figures)
{
    // These keys are set even for a run without passes; the template shows them only under
    // hasPasses.
    page.set("passes", Sentence(PassesText(figures)));
    page.set("ok", std::to_string(figures.ok));
    page.set("failed", std::to_string(figures.failed));
    page.set("longest", LongestOkRunText(figures));
    data failures{data::type::list};
    for (const FailureKind& f : figures.failures) {
        data row;
        row.set("step", f.failure.step);
        row.set("text", f.failure.text);
        row.set("times", std::to_string(f.times));
        row.set("first", std::to_string(f.firstPass));
        row.set("last", std::to_string(f.lastPass));
        failures.push_back(row);
    }
    page.set("hasFailures", data(!figures.failures.empty()));
    page.set("failures", failures);
    // The results are told only if some were not zero. The text is tested first, and
    // configureNonZero is dereferenced on the strength of it, so the two must be present together.
    if (const auto configure = ConfigureResultsText(figures); configure && *figures.configureNonZero > 0)
        page.set("configure", *configure);
    data calls{data::type::list};
    for (const tresko::Function function : tresko::kFunctions) {
        // A function without figures gets no row. If none has any, the list stays empty and
        // hasCalls turns false, which shows a sentence in place of the table.
        const auto& stats = figures.Of(function);
        if (!stats)
            continue;
        data row;
        row.set("name", std::string(tresko::Name(function)));
        row.set("count", std::to_string(stats->calls));
        // The first pair is spelled out to give the list its element type. The names are the
        // template's keys for the columns, so renaming one here empties its column.
        for (const auto& [name, ms] : {std::pair{"min", stats->minMs}, {"median", stats->medianMs},
                                       {"mean", stats->meanMs}, {"max", stats->maxMs}, {"p99", stats->p99Ms}})
            row.set(name, MsText(ms));
        row.set("stddev", stats->stddevMs ? MsText(*stats->stddevMs) : std::string("\u2013"));
        if (!stats->stddevMs) {
            // Explains the dash once beneath the table: several rows may come here, but each sets
            // the same key to the same text.
            page.set("notRecorded", std::string("\u2013: not recorded. A report of an earlier version of stream-test that "
                                                "was cut short holds no standard deviations."));
        }
        calls.push_back(row);
    }
    page.set("hasPasses", data(figures.passes > 0));
    page.set("hasCalls", data(!calls.is_empty_list()));
    page.set("calls", calls);
    // A bound of zero means there is no inexactness to tell, and the sentence is left out.
    if (figures.quantileBound > 0)
        page.set("bound", "Medians and 99th percentiles are within " + Percent(figures.quantileBound) +
                              " of the exact ones; the other figures are exact.");
    const auto& rates = figures.frameRates;
    // The median can be missing while the smallest and largest rates are known, so it has its own
    // "not recorded".
    page.set("rates", rates ? "min " + RateText(rates->min) + ", median " +
                                  (rates->median ? RateText(*rates->median) : std::string("not recorded")) + ", max " +
                                  RateText(rates->max)
                            : std::string("no frame was taken"));
}

// Each failing pass kept: its failures, its calls' results and times, its
// log.
data FailingPasses(const RunStory& story)
{
    data passList{data::type::list};
    for (const records::PassRecord& pass : story.failingPasses) {
        std::vector<std::string> failed;
        for (const Failure& f : pass.failures)
            failed.push_back(f.step + ": " + f.text);
        data calls{data::type::list};
        // Goes through the functions in their fixed order and skips those the pass has no call of.
        for (const tresko::Function function : tresko::kFunctions) {
            if (const auto& call = pass.Call(function)) {
                data row;
                row.set("name", std::string(tresko::Name(function)));
                row.set("result", std::to_string(call->result));
                // The count is in nanoseconds: 2500000 gives 2.5 ms.
                row.set("ms", MsText(static_cast<double>(call->time.count()) / 1e6));
                calls.push_back(row);
            }
        }
        data item;
        // Set even when empty. Were it missing, the template would look outwards and list the
        // run's own "calls", the summary's table, under this pass.
        item.set("calls", calls);
        item.set("number", std::to_string(pass.number));
        item.set("start", LocalTimeText(pass.start));
        item.set("outcome", records::OutcomeWord(pass.outcome));
        item.set("failures", Joined(failed, ", "));
        item.set("log", Joined(Shown(pass.log), "\n"));
        passList.push_back(item);
    }
    return passList;
}

}  // namespace

// Lays out a single run, from its facts to its failing passes. The parts write to separate keys of
// one page, so their order here does not matter; the template decides the order on the page.
std::string RenderPage(const RunStory& story)
{
    const RunFigures& figures = story.figures;
    const TimePoint start = figures.start;
    // Guards against an end before the start, so that the facts and the time-line work with a span
    // of zero or more.
    const TimePoint end = std::max(figures.end, start);
    data page;
    page.set("headline", Headline(figures));
    if (const auto& board = figures.board) {
        // Works on a copy because the story is const; only the name is changed, so that control
        // characters in it are visible.
        BoardFacts shown = *board;
        shown.name = Shown(board->name);
        page.set("board", "Board " + BoardText(shown));
    } else {
        page.set("board", "No board was identified.");
    }
    page.set("facts", Facts(story, start, end));
    Troubles(page, figures);
    Summary(page, figures);
    page.set("timeline", TimeLine(story, start, end));
    page.set("histogram", FrameHistogram(story));
    page.set("passList", FailingPasses(story));
    // Both numbers are unsigned, so the comparison must come before the subtraction. With 130
    // failing passes counted and 100 held, the page says 30 more; with equal numbers the line is
    // left out.
    if (story.failingPassCount > story.failingPasses.size())
        page.set("morePasses", std::to_string(story.failingPassCount - story.failingPasses.size()));
    return Render(kTemplate, page);
}

namespace {

// A series' changes, its nights that hung or crashed, and the setup changes
// that changed nothing, as the page lists them.
data ChangesData(const Series& s)
{
    // The order of the loops is the order on the page. An empty result tells RenderHistoryPage to
    // say why there is nothing.
    data list{data::type::list};
    const auto add = [&](const std::string& text, const char* cssClass) {
        data item;
        item.set("text", text);
        item.set("class", cssClass);
        list.push_back(item);
    };
    // A change that is not clear is listed without colour, so it does not look as certain as a red
    // one.
    for (const Change& c : s.changes)
        add(Words(c, s), c.clear ? "bad" : "");
    for (const TroubleEvent& event : s.troubles) {
        // The onset gets a line of its own ahead of the event; the event is listed either way.
        if (event.onset)
            add(OnsetWords(event, s), "bad");
        add(Words(event, s), "bad");
    }
    for (const StandoutNight& standout : s.standouts)
        add(Words(standout, s), "bad");
    for (const SetupChange& setup : s.setupChanges) {
        if (!setup.changeFound)
            add(NoChangeWords(setup, s), "ok");
    }
    return list;
}

// A night's row of its series' table; standout: how it stands out, if it
// does.
data NightRow(const Night& night, const std::string& standout)
{
    const RunFigures& f = night.figures;
    // A Wilson interval stays between 0 and 1 and keeps a width even without failures: 0 of 100
    // passes gives 0 to about 3.7 % at the 95 % level. With no passes the estimate is not shown.
    const Estimate rate = stats::WilsonInterval(f.failed, f.passes);
    data row;
    row.set("start", LocalMinuteText(f.start));
    row.set("file", night.file);
    row.set("passes", PassesText(f));
    row.set("rate", f.passes == 0 ? std::string("no passes")
                                  : WithInterval(Percent(rate.value), Percent(rate.low), Percent(rate.high)));
    // Each quantile's name is also its key, so it must match the template's "median" and "p99".
    for (const Quantile& q : kQuantiles) {
        // There are two ways to have no figures, a null pointer and an empty optional, and both
        // lead to the dash.
        const std::optional<OkCalls>* ok = f.OkOf(tresko::Function::DIO_StreamFrame);
        // The median is read from place 0 and any other quantile from place 1. A third entry in
        // kQuantiles would therefore repeat the figure at place 1 until this choice is extended.
        const auto& figure = ok && *ok ? (*ok)->quantiles[q.q == kMedian.q ? 0 : 1] : std::nullopt;
        const auto within = figure ? Within95(*figure) : std::nullopt;
        row.set(q.name, !figure  ? std::string("\u2013")
                        : within ? WithInterval(MsText(figure->ms), MsText(within->low), MsText(within->high))
                                 : MsText(figure->ms));
    }
    row.set("driver", DriverBrief(f.setup.driver));
    row.set("ended", EndingBrief(f));
    row.set("trouble", data(EndedInTrouble(f)));
    // The key's presence alone colours the row and gives it a tooltip, so it is set only for a
    // night that stands out.
    if (!standout.empty())
        row.set("standout", standout);
    return row;
}

}  // namespace

// Lays out a history: what was left out or counted once, then for each series its changes, its
// chart and a table of its nights.
std::string RenderHistoryPage(const History& history)
{
    data page;
    std::size_t nights = 0;
    for (const Series& s : history.series)
        nights += s.nights.size();
    // Counts the nights of all series together: two series of 7 and 5 nights give 12 nights in 2
    // series.
    const std::string headline = Plural(nights, "night", "nights") + " in " +
                                 Plural(history.series.size(), "series", "series");
    page.set("headline", headline);
    page.set("summary", headline + (history.leftOut.empty()
                                        ? std::string(".")
                                        : "; " + Plural(history.leftOut.size(), "report", "reports") + " left out."));
    data left{data::type::list};
    for (const LeftOut& l : history.leftOut)
        left.push_back(data(l.path + (l.line ? ", line " + std::to_string(l.line) : std::string()) + ": " + l.reason));
    page.set("leftOut", left);
    data countedOnce{data::type::list};
    // Both kinds of repeat go into one list, as the template shows them alike, and each is made a
    // sentence without its full stop, which the template adds.
    for (const GivenAgain& given : history.countedOnce.givenAgain)
        countedOnce.push_back(data(Sentence(Words(given))));
    for (const SameRun& same : history.countedOnce.sameRuns)
        countedOnce.push_back(data(Sentence(Words(same))));
    page.set("countedOnce", countedOnce);
    data series{data::type::list};
    for (const Series& s : history.series) {
        data item;
        item.set("name", s.Name());
        item.set("chart", NightsChart(s));
        item.set("count", Plural(s.nights.size(), "night", "nights"));
        // The list is wrapped in an object so that the template opens one ul around all items; a
        // section straight over the list would open one for each. Without changes the key stays
        // unset and the text under "none" is shown.
        const data list = ChangesData(s);
        if (!list.is_empty_list()) {
            data changes;
            changes.set("list", list);
            item.set("changes", changes);
        }
        // A change needs kLeastNightsASide nights before it and as many after. If that were 5, a
        // series of 9 nights would be called too short and one of 10 would read "None found."
        item.set("none", s.nights.size() < 2 * kLeastNightsASide
                             ? "Too few nights to tell: " + std::to_string(2 * kLeastNightsASide) + " or more are needed."
                             : std::string("None found."));
        data rows{data::type::list};
        for (std::size_t i = 0; i < s.nights.size(); ++i) {
            // A standout names its night by its index in s.nights, so the nights must still be in
            // the order in which the standouts were found. If several name the same night, the
            // first is used.
            const auto standout = std::find_if(s.standouts.begin(), s.standouts.end(),
                                               [&](const StandoutNight& n) { return n.night == i; });
            rows.push_back(NightRow(s.nights[i], standout == s.standouts.end() ? std::string() : Words(*standout, s)));
        }
        item.set("nights", rows);
        series.push_back(item);
    }
    page.set("series", series);
    page.set("method", std::string(History::Method()));
    return Render(kHistoryTemplate, page);
}

}  // namespace runner
