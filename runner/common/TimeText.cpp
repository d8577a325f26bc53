/*
 * Writes times and spans as text, and reads the UTC form back. Local and UTC times share Format,
 * which takes the calendar parts from CalendarParts and, for local time, works out the offset from
 * UTC. LocalMinuteText cuts its text out of Format's by position, and ParseUtcTime expects the UTC
 * layout, so a change to either format string must be carried through to them.
 */
#include "TimeText.h"

#include "Calendar.h"
#include "Printf.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace runner {

namespace {

std::string Format(std::chrono::system_clock::time_point time, bool utc)
{
    const auto sinceEpoch = time.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    // What whole seconds leave over: 10.123 s is 10 s and 123 ms.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds).count();
    const std::time_t t = static_cast<std::time_t>(seconds.count());
    std::tm parts = CalendarParts(t, utc);
    // tm counts years from 1900 and months from 0. The text is made before SecondsOfUtcParts is
    // given the parts, which it may change.
    const std::string text =
        streamtest::Printf(utc ? "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ" : "%04d-%02d-%02d %02d:%02d:%02d.%03d",
                           parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min,
                           parts.tm_sec, static_cast<int>(ms));
    if (utc)
        return text;
    // The local time's offset from UTC: the local fields read as UTC, less
    // the time itself.
    const long long offset = SecondsOfUtcParts(parts) - static_cast<long long>(t);
    // The sign is written apart, so the division works on the size alone: -12600 s gives 210
    // minutes, shown as "-03:30".
    const long long minutes = (offset < 0 ? -offset : offset) / 60;
    return text + streamtest::Printf(" %c%02lld:%02lld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

}  // namespace

std::string LocalTimeText(std::chrono::system_clock::time_point time)
{
    return Format(time, false);
}

std::string LocalMinuteText(std::chrono::system_clock::time_point time)
{
    // "2026-12-15 11:19:07.123 +01:00" without its seconds.
    const std::string text = Format(time, false);
    // The first 16 characters end with the minutes, the next 7 are ":07.123", and the offset with
    // its leading space starts at 23. This holds for years of four digits.
    return text.substr(0, 16) + text.substr(23);
}

std::string UtcTimeText(std::chrono::system_clock::time_point time)
{
    return Format(time, true);
}

std::optional<std::chrono::system_clock::time_point> ParseUtcTime(const std::string& text)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
    char zone = 0;
    // All eight fields must be read, the last being the zone letter, so a text that stops before
    // its "Z" is refused.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c", &year, &month, &day, &hour, &minute, &second, &ms,
                    &zone) != 8 ||
        zone != 'Z')
        return std::nullopt;
    // Each part may be in range and the date still not exist; ok() refuses 30 February, for one.
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    // Within what the system's clock can hold, whatever the text says.
    if (!date.ok() || year < 1970 || year > 2200 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 60 || ms < 0 || ms > 999)
        return std::nullopt;
    // A leap second, 60, is let through and carries over: 23:59:60 becomes 00:00:00 of the next
    // day.
    return std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
           std::chrono::seconds(second) + std::chrono::milliseconds(ms);
}

std::string SecondsText(std::chrono::milliseconds time)
{
    const double seconds = static_cast<double>(time.count()) / 1e3;
    // Whole seconds avoid %g, which would show 1000000 as "1e+06".
    return streamtest::Printf(seconds == std::floor(seconds) ? "%.0f s" : "%g s", seconds);
}

std::string LengthText(std::chrono::milliseconds length)
{
    if (length < std::chrono::seconds(1))
        return streamtest::Printf("%lld ms", static_cast<long long>(length.count()));
    if (length < std::chrono::minutes(1))
        return streamtest::Printf("%.1f s", static_cast<double>(length.count()) / 1e3);
    // The cast drops the part of a second: 61900 ms is shown as "1:01".
    return SpanText(std::chrono::duration_cast<std::chrono::seconds>(length));
}

std::string SpanText(std::chrono::seconds span)
{
    // A negative span is shown as "0:00". 3723 s is 1 hour, 62 % 60 = 2 minutes and 3 seconds.
    const long long total = span.count() < 0 ? 0 : span.count();
    if (total >= 3600)
        return streamtest::Printf("%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    return streamtest::Printf("%lld:%02lld", total / 60, total % 60);
}

}  // namespace runner
