/*
 * Keeps the lines of the pass under way and decides which passes' logs and call times reach the
 * console. PassPrinter::Start empties the log and, for the first pass or with --verbose, has it
 * echo each line as it comes; other passes are only kept. Ended then replays the kept lines of a
 * failing pass while its way of failing is within the limits, so it has to run before the next
 * Start empties them.
 */
#include "PassPrinter.h"

#include "FrameRate.h"
#include "Lists.h"
#include "Printf.h"
#include "Text.h"
#include "TimeText.h"

#include <chrono>

namespace runner {

namespace {

using streamtest::Printf;

std::string PassHeading(std::uint64_t number, TimePoint start)
{
    return "--- pass " + std::to_string(number) + ", " + LocalTimeText(start) + " ---";
}

}  // namespace

void PassLog::Start(Console* live)
{
    // Lines holds the same lock while it copies. Without it here, the count could drop to zero and
    // Append overwrite strings that a reader is still copying.
    const std::lock_guard lock(mutex_);
    live_ = live;
    count_.store(0, std::memory_order_relaxed);
}

void PassLog::Clear()
{
    const std::lock_guard lock(mutex_);
    count_.store(0, std::memory_order_relaxed);
}

void PassLog::Append(std::u16string_view line)
{
    // Only this thread changes the count: the line it writes is one that no
    // reader copies until the count takes it in.
    const std::size_t count = count_.load(std::memory_order_relaxed);
    if (count < lines_.size()) {
        lines_[count].assign(line);
    } else {
        // Moves every line.
        const std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
    }
    // The release pairs with the acquire in Lines: a reader that sees the new count also sees the
    // finished string.
    count_.store(count + 1, std::memory_order_release);
    if (live_)
        live_->Line(line);
}

std::vector<std::u16string> PassLog::Lines() const
{
    const std::lock_guard lock(mutex_);
    const std::size_t count = count_.load(std::memory_order_acquire);
    // Strings past the count are left over from longer passes: after one of 40 lines, a pass with
    // 12 so far gives 12.
    return {lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(count)};
}

std::vector<std::string> PassLog::Utf8Lines() const
{
    std::vector<std::string> lines;
    for (const std::u16string& line : Lines())
        lines.push_back(streamtest::Utf16ToUtf8(line));
    return lines;
}

PassLog& PassPrinter::Start(std::uint64_t number)
{
    live_ = number == 1 || options_.verbose;
    if (live_ && number > 1)
        console_.Line(PassHeading(number, std::chrono::system_clock::now()));
    log_.Start(live_ ? &console_ : nullptr);
    return log_;
}

void PassPrinter::Ended(const PassResult& result, const FailureKinds::Way& way)
{
    const records::PassRecord& pass = result.record;
    bool printed = live_;
    if (pass.Failed() && !live_) {
        if (way.number >= kPrintedWays) {
            if (!toldOfOtherWays_)
                console_.Line("--- passes failing in ways beyond the first " + std::to_string(kPrintedWays) +
                              " are counted, not printed ---");
            toldOfOtherWays_ = true;
        } else if (way.nth <= kPrintedPerWay) {
            console_.Line(PassHeading(pass.number, pass.start));
            for (const std::u16string& line : log_.Lines())
                console_.Line(line);
            printed = true;
        } else if (way.nth == kPrintedPerWay + 1) {
            // With a limit of N, a pass whose nth is N is printed whole, N + 1 gives this notice,
            // and later ones print nothing.
            console_.Line("--- later passes failing with " + FailureKinds::Words(way) + " are counted, not printed ---");
        }
    }
    if (options_.timings && printed)
        PrintTimings(pass);
}

void PassPrinter::PrintTimings(const records::PassRecord& pass)
{
    for (const tresko::Function function : tresko::kFunctions) {
        if (const auto& call = pass.Call(function)) {
            const std::string name(tresko::Name(function));
            console_.ErrorLine(Printf("%-20s %10.3f ms", name.c_str(),
                                      std::chrono::duration<double, std::milli>(call->time).count()));
        }
    }
    if (const auto frame = pass.GoodFrameTime()) {
        const double ms = std::chrono::duration<double, std::milli>(*frame).count();
        console_.ErrorLine(Printf("frame transfer: %.0f bytes in %.3f ms = ", kFrameBytes, ms) +
                           RateText(FrameMegabytesPerSecond(*frame)) + " MB/s");
    }
}

}  // namespace runner
