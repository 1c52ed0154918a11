/*
 * Implements printf-style formatting into UTF-16 strings. vformatU16 walks a char16_t format,
 * parses flags, width, precision and a length modifier (including I64, I32 and I), then rebuilds a
 * narrow pattern and lets snprintf print each number, widening its bytes one by one; characters
 * and strings are padded here instead. An unknown conversion or a print failure clears the output
 * and gives false. formatU16 and the snprintf-style functions are thin wrappers over vformatU16.
 */
#include "platform/win/format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/win/strings.h"

namespace win {
namespace {

// The length modifier read from the format, mapped to the C type each conversion reads.
enum class Size { None, Char, Short, Long, LongLong, Size, LongDouble };

void pad(std::u16string& out, std::size_t len, int width, bool left, bool zero,
         const std::u16string& body) {
    // A width below 1 means no padding; len counts UTF-16 code units.
    const std::size_t w = width > 0 ? static_cast<std::size_t>(width) : 0;
    if (len >= w) {
        out += body;
        return;
    }
    const std::size_t fill = w - len;
    if (left) {
        out += body;
        out.append(fill, u' ');
    } else {
        out.append(fill, zero ? u'0' : u' ');
        out += body;
    }
}

// Numbers go through the C library's narrow printf with the same flags. A
// conversion wider than the stack buffer is printed again into one of its
// size, so no width or precision ever cuts a number.
template <typename T>
bool appendPrinted(std::u16string& out, const std::string& pattern, T v) {
    char buf[512];
    // The first attempt uses the stack buffer.
    const int n = std::snprintf(buf, sizeof buf, pattern.c_str(), v);
    if (n < 0) return false;
    const char* text = buf;
    std::string big;
    // "%600d" gives n = 600, at least 512, so it is printed again into a 601-byte string.
    if (static_cast<std::size_t>(n) >= sizeof buf) {
        big.resize(static_cast<std::size_t>(n) + 1);
        // The second print must give the same length, or the call fails.
        if (std::snprintf(big.data(), big.size(), pattern.c_str(), v) != n) return false;
        text = big.data();
    }
    for (int i = 0; i < n; ++i) out.push_back(static_cast<char16_t>(text[i]));
    return true;
}

}  // namespace

bool vformatU16(std::u16string& out, const char16_t* fmt, va_list apIn) {
    out.clear();
    if (!fmt) return false;
    va_list ap;
    // Works on a copy, so the caller's list is not consumed and the caller still ends its own.
    va_copy(ap, apIn);
    bool ok = true;
    for (const char16_t* p = fmt; *p && ok; ++p) {
        if (*p != u'%') {
            out.push_back(*p);
            continue;
        }
        ++p;
        if (*p == u'%') {
            out.push_back(u'%');
            continue;
        }
        std::string flags;
        // Flags are copied verbatim into the narrow pattern.
        while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0') {
            flags.push_back(static_cast<char>(*p));
            ++p;
        }
        int width = -1;
        if (*p == u'*') {
            width = va_arg(ap, int);
            // A negative '*' width means left-justified, as in printf: -5 becomes '-' and width 5.
            if (width < 0) {
                flags.push_back('-');
                width = -width;
            }
            ++p;
        } else if (*p >= u'0' && *p <= u'9') {
            width = 0;
            while (*p >= u'0' && *p <= u'9') width = width * 10 + (*p++ - u'0');
        }
        int precision = -1;
        if (*p == u'.') {
            ++p;
            precision = 0;
            if (*p == u'*') {
                // A negative '*' precision stays negative and is left out of the pattern, which
                // acts as no precision.
                precision = va_arg(ap, int);
                ++p;
            } else {
                while (*p >= u'0' && *p <= u'9') precision = precision * 10 + (*p++ - u'0');
            }
        }
        Size size = Size::None;
        // I64 reads long long and I32 an int; both are tested before bare I, which reads a size_t.
        if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') {
            size = Size::LongLong;
            p += 3;
        } else if (p[0] == u'I' && p[1] == u'3' && p[2] == u'2') {
            p += 3;
        } else if (*p == u'h') {
            // "hh" gives Char and "h" Short; the comma expression steps past the first 'h'.
            size = p[1] == u'h' ? (++p, Size::Char) : Size::Short;
            ++p;
        } else if (*p == u'l') {
            size = p[1] == u'l' ? (++p, Size::LongLong) : Size::Long;
            ++p;
        } else if (*p == u'z' || *p == u'I') {
            size = Size::Size;
            ++p;
        } else if (*p == u'L') {
            size = Size::LongDouble;
            ++p;
        }
        const bool left = flags.find('-') != std::string::npos;
        // The pattern carries no length modifier; each case adds its own ("lld", "ll" plus the
        // conversion, "L") to match the type it passes.
        std::string pattern = "%" + flags;
        if (width >= 0) pattern += std::to_string(width);
        if (precision >= 0) pattern += "." + std::to_string(precision);
        switch (*p) {
            case u'd':
            case u'i': {
                long long v;
                switch (size) {
                    case Size::LongLong:
                        v = va_arg(ap, long long);
                        break;
                    case Size::Long:
                        v = va_arg(ap, long);
                        break;
                    case Size::Size:
                        v = static_cast<long long>(va_arg(ap, std::ptrdiff_t));
                        break;
                    case Size::Short:
                        // Short arguments arrive promoted to int; the cast cuts them back, so
                        // 70000 with %hd prints 4464.
                        v = static_cast<short>(va_arg(ap, int));
                        break;
                    case Size::Char:
                        v = static_cast<signed char>(va_arg(ap, int));
                        break;
                    default:
                        v = va_arg(ap, int);
                }
                ok = appendPrinted(out, pattern + "lld", v);
                continue;
            }
            case u'u':
            case u'x':
            case u'X':
            case u'o': {
                unsigned long long v;
                switch (size) {
                    case Size::LongLong:
                        v = va_arg(ap, unsigned long long);
                        break;
                    case Size::Long:
                        v = va_arg(ap, unsigned long);
                        break;
                    case Size::Size:
                        v = va_arg(ap, std::size_t);
                        break;
                    case Size::Short:
                        // The same cut for unsigned: 300 with %hhu prints 44.
                        v = static_cast<unsigned short>(va_arg(ap, unsigned));
                        break;
                    case Size::Char:
                        v = static_cast<unsigned char>(va_arg(ap, unsigned));
                        break;
                    default:
                        v = va_arg(ap, unsigned);
                }
                const char conv[2] = {static_cast<char>(*p), 0};
                ok = appendPrinted(out, pattern + "ll" + conv, v);
                continue;
            }
            case u'f':
            case u'F':
            case u'e':
            case u'E':
            case u'g':
            case u'G':
            case u'a':
            case u'A': {
                const char conv[2] = {static_cast<char>(*p), 0};
                // Float arguments arrive as double; only L reads a long double.
                if (size == Size::LongDouble)
                    ok = appendPrinted(out, pattern + "L" + conv, va_arg(ap, long double));
                else
                    ok = appendPrinted(out, pattern + conv, va_arg(ap, double));
                continue;
            }
            case u'p': {
                ok = appendPrinted(out, pattern + "p", va_arg(ap, void*));
                continue;
            }
            case u'c': {
                // %c takes one UTF-16 code unit, %C one narrow byte converted from UTF-8.
                const char16_t c = static_cast<char16_t>(va_arg(ap, int));
                pad(out, 1, width, left, false, std::u16string(1, c));
                continue;
            }
            case u'C': {
                const char c = static_cast<char>(va_arg(ap, int));
                pad(out, 1, width, left, false, utf8ToUtf16(std::string_view(&c, 1)));
                continue;
            }
            case u's':
            case u'S': {
                std::u16string text;
                // %s reads a UTF-16 string and %S a UTF-8 one; a null pointer prints "(null)".
                if (*p == u's') {
                    const char16_t* s = va_arg(ap, const char16_t*);
                    text = s ? std::u16string(s) : std::u16string(u"(null)");
                } else {
                    const char* s = va_arg(ap, const char*);
                    text = s ? utf8ToUtf16(s) : std::u16string(u"(null)");
                }
                // Precision counts UTF-16 code units: "hello" with %.3s gives "hel".
                if (precision >= 0 && text.size() > static_cast<std::size_t>(precision))
                    text.resize(static_cast<std::size_t>(precision));
                pad(out, text.size(), width, left, false, text);
                continue;
            }
            // Any other conversion character fails the whole call.
            default:
                ok = false;
                continue;
        }
    }
    va_end(ap);
    if (!ok) out.clear();
    return ok;
}

std::u16string formatU16(const char16_t* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::u16string out;
    // The result is not checked; a failure returns an empty string.
    vformatU16(out, fmt, ap);
    va_end(ap);
    return out;
}

int vsnprintfU16(char16_t* buf, std::size_t cap, const char16_t* fmt, va_list ap) {
    // With no buffer or no room nothing is written.
    if (!buf || cap == 0) return -1;
    std::u16string text;
    if (!vformatU16(text, fmt, ap)) {
        buf[0] = 0;
        return -1;
    }
    // Truncates and returns -1: cap 4 with "hello" stores "hel" and a NUL.
    if (text.size() + 1 > cap) {
        std::memcpy(buf, text.data(), (cap - 1) * sizeof(char16_t));
        buf[cap - 1] = 0;
        return -1;
    }
    std::memcpy(buf, text.data(), text.size() * sizeof(char16_t));
    buf[text.size()] = 0;
    // The count of code units written, without the NUL.
    return static_cast<int>(text.size());
}

int snprintfU16(char16_t* buf, std::size_t cap, const char16_t* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintfU16(buf, cap, fmt, ap);
    va_end(ap);
    return n;
}

}  // namespace win
