#pragma once
// The stream-manager service's envelope, in both directions: one JSON object
// per packet, UTF-8, {"cmd": n, "data": {...}}, with the command's own
// payload written as JSON text into the string "jsonData" (so it is encoded
// twice), "" when the command has none.
//
// makeRequest numbers requests from one process-wide counter ("1", "2", ...,
// never reset); it is advanced on the SDK main thread only, where every
// request is built.
#include <cstdint>
#include <string>

#include "media/mediora_api.h"
#include "mediakit/jeskel/json_document.h"

struct MEDIORA_API ServiceJsonHeader {
    int cmd = 0;
    int error = 0;
    std::uint32_t sid = 0;
    std::uint32_t uid = 0;
    std::uint32_t appId = 0;
    std::uint32_t version = 0;
    std::uint32_t from = 0;  // 3000 in requests; not read from received texts
    std::uint64_t createTime = 0;
    std::string msgId;
    std::string errMsg;
    std::string pack;  // the whole text: the request sent, or the text received
};

struct MEDIORA_API ServiceJsonResp : ServiceJsonHeader {
    zel::jsonObject jsonData;  // the parsed payload; null without one

    // Fills `out` from a received text; true for a valid envelope. A text
    // that is no JSON object with "cmd" and an object "data" also leaves
    // error -80 and its text in `out`; a "jsonData" that is no JSON text
    // fails and keeps the error read.
    static bool unpack(const std::string& text, ServiceJsonResp& out);
};

inline constexpr std::uint32_t kServiceRequestFrom = 3000;

// A request envelope; `pack` holds its text. The session id, user id and
// application id come from the session manager's parameters now. An empty
// msgId takes the next value of the counter.
MEDIORA_API ServiceJsonHeader makeRequest(int cmd, const zel::jsonObject& payload,
                                          const std::string& msgId);

// The text with the values of "token", "zqliveAppId" and "agoraliveAppId"
// replaced by "***", at any level of string encoding: for log lines only.
MEDIORA_API std::string maskLogText(const std::string& text);
