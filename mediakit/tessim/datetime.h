#pragma once
// zel::datetime: a point in time with second resolution, in the machine's
// local time zone. See base/newkornel/datetime_base.h for the members it
// shares with kornel's newkornel::datetime. The plain forms here are the
// narrow ones; wide printing keeps up to 79 UTF-16 units.
#include <cstddef>
#include <string>

#include "base/newkornel/datetime_base.h"
#include "mediakit/tessim/tessim_api.h"

namespace zel {

class TESSIM_API datetime : public timecore::basic_datetime<datetime> {
public:
    static constexpr std::size_t kWideUnits = 80;

    datetime();  // the current time
    explicit datetime(long long seconds);
    datetime(int year, int month, int day, int hour, int minute, int second);
    // Six integers read with the scan format: year, month, day, hour,
    // minute, second (month 1 to 12).
    datetime(const std::string& text, const std::string& scanFormat);

    using basic_datetime::parse;
    // The short forms read "%d-%d-%d %d:%d:%d".
    static datetime parse(const std::string& text);
    static datetime parseA(const std::string& text);
    static datetime parseW(const std::u16string& text);
    static datetime parse(const std::string& text, const std::string& scanFormat);
    static datetime parseA(const std::string& text, const std::string& scanFormat);
    static datetime parseW(const std::u16string& text, const std::u16string& scanFormat);

    std::string toString(const std::string& format) const;
    std::string toString() const;
    std::string toString2() const;
    std::string toYmdString() const;
    std::string toYmdString2() const;
    std::string toHmsString() const;
    std::string toHmsString2() const;
};

}  // namespace zel

extern template class timecore::basic_datetime<zel::datetime>;
