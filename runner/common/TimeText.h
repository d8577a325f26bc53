// Times as the runner writes them.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace runner {

/// Local time to the millisecond, with its offset from UTC:
/// "2026-12-15 11:19:07.123 +01:00".
std::string LocalTimeText(std::chrono::system_clock::time_point time);
/// Local time to the minute, with its offset from UTC: "2026-12-15 11:19
/// +01:00".
std::string LocalMinuteText(std::chrono::system_clock::time_point time);
/// UTC in ISO 8601 to the millisecond: "2026-12-15T11:19:07.123Z".
std::string UtcTimeText(std::chrono::system_clock::time_point time);
/// Reads a time written by UtcTimeText; nothing when the text is not one,
/// or lies outside the years 1970 to 2200.
std::optional<std::chrono::system_clock::time_point> ParseUtcTime(const std::string& text);
/// A wait in seconds: "3 s", "0.5 s".
std::string SecondsText(std::chrono::milliseconds time);
/// How long a run took: "12 ms" below a second, "2.5 s" below a minute,
/// then "1:02:03".
std::string LengthText(std::chrono::milliseconds length);
/// A span as hours, minutes and seconds: "1:02:03", or "2:03".
std::string SpanText(std::chrono::seconds span);

}  // namespace runner
