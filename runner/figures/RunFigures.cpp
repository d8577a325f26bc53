/*
 * Turns run endings into report words and back, keeps running figures of the machine probes, and
 * looks up a quantile's interval. Probe times are folded in one at a time as logarithms, so no
 * samples are stored, and the getters take the exponential to give milliseconds again.
 */
#include "RunFigures.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace runner {

namespace {

constexpr std::pair<EndedBy, const char*> kWords[] = {
    {EndedBy::Completed, "completed"},
    {EndedBy::Interrupted, "interrupted"},
    {EndedBy::Terminated, "terminated"},
    {EndedBy::FailFast, "fail-fast"},
    {EndedBy::FirstPassEndedEarly, "first-pass-ended-early"},
    {EndedBy::LibraryHung, "library-hung"},
    {EndedBy::LibraryCrashed, "library-crashed"},
};

}  // namespace

const char* EndedByWord(EndedBy by)
{
    for (const auto& [ending, word] : kWords) {
        if (ending == by)
            return word;
    }
    return "completed";
}

std::optional<EndedBy> EndedByFromWord(const std::string& word)
{
    for (const auto& [ending, text] : kWords) {
        if (word == text)
            return ending;
    }
    return std::nullopt;
}

// Before any probe the mean is 0, so this gives exp(0) = 1 ms, not 0.
double MachineProbe::WorkMs() const
{
    return std::exp(workLogMean);
}

namespace {

double ProbeSleepMs()
{
    return std::chrono::duration<double, std::milli>(kProbeSleep).count();
}

}  // namespace

double MachineProbe::WakeLateMs() const
{
    // Sleeps 0 and 3 ms late last 1 and 4 ms: their geometric mean is 2, so 1 ms late. Rounding
    // could dip below zero, hence the clamp.
    return std::max(0.0, std::exp(sleepLogMean) - ProbeSleepMs());
}

namespace {

// Welford's update of a mean and the standard deviation a record keeps,
// with n values now.
void Update(double& mean, double& sd, std::uint64_t count, double x)
{
    const double n = static_cast<double>(count);
    // Recovers the earlier n - 1 values' sum of squared deviations from their sd, whose divisor
    // was n - 2.
    const double squares = sd * sd * (n - 2 > 0 ? n - 2 : 0);
    const double delta = x - mean;
    mean += delta / n;
    const double more = squares + delta * (x - mean);
    sd = n > 1 ? std::sqrt(std::max(0.0, more) / (n - 1)) : 0.0;
}

}  // namespace

void MachineProbe::AddWork(double ms)
{
    // A clock that saw no time is a nanosecond's work.
    Update(workLogMean, workLogSd, ++probes, std::log(std::max(ms, 1e-6)));
}

void MachineProbe::AddWake(double lateMs)
{
    Update(sleepLogMean, sleepLogSd, ++wakes, std::log(ProbeSleepMs() + std::max(lateMs, 0.0)));
}

void MachineProbe::Add(const ProbeTimes& probe)
{
    AddWork(probe.workMs);
    AddWake(probe.wakeLateMs);
}

std::optional<Range> WithinAt(const QuantileFigure& figure, double multiplier)
{
    if (figure.within.empty() || multiplier > figure.upTo)
        return std::nullopt;
    // Finds the first step beyond the multiplier; the one before it applies. With steps from 0 and
    // 2, exactly 2 takes the second.
    const auto after = std::upper_bound(figure.within.begin(), figure.within.end(), multiplier,
                                        [](double m, const IntervalStep& step) { return m < step.from; });
    return after == figure.within.begin() ? figure.within.front().range : std::prev(after)->range;
}

}  // namespace runner
