// The protocol messages known by number. Generated once from the message
// list; edit rows, not the order: for a repeated URI the row added last wins.
#include "protocol/common/proto_info_mgr.h"

#include <iterator>

namespace {

// One catalog line. uri packs a number × 256 plus a low byte. For example, 831u * 256 + 2 is
// 212738, which as an int key is the value getProtoName and getProtoRoute look up.
struct CatalogRow {
    unsigned uri;
    const char* name;
    // The route getProtoRoute reports for this URI.
    ProtoInfoMgr::Route route;
};

using Route = ProtoInfoMgr::Route;

// Login, ping and uplink messages.
const CatalogRow kFirstBlock[] = {
    {1u * 256 + 8, "PSessionLbs", Route::ROUTE_DEFAULT},
    {831u * 256 + 2, "PLoginSignalProxy2", Route::ROUTE_SIGNAL_PROXY},
    {820u * 256 + 2, "PGetMediaProxyInfo", Route::ROUTE_SIGNAL_PROXY},
    {812u * 256 + 2, "PSignalProxyPing", Route::ROUTE_SIGNAL_PROXY},
    {803u * 256 + 2, "PLoginMediaProxy", Route::ROUTE_MEDIA_PROXY},
    {803u * 256 + 2, "PLoginMediaProxyUdp2", Route::ROUTE_MEDIA_PROXY},
    {816u * 256 + 2, "PMediaProxyCheck", Route::ROUTE_MEDIA_PROXY},
    {814u * 256 + 2, "PMediaProxyPing", Route::ROUTE_MEDIA_PROXY},
    {498u * 256 + 88, "PLoginServiceProxy2", Route::ROUTE_SERVICE_PROXY},
    {500u * 256 + 88, "PLoginServiceProxyTL", Route::ROUTE_SERVICE_PROXY},
    {312u * 256 + 88, "PULServiceMsgHash2", Route::ROUTE_SERVICE_PROXY},
    {502u * 256 + 88, "PULServiceMsgHashTL", Route::ROUTE_SERVICE_PROXY},
    {519u * 256 + 88, "PULServiceMsgHash3", Route::ROUTE_SERVICE_PROXY},
    {117u * 256 + 88, "PServiceProxyPing", Route::ROUTE_SERVICE_PROXY},
};

// Replies, pushes and downlink messages. Every row here has ROUTE_NONE except
// PServiceProxyPingRes, which uses ROUTE_SERVICE_PROXY.
const CatalogRow kSecondBlock[] = {
    {1u * 256 + 2, "PSessionLbsRes", Route::ROUTE_NONE},
    {10u * 256 + 8, "PSessionLbsRes2", Route::ROUTE_NONE},
    {12u * 256 + 8, "PSessionLbsRes3", Route::ROUTE_NONE},
    {16u * 256 + 8, "PSessionLbsRes4", Route::ROUTE_NONE},
    {281u * 256 + 8, "PSessionLbsRes5", Route::ROUTE_NONE},
    {499u * 256 + 88, "PLoginServiceProxyRes2", Route::ROUTE_NONE},
    {163u * 256 + 88, "PServiceClosed", Route::ROUTE_NONE},
    {501u * 256 + 88, "PLoginServiceProxyResTL", Route::ROUTE_NONE},
    {15u * 256 + 8, "PSManagerReply", Route::ROUTE_NONE},
    {118u * 256 + 88, "PServiceProxyPingRes", Route::ROUTE_SERVICE_PROXY},
    {112u * 256 + 88, "PDLServiceMsgBySid", Route::ROUTE_NONE},
    {113u * 256 + 88, "PDLServiceMsgByUid", Route::ROUTE_NONE},
    {313u * 256 + 88, "PDLServiceMsgByUid2", Route::ROUTE_NONE},
    {503u * 256 + 88, "PDLServiceMsgByUidTL", Route::ROUTE_NONE},
    {6u * 256 + 7, "PFindResult", Route::ROUTE_NONE},
    {802u * 256 + 2, "PLoginSignalProxyRes", Route::ROUTE_NONE},
    {312u * 256 + 2, "PSessionRes", Route::ROUTE_NONE},
    {821u * 256 + 2, "POnGetMediaProxyInfo", Route::ROUTE_NONE},
    {804u * 256 + 2, "PLoginMediaProxyRes", Route::ROUTE_NONE},
    {813u * 256 + 2, "PSignalProxyPingRes", Route::ROUTE_NONE},
    {815u * 256 + 2, "PMediaProxyPingRes", Route::ROUTE_NONE},
    {840u * 256 + 2, "PMediaProxyPingRes2", Route::ROUTE_NONE},
    {817u * 256 + 2, "PMediaProxyCheckRes", Route::ROUTE_NONE},
    {116u * 256 + 88, "PLeaveServiceProxy", Route::ROUTE_NONE},
    {800u * 256 + 2, "PSerialPack", Route::ROUTE_NONE},
    {834u * 256 + 2, "PSerialPack2", Route::ROUTE_NONE},
    {12111u * 256 + 2, "PMaixuSerialPack", Route::ROUTE_NONE},
    {58u * 256 + 2, "PDisableQueue", Route::ROUTE_NONE},
    {50u * 256 + 2, "PJoinQueue", Route::ROUTE_NONE},
    {80u * 256 + 2, "PJoinQueueRes", Route::ROUTE_NONE},
    {51u * 256 + 2, "PLeaveQueue", Route::ROUTE_NONE},
    {158u * 256 + 2, "PLeaveQueueBatch", Route::ROUTE_NONE},
    {52u * 256 + 2, "PKickOffQueue", Route::ROUTE_NONE},
    {53u * 256 + 2, "PDoubleTimeQueue", Route::ROUTE_NONE},
    {54u * 256 + 2, "PMuteQueue", Route::ROUTE_NONE},
    {13001u * 256 + 2, "PMoveQueue2", Route::ROUTE_NONE},
    {56u * 256 + 2, "PTurnQueue", Route::ROUTE_NONE},
    {57u * 256 + 2, "PTimeOutQueue", Route::ROUTE_NONE},
    {60u * 256 + 2, "PTuoRenQueue", Route::ROUTE_NONE},
    {70u * 256 + 2, "PKickAllQueue", Route::ROUTE_NONE},
    {13002u * 256 + 2, "PTopQueue2", Route::ROUTE_NONE},
    {101u * 256 + 2, "PMaixuJoin", Route::ROUTE_NONE},
    {13205u * 256 + 2, "PGetChorusListRes", Route::ROUTE_NONE},
    {13201u * 256 + 2, "PInviteChorus", Route::ROUTE_NONE},
    {13202u * 256 + 2, "PInviteChorusRes", Route::ROUTE_NONE},
    {13200u * 256 + 2, "PAddChorus", Route::ROUTE_NONE},
    {13203u * 256 + 2, "PRemoveChorus", Route::ROUTE_NONE},
    {200u * 256 + 2, "PBroadcastVoice2", Route::ROUTE_NONE},
    {38u * 256 + 2, "PChatVoice", Route::ROUTE_NONE},
    {180u * 256 + 2, "PChatQualityVoiceRes", Route::ROUTE_NONE},
    {280u * 256 + 2, "PChatQualityVoiceExRes", Route::ROUTE_NONE},
    {316u * 256 + 2, "PVoiceAckParams", Route::ROUTE_NONE},
    {315u * 256 + 2, "PChatQualityVoiceAck", Route::ROUTE_NONE},
    {36u * 256 + 2, "PChatText", Route::ROUTE_NONE},
    {201u * 256 + 2, "PBroadcastText2", Route::ROUTE_NONE},
    {12064u * 256 + 2, "PBroadcastApplyGuild", Route::ROUTE_NONE},
    {37u * 256 + 2, "POneChatText", Route::ROUTE_NONE},
    {43u * 256 + 2, "POnSessKickOff", Route::ROUTE_NONE},
    {309u * 256 + 2, "POnSessKickOff2", Route::ROUTE_NONE},
    {45u * 256 + 2, "PRingBusy", Route::ROUTE_NONE},
    {46u * 256 + 2, "PSetKeyActive", Route::ROUTE_NONE},
    {68u * 256 + 2, "PSetRoomKeyActive", Route::ROUTE_NONE},
    {99u * 256 + 2, "PPInfoChanged", Route::ROUTE_NONE},
    {47u * 256 + 2, "PNotifySession", Route::ROUTE_NONE},
    {48u * 256 + 2, "PDisableVoice", Route::ROUTE_NONE},
    {49u * 256 + 2, "PDisableText", Route::ROUTE_NONE},
    {171u * 256 + 2, "PCheckChannelPasswdRes", Route::ROUTE_NONE},
    {822u * 256 + 2, "PSessionDirect4", Route::ROUTE_NONE},
    {310u * 256 + 2, "ChannelRefuseType", Route::ROUTE_NONE},
    {66u * 256 + 7, "POnMemberUpdated", Route::ROUTE_NONE},
    {65u * 256 + 7, "POnChanelInfoUpdated", Route::ROUTE_NONE},
    {62u * 256 + 2, "POnSyncManagers", Route::ROUTE_NONE},
    {851u * 256 + 2, "PDenyAccessSession", Route::ROUTE_NONE},
    {900u * 256 + 2, "PCustomMessage", Route::ROUTE_NONE},
    {252u * 256 + 2, "PApplyMediaDoubleRes", Route::ROUTE_NONE},
    {35u * 256 + 88, "PType2ServiceAddr", Route::ROUTE_NONE},
    {112u * 256 + 88, "PDLServiceMsgBySid", Route::ROUTE_NONE},
    {113u * 256 + 88, "PDLServiceMsgByUid", Route::ROUTE_NONE},
    {15022u * 256 + 2, "PSingleUPMessage", Route::ROUTE_NONE},
    {13501u * 256 + 2, "PGetAllMediaProxyInfoRes", Route::ROUTE_NONE},
    {66u * 256 + 2, "PStopVoice", Route::ROUTE_NONE},
    {73u * 256 + 2, "PReSendVoice", Route::ROUTE_NONE},
    {74u * 256 + 2, "PReconnectSess", Route::ROUTE_NONE},
    {84u * 256 + 2, "PNewRolers", Route::ROUTE_NONE},
    {13102u * 256 + 2, "PNewRolers2", Route::ROUTE_NONE},
    {78u * 256 + 7, "PSettleGuildRes2", Route::ROUTE_NONE},
    {151u * 256 + 2, "PSessionBroadcast", Route::ROUTE_NONE},
    {13004u * 256 + 2, "PSessionProxyUpdate3", Route::ROUTE_NONE},
    {837u * 256 + 2, "PForceConnectMediaProxy", Route::ROUTE_NONE},
    {13601u * 256 + 2, "PIAmSpeaking2", Route::ROUTE_NONE},
    {825u * 256 + 2, "POnGetSignalProxyInfo", Route::ROUTE_NONE},
    {830u * 256 + 2, "PDoubleVoice", Route::ROUTE_NONE},
    {836u * 256 + 2, "PForceSingleVoice", Route::ROUTE_NONE},
    {833u * 256 + 2, "PChangeMediaProxy", Route::ROUTE_NONE},
    {838u * 256 + 2, "PSetProxyParameter", Route::ROUTE_NONE},
    {31u * 256 + 88, "PUserMessage4", Route::ROUTE_NONE},
    {4015u * 256 + 2, "PSessionPermission", Route::ROUTE_NONE},
    {4014u * 256 + 2, "PUpdateUserPermission", Route::ROUTE_NONE},
    {2801u * 256 + 2, "PInvite2CmdCommunication", Route::ROUTE_NONE},
    {2802u * 256 + 2, "PNotifyLeaveCmdCommunication", Route::ROUTE_NONE},
    {2803u * 256 + 2, "PEchoInOtherCmdCommunication", Route::ROUTE_NONE},
    {13104u * 256 + 2, "PBroadcastImageUrl", Route::ROUTE_NONE},
    {1003u * 256 + 210, "PAddAppReq", Route::ROUTE_NONE},
    {1005u * 256 + 210, "PDelAppReq", Route::ROUTE_NONE},
    {98u * 256 + 2, "PChangeFolder", Route::ROUTE_NONE},
    {64u * 256 + 2, "PReconnenct", Route::ROUTE_NONE},
    {860u * 256 + 2, "PNotifyVoicePkgNum", Route::ROUTE_NONE},
    {861u * 256 + 2, "PNotifyVoicePkgLoss", Route::ROUTE_NONE},
    {863u * 256 + 2, "PNotifyVoicePkgLoss2", Route::ROUTE_NONE},
    {806u * 256 + 2, "PGetChannelInfoRes", Route::ROUTE_NONE},
    {832u * 256 + 2, "PGetChannelInfoZipRes", Route::ROUTE_NONE},
    {100u * 256 + 2, "PPushSessData", Route::ROUTE_NONE},
    {853u * 256 + 2, "PPushPartnerIDs", Route::ROUTE_NONE},
    {855u * 256 + 2, "PQuerySpecPartnerInfosRes", Route::ROUTE_NONE},
    {90u * 256 + 2, "PPushSessVipInfo", Route::ROUTE_NONE},
    {91u * 256 + 2, "PPushSessMobileUserList", Route::ROUTE_NONE},
    {156u * 256 + 2, "PNotifyUserGaming2", Route::ROUTE_NONE},
    {176u * 256 + 2, "PNotifyUserGaming3", Route::ROUTE_NONE},
    {155u * 256 + 2, "PUserGaming2", Route::ROUTE_NONE},
    {167u * 256 + 2, "PJiedaiInfo", Route::ROUTE_NONE},
    {169u * 256 + 2, "PChannelTextInfo", Route::ROUTE_NONE},
    {313u * 256 + 7, "POnUpdateSessionJifen", Route::ROUTE_NONE},
    {34u * 256 + 2, "POnSubChannelRemove", Route::ROUTE_NONE},
    {33u * 256 + 2, "POnSubChannelAdd", Route::ROUTE_NONE},
    {67u * 256 + 2, "PEnableAllText", Route::ROUTE_NONE},
    {69u * 256 + 2, "PEnableAllVoice", Route::ROUTE_NONE},
    {44u * 256 + 2, "POnTuoren", Route::ROUTE_NONE},
    {77u * 256 + 7, "PSyncSubSessionOrderRes", Route::ROUTE_NONE},
    {166u * 256 + 2, "PClientSetJiedaiRes", Route::ROUTE_NONE},
    {168u * 256 + 2, "PSetChannelText", Route::ROUTE_NONE},
    {159u * 256 + 2, "PP2pPing2", Route::ROUTE_NONE},
    {161u * 256 + 2, "PP2pPing3", Route::ROUTE_NONE},
    {10100u * 256 + 2, "PUserMsg3", Route::ROUTE_NONE},
    {10200u * 256 + 2, "PAppMsgToClient", Route::ROUTE_NONE},
    {2u * 256 + 168, "PLoginVideoServerRes", Route::ROUTE_NONE},
    {6u * 256 + 168, "PRefetchVideoInfo", Route::ROUTE_NONE},
    {8u * 256 + 168, "PSendStreamId", Route::ROUTE_NONE},
    {100u * 256 + 13, "PVideoResendStat", Route::ROUTE_NONE},
    {102u * 256 + 13, "PVideoDownlinkStat", Route::ROUTE_NONE},
    {101u * 256 + 13, "PVideoUplinkStat", Route::ROUTE_NONE},
    {16u * 256 + 168, "PVideoServiceReady", Route::ROUTE_NONE},
    {17u * 256 + 168, "PGetAudioJitter", Route::ROUTE_NONE},
    {10011u * 256 + 2, "PGetVideoProxyInfoRes", Route::ROUTE_NONE},
    {10015u * 256 + 2, "PUpdateVideoConfig", Route::ROUTE_NONE},
    {10016u * 256 + 2, "PNotifyCurrentStream2", Route::ROUTE_NONE},
    {101u * 256 + 168, "PStartServerRecord", Route::ROUTE_NONE},
    {61u * 256 + 168, "PVulgarVideoScreenshotRes", Route::ROUTE_NONE},
    {102u * 256 + 168, "PStopServerRecord", Route::ROUTE_NONE},
    {10502u * 256 + 2, "PStartRecord", Route::ROUTE_NONE},
    {10503u * 256 + 2, "PStopRecord", Route::ROUTE_NONE},
    {14u * 256 + 88, "PUpdateRes", Route::ROUTE_NONE},
    {31u * 256 + 88, "PUserMessage4", Route::ROUTE_NONE},
    {15u * 256 + 88, "PServiceRes", Route::ROUTE_NONE},
};

}  // namespace

ProtoInfoMgr::ProtoInfoMgr() {
    // This block is loaded first so that the first block, loaded after it, overwrites any URI the
    // two share. Within one block, a later row overwrites an earlier one. The shown blocks share
    // no URI.
    for (const CatalogRow& r : kSecondBlock)
        mCatalog[static_cast<int>(r.uri)] = Entry{r.name, r.route};
    for (const CatalogRow& r : kFirstBlock)
        mCatalog[static_cast<int>(r.uri)] = Entry{r.name, r.route};
}

ProtoInfoMgr::~ProtoInfoMgr() = default;

// Returns an empty string for an unknown URI, which is the only way to tell an unknown URI from
// PSessionLbs, since both report ROUTE_DEFAULT.
std::string ProtoInfoMgr::getProtoName(int uri) const {
    const auto it = mCatalog.find(uri);
    return it == mCatalog.end() ? std::string() : std::string(it->second.name);
}

ProtoInfoMgr::Route ProtoInfoMgr::getProtoRoute(int uri) const {
    const auto it = mCatalog.find(uri);
    // An unknown URI falls back to ROUTE_DEFAULT, the same route PSessionLbs has in its row.
    return it == mCatalog.end() ? ROUTE_DEFAULT : it->second.route;
}

std::size_t ProtoInfoMgr::size() const {
    // Counts distinct URIs after overwrites. With the shown tables this is rowCount() minus 4, for
    // the one repeated row in the first block and the three in the second.
    return mCatalog.size();
}

std::size_t ProtoInfoMgr::rowCount() {
    // Counts table rows, repeats included. It reads only the static arrays, so it needs no
    // instance and can be compared with size() to spot repeated URIs.
    return std::size(kFirstBlock) + std::size(kSecondBlock);
}
