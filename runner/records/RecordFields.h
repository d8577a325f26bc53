// The members of a record read from outside, each with the checks such
// input needs, and the conversions of the values records hold: whatever a
// report holds, reading it names the member that is wrong, and keeps no
// more than a run writes.
#pragma once

#include "Records.h"
#include "TimeText.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace runner::records {

// The largest whole number a JSON reader can be trusted to keep exactly.
inline constexpr std::uint64_t kLargestCount = std::uint64_t{1} << 53;
// Sizes beyond any a run writes, so that what a reader keeps of a report
// stays small whatever the report says: a board's name is at most 260 bytes
// of the system's code page, a log line holds one, a failure's text holds
// a number; a pass logs at most 15 lines and meets at most 5 failures.
inline constexpr std::size_t kLongestName = 4096;
inline constexpr std::size_t kLongestText = 256;
inline constexpr std::size_t kLongestLogLine = 2048;
inline constexpr std::size_t kMostLogLines = 32;
inline constexpr std::size_t kMostFailures = 8;

/// A value as a message shows it: its JSON, cut to 40 characters.
std::string Shown(const Json& value);

// The members of a record, read with the checks a record from outside
// needs; what is wrong is said with the member's name.
class Fields {
public:
    Fields(const Json& json, std::string where) : json_(json), where_(std::move(where))
    {
        if (!json_.is_object())
            throw RecordError(Name() + " should be an object, not " + Shown(json_));
    }

    bool Has(const char* key) const
    {
        const auto found = json_.find(key);
        return found != json_.end() && !found->is_null();
    }

    /// Whether a member that every record of its kind holds gives a value:
    /// false for null, and a RecordError when it is not there at all.
    bool Present(const char* key) const { return !At(key).is_null(); }

    const Json& At(const char* key) const
    {
        const auto found = json_.find(key);
        if (found == json_.end())
            throw RecordError(Name() + " has no \"" + key + "\"");
        return *found;
    }

    std::uint64_t Count(const char* key) const { return CountOf(At(key), Name(key)); }

    std::optional<std::uint64_t> OptionalCount(const char* key) const
    {
        return Has(key) ? std::optional(Count(key)) : std::nullopt;
    }

    double Number(const char* key) const
    {
        const Json& value = At(key);
        if (!value.is_number() || !std::isfinite(value.get<double>()))
            throw RecordError(Name(key) + " should be a number, not " + Shown(value));
        return value.get<double>();
    }

    double NonNegative(const char* key) const
    {
        const double value = Number(key);
        if (value < 0)
            throw RecordError(Name(key) + " should be 0 or more, not " + Shown(At(key)));
        return value;
    }

    std::optional<double> OptionalNonNegative(const char* key) const
    {
        return Has(key) ? std::optional(NonNegative(key)) : std::nullopt;
    }

    std::string Text(const char* key, std::size_t longest = kLongestText) const
    {
        return TextOf(At(key), Name(key), longest);
    }

    bool Flag(const char* key) const
    {
        const Json& value = At(key);
        if (!value.is_boolean())
            throw RecordError(Name(key) + " should be true or false, not " + Shown(value));
        return value.get<bool>();
    }

    TimePoint Time(const char* key) const
    {
        const std::string text = Text(key);
        const auto time = ParseUtcTime(text);
        if (!time)
            throw RecordError(Name(key) + " should be a time such as \"2026-12-15T11:19:07.123Z\", not " +
                              Shown(At(key)));
        return *time;
    }

    const Json& Array(const char* key) const
    {
        const Json& value = At(key);
        if (!value.is_array())
            throw RecordError(Name(key) + " should be a list, not " + Shown(value));
        return value;
    }

    Fields Object(const char* key) const { return Fields(At(key), Name(key)); }

    std::string Name(const char* key) const
    {
        std::string name(1, '"');
        name.append(key).append(1, '"').append(Within());
        return name;
    }
    std::string Name() const { return where_.empty() ? "the record" : where_; }

    static std::uint64_t CountOf(const Json& value, const std::string& name)
    {
        if (value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
            const std::uint64_t count = value.get<std::uint64_t>();
            if (count > kLargestCount)
                throw RecordError(name + " is beyond 2^53: " + Shown(value));
            return count;
        }
        throw RecordError(name + " should be a whole number, 0 or more, not " + Shown(value));
    }

    static std::string TextOf(const Json& value, const std::string& name, std::size_t longest)
    {
        if (!value.is_string())
            throw RecordError(name + " should be a text, not " + Shown(value));
        const std::string& text = value.get_ref<const std::string&>();
        if (text.size() > longest)
            throw RecordError(name + " is " + std::to_string(text.size()) + " bytes long; no run writes over " +
                              std::to_string(longest));
        return text;
    }

private:
    std::string Within() const { return where_.empty() ? "" : " in " + where_; }

    const Json& json_;
    std::string where_;
};

/// A 32-bit code; beyond 32 bits, a RecordError naming it.
std::uint32_t Code32(std::uint64_t value, const std::string& name);

/// The library call of that name; none when no call has it.
std::optional<tresko::Function> FunctionNamed(const std::string& name);

/// The library call of that name; a RecordError naming where when none has.
tresko::Function CallNamed(const std::string& name, const std::string& where);

/// A failure's step: a library call's name, the frame's or the other one.
std::string StepNamed(const std::string& name, const std::string& where);

/// Nanoseconds in milliseconds, as the records hold times.
double MsOf(std::uint64_t nanoseconds);
double MsOf(double nanoseconds);

/// Milliseconds as a report writes them back to whole nanoseconds: exact
/// for any time a call can take.
std::uint64_t NanosecondsOf(double ms);

/// A time in seconds, as the records hold options.
double Seconds(std::chrono::milliseconds time);

/// Seconds read back; beyond any run's, a RecordError naming it.
std::chrono::milliseconds MillisecondsOf(double seconds, const std::string& name);

/// "0x1234", and read back from a member.
std::string Hex(std::uint64_t value);
std::uint64_t HexOf(const Fields& fields, const char* key);

/// A pass's log, and read back from a member: at most as many lines, and
/// as long, as a pass logs.
Json Lines(const std::vector<std::string>& log);
std::vector<std::string> LinesOf(const Fields& fields, const char* key);

}  // namespace runner::records
