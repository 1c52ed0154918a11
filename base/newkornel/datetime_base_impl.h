/*
 * Defines the members of timecore::basic_datetime, which keep the timestamp time_ and its local
 * breakdown local_ in step in two directions. Construction, copying and the second-based shifts go
 * through setTime, which derives local_ from time_ with localtime_r. setFields and the month and
 * year moves go the other way: they build or edit a struct tm and let mktime produce the
 * timestamp, normalising local_ in place for the moves. Comparisons read only time_, the
 * same-year, same-month and same-day tests only local_, and printing runs strftime over local_
 * after rejecting a timestamp of 0 or less.
 */
#pragma once
// Member definitions of timecore::basic_datetime. Included by the one source
// file of each library that instantiates it.
#include <cstdio>
#include <cstring>

#include "base/newkornel/datetime_base.h"
#include "platform/win/clock.h"
#include "platform/win/strings.h"

namespace timecore {

namespace detail {

// A time that localtime_r cannot convert gives an all-zero tm, so the getters then report year
// 1900, month 1 and day 0.
inline std::tm localOf(long long seconds) {
    std::tm tm{};
    const std::time_t t = static_cast<std::time_t>(seconds);
    if (!localtime_r(&t, &tm)) std::memset(&tm, 0, sizeof tm);
    return tm;
}

// Floors milliseconds to whole seconds toward negative infinity: 1500 ms gives 1, and -1500 ms
// gives -((1500 + 999) / 1000) = -2.
inline long long currentSeconds() {
    const long long ms = win::wallClockMs();
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

}  // namespace detail

template <class D>
basic_datetime<D>::basic_datetime() {
    setTime(detail::currentSeconds());
}

template <class D>
basic_datetime<D>::basic_datetime(long long seconds) {
    setTime(seconds);
}

template <class D>
basic_datetime<D>::basic_datetime(int year, int month, int day, int hour, int minute, int second) {
    setFields(year, month, day, hour, minute, second);
}

template <class D>
basic_datetime<D>::basic_datetime(const basic_datetime& other) {
    // The copy rebuilds local_ from the timestamp rather than copying it.
    setTime(other.time_);
}

template <class D>
basic_datetime<D>& basic_datetime<D>::operator=(const basic_datetime& other) {
    if (this != &other) setTime(other.time_);
    return *this;
}

template <class D>
void basic_datetime<D>::setTime(long long seconds) {
    // Setting both fields together is what keeps them in step; any timestamp is accepted here,
    // including 0 and negatives.
    time_ = seconds;
    local_ = detail::localOf(seconds);
}

template <class D>
void basic_datetime<D>::setFields(int year, int month, int day, int hour, int minute, int second) {
    // Out-of-range fields are normalised by mktime: month 13 of one year becomes January of the
    // next.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;  // the zone's rules decide
    const long long t = std::mktime(&tm);
    // Rejected fields and moments before the epoch: no valid time.
    setTime(t < 0 ? 0 : t);
}

template <class D>
void basic_datetime<D>::scan(const std::string& text, const std::string& format) {
    // Zero-filled so that conversions sscanf never reaches read as 0; its return count is not
    // checked.
    int v[6] = {0, 0, 0, 0, 0, 0};
    std::sscanf(text.c_str(), format.c_str(), &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
    if (v[0] < 1900) v[0] = 1970;
    // Only negatives are replaced; a month or day of 0 is kept, and mktime rolls it back into the
    // previous month or year.
    for (int i = 1; i <= 2; ++i)
        if (v[i] < 0) v[i] = 1;
    for (int i = 3; i <= 5; ++i)
        if (v[i] < 0) v[i] = 0;
    setFields(v[0], v[1], v[2], v[3], v[4], v[5]);
}

template <class D>
void basic_datetime<D>::scan(const std::u16string& text, const std::u16string& format) {
    // The integer conversions read the same from UTF-8 as from UTF-16.
    scan(win::utf16ToUtf8(text), win::utf16ToUtf8(format));
}

template <class D>
void basic_datetime<D>::shift(long long seconds) {
    // No range check: a result of 0 or less is stored and then prints as empty text.
    setTime(time_ + seconds);
}

template <class D>
void basic_datetime<D>::moveMonths(long long n) {
    // For example, with tm_mon 10 (November) and n = 3, t = 13 gives one more year and tm_mon 1
    // (February). With tm_mon 1 and n = -3, t = -2 adds no year and leaves tm_mon -2.
    const long long t = local_.tm_mon + n;
    local_.tm_year += static_cast<int>(t / 12);
    local_.tm_mon = static_cast<int>(t % 12);  // mktime takes a negative month back a year
    // Decided again for the new date, so the time of day stays across a
    // change of daylight saving.
    local_.tm_isdst = -1;
    // mktime also rewrites local_ with the normalised fields, including tm_wday and tm_yday.
    time_ = std::mktime(&local_);  // -1 when rejected: no valid time
}

template <class D>
void basic_datetime<D>::moveYears(long long n) {
    // Accepts any n; the 1970-to-2999 limit is applied only by addYears. 29 February moved to a
    // non-leap year is normalised to 1 March.
    local_.tm_year += static_cast<int>(n);
    local_.tm_isdst = -1;
    time_ = std::mktime(&local_);
}

template <class D>
D basic_datetime<D>::now() {
    // Goes through D's default constructor, which reads the clock.
    return D();
}

template <class D>
D basic_datetime<D>::parse(long long seconds) {
    return D(seconds);
}

template <class D>
int basic_datetime<D>::compare(const basic_datetime& a, const basic_datetime& b) {
    return a.time_ == b.time_ ? 0 : (a.time_ > b.time_ ? 1 : -1);
}
template <class D>
bool basic_datetime<D>::equals(const basic_datetime& a, const basic_datetime& b) {
    return a.time_ == b.time_;
}

template <class D>
bool basic_datetime<D>::isSameYear(const basic_datetime& a, const basic_datetime& b) {
    return a.local_.tm_year == b.local_.tm_year;
}
template <class D>
bool basic_datetime<D>::isSameMonth(const basic_datetime& a, const basic_datetime& b) {
    return isSameYear(a, b) && a.local_.tm_mon == b.local_.tm_mon;
}
template <class D>
bool basic_datetime<D>::isSameDay(const basic_datetime& a, const basic_datetime& b) {
    return isSameMonth(a, b) && a.local_.tm_mday == b.local_.tm_mday;
}
template <class D>
bool basic_datetime<D>::isSameYear(long long a, long long b) {
    // Each timestamp is converted to local time through a temporary D.
    return isSameYear(D(a), D(b));
}
template <class D>
bool basic_datetime<D>::isSameMonth(long long a, long long b) {
    return isSameMonth(D(a), D(b));
}
template <class D>
bool basic_datetime<D>::isSameDay(long long a, long long b) {
    return isSameDay(D(a), D(b));
}

template <class D>
long long basic_datetime<D>::getTimestamp() const {
    return time_;
}
template <class D>
int basic_datetime<D>::getYear() const {
    return local_.tm_year + 1900;
}
template <class D>
int basic_datetime<D>::getMonth() const {
    return local_.tm_mon + 1;
}
template <class D>
int basic_datetime<D>::getDay() const {
    return local_.tm_mday;
}
template <class D>
int basic_datetime<D>::dayOfMonth() const {
    // Same value as getDay.
    return local_.tm_mday;
}
template <class D>
int basic_datetime<D>::getHour() const {
    return local_.tm_hour;
}
template <class D>
int basic_datetime<D>::getMinute() const {
    return local_.tm_min;
}
template <class D>
int basic_datetime<D>::getSecond() const {
    return local_.tm_sec;
}
template <class D>
int basic_datetime<D>::dayOfYear() const {
    return local_.tm_yday;
}
template <class D>
int basic_datetime<D>::dayOfWeek() const {
    return local_.tm_wday;
}
template <class D>
bool basic_datetime<D>::isAM() const {
    // Hours 0 to 11 count as AM, and 12 to 23 as PM.
    return local_.tm_hour < 12;
}
template <class D>
bool basic_datetime<D>::isPM() const {
    return local_.tm_hour >= 12;
}

template <class D>
void basic_datetime<D>::addYears(int n) {
    // Summed in 64 bits so that a large n cannot overflow the check. With a year of 2998 and n =
    // 2, the sum 3000 fails the check and the value stays unchanged.
    const long long year = 1900LL + local_.tm_year + n;
    if (year >= 1970 && year < 3000) moveYears(n);
}
template <class D>
void basic_datetime<D>::addMonths(int n) {
    moveMonths(n);
}
template <class D>
void basic_datetime<D>::addWeeks(int n) {
    // The LL constant makes the product 64-bit, so any int n fits.
    shift(n * 604800LL);
}
template <class D>
void basic_datetime<D>::addDays(int n) {
    shift(n * 86400LL);
}
template <class D>
void basic_datetime<D>::addHours(int n) {
    shift(n * 3600LL);
}
template <class D>
void basic_datetime<D>::addMinutes(int n) {
    shift(n * 60LL);
}
template <class D>
void basic_datetime<D>::addSeconds(int n) {
    shift(n);
}
template <class D>
void basic_datetime<D>::subYears(int n) {
    // Widened before negation, so n = INT_MIN does not overflow.
    moveYears(-static_cast<long long>(n));
}
template <class D>
void basic_datetime<D>::subMonths(int n) {
    moveMonths(-static_cast<long long>(n));
}
template <class D>
void basic_datetime<D>::subWeeks(int n) {
    shift(-604800LL * n);
}
template <class D>
void basic_datetime<D>::subDays(int n) {
    shift(-86400LL * n);
}
template <class D>
void basic_datetime<D>::subHours(int n) {
    shift(-3600LL * n);
}
template <class D>
void basic_datetime<D>::subMinutes(int n) {
    shift(-60LL * n);
}
template <class D>
void basic_datetime<D>::subSeconds(int n) {
    shift(-static_cast<long long>(n));
}

template <class D>
D basic_datetime<D>::operator-(const basic_datetime& other) const {
    // Not a duration: the result is the current time plus the difference. When this is 1000 s
    // after other, the result is now plus 1000 s.
    return D(detail::currentSeconds() + (time_ - other.time_));
}

template <class D>
bool basic_datetime<D>::operator==(const basic_datetime& other) const {
    return time_ == other.time_;
}
template <class D>
bool basic_datetime<D>::operator!=(const basic_datetime& other) const {
    return time_ != other.time_;
}
template <class D>
bool basic_datetime<D>::operator<(const basic_datetime& other) const {
    return time_ < other.time_;
}
template <class D>
bool basic_datetime<D>::operator>(const basic_datetime& other) const {
    return time_ > other.time_;
}
template <class D>
bool basic_datetime<D>::operator<=(const basic_datetime& other) const {
    return time_ <= other.time_;
}
template <class D>
bool basic_datetime<D>::operator>=(const basic_datetime& other) const {
    return time_ >= other.time_;
}
template <class D>
int basic_datetime<D>::compare(const basic_datetime& other) const {
    return compare(*this, other);
}
template <class D>
bool basic_datetime<D>::equals(const basic_datetime& other) const {
    return time_ == other.time_;
}

template <class D>
std::string basic_datetime<D>::toStringA(const std::string& format) const {
    // Timestamps of 0 or less are the "no valid time" values.
    if (time_ <= 0) return {};
    char buf[40] = {};
    // strftime returns 0 when the result does not fit in 40 bytes including the terminator, so
    // such text, like an empty result, becomes "". The default format gives 19 characters.
    const std::size_t n = std::strftime(buf, sizeof buf, format.c_str(), &local_);
    return std::string(buf, n);
}

template <class D>
std::u16string basic_datetime<D>::toStringW(const std::u16string& format) const {
    if (time_ <= 0) return {};
    // A UTF-16 unit takes at most 3 UTF-8 bytes: this buffer holds every
    // text that can fit the wide limit.
    std::string buf(3 * D::kWideUnits + 1, '\0');
    const std::size_t n =
        std::strftime(buf.data(), buf.size(), win::utf16ToUtf8(format).c_str(), &local_);
    std::u16string wide = win::utf8ToUtf16(std::string_view(buf.data(), n));
    if (wide.size() + 1 > D::kWideUnits) return {};
    return wide;
}

template <class D>
std::string basic_datetime<D>::toStringA() const {
    return toStringA("%Y-%m-%d %H:%M:%S");
}
template <class D>
std::string basic_datetime<D>::toStringA2() const {
    return toStringA("%Y%m%d%H%M%S");
}
template <class D>
std::string basic_datetime<D>::toYmdStringA() const {
    return toStringA("%Y-%m-%d");
}
template <class D>
std::string basic_datetime<D>::toYmdStringA2() const {
    return toStringA("%Y%m%d");
}
template <class D>
std::string basic_datetime<D>::toHmsStringA() const {
    return toStringA("%H:%M:%S");
}
template <class D>
std::string basic_datetime<D>::toHmsStringA2() const {
    return toStringA("%H%M%S");
}
template <class D>
std::u16string basic_datetime<D>::toStringW() const {
    return toStringW(u"%Y-%m-%d %H:%M:%S");
}
template <class D>
std::u16string basic_datetime<D>::toStringW2() const {
    return toStringW(u"%Y%m%d%H%M%S");
}
template <class D>
std::u16string basic_datetime<D>::toYmdStringW() const {
    return toStringW(u"%Y-%m-%d");
}
template <class D>
std::u16string basic_datetime<D>::toYmdStringW2() const {
    return toStringW(u"%Y%m%d");
}
template <class D>
std::u16string basic_datetime<D>::toHmsStringW() const {
    return toStringW(u"%H:%M:%S");
}
template <class D>
std::u16string basic_datetime<D>::toHmsStringW2() const {
    return toStringW(u"%H%M%S");
}

}  // namespace timecore
