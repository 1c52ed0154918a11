#pragma once
// newkornel::datetime: a point in time with second resolution, in the
// machine's local time zone. See base/newkornel/datetime_base.h for the
// members it shares with tessim's zel::datetime. The plain forms here are the
// wide (UTF-16) ones; wide printing keeps at most 39 units.
#include <cstddef>
#include <string>

#include "base/kornel_api.h"
#include "base/newkornel/datetime_base.h"

namespace newkornel {

class KORNEL_API datetime : public timecore::basic_datetime<datetime> {
public:
    static constexpr std::size_t kWideUnits = 40;

    datetime();  // the current time
    datetime(long long seconds);
    datetime(int year, int month, int day, int hour, int minute, int second);
    // As parse with a format.
    datetime(const std::u16string& text, const std::u16string& format);

    using basic_datetime::parse;
    // Six integers read with the format: year, month, day, hour, minute,
    // second; the short forms read "%d-%d-%d %d:%d:%d".
    static datetime parse(const std::u16string& text, const std::u16string& format);
    static datetime parse(const std::u16string& text);
    static datetime parseA(const std::string& text, const std::string& format);
    static datetime parseA(const std::string& text);
    static datetime parseW(const std::u16string& text, const std::u16string& format);
    static datetime parseW(const std::u16string& text);

    std::u16string toString(const std::u16string& format) const;
    std::u16string toString() const;
    std::u16string toString2() const;
    std::u16string toYmdString() const;
    std::u16string toYmdString2() const;
    std::u16string toHmsString() const;
    std::u16string toHmsString2() const;
};

}  // namespace newkornel

extern template class timecore::basic_datetime<newkornel::datetime>;
