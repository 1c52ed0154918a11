/*
 * Names stream-manager command numbers for logs and chooses the service type from a process-wide
 * test flag and marker files beside the module.
 */
#include "media/stream/stream_cmd.h"

#include <atomic>

#include "mediakit/tessim/zelfile.h"

namespace {

// Read and written atomically, so a caller on any thread sees a whole value.
std::atomic<bool> g_testEnv{false};

struct CmdName {
    int cmd;
    const char* name;
};

constexpr CmdName kNames[] = {
    {kCmdLoginRequest, "kCmdLoginRequest"},
    {kCmdLoginResponse, "kCmdLoginResponse"},
    {kCmdLoginBroadcast, "kCmdLoginBroadcast"},
    {kCmdHeartbeatRequest, "kCmdHeartbeatRequest"},
    {kCmdHeartbeatResponse, "kCmdHeartbeatResponse"},
    {kCmdLogoutRequest, "kCmdLogoutRequest"},
    {kCmdLogoutResponse, "kCmdLogoutResponse"},
    {kCmdLogoutBroadcast, "kCmdLogoutBroadcast"},
    {kCmdQueryMyStreamNameRequest, "kCmdQueryMyStreamNameRequest"},
    {kCmdQueryMyStreamNameResponse, "kCmdQueryMyStreamNameResponse"},
    {kCmdQueryHisStreamNameRequest, "kCmdQueryHisStreamNameRequest"},
    {kCmdQueryHisStreamNameResponse, "kCmdQueryHisStreamNameResponse"},
    {kCmdGetTokenRequest, "kCmdGetTokenRequest"},
    {kCmdGetTokenResponse, "kCmdGetTokenResponse"},
    {kCmdNotifyRequest, "kCmdNotifyRequest"},
    {kCmdNotifyResponse, "kCmdNotifyResponse"},
    {kCmdNotifyBroadcast, "kCmdNotifyBroadcast"},
    {kCmdOnlineUserRequest, "kCmdOnlineUserRequest"},
    {kCmdOnlineUserResp, "kCmdOnlineUserResp"},
    {kCmdSwitchBroadcast, "kCmdSwitchBroadcast"},
    {kCmdPingRequest, "kCmdPingRequest"},
    {kCmdPingResponse, "kCmdPingResponse"},
};

}  // namespace

std::string getCmdName(int cmd) {
    // A linear scan of the table; a number not in it, such as 357, gets the fallback text with the
    // number in brackets.
    for (const CmdName& n : kNames)
        if (n.cmd == cmd) return n.name;
    return "unkown streammgr cmd [" + std::to_string(cmd) + "]";
}

// Worked cases: testEnv true with no marker gives kStreamMgrTestServiceType; testEnv false with
// folder/test.60388 present also gives kStreamMgrTestServiceType.
unsigned int serviceTypeFor(bool testEnv, const std::string& folder) {
    // Only the file's existence counts, never its content.
    if (testEnv)
        return zel::ZelFile::isExistA(folder + "/test.10607") ? kStreamMgrServiceType
                                                              : kStreamMgrTestServiceType;
    return zel::ZelFile::isExistA(folder + "/test.60388") ? kStreamMgrTestServiceType
                                                          : kStreamMgrServiceType;
}

unsigned int getServiceType() {
    // Each call queries the module path and the file system again, so a value cached from an
    // earlier call, such as StreamMgr's m_svcType, can differ from a later answer.
    return serviceTypeFor(g_testEnv.load(), zel::ZelFile::getAbsCurrentModulePathA());
}

void setStreamMgrTestEnv(bool test) {
    g_testEnv.store(test);
}

bool streamMgrTestEnv() {
    return g_testEnv.load();
}
