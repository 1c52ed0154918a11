#pragma once
// Conversions between the application's UTF-16 text and the network's UTF-8,
// user-id texts and hex dumps. Stateless; any thread.
#include <string>

#include "protocol/framlek_api.h"

class FRAMLEK_API ProtoA2U {
public:
    // Null or unconvertible input gives "".
    static std::string app2net(const char16_t* s);
    static std::string app2net(const std::u16string& s);
    // A new zero-terminated array owned by the caller (delete[]); null when
    // the conversion fails, an empty input included.
    static void net2app(const std::string& s, char16_t** out);
    static std::u16string net2app(const std::string& s);
    static std::string addr_ntoa(unsigned long ip);
    static std::u16string uitow10(unsigned n);
    static std::u16string uid_to_huli(unsigned uid);
    // Leading decimal digits; 0xFFFFFFFF for an empty text or a value of 0.
    static unsigned huli_to_id(const std::u16string& s);
    // Two uppercase hex digits per byte while they fit; no terminating zero.
    static int hex2ascii_format(char* out, int outLen, const char* data, int len);
};
