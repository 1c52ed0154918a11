/*
 * Turns a UTF-16 printf-style format and its variadic arguments into UTF-8 text and writes that
 * text as one log record. jvformat walks the format and keeps literal text as UTF-16 until a '%'
 * appears. It then rebuilds each conversion as a narrow printf pattern (flags, width, precision),
 * reads the argument with va_arg at the type the length modifier selects, and passes pattern and
 * value to formatOne. jvlogv puts the prefix in front of jvformat's result and logs it. jvlog,
 * jvloginfo and jvlogerror only open a va_list and forward it. Any failure leaves the output
 * empty, and then nothing is logged.
 */
#include "wbcommon/jvlog.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/log/zellog.h"
#include "platform/win/strings.h"

namespace {

// snprintf of one conversion into out, sized from what it needs.
template <typename T>
bool formatOne(std::string& out, const std::string& pattern, T value) {
    // Tries a 64-byte stack buffer first. snprintf returns the length it needed, so a longer
    // result gets a second pass into a buffer of n+1 bytes, which leaves room for the terminator.
    // For example, a 100-character result gives n=100, a 101-byte buffer, and 100 bytes appended.
    // A negative n means snprintf failed, and nothing is appended.
    char small[64];
    const int n = std::snprintf(small, sizeof small, pattern.c_str(), value);
    if (n < 0) return false;
    if (static_cast<std::size_t>(n) < sizeof small) {
        out.append(small, static_cast<std::size_t>(n));
        return true;
    }
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), pattern.c_str(), value);
    out.append(big.data(), static_cast<std::size_t>(n));
    return true;
}

// None keeps the default argument type for the conversion: int, unsigned or double.
enum class Length { None, Char, Short, Long, LongLong, Size, IntMax, PtrDiff, LongDouble, Wide };

}  // namespace

bool jvformat(std::string& out, const char16_t* format, va_list args) {
    out.clear();
    if (!format) return false;
    va_list ap;
    // Arguments are read through the copy ap, which is ended before returning; the caller still
    // ends its own args.
    va_copy(ap, args);
    const std::u16string_view f(format, win::u16len(format));
    std::u16string literal;
    bool ok = true;
    // Converts a whole literal run in one call, so a surrogate pair inside the run stays together.
    auto flushLiteral = [&] {
        if (!literal.empty()) out += win::utf16ToUtf8(literal);
        literal.clear();
    };
    for (std::size_t i = 0; i < f.size() && ok;) {
        if (f[i] != u'%') {
            literal.push_back(f[i++]);
            continue;
        }
        flushLiteral();
        std::string pattern = "%";
        ++i;
        // Only ASCII units can be flags. Without the NUL check, strchr would match the terminator.
        // Without the 0x80 check, the char cast could turn a unit such as 0x12D into '-'.
        while (i < f.size() && f[i] != 0 && f[i] < 0x80 &&
               std::strchr("-+ #0", static_cast<char>(f[i])))
            pattern.push_back(static_cast<char>(f[i++]));
        // Reads a width or precision. A '*' takes an int argument and writes its decimal value
        // into the pattern, so the final snprintf gets exactly one value: "%*d" with 5 becomes
        // "%5lld".
        auto number = [&] {
            if (i < f.size() && f[i] == u'*') {
                ++i;
                pattern += std::to_string(va_arg(ap, int));
                return;
            }
            while (i < f.size() && f[i] >= u'0' && f[i] <= u'9')
                pattern.push_back(static_cast<char>(f[i++]));
        };
        number();
        if (i < f.size() && f[i] == u'.') {
            pattern.push_back('.');
            ++i;
            number();
        }
        Length len = Length::None;
        // Returns 0 past the end, so the three-unit lookahead never reads out of range.
        auto at = [&](std::size_t k) { return i + k < f.size() ? f[i + k] : u'\0'; };
        // Longer modifiers are tested first (I64 before I32 before I, hh before h, ll before l).
        // I32 is consumed but keeps the default int.
        if (at(0) == u'I' && at(1) == u'6' && at(2) == u'4') {
            len = Length::LongLong;
            i += 3;
        } else if (at(0) == u'I' && at(1) == u'3' && at(2) == u'2') {
            i += 3;
        } else if (at(0) == u'I') {
            len = Length::Size;
            ++i;
        } else if (at(0) == u'h' && at(1) == u'h') {
            len = Length::Char;
            i += 2;
        } else if (at(0) == u'h') {
            len = Length::Short;
            ++i;
        } else if (at(0) == u'l' && at(1) == u'l') {
            len = Length::LongLong;
            i += 2;
        } else if (at(0) == u'l') {
            len = Length::Long;
            ++i;
        } else if (at(0) == u'w') {
            len = Length::Wide;
            ++i;
        } else if (at(0) == u'z') {
            len = Length::Size;
            ++i;
        } else if (at(0) == u'j') {
            len = Length::IntMax;
            ++i;
        } else if (at(0) == u't') {
            len = Length::PtrDiff;
            ++i;
        } else if (at(0) == u'L') {
            len = Length::LongDouble;
            ++i;
        }
        // A format that ends after '%', its flags or its modifier fails.
        if (i >= f.size()) {
            ok = false;
            break;
        }
        const char16_t conv = f[i++];
        switch (conv) {
            case u'%':
                out.push_back('%');
                break;
            case u'd':
            case u'i': {
                // Every signed value is widened to long long and printed with "lld" appended. For
                // example, "%-3d" with 4 becomes "%-3lld", giving "4  ".
                long long v;
                switch (len) {
                    case Length::Char:
                        // hh and h arguments arrive promoted to int; the cast cuts them back to
                        // their declared width.
                        v = static_cast<signed char>(va_arg(ap, int));
                        break;
                    case Length::Short:
                        v = static_cast<short>(va_arg(ap, int));
                        break;
                    case Length::Long:
                        v = va_arg(ap, long);
                        break;
                    case Length::LongLong:
                        v = va_arg(ap, long long);
                        break;
                    case Length::Size:
                        v = va_arg(ap, std::ptrdiff_t);
                        break;
                    case Length::IntMax:
                        v = va_arg(ap, std::intmax_t);
                        break;
                    case Length::PtrDiff:
                        v = va_arg(ap, std::ptrdiff_t);
                        break;
                    default:
                        v = va_arg(ap, int);
                        break;
                }
                ok = formatOne(out, pattern + "lld", v);
                break;
            }
            case u'u':
            case u'o':
            case u'x':
            case u'X': {
                unsigned long long v;
                switch (len) {
                    case Length::Char:
                        v = static_cast<unsigned char>(va_arg(ap, unsigned));
                        break;
                    case Length::Short:
                        v = static_cast<unsigned short>(va_arg(ap, unsigned));
                        break;
                    case Length::Long:
                        v = va_arg(ap, unsigned long);
                        break;
                    case Length::LongLong:
                        v = va_arg(ap, unsigned long long);
                        break;
                    case Length::Size:
                        v = va_arg(ap, std::size_t);
                        break;
                    case Length::IntMax:
                        v = va_arg(ap, std::uintmax_t);
                        break;
                    case Length::PtrDiff:
                        v = static_cast<unsigned long long>(va_arg(ap, std::ptrdiff_t));
                        break;
                    default:
                        v = va_arg(ap, unsigned);
                        break;
                }
                // The conversion letter follows "ll": "%x" with 255u becomes "%llx", giving "ff".
                ok = formatOne(out, pattern + "ll" + static_cast<char>(conv), v);
                break;
            }
            case u'f':
            case u'F':
            case u'e':
            case u'E':
            case u'g':
            case u'G':
            case u'a':
            case u'A':
                // A float argument arrives promoted to double, so only L needs a different va_arg
                // type.
                if (len == Length::LongDouble)
                    ok = formatOne(out, pattern + 'L' + static_cast<char>(conv),
                                   va_arg(ap, long double));
                else
                    ok = formatOne(out, pattern + static_cast<char>(conv), va_arg(ap, double));
                break;
            case u'c':
            case u'C': {
                const int v = va_arg(ap, int);
                // %C is narrow unless l or w is given, and %c is narrow only with h. A char16_t
                // argument arrives promoted to int.
                const bool narrow = conv == u'C' ? len != Length::Long && len != Length::Wide
                                                 : len == Length::Short;
                std::string ch;
                if (narrow)
                    ch.assign(1, static_cast<char>(v));
                else
                    ch = win::utf16ToUtf8(std::u16string(1, static_cast<char16_t>(v)));
                ok = formatOne(out, pattern + 's', ch.c_str());
                break;
            }
            case u's':
            case u'S': {
                const bool narrow = conv == u'S' ? len != Length::Long && len != Length::Wide
                                                 : len == Length::Short;
                std::string s;
                if (narrow) {
                    const char* p = va_arg(ap, const char*);
                    // A null pointer prints as "(null)" in both the narrow and the wide branch.
                    s = p ? p : "(null)";
                } else {
                    const char16_t* p = va_arg(ap, const char16_t*);
                    s = p ? win::utf16ToUtf8(std::u16string_view(p, win::u16len(p))) : "(null)";
                }
                ok = formatOne(out, pattern + 's', s.c_str());
                break;
            }
            case u'p':
                ok = formatOne(out, pattern + 'p', va_arg(ap, void*));
                break;
            default:
                // Any conversion not listed above, %n included, fails the whole format.
                ok = false;
                break;
        }
    }
    // The trailing literal is added only when every conversion succeeded.
    if (ok) flushLiteral();
    va_end(ap);
    // Partial text from conversions before the failure is discarded.
    if (!ok) out.clear();
    return ok;
}

void jvlogv(const char* prefix, const char* tag, const char16_t* format, va_list args) {
    std::string text;
    // An empty result, such as from the format u"", writes no record.
    if (!jvformat(text, format, args) || text.empty()) return;
    // A null prefix is treated as empty.
    CZelLog(tag, 1, "kavrin/log", 78, "jvlog") << std::string(prefix ? prefix : "") + text;
}

void jvlog(const char* prefix, const char* tag, const char16_t* format, ...) {
    va_list ap;
    va_start(ap, format);
    jvlogv(prefix, tag, format, ap);
    va_end(ap);
}

// Same as jvlog with a fixed "jvloginfo: " prefix.
void jvloginfo(const char* tag, const char16_t* format, ...) {
    va_list ap;
    va_start(ap, format);
    jvlogv("jvloginfo: ", tag, format, ap);
    va_end(ap);
}

// Same as jvlog with a fixed "jvlogerror: " prefix.
void jvlogerror(const char* tag, const char16_t* format, ...) {
    va_list ap;
    va_start(ap, format);
    jvlogv("jvlogerror: ", tag, format, ap);
    va_end(ap);
}
