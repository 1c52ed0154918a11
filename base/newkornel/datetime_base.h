#pragma once
// The date-and-time value written once for the two libraries that export it:
// kornel as newkornel::datetime and tessim as zel::datetime. Each derives its
// class from this template, adds the forms whose names differ between the
// two (their plain forms: wide text in kornel, narrow in tessim) and
// instantiates the template in one source file (datetime_base_impl.h).
//
// A value holds its time as seconds since 1970-01-01 00:00 UTC and as the
// broken-down local time of those seconds; every operation keeps the two in
// step. The timestamp 0 and negative timestamps mean "no valid time" and
// print as empty text. Months are 1 to 12 at the interface.
//
// Arithmetic: the add and sub members of seconds, minutes, hours, days and
// weeks move the timestamp by n units (computed in 64 bits); months and years
// move the calendar fields and let mktime normalise them (31 January plus a
// month is 2 or 3 March), keeping the time of day across a change of
// daylight saving.
#include <ctime>
#include <string>

#define ORV_TIME_CLASS __attribute__((visibility("default")))

namespace timecore {

template <class D>
class ORV_TIME_CLASS basic_datetime {
public:
    static D now();
    static D parse(long long seconds);

    // -1 when a is earlier, 0 when equal, 1 when later.
    static int compare(const basic_datetime& a, const basic_datetime& b);
    static bool equals(const basic_datetime& a, const basic_datetime& b);
    // Compared in local time: year; year and month; year, month and day.
    static bool isSameYear(const basic_datetime& a, const basic_datetime& b);
    static bool isSameMonth(const basic_datetime& a, const basic_datetime& b);
    static bool isSameDay(const basic_datetime& a, const basic_datetime& b);
    static bool isSameYear(long long a, long long b);
    static bool isSameMonth(long long a, long long b);
    static bool isSameDay(long long a, long long b);

    long long getTimestamp() const;
    int getYear() const;
    int getMonth() const;  // 1 to 12
    int getDay() const;
    int dayOfMonth() const;
    int getHour() const;
    int getMinute() const;
    int getSecond() const;
    int dayOfYear() const;  // 0 for 1 January
    int dayOfWeek() const;  // 0 for Sunday
    bool isAM() const;
    bool isPM() const;

    // Years move only while the result lies from 1970 to 2999.
    void addYears(int n);
    void addMonths(int n);
    void addWeeks(int n);
    void addDays(int n);
    void addHours(int n);
    void addMinutes(int n);
    void addSeconds(int n);
    void subYears(int n);
    void subMonths(int n);
    void subWeeks(int n);
    void subDays(int n);
    void subHours(int n);
    void subMinutes(int n);
    void subSeconds(int n);

    // The current time moved by the difference of the two timestamps.
    D operator-(const basic_datetime& other) const;

    bool operator==(const basic_datetime& other) const;
    bool operator!=(const basic_datetime& other) const;
    bool operator<(const basic_datetime& other) const;
    bool operator>(const basic_datetime& other) const;
    bool operator<=(const basic_datetime& other) const;
    bool operator>=(const basic_datetime& other) const;
    int compare(const basic_datetime& other) const;
    bool equals(const basic_datetime& other) const;

    // strftime into 40 bytes (narrow) or D::kWideUnits UTF-16 units (wide);
    // a text that does not fit, and a time of 0 or less, give empty text.
    std::string toStringA(const std::string& format) const;
    std::u16string toStringW(const std::u16string& format) const;
    std::string toStringA() const;     // "%Y-%m-%d %H:%M:%S"
    std::string toStringA2() const;    // "%Y%m%d%H%M%S"
    std::string toYmdStringA() const;  // "%Y-%m-%d"
    std::string toYmdStringA2() const;
    std::string toHmsStringA() const;  // "%H:%M:%S"
    std::string toHmsStringA2() const;
    std::u16string toStringW() const;
    std::u16string toStringW2() const;
    std::u16string toYmdStringW() const;
    std::u16string toYmdStringW2() const;
    std::u16string toHmsStringW() const;
    std::u16string toHmsStringW2() const;

protected:
    basic_datetime();  // the current time
    explicit basic_datetime(long long seconds);
    basic_datetime(int year, int month, int day, int hour, int minute, int second);
    basic_datetime(const basic_datetime& other);
    basic_datetime& operator=(const basic_datetime& other);
    ~basic_datetime() = default;

    // Reads six integers (year, month, day, hour, minute, second, in that
    // order) with a scanf format; those not reached stay 0. A year before
    // 1900 becomes 1970, negative months and days 1, negative times 0.
    void scan(const std::string& text, const std::string& format);
    void scan(const std::u16string& text, const std::u16string& format);

private:
    void setTime(long long seconds);
    void setFields(int year, int month, int day, int hour, int minute, int second);
    void shift(long long seconds);
    void moveMonths(long long n);
    void moveYears(long long n);

    std::tm local_;
    long long time_;
};

}  // namespace timecore
