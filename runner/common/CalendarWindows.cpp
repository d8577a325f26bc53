/*
 * Does both conversions through the Windows runtime, whose gmtime_s and localtime_s take the
 * result before the time.
 */
#include "Calendar.h"

namespace runner {

std::tm CalendarParts(std::time_t time, bool utc)
{
    std::tm parts{};
    utc ? gmtime_s(&parts, &time) : localtime_s(&parts, &time);
    return parts;
}

long long SecondsOfUtcParts(std::tm& parts)
{
    return static_cast<long long>(_mkgmtime64(&parts));
}

}  // namespace runner
