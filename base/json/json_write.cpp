// The compact writer: no white space between tokens, members in key order, a
// line feed at the end. Numbers never depend on the process locale.
#include <charconv>
#include <cmath>
#include <cstring>

#include "base/json/json_escape.h"
#include "base/json/json_value.h"

namespace jsoncore {
namespace {

// A double as printf's "%#.16g" prints it, with the trailing zeros of the
// fraction cut back to one: 1.5 gives 1.50, 2 gives 2.0, 1e+20 stays
// 1.000000000000000e+20. Not-a-number is written null and the infinities as
// numbers too large for a double, so that the text stays JSON and reads back.
void appendReal(std::string& out, double v) {
    if (std::isnan(v)) {
        out += "null";
        return;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-1e+9999" : "1e+9999";
        return;
    }
    char buf[64];
    // %g picks its style by the exponent of the value rounded to 16 digits.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 15);
    const char* e =
        static_cast<const char*>(std::memchr(buf, 'e', static_cast<std::size_t>(r.ptr - buf)));
    // to_chars does not terminate its text: the exponent is read within it.
    int exponent = 0;
    const char* digits = e + 1;
    if (*digits == '+') ++digits;
    std::from_chars(digits, r.ptr, exponent);
    if (exponent >= -4 && exponent < 16) {
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 15 - exponent);
        if (exponent == 15) *r.ptr++ = '.';  // '#' keeps the point
    }
    char* end = r.ptr;
    if (end[-1] == '0') {
        char* ch = end - 1;
        while (ch > buf && *ch == '0') --ch;
        char* lastNonZero = ch;
        while (ch >= buf && *ch >= '0' && *ch <= '9') --ch;
        if (ch >= buf && *ch == '.') end = lastNonZero + 2;
    }
    // A point must be followed by a digit to be JSON (1e15 would print "1000000000000000.").
    if (end[-1] == '.') *end++ = '0';
    out.append(buf, end);
}

template <typename T>
void appendInteger(std::string& out, T v) {
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void writeValue(const Value& v, std::string& out) {
    switch (v.kind()) {
        case Kind::Null:
            out += "null";
            break;
        case Kind::Int:
            appendInteger(out, v.intValue());
            break;
        case Kind::UInt:
            appendInteger(out, v.uintValue());
            break;
        case Kind::Real:
            appendReal(out, v.realValue());
            break;
        case Kind::String:
            appendEscapedString(out, v.stringValue());
            break;
        case Kind::Bool:
            out += v.boolValue() ? "true" : "false";
            break;
        case Kind::Array: {
            out.push_back('[');
            bool first = true;
            for (const Value& item : v.items()) {
                if (!first) out.push_back(',');
                first = false;
                writeValue(item, out);
            }
            out.push_back(']');
            break;
        }
        case Kind::Object: {
            out.push_back('{');
            bool first = true;
            for (const Member& m : v.members()) {
                if (!first) out.push_back(',');
                first = false;
                appendEscapedString(out, m.key);
                out.push_back(':');
                writeValue(m.value, out);
            }
            out.push_back('}');
            break;
        }
    }
}

}  // namespace

void appendEscapedString(std::string& out, std::string_view s, bool lowerHex) {
    const char* hex = lowerHex ? "0123456789abcdef" : "0123456789ABCDEF";
    out.push_back('"');
    const char* p = s.data();
    const char* end = p + s.size();
    while (p != end) {
        const char* run = p;
        while (p != end && static_cast<unsigned char>(*p) >= 0x20 && *p != '"' && *p != '\\') ++p;
        out.append(run, p);
        if (p == end) break;
        const unsigned char c = static_cast<unsigned char>(*p++);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default: {
                // Zero bytes too: a text read from \u0000 is written back whole.
                const char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                out.append(esc, 6);
            }
        }
    }
    out.push_back('"');
}

void write(const Value& v, std::string& out) {
    writeValue(v, out);
    out.push_back('\n');
}

}  // namespace jsoncore
