/*
 * Converts between the application's UTF-16 text and UTF-8 network strings through the platform
 * string helpers, and formats user ids and raw bytes as text. Each function stands alone and keeps
 * no state. The id helpers are meant as a pair: uid_to_huli appends a suffix that huli_to_id stops
 * reading at.
 */
#include "protocol/common/proto_a2u.h"

#include <cstring>

#include "platform/win/strings.h"
#include "protocol/common/proto_helper.h"

std::string ProtoA2U::app2net(const char16_t* s) {
    if (!s) return std::string();
    return win::utf16ToUtf8(std::u16string_view(s));
}

std::string ProtoA2U::app2net(const std::u16string& s) {
    return win::utf16ToUtf8(s);
}

void ProtoA2U::net2app(const std::string& s, char16_t** out) {
    if (!out) return;
    *out = nullptr;
    const std::u16string w = win::utf8ToUtf16(s);
    // An input that converts to nothing leaves *out null, so a caller sees the same null for an
    // empty string as for a failed conversion.
    if (w.empty()) return;
    *out = new char16_t[w.size() + 1];
    std::memcpy(*out, w.c_str(), (w.size() + 1) * sizeof(char16_t));
}

std::u16string ProtoA2U::net2app(const std::string& s) {
    return win::utf8ToUtf16(s);
}

std::string ProtoA2U::addr_ntoa(unsigned long ip) {
    return ProtoHelper::IPToString(static_cast<unsigned>(ip));
}

std::u16string ProtoA2U::uitow10(unsigned n) {
    std::u16string out;
    // Every character std::to_string produces is an ASCII digit, so widening each one to char16_t
    // is exact: 305 becomes u"305".
    for (char c : std::to_string(n)) out.push_back(static_cast<char16_t>(c));
    return out;
}

std::u16string ProtoA2U::uid_to_huli(unsigned uid) {
    // For uid 42 this gives u"42_@U", which huli_to_id reads back as 42.
    return uitow10(uid) + u"_@U";
}

unsigned ProtoA2U::huli_to_id(const std::u16string& s) {
    unsigned v = 0;
    for (char16_t c : s) {
        // Reading stops at the first non-digit, so u"42_@U" yields 42, while u"abc" yields 0 and
        // is then returned as 0xFFFFFFFF.
        if (c < u'0' || c > u'9') break;
        v = v * 10 + static_cast<unsigned>(c - u'0');
    }
    return v == 0 ? 0xFFFFFFFFu : v;
}

int ProtoA2U::hex2ascii_format(char* out, int outLen, const char* data, int len) {
    static const char digits[] = "0123456789ABCDEF";
    if (!out || !data) return 0;
    int written = 0;
    // The loop only runs while both hex digits of byte i fit. With outLen 5 and len 4, it writes
    // bytes 0 and 1 as four characters and returns 4.
    for (int i = 0; 2 * i + 1 < outLen && i < len; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        out[2 * i] = digits[b >> 4];
        out[2 * i + 1] = digits[b & 15];
        written += 2;
    }
    return written;
}
