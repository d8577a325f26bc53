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

// What tells failing passes of one kind from those of another, as words in
// a sentence: "DIO_StreamSetClocks Error 87 and DIO_StreamFrame Error 7".
std::string KindOf(const records::PassRecord& pass)
{
    std::vector<std::string> failures;
    for (const Failure& failure : pass.failures) {
        std::string text = failure.text;
        if (!text.empty() && text.back() == '.')
            text.pop_back();
        failures.push_back(failure.step + " " + text);
    }
    return Listed(failures);
}

}  // namespace

void PassLog::Start(Console* live)
{
    const std::lock_guard lock(mutex_);
    live_ = live;
    count_ = 0;
}

void PassLog::Clear()
{
    const std::lock_guard lock(mutex_);
    count_ = 0;
}

void PassLog::Append(std::u16string_view line)
{
    Console* live = nullptr;
    {
        const std::lock_guard lock(mutex_);
        if (count_ < lines_.size())
            lines_[count_].assign(line);
        else
            lines_.emplace_back(line);
        ++count_;
        live = live_;
    }
    if (live)
        live->Line(line);
}

std::vector<std::u16string> PassLog::Lines() const
{
    const std::lock_guard lock(mutex_);
    return {lines_.begin(), lines_.begin() + static_cast<std::ptrdiff_t>(count_)};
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

void PassPrinter::Ended(const PassResult& result)
{
    const records::PassRecord& pass = result.record;
    bool printed = live_;
    if (pass.Failed()) {
        const std::string kind = KindOf(pass);
        const int ofKind = ++printedOfKind_[kind];
        if (!live_ && ofKind <= kPrintedPerKind) {
            console_.Line(PassHeading(pass.number, pass.start));
            for (const std::u16string& line : log_.Lines())
                console_.Line(line);
            printed = true;
        } else if (!live_ && ofKind == kPrintedPerKind + 1) {
            console_.Line("--- later passes failing with " + kind + " are counted, not printed ---");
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
