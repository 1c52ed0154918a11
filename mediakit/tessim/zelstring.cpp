// Forms of kornel's string helpers (compiled in, hidden) under tessim's
// names: here the bare names are the narrow forms.
#include "mediakit/tessim/zelstring.h"

#include <climits>
#include <cstdio>

#include "base/newkornel/zelstring.h"

namespace zel {
namespace {

using K = newkornel::ZelString;

// Each narrow byte becomes one UTF-16 unit with no decoding, so ASCII digits and signs keep their
// values.
std::u16string ascii(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

}  // namespace

// A va_list can be read only once, so each variadic form below starts its own list, passes it here
// and ends it after.
std::string ZelString::format(const char* fmt, va_list args) {
    if (!fmt) return {};
    // The buffer is zeroed and of fixed size, so nothing is allocated before the output is known
    // to fit.
    char buf[2048] = {};
    // vsnprintf returns the full length the output needed, without the terminator, even when it
    // cut the text.
    const int n = std::vsnprintf(buf, sizeof buf, fmt, args);
    // A negative n is a format error. n of 2048 or more means the text was cut: 2047 characters
    // are kept, while 2048 give an empty result rather than a cut one.
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof buf) return {};
    // The catch turns an allocation failure into an empty string, so format never throws.
    try {
        return std::string(buf, static_cast<std::size_t>(n));
    } catch (...) {
        return {};
    }
}

// Same as formatA: both narrow variadic forms share the va_list overload.
std::string ZelString::format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string out = format(fmt, ap);
    va_end(ap);
    return out;
}

std::string ZelString::formatA(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string out = format(fmt, ap);
    va_end(ap);
    return out;
}

// The wide form hands its list to the implementation's wide formatter, whose %s and %S rules are
// given in the header.
std::u16string ZelString::formatW(const char16_t* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::u16string out = K::format(fmt, ap);
    va_end(ap);
    return out;
}

// The bare and A forms of split, and of every helper below, call the same narrow implementation.
std::vector<std::string> ZelString::split(const std::string& t, const std::string& sep) {
    return K::splitA(t, sep);
}
std::vector<std::string> ZelString::splitA(const std::string& t, const std::string& sep) {
    return K::splitA(t, sep);
}
std::vector<std::u16string> ZelString::splitW(const std::u16string& t, const std::u16string& sep) {
    return K::splitW(t, sep);
}
// A char separator goes to the character overload, which keeps empty pieces, unlike the
// text-separator form above.
std::vector<std::string> ZelString::split(const std::string& t, char sep) {
    return K::splitA(t, sep);
}
std::vector<std::string> ZelString::splitA(const std::string& t, char sep) {
    return K::splitA(t, sep);
}
std::vector<std::u16string> ZelString::splitW(const std::u16string& t, char16_t sep) {
    return K::splitW(t, sep);
}

std::string ZelString::tolower(const std::string& t) {
    return K::tolowerA(t);
}
std::string ZelString::tolowerA(const std::string& t) {
    return K::tolowerA(t);
}
std::u16string ZelString::tolowerW(const std::u16string& t) {
    return K::tolowerW(t);
}
std::string ZelString::toupper(const std::string& t) {
    return K::toupperA(t);
}
std::string ZelString::toupperA(const std::string& t) {
    return K::toupperA(t);
}
std::u16string ZelString::toupperW(const std::u16string& t) {
    return K::toupperW(t);
}
std::string ZelString::ltrim(const std::string& t) {
    return K::ltrimA(t);
}
std::string ZelString::ltrimA(const std::string& t) {
    return K::ltrimA(t);
}
std::u16string ZelString::ltrimW(const std::u16string& t) {
    return K::ltrimW(t);
}
std::string ZelString::rtrim(const std::string& t) {
    return K::rtrimA(t);
}
std::string ZelString::rtrimA(const std::string& t) {
    return K::rtrimA(t);
}
std::u16string ZelString::rtrimW(const std::u16string& t) {
    return K::rtrimW(t);
}
std::string ZelString::trim(const std::string& t) {
    return K::trimA(t);
}
std::string ZelString::trimA(const std::string& t) {
    return K::trimA(t);
}
std::u16string ZelString::trimW(const std::u16string& t) {
    return K::trimW(t);
}

// Code page 0 means the active ANSI code page; the number is passed through unchanged.
std::string ZelString::WideToMBCP(const std::u16string& t, unsigned cp) {
    return K::WideToMBCP(t, cp);
}
std::u16string ZelString::MBCPToWide(const std::string& t, unsigned cp) {
    return K::MBCPToWide(t, cp);
}
std::string ZelString::ToUTF8A(const std::string& t) {
    return K::ToUTF8A(t);
}
std::u16string ZelString::ToUTF8W(const std::u16string& t) {
    return K::ToUTF8W(t);
}
std::u16string ZelString::UTF8ToWide(const std::string& t) {
    return K::UTF8ToWide(t);
}
std::u16string ZelString::WideToUTF8(const std::string& t) {
    return K::WideToUTF8(t);
}
// Overloads are told apart by argument type only: a wide argument gives narrow UTF-8, whatever the
// name says.
std::string ZelString::UTF8ToWide(const std::u16string& t) {
    return K::UTF8ToWide(t);
}
std::string ZelString::WideToUTF8(const std::u16string& t) {
    return K::WideToUTF8(t);
}

std::string ZelString::toString(bool v) {
    return K::toStringA(v);
}
std::string ZelString::toString(int v) {
    return K::toStringA(v);
}
std::string ZelString::toString(long v) {
    return K::toStringA(v);
}
std::string ZelString::toString(unsigned int v) {
    return K::toStringA(v);
}
std::string ZelString::toString(unsigned long v) {
    return K::toStringA(v);
}
std::string ZelString::toString(long long v) {
    return K::toStringA(v);
}
std::string ZelString::toString(unsigned long long v) {
    return K::toStringA(v);
}
std::string ZelString::toString(double v) {
    return K::toStringA(v);
}
std::string ZelString::toStringA(bool v) {
    return K::toStringA(v);
}
std::string ZelString::toStringA(int v) {
    return K::toStringA(v);
}
std::string ZelString::toStringA(long v) {
    return K::toStringA(v);
}
std::string ZelString::toStringA(unsigned int v) {
    return K::toStringA(v);
}
std::string ZelString::toStringA(unsigned long v) {
    return K::toStringA(v);
}
std::string ZelString::toStringA(long long v) {
    return K::toStringA(v);
}
std::string ZelString::toStringA(unsigned long long v) {
    return K::toStringA(v);
}
std::string ZelString::toStringA(double v) {
    return K::toStringA(v);
}
std::u16string ZelString::toStringW(bool v) {
    return K::toStringW(v);
}
std::u16string ZelString::toStringW(int v) {
    return K::toStringW(v);
}
std::u16string ZelString::toStringW(long v) {
    return K::toStringW(v);
}
std::u16string ZelString::toStringW(unsigned int v) {
    return K::toStringW(v);
}
std::u16string ZelString::toStringW(unsigned long v) {
    return K::toStringW(v);
}
std::u16string ZelString::toStringW(long long v) {
    return K::toStringW(v);
}
std::u16string ZelString::toStringW(unsigned long long v) {
    return K::toStringW(v);
}
std::u16string ZelString::toStringW(double v) {
    return K::toStringW(v);
}

// A narrow text is returned as a copy, with no conversion.
std::string ZelString::toString(const std::string& text) {
    return text;
}
std::string ZelString::toString(const char* text) {
    return text ? std::string(text) : std::string();
}
// Wide text is converted to the active code page (CP_ACP).
std::string ZelString::toString(const char16_t* text) {
    return K::toStringA(text, K::CP_ACP);
}
std::string ZelString::toString(const std::u16string& text) {
    return K::toStringA(text, K::CP_ACP);
}
// The code page is ignored: narrow text is always copied as it is.
std::string ZelString::toStringA(const std::string& text, unsigned) {
    return text;
}
std::string ZelString::toStringA(const char* text, unsigned) {
    return text ? std::string(text) : std::string();
}
std::u16string ZelString::toStringW(const char* text, unsigned codePage) {
    return K::toStringW(text, codePage);
}
// Narrow text is read in the given code page, through the same path as MBCPToWide.
std::u16string ZelString::toStringW(const std::string& text, unsigned codePage) {
    return K::MBCPToWide(text, codePage);
}

// Cutting at the first zero byte makes the wide reader stop where atoi would: "12\0 34" reads as
// 12. With no zero byte, find gives npos and the whole string is kept.
int ZelString::toInt(const std::string& text) {
    // kornel reads the same digits from UTF-16; the prefix is ASCII either way.
    return K::toInt(ascii(text.substr(0, text.find('\0'))));
}

std::string ZelString::urlEncode(const std::string& t) {
    return K::urlEncodeA(t);
}
std::string ZelString::urlEncodeA(const std::string& t) {
    return K::urlEncodeA(t);
}
std::u16string ZelString::urlEncodeW(const std::u16string& t) {
    return K::urlEncodeW(t);
}
// The decode forms return their argument unchanged in all three widths.
std::string ZelString::urlDecode(const std::string& t) {
    return t;
}
std::string ZelString::urlDecodeA(const std::string& t) {
    return t;
}
std::u16string ZelString::urlDecodeW(const std::u16string& t) {
    return t;
}

// The bare and A forms share the narrow implementation; the header gives the rescan and empty-what
// rules.
std::string ZelString::replaceAll(const std::string& t, const std::string& w,
                                  const std::string& b) {
    return K::replaceAllA(t, w, b);
}
std::string ZelString::replaceAllA(const std::string& t, const std::string& w,
                                   const std::string& b) {
    return K::replaceAllA(t, w, b);
}
std::u16string ZelString::replaceAllW(const std::u16string& t, const std::u16string& w,
                                      const std::u16string& b) {
    return K::replaceAllW(t, w, b);
}

std::string ZelString::encodeBase64(const std::string& bytes) {
    return K::encodeBase64(bytes);
}
// Worked cases: "QQ\0=" has its zero byte at 2, before '=' at 3, so the result is empty. "QQ==\0"
// has '=' at 2, before the zero at 4, so it is decoded. With neither character, both finds give
// npos and the check passes.
std::string ZelString::decodeBase64(const std::string& text) {
    // A zero byte is outside the alphabet here (kornel stops at it).
    if (text.find('\0') < text.find('=')) return {};
    // Text that passes the check is decoded by the implementation, which stops at the first '='.
    return K::decodeBase64(text);
}

}  // namespace zel
