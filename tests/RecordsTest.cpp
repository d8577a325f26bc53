// The report's records as scripts and older reports know them: each kind
// written to the letter, and read back to the same.
#include "Records.h"
#include "ReportUpgrade.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace {

using namespace runner;
using namespace runner::records;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using tresko::Function;

// A fixed clock for the records: day 20802 after the epoch is 2026-12-15, and ten hours on At(0)
// is written as 2026-12-15T10:00:00.000Z, At(10) as the same second with .010. The expected lines
// hold these times as text, so another day or hour here breaks nearly all of them.
TimePoint At(int ms)
{
    return TimePoint(std::chrono::hours(24 * 20802)) + std::chrono::hours(10) + milliseconds(ms);
}

// The pass the other records are built from: number 2, whose board was found in 1000 ns (written
// as 0.001 ms) and whose frame answered 7 after 2,000,000 ns (2.0 ms). The slots of the other
// functions stay empty, and the expected line lists only the two calls that have an entry.
// Interval() and several cases copy and alter it, so a change here reaches their lines too.
PassRecord FailingPass()
{
    PassRecord pass;
    pass.number = 2;
    pass.start = At(10);
    pass.outcome = Outcome::Failed;
    pass.failures = {{"DIO_StreamFrame", 7, "Error 7."}};
    pass.calls[tresko::Index(Function::ResolveDeviceIndex)] = CallEntry{0, nanoseconds(1000)};
    pass.calls[tresko::Index(Function::DIO_StreamFrame)] = CallEntry{7, nanoseconds(2'000'000)};
    pass.log = {"QueryDeviceInfo\u2026"};
    return pass;
}

// Three passes, ok, failed, ok, gathered through Add as a run would. The expected line follows
// from them: three frames of 2,000,000 ns sum to 6,000,000, split into 4,000,000 for the two that
// worked and 2,000,000 for the one that failed. At 64 bins an octave, the bins from 1,048,576 ns
// up are 16,384 wide, so 2,000,000 falls in the one starting at 122 * 16,384 = 1,998,848, the
// number the histogram shows.
IntervalRecord Interval()
{
    IntervalRecord interval;
    interval.Restart(At(0));
    // Made from the failing pass, so everything that marks the failure has to be undone: the
    // outcome, the list of failures and the frame's own result. Were the 7 left in the call, its
    // time would belong with the failed calls instead of the ok ones.
    PassRecord ok = FailingPass();
    ok.outcome = Outcome::Ok;
    ok.failures.clear();
    ok.calls[tresko::Index(Function::DIO_StreamFrame)]->result = 0;
    ok.number = 1;
    interval.Add(ok, {});
    // Add takes the failures to count apart from the pass; here they are the pass's own, which
    // gives one kind of failure, seen once, first and last in pass 2. The passes go in by rising
    // number: one ok pass before the failure and one after it is what the line gives as ok_runs
    // first 1, longest null, last 1.
    interval.Add(FailingPass(), FailingPass().failures);
    ok.number = 3;
    interval.Add(ok, {});
    interval.end = At(20);
    return interval;
}

// The end of a run whose library crashed in pass 4, with three whole passes in its summary: the
// pass that crashed is told under "crash" and not counted among them. The figures are set by hand
// rather than computed, so this record tests how they are written and not how they are worked out.
// What is left unset shows its default in the line: quantile_bound 0.0 and configure_nonzero null.
EndRecord End()
{
    EndRecord end;
    end.ending.by = EndedBy::LibraryCrashed;
    end.ending.exitStatus = 4;
    end.ending.end = At(30);
    end.ending.pass = 4;
    end.ending.call = Function::DIO_StreamOpen;
    end.ending.log = {"QueryDeviceInfo\u2026"};
    // The address, the offset and the address accessed are numbers here and hexadecimal text in
    // the line, in lower case with 0x before them: 0x7ff81234abcd, 0x1234 and 0x8. The fault's
    // code is already text and is written as it stands.
    end.ending.fault = FaultFacts{"Access violation", "C0000005", "TRESKO.dll", "Access violation at ...", 0x7FF81234ABCD,
                                  0x1234, "write", 8};
    RunFigures& s = end.summary;
    s.passes = 3;
    s.ok = 2;
    s.failed = 1;
    s.failures = {{{"DIO_StreamFrame", 7, "Error 7."}, 1, 2, 2}};
    s.calls[tresko::Index(Function::DIO_StreamFrame)] = CallStats{3, 2.0, 2.0, 2.0, 2.0, 2.0, 0.0};
    s.frameRates = FrameRates{65.536, 65.536, 65.536};
    s.longestOkRun = OkRun{1, 1};
    // The frames that worked, their median's interval in two steps up to
    // 3.5 standard errors; the p99 of too few batches.
    OkCalls frames;
    frames.calls = 2;
    frames.failed = 1;
    frames.failedMedianMs = 2.0;
    // Index 0 is the median and index 1 the 99th percentile. A step is written as its multiplier
    // and its two bounds, [2.3125,1.8,2.2], and the 3.5 as within_up_to; a figure without steps is
    // written with an empty list and 0.0, not left out.
    frames.quantiles[0] = QuantileFigure{2.0, 9, {{0, Range{1.9, 2.1}}, {2.3125, Range{1.8, 2.2}}}, 3.5};
    frames.quantiles[1] = QuantileFigure{2.0, 3, {}, 0};
    // The table of ok calls is optional as a whole and again for each function, so it has to be
    // made before one of its slots can be assigned.
    s.okCalls.emplace();
    (*s.okCalls)[tresko::Index(Function::DIO_StreamFrame)] = frames;
    s.load = MachineLoad{0.25, 1.5};
    // The wakes come last in the struct, though the line writes them between the two pairs of
    // figures: 12 probes, work -0.5 and 0.125, then 40 wakes, sleep 0.0625 and 0.03125. Five
    // different values and the 40 let a swapped field show.
    s.probe = MachineProbe{12, -0.5, 0.125, 0.0625, 0.03125, 40};
    return end;
}

// One record and the line it must give. The record is held as a function, so it is built when its
// test runs and not while the tests are being registered. The label also becomes the test's name,
// so it must be unique and made of letters, digits or underscores.
struct FormatCase {
    const char* label;
    std::function<std::string()> written;
    const char* line;
    // GoogleTest finds this by argument-dependent lookup and prints the label for the parameter,
    // which otherwise would be shown as raw bytes.
    friend void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.label; }
};

// The plain tests below use the same suite name without a clash: the parameterized ones are
// registered under Records/ReportFormat, after the prefix they are instantiated with.
class ReportFormat : public testing::TestWithParam<FormatCase> {};

}  // namespace

TEST_P(ReportFormat, EachRecordIsWrittenToTheLetterAndReadBackToTheSame)
{
    // The writer ends a record with one newline, which the expected lines leave out and the
    // comparison adds.
    const std::string written = GetParam().written();
    EXPECT_EQ(written, std::string(GetParam().line) + "\n");
    // Read from the expected line and not from what was just written, so reading is tested by
    // itself even where writing has gone wrong. Writing the result once more compares the two
    // records by their text, with no need of an equality for each type.
    const Record read = FromJson(Json::parse(GetParam().line));
    const std::string again = std::visit(
        [](const auto& record) -> std::string {
            // The lambda is instantiated for every alternative of the variant, so the empty one
            // needs a branch that does not call Line. Its empty string equals no written record,
            // so a line read as no known kind fails the test.
            if constexpr (std::is_same_v<std::decay_t<decltype(record)>, std::monostate>)
                return "";
            else
                return Line(record);
        },
        read);
    EXPECT_EQ(again, written);
}

// The lines are compared character by character, so the order of the keys and the spelling of the
// numbers count too: 90 seconds is 90.0, and a product id is upper-case hexadecimal without 0x,
// 0x800E being "800E". A change to any of these changes what scripts read, and belongs with a look
// at the format number in the run's line and at the reading of older reports.
INSTANTIATE_TEST_SUITE_P(
    Records, ReportFormat,
    testing::Values(
        FormatCase{"Run",
                   [] {
                       // Lengths of time are given in milliseconds and written in seconds: 90,000
                       // becomes 90.0 and 5,000 becomes 5.0, while a timeout of 0 is written as
                       // 0.0 and not left out. The verbose option is not set, so that one flag is
                       // seen as false.
                       RunOptions options;
                       options.count = 3;
                       options.duration = milliseconds(90'000);
                       options.timeout = milliseconds(0);
                       options.interval = milliseconds(5'000);
                       options.failFast = true;
                       options.allPasses = true;
                       options.timings = true;
                       Setup setup{"1.0.0.0", "0123456789ab",
                                   DriverFacts{"C:\\Drivers\\TRESKO.dll", "2.1.0.7", 271872, std::string(64, 'a')},
                                   "BENCH-7", "Windows 10.0.19045", "Intel(R) Core(TM) i5-8500", 6};
                       // The "format":2 of the expected line comes from none of the values given
                       // here.
                       return Line(RunRecord{"stream-test", At(0), options, setup});
                   },
                   R"({"type":"run","format":2,"program":"stream-test","version":"1.0.0.0","commit":"0123456789ab","host":"BENCH-7","system":"Windows 10.0.19045","cpu":"Intel(R) Core(TM) i5-8500","logical_cores":6,"driver":{"path":"C:\\Drivers\\TRESKO.dll","file_version":"2.1.0.7","size":271872,"sha256":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},"start":"2026-12-15T10:00:00.000Z","options":{"count":3,"duration_s":90.0,"timeout_s":0.0,"interval_s":5.0,"fail_fast":true,"all_passes":true,"verbose":false,"timings":true}})"},
        FormatCase{"Board", [] { return Line(BoardRecord{1, 0, 0x800E, "PX-4471"}); },
                   R"({"type":"board","pass":1,"index":0,"product_id":"800E","name":"PX-4471"})"},
        FormatCase{"BoardOfTheWidestProductId", [] { return Line(BoardRecord{2, 31, 0xFFFFFFFF, ""}); },
                   R"({"type":"board","pass":2,"index":31,"product_id":"FFFFFFFF","name":""})"},
        FormatCase{"Pass", [] { return Line(FailingPass()); },
                   R"({"type":"pass","pass":2,"start":"2026-12-15T10:00:00.010Z","outcome":"failed","failures":[{"step":"DIO_StreamFrame","code":7,"text":"Error 7."}],"calls":[{"call":"ResolveDeviceIndex","result":0,"ms":0.001},{"call":"DIO_StreamFrame","result":7,"ms":2.0}],"log":["QueryDeviceInfo…"]})"},
        // The highest code of 32 bits, as a call's result and a failure's
        // code: read back, not refused as beyond 32 bits.
        FormatCase{"PassOfTheHighestCode",
                   [] {
                       PassRecord pass = FailingPass();
                       // The text ends in a parenthesis right before its closing quote, which
                       // would end a plain raw string early; the expected line therefore uses the
                       // delimiter x.
                       pass.failures = {{"ResolveDeviceIndex", 0xFFFFFFFFu, "no board (4294967295)"}};
                       // Empties all the slots, so that the frame of the failing pass does not
                       // show up in the line beside the one call set next.
                       pass.calls = {};
                       pass.calls[tresko::Index(Function::ResolveDeviceIndex)] = CallEntry{0xFFFFFFFFu, nanoseconds(1000)};
                       return Line(pass);
                   },
                   R"x({"type":"pass","pass":2,"start":"2026-12-15T10:00:00.010Z","outcome":"failed","failures":[{"step":"ResolveDeviceIndex","code":4294967295,"text":"no board (4294967295)"}],"calls":[{"call":"ResolveDeviceIndex","result":4294967295,"ms":0.001}],"log":["QueryDeviceInfo…"]})x"},
        FormatCase{"PassLastKeptOfItsWay",
                   [] {
                       PassRecord pass = FailingPass();
                       // The key is written only when the flag is true: the line of the case
                       // "Pass", where it is not set, has no such key. Reading must bring the flag
                       // back, or the second writing would lose it.
                       pass.laterOfItsWayCounted = true;
                       return Line(pass);
                   },
                   R"({"type":"pass","pass":2,"start":"2026-12-15T10:00:00.010Z","outcome":"failed","failures":[{"step":"DIO_StreamFrame","code":7,"text":"Error 7."}],"calls":[{"call":"ResolveDeviceIndex","result":0,"ms":0.001},{"call":"DIO_StreamFrame","result":7,"ms":2.0}],"log":["QueryDeviceInfo…"],"later_of_its_way_counted":true})"},
        FormatCase{"Interval", [] { return Line(Interval()); },
                   R"({"type":"interval","start":"2026-12-15T10:00:00.000Z","end":"2026-12-15T10:00:00.020Z","first_pass":1,"last_pass":3,"passes":3,"ok":2,"failed":1,"failures_by_step":{"DIO_StreamFrame":1},"failures_by_kind":[{"step":"DIO_StreamFrame","code":7,"text":"Error 7.","times":1,"first_pass":2,"last_pass":2}],"ok_runs":{"first":1,"longest":null,"last":1},"bins_per_octave":64,"calls":{"ResolveDeviceIndex":{"calls":3,"min_ms":0.001,"median_ms":0.001,"mean_ms":0.001,"stddev_ms":0.0,"p99_ms":0.001,"max_ms":0.001,"sum_ns":3000,"histogram_ns":[[1000,3]]},"DIO_StreamFrame":{"calls":3,"min_ms":2.0,"median_ms":2.0,"mean_ms":2.0,"stddev_ms":0.0,"p99_ms":2.0,"max_ms":2.0,"sum_ns":6000000,"histogram_ns":[[1998848,3]]}},"failed_calls":{"DIO_StreamFrame":{"calls":1,"min_ms":2.0,"median_ms":2.0,"mean_ms":2.0,"stddev_ms":0.0,"p99_ms":2.0,"max_ms":2.0,"sum_ns":2000000,"histogram_ns":[[1998848,1]]}},"ok_calls":{"DIO_StreamFrame":{"calls":2,"min_ms":2.0,"median_ms":2.0,"mean_ms":2.0,"stddev_ms":0.0,"p99_ms":2.0,"max_ms":2.0,"sum_ns":4000000,"histogram_ns":[[1998848,2]]}},"good_frames":{"calls":2,"min_ms":2.0,"median_ms":2.0,"mean_ms":2.0,"stddev_ms":0.0,"p99_ms":2.0,"max_ms":2.0,"sum_ns":4000000,"histogram_ns":[[1998848,2]]},"configure_nonzero":0,"frame_mb_per_s":{"min":65.536,"median":65.536,"max":65.536}})"},
        FormatCase{"IntervalWithItsProbe",
                   [] {
                       IntervalRecord interval = Interval();
                       // Like the flag of a pass, the probe adds a key only when it is there; the
                       // rest of the line is that of the plain interval.
                       interval.probe = ProbeTimes{0.5, 0.0625};
                       return Line(interval);
                   },
                   R"({"type":"interval","start":"2026-12-15T10:00:00.000Z","end":"2026-12-15T10:00:00.020Z","first_pass":1,"last_pass":3,"passes":3,"ok":2,"failed":1,"failures_by_step":{"DIO_StreamFrame":1},"failures_by_kind":[{"step":"DIO_StreamFrame","code":7,"text":"Error 7.","times":1,"first_pass":2,"last_pass":2}],"ok_runs":{"first":1,"longest":null,"last":1},"bins_per_octave":64,"calls":{"ResolveDeviceIndex":{"calls":3,"min_ms":0.001,"median_ms":0.001,"mean_ms":0.001,"stddev_ms":0.0,"p99_ms":0.001,"max_ms":0.001,"sum_ns":3000,"histogram_ns":[[1000,3]]},"DIO_StreamFrame":{"calls":3,"min_ms":2.0,"median_ms":2.0,"mean_ms":2.0,"stddev_ms":0.0,"p99_ms":2.0,"max_ms":2.0,"sum_ns":6000000,"histogram_ns":[[1998848,3]]}},"failed_calls":{"DIO_StreamFrame":{"calls":1,"min_ms":2.0,"median_ms":2.0,"mean_ms":2.0,"stddev_ms":0.0,"p99_ms":2.0,"max_ms":2.0,"sum_ns":2000000,"histogram_ns":[[1998848,1]]}},"ok_calls":{"DIO_StreamFrame":{"calls":2,"min_ms":2.0,"median_ms":2.0,"mean_ms":2.0,"stddev_ms":0.0,"p99_ms":2.0,"max_ms":2.0,"sum_ns":4000000,"histogram_ns":[[1998848,2]]}},"good_frames":{"calls":2,"min_ms":2.0,"median_ms":2.0,"mean_ms":2.0,"stddev_ms":0.0,"p99_ms":2.0,"max_ms":2.0,"sum_ns":4000000,"histogram_ns":[[1998848,2]]},"configure_nonzero":0,"frame_mb_per_s":{"min":65.536,"median":65.536,"max":65.536},"probe":{"work_ms":0.5,"wake_late_ms":0.0625}})"},
        FormatCase{"IntervalWithoutAFrameTaken",
                   [] {
                       IntervalRecord interval = Interval();
                       // Only the good frames are emptied, while the two frames among the ok calls
                       // stay. The line then gives frame_mb_per_s as null, which shows that the
                       // rates come from the good frames and not from the ok calls; the emptied
                       // histogram itself is still written, with zeros and no bins.
                       interval.times.goodFrames.Clear();
                       return Line(interval);
                   },
                   R"({"type":"interval","start":"2026-12-15T10:00:00.000Z","end":"2026-12-15T10:00:00.020Z","first_pass":1,"last_pass":3,"passes":3,"ok":2,"failed":1,"failures_by_step":{"DIO_StreamFrame":1},"failures_by_kind":[{"step":"DIO_StreamFrame","code":7,"text":"Error 7.","times":1,"first_pass":2,"last_pass":2}],"ok_runs":{"first":1,"longest":null,"last":1},"bins_per_octave":64,"calls":{"ResolveDeviceIndex":{"calls":3,"min_ms":0.001,"median_ms":0.001,"mean_ms":0.001,"stddev_ms":0.0,"p99_ms":0.001,"max_ms":0.001,"sum_ns":3000,"histogram_ns":[[1000,3]]},"DIO_StreamFrame":{"calls":3,"min_ms":2.0,"median_ms":2.0,"mean_ms":2.0,"stddev_ms":0.0,"p99_ms":2.0,"max_ms":2.0,"sum_ns":6000000,"histogram_ns":[[1998848,3]]}},"failed_calls":{"DIO_StreamFrame":{"calls":1,"min_ms":2.0,"median_ms":2.0,"mean_ms":2.0,"stddev_ms":0.0,"p99_ms":2.0,"max_ms":2.0,"sum_ns":2000000,"histogram_ns":[[1998848,1]]}},"ok_calls":{"DIO_StreamFrame":{"calls":2,"min_ms":2.0,"median_ms":2.0,"mean_ms":2.0,"stddev_ms":0.0,"p99_ms":2.0,"max_ms":2.0,"sum_ns":4000000,"histogram_ns":[[1998848,2]]}},"good_frames":{"calls":0,"min_ms":0.0,"median_ms":0.0,"mean_ms":0.0,"stddev_ms":0.0,"p99_ms":0.0,"max_ms":0.0,"sum_ns":0,"histogram_ns":[]},"configure_nonzero":0,"frame_mb_per_s":null})"},
        FormatCase{"EndWithTheRunsTimes",
                   [] {
                       EndRecord end = End();
                       // The fault, the call and the log that End() filled in are still set, yet
                       // the line has no "crash": how the run ended decides whether they are
                       // written.
                       end.ending.by = EndedBy::Completed;
                       end.ending.exitStatus = 1;
                       // The times of a whole run are optional, and are written with the same
                       // histograms as an interval's, under a "times" of their own with its
                       // bins_per_octave.
                       end.times = Interval().times;
                       return Line(end);
                   },
                   R"({"type":"end","end":"2026-12-15T10:00:00.030Z","ended_by":"completed","exit_status":1,"summary":{"passes":3,"ok":2,"failed":1,"failures":[{"step":"DIO_StreamFrame","code":7,"text":"Error 7.","times":1,"first_pass":2,"last_pass":2}],"calls":{"DIO_StreamFrame":{"calls":3,"min_ms":2.0,"median_ms":2.0,"mean_ms":2.0,"stddev_ms":0.0,"max_ms":2.0,"p99_ms":2.0}},"frame_mb_per_s":{"min":65.536,"median":65.536,"max":65.536},"longest_ok_run":{"passes":1,"first_pass":1,"last_pass":1},"quantile_bound":0.0,"ok_calls":{"calls":{"DIO_StreamFrame":{"calls":2,"failed":1,"failed_median_ms":2.0,"median":{"ms":2.0,"batches":9,"within_ms":[[0.0,1.9,2.1],[2.3125,1.8,2.2]],"within_up_to":3.5},"p99":{"ms":2.0,"batches":3,"within_ms":[],"within_up_to":0.0}}}},"machine_load":{"busy":0.25,"own_cpu_s":1.5},"machine_probe":{"probes":12,"work_log_ms":{"mean":-0.5,"sd":0.125},"wakes":40,"sleep_log_ms":{"mean":0.0625,"sd":0.03125}},"configure_nonzero":null},"times":{"bins_per_octave":64,"calls":{"ResolveDeviceIndex":{"calls":3,"min_ms":0.001,"median_ms":0.001,"mean_ms":0.001,"stddev_ms":0.0,"p99_ms":0.001,"max_ms":0.001,"sum_ns":3000,"histogram_ns":[[1000,3]]},"DIO_StreamFrame":{"calls":3,"min_ms":2.0,"median_ms":2.0,"mean_ms":2.0,"stddev_ms":0.0,"p99_ms":2.0,"max_ms":2.0,"sum_ns":6000000,"histogram_ns":[[1998848,3]]}},"failed_calls":{"DIO_StreamFrame":{"calls":1,"min_ms":2.0,"median_ms":2.0,"mean_ms":2.0,"stddev_ms":0.0,"p99_ms":2.0,"max_ms":2.0,"sum_ns":2000000,"histogram_ns":[[1998848,1]]}},"ok_calls":{"DIO_StreamFrame":{"calls":2,"min_ms":2.0,"median_ms":2.0,"mean_ms":2.0,"stddev_ms":0.0,"p99_ms":2.0,"max_ms":2.0,"sum_ns":4000000,"histogram_ns":[[1998848,2]]}},"good_frames":{"calls":2,"min_ms":2.0,"median_ms":2.0,"mean_ms":2.0,"stddev_ms":0.0,"p99_ms":2.0,"max_ms":2.0,"sum_ns":4000000,"histogram_ns":[[1998848,2]]},"configure_nonzero":0}})"},
        FormatCase{"End", [] { return Line(End()); },
                   R"({"type":"end","end":"2026-12-15T10:00:00.030Z","ended_by":"library-crashed","exit_status":4,"crash":{"pass":4,"call":"DIO_StreamOpen","fault":"Access violation","code":"C0000005","module":"TRESKO.dll","offset":"0x1234","address":"0x7ff81234abcd","message":"Access violation at ...","access":"write","access_address":"0x8","log":["QueryDeviceInfo…"]},"summary":{"passes":3,"ok":2,"failed":1,"failures":[{"step":"DIO_StreamFrame","code":7,"text":"Error 7.","times":1,"first_pass":2,"last_pass":2}],"calls":{"DIO_StreamFrame":{"calls":3,"min_ms":2.0,"median_ms":2.0,"mean_ms":2.0,"stddev_ms":0.0,"max_ms":2.0,"p99_ms":2.0}},"frame_mb_per_s":{"min":65.536,"median":65.536,"max":65.536},"longest_ok_run":{"passes":1,"first_pass":1,"last_pass":1},"quantile_bound":0.0,"ok_calls":{"calls":{"DIO_StreamFrame":{"calls":2,"failed":1,"failed_median_ms":2.0,"median":{"ms":2.0,"batches":9,"within_ms":[[0.0,1.9,2.1],[2.3125,1.8,2.2]],"within_up_to":3.5},"p99":{"ms":2.0,"batches":3,"within_ms":[],"within_up_to":0.0}}}},"machine_load":{"busy":0.25,"own_cpu_s":1.5},"machine_probe":{"probes":12,"work_log_ms":{"mean":-0.5,"sd":0.125},"wakes":40,"sleep_log_ms":{"mean":0.0625,"sd":0.03125}},"configure_nonzero":null}})"}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.label); });

// A report of an earlier version kept each interval at a list of
// multipliers: each holds up to its own and from just above the one
// before, and the last it kept is as far as the run's intervals reach.
TEST(ReportFormat, IntervalsKeptAtAListOfMultipliersAreStillRead)
{
    // Read as format 1, where "standard_errors" lists the multipliers once for all calls and
    // "within_ms" gives a range for each in the same order, null where none was kept. Here the
    // median has ranges at 1, 1.5 and 2 but none at 8, and the 99th percentile has all four.
    const Record read = FromJsonOfFormat(Json::parse(
        R"({"type":"end","end":"2026-12-15T10:00:00.030Z","ended_by":"completed","exit_status":0,"summary":{"passes":3,"ok":3,"failed":0,"failures":[],"calls":{"DIO_StreamFrame":{"calls":3,"min_ms":1.0,"median_ms":2.0,"mean_ms":2.0,"stddev_ms":0.0,"max_ms":3.0,"p99_ms":3.0}},"longest_ok_run":{"passes":3,"first_pass":1,"last_pass":3},"quantile_bound":0.0,"ok_calls":{"standard_errors":[1,1.5,2,8],"calls":{"DIO_StreamFrame":{"calls":3,"failed":0,"failed_median_ms":null,"median":{"ms":2.0,"batches":9,"within_ms":[[1.9,2.1],[1.8,2.2],[1.7,2.3],null]},"p99":{"ms":3.0,"batches":9,"within_ms":[[2.9,3.1],[2.8,3.2],[2.7,3.3],[2.6,3.4]]}}}}}})"), 1);
    const auto* end = std::get_if<EndRecord>(&read);
    ASSERT_TRUE(end);
    const QuantileFigure& median = *(*end->summary.okCalls)[tresko::Index(Function::DIO_StreamFrame)]->quantiles[0];
    // Hides the function At of this file within the test.
    struct At {
        double multiplier;
        std::optional<Range> range;
    };
    // Taken on both sides of each step: 1 still gives the range kept at 1, and 1.2 already the
    // wider one kept at 1.5. 1.96 gives the one kept at 2, so a range is never narrower than was
    // asked for. Past 2 nothing was kept, so 2.01 has no range.
    for (const At at : {At{0.5, Range{1.9, 2.1}}, At{1, Range{1.9, 2.1}}, At{1.2, Range{1.8, 2.2}}, At{1.5, Range{1.8, 2.2}},
                        At{1.96, Range{1.7, 2.3}}, At{2, Range{1.7, 2.3}}, At{2.01, std::nullopt}}) {
        EXPECT_EQ(WithinAt(median, at.multiplier), at.range) << at.multiplier << " standard errors";
    }
    // Kept at every multiplier of its list: up to the last.
    const QuantileFigure& p99 = *(*end->summary.okCalls)[tresko::Index(Function::DIO_StreamFrame)]->quantiles[1];
    EXPECT_EQ(p99.upTo, 8);
    // 7.5 lies between the last two multipliers, 2 and 8, and takes the range kept at 8.
    EXPECT_EQ(WithinAt(p99, 7.5), (Range{2.6, 3.4}));
    // A list that does not rise from above 0 is no such list.
    const std::string kept = R"("standard_errors":[1,1.5,2,8])";
    // A record with no calls at all, taken as it stands, so that the list of multipliers put into
    // it below is the only thing there is to refuse.
    const std::string text = R"({"type":"end","end":"2026-12-15T10:00:00.030Z","ended_by":"completed","exit_status":0,"summary":{"passes":3,"ok":3,"failed":0,"failures":[],"calls":{},"longest_ok_run":{"passes":3,"first_pass":1,"last_pass":3},"quantile_bound":0.0,"ok_calls":{"standard_errors":[1,1.5,2,8],"calls":{}}}})";
    // Beside each list stands the entry the message must name, the first that breaks the rule: in
    // [1,2,1.5,8] that is 1.5, which does not rise from 2, and in [1,1,2,8] the second 1, since
    // equal is not rising. An entry that is no number is shown as JSON writes it, with its quotes.
    for (const auto& [list, shown] : std::vector<std::pair<std::string, std::string>>{
             {"[0,1.5,2,8]", "0"}, {"[-1,1.5,2,8]", "-1"}, {"[1,1,2,8]", "1"}, {"[1,2,1.5,8]", "1.5"},
             {R"(["1",1.5,2,8])", R"("1")"}}) {
        std::string bad = text;
        bad.replace(bad.find(kept), kept.size(), R"("standard_errors":)" + list);
        // Caught by hand, where EXPECT_THROW would do for the type alone, because the message is
        // tested as well. The ADD_FAILURE is reached only if the reader accepted the list.
        try {
            FromJsonOfFormat(Json::parse(bad), 1);
            ADD_FAILURE() << list << " was taken";
        } catch (const RecordError& e) {
            EXPECT_TRUE(std::string(e.what()).ends_with("should list rising numbers above 0, not " + shown)) << e.what();
        }
    }
    // At most 64 multipliers, as no run kept more.
    for (const std::size_t count : {64, 65}) {
        // Builds [1,2,3,...] up to the count, which rises from above 0 as the rule wants, so that
        // the list of 65 can be refused for its length only.
        std::string list = "[";
        for (std::size_t i = 1; i <= count; ++i)
            list += (i > 1 ? "," : "") + std::to_string(i);
        std::string many = text;
        many.replace(many.find(kept), kept.size(), R"("standard_errors":)" + list + "]");
        if (count == 64) {
            EXPECT_NO_THROW(FromJsonOfFormat(Json::parse(many), 1)) << count;
        } else {
            EXPECT_THROW(FromJsonOfFormat(Json::parse(many), 1), RecordError) << count;
        }
    }
}

// A report of an earlier version woke its probe once a probe of its work:
// as many wakes as probes.
TEST(ReportFormat, AProbeOfAnOlderReportWokeOnceAProbe)
{
    // The record has a count of probes but no "wakes", and both numbers must come out as 7.
    const Record read = FromJsonOfFormat(Json::parse(
        R"({"type":"end","end":"2026-12-15T10:00:00.030Z","ended_by":"completed","exit_status":0,"summary":{"passes":0,"ok":0,"failed":0,"failures":[],"calls":{},"quantile_bound":0.0,"machine_probe":{"probes":7,"work_log_ms":{"mean":-0.5,"sd":0.125},"sleep_log_ms":{"mean":0.0625,"sd":0.03125}}}})"), 1);
    const auto* end = std::get_if<EndRecord>(&read);
    ASSERT_TRUE(end);
    ASSERT_TRUE(end->summary.probe);
    EXPECT_EQ(end->summary.probe->probes, 7u);
    EXPECT_EQ(end->summary.probe->wakes, 7u);
}

// A report written before the interval records carried their resolution and
// sums, and the frames the board took, is still read: at 16 bins a power of
// two, its sums from its means, its frame rates as it recorded them.
TEST(ReportFormat, AnIntervalOfAnOlderReportIsStillRead)
{
    // At 16 bins a power of two, the bins from 1,048,576 ns up are 65,536 wide, so frames of
    // 2,000,000 ns were kept under 30 * 65,536 = 1,966,080. Read at today's 64 bins, the same
    // number would stand for a bin that ends before 2,000,000.
    const Record read = FromJsonOfFormat(Json::parse(
        R"({"type":"interval","start":"2026-12-15T10:00:00.000Z","end":"2026-12-15T10:00:00.020Z","first_pass":1,"last_pass":3,"passes":3,"ok":2,"failed":1,"failures_by_step":{"DIO_StreamFrame":1},"calls":{"DIO_StreamFrame":{"calls":3,"min_ms":2.0,"median_ms":2.0,"mean_ms":2.0,"p99_ms":2.0,"max_ms":2.0,"histogram_ns":[[1966080,3]]}},"frame_mb_per_s":{"min":65.5,"median":65.5,"max":65.6}})"), 1);
    const auto* interval = std::get_if<IntervalRecord>(&read);
    ASSERT_TRUE(interval);
    const Histogram& frame = interval->times.Of(Function::DIO_StreamFrame);
    EXPECT_EQ(frame.Bits(), Histogram::kOldReportBits);
    EXPECT_EQ(frame.Count(), 3u);
    // Three calls at a mean of 2.0 ms: 3 * 2,000,000 ns.
    EXPECT_EQ(frame.Sum(), 6'000'000u);
    EXPECT_FALSE(frame.StdDev()) << "not recorded";
    EXPECT_EQ(frame.Quantile(0.5), 2'000'000u) << "within its bounds, the minimum and maximum";
    // Without good frames in the record the rates cannot be worked out again, so they are kept as
    // they were read; the maximum of 65.6 differs from the other two to show that it is not one of
    // them repeated.
    ASSERT_TRUE(interval->oldFrameRates);
    EXPECT_EQ(interval->oldFrameRates->max, 65.6);
}

// Which answers are a call's failure: an index of 32 or more for the board
// asked for, any code but 0 for the others, none for the configuration,
// whose answer the pass never reads.
TEST(ReportFormat, ACallFailedByItsOwnAnswer)
{
    struct Row {
        Function call;
        std::uint32_t result;
        bool failed;
    };
    // The pairs 31 and 32, and 0 and 1, stand on either side of the two rules. Results with the
    // highest bit set, 0x80000000 and 0xFFFFFFFF, must count as failures too, so the answer is to
    // be compared as an unsigned number.
    for (const Row& row : {Row{Function::ResolveDeviceIndex, 0, false}, Row{Function::ResolveDeviceIndex, 31, false},
                           Row{Function::ResolveDeviceIndex, 32, true}, Row{Function::ResolveDeviceIndex, 0xFFFFFFFFu, true},
                           Row{Function::QueryDeviceInfo, 0, false}, Row{Function::QueryDeviceInfo, 1, true},
                           Row{Function::DIO_ConfigureEx, 7, false}, Row{Function::DIO_StreamSetClocks, 0xFFFFFFFFu, true},
                           Row{Function::DIO_StreamOpen, 0, false}, Row{Function::DIO_StreamFrame, 7, true},
                           Row{Function::DIO_StreamClose, 0x80000000u, true}}) {
        EXPECT_EQ(CallFailed(row.call, row.result), row.failed) << tresko::Name(row.call) << " " << row.result;
    }
}

// A frame's time gives a rate only where the board took the frame in a time
// the clock could see: a frame that failed, or that took no time at all on
// a coarse clock, is no good frame.
TEST(ReportFormat, AGoodFrameTimeIsOfAFrameThatWorkedInSomeTime)
{
    struct Row {
        // Empty where the pass made no such call.
        std::optional<CallEntry> frame;
        std::optional<nanoseconds> good;
    };
    // One nanosecond is the shortest time that counts. Zero is left out because a rate is the
    // frame's size divided by its time.
    for (const Row& row : {Row{CallEntry{0, nanoseconds(2'000'000)}, nanoseconds(2'000'000)},
                           Row{CallEntry{0, nanoseconds(1)}, nanoseconds(1)}, Row{CallEntry{0, nanoseconds(0)}, std::nullopt},
                           Row{CallEntry{7, nanoseconds(2'000'000)}, std::nullopt}, Row{std::nullopt, std::nullopt}}) {
        // Only the frame's slot is filled, with no outcome or failures set, so the answer has to
        // come from the call's own result and time.
        PassRecord pass;
        pass.calls[tresko::Index(Function::DIO_StreamFrame)] = row.frame;
        EXPECT_EQ(pass.GoodFrameTime(), row.good)
            << (row.frame ? std::to_string(row.frame->result) + " in " + std::to_string(row.frame->time.count()) + " ns"
                          : std::string("no frame"));
    }
}
