/*
 * Implements zel::datetime on top of timecore::basic_datetime, explicitly instantiated here to
 * match the header's extern template so other units do not instantiate it again. The constructors
 * forward to the base, except the text constructor, which lets the base default-construct and then
 * reads six integers with scan. The one-argument parse forms supply the default "%d-%d-%d
 * %d:%d:%d" pattern, and parseW does the same for UTF-16 text through a default-built value. Each
 * unsuffixed printer forwards to its narrow A variant, so the plain names return std::string.
 */
#include "mediakit/tessim/datetime.h"

#include "base/newkornel/datetime_base_impl.h"

template class timecore::basic_datetime<zel::datetime>;

namespace zel {

datetime::datetime() = default;
datetime::datetime(long long seconds) : basic_datetime(seconds) {}
datetime::datetime(int year, int month, int day, int hour, int minute, int second)
    : basic_datetime(year, month, day, hour, minute, second) {}
datetime::datetime(const std::string& text, const std::string& scanFormat) {
    scan(text, scanFormat);
}

datetime datetime::parse(const std::string& text) {
    return datetime(text, "%d-%d-%d %d:%d:%d");
}
datetime datetime::parseA(const std::string& text) {
    return parse(text);
}
datetime datetime::parseW(const std::u16string& text) {
    return parseW(text, u"%d-%d-%d %d:%d:%d");
}
datetime datetime::parse(const std::string& text, const std::string& scanFormat) {
    return datetime(text, scanFormat);
}
datetime datetime::parseA(const std::string& text, const std::string& scanFormat) {
    return datetime(text, scanFormat);
}
datetime datetime::parseW(const std::u16string& text, const std::u16string& scanFormat) {
    datetime d;
    d.scan(text, scanFormat);
    return d;
}

std::string datetime::toString(const std::string& format) const {
    return toStringA(format);
}
std::string datetime::toString() const {
    return toStringA();
}
std::string datetime::toString2() const {
    return toStringA2();
}
std::string datetime::toYmdString() const {
    return toYmdStringA();
}
std::string datetime::toYmdString2() const {
    return toYmdStringA2();
}
std::string datetime::toHmsString() const {
    return toHmsStringA();
}
std::string datetime::toHmsString2() const {
    return toHmsStringA2();
}

}  // namespace zel
