/*
 * Converts record values between their JSON form and the run's types, one small function for each
 * kind of value. Where a value could be cut short by a cast or grow without limit, its range or
 * count is tested first and a RecordError leaves instead of a result.
 */
#include "RecordFields.h"

#include "Printf.h"

#include <charconv>
#include <cinttypes>
#include <cmath>

namespace runner::records {

using tresko::Function;

std::string Shown(const Json& value)
{
    // With the replace handler, bytes that are not UTF-8 come out as a replacement character; the
    // strict default would throw here, in the middle of wording another error.
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (text.size() > 40) {
        // Cut before a whole character, not inside one: the message is
        // UTF-8 text like the rest.
        std::size_t cut = 37;
        // text[cut] is the first byte dropped. With a two-byte character at 36 and 37, byte 37 is
        // a continuation byte, so cut steps back to 36 and the whole character goes.
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text = text.substr(0, cut) + "...";
    }
    return text;
}

std::uint32_t Code32(std::uint64_t value, const std::string& name)
{
    // Tested before the cast, which would silently turn 0x100000001 into 1.
    if (value > 0xFFFFFFFFu)
        throw RecordError(name + " is beyond 32 bits: " + std::to_string(value));
    return static_cast<std::uint32_t>(value);
}

std::optional<tresko::Function> FunctionNamed(const std::string& name)
{
    for (const Function function : tresko::kFunctions) {
        if (tresko::Name(function) == name)
            return function;
    }
    return std::nullopt;
}

tresko::Function CallNamed(const std::string& name, const std::string& where)
{
    const auto function = FunctionNamed(name);
    if (!function)
        throw RecordError(where + " names no library call: " + Shown(Json(name)));
    return *function;
}

std::string StepNamed(const std::string& name, const std::string& where)
{
    // These two steps are not looked up as library calls; for other names CallNamed is called only
    // for its throw.
    if (name != kFrameStep && name != kOtherStep)
        CallNamed(name, where);
    return name;
}

double MsOf(std::uint64_t nanoseconds)
{
    return static_cast<double>(nanoseconds) / 1e6;
}

double MsOf(double nanoseconds)
{
    return nanoseconds / 1e6;
}

std::uint64_t NanosecondsOf(double ms)
{
    // Rounded, not truncated: the product can land just under the whole number it stands for.
    return static_cast<std::uint64_t>(std::llround(ms * 1e6));
}

double Seconds(std::chrono::milliseconds time)
{
    return static_cast<double>(time.count()) / 1e3;
}

std::chrono::milliseconds MillisecondsOf(double seconds, const std::string& name)
{
    // At the limit the product below is 1e15, well within what llround can return.
    if (seconds > 1e12)
        throw RecordError(name + " is beyond any run's: " + std::to_string(seconds));
    return std::chrono::milliseconds(std::llround(seconds * 1e3));
}

std::string Hex(std::uint64_t value)
{
    return streamtest::Printf("0x%" PRIx64, value);
}

std::uint64_t HexOf(const Fields& fields, const char* key)
{
    const std::string text = fields.Text(key);
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    // from_chars takes no "0x" itself, so it starts after the prefix, and size 3 ensures a digit.
    // Stopping short of end means a stray character, as in "0x12g4".
    if (text.size() < 3 || text.compare(0, 2, "0x") != 0 ||
        std::from_chars(text.data() + 2, end, value, 16).ptr != end)
        throw RecordError(fields.Name(key) + " should be a hexadecimal number such as \"0x1234\", not " +
                          Shown(Json(text)));
    return value;
}

Json Lines(const std::vector<std::string>& log)
{
    return Json(log);
}

std::vector<std::string> LinesOf(const Fields& fields, const char* key)
{
    const Json& lines = fields.Array(key);
    if (lines.size() > kMostLogLines)
        throw RecordError(fields.Name(key) + " holds " + std::to_string(lines.size()) +
                          " lines; a pass logs at most 15");
    std::vector<std::string> log;
    for (const Json& line : lines)
        log.push_back(Fields::TextOf(line, "a line of " + fields.Name(key), kLongestLogLine));
    return log;
}

}  // namespace runner::records
