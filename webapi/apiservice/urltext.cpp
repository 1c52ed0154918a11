/*
 * Builds URL text for web API requests and inspects it. It percent-encodes argument values and
 * produces a copy of a URL for logging with selected values replaced by "***". It also compares
 * two URLs by scheme, host and port, using a private parser that lowercases the scheme and host
 * and fills in a default port.
 */
#include "webapi/apiservice/urltext.h"

#include <algorithm>
#include <cctype>

namespace Portavo::https {

namespace {

bool unreserved(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

struct Origin {
    std::string scheme, host, port;
};

Origin originOf(const std::string& url) {
    Origin o;
    const std::size_t colon = url.find("://");
    if (colon == std::string::npos) return o;
    o.scheme = url.substr(0, colon);
    std::transform(o.scheme.begin(), o.scheme.end(), o.scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::size_t start = colon + 3;
    const std::size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? end : end - start);
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos) authority.erase(0, at + 1);
    const std::size_t portMark = authority.rfind(':');
    // A colon marks the port only when no ']' follows it, so an IPv6 literal such as "[::1]" keeps
    // its colons in the host.
    if (portMark != std::string::npos && authority.find(']', portMark) == std::string::npos) {
        o.port = authority.substr(portMark + 1);
        authority.erase(portMark);
    }
    o.host = authority;
    std::transform(o.host.begin(), o.host.end(), o.host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (o.port.empty()) o.port = o.scheme == "https" ? "443" : o.scheme == "http" ? "80" : "";
    return o;
}

}  // namespace

std::string urlEncode(const std::string& value) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    // Bytes are tested one at a time, so a multibyte UTF-8 character becomes several escapes; a
    // space becomes "%20".
    for (unsigned char c : value) {
        if (unreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string maskUrl(const std::string& url) {
    static const char* const keys[] = {"password", "verificationCode", "sid", "channel"};
    std::string out = url;
    const std::string bySid = "/by-sid/";
    std::size_t p = out.find(bySid);
    if (p != std::string::npos) {
        const std::size_t start = p + bySid.size();
        const std::size_t end = out.find_first_of("/?#", start);
        out.replace(start, (end == std::string::npos ? out.size() : end) - start, "***");
    }
    const std::size_t query = out.find('?');
    if (query == std::string::npos) return out;
    std::size_t pos = query + 1;
    while (pos <= out.size()) {
        std::size_t end = out.find_first_of("&#", pos);
        if (end == std::string::npos) end = out.size();
        const std::size_t eq = out.find('=', pos);
        if (eq != std::string::npos && eq < end) {
            const std::string key = out.substr(pos, eq - pos);
            // Keys match exactly, with case and percent-encoding included, and every occurrence of
            // a listed key is masked.
            if (std::find(std::begin(keys), std::end(keys), key) != std::end(keys)) {
                out.replace(eq + 1, end - eq - 1, "***");
                // After replacement the value is exactly "***". Example: "sid=abc&x=1" becomes
                // "sid=***&x=1", and end moves onto the '&'.
                end = eq + 4;
            }
        }
        // Stopping at '#' keeps fragment text from being read as query pairs.
        if (end >= out.size() || out[end] == '#') break;
        pos = end + 1;
    }
    return out;
}

bool sameOrigin(const std::string& a, const std::string& b) {
    const Origin x = originOf(a), y = originOf(b);
    // A URL without "://" or without a host never matches, not even itself.
    return !x.scheme.empty() && !x.host.empty() && x.scheme == y.scheme && x.host == y.host &&
           x.port == y.port;
}

}  // namespace Portavo::https
