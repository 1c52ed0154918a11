/*
 * Converts text between UTF-8, UTF-16 and GBK. UTF-8 and UTF-16 are decoded and encoded by hand,
 * one code point at a time, and ill-formed input becomes U+FFFD. GBK goes through iconv with
 * UTF-16LE on the other side; the bytes are packed into, or unpacked from, char16_t units low byte
 * first. Calls share no state, and each iconv conversion opens and closes its own descriptor.
 */
#include "platform/win/strings.h"

#include <iconv.h>
#include <cerrno>

namespace win {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Code points from 0x10000 up become a surrogate pair. For U+1F600, subtracting 0x10000 gives
// 0xF600, which yields the units 0xD83D and 0xDE00. Callers pass only values up to 0x10FFFF.
void appendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out.push_back(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Picks 1 to 4 bytes by range. For example, U+00E9 is below 0x800, so it becomes 0xC3 0xA9.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Decodes one UTF-8 sequence at s[i]; advances i past what was consumed. An
// ill-formed sequence consumes its maximal valid prefix (at least one byte)
// and yields U+FFFD, as the Unicode standard recommends.
char32_t decodeUtf8(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i++]);
    if (b0 < 0x80) return b0;
    int need;
    char32_t cp;
    // lo and hi bound only the first continuation byte. They are narrowed for E0, ED, F0 and F4 to
    // refuse overlong forms, surrogates and code points past U+10FFFF. After the first byte they
    // reset to 0x80..0xBF.
    unsigned char lo = 0x80, hi = 0xBF;
    // 0xC0 and 0xC1 could only start overlong two-byte forms, so they fall to the replacement
    // branch. So do stray continuation bytes and 0xF5..0xFF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no encoded surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return kReplacement;
    }
    for (int k = 0; k < need; ++k) {
        // On a short or bad continuation byte, i stays on that byte, so the next call decodes it
        // afresh. Only the valid prefix is consumed.
        if (i >= s.size()) return kReplacement;
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < lo || b > hi) return kReplacement;
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (b & 0x3F);
        ++i;
    }
    return cp;
}

std::string iconvConvert(const char* to, const char* from, const char* in, std::size_t inBytes) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    // The buffer starts at twice the input plus slack. On E2BIG it doubles, and the loop resumes
    // where iconv stopped, since iconv has already advanced src and srcLeft.
    std::string out(inBytes * 2 + 16, '\0');
    char* src = const_cast<char*>(in);
    std::size_t srcLeft = inBytes;
    std::size_t used = 0;
    bool ok = true;
    while (srcLeft > 0) {
        char* dst = out.data() + used;
        std::size_t dstLeft = out.size() - used;
        const std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        // used is recomputed from dstLeft after every call, so output written before an E2BIG is
        // kept.
        used = out.size() - dstLeft;
        if (r != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
        } else {
            // Any other error, such as invalid or incomplete input, discards the whole output and
            // gives an empty string.
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    if (!ok) return {};
    out.resize(used);
    return out;
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view s) {
    std::u16string out;
    // Each UTF-8 byte yields at most one UTF-16 unit, so this reserve is never too small.
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) appendUtf16(out, decodeUtf8(s, i));
    return out;
}

std::string utf16ToUtf8(std::u16string_view s) {
    std::string out;
    // One unit yields at most three bytes, and a surrogate pair yields four from two units, so
    // three per unit always suffices.
    out.reserve(s.size() * 3);
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            if (i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
                ++i;
            } else {
                cp = kReplacement;
            }
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = kReplacement;
        }
        appendUtf8(out, cp);
    }
    return out;
}

std::u16string toUtf16(std::string_view s, unsigned codePage) {
    switch (codePage) {
        case CP_ACP:
        case CP_UTF8:
            return utf8ToUtf16(s);
        case CP_GBK: {
            const std::string bytes = iconvConvert("UTF-16LE", "GBK", s.data(), s.size());
            // iconv produces UTF-16LE bytes, so every two bytes form one unit.
            std::u16string out(bytes.size() / 2, u'\0');
            for (std::size_t k = 0; k < out.size(); ++k)
                out[k] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * k]) |
                                               static_cast<unsigned char>(bytes[2 * k + 1]) << 8);
            return out;
        }
        default:
            return {};
    }
}

std::string fromUtf16(std::u16string_view s, unsigned codePage) {
    switch (codePage) {
        case CP_ACP:
        case CP_UTF8:
            return utf16ToUtf8(s);
        case CP_GBK: {
            std::string le;
            le.reserve(s.size() * 2);
            for (char16_t c : s) {
                // The low byte is written first to match the UTF-16LE name passed to iconv,
                // whatever the host byte order.
                le.push_back(static_cast<char>(c & 0xFF));
                le.push_back(static_cast<char>(c >> 8));
            }
            return iconvConvert("GBK", "UTF-16LE", le.data(), le.size());
        }
        default:
            return {};
    }
}

}  // namespace win
