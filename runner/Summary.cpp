/*
 * Keeps running figures of the passes and gives them at the end as console lines or as JSON. Add
 * takes the passes in order of their numbers, counts them, collects call times in nanoseconds,
 * merges equal failures and follows the current and the longest run of OK passes. Print and Json
 * change nothing and both work from that state, so they agree on counts, times and rates. The
 * longest run's last pass is computed from its first and its length, which holds as long as no
 * pass number is skipped.
 */
#include "Summary.h"

#include "Printf.h"
#include "TimeText.h"

#include <algorithm>
#include <cstdio>

namespace runner {

using tresko::Function;

namespace {

constexpr double kFrameBytes = streamtest::kFrameSamples * 2.0;

double Ms(std::uint64_t nanoseconds)
{
    return static_cast<double>(nanoseconds) / 1e6;
}

double MegabytesPerSecond(std::uint64_t frameNanoseconds)
{
    // MB means 10^6 bytes: 8,000,000 bytes in 8,000,000 ns would be 1000 MB/s. A time of zero
    // gives 0 instead of a division by zero.
    return frameNanoseconds ? kFrameBytes / (static_cast<double>(frameNanoseconds) / 1e9) / 1e6 : 0.0;
}

// For passes without a gap, unlike FirstAndLast, whose two passes may have others between them
// that did not fail that way.
std::string PassRange(std::uint64_t first, std::uint64_t last)
{
    return first == last ? "pass " + std::to_string(first)
                         : "passes " + std::to_string(first) + " to " + std::to_string(last);
}

std::string FirstAndLast(std::uint64_t first, std::uint64_t last)
{
    return first == last ? "pass " + std::to_string(first)
                         : "first pass " + std::to_string(first) + ", last pass " + std::to_string(last);
}

std::string Plural(std::uint64_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

void Summary::Add(const PassRecord& pass)
{
    if (passes_ == 0)
        start_ = pass.start;
    ++passes_;
    if (!board_ && pass.board)
        board_ = pass.board;

    for (const Function function : tresko::kFunctions) {
        if (pass.Call(function).made)
            callTimes_[tresko::Index(function)].Add(static_cast<std::uint64_t>(pass.Call(function).time.count()));
    }
    // A narrower set than the call times above: the frame times of passes without a rate stay out
    // of the MB/s figures.
    if (pass.FrameMegabytesPerSecond())
        goodFrameTimes_.Add(static_cast<std::uint64_t>(pass.Call(Function::DIO_StreamFrame).time.count()));

    if (!pass.Failed()) {
        if (current_.length++ == 0)
            current_.firstPass = pass.number;
        // Strictly longer, so the earlier of two equal runs stays: after OK passes 1 to 3 and a
        // failure in 4, passes 5 to 7 change nothing, and pass 8 makes it 4 passes from pass 5.
        if (current_.length > longest_.length)
            longest_ = current_;
        return;
    }
    ++failed_;
    current_ = {};
    for (const Failure& failure : pass.Failures()) {
        // Step and text make a kind; the code is not compared, and the entry keeps the one it was
        // made with.
        auto it = std::find_if(failures_.begin(), failures_.end(), [&](const FailureCount& f) {
            return f.failure.step == failure.step && f.failure.text == failure.text;
        });
        // A new entry starts at 0 because the increment below counts new and known kinds alike.
        // Entries stay in the order of their first failure.
        if (it == failures_.end())
            it = failures_.insert(failures_.end(), FailureCount{failure, 0, pass.number, pass.number});
        // Counts failures, not passes: two alike in one pass add 2, so times can exceed the number
        // of failed passes.
        ++it->times;
        it->lastPass = pass.number;
    }
}

void Summary::Print(Console& console, std::chrono::system_clock::time_point end) const
{
    std::string headline = "--- " + Plural(passes_, "pass", "passes") + ": " + std::to_string(passes_ - failed_) +
                           " OK, " + std::to_string(failed_) + " failed";
    switch (stopReason_) {
    case StopReason::Interrupted:
        headline += "; interrupted after " + Plural(passes_, "pass", "passes");
        break;
    case StopReason::FirstFailure:
        headline += "; stopped at the first failure";
        break;
    case StopReason::FirstPassEndedEarly:
        headline += "; stopped: the first pass ended early";
        break;
    case StopReason::None:
        break;
    }
    console.Line(headline + " ---");
    if (board_) {
        const std::string head =
            "board: [" + std::to_string(board_->index) + "] " + streamtest::ProductIdText(board_->productId) + ": ";
        console.Line(std::u16string(head.begin(), head.end()) + board_->name);
    }
    const double seconds = std::chrono::duration<double>(end - start_).count();
    console.Line("from " + LocalTimeText(start_) + " to " + LocalTimeText(end) + Printf(" (%.1f s)", seconds));

    if (failures_.empty()) {
        console.Line("failures: none");
    } else {
        console.Line("failures:");
        for (const FailureCount& f : failures_) {
            console.Line(Printf("  %-20s %-24s %s (%s)", f.failure.step.c_str(), f.failure.text.c_str(),
                                Plural(f.times, "time", "times").c_str(), FirstAndLast(f.firstPass, f.lastPass).c_str()));
        }
    }

    console.Line(Printf("call times in ms:     %10s %10s %10s %10s %10s", "min", "median", "mean", "max", "p99"));
    for (const Function function : tresko::kFunctions) {
        const Distribution& d = callTimes_[tresko::Index(function)];
        if (d.Count() == 0)
            continue;
        const std::string name(tresko::Name(function));
        // The mean is divided here rather than by Ms, whose integer parameter would drop any
        // fraction.
        console.Line(Printf("  %-20s%10.3f %10.3f %10.3f %10.3f %10.3f", name.c_str(), Ms(d.Min()),
                            Ms(d.Quantile(0.5)), d.Mean() / 1e6, Ms(d.Max()), Ms(d.Quantile(0.99))));
    }
    if (goodFrameTimes_.Count() > 0) {
        // The fastest frame has the highest rate.
        console.Line(Printf("frame transfer in MB/s: min %.1f, median %.1f, max %.1f",
                            MegabytesPerSecond(goodFrameTimes_.Max()),
                            MegabytesPerSecond(goodFrameTimes_.Quantile(0.5)),
                            MegabytesPerSecond(goodFrameTimes_.Min())));
    }
    // Checked first, as the last pass is first + length - 1: a run of 4 from pass 5 ends at 8, but
    // a length of 0 would give no real pass.
    if (longest_.length == 0) {
        console.Line("longest run of OK passes: none");
    } else {
        console.Line("longest run of OK passes: " + std::to_string(longest_.length) + " (" +
                     PassRange(longest_.firstPass, longest_.firstPass + longest_.length - 1) + ")");
    }
}

// ordered_json keeps the keys in the order they are put in. Start, end, board and stop reason are
// not part of it.
nlohmann::ordered_json Summary::Json() const
{
    nlohmann::ordered_json failures = nlohmann::ordered_json::array();
    for (const FailureCount& f : failures_) {
        failures.push_back({{"step", f.failure.step},
                            {"code", f.failure.code},
                            {"text", f.failure.text},
                            {"times", f.times},
                            {"first_pass", f.firstPass},
                            {"last_pass", f.lastPass}});
    }
    nlohmann::ordered_json calls = nlohmann::ordered_json::object();
    for (const Function function : tresko::kFunctions) {
        const Distribution& d = callTimes_[tresko::Index(function)];
        if (d.Count() == 0)
            continue;
        calls[std::string(tresko::Name(function))] = {
            {"calls", d.Count()},         {"min_ms", Ms(d.Min())},  {"median_ms", Ms(d.Quantile(0.5))},
            {"mean_ms", d.Mean() / 1e6}, {"max_ms", Ms(d.Max())}, {"p99_ms", Ms(d.Quantile(0.99))}};
    }
    nlohmann::ordered_json summary = {
        {"passes", passes_},
        {"ok", passes_ - failed_},
        {"failed", failed_},
        {"failures", failures},
        {"calls", calls},
        {"longest_ok_run",
         longest_.length == 0 ? nlohmann::ordered_json(nullptr)
                              : nlohmann::ordered_json{{"passes", longest_.length},
                                               {"first_pass", longest_.firstPass},
                                               {"last_pass", longest_.firstPass + longest_.length - 1}}},
    };
    // null rather than 0 tells that no frame gave a rate. The longest time gives the lowest rate,
    // so Max and Min change places.
    summary["frame_mb_per_s"] = goodFrameTimes_.Count() == 0
                                    ? nlohmann::ordered_json(nullptr)
                                    : nlohmann::ordered_json{{"min", MegabytesPerSecond(goodFrameTimes_.Max())},
                                                     {"median", MegabytesPerSecond(goodFrameTimes_.Quantile(0.5))},
                                                     {"max", MegabytesPerSecond(goodFrameTimes_.Min())}};
    return summary;
}

}  // namespace runner
