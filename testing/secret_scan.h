#pragma once
// Scans what a report path sent for things that must never travel in the
// clear: credentials by name (passwords, tokens, cookies, SMS codes,
// authorisation headers) and any of the given secret values.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace orvtest {

// The first forbidden name or value found in `sent` (names compare without
// case), or "" when there is none.
inline std::string findSecret(const std::string& sent,
                              const std::vector<std::string>& secretValues = {}) {
    static const char* const names[] = {"password", "passwd",  "pwd=",       "token",
                                        "cookie",   "smscode", "sms_code",   "authorization",
                                        "appkey",   "app_key", "credential", "secret"};
    std::string lower(sent.size(), '\0');
    std::transform(sent.begin(), sent.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* n : names)
        if (lower.find(n) != std::string::npos) return n;
    for (const auto& v : secretValues)
        if (!v.empty() && sent.find(v) != std::string::npos) return v;
    return {};
}

}  // namespace orvtest
