/*
 * Splits a time into calendar parts, and joins them again, with calls that fill the caller's own
 * struct.
 */
#include "Calendar.h"

namespace runner {

std::tm CalendarParts(std::time_t time, bool utc)
{
    std::tm parts{};
    utc ? gmtime_r(&time, &parts) : localtime_r(&time, &parts);
    return parts;
}

long long SecondsOfUtcParts(std::tm& parts)
{
    return static_cast<long long>(timegm(&parts));
}

}  // namespace runner
