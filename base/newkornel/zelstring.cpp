/*
 * Implements ZelString's static helpers on top of file-local templates, so each narrow, wide and
 * bare-named member is a one-line call into shared code for std::string or std::u16string.
 * Code-page work goes through the platform's toUtf16 and fromUtf16, and the UTF-8 and ANSI members
 * are built from MBCPToWide and WideToMBCP. Numbers are printed narrow and then widened unit by
 * unit. Wide formatting goes through vformatU16, bounded by kFormatBuffer units, while base64 and
 * URL encoding work directly on bytes.
 */
#include "base/newkornel/zelstring.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include "platform/win/format.h"
#include "platform/win/strings.h"

namespace newkornel {
namespace {

// The result bound shared by formatA and the wide formatters: a result of this many units or more
// is discarded.
constexpr std::size_t kFormatBuffer = 2048;
// The base64 alphabet, in which a character's index is its 6-bit value.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

template <typename C>
bool isSpace(C c) {
    // Tests for the six ASCII white-space characters (tab, line feed, vertical tab, form feed,
    // carriage return and space); other Unicode spaces are not trimmed.
    return c == 9 || c == 10 || c == 11 || c == 12 || c == 13 || c == 32;
}

template <typename S>
S ltrimT(const S& s) {
    std::size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    // An all-space string leaves i equal to size, so substr returns an empty string.
    return s.substr(i);
}

template <typename S>
S rtrimT(const S& s) {
    std::size_t n = s.size();
    while (n > 0 && isSpace(s[n - 1])) --n;
    return s.substr(0, n);
}

template <typename S>
S replaceAllT(const S& text, const S& from, const S& to) {
    S out = text;
    if (from.empty()) return out;
    // When to holds from, a search that restarts at 0 would keep finding the inserted copy.
    // Otherwise, restarting at 0 also catches occurrences that a replacement creates.
    const bool regrows = to.find(from) != S::npos;
    std::size_t start = 0;
    for (;;) {
        // Example: text "aab" with from "ab" and to "b" gives "ab" on the first pass and,
        // searching again from 0, "b" on the second. With from "a" and to "aa", text "a" becomes
        // "aa", the search resumes at 2, and the loop ends.
        const std::size_t p = out.find(from, regrows ? start : 0);
        if (p == S::npos) return out;
        out.replace(p, from.size(), to);
        start = p + to.size();
    }
}

template <typename S>
S caseT(const S& text, bool upper) {
    S out = text;
    for (auto& c : out) {
        // Changes ASCII letters only; all other characters, accented ones included, pass through
        // unchanged.
        if (upper && c >= 'a' && c <= 'z') c = static_cast<typename S::value_type>(c - 'a' + 'A');
        if (!upper && c >= 'A' && c <= 'Z') c = static_cast<typename S::value_type>(c - 'A' + 'a');
    }
    return out;
}

template <typename S>
std::vector<S> splitStringT(const S& text, const S& sep) {
    std::vector<S> out;
    // An empty separator gives no pieces at all, not the whole text.
    if (sep.empty()) return out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t p = text.find(sep, start);
        if (p == S::npos) {
            if (start < text.size()) out.push_back(text.substr(start));
            return out;
        }
        // Example: "a,,b," split at "," gives {"a", "b"}, because adjacent and trailing separators
        // yield no empty pieces.
        if (p > start) out.push_back(text.substr(start, p - start));
        start = p + sep.size();
    }
}

template <typename S>
std::vector<S> splitCharT(const S& text, typename S::value_type sep) {
    std::vector<S> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t p = text.find(sep, start);
        if (p == S::npos) {
            out.push_back(text.substr(start));
            break;
        }
        // Example: ",a,,b," split at ',' gives {"", "a", "", "b"}, and an empty text gives no
        // pieces.
        out.push_back(text.substr(start, p - start));
        start = p + 1;
    }
    return out;
}

std::u16string widen(const std::string& ascii) {
    // Each byte becomes one UTF-16 unit, which is a true conversion only for ASCII. Here it widens
    // printed numbers, "true" and "false", and URL-encoded text, all of which are ASCII.
    return std::u16string(ascii.begin(), ascii.end());
}

std::string printed(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string printed(const char* fmt, ...) {
    char buf[64];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// Empty on a formatting failure, an over-long result or an allocation failure:
// the formatters never throw.
std::u16string formatWide(const char16_t* fmt, va_list ap) {
    try {
        std::u16string out;
        if (!win::vformatU16(out, fmt, ap) || out.size() >= kFormatBuffer) return {};
        return out;
    } catch (...) {
        return {};
    }
}

}  // namespace

std::u16string ZelString::MBCPToWide(const std::string& text, unsigned codePage) {
    if (text.empty()) return {};
    // The view is built from c_str(), so the conversion stops at the first zero byte of text.
    return win::toUtf16(std::string_view(text.c_str()), codePage);
}

std::string ZelString::WideToMBCP(const std::u16string& text, unsigned codePage) {
    if (text.empty()) return {};
    return win::fromUtf16(std::u16string_view(text.c_str()), codePage);
}

std::u16string ZelString::UTF8ToWide(const std::string& text) {
    return MBCPToWide(text, CP_UTF8);
}
std::string ZelString::UTF8ToWide(const std::u16string& text) {
    return WideToMBCP(text, CP_UTF8);
}
std::u16string ZelString::WideToUTF8(const std::string& text) {
    return MBCPToWide(text, CP_UTF8);
}
std::string ZelString::WideToUTF8(const std::u16string& text) {
    return WideToMBCP(text, CP_UTF8);
}
std::string ZelString::ToUTF8A(const std::string& text) {
    // ANSI bytes are decoded to UTF-16 and then encoded as UTF-8.
    return WideToMBCP(MBCPToWide(text, CP_ACP), CP_UTF8);
}
std::u16string ZelString::ToUTF8W(const std::u16string& text) {
    // UTF-16 goes to ANSI bytes, which are then read back as UTF-8.
    return MBCPToWide(WideToMBCP(text, CP_ACP), CP_UTF8);
}

std::u16string ZelString::toString(const std::string& text) {
    return MBCPToWide(text, CP_ACP);
}
std::u16string ZelString::toString(const char* text) {
    // A null pointer gives an empty string instead of being converted.
    return text ? toString(std::string(text)) : std::u16string();
}
std::u16string ZelString::toString(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string();
}
std::u16string ZelString::toString(const std::u16string& text) {
    return text;
}
std::string ZelString::toStringA(const std::u16string& text, unsigned codePage) {
    return WideToMBCP(text, codePage);
}
std::string ZelString::toStringA(const char16_t* text, unsigned codePage) {
    return text ? WideToMBCP(text, codePage) : std::string();
}
std::u16string ZelString::toStringW(const char* text, unsigned codePage) {
    return text ? MBCPToWide(text, codePage) : std::u16string();
}
// The text is already wide, so the code page is not used.
std::u16string ZelString::toStringW(const char16_t* text, unsigned) {
    return text ? std::u16string(text) : std::u16string();
}
std::u16string ZelString::toStringW(const std::u16string& text, unsigned) {
    return text;
}

std::string ZelString::toStringA(int v) {
    return printed("%d", v);
}
std::string ZelString::toStringA(long v) {
    return printed("%ld", v);
}
std::string ZelString::toStringA(long long v) {
    return printed("%lld", v);
}
std::string ZelString::toStringA(unsigned int v) {
    return printed("%u", v);
}
std::string ZelString::toStringA(unsigned long v) {
    return printed("%lu", v);
}
std::string ZelString::toStringA(unsigned long long v) {
    return printed("%llu", v);
}
std::string ZelString::toStringA(double v) {
    return printed("%f", v);
}
std::string ZelString::toStringA(bool v) {
    return v ? "true" : "false";
}
std::u16string ZelString::toString(int v) {
    return widen(toStringA(v));
}
std::u16string ZelString::toString(long v) {
    return widen(toStringA(v));
}
std::u16string ZelString::toString(long long v) {
    return widen(toStringA(v));
}
std::u16string ZelString::toString(unsigned int v) {
    return widen(toStringA(v));
}
std::u16string ZelString::toString(unsigned long v) {
    return widen(toStringA(v));
}
std::u16string ZelString::toString(unsigned long long v) {
    return widen(toStringA(v));
}
std::u16string ZelString::toString(double v) {
    return widen(toStringA(v));
}
std::u16string ZelString::toString(bool v) {
    return widen(toStringA(v));
}
std::u16string ZelString::toStringW(int v) {
    return toString(v);
}
std::u16string ZelString::toStringW(long v) {
    return toString(v);
}
std::u16string ZelString::toStringW(long long v) {
    return toString(v);
}
std::u16string ZelString::toStringW(unsigned int v) {
    return toString(v);
}
std::u16string ZelString::toStringW(unsigned long v) {
    return toString(v);
}
std::u16string ZelString::toStringW(unsigned long long v) {
    return toString(v);
}
std::u16string ZelString::toStringW(double v) {
    return toString(v);
}
std::u16string ZelString::toStringW(bool v) {
    return toString(v);
}

int ZelString::toInt(const std::u16string& text) {
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    long long v = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        v = v * 10 + (text[i] - u'0');
        // Capping at INT_MAX + 1 keeps v from overflowing on long runs of digits and still lets
        // the negative branch reach INT_MIN exactly.
        if (v > static_cast<long long>(INT_MAX) + 1) v = static_cast<long long>(INT_MAX) + 1;
    }
    // Example: "-2147483648" caps v at 2147483648 and returns INT_MIN, and "99999999999" caps the
    // same way and returns INT_MAX. "12abc" returns 12, while "+" or "x" returns 0.
    if (negative) return static_cast<int>(-v);
    return v > INT_MAX ? INT_MAX : static_cast<int>(v);
}

std::string ZelString::formatA(const char* fmt, ...) {
    if (!fmt) return {};
    // The buffer is zero-filled; vsnprintf then writes at most 2047 characters and a terminator.
    char buf[kFormatBuffer] = {};
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    // n reports the full untruncated length, so n >= 2048 means the text was cut, and the result
    // is dropped.
    if (n < 0 || static_cast<std::size_t>(n) >= kFormatBuffer) return {};
    // The catch keeps an allocation failure from leaving formatA as an exception.
    try {
        return std::string(buf, static_cast<std::size_t>(n));
    } catch (...) {
        return {};
    }
}

std::u16string ZelString::formatW(const char16_t* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // The list is started and ended here, and formatWide only reads it.
    std::u16string out = formatWide(fmt, ap);
    va_end(ap);
    return out;
}

std::u16string ZelString::format(const char16_t* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::u16string out = formatWide(fmt, ap);
    va_end(ap);
    return out;
}

std::u16string ZelString::format(const char16_t* fmt, va_list args) {
    // The caller's list is read directly, so the caller must not read it again without va_copy and
    // still owns its va_end.
    return formatWide(fmt, args);
}

std::string ZelString::ltrimA(const std::string& t) {
    return ltrimT(t);
}
std::u16string ZelString::ltrimW(const std::u16string& t) {
    return ltrimT(t);
}
std::u16string ZelString::ltrim(const std::u16string& t) {
    return ltrimT(t);
}
std::string ZelString::rtrimA(const std::string& t) {
    return rtrimT(t);
}
std::u16string ZelString::rtrimW(const std::u16string& t) {
    return rtrimT(t);
}
std::u16string ZelString::rtrim(const std::u16string& t) {
    return rtrimT(t);
}
std::string ZelString::trimA(const std::string& t) {
    // Trims the left first, then the right; an all-space text is already empty after the first
    // step.
    return rtrimT(ltrimT(t));
}
std::u16string ZelString::trimW(const std::u16string& t) {
    return rtrimT(ltrimT(t));
}
std::u16string ZelString::trim(const std::u16string& t) {
    return rtrimT(ltrimT(t));
}

std::string ZelString::replaceAllA(const std::string& t, const std::string& f,
                                   const std::string& to) {
    return replaceAllT(t, f, to);
}
std::u16string ZelString::replaceAllW(const std::u16string& t, const std::u16string& f,
                                      const std::u16string& to) {
    return replaceAllT(t, f, to);
}
std::u16string ZelString::replaceAll(const std::u16string& t, const std::u16string& f,
                                     const std::u16string& to) {
    return replaceAllT(t, f, to);
}

std::string ZelString::tolowerA(const std::string& t) {
    return caseT(t, false);
}
std::u16string ZelString::tolowerW(const std::u16string& t) {
    return caseT(t, false);
}
std::u16string ZelString::tolower(const std::u16string& t) {
    return caseT(t, false);
}
std::string ZelString::toupperA(const std::string& t) {
    return caseT(t, true);
}
std::u16string ZelString::toupperW(const std::u16string& t) {
    return caseT(t, true);
}
std::u16string ZelString::toupper(const std::u16string& t) {
    return caseT(t, true);
}

std::vector<std::string> ZelString::splitA(const std::string& t, const std::string& sep) {
    return splitStringT(t, sep);
}
std::vector<std::string> ZelString::splitA(const std::string& t, char sep) {
    return splitCharT(t, sep);
}
std::vector<std::u16string> ZelString::splitW(const std::u16string& t, const std::u16string& sep) {
    return splitStringT(t, sep);
}
std::vector<std::u16string> ZelString::splitW(const std::u16string& t, char16_t sep) {
    return splitCharT(t, sep);
}
std::vector<std::u16string> ZelString::split(const std::u16string& t, const std::u16string& sep) {
    return splitStringT(t, sep);
}
std::vector<std::u16string> ZelString::split(const std::u16string& t, char16_t sep) {
    return splitCharT(t, sep);
}

std::string ZelString::encodeBase64(const std::string& bytes) {
    // An empty input, or one of 0x3FFFFFFF bytes or more, gives an empty string.
    if (bytes.empty() || bytes.size() >= 0x3FFFFFFF) return {};
    std::string out;
    // Reserves four characters for each started group of three bytes, so 5 bytes reserve 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (unsigned char b : bytes) {
        acc = (acc << 8) | b;
        bits += 8;
        // Each 6 bits gathered emit one character. After each byte fewer than 6 bits remain, so
        // only the low bits of acc are ever read, and the high bits lost to the shift do not
        // matter.
        while (bits >= 6) {
            bits -= 6;
            out.push_back(kAlphabet[(acc >> bits) & 0x3F]);
        }
    }
    // Any 2 or 4 leftover bits are shifted up and zero-filled into one last character. Example:
    // one byte gives one character with 2 bits left, then a tail character, then "==" to reach a
    // length of 4.
    if (bits > 0) out.push_back(kAlphabet[(acc << (6 - bits)) & 0x3F]);
    while (out.size() % 4) out.push_back('=');
    return out;
}

std::string ZelString::decodeBase64(const std::string& text) {
    std::string out;
    std::uint32_t acc = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A zero byte must stop the loop here, because strchr would otherwise find the alphabet's
        // own terminator and accept it.
        if (c == '=' || c == '\0') break;
        const char* at = std::strchr(kAlphabet, c);
        if (!at) return {};
        acc = (acc << 6) | static_cast<std::uint32_t>(at - kAlphabet);
        // After the 2nd, 3rd and 4th character of a group, acc holds 12, 18 and 24 fresh bits.
        // Shifting right by 4, 2 and 0 leaves the next whole byte in the low 8 bits. The first
        // character of a group yields no byte, so entry 0 is never used.
        static const int shift[4] = {-1, 4, 2, 0};
        if (i % 4) out.push_back(static_cast<char>((acc >> shift[i % 4]) & 0xFF));
    }
    return out;
}

std::string ZelString::urlEncodeA(const std::string& text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_' || c == '.' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}
std::u16string ZelString::urlEncodeW(const std::u16string& text) {
    // The text is converted to UTF-8 bytes first, so a non-ASCII character becomes several
    // escapes, and the all-ASCII result can then be widened unit by unit.
    return widen(urlEncodeA(win::utf16ToUtf8(text)));
}
std::u16string ZelString::urlEncode(const std::u16string& text) {
    return urlEncodeW(text);
}
std::string ZelString::urlDecodeA(const std::string& text) {
    return text;
}
std::u16string ZelString::urlDecodeW(const std::u16string& text) {
    return text;
}
std::u16string ZelString::urlDecode(const std::u16string& text) {
    return text;
}

}  // namespace newkornel
