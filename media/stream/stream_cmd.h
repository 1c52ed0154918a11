#pragma once
// The stream-manager service's command numbers, their names in logs, and the
// service type under which the login library carries the service.
#include <cstdint>
#include <string>

#include "media/mediora_api.h"
#include "media/util/mediora_utils.h"

// Every number is (n << 8) | 103 for a small index n; requests go to the
// service, responses and broadcasts come from it.
enum StreamMgrCmd : int {
    kCmdLoginRequest = (1 << 8) | 103,                 // 359
    kCmdLoginResponse = (2 << 8) | 103,                // 615
    kCmdLoginBroadcast = (3 << 8) | 103,               // 871
    kCmdHeartbeatRequest = (4 << 8) | 103,             // 1127
    kCmdHeartbeatResponse = (5 << 8) | 103,            // 1383
    kCmdLogoutRequest = (6 << 8) | 103,                // 1639
    kCmdLogoutResponse = (7 << 8) | 103,               // 1895
    kCmdLogoutBroadcast = (8 << 8) | 103,              // 2151
    kCmdQueryMyStreamNameRequest = (9 << 8) | 103,     // 2407
    kCmdQueryMyStreamNameResponse = (10 << 8) | 103,   // 2663
    kCmdQueryHisStreamNameRequest = (11 << 8) | 103,   // 2919
    kCmdQueryHisStreamNameResponse = (12 << 8) | 103,  // 3175
    kCmdGetTokenRequest = (13 << 8) | 103,             // 3431
    kCmdGetTokenResponse = (14 << 8) | 103,            // 3687
    kCmdNotifyRequest = (15 << 8) | 103,               // 3943
    kCmdNotifyResponse = (16 << 8) | 103,              // 4199
    kCmdNotifyBroadcast = (17 << 8) | 103,             // 4455
    kCmdOnlineUserRequest = (18 << 8) | 103,           // 4711
    kCmdOnlineUserResp = (19 << 8) | 103,              // 4967
    kCmdSwitchBroadcast = (20 << 8) | 103,             // 5223
    kCmdPingRequest = (23 << 8) | 103,                 // 5991
    kCmdPingResponse = (24 << 8) | 103,                // 6247
};

// The command's name, or "unkown streammgr cmd [<number>]".
MEDIORA_API std::string getCmdName(int cmd);

inline constexpr unsigned int kStreamMgrServiceType = 10607;
inline constexpr unsigned int kStreamMgrTestServiceType = 60388;

// The service type, worked out afresh at every call from the test flag and
// the marker files beside the library ("test.60388" switches production to
// the test service, "test.10607" the test environment to production).
MEDIORA_API unsigned int getServiceType();
// The same rule for a given flag and folder.
MEDIORA_API unsigned int serviceTypeFor(bool testEnv, const std::string& folder);
// The library's initialisation hands its test argument over here; off at start.
MEDIORA_API void setStreamMgrTestEnv(bool test);
MEDIORA_API bool streamMgrTestEnv();

// Wall-clock milliseconds since 1970, as the requests and the receive path
// stamp them; a test's ManualClock moves it.
inline std::uint64_t streamNowMs() {
    return MedioraUtils::getCurrentTimeMs();
}
