/*
 * Fills a Windows-style SYSTEMTIME from wallClockMs, splitting it into whole seconds and
 * milliseconds and breaking the seconds down in the local time zone with localtime_r.
 */
#include "platform/win/systemtime.h"

#include <ctime>

#include "platform/win/clock.h"

namespace win {

void GetLocalTime(SYSTEMTIME* out) {
    if (!out) return;
    const std::int64_t ms = wallClockMs();
    // Floor division: a time before 1970 still gets milliseconds in 0..999.
    std::int64_t secs = ms / 1000;
    // C++ division truncates toward zero: ms = -1 gives secs 0 and rest -1, which is adjusted to
    // secs -1 and rest 999.
    std::int64_t rest = ms % 1000;
    if (rest < 0) {
        rest += 1000;
        --secs;
    }
    const std::time_t t = static_cast<std::time_t>(secs);
    std::tm tm{};
    localtime_r(&t, &tm);
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
    out->wYear = static_cast<std::uint16_t>(tm.tm_year + 1900);
    out->wMonth = static_cast<std::uint16_t>(tm.tm_mon + 1);
    out->wDayOfWeek = static_cast<std::uint16_t>(tm.tm_wday);
    out->wDay = static_cast<std::uint16_t>(tm.tm_mday);
    out->wHour = static_cast<std::uint16_t>(tm.tm_hour);
    out->wMinute = static_cast<std::uint16_t>(tm.tm_min);
    out->wSecond = static_cast<std::uint16_t>(tm.tm_sec);
    out->wMilliseconds = static_cast<std::uint16_t>(rest);
}

}  // namespace win
