/*
 * Implements the lenient conversions behind the typed getters. Each switches on the Value's kind,
 * returns def for kinds it does not handle, and reads strings the way atoi and atof do in the C
 * locale. toUInt and toUInt64 read UInt values directly and everything else through toInt, and
 * toInt64 goes wholly through toInt. As a result the 64-bit results only ever hold a sign- or
 * zero-extended 32-bit value.
 */
#include "base/json/json_convert.h"

#include <locale.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace jsoncore {
namespace {

locale_t cLocale() {
    // Created once and shared. strtod_l with this locale reads '.' as the decimal point whatever
    // the process locale is.
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

bool isSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Truncated toward zero; outside the int range (and not-a-number) the
// processor's "integer indefinite", INT_MIN.
std::int32_t realToInt(double d) {
    if (!(d > -2147483649.0 && d < 2147483648.0)) return INT_MIN;
    return static_cast<std::int32_t>(d);
}

}  // namespace

std::int32_t textToInt(const std::string& s) {
    const char* p = s.c_str();
    while (isSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // Capping at INT_MAX + 1 keeps long digit runs from overflowing and still lets
        // "-2147483648" come out exact. "  +12x" gives 12, "99999999999" gives 2147483647,
        // "-99999999999" gives -2147483648 and "abc" gives 0.
        if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) return static_cast<std::int32_t>(-v);
    return v > INT_MAX ? INT_MAX : static_cast<std::int32_t>(v);
}

double textToDouble(const std::string& s) {
    return strtod_l(s.c_str(), nullptr, cLocale());
}

std::string toText(const Value& v, const std::string& def) {
    switch (v.kind()) {
        case Kind::String:
            return v.stringValue();
        case Kind::Bool:
            return v.boolValue() ? "1" : "0";
        case Kind::Int:
            return std::to_string(v.intValue());
        case Kind::UInt:
            return std::to_string(v.uintValue());
        case Kind::Real: {
            // Fixed notation with six decimals ("%f"), whatever the locale.
            char buf[400];
            const double d = v.realValue();
            if (std::isnan(d)) return std::signbit(d) ? "-nan" : "nan";
            // 400 bytes hold the longest fixed form with six decimals, about 309 integer digits
            // plus sign, point and decimals. For example, 1e20 gives
            // "100000000000000000000.000000".
            const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, 6);
            return std::string(buf, r.ptr);
        }
        default:
            return def;
    }
}

bool toBool(const Value& v, bool def) {
    switch (v.kind()) {
        case Kind::String:
            // Strings convert by their leading number, so "2" is true and "true" is false. Real
            // values give def.
            return textToInt(v.stringValue()) != 0;
        case Kind::Bool:
            return v.boolValue();
        case Kind::Int:
            return v.intValue() != 0;
        case Kind::UInt:
            return v.uintValue() != 0;
        default:
            return def;
    }
}

std::int32_t toInt(const Value& v, std::int32_t def) {
    if (v.isAbsent()) return def;
    switch (v.kind()) {
        case Kind::String:
            return textToInt(v.stringValue());
        case Kind::Bool:
            return v.boolValue() ? 1 : 0;
        case Kind::Int:
            return v.intValue();
        case Kind::UInt:
            return static_cast<std::int32_t>(v.uintValue());
        case Kind::Real:
            return realToInt(v.realValue());
        default:
            return def;
    }
}

std::uint32_t toUInt(const Value& v, std::uint32_t def) {
    if (v.isAbsent()) return def;
    switch (v.kind()) {
        case Kind::UInt:
            return v.uintValue();
        case Kind::String:
        case Kind::Bool:
        case Kind::Int:
        case Kind::Real:
            return static_cast<std::uint32_t>(toInt(v, 0));
        default:
            return def;
    }
}

double toDouble(const Value& v, double def) {
    switch (v.kind()) {
        case Kind::String:
            return textToDouble(v.stringValue());
        case Kind::Int:
            return v.intValue();
        case Kind::UInt:
            return v.uintValue();
        case Kind::Real:
            return v.realValue();
        default:
            return def;
    }
}

long long toInt64(const Value& v, long long def) {
    if (v.isAbsent()) return def;
    // The default is cut to 32 bits as well: a def of 4294967301 gives 5 when v's kind does not
    // convert.
    return toInt(v, static_cast<std::int32_t>(def));
}

unsigned long long toUInt64(const Value& v, unsigned long long def) {
    if (v.isAbsent()) return def;
    const auto low = static_cast<std::uint32_t>(def);
    switch (v.kind()) {
        case Kind::Null:
            return low;
        case Kind::UInt:
            return v.uintValue();
        default:
            // Everything but UInt goes through toInt and is then read as unsigned, so -1 gives
            // 4294967295. A null member gives def's low 32 bits.
            return static_cast<std::uint32_t>(toInt(v, static_cast<std::int32_t>(low)));
    }
}

}  // namespace jsoncore
