/*
 * Builds the text that says how far a run has got and limits how often it is shown. Show is handed
 * the counts and the steady time after a pass, compares that time with the last showing, and asks
 * Text for the words. Text estimates the time to go from the limits in the options.
 */
#include "Progress.h"

#include "FrameRate.h"
#include "TimeText.h"

#include <algorithm>

namespace runner {

namespace {

// How often a run without a terminal says how far it has got.
constexpr std::chrono::minutes kLineEvery{1};
// How often the status line on a terminal is brought up to date.
constexpr std::chrono::milliseconds kStatusEvery{250};

}  // namespace

// lastLine_ begins at the start, so the first plain line comes a minute in.
Progress::Progress(const Options& options, Console& console, const RunClock& clock)
    : options_(options), console_(console), clock_(clock), start_(clock.SteadyNow()), lastLine_(start_)
{
}

std::string Progress::Text(std::uint64_t passes, std::uint64_t failed, std::optional<double> frameRate,
                           Clock::duration elapsed) const
{
    const std::uint64_t limit = options_.PassLimit();
    std::string text = "pass " + std::to_string(passes);
    if (limit > 0)
        text += " of " + std::to_string(limit);
    text += ", " + std::to_string(failed) + " failed";
    if (frameRate)
        text += ", frame " + RateText(*frameRate) + " MB/s";

    std::optional<Clock::duration> toGo;
    // The mean time of a pass so far times the passes left: 100 of 1000 passes in 10 s give 0.1 s
    // times 900, so 90 s. No pass yet would divide by zero, and min keeps the unsigned difference
    // from wrapping.
    if (limit > 0 && passes > 0)
        toGo = elapsed / passes * (limit - std::min(passes, limit));
    if (options_.duration) {
        const Clock::duration left = std::max<Clock::duration>(Clock::duration::zero(), *options_.duration - elapsed);
        // With both limits set, the one reached first ends the run.
        toGo = toGo ? std::min(*toGo, left) : left;
    }
    if (toGo)
        text += ", " + SpanText(std::chrono::duration_cast<std::chrono::seconds>(*toGo)) + " to go";
    else
        text += " (Ctrl+C to stop)";
    return text;
}

void Progress::Show(std::uint64_t passes, std::uint64_t failed, std::optional<double> frameRate,
                    Clock::time_point now)
{
    if (console_.HasStatusLine()) {
        if (now - lastStatus_ >= kStatusEvery) {
            console_.Status(Text(passes, failed, frameRate, now - start_));
            lastStatus_ = now;
        }
    } else if (now - lastLine_ >= kLineEvery) {
        console_.ErrorLine("stream-test: " + LocalTimeText(clock_.Now()) + " " +
                           Text(passes, failed, frameRate, now - start_));
        lastLine_ = now;
    }
}

}  // namespace runner
