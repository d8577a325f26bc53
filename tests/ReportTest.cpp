// A report read back: the same figures however it was cut short, and every
// report that is not one refused with its line and what is wrong.
#include "FailureKinds.h"
#include "ReportReader.h"
#include "RunnerProcess.h"
#include "HtmlPage.h"
#include "SummaryText.h"
#include "TimeText.h"
#include "VirtualNight.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using namespace runner_test;
using runner::RunFigures;
using runner::RunStory;

namespace {

// Feeds the text to the reader through the callback it takes its bytes from, so a report can be
// read from memory, cut anywhere, without a file. The result is dereferenced at once, so this
// suits texts that the reader makes a story of; the refusals are tested through the program's own
// command line.
RunStory ReadText(const std::string& text)
{
    std::size_t at = 0;
    return *runner::ReadReport([&](char* buffer, std::size_t size) {
        // The smaller of the room offered and the text left keeps the copy inside both. Once all
        // is handed out the count is 0, and stays 0 on further calls, which tells the reader that
        // the input has ended.
        const std::size_t n = std::min(size, text.size() - at);
        std::memcpy(buffer, text.data() + at, n);
        at += n;
        return n;
    });
}

// Puts back the newline after each of the first count lines, the last one included, so the result
// is a report cut exactly between two lines. A caller that wants a cut inside a line appends the
// piece itself, without a newline. The count must not exceed the number of lines.
std::string Joined(const Lines& lines, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += lines[i] + "\n";
    return text;
}

// --- the same figures however a report was cut ---------------------------------

// What each pass of a run did, from a report that keeps every pass.
struct PassTruth {
    // Set for an outcome other than "ok", so a pass ended by a crash or a hang counts as failed
    // too.
    bool failed = false;
    std::vector<std::pair<std::string, std::string>> failures;  // step, text
    // One time for a function and pass, in nanoseconds; empty where the pass has no call of that
    // function, which is not the same as a call that took 0 ns.
    std::array<std::optional<std::uint64_t>, tresko::kFunctionCount> ns;
    // The time of a frame that can be given as a rate: its result was 0 and its time more than 0
    // ns. It is kept apart from ns, which takes the times of failed frames as well.
    std::optional<std::uint64_t> goodFrameNs;
};

// A report gives times in milliseconds, and the comparisons here are made in whole nanoseconds:
// 0.001 becomes 1000 and 2.0 becomes 2000000. It rounds because the product of a decimal fraction
// may land just below the whole number, and a plain cast would then lose a nanosecond.
std::uint64_t Ns(const json& ms)
{
    return static_cast<std::uint64_t>(std::llround(ms.get<double>() * 1e6));
}

// Works out from the pass records alone what happened, independently of the reader's sums, so that
// ExpectAgrees has something to hold the reader's figures against. The report must have been
// written with every pass kept, since one left out would shift those after it.
std::vector<PassTruth> TruthOf(const Report& report)
{
    std::vector<PassTruth> passes;
    for (const json& pass : report.Of("pass")) {
        // Pass n has to sit at index n - 1: ExpectAgrees takes the pass number from the index and
        // has no other source for it.
        EXPECT_EQ(pass.at("pass").get<std::size_t>(), passes.size() + 1) << "every pass is recorded, in order";
        PassTruth truth;
        truth.failed = pass.at("outcome") != "ok";
        for (const json& f : pass.at("failures"))
            truth.failures.emplace_back(f.at("step"), f.at("text"));
        // Each call is matched by name against the known functions. Calls with other names, such
        // as ResolveDeviceIndex, leave no time behind unless they are among kFunctions, and if a
        // function came twice in one pass the later time would replace the earlier.
        for (const json& call : pass.at("calls")) {
            for (const tresko::Function function : tresko::kFunctions) {
                if (call.at("call") == tresko::Name(function))
                    truth.ns[tresko::Index(function)] = Ns(call.at("ms"));
            }
            // A frame that failed, or one timed at 0 ns, gives no frame rate: the first delivered
            // nothing to measure, and the second would mean dividing by zero.
            if (call.at("call") == "DIO_StreamFrame" && call.at("result") == 0 && Ns(call.at("ms")) > 0)
                truth.goodFrameNs = Ns(call.at("ms"));
        }
        passes.push_back(truth);
    }
    return passes;
}

// The exact quantile by the nearest-rank rule: the smallest value that at least the share q of the
// values do not exceed. Of 10 values, q 0.5 gives rank 5 and q 0.99 gives ceil(9.9) = 10, the
// largest. The values are taken by copy because they are sorted here, and there must be at least
// one.
std::uint64_t NearestRank(std::vector<std::uint64_t> values, double q)
{
    std::sort(values.begin(), values.end());
    const auto rank = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size()))));
    return values[rank - 1];
}

// The figures of passes 1 to passes, with the times of passes 1 to timed,
// agree with what each pass did.
void ExpectAgrees(const RunFigures& got, const std::vector<PassTruth>& truth, std::size_t passes, std::size_t timed,
                  const std::string& where)
{
    SCOPED_TRACE(where);
    // The loops below index truth up to passes, so a reader that claims more passes than the run
    // made has to stop here. The assertion leaves this function only; the calling test goes on
    // with its next cut.
    ASSERT_LE(passes, truth.size());
    std::uint64_t failed = 0;
    std::vector<runner::FailureKind> kinds;
    runner::FailureKinds classes;
    // The run of OK passes in progress and the longest seen so far. Both start with 0 passes,
    // which stands for no run at all.
    runner::OkRun longest, current;
    for (std::size_t i = 0; i < passes; ++i) {
        const std::uint64_t number = i + 1;
        if (!truth[i].failed) {
            // The old count is tested as it is raised, so the first pass of a run sets where it
            // starts. After a failure in pass 7, pass 8 finds 0 and becomes firstPass; pass 9
            // finds 1 and leaves it.
            if (current.passes++ == 0)
                current.firstPass = number;
            // Strictly longer, so that of two runs of equal length the earlier one stays. The
            // reader has to settle ties the same way, since the whole run is compared below, not
            // just its length.
            if (current.passes > longest.passes)
                longest = current;
            continue;
        }
        ++failed;
        // A failed pass ends the run of OK passes; the next OK pass starts a new one from 0.
        current = {};
        // Each kind once a pass; beyond the most kinds, "other kinds".
        std::vector<runner::Failure> failures;
        // PassTruth holds the step and the text of a failure, not its code, so the code is given
        // as 0. The kinds are compared by step and text further down for the same reason.
        for (const auto& [step, text] : truth[i].failures)
            failures.push_back({step, 0, text});
        // One FailureKinds object sees the failures of the passes in their order, because which
        // kinds are kept apart and which are put together depends on those met before. A new
        // object for each pass would forget them and never reach the limit.
        for (const runner::Failure& k : classes.WayOf(failures).kinds) {
            auto kind = std::find_if(kinds.begin(), kinds.end(), [&](const runner::FailureKind& c) {
                return c.failure.step == k.step && c.failure.text == k.text;
            });
            // A kind met for the first time goes to the end with times at 0, which the line below
            // raises to 1. The list is therefore in the order of first appearance, and the
            // comparison by index later on expects the reader's list in that order too.
            if (kind == kinds.end())
                kind = kinds.insert(kinds.end(), {k, 0, number, number});
            ++kind->times;
            kind->lastPass = number;
        }
    }
    EXPECT_EQ(got.passes, passes);
    EXPECT_EQ(got.failed, failed);
    EXPECT_EQ(got.ok, passes - failed);
    // The sizes must match before the loop, which indexes both lists with the same k.
    ASSERT_EQ(got.failures.size(), kinds.size());
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        EXPECT_EQ(got.failures[k].failure.step, kinds[k].failure.step);
        EXPECT_EQ(got.failures[k].failure.text, kinds[k].failure.text);
        EXPECT_EQ(got.failures[k].times, kinds[k].times) << kinds[k].failure.text;
        EXPECT_EQ(got.failures[k].firstPass, kinds[k].firstPass) << kinds[k].failure.text;
        EXPECT_EQ(got.failures[k].lastPass, kinds[k].lastPass) << kinds[k].failure.text;
    }
    // Where no pass went well the reader has to leave the run out altogether, not give one of 0
    // passes.
    if (longest.passes == 0) {
        EXPECT_FALSE(got.longestOkRun);
    } else {
        EXPECT_EQ(got.longestOkRun, longest);
    }

    // The allowed error is a share of the exact value plus 1 ns for the rounding of milliseconds.
    // For an exact 2000000 ns and a bound of 1/128 that is 15625 + 1 ns; for a bound of 0, as in
    // an end record of a short run, the 1 ns alone is left.
    const auto expectQuantile = [&](double gotMs, const std::vector<std::uint64_t>& values, double q) {
        const double exact = static_cast<double>(NearestRank(values, q));
        EXPECT_LE(std::abs(gotMs * 1e6 - exact), got.quantileBound * exact + 1) << "quantile " << q;
    };
    for (const tresko::Function function : tresko::kFunctions) {
        SCOPED_TRACE(std::string(tresko::Name(function)));
        std::vector<std::uint64_t> values;
        // Times are taken from the first timed passes, which may be fewer than the passes counted:
        // a cut report can know that a pass failed without holding the call times of the passes
        // before it.
        for (std::size_t i = 0; i < timed; ++i) {
            if (const auto ns = truth[i].ns[tresko::Index(function)])
                values.push_back(*ns);
        }
        const auto& stats = got.Of(function);
        // The figures of a function are there exactly when one of the timed passes called it. This
        // is an assertion because stats is dereferenced below.
        ASSERT_EQ(stats.has_value(), !values.empty());
        if (values.empty())
            continue;
        // Added up as whole nanoseconds, so the sum is exact whatever the order of the values, and
        // the mean is rounded once, in the division.
        std::uint64_t sum = 0;
        for (const std::uint64_t v : values)
            sum += v;
        EXPECT_EQ(stats->calls, values.size());
        // The smallest and the largest have to be right even in a report cut short, where the
        // quantiles come from bins: an interval gives both beside its histogram.
        EXPECT_DOUBLE_EQ(stats->minMs, static_cast<double>(*std::min_element(values.begin(), values.end())) / 1e6);
        EXPECT_DOUBLE_EQ(stats->maxMs, static_cast<double>(*std::max_element(values.begin(), values.end())) / 1e6);
        const double mean = static_cast<double>(sum) / static_cast<double>(values.size());
        EXPECT_NEAR(stats->meanMs, mean / 1e6, 1e-9);
        // The spread is checked where the report gives one; reports of the earlier kind do not. A
        // single value is left out because the sample's formula divides by the count less one,
        // which would be 0.
        if (stats->stddevMs && values.size() > 1) {
            double squares = 0;
            for (const std::uint64_t v : values)
                squares += (static_cast<double>(v) - mean) * (static_cast<double>(v) - mean);
            EXPECT_NEAR(*stats->stddevMs, std::sqrt(squares / static_cast<double>(values.size() - 1)) / 1e6,
                        1e-6 * *stats->stddevMs + 1e-9)
                << "the sample's standard deviation";
        }
        // A quantile read from a bin is a value standing for the whole bin, and could lie beyond
        // the smallest or largest call in it. These two lines require that it never leaves the
        // range that was measured.
        EXPECT_LE(stats->minMs, stats->medianMs);
        EXPECT_LE(stats->p99Ms, stats->maxMs);
        expectQuantile(stats->medianMs, values, 0.5);
        expectQuantile(stats->p99Ms, values, 0.99);
    }
    // The frame rates rest on the good frames alone, so they can be missing while DIO_StreamFrame
    // itself has figures, as when each timed frame failed.
    std::vector<std::uint64_t> frames;
    for (std::size_t i = 0; i < timed; ++i) {
        if (truth[i].goodFrameNs)
            frames.push_back(*truth[i].goodFrameNs);
    }
    ASSERT_EQ(got.frameRates.has_value(), !frames.empty());
    if (!frames.empty()) {
        EXPECT_TRUE(got.frameRates->median.has_value()) << "the frame rates' median is there";
    }
}

// One run to make and cut. The label becomes part of the test's name, for which GoogleTest wants
// letters and digits, and each label must be unlike the others of its suite.
struct CutCase {
    const char* label;
    std::string scenario;
    std::vector<std::string> args;
    // The status the run itself has to end with: 1 in the cases with failures alone, 4 in the
    // crash, 3 in the hang. A run that ended in some other way would not be the report the case is
    // meant to cut.
    int exitCode;
    // GoogleTest finds this by the argument's type and shows the label in its messages; without it
    // the parameter would be printed as raw bytes.
    friend void PrintTo(const CutCase& c, std::ostream* os) { *os << c.label; }
};

// The name is the same as that of runner::CutShort, which says how far a cut report reaches; the
// tests write the latter with its namespace.
class CutShort : public testing::TestWithParam<CutCase> {};

}  // namespace

// The run keeps every pass in its report; the same report without the
// passes that went well is the one a run without --all-passes writes. Cut
// after any line, or inside the next, each reads back with counts, kinds
// and runs of OK passes exact up to where it reaches, and call times
// exact, or within the stated bound for medians and 99th percentiles, for
// the passes whose times it holds.
TEST_P(CutShort, EveryCutAgreesWithWhatEachPassDid)
{
    const CutCase& c = GetParam();
    const std::string path = TempFile("cut.jsonl");
    std::vector<std::string> args = c.args;
    // Added after the case's own arguments. The short interval puts several interval records into
    // a run of a fraction of a second, and --all-passes supplies the records from which TruthOf
    // works.
    args.insert(args.end(), {"--all-passes", "--interval", "10ms", "--json", path});
    ASSERT_EQ(RunRunner(c.scenario, args).exitCode, c.exitCode);
    const std::string text = process::ReadFile(path);
    const Report whole = Report::Parse(text);
    ASSERT_TRUE(whole.Ended());
    // With several intervals, merging them is really put to the test: a reader that took the
    // minimum of the last one, say, would go unnoticed if there were only one.
    ASSERT_GE(whole.Of("interval").size(), 3u) << "intervals with different minima";
    const std::vector<PassTruth> truth = TruthOf(whole);

    // The run's own figures, in its end record, agree too.
    const RunStory story = ReadText(text);
    ExpectAgrees(story.figures, truth, truth.size(), truth.size(), "the end record's summary");
    EXPECT_EQ(story.figures.quantileBound, 0) << "a short run's quantiles are exact";

    // The first round cuts the report as written. The second drops the lines of OK passes by their
    // text, which relies on the records being written without spaces around the colon, and leaves
    // failing passes, intervals and the rest in their order.
    for (const bool okPassesKept : {true, false}) {
        Lines lines;
        for (const std::string& line : process::SplitLines(text)) {
            if (okPassesKept || !Contains(line, "\"outcome\":\"ok\""))
                lines.push_back(line);
        }
        // What the reader should say for the current cut, carried from one cut to the next: the
        // last pass with a record, the last pass of an interval, and the pass up to which no call
        // time is missing.
        std::uint64_t lastPass = 0, lastInterval = 0, timed = 0;
        // The run's start is the latest time known until a pass or an interval is among the lines
        // kept.
        std::string lastTime = whole.records.front().at("start");
        for (std::size_t cut = 1; cut <= lines.size(); ++cut) {
            const json record = json::parse(lines[cut - 1]);
            if (record.at("type") == "pass") {
                lastPass = record.at("pass");
                // The times reach further only while no pass is skipped. After an interval that
                // ends at pass 10, records of 11 and 12 bring timed to 12; if the next record is
                // pass 14, timed stays at 12, because the times of 13 are not known.
                if (lastPass == timed + 1)
                    timed = lastPass;
            } else if (record.at("type") == "interval") {
                // An interval sums up the times of its passes, so it closes the gaps that OK
                // passes without a record had left, and timed catches up with its last pass.
                lastInterval = timed = record.at("last_pass");
            } else if (record.at("type") == "end") {
                // With the end record the report is whole, so there is no cut left to test.
                // Stopping here also means that a line follows each cut tested, which lines[cut]
                // below needs.
                break;
            }
            const std::string where = std::string(okPassesKept ? "every pass" : "failing passes") + ", cut after line " +
                                      std::to_string(cut);
            // The times are texts of one fixed form in UTC, year first and with leading zeros, so
            // the greater text is the later time and they need no parsing.
            if (record.at("type") == "interval")
                lastTime = std::max(lastTime, record.at("end").get<std::string>());
            if (record.at("type") == "pass")
                lastTime = std::max(lastTime, record.at("start").get<std::string>());
            const RunStory cutShort = ReadText(Joined(lines, cut));
            ASSERT_TRUE(cutShort.figures.cutShort) << where;
            EXPECT_EQ(runner::UtcTimeText(cutShort.figures.end), lastTime) << where << ": it ends at its last time";
            // Passes are counted up to whichever reaches further: a failing pass written after the
            // last interval, or that interval. The passes between the two without a record are
            // known to have gone well, since a failing one would have been written.
            const std::uint64_t passes = std::max(lastPass, lastInterval);
            EXPECT_EQ(cutShort.figures.cutShort->lastPass, passes) << where;
            EXPECT_EQ(cutShort.figures.cutShort->timedPasses, timed) << where;
            ExpectAgrees(cutShort.figures, truth, passes, timed, where);

            // Cut inside the next line: that line is left out.
            const std::string next = lines[cut];
            // Half a record has no closing brace, so it cannot be taken for a whole one. It must
            // neither add to the figures nor have the report refused, as a broken line further up
            // would.
            const RunStory inside = ReadText(Joined(lines, cut) + next.substr(0, next.size() / 2));
            EXPECT_EQ(inside.figures.passes, cutShort.figures.passes) << where << ", and inside the next";
            EXPECT_EQ(inside.figures.failures, cutShort.figures.failures) << where << ", and inside the next";
        }
    }
    std::remove(path.c_str());
}

// Each case asks for 40 passes with a frame of 2 ms, some 80 ms in all, or about eight intervals
// of 10 ms. The crash and the hang wait for a 30th call, so that a good part of the run lies
// before them and the three intervals the test asks for are there.
INSTANTIATE_TEST_SUITE_P(
    Runs, CutShort,
    testing::Values(
        CutCase{"FailuresAtKnownPasses",
                "delay=DIO_StreamFrame:2;fail=DIO_StreamFrame:7:call=4;fail=DIO_StreamClose:9:call=11;"
                "fail=DIO_StreamFrame:7:call=30",
                {"-n", "40"}, 1},
        CutCase{"TwoCodesOfOneStep", "delay=DIO_StreamFrame:2;fail=DIO_StreamFrame:7:every=6;fail=DIO_StreamFrame:8:every=9",
                {"-n", "40"}, 1},
        CutCase{"ACrash", "delay=DIO_StreamFrame:2;fail=DIO_StreamOpen:31:call=5;crash=DIO_StreamFrame:call=30",
                {"-n", "40"}, 4},
        CutCase{"AHang", "delay=DIO_StreamFrame:2;fail=DIO_StreamClose:9:every=7;hang=DIO_StreamOpen:call=30",
                {"-n", "40", "--timeout", "300ms"}, 3}),
    [](const testing::TestParamInfo<CutCase>& info) { return std::string(info.param.label); });

// Runs of the simulated board in a time of their own, whose failures come in
// many kinds, several a pass, beyond what a run keeps apart, and beyond the
// failing passes it keeps whole: the same run with every pass kept tells
// what each pass did, and its report without them, cut after any line,
// reads back with figures that agree up to where it says they reach.
struct Generated {
    const char* label;
    std::string scenario;
};

// Does for Generated what the friend does for CutCase: the label stands for the parameter in
// messages. It has to be in the namespace of its type to be found.
void PrintTo(const Generated& g, std::ostream* os)
{
    *os << g.label;
}

class GeneratedRuns : public testing::TestWithParam<Generated> {};

// Makes the same run twice, once with every pass written and once without, and checks the second
// report against the first. This needs night::Run to give the same passes for the same settings,
// the failures drawn by chance included.
TEST_P(GeneratedRuns, ReadBackAfterEveryLineAgreeingWithEveryPass)
{
    night::Night run;
    run.scenario = GetParam().scenario;
    run.passes = 400;
    // A frame takes 1 ms, so 400 passes last at least 400 ms and close about thirteen intervals of
    // 30 ms of the run's own time.
    run.interval = std::chrono::milliseconds(30);
    const std::string wholePath = TempFile("every-pass.jsonl"), path = TempFile("kept.jsonl");
    run.allPasses = true;
    night::Run(run, wholePath);
    run.allPasses = false;
    night::Run(run, path);
    const std::vector<PassTruth> truth = TruthOf(Report::Read(wholePath));
    ASSERT_EQ(truth.size(), run.passes);

    const Lines lines = process::SplitLines(process::ReadFile(path));
    // All lines are joined, the end record among them, so these figures come from the run's own
    // summary and must cover all 400 passes.
    const RunStory ended = ReadText(Joined(lines, lines.size()));
    ExpectAgrees(ended.figures, truth, truth.size(), truth.size(), "the end record's summary");
    std::uint64_t intervalPass = 0, timed = 0;
    // Stops one short of the number of lines: the last line ends the run, and a report that holds
    // it is not cut. It also keeps lines[cut] within the list.
    for (std::size_t cut = 1; cut < lines.size(); ++cut) {
        const json record = json::parse(lines[cut - 1]);
        if (record.at("type") == "interval")
            intervalPass = timed = record.at("last_pass");
        const std::string where = "cut after line " + std::to_string(cut);
        RunStory story;
        // The reader refuses a report by throwing. A report cut between two lines is a proper one
        // and must not be refused, and naming the line here tells which cut was.
        ASSERT_NO_THROW(story = ReadText(Joined(lines, cut))) << where;
        ASSERT_TRUE(story.figures.cutShort) << where;
        // At least up to the last interval, and exact as far as it says.
        const runner::CutShort reach = *story.figures.cutShort;
        // How far the counts reach may lie beyond the last interval, by failing passes written
        // since, so the interval sets a lower limit and not the exact value. The reach the reader
        // states is then used to check its figures, so one that claims too much fails in
        // ExpectAgrees.
        EXPECT_GE(reach.lastPass, intervalPass) << where;
        EXPECT_GE(reach.timedPasses, timed) << where;
        ExpectAgrees(story.figures, truth, reach.lastPass, reach.timedPasses, where);
        // Cut inside the next line: that line is left out.
        const RunStory inside = ReadText(Joined(lines, cut) + lines[cut].substr(0, lines[cut].size() / 2));
        EXPECT_EQ(inside.figures.passes, story.figures.passes) << where << ", and inside the next";
        EXPECT_EQ(inside.figures.failures, story.figures.failures) << where << ", and inside the next";
    }
    std::remove(wholePath.c_str());
    std::remove(path.c_str());
}

// Between them the cases bring many kinds in one pass, two kinds that come back time and again,
// and new kinds mixed with an old one, so that kinds kept apart and kinds put together both have
// to survive a cut.
INSTANTIATE_TEST_SUITE_P(
    Kinds, GeneratedRuns,
    testing::Values(Generated{"NewCodesAtRandomSeveralAPass", "delay=DIO_StreamFrame:1;fail=all:new:chance=0.3"},
                    Generated{"FewKindsPastTheirPassesKeptWhole",
                              "delay=DIO_StreamFrame:1;fail=DIO_StreamFrame:7:every=3;fail=DIO_StreamClose:9:every=5"},
                    Generated{"NewCodesAmongOldOnes",
                              "delay=DIO_StreamFrame:1;fail=DIO_StreamOpen:new:every=7;fail=DIO_StreamFrame:7:chance=0.2"}),
    [](const testing::TestParamInfo<Generated>& info) { return std::string(info.param.label); });

// --- reports that are not what they should be -------------------------------

namespace {

// A small report of three passes, the second failing, as a run writes it.
const Lines kReport = {
    R"({"type":"run","program":"stream-test","version":"1.0.0.0","start":"2026-12-15T10:00:00.000Z","options":{"count":3,"duration_s":null,"timeout_s":60.0,"interval_s":10.0,"fail_fast":false,"all_passes":false,"verbose":false,"timings":false}})",
    R"j({"type":"board","pass":1,"index":0,"product_id":"800E","name":"PX-4471 (simulated)"})j",
    R"({"type":"pass","pass":2,"start":"2026-12-15T10:00:00.010Z","outcome":"failed","failures":[{"step":"DIO_StreamFrame","code":7,"text":"Error 7."}],"calls":[{"call":"ResolveDeviceIndex","result":0,"ms":0.001},{"call":"DIO_StreamFrame","result":7,"ms":2.0}],"log":["QueryDeviceInfo\u2026"]})",
    R"({"type":"interval","start":"2026-12-15T10:00:00.000Z","end":"2026-12-15T10:00:00.020Z","first_pass":1,"last_pass":3,"passes":3,"ok":2,"failed":1,"failures_by_step":{"DIO_StreamFrame":1},"bins_per_octave":64,"calls":{"DIO_StreamFrame":{"calls":3,"min_ms":2.0,"median_ms":2.0,"mean_ms":2.0,"stddev_ms":0.0,"p99_ms":2.0,"max_ms":2.0,"sum_ns":6000000,"histogram_ns":[[1998848,3]]}},"good_frames":{"calls":2,"min_ms":2.0,"median_ms":2.0,"mean_ms":2.0,"stddev_ms":0.0,"p99_ms":2.0,"max_ms":2.0,"sum_ns":4000000,"histogram_ns":[[1998848,2]]}})",
    R"({"type":"end","end":"2026-12-15T10:00:00.030Z","ended_by":"completed","exit_status":1,"summary":{"passes":3,"ok":2,"failed":1,"failures":[{"step":"DIO_StreamFrame","code":7,"text":"Error 7.","times":1,"first_pass":2,"last_pass":2}],"calls":{"DIO_StreamFrame":{"calls":3,"min_ms":2.0,"median_ms":2.0,"mean_ms":2.0,"stddev_ms":0.0,"max_ms":2.0,"p99_ms":2.0}},"frame_mb_per_s":{"min":65.536,"median":65.536,"max":65.536},"longest_ok_run":{"passes":1,"first_pass":1,"last_pass":1}}})",
};

// The report with one line's text replaced.
Lines Edited(std::size_t line, const std::string& from, const std::string& to)
{
    // Works on a copy, so the cases do not affect one another. Lines count from 1, as in the
    // messages, and at() throws for a line the report does not have.
    Lines lines = kReport;
    std::string& text = lines.at(line - 1);
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return lines;
}

// The report's summary with its frames' median interval given as steps.
std::string WithSteps(const std::string& steps)
{
    // Made to replace the key "longest_ok_run" in the end record: it puts a whole "ok_calls"
    // member in front and ends with that key again, so the value after it still fits. The steps go
    // in as they are, so a case can give ones of a wrong shape. Its 2 calls that worked and 1 that
    // failed add up to the summary's 3.
    return R"("ok_calls":{"calls":{"DIO_StreamFrame":{"calls":2,"failed":1,"failed_median_ms":2.0,"median":{"ms":2.0,"batches":9,"within_ms":)" +
           steps + R"(,"within_up_to":3.5},"p99":{"ms":2.0,"batches":3,"within_ms":[],"within_up_to":0}}}},"longest_ok_run")";
}

// Steps of an interval that widen a little each, from 0 on.
std::string ManySteps(int count)
{
    // Step i starts at i thousandths and reaches from 1.9 - i * 0.00001 to 2.1 + i * 0.00001, so
    // step 100 is [0.1,1.899,2.101]. They start at 0, rise and widen, which keeps the rules on
    // their order, and the number of them is left as what a case can go wrong by.
    std::string steps = "[";
    for (int i = 0; i < count; ++i)
        steps += (i ? "," : "") + std::string("[") + std::to_string(i * 0.001) + "," +
                 std::to_string(1.9 - i * 1e-5) + "," + std::to_string(2.1 + i * 1e-5) + "]";
    return steps + "]";
}

// The report with a line put in before line (one past the last: at its end).
Lines Inserted(std::size_t line, const std::string& text)
{
    // Inserted(3, x) makes x the third line and moves the old third to the fourth; Inserted(6, x)
    // puts it after the five lines there are. The line a case expects in its message is counted
    // after the insertion.
    Lines lines = kReport;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(line - 1), text);
    return lines;
}

// A text that is not a proper report, with the line and the words of its refusal. The text is made
// when the cases are, so the test itself has just to write it out.
struct BadCase {
    const char* label;
    std::string text;
    std::size_t line;  ///< 0: the file as a whole
    // What follows the file and line in the error output, compared word for word, so a change to
    // the reader's wording has to be made here as well.
    std::string message;
    friend void PrintTo(const BadCase& c, std::ostream* os) { *os << c.label; }
};

// The lines are joined whole, the last with its newline too. A fault in the end record is
// therefore one in a complete line and has to be refused, where a last line cut short would be
// passed over.
BadCase Bad(const char* label, const Lines& lines, std::size_t line, const std::string& message)
{
    return {label, Joined(lines, lines.size()), line, message};
}

// Its test makes up the path and the expected line for each parameter, so a case consists of data
// alone.
class BadReport : public testing::TestWithParam<BadCase> {};

}  // namespace

// An interval ends with the pass that reaches its end: in a night whose
// every pass takes exactly 10 ms of its own time, intervals of 100 ms hold
// ten passes each.
TEST(ReadingAReport, AnIntervalEndsWithThePassThatReachesItsEnd)
{
    night::Night n;
    n.scenario = "delay=DIO_StreamFrame:10";
    n.passes = 30;
    n.interval = std::chrono::milliseconds(100);
    // With the cost of a call, its scatter, the difference between nights and the spikes all at 0,
    // the delay of 10 ms is the whole length of a pass. Any of them left in would move the ends of
    // the intervals.
    n.machine.callNs = 0;
    n.machine.jitter = 0;
    n.machine.nightToNight = 0;
    n.machine.spikeChance = 0;
    const std::string path = TempFile("exact-intervals.jsonl");
    ASSERT_EQ(night::Run(n, path), 0);
    std::vector<std::pair<int, int>> intervals;
    for (const json& interval : Report::Read(path).Of("interval"))
        intervals.emplace_back(interval.at("first_pass").get<int>(), interval.at("last_pass").get<int>());
    // Pass 10 ends at 10 * 10 = 100 ms, right on the interval's end, and belongs to it. If an
    // interval closed only once its end was passed, the first would hold passes 1 to 11.
    EXPECT_EQ(intervals, (std::vector<std::pair<int, int>>{{1, 10}, {11, 20}, {21, 30}}));
    std::remove(path.c_str());
}

TEST(ReadingAReport, TheSmallReportReadsAsItsRunPrintedIt)
{
    const std::string path = TempFile("small.jsonl");
    {
        // Opened in binary mode so that Windows does not turn the newlines into two characters.
        // The block ends with the file closed, before another process reads it.
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(file);
        const std::string text = Joined(kReport, kReport.size());
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    const process::Result r = RunRunner("", {"report", path});
    // The status tells that the report was read, not how its run went: the end record inside gives
    // an exit status of 1, and the command still ends with 0.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_FALSE(r.OutLines().empty());
    EXPECT_EQ(r.OutLines()[0], "--- 3 passes: 2 OK, 1 failed ---");
    std::remove(path.c_str());
}

// A report that holds no pass says so, on the console and on its page, and
// its status says that it has no figures to give; it draws no table of call
// times that were never recorded. It says why without claiming what it
// cannot know: a report records its passes as they fail and as each
// interval closes, so that one cut short with its run record alone was cut
// in the first pass, and one with its board record too may have been cut
// after many passes that went well; it once said "before its first pass
// ended" of both.
TEST(ReadingAReport, OneThatHoldsNoPassSaysSoAndEndsWithTheStatusOfAFirstPassThatEndedEarly)
{
    // The first line is the run record and the second the board record, so the two rounds are the
    // two reports without a pass that differ in whether the board is known.
    for (const std::size_t kept : {1u, 2u}) {
        const std::string path = TempFile("no-pass.jsonl"), page = TempFile("no-pass.html");
        {
            std::FILE* file = std::fopen(path.c_str(), "wb");
            ASSERT_TRUE(file);
            const std::string text = Joined(kReport, kept);
            std::fwrite(text.data(), 1, text.size(), file);
            std::fclose(file);
        }
        const process::Result r = RunRunner("", {"report", path, "--html", page});
        // Distinct from the 65 of a report that is refused: this one is proper, it just has no
        // figures.
        EXPECT_EQ(r.exitCode, 2) << kept << "\n" << r.out << r.err;
        ASSERT_FALSE(r.OutLines().empty());
        EXPECT_EQ(r.OutLines()[0], "--- no pass was recorded: the report was cut short before its first interval or a "
                                   "failing pass was written ---")
            << r.out;
        EXPECT_FALSE(Contains(r.out, "longest run of OK passes")) << r.out;
        const std::string html = process::ReadFile(page);
        EXPECT_TRUE(Contains(html, "<title>stream-test: no pass was recorded: the report was cut short before its first "
                                   "interval or a failing pass was written</title>"))
            << html;
        EXPECT_FALSE(Contains(html, "first pass ended")) << html;
        EXPECT_FALSE(Contains(html, "Call times in ms")) << html;
        // Compares two truths, so it checks both rounds: the name must be missing with one line
        // kept and present with two.
        EXPECT_EQ(Contains(html, "PX-4471 (simulated)"), kept == 2) << "the board, where the report names it";
        // Its summary as a record says the same counts.
        const process::Result record = RunRunner("", {"report", path, "--json", "-"});
        // The status is the same when the summary goes to standard output as a record. Parsing the
        // whole output also shows that nothing else was printed beside it.
        EXPECT_EQ(record.exitCode, 2) << record.err;
        EXPECT_EQ(json::parse(record.out).at("summary").at("passes"), 0) << record.out;
        std::remove(path.c_str());
        std::remove(page.c_str());
    }
}

// Runs the report command on the bad text as a user would, and checks all it leaves behind: the
// status, the one line of error, an empty standard output and no page.
TEST_P(BadReport, IsRefusedWithItsLineAndWhatIsWrong)
{
    const BadCase& c = GetParam();
    const std::string path = TempFile("bad.jsonl");
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(file);
        std::fwrite(c.text.data(), 1, c.text.size(), file);
        std::fclose(file);
    }
    const std::string page = TempFile("bad.html");
    const process::Result r = RunRunner("", {"report", path, "--html", page});
    EXPECT_EQ(r.exitCode, 65);
    const std::string where = c.line ? ", line " + std::to_string(c.line) : std::string();
    // Compared with a list of one line, so a second message, or a warning beside the first, fails
    // the test too.
    EXPECT_EQ(process::SplitLines(r.err), Lines{"stream-test: cannot read the report '" + path + "'" + where + ": " +
                                                c.message});
    EXPECT_EQ(r.out, "");
    // A page was asked for, so an empty reading here shows that the refusal came before anything
    // was written to it.
    EXPECT_EQ(process::ReadFile(page), "") << "no page of a report that is not one";
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, BadReport,
    testing::Values(
        Bad("ALineThatIsAList", Inserted(3, "[1]"), 3, "the record should be an object, not [1]"),
        // A report names its format in its run record: one of a later
        // stream-test is not guessed at; one without a name is of format 1,
        // and a report of this format gives every member it has.
        Bad("AFormatLaterThanThisProgramReads", Edited(1, R"("type":"run",)", R"("type":"run","format":3,)"), 1,
            "the report is of format 3, which a later stream-test wrote: this one reads formats up to 2"),
        Bad("AFormatOfNone", Edited(1, R"("type":"run",)", R"("type":"run","format":0,)"), 1,
            R"("format" should be 1 or more, not 0)"),
        Bad("TheCurrentFormatWithoutWhatOnlyTheFirstCouldLack",
            Edited(1, R"("type":"run",)", R"("type":"run","format":2,)"), 1, R"(the record has no "commit")"),
        Bad("PassNumberAsText", Edited(3, R"("pass":2,)", R"("pass":"2",)"), 3,
            R"("pass" should be a whole number, 0 or more, not "2")"),
        Bad("BoardNameAsNumber", Edited(2, R"j("name":"PX-4471 (simulated)")j", R"j("name":12)j"), 2,
            R"("name" should be a text, not 12)"),
        Bad("BinNotAPair", Edited(4, "[[1998848,3]]", "[[1]]"), 4,
            R"(a bin of "histogram_ns" in "DIO_StreamFrame" in "calls" should be [lowest, count], not [1])"),
        Bad("SummaryAsText", Edited(5, R"("summary":{"passes":3)", R"("summary":"fine","x":{"passes":3)"), 5,
            R"("summary" should be an object, not "fine")"),
        Bad("MoreConfigurationsAnsweringNonZeroThanMade",
            Edited(4, R"("failures_by_step":)", R"("configure_nonzero":1,"failures_by_step":)"), 4,
            R"("configure_nonzero" counts more configuration calls (1) than were made (0))"),
        Bad("NegativeCount", Edited(5, R"("passes":3,"ok":2)", R"("passes":-5,"ok":2)"), 5,
            R"("passes" in "summary" should be a whole number, 0 or more, not -5)"),
        Bad("CountAsAFloat", Edited(4, R"("passes":3,)", R"("passes":1e30,)"), 4,
            R"("passes" should be a whole number, 0 or more, not 1e+30)"),
        Bad("CountBeyond2To53", Edited(4, R"("ok":2,)", R"("ok":9007199254740993,)"), 4,
            R"("ok" is beyond 2^53: 9007199254740993)"),
        Bad("CodeBeyond32Bits", Edited(3, R"("code":7,)", R"("code":4294967296,)"), 3,
            R"("code" in a failure of the pass is beyond 32 bits: 4294967296)"),
        Bad("ASecondEnd", Inserted(6, kReport[4]), 6, "a record after the run's end record"),
        Bad("ASecondRun", Inserted(3, kReport[0]), 3, "a second run starts here; a report holds one run"),
        Bad("ASecondBoard", Inserted(3, kReport[1]), 3, "a second board record; a run identifies its board once"),
        Bad("NaNOnTheLastWholeLine", Inserted(5, "NaN"), 5, "the line is not a JSON record"),
        Bad("PassesOutOfOrder", Inserted(4, Edited(3, R"("pass":2,)", R"("pass":1,)")[2]), 4,
            "pass 1 comes after pass 2"),
        Bad("AnIntervalMissingAFailedPass", Edited(4, R"("ok":2,"failed":1)", R"("ok":1,"failed":2)"), 4,
            "the interval of passes 1 to 3 counts 2 failed passes, but the report holds 1 of them"),
        Bad("IntervalsThatLeaveAGap", Edited(4, R"("first_pass":1,"last_pass":3)", R"("first_pass":2,"last_pass":4)"), 4,
            "the interval starts at pass 2, not at pass 1 after the one before"),
        Bad("ABoardBeyondTheIndexes", Edited(1, R"("timings":false})", R"("timings":false,"board":32})"), 1,
            R"("board" in "options" should be a device index from 0 to 31, not 32)"),
        Bad("ADriverHashTooShort",
            Edited(1, R"("start":)", R"("driver":{"path":"TRESKO.dll","size":1,"sha256":"abc"},"start":)"), 1,
            R"("sha256" in "driver" should be 64 hexadecimal digits, not "abc")"),
        // A crash ends the pass after those counted, or comes between two.
        Bad("ACrashPassesBeyondTheCount",
            Edited(5, R"("ended_by":"completed","exit_status":1,)",
                   R"("ended_by":"library-crashed","exit_status":4,"crash":{"pass":9,"call":"DIO_StreamFrame","fault":"Access violation","code":"C0000005","module":"TRESKO.dll","offset":"0x10","address":"0x10","message":"m","log":[]},)"),
            5, "the end record counts 3 passes, but the run ended in pass 9"),
        Bad("ARecordBeforeTheRun", Lines{kReport[1], kReport[0]}, 1,
            "it is not a stream-test report: it does not start with a run record"),
        Bad("AnotherProgramsReport", Edited(1, R"("program":"stream-test")", R"("program":"other")"), 1,
            "it is not a stream-test report"),
        Bad("ALineOverAMebibyte", Inserted(3, R"({"type":"note","text":")" + std::string(1 << 20, 'a') + R"("})"), 3,
            "the line is longer than 1 MiB; no record a run writes comes near"),
        Bad("DeepNesting", Inserted(3, std::string(100000, '[') + std::string(100000, ']')), 3,
            "the line nests deeper than any record"),
        Bad("AnUnknownCall", Edited(3, R"("call":"DIO_StreamFrame","result":7)", R"("call":"DIO_Explode","result":7)"), 3,
            R"("call" in a call of the pass names no library call: "DIO_Explode")"),
        // A value is shown as the report has it, letters of any script
        // too, and cut short before a whole letter.
        Bad("ACallNamedInAnotherScript",
            Edited(3, R"("call":"DIO_StreamFrame","result":7)", "\"call\":\"DIO_Str\u00F6mframe\",\"result\":7"), 3,
            "\"call\" in a call of the pass names no library call: \"DIO_Str\u00F6mframe\""),
        Bad("ALongValueCutBeforeALetter",
            Edited(3, R"("call":"DIO_StreamFrame","result":7)",
                   "\"call\":\"" + std::string(35, 'a') + "\u00E9bbbb\",\"result\":7"),
            3, "\"call\" in a call of the pass names no library call: \"" + std::string(35, 'a') + "..."),
        Bad("ATimeThatIsNotOne", Edited(3, R"("start":"2026-12-15T10:00:00.010Z")", R"("start":"yesterday")"), 3,
            R"("start" should be a time such as "2026-12-15T11:19:07.123Z", not "yesterday")"),
        Bad("AnExitStatusBeyond255", Edited(5, R"("exit_status":1)", R"("exit_status":999)"), 5,
            R"("exit_status" is no exit status: 999)"),
        Bad("AMinimumOutsideItsBin", Edited(4, R"("calls":3,"min_ms":2.0)", R"("calls":3,"min_ms":1.0)"), 4,
            R"("DIO_StreamFrame" in "calls": the minimum or the maximum is outside the bins)"),
        Bad("BinsThatDoNotAddUp", Edited(4, "[[1998848,3]]", "[[1998848,2]]"), 4,
            R"("DIO_StreamFrame" in "calls": the bins hold 2 values, not 3)"),
        Bad("AFailedPassWithoutFailures", Edited(3, R"("failures":[{"step":"DIO_StreamFrame","code":7,"text":"Error 7."}])",
                                                R"("failures":[])"), 3,
            "a failed pass has no failures"),
        Bad("AnEndCountingFewerPasses", Edited(5, R"("passes":3,"ok":2,"failed":1,"failures")",
                                               R"("passes":2,"ok":1,"failed":1,"failures")"), 5,
            "the end record counts 2 passes, but the report holds pass 3"),
        Bad("ATimeAsText", Edited(3, R"("ms":2.0})", R"("ms":"slow"})"), 3,
            R"("ms" in a call of the pass should be a number, not "slow")"),
        Bad("AFailureMoreOftenThanPassesFailed", Edited(5, R"("times":1,"first_pass":2)", R"("times":2,"first_pass":2)"),
            5, R"(a kind of failure of "failures" in "summary" has times or passes that do not fit the 1 failed of passes 1 to 3)"),
        Bad("AFailureFirstAfterItsLast", Edited(5, R"("first_pass":2,"last_pass":2)", R"("first_pass":3,"last_pass":2)"),
            5, R"(a kind of failure of "failures" in "summary" has times or passes that do not fit the 1 failed of passes 1 to 3)"),
        Bad("BinsPerOctaveNotAPowerOfTwo", Edited(4, R"("bins_per_octave":64)", R"("bins_per_octave":48)"), 4,
            R"("bins_per_octave" should be a power of two from 2 to 256, not 48)"),
        Bad("BinsPerOctaveBeyond256", Edited(4, R"("bins_per_octave":64)", R"("bins_per_octave":512)"), 4,
            R"("bins_per_octave" should be a power of two from 2 to 256, not 512)"),
        Bad("APassAfterTheIntervalThatSummedItUp",
            Inserted(5, Edited(3, R"("pass":2,)", R"("pass":3,)")[2]), 5,
            "pass 3 comes after the interval that summed it up"),
        Bad("AMeanOutsideItsMinimumAndMaximum", Edited(5, R"("mean_ms":2.0,"stddev_ms":0.0,"max_ms")",
                                                       R"("mean_ms":2.5,"stddev_ms":0.0,"max_ms")"), 5,
            R"("DIO_StreamFrame" in "calls" in "summary" has a median, mean or 99th percentile outside its minimum and maximum)"),
        Bad("AKindOfAnIntervalInMorePassesThanFailed",
            Edited(4, R"("failures_by_step":{"DIO_StreamFrame":1},)",
                   R"("failures_by_step":{"DIO_StreamFrame":1},"failures_by_kind":[{"step":"DIO_StreamFrame","code":7,"text":"Error 7.","times":2,"first_pass":2,"last_pass":2}],"ok_runs":{"first":1,"longest":null,"last":1},)"),
            4, R"(a kind of failure of "failures_by_kind" has times or passes that do not fit the 1 failed of passes 1 to 3)"),
        Bad("OkRunsBeyondTheInterval",
            Edited(4, R"("failures_by_step":{"DIO_StreamFrame":1},)",
                   R"("failures_by_step":{"DIO_StreamFrame":1},"failures_by_kind":[],"ok_runs":{"first":2,"longest":null,"last":1},)"),
            4, R"("ok_runs" do not fit the interval's 3 passes, 1 failed)"),
        Bad("CallsThatWorkedAndFailedNotAddingUp",
            Edited(4, R"("bins_per_octave":64,)",
                   R"("bins_per_octave":64,"failed_calls":{"DIO_StreamFrame":{"calls":2,"min_ms":2.0,"median_ms":2.0,"mean_ms":2.0,"stddev_ms":0.0,"p99_ms":2.0,"max_ms":2.0,"sum_ns":4000000,"histogram_ns":[[1998848,2]]}},"ok_calls":{"DIO_StreamFrame":{"calls":2,"min_ms":2.0,"median_ms":2.0,"mean_ms":2.0,"stddev_ms":0.0,"p99_ms":2.0,"max_ms":2.0,"sum_ns":4000000,"histogram_ns":[[1998848,2]]}},)"),
            4, "the calls of DIO_StreamFrame that worked and failed are 2 and 2, not the 3 it made"),
        Bad("AnIntervalNotHoldingItsQuantile",
            Edited(5, R"("longest_ok_run")",
                   R"("ok_calls":{"standard_errors":[1,2],"calls":{"DIO_StreamFrame":{"calls":2,"failed":1,"failed_median_ms":2.0,"median":{"ms":2.0,"batches":9,"within_ms":[[1.9,2.1],[2.1,2.2]]},"p99":{"ms":2.0,"batches":3,"within_ms":[]}}}},"longest_ok_run")"),
            5, R"(an interval of "within_ms" in "median" in "DIO_StreamFrame" in "calls" in "ok_calls" in "summary" does not hold its quantile: [2.1,2.2])"),
        Bad("MultipliersOfAnEarlierVersionNotRising",
            Edited(5, R"("longest_ok_run")",
                   R"("ok_calls":{"standard_errors":[1,1],"calls":{"DIO_StreamFrame":{"calls":2,"failed":1,"failed_median_ms":2.0,"median":{"ms":2.0,"batches":9,"within_ms":[[1.9,2.1],[1.8,2.2]]},"p99":{"ms":2.0,"batches":3,"within_ms":[]}}}},"longest_ok_run")"),
            5, R"("standard_errors" in "ok_calls" in "summary" should list rising numbers above 0, not 1)"),
        Bad("StepsOfAnIntervalNotFromZero",
            Edited(5, R"("longest_ok_run")", WithSteps(R"([[0.5,1.9,2.1]])")),
            5, R"(the steps of "within_ms" in "median" in "DIO_StreamFrame" in "calls" in "ok_calls" in "summary" should start at 0 and rise, not [0.5,1.9,2.1])"),
        Bad("StepsOfAnIntervalNotRising",
            Edited(5, R"("longest_ok_run")", WithSteps(R"([[0,1.9,2.1],[2,1.8,2.2],[2,1.7,2.3]])")),
            5, R"(the steps of "within_ms" in "median" in "DIO_StreamFrame" in "calls" in "ok_calls" in "summary" should start at 0 and rise, not [2,1.7,2.3])"),
        Bad("AStepNarrowerThanTheOneBefore",
            Edited(5, R"("longest_ok_run")", WithSteps(R"([[0,1.8,2.2],[2,1.9,2.1]])")),
            5, R"(an interval of "within_ms" in "median" in "DIO_StreamFrame" in "calls" in "ok_calls" in "summary" is narrower than the one before it: [1.9,2.1])"),
        Bad("AnIntervalOfMoreStepsThanAnyRunHas",
            Edited(5, R"("longest_ok_run")", WithSteps(ManySteps(4097))),
            5, R"("within_ms" in "median" in "DIO_StreamFrame" in "calls" in "ok_calls" in "summary" holds 4097 steps, more than 4096)"),
        Bad("AStepThatIsNotThree",
            Edited(5, R"("longest_ok_run")", WithSteps(R"([[0,1.8]])")),
            5, R"(a step of "within_ms" in "median" in "DIO_StreamFrame" in "calls" in "ok_calls" in "summary" should be [from, low, high], not [0,1.8])"),
        Bad("AStepOfFour",
            Edited(5, R"("longest_ok_run")", WithSteps(R"([[0,1.8,2.2,2.3]])")),
            5, R"(a step of "within_ms" in "median" in "DIO_StreamFrame" in "calls" in "ok_calls" in "summary" should be [from, low, high], not [0,1.8,2.2,2.3])"),
        Bad("AStepThatIsAnObjectOfThree",
            Edited(5, R"("longest_ok_run")", WithSteps(R"([{"from":0,"low":1.8,"high":2.2}])")),
            5, R"(a step of "within_ms" in "median" in "DIO_StreamFrame" in "calls" in "ok_calls" in "summary" should be [from, low, high], not {"from":0,"low":1.8,"high":2.2})"),
        Bad("AStepWhoseEndIsText",
            Edited(5, R"("longest_ok_run")", WithSteps(R"([[0,"1.8",2.2]])")),
            5, R"(a step of "within_ms" in "median" in "DIO_StreamFrame" in "calls" in "ok_calls" in "summary" should be [from, low, high], not [0,"1.8",2.2])"),
        Bad("CallsThatWorkedWithoutA99thPercentile",
            Edited(5, R"("longest_ok_run")",
                   R"("ok_calls":{"standard_errors":[1,2],"calls":{"DIO_StreamFrame":{"calls":2,"failed":1,"failed_median_ms":2.0,"median":{"ms":2.0,"batches":9,"within_ms":[[1.9,2.1],[1.8,2.2]]},"p99":null}}},"longest_ok_run")"),
            5, R"("DIO_StreamFrame" in "calls" in "ok_calls" in "summary" gives figures of calls it did not make, or none of calls it made)"),
        Bad("AnEmptyFile", Lines{}, 0, "it is not a stream-test report: it holds no record")),
    [](const testing::TestParamInfo<BadCase>& info) { return std::string(info.param.label); });

// Finer bins than the runner's usual ones must still be read. The small report stays proper with
// 256: a bin is then 4096 ns wide, and the one from 1998848 to 2002944 still holds 2000000.
TEST(ReadingAReport, TakesHistogramsOfAnyResolutionUpTo256BinsAPowerOfTwo)
{
    const Lines lines = Edited(4, R"("bins_per_octave":64)", R"("bins_per_octave":256)");
    // The end record is left out so that the figures come from the histogram; with it the reader
    // would take the run's own summary.
    const RunStory story = ReadText(Joined(lines, lines.size() - 1));
    // A bin is at most 1/256 of its lowest value wide, and a value from its middle is off by no
    // more than half of that, 1/512.
    EXPECT_EQ(story.figures.quantileBound, 1.0 / 512);
}

// The other side of the case of a line that is too long: the limit itself is still allowed, so a
// comparison that is off by one shows here.
TEST(ReadingAReport, TakesALineOfExactlyTheLongestLength)
{
    std::string note = R"({"type":"note","text":")";
    const std::string end = R"("})";
    // The filling is what is left after the opening and closing of the record. The length is read
    // before the text is appended, and the newline that Joined adds does not count towards it.
    note += std::string(runner::kLongestLine - note.size() - end.size(), 'a') + end;
    ASSERT_EQ(note.size(), runner::kLongestLine);
    const Lines lines = Inserted(3, note);
    EXPECT_EQ(ReadText(Joined(lines, lines.size())).figures.passes, 3u);
}

namespace {

// A long run's records, made here: an interval a pass, and one failing pass
// in every 20 (the first with DIO_StreamFrame's times only).
RunStory LongRun(std::uint64_t passes)
{
    // Feeds the builder records directly, without writing and parsing text, which keeps a run of
    // thousands of intervals quick to make.
    runner::ReportBuilder builder;
    runner::records::RunRecord run;
    // The run record goes in first, as in a report, which has to start with one.
    builder.Add(run);
    for (std::uint64_t n = 1; n <= passes; ++n) {
        runner::records::PassRecord pass;
        pass.number = n;
        const bool failed = n % 20 == 0;
        if (failed) {
            pass.outcome = runner::records::Outcome::Failed;
            pass.failures = {{"DIO_StreamFrame", 7, "Error 7."}};
            // A failing pass is added before the interval that holds it. The order matters: a pass
            // that comes after the interval that summed it up is refused. OK passes are not added,
            // as in a report written without --all-passes, and show in the counts of their
            // interval.
            builder.Add(pass);
        }
        runner::records::IntervalRecord interval;
        // Counts the pass, and its failures if it has any, into an interval made anew for this
        // pass, so the interval covers pass n alone.
        interval.Add(pass, pass.failures);
        // The call takes 1 ms and n nanoseconds, so each time tells which pass it came from. Pass
        // 1 is given to another function than the rest, so that merging the first two points joins
        // two that have no call in common.
        interval.times.calls[tresko::Index(n == 1 ? tresko::Function::DIO_StreamFrame : tresko::Function::DIO_StreamOpen)]
            .Add(1'000'000 + n);
        builder.Add(interval);
    }
    return builder.Story();
}

}  // namespace

// What a reader keeps stays bounded: the time-line's points are merged in
// pairs beyond the most, adding up; the failing passes beyond the first 200
// are counted, not kept.
TEST(ReadingAReport, KeepsALongRunInBoundedMemory)
{
    // A hundred more than the most points, with one interval a pass, is enough to force a merge
    // while the run stays short.
    const std::uint64_t passes = runner::ReportBuilder::kMostPoints + 100;
    const RunStory story = LongRun(passes);
    EXPECT_LE(story.timeline.size(), runner::ReportBuilder::kMostPoints);
    // Merging in pairs halves the points at most. Fewer than half would mean that more was merged
    // than the limit asks for, and detail lost from the page for nothing.
    EXPECT_GT(story.timeline.size(), runner::ReportBuilder::kMostPoints / 2);
    std::uint64_t counted = 0, failed = 0;
    for (const runner::TimelinePoint& point : story.timeline) {
        counted += point.passes;
        failed += point.failed;
    }
    // Merged points add up what they stand for, so the sums over the time-line are the same as
    // before merging, and the first and last points still reach both ends of the run.
    EXPECT_EQ(counted, passes);
    EXPECT_EQ(failed, passes / 20);
    EXPECT_EQ(story.timeline.front().firstPass, 1u);
    EXPECT_EQ(story.timeline.back().lastPass, passes);
    EXPECT_TRUE(story.timeline.front().calls[tresko::Index(tresko::Function::DIO_StreamFrame)])
        << "a call of one of two merged points stays";
    EXPECT_TRUE(story.timeline.front().calls[tresko::Index(tresko::Function::DIO_StreamOpen)]);

    // Merged neighbours keep the larger 99th percentile: a slow spike
    // stays on the page. Here each interval's one call took 1 ms and its
    // pass number in nanoseconds, so the later is the larger.
    for (const runner::TimelinePoint& point : story.timeline) {
        const auto& open = point.calls[tresko::Index(tresko::Function::DIO_StreamOpen)];
        // The point that starts with pass 1 may lack this call if it stands alone, so it is looked
        // at only once merged. For a point of passes 3 and 4 the times are 1000003 and 1000004 ns,
        // and it has to show 1.000004 ms.
        if (open && point.lastPass > 1) {
            EXPECT_DOUBLE_EQ(open->second, static_cast<double>(1'000'000 + point.lastPass) / 1e6)
                << runner::PassRange(point.firstPass, point.lastPass);
        }
    }

    EXPECT_EQ(story.failingPassCount, passes / 20);
    EXPECT_EQ(story.failingPasses.size(), runner::ReportBuilder::kPassesKept);
    // Failing passes are numbers 20, 40, 60 and so on, so the kth one kept is pass 20 * k. With
    // the first 200 kept the last is pass 4000, which shows that later ones did not push out
    // earlier ones.
    EXPECT_EQ(story.failingPasses.back().number, 20 * runner::ReportBuilder::kPassesKept);
}

// An interval's record counts its own failures only, each starting afresh.
TEST(ReadingAReport, EachIntervalCountsItsOwnFailures)
{
    night::Night run;
    run.scenario = "delay=DIO_StreamFrame:1;fail=DIO_StreamFrame:7:call=3";
    // With passes of just over 1 ms and intervals of 30 ms there are several intervals, and the
    // single failure, at the third frame, falls in the first.
    run.passes = 200;
    run.interval = std::chrono::milliseconds(30);
    const std::string path = TempFile("own-failures.jsonl");
    night::Run(run, path);
    const std::vector<json> intervals = Report::Read(path).Of("interval");
    ASSERT_GT(intervals.size(), 2u);
    EXPECT_EQ(intervals[0].at("failed"), 1);
    EXPECT_EQ(intervals[0].at("failures_by_step"), json({{"DIO_StreamFrame", 1}}));
    for (std::size_t i = 1; i < intervals.size(); ++i) {
        EXPECT_EQ(intervals[i].at("failed"), 0) << i;
        EXPECT_EQ(intervals[i].at("failures_by_step"), json::object()) << i;
        EXPECT_EQ(intervals[i].at("failures_by_kind"), json::array()) << i;
        // In an interval without failures the run of OK passes it starts with is the whole of it.
        // A count carried over from the interval before would make it longer.
        EXPECT_EQ(intervals[i].at("ok_runs").at("first"), intervals[i].at("passes")) << i;
    }
    std::remove(path.c_str());
}

// A report cut short that kept every pass holds every call time: its summary
// says nothing of times "as recorded", and its options say what was kept.
TEST(ReadingAReport, ACutWithEveryPassKeptHasEveryTime)
{
    night::Night run;
    run.scenario = "delay=DIO_StreamFrame:1";
    run.passes = 100;
    // The setting the test is about: with a record for each pass, the times go on after the last
    // interval without a gap.
    run.allPasses = true;
    const std::string path = TempFile("every-pass.jsonl");
    night::Run(run, path);
    Lines lines = process::SplitLines(process::ReadFile(path));
    // Up to pass 60, past the last interval's.
    while (!lines.empty() && !Contains(lines.back(), R"("pass":60,)"))
        lines.pop_back();
    // The pass record of pass 60 is now the last line, with neither its interval's end nor the
    // run's end after it.
    const RunStory story = ReadText(Joined(lines, lines.size()));
    ASSERT_TRUE(story.figures.cutShort);
    EXPECT_EQ(story.figures.cutShort->timedPasses, story.figures.cutShort->lastPass);
    // The console writes to a file, so the summary can be caught in a temporary one, which is gone
    // once closed. It serves as both of the console's outputs, so nothing printed is missed.
    std::FILE* out = std::tmpfile();
    runner::Console console(out, out);
    runner::PrintSummary(console, story.figures);
    // Back to the start for reading. C also asks for a call like this between writing to a stream
    // and reading from it.
    std::rewind(out);
    std::string summary;
    for (int c; (c = std::fgetc(out)) != EOF;)
        summary += static_cast<char>(c);
    std::fclose(out);
    EXPECT_FALSE(Contains(summary, "as recorded")) << summary;
    const std::string page = runner::RenderPage(story);
    EXPECT_TRUE(Contains(page, "every pass kept")) << "the options as given";
    EXPECT_FALSE(Contains(page, "every log printed"));
    std::remove(path.c_str());
}

// What is not a regular file is refused by what it is, before its content counts, with the status
// of a bad report and no line number.
TEST(ReadingAReport, RefusesWhatIsNotARegularFile)
{
    std::string folder = testing::TempDir();
    folder.pop_back();  // its separator, which a Windows command line would take for an escape
    const process::Result r = RunRunner("", {"report", folder});
    EXPECT_EQ(r.exitCode, 65);
    EXPECT_EQ(process::SplitLines(r.err),
              Lines{"stream-test: cannot read the report '" + folder + "': it is a folder"});
#ifndef _WIN32
    // The device gives zero bytes without end and never a newline, so a reader that began to read
    // it would not reach an end of the input. Refusing it by its kind ends at once.
    const process::Result device = RunRunner("", {"report", "/dev/zero", "--html", TempFile("zero.html")});
    EXPECT_EQ(device.exitCode, 65);
    EXPECT_EQ(process::SplitLines(device.err),
              Lines{"stream-test: cannot read the report '/dev/zero': it is not a regular file (a device or a pipe)"});
#endif
}

TEST(ReadingAReport, PassesOverRecordsOfAKindItDoesNotKnowAndALastLineCutShort)
{
    Lines lines = Inserted(3, R"({"type":"note","text":"from a later version"})");
    // The end record is cut in half and joined below without a newline, as a run stopped while
    // writing would leave it.
    lines.back().resize(lines.back().size() / 2);
    const RunStory story = ReadText(Joined(lines, lines.size() - 1) + lines.back());
    ASSERT_TRUE(story.figures.cutShort);
    EXPECT_EQ(story.figures.passes, 3u);
    EXPECT_EQ(story.figures.failed, 1u);
}

// Reports written before the intervals carried their resolution, sums,
// spread and frames are still read: whole, as their run printed them, and
// cut short, with what they cannot tell said so.
TEST(ReadingAReport, AReportOfTheEarlierRunnerIsStillRead)
{
    // The report is looked for beside the test program and not in the working directory, so the
    // test can be started from anywhere.
    const std::string older = process::ExecutableDir() + "/test-data/older-runner.jsonl";
    const process::Result whole = RunRunner("", {"report", older});
    EXPECT_EQ(whole.exitCode, 0) << whole.err;
    ASSERT_FALSE(whole.OutLines().empty());
    // Its crashed pass, which it did not count, counts as a failed one.
    EXPECT_EQ(whole.OutLines()[0], "--- 11 passes: 8 OK, 3 failed; DIO_StreamFrame crashed in pass 11 ---");

    Lines lines = process::SplitLines(process::ReadFile(older));
    // Takes off the end record. With it go the run's own summary and the crash in pass 11, which
    // is why the cut report has 10 passes and 2 failed against 11 and 3 of the whole.
    lines.pop_back();
    const RunStory cut = ReadText(Joined(lines, lines.size()));
    ASSERT_TRUE(cut.figures.cutShort);
    EXPECT_EQ(cut.figures.passes, 10u);
    EXPECT_EQ(cut.figures.failed, 2u);
    // These intervals do not state their bins, so the reader has to assume 16 a power of two; half
    // a bin is then 1/32 of the value.
    EXPECT_EQ(cut.figures.quantileBound, 1.0 / 32) << "sixteen bins a power of two";
    const auto& frame = cut.figures.Of(tresko::Function::DIO_StreamFrame);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->calls, 10u) << "the crashed pass's frame is not among them";
    // A spread that was not recorded has to be left empty. A 0 would read as calls that all took
    // the same time.
    EXPECT_FALSE(frame->stddevMs) << "not recorded";
    ASSERT_TRUE(cut.figures.frameRates);
    EXPECT_FALSE(cut.figures.frameRates->median) << "not recorded";
    // Starting values that any rate in the file replaces: above 0 for the fastest and below 1e300
    // for the slowest.
    double fastest = 0, slowest = 1e300;
    for (const json& interval : Report::Parse(Joined(lines, lines.size())).Of("interval")) {
        fastest = std::max(fastest, interval.at("frame_mb_per_s").at("max").get<double>());
        slowest = std::min(slowest, interval.at("frame_mb_per_s").at("min").get<double>());
    }
    // Compared exactly, because the reader has to pick one of the numbers in the report and not
    // work one out: the extremes of the run are the extremes of its intervals.
    EXPECT_EQ(cut.figures.frameRates->max, fastest);
    EXPECT_EQ(cut.figures.frameRates->min, slowest);
}

// A summary of a report cut short says how far its call times reach: none
// recorded, or the passes up to the last interval it holds.
TEST(ReadingAReport, ASummaryCutShortSaysHowFarItsTimesReach)
{
    // Five passes are known in both cases and the times reach 0 or 3 of them, so the line must be
    // made from the timed passes and not from the number counted.
    for (const auto& [timed, says] : std::vector<std::pair<std::uint64_t, std::string>>{
             {0, "call times: none recorded"}, {3, "call times and frame rates of passes 1 to 3, as recorded:"}}) {
        runner::RunFigures f;
        f.passes = f.ok = 5;
        // The first number is the last pass known, the second the passes whose times are held.
        // Setting this is also what marks the figures as those of a report cut short.
        f.cutShort = runner::CutShort{5, timed};
        const Lines lines = runner::SummaryLines(f);
        // Looks for a line that is equal as a whole, so extra words in it fail the test, while its
        // place among the other lines is left open.
        EXPECT_NE(std::find(lines.begin(), lines.end(), says), lines.end()) << testing::PrintToString(lines);
    }
}
