/*
 * Converts UTF-16 text to UTF-8. toUtf8 walks the units and joins each high-low surrogate pair
 * into one code point. It writes U+FFFD for a surrogate without its partner, and passes every code
 * point to append, which writes its one- to four-byte form.
 */
#include "launcher/common/utf8_text.h"

namespace launchercommon {
namespace {

void append(std::string& out, char32_t cp) {
    // The code point's range sets the byte count, and the lead byte's high bits (0, 110, 1110,
    // 11110) announce it.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string toUtf8(std::u16string_view s, bool* exact) {
    std::string out;
    out.reserve(s.size());
    bool all = true;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char16_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which append
            // writes as four bytes.
            append(out, 0x10000 + ((char32_t{c} - 0xD800) << 10) + (s[i + 1] - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            append(out, 0xFFFD);
            all = false;
        } else {
            append(out, c);
        }
    }
    if (exact) *exact = all;
    return out;
}

}  // namespace launchercommon
