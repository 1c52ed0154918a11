#pragma once
// The broken-down local time of Windows (SYSTEMTIME, GetLocalTime), read from
// the system's one clock, so a test's ManualClock moves it too.
#include <cstdint>

#include "platform/win/platwin_api.h"

namespace win {

// Field by field as Windows lays it out; wDayOfWeek counts from Sunday = 0.
struct SYSTEMTIME {
    std::uint16_t wYear;
    std::uint16_t wMonth;
    std::uint16_t wDayOfWeek;
    std::uint16_t wDay;
    std::uint16_t wHour;
    std::uint16_t wMinute;
    std::uint16_t wSecond;
    std::uint16_t wMilliseconds;
};

// The wall clock in the local time zone; nothing for a null out.
PLATWIN_API void GetLocalTime(SYSTEMTIME* out);

}  // namespace win
