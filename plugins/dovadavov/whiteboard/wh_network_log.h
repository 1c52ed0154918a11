#pragma once
// Log statements of the whiteboard client: level 1, source "wh-network",
// function "WHNetWork::" and the member's name.
#include <QString>

#include <cstdint>
#include <string>

#include "base/log/zellog.h"

namespace whnet {

inline constexpr const char* kTag = "ZelWhiteboard";
inline constexpr const char* kTagBreak = "ZelBreakClass";
inline constexpr const char* kTagElk = "ZelElk";
inline constexpr const char* kTagJV = "ZelWhiteboardJV";

inline std::string functionName(const char* member) {
    return std::string("WHNetWork::") + member;
}

inline std::string dec(std::uint64_t v) {
    return std::to_string(v);
}

inline std::string narrow(const QString& s) {
    return s.toStdString();
}

inline QString wide(const std::string& s) {
    return QString::fromStdString(s);
}

// The milliseconds tick of the requests' round trips (timeGetTime).
std::uint64_t timeGetTime();

// The offset of the server's clock to the local wall clock.
void setServerTimeOffset(std::int64_t offset);

}  // namespace whnet

#define WHLOG(tag)                                                         \
    CZelLog((tag), 1, "wh-network", static_cast<unsigned short>(__LINE__), \
            whnet::functionName(__func__).c_str())
