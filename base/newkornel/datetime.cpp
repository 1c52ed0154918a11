/*
 * Instantiates timecore::basic_datetime for newkornel::datetime in this one translation unit and
 * gives the class its constructors and its UTF-16 text forms. Every member here forwards to a base
 * member: the parse forms build through a scanning constructor, and the plain toString forms call
 * the W printers, so they return empty text for a time of 0 or less or for a result of 40 or more
 * units.
 */
#include "base/newkornel/datetime.h"

#include "base/newkornel/datetime_base_impl.h"

template class timecore::basic_datetime<newkornel::datetime>;

namespace newkornel {

datetime::datetime() = default;
datetime::datetime(long long seconds) : basic_datetime(seconds) {}
datetime::datetime(int year, int month, int day, int hour, int minute, int second)
    : basic_datetime(year, month, day, hour, minute, second) {}
// The base default constructor first sets the current time; scan then replaces it entirely,
// because it always ends in setFields.
datetime::datetime(const std::u16string& text, const std::u16string& format) {
    scan(text, format);
}

datetime datetime::parse(const std::u16string& text, const std::u16string& format) {
    return datetime(text, format);
}
datetime datetime::parse(const std::u16string& text) {
    // Fields that the text does not reach stay 0, so "7-3-5" gives midnight on that day; a year
    // below 1900 becomes 1970.
    return datetime(text, u"%d-%d-%d %d:%d:%d");
}
datetime datetime::parseA(const std::string& text, const std::string& format) {
    // Same pattern as the wide constructor: d starts at the current time, and scan overwrites both
    // the timestamp and the local fields.
    datetime d;
    d.scan(text, format);
    return d;
}
datetime datetime::parseA(const std::string& text) {
    return parseA(text, "%d-%d-%d %d:%d:%d");
}
datetime datetime::parseW(const std::u16string& text, const std::u16string& format) {
    return datetime(text, format);
}
datetime datetime::parseW(const std::u16string& text) {
    return parse(text);
}

std::u16string datetime::toString(const std::u16string& format) const {
    return toStringW(format);
}
std::u16string datetime::toString() const {
    return toStringW();
}
std::u16string datetime::toString2() const {
    return toStringW2();
}
std::u16string datetime::toYmdString() const {
    return toYmdStringW();
}
std::u16string datetime::toYmdString2() const {
    return toYmdStringW2();
}
std::u16string datetime::toHmsString() const {
    return toHmsStringW();
}
std::u16string datetime::toHmsString2() const {
    return toHmsStringW2();
}

}  // namespace newkornel
