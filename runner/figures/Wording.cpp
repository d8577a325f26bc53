/*
 * Words the facts of a run as short texts, which callers place in their own layout. The functions
 * share no state and build on each other: counts go through Plural, values with bounds through
 * WithInterval, and the endings of a run take their time limit from SecondsText. Facts that were
 * not recorded are either worded as such or left out, depending on the function.
 */
#include "Wording.h"

#include "Printf.h"
#include "StreamTestPass.h"
#include "TimeText.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace runner {

using streamtest::Printf;

std::string Plural(std::uint64_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string AtLeast(bool lowerBound, std::uint64_t n, const char* one, const char* many)
{
    return (lowerBound ? "at least " : "") + Plural(n, one, many);
}

std::string PassesText(const RunFigures& figures)
{
    // Not "at least 0 passes": a report of none holds nothing to count.
    if (figures.passes == 0)
        return "no passes";
    // The count of a report cut short is a lower bound, as more passes may have run than it holds.
    return AtLeast(figures.cutShort.has_value(), figures.passes, "pass", "passes");
}

std::string PassRange(std::uint64_t first, std::uint64_t last)
{
    return first == last ? "pass " + std::to_string(first)
                         : "passes " + std::to_string(first) + " to " + std::to_string(last);
}

std::string Percent(double fraction)
{
    const double percent = fraction * 100;
    // The decimals shrink as the number grows, to keep three digits: 0.125 gives "12.5 %", 0.002
    // gives "0.200 %".
    return Printf(percent >= 10 ? "%.1f %%" : percent >= 1 ? "%.2f %%" : "%.3f %%", percent);
}

std::string Points(double difference)
{
    const double points = std::abs(difference) * 100;
    // The sign is put in front by hand and the digits come from the absolute value, so that a
    // negative difference gets a true minus sign instead of a hyphen. Zero counts as positive and
    // reads "+0.000".
    return (difference < 0 ? "\u2212" : "+") + Printf(points >= 10 ? "%.1f" : points >= 1 ? "%.2f" : "%.3f", points);
}

std::string WithInterval(const std::string& value, const std::string& low, const std::string& high,
                         const std::string& level)
{
    return value + " (" + (level.empty() ? std::string() : level + " ") + low + " to " + high + ")";
}

std::string FailureRateText(const std::optional<stats::Estimate>& rate)
{
    return rate ? WithInterval(Percent(rate->value), Percent(rate->low), Percent(rate->high), "95 %")
                : std::string("no passes");
}

// A ratio below 1 is turned over so that the text speaks of faster, and its ends then change
// places: 0.8 with 0.75 to 0.9 becomes "1.25 times faster (1.11 to 1.33)", where 1.11 is 1 / 0.9.
// The direction follows the value alone, so an end on the other side of 1 shows as less than 1:
// 1.05 with 0.98 to 1.12 reads "1.050 times slower (0.980 to 1.120)". The ratio and its ends must
// be above zero.
std::string TimesText(const stats::Estimate& ratio, const std::string& than)
{
    const bool slower = ratio.value >= 1;
    const auto times = [&](double v) { return slower ? v : 1 / v; };
    const double value = times(ratio.value);
    const double low = times(slower ? ratio.low : ratio.high), high = times(slower ? ratio.high : ratio.low);
    // Three decimals near one, and where two would show both ends alike.
    const char* format = value < 1.1 || high - low < 0.02 ? "%.3f" : "%.2f";
    std::string text = Printf(format, value) + " times " + (slower ? "slower" : "faster");
    if (!than.empty())
        text += " than " + than;
    return WithInterval(text, Printf(format, low), Printf(format, high));
}

std::string PathText(const std::string& path, const char* dash)
{
    std::string text = path == "-" ? std::string(dash) : "'" + path + "'";
    return text;
}

std::optional<std::string> ConfigureResultsText(const RunFigures& figures)
{
    const auto& calls = figures.Of(tresko::Function::DIO_ConfigureEx);
    // The count alone is not enough: without the number of calls there is nothing to set it
    // against, and "0 of 0" would say nothing.
    if (!figures.configureNonZero || !calls || calls->calls == 0)
        return std::nullopt;
    return std::string(tresko::Name(tresko::Function::DIO_ConfigureEx)) + " returned non-zero in " +
           std::to_string(*figures.configureNonZero) + " of " + Plural(calls->calls, "pass", "passes") +
           " (not checked)";
}

std::string RefusedScenarioText(const std::string& why)
{
    return "the simulated library refused its scenario: " + why;
}

std::string CannotWrite(const std::string& what, const std::string& path, const std::string& why)
{
    return "cannot write the " + what + " to " + PathText(path) + ": " + why;
}

std::string MsText(double ms)
{
    if (ms >= 100)
        return Printf("%.1f", ms);
    if (ms >= 1)
        return Printf("%.3f", ms);
    // Has to come before the logarithm below, which has no finite value at zero.
    if (ms <= 0)
        return "0";
    // The decimals follow from the place of the first digit: for 0.0007766 the logarithm rounds
    // down to -4, so 3 + 4 = 7 decimals show four digits. The limit of 9 cuts smaller values
    // short: 0.0000001 reads "0.000000100".
    return Printf("%.*f", std::clamp(3 - static_cast<int>(std::floor(std::log10(ms))), 4, 9), ms);
}

std::string DriverText(const DriverFacts& driver)
{
    return driver.path + (driver.fileVersion.empty() ? "" : ", version " + driver.fileVersion) + ", " +
           std::to_string(driver.size) + " bytes, SHA-256 " + driver.sha256;
}

std::string DriverBrief(const std::optional<DriverFacts>& driver)
{
    if (!driver)
        return "not recorded";
    // Twelve digits of the hash are enough to tell drivers apart at a glance; DriverText gives it
    // whole. A shorter hash is taken as it is.
    return (driver->fileVersion.empty() ? std::string("no version") : driver->fileVersion) + ", SHA-256 " +
           driver->sha256.substr(0, 12) + "\u2026";
}

std::string BoardText(const BoardFacts& board)
{
    // Built from a string first: GCC 12 warns of a literal put before a
    // temporary (a false -Wrestrict).
    std::string text = "[";
    return text + std::to_string(board.index) + "] " + streamtest::ProductIdText(board.productId) + ": " + board.name;
}

std::string BoardBrief(const std::optional<BoardFacts>& board)
{
    return board ? BoardText(*board) : std::string("none identified");
}

std::string ProgramText(const std::string& program, const Setup& setup)
{
    return program + " " + setup.version + (setup.commit.empty() ? "" : " (commit " + setup.commit + ")");
}

std::string MachineText(const Setup& setup)
{
    if (setup.host.empty() && setup.system.empty())
        return {};
    return setup.host + (setup.system.empty() ? "" : ", " + setup.system);
}

std::string ProcessorText(const Setup& setup)
{
    return (setup.cpu.empty() ? std::string("not recorded") : setup.cpu) +
           (setup.logicalCores ? ", " + Plural(setup.logicalCores, "logical core", "logical cores") : std::string());
}

std::string HangText(const Ending& ending)
{
    const std::string call = ending.call ? std::string(tresko::Name(*ending.call)) : std::string("a call");
    return call + " did not return within " + SecondsText(ending.timeout) + " in pass " + std::to_string(ending.pass);
}

std::string CrashText(const Ending& ending)
{
    // Such a crash was not made by the call under way, so only the pass is named, and with
    // "during" instead of "in".
    if (ending.CrashedOnLibraryThread())
        return "a thread of the library crashed during pass " + std::to_string(ending.pass);
    return std::string(tresko::Name(*ending.call)) + " crashed in pass " + std::to_string(ending.pass);
}

// Leaves out the call and the pass, which FailureOfEnding and the counts keep beside this text.
// Whatever is not a hang is worded as a crash, so other endings must be sorted out before, as
// FailureOfEnding does.
std::string EndingFailureText(const Ending& ending)
{
    if (ending.by == EndedBy::LibraryHung)
        return "did not return within " + SecondsText(ending.timeout);
    std::string fault = ending.fault ? ending.fault->fault : std::string("a fault");
    // "Access violation" reads on within a sentence; "C++ exception" and
    // "SIGBUS" keep their capitals.
    if (fault.size() > 1 && std::islower(static_cast<unsigned char>(fault[1])))
        fault.front() = static_cast<char>(std::tolower(static_cast<unsigned char>(fault.front())));
    return (ending.CrashedOnLibraryThread() ? "a thread of the library crashed: " : "crashed: ") + fault;
}

std::string LongestOkRunText(const RunFigures& f)
{
    const auto& longest = f.longestOkRun;
    if (!longest)
        return "none";
    // A run that reaches the last pass of a report cut short may have gone on beyond it: 220
    // passes from 211 end at 430, so a report that stops at 430 adds "or more".
    const bool goesOn = f.cutShort && longest->LastPass() == f.cutShort->lastPass;
    return std::to_string(longest->passes) + " (" + PassRange(longest->firstPass, longest->LastPass()) + ")" +
           (goesOn ? " or more" : "");
}

std::string Sentence(std::string text)
{
    // Compares with plain letters rather than asking the locale, so names such as
    // "DIO_StreamOpen", digits and the bytes of other alphabets stay as they are.
    if (!text.empty() && text.front() >= 'a' && text.front() <= 'z')
        text.front() = static_cast<char>(text.front() - 'a' + 'A');
    return text;
}

}  // namespace runner
