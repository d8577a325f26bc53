// The calendar's parts of a time, as each kind of system gives them: one
// source file for Windows, one for POSIX systems.
#pragma once

#include <ctime>

namespace runner {

/// A time's year, month, day, hour, minute and second, in UTC or local.
std::tm CalendarParts(std::time_t time, bool utc);

/// The time whose parts these are, read as UTC.
long long SecondsOfUtcParts(std::tm& parts);

}  // namespace runner
