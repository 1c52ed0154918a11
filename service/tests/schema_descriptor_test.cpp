// The schema as registered: file descriptors, message order and every field.
#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <string>
#include <vector>

#include "service/schema/base.pb.h"
#include "service/schema/tracedata.pb.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::FileDescriptorProto;

// Reaches the base schema through PBAPLoginReq, one of its generated messages; any message
// declared in that file would give the same FileDescriptor.
const FileDescriptor* baseFile() {
    return zel::protocol::PBAPLoginReq::descriptor()->file();
}
// The trace schema's descriptor, reached through the only message it declares.
const FileDescriptor* traceFile() {
    return zel::protocol::Tracedata::descriptor()->file();
}

// The field as the schema tables write it: "uint32", "repeated UserGroupIdType",
// "map<uint64, PQueryUserOnlineRes.ApIdList>".
std::string typeText(const FieldDescriptor* f) {
    // Message and map-value types are printed as their full name minus the "zel.protocol." prefix,
    // so a nested type keeps its outer name, as in "PQueryUserOnlineRes.ApIdList". The prefix is
    // cut by length, not searched for. Scalars print protobuf's lowercase type_name, such as
    // "uint64", "bytes" or "bool".
    auto scalar = [](const FieldDescriptor* x) -> std::string {
        if (x->type() == FieldDescriptor::TYPE_MESSAGE) {
            const std::string& full = x->message_type()->full_name();
            return full.substr(std::string("zel.protocol.").size());
        }
        return x->type_name();
    };
    // Map fields are checked before repeated ones. In a descriptor a map field is also a repeated
    // field of a generated entry message, so testing is_repeated first would print it as "repeated
    // ...Entry" instead of "map<...>".
    if (f->is_map()) {
        const Descriptor* e = f->message_type();
        // The entry message holds the map's key and value fields; both go through the same scalar
        // lambda, so a message-typed value such as ApIdList prints with its outer name.
        return "map<" + scalar(e->map_key()) + ", " + scalar(e->map_value()) + ">";
    }
    const std::string t = scalar(f);
    // Repeated scalars and repeated messages share one "repeated " prefix; the packed check in the
    // field test tells the two apart.
    return f->is_repeated() ? "repeated " + t : t;
}

// One expected field: its number, its exact schema name and its type spelled as typeText spells
// it, so rows compare as plain strings.
struct Field {
    int number;
    const char* name;
    const char* type;
};
struct MessageRow {
    const char* message;
    std::vector<Field> fields;
};

// Every message of both files with its fields in number order.
const std::vector<MessageRow>& fieldTable() {
    // Built once, on the first call. There are 104 rows: the 102 top-level messages of the base
    // file in declaration order, the nested ApIdList right after its outer message, and Tracedata
    // last. The order test needs this row order, and the field test needs each row's fields to
    // cover every number the message has. Gaps in the numbers, such as 5 in PBSubServiceTypesRes
    // or 4 in PBServiceBcMsgBySid, are left out on purpose, and the count check turns them into a
    // check that those numbers do not exist.
    static const std::vector<MessageRow> table = {
        {"PApDispatcherReq",
         {{1, "context", "bytes"},
          {2, "appid", "uint32"},
          {3, "uid", "uint64"},
          {4, "seqId", "uint64"},
          {5, "zqfrom", "string"},
          {6, "userIp", "uint32"},
          {7, "payload", "bytes"},
          {8, "oriUri", "uint32"},
          {9, "trace_id", "string"},
          {10, "span_id", "string"},
          {11, "original_uri", "string"},
          {12, "isTrace", "bool"},
          {13, "topSid", "uint32"},
          {14, "subSid", "uint32"},
          {15, "terminalType", "uint32"},
          {16, "suid", "uint64"},
          {17, "key2Exstr", "map<uint32, string>"}}},
        {"PApDispatcherRes",
         {{1, "context", "bytes"},
          {2, "appid", "uint32"},
          {3, "uid", "uint64"},
          {4, "msg", "bytes"},
          {5, "trace_id", "string"},
          {6, "span_id", "string"},
          {7, "oriUri", "uint32"},
          {8, "original_uri", "string"},
          {9, "isTrace", "bool"}}},
        {"PApPingDispatcher", {{1, "context", "bytes"}, {2, "pingTimestamp", "uint64"}}},
        {"PApPingDispatcherRes", {{1, "context", "bytes"}, {2, "pongTimestamp", "uint64"}}},
        {"PApUserLeave",
         {{1, "context", "bytes"},
          {2, "uid", "uint64"},
          {3, "terminalType", "uint32"},
          {4, "trace_id", "string"},
          {5, "span_id", "string"}}},
        {"PRegBroadcasterReq",
         {{1, "appid", "uint32"},
          {2, "regkey", "string"},
          {3, "fromSrvId", "string"},
          {4, "isRestart", "bool"}}},
        {"PRegBroadcasterRes",
         {{1, "isOk", "bool"}, {2, "trace_id", "string"}, {3, "span_id", "string"}}},
        {"PBroadcastReq",
         {{1, "context", "bytes"},
          {2, "fromSrvId", "string"},
          {3, "appid", "uint32"},
          {4, "userGroupType", "uint64"},
          {5, "userGroupId", "uint64"},
          {6, "seqid", "uint64"},
          {7, "payload", "bytes"},
          {8, "fromUid", "uint64"},
          {9, "fromBcId", "string"},
          {10, "topSid", "uint32"},
          {11, "trace_id", "string"},
          {12, "span_id", "string"},
          {13, "original_uri", "string"},
          {14, "isTrace", "bool"}}},
        {"PBroadcastRes",
         {{1, "context", "bytes"},
          {2, "appid", "uint32"},
          {3, "userGroupType", "uint64"},
          {4, "userGroupId", "uint64"},
          {5, "seqid", "uint64"},
          {6, "trace_id", "string"},
          {7, "span_id", "string"},
          {8, "isTrace", "bool"}}},
        {"PPingBroadcasterReq", {{1, "timestamp", "uint32"}}},
        {"PPingBroadcasterRes", {{1, "timestamp", "uint32"}}},
        {"PBroadcastCrossSyncReq",
         {{1, "context", "bytes"},
          {2, "seqId", "uint64"},
          {3, "fromGroupId", "uint64"},
          {4, "bcReq", "PBroadcastReq"},
          {5, "data", "bytes"}}},
        {"PQueryUgOnlineReq",
         {{1, "context", "bytes"},
          {2, "userGroupType", "uint64"},
          {3, "userGroupId", "uint64"},
          {4, "trace_id", "string"},
          {5, "span_id", "string"},
          {6, "isTrace", "bool"}}},
        {"PQueryUgOnlineRes",
         {{1, "context", "bytes"},
          {2, "userGroupType", "uint64"},
          {3, "userGroupId", "uint64"},
          {4, "apSrvId", "repeated string"},
          {5, "trace_id", "string"},
          {6, "span_id", "string"},
          {7, "isTrace", "bool"}}},
        {"PRegUnicasterReq",
         {{1, "appid", "uint32"},
          {2, "regkey", "string"},
          {3, "fromSrvId", "string"},
          {4, "isRestart", "bool"}}},
        {"PRegUnicasterRes",
         {{1, "isOk", "bool"}, {2, "trace_id", "string"}, {3, "span_id", "string"}}},
        {"PPingUnicasterReq", {{1, "timestamp", "uint32"}}},
        {"PPingUnicasterRes", {{1, "timestamp", "uint32"}}},
        {"PUnicastReq",
         {{1, "context", "bytes"},
          {2, "appid", "uint32"},
          {3, "targetUid", "uint64"},
          {4, "fromUid", "uint64"},
          {5, "payload", "bytes"},
          {6, "seqId", "uint64"},
          {7, "fromUcId", "string"},
          {8, "trace_id", "string"},
          {9, "span_id", "string"},
          {10, "original_uri", "string"},
          {11, "isTrace", "bool"}}},
        {"PUnicastRes",
         {{1, "context", "bytes"},
          {2, "appid", "uint32"},
          {3, "targetUid", "uint64"},
          {4, "fromUid", "uint64"},
          {5, "seqId", "uint64"},
          {6, "isTrace", "bool"},
          {7, "trace_id", "string"},
          {8, "span_id", "string"}}},
        {"PUnicastCrossSyncReq",
         {{1, "fromGroupId", "uint64"}, {2, "ucReq", "PUnicastReq"}, {3, "data", "bytes"}}},
        {"PQueryUserOnlineReq",
         {{1, "context", "bytes"},
          {2, "uid", "repeated uint64"},
          {3, "trace_id", "string"},
          {4, "span_id", "string"},
          {5, "isTrace", "bool"}}},
        {"PQueryUserOnlineRes",
         {{1, "context", "bytes"},
          {2, "uid2ap", "map<uint64, PQueryUserOnlineRes.ApIdList>"},
          {3, "trace_id", "string"},
          {4, "span_id", "string"},
          {5, "isTrace", "bool"}}},
        {"PQueryUserOnlineRes.ApIdList", {{1, "srvId", "repeated string"}}},
        {"UserKey", {{1, "uid", "uint64"}, {2, "terminal", "uint64"}, {3, "apId", "string"}}},
        {"UserInfo",
         {{1, "userKey", "UserKey"},
          {2, "apId", "string"},
          {3, "loginTs", "uint64"},
          {4, "userIp", "uint32"},
          {5, "userPort", "int32"},
          {6, "deviceInfo", "string"}}},
        {"PReportUserEvent",
         {{1, "seqId", "uint64"},
          {2, "timestamp", "uint64"},
          {3, "add", "repeated UserInfo"},
          {4, "remove", "repeated UserKey"}}},
        {"PReportUserEventRes", {{1, "seqId", "uint64"}}},
        {"UserGroupInfo",
         {{1, "apId", "string"},
          {2, "loginTs", "uint64"},
          {3, "updateTes", "uint64"},
          {4, "userGroupType", "uint64"},
          {5, "userGroupId", "uint64"}}},
        {"PReportUserGroupEvent",
         {{1, "seqId", "uint64"},
          {2, "timestamp", "uint64"},
          {3, "add", "repeated UserGroupInfo"},
          {4, "remove", "repeated UserGroupInfo"}}},
        {"PReportUserGroupEventRes", {{1, "seqId", "uint64"}}},
        {"PSvcProxy2SvcStatRes",
         {{1, "recvUlMsgCount_accu", "uint64"},
          {2, "totalDlMsgCount_accu", "uint64"},
          {3, "totalUlMsgCount", "uint32"}}},
        {"PDispatcher2SvcPing",
         {{1, "dispatcherId", "string"},
          {2, "dispatcherTs", "uint64"},
          {3, "dispatcherUs", "uint64"}}},
        {"PDispatcher2SvcPingRes",
         {{1, "dispatcherId", "string"},
          {2, "dispatcherTs", "uint64"},
          {3, "dispatcherUs", "uint64"}}},
        {"PLeaveServiceProxy",
         {{1, "uid", "uint32"},
          {2, "sid", "uint32"},
          {3, "suid", "uint64"},
          {4, "subSid", "uint32"},
          {5, "trace_id", "string"},
          {6, "span_id", "string"}}},
        {"PSvcProxy2SvcStat", {{1, "svcProxyId", "uint64"}, {2, "totalUlMsgCount", "uint32"}}},
        {"PBCUnready",
         {{1, "m_uGid", "uint32"}, {2, "m_uServiceId", "uint64"}, {3, "m_uPathId", "uint32"}}},
        {"PBcStatusChange", {{1, "serverId", "uint64"}, {2, "status", "uint32"}}},
        {"PSS_Service2BroLossPkgStatRes",
         {{1, "m_uSrcServiceId", "string"},
          {2, "m_uDesServiceId", "string"},
          {3, "m_uSendCount", "uint64"}}},
        {"PSS_Service2SpPing",
         {{1, "m_uIsp", "uint32"},
          {2, "m_uAppid", "uint32"},
          {3, "m_uSrcServiceId", "string"},
          {4, "m_uSeqId", "uint64"},
          {5, "m_uSendTime", "uint32"},
          {6, "m_uReserved", "uint64"}}},
        {"PStatBatchData",
         {{1, "timeStamp", "uint32"},
          {2, "processType", "uint32"},
          {3, "ispType", "uint32"},
          {4, "groupId", "uint32"},
          {5, "ip", "string"},
          {6, "processId", "uint64"},
          {7, "batchData", "repeated StatValue"}}},
        {"StatValue", {{1, "type", "uint32"}, {2, "value", "uint32"}, {3, "statid", "uint32"}}},
        {"PInnerUlSvcMsgHash",
         {{1, "suid", "uint64"},
          {2, "uid", "uint32"},
          {3, "tid", "uint32"},
          {4, "sid", "uint32"},
          {5, "msg", "bytes"},
          {6, "ext", "map<uint32, string>"},
          {7, "trace_id", "string"},
          {8, "span_id", "string"},
          {9, "original_uri", "string"},
          {10, "isTrace", "bool"}}},
        {"PInnerUserLeaveProxy",
         {{1, "tid", "uint32"},
          {2, "uid", "uint32"},
          {3, "suid", "uint64"},
          {4, "trace_id", "string"},
          {5, "span_id", "string"}}},
        {"PInnerDropUids", {{1, "setUids", "map<uint64, uint32>"}}},
        {"PSS_Svc2ClientACK", {{1, "type", "uint32"}, {2, "context", "bytes"}}},
        {"PInnerUserMsg", {{1, "suid", "uint64"}, {2, "strInnerMsg", "bytes"}}},
        {"PBAPLoginReq", {{1, "m_uAppID", "uint32"},        {2, "m_uUid", "uint64"},
                          {3, "m_bRelogin", "bool"},        {4, "m_strTicket", "bytes"},
                          {5, "m_strCookie", "bytes"},      {6, "m_strContext", "bytes"},
                          {7, "m_strAntiBizName", "bytes"}, {8, "m_strAntiResult", "bytes"},
                          {9, "m_strAppToken", "bytes"},    {10, "m_compressMode", "uint32"},
                          {11, "m_uSdkVersion", "uint32"},  {12, "m_strAccount", "bytes"},
                          {13, "m_strPassword", "bytes"},   {14, "m_uCliType", "uint32"},
                          {15, "m_uCliVer", "uint32"},      {16, "m_uCliLcid", "uint32"},
                          {17, "m_strFrom", "string"},      {18, "m_strCliInfo", "string"},
                          {19, "m_strCliVer", "string"},    {20, "m_uAppKey", "uint64"},
                          {21, "m_uNewTermnial", "uint64"}, {22, "m_strInstance", "bytes"},
                          {23, "trace_id", "string"},       {24, "span_id", "string"}}},
        {"PBAPLoginRes",
         {{1, "m_uResCode", "uint32"},
          {2, "m_strContext", "bytes"},
          {3, "m_uClientIp", "uint32"},
          {4, "m_uClientPort", "uint32"},
          {5, "m_compressMode", "uint32"},
          {6, "trace_id", "string"},
          {7, "span_id", "string"}}},
        {"PBAPLogoutReq",
         {{1, "m_uAppID", "uint32"},
          {2, "m_uRouteNum", "uint32"},
          {3, "trace_id", "string"},
          {4, "span_id", "string"}}},
        {"PBAPLogoutRes",
         {{1, "m_uAppID", "uint32"}, {2, "trace_id", "string"}, {3, "span_id", "string"}}},
        {"PBExchangeKeyReq",
         {{1, "publicKey", "bytes"},
          {2, "e", "bytes"},
          {3, "extentPayload", "bytes"},
          {4, "trace_id", "string"},
          {5, "span_id", "string"}}},
        {"PBExchangeKeyRes",
         {{1, "encSessionKey", "bytes"},
          {2, "extentPayload", "bytes"},
          {3, "trace_id", "string"},
          {4, "span_id", "string"},
          {5, "ResCode", "uint32"}}},
        {"PBJoinUserGroup",
         {{1, "uid", "uint64"},
          {2, "userGroupIdSet", "map<uint64, uint64>"},
          {3, "extraInfo", "bytes"},
          {4, "trace_id", "string"},
          {5, "span_id", "string"},
          {6, "PBUserGroupSet", "repeated UserGroupIdType"}}},
        {"PBJoinUserGroupRes",
         {{1, "uid", "uint64"},
          {2, "userGroupIdSet", "map<uint64, uint64>"},
          {3, "extraInfo", "bytes"},
          {4, "trace_id", "string"},
          {5, "span_id", "string"},
          {6, "ResCode", "uint32"},
          {7, "PBUserGroupSet", "repeated UserGroupIdType"}}},
        {"PBBroadcastProbeCtrl",
         {{1, "isToReportBroProbe", "bool"},
          {2, "broProbeInterval", "uint32"},
          {3, "trace_id", "string"},
          {4, "span_id", "string"}}},
        {"PBLeaveUserGroup",
         {{1, "uid", "uint64"},
          {2, "userGroupIdSet", "map<uint64, uint64>"},
          {3, "extraInfo", "bytes"},
          {4, "trace_id", "string"},
          {5, "span_id", "string"},
          {6, "PBUserGroupSet", "repeated UserGroupIdType"}}},
        {"PBLeaveUserGroupRes",
         {{1, "uid", "uint64"},
          {2, "userGroupIdSet", "map<uint64, uint64>"},
          {3, "extraInfo", "bytes"},
          {4, "trace_id", "string"},
          {5, "span_id", "string"},
          {6, "ResCode", "uint32"},
          {7, "PBUserGroupSet", "repeated UserGroupIdType"}}},
        {"PBSubServiceTypes",
         {{1, "uid", "uint64"},
          {2, "serviceTypeSet", "repeated uint32"},
          {3, "trace_id", "string"},
          {4, "span_id", "string"}}},
        {"PBSubServiceTypesRes",
         {{1, "uid", "uint64"},
          {2, "trace_id", "string"},
          {3, "span_id", "string"},
          {4, "serviceTypeSet", "repeated uint32"},
          {6, "ResCode", "uint32"}}},
        {"PBUnsubServiceTypes",
         {{1, "uid", "uint64"},
          {2, "trace_id", "string"},
          {3, "span_id", "string"},
          {4, "serviceTypeSet", "repeated uint32"}}},
        {"PBUnsubServiceTypesRes",
         {{1, "uid", "uint64"},
          {2, "trace_id", "string"},
          {3, "span_id", "string"},
          {4, "serviceTypeSet", "repeated uint32"},
          {6, "ResCode", "uint32"}}},
        {"PBChangeBroCompressMode",
         {{1, "uid", "uint64"},
          {2, "compressMode", "uint32"},
          {3, "reason", "uint32"},
          {4, "trace_id", "string"},
          {5, "span_id", "string"}}},
        {"PBChangeBroCompressModeRes",
         {{1, "uid", "uint64"},
          {2, "compressMode", "uint32"},
          {3, "reason", "uint32"},
          {4, "trace_id", "string"},
          {5, "span_id", "string"},
          {6, "ResCode", "uint32"}}},
        {"PBCS_APPing", {{1, "m_strContext", "bytes"}}},
        {"PBCS_APPong",
         {{1, "AppID", "uint32"},
          {2, "m_uServerTimeStamp", "uint32"},
          {3, "m_strContext", "bytes"}}},
        {"PULServiceMsgHash2",
         {{1, "appid", "uint32"},
          {2, "uid", "uint32"},
          {3, "topSid", "uint32"},
          {4, "subSid", "uint32"},
          {5, "msg", "bytes"},
          {6, "userIp", "uint32"},
          {7, "terminalType", "uint32"},
          {8, "statType", "uint32"},
          {9, "suid", "uint64"},
          {10, "key2Exstr", "map<uint32, string>"},
          {11, "seqId", "uint64"},
          {12, "trace_id", "string"},
          {13, "span_id", "string"},
          {14, "original_uri", "string"},
          {15, "isTrace", "bool"}}},
        {"PBServiceMsgAck",
         {{1, "appid", "uint32"},
          {2, "uid", "uint32"},
          {3, "msg", "bytes"},
          {4, "suid", "uint64"},
          {5, "seqId", "uint64"},
          {6, "trace_id", "string"},
          {7, "span_id", "string"},
          {8, "isTrace", "bool"}}},
        {"PBServiceDownMsg",
         {{1, "appid", "uint32"},
          {2, "uid", "uint32"},
          {3, "msg", "bytes"},
          {4, "suid", "uint64"},
          {5, "seqId", "uint64"},
          {6, "topSid", "uint32"},
          {7, "key2Exstr", "map<uint32, string>"},
          {8, "errcode", "uint32"},
          {9, "trace_id", "string"},
          {10, "span_id", "string"},
          {11, "original_uri", "string"},
          {12, "isTrace", "bool"}}},
        {"PBAPRouteMsg",
         {{1, "m_strFrom", "string"},
          {2, "m_ururi", "uint32"},
          {3, "m_uResCode", "uint32"},
          {4, "m_strLoad", "bytes"},
          {5, "m_pLoad", "bytes"},
          {6, "m_uAppID", "uint32"},
          {7, "m_uUID", "uint64"},
          {8, "m_uRealUri", "uint32"},
          {9, "m_mapExtentProp", "map<uint32, string>"},
          {10, "trace_id", "string"},
          {11, "span_id", "string"},
          {12, "original_uri", "string"},
          {13, "isTrace", "bool"}}},
        {"PBServiceUpMsg",
         {{1, "uid", "uint32"},
          {2, "suid", "uint64"},
          {3, "serviceType", "uint32"},
          {4, "appid", "uint32"},
          {5, "topSid", "uint32"},
          {6, "subSid", "uint32"},
          {7, "msg", "bytes"},
          {8, "userIp", "uint32"},
          {9, "terminalType", "uint32"},
          {10, "key2Exstr", "map<uint32, string>"},
          {11, "seqId", "uint64"},
          {12, "trace_id", "string"},
          {13, "span_id", "string"},
          {14, "original_uri", "string"},
          {15, "isTrace", "bool"}}},
        {"PBBroLz4Msg",
         {{1, "innerMsgUri", "uint32"},
          {2, "cmpMsg", "bytes"},
          {3, "cmpLen", "uint32"},
          {4, "original_uri", "string"},
          {5, "isTrace", "bool"},
          {6, "trace_id", "string"},
          {7, "span_id", "string"}}},
        {"PBServiceBcMsgBySid",
         {{1, "appid", "uint32"},
          {2, "topsid", "uint32"},
          {3, "msg", "bytes"},
          {5, "key2Exstr", "map<uint32, string>"},
          {6, "trace_id", "string"},
          {7, "span_id", "string"},
          {8, "original_uri", "string"},
          {9, "isTrace", "bool"}}},
        {"PBUserGroupBcMsg",
         {{1, "userGroupType", "uint64"},
          {2, "userGroupId", "uint64"},
          {3, "serviceType", "uint32"},
          {4, "msgData", "bytes"},
          {5, "seqNum", "uint64"},
          {6, "serverId", "uint64"},
          {7, "key2Exstr", "map<uint32, string>"},
          {8, "trace_id", "string"},
          {9, "span_id", "string"},
          {10, "isTrace", "bool"},
          {11, "original_uri", "string"}}},
        {"PGetServerListReq", {{1, "context", "bytes"}}},
        {"PGetServerListRes", {{1, "context", "bytes"}, {2, "serverList", "map<string, bytes>"}}},
        {"PGetAppListReq", {{1, "context", "bytes"}, {2, "appId", "uint32"}}},
        {"PGetAppListRes", {{1, "context", "bytes"}, {2, "appList", "map<string, bytes>"}}},
        {"PKvGetReq", {{1, "context", "bytes"}, {2, "key", "repeated string"}}},
        {"PKvGetRes", {{1, "context", "bytes"}, {2, "kv", "map<string, bytes>"}}},
        {"PKvSetReq", {{1, "context", "bytes"}, {2, "kv", "map<string, bytes>"}}},
        {"PKvSetRes", {{1, "context", "bytes"}, {2, "kv", "map<string, bytes>"}}},
        {"PKvDelReq", {{1, "context", "bytes"}, {2, "key", "repeated string"}}},
        {"PKvDelRes", {{1, "context", "bytes"}, {2, "kv", "map<string, bytes>"}}},
        {"PReliStoreBcMsgReq",
         {{1, "context", "bytes"},
          {2, "fromSrvId", "string"},
          {3, "appid", "uint32"},
          {4, "userGroupType", "uint64"},
          {5, "userGroupId", "uint64"},
          {6, "seqId", "uint64"},
          {7, "msg", "PReliBroadcastMsg"},
          {8, "fromUid", "uint64"},
          {9, "fromBcId", "string"},
          {10, "topSid", "uint32"},
          {11, "trace_id", "string"},
          {12, "span_id", "string"}}},
        {"PReliStoreBcMsgRes",
         {{1, "context", "bytes"},
          {2, "code", "uint32"},
          {3, "currentTs", "uint64"},
          {4, "currentReliSeqId", "uint64"},
          {5, "trace_id", "string"},
          {6, "span_id", "string"}}},
        {"PReliStoreUcMsgReq",
         {{1, "context", "bytes"},
          {2, "appid", "uint32"},
          {3, "targetUid", "uint64"},
          {4, "fromUid", "uint64"},
          {5, "msg", "PReliUnicastMsg"},
          {6, "seqId", "uint64"},
          {7, "fromUcId", "string"},
          {8, "trace_id", "string"},
          {9, "span_id", "string"}}},
        {"PReliStoreUcMsgRes",
         {{1, "context", "bytes"},
          {2, "code", "uint32"},
          {3, "currentTs", "uint64"},
          {4, "currentReliSeqId", "uint64"},
          {5, "trace_id", "string"},
          {6, "span_id", "string"}}},
        {"PReliRetriveBcMsgReq",
         {{1, "context", "bytes"},
          {2, "appid", "uint32"},
          {3, "fromAp", "string"},
          {4, "uid", "uint64"},
          {5, "userGroupType", "uint64"},
          {6, "userGroupId", "uint64"},
          {7, "myRecvLastTs", "uint64"},
          {8, "myRecvLastReliSeqId", "uint64"},
          {9, "queryReliSeqIdStart", "uint64"},
          {10, "queryReliSeqIdEnd", "uint64"},
          {11, "trace_id", "string"},
          {12, "span_id", "string"}}},
        {"PReliBroadcastMsg",
         {{1, "userGroupType", "uint64"},
          {2, "userGroupId", "uint64"},
          {3, "appid", "uint32"},
          {4, "msg", "bytes"},
          {5, "reliSeqId", "uint64"},
          {6, "timestamp", "uint64"},
          {7, "ruri", "string"},
          {8, "key2Exstr", "map<uint32, string>"},
          {9, "trace_id", "string"},
          {10, "span_id", "string"},
          {11, "isTrace", "bool"}}},
        {"PReliRetriveBcMsgRes",
         {{1, "context", "bytes"},
          {2, "appid", "uint32"},
          {3, "fromAp", "string"},
          {4, "uid", "uint64"},
          {5, "msgs", "repeated PReliBroadcastMsg"},
          {6, "trace_id", "string"},
          {7, "span_id", "string"}}},
        {"PReliUnicastMsg",
         {{1, "fromUid", "uint64"},
          {2, "targetUid", "uint64"},
          {3, "appid", "uint32"},
          {4, "msg", "bytes"},
          {5, "reliSeqId", "uint64"},
          {6, "timestamp", "uint64"},
          {7, "ruri", "string"},
          {8, "key2Exstr", "map<uint32, string>"},
          {9, "trace_id", "string"},
          {10, "span_id", "string"},
          {11, "isTrace", "bool"}}},
        {"PReliRetriveUcMsgReq",
         {{1, "context", "bytes"},
          {2, "appid", "uint32"},
          {3, "fromAp", "string"},
          {4, "uid", "uint64"},
          {5, "myRecvLastTs", "uint64"},
          {6, "myRecvLastReliSeqId", "uint64"},
          {7, "queryReliSeqIdStart", "uint64"},
          {8, "queryReliSeqIdEnd", "uint64"},
          {9, "trace_id", "string"},
          {10, "span_id", "string"}}},
        {"PReliRetriveUcMsgRes",
         {{1, "context", "bytes"},
          {2, "appid", "uint32"},
          {3, "fromAp", "string"},
          {4, "uid", "uint64"},
          {5, "msgs", "repeated PReliUnicastMsg"},
          {6, "trace_id", "string"},
          {7, "span_id", "string"}}},
        {"UserGroupIdType", {{1, "userGroupType", "uint64"}, {2, "userGroupId", "uint64"}}},
        {"ReliGroupMsgStatus",
         {{1, "userGroupType", "uint64"},
          {2, "userGroupId", "uint64"},
          {3, "currentTimestamp", "uint64"},
          {4, "currentReliSeqId", "uint64"}}},
        {"ReliUserMsgStatus",
         {{1, "uid", "uint64"},
          {2, "currentTimestamp", "uint64"},
          {3, "currentReliSeqId", "uint64"},
          {4, "appId", "uint32"}}},
        {"PReliGetSeqStateReq",
         {{1, "context", "bytes"},
          {2, "appid", "repeated uint32"},
          {3, "uid", "uint64"},
          {4, "fromAp", "string"},
          {5, "userGroups", "repeated UserGroupIdType"},
          {6, "trace_id", "string"},
          {7, "span_id", "string"}}},
        {"PReliGetSeqStateRes",
         {{1, "context", "bytes"},
          {2, "groupMsgStatus", "repeated ReliGroupMsgStatus"},
          {3, "userMsgStatus", "repeated ReliUserMsgStatus"},
          {4, "uid", "uint64"},
          {5, "fromAp", "string"},
          {6, "trace_id", "string"},
          {7, "span_id", "string"}}},
        {"PReliUnicastReq",
         {{1, "context", "bytes"},
          {2, "appid", "uint32"},
          {3, "targetUid", "uint64"},
          {4, "fromUid", "uint64"},
          {5, "msg", "PReliUnicastMsg"},
          {6, "seqId", "uint64"},
          {7, "fromUcId", "string"},
          {8, "trace_id", "string"},
          {9, "span_id", "string"},
          {10, "isTrace", "bool"}}},
        {"PReliUnicastRes",
         {{1, "context", "bytes"},
          {2, "appid", "uint32"},
          {3, "targetUid", "uint64"},
          {4, "fromUid", "uint64"},
          {5, "seqId", "uint64"},
          {6, "trace_id", "string"},
          {7, "span_id", "string"},
          {8, "isTrace", "bool"}}},
        {"PReliBroadcastReq",
         {{1, "context", "bytes"},
          {2, "fromSrvId", "string"},
          {3, "appid", "uint32"},
          {4, "userGroupType", "uint64"},
          {5, "userGroupId", "uint64"},
          {6, "seqId", "uint64"},
          {7, "msg", "PReliBroadcastMsg"},
          {8, "fromUid", "uint64"},
          {9, "fromBcId", "string"},
          {10, "topSid", "uint32"},
          {11, "trace_id", "string"},
          {12, "span_id", "string"},
          {13, "isTrace", "bool"},
          {14, "original_uri", "string"}}},
        {"PReliBroadcastRes",
         {{1, "context", "bytes"},
          {2, "appid", "uint32"},
          {3, "userGroupType", "uint64"},
          {4, "userGroupId", "uint64"},
          {5, "seqId", "uint64"}}},
        {"Tracedata",
         {{1, "app", "string"},
          {2, "ver", "string"},
          {3, "uid", "uint64"},
          {4, "timestamp", "string"},
          {5, "action", "string"},
          {6, "result", "uint64"},
          {7, "err_msg", "string"},
          {8, "trace_id", "string"},
          {9, "span_id", "string"},
          {10, "parent_id", "string"},
          {11, "message", "string"},
          {12, "json", "string"},
          {13, "usergroup", "string"},
          {14, "original_uri", "string"}}},
    };
    // Returns the function-local static, which lives until program end, so callers may keep the
    // reference.
    return table;
}

}  // namespace

// CopyTo turns each generated FileDescriptor back into its FileDescriptorProto, and ByteSizeLong
// gives that proto's serialized length. Adding, renaming, renumbering or retyping any field or
// message changes one of these two sizes, so a schema edit must update them.
TEST(SchemaDescriptor, SerializedFileDescriptorsHaveTheRegisteredSizes) {
    FileDescriptorProto base, trace;
    // CopyTo leaves out source locations, so the sizes count declarations only, not comments or
    // layout in the schema text.
    baseFile()->CopyTo(&base);
    traceFile()->CopyTo(&trace);
    EXPECT_EQ(base.ByteSizeLong(), 15327u);
    EXPECT_EQ(trace.ByteSizeLong(), 286u);

    // Both files must share the zel.protocol package and proto3 syntax. They also must have no
    // imports, enums, services, extensions or file-level options. typeText's prefix cut depends on
    // the package check.
    for (const FileDescriptorProto* f : {&base, &trace}) {
        // SCOPED_TRACE adds the file name to any failure inside the loop, so the two passes can be
        // told apart.
        SCOPED_TRACE(f->name());
        EXPECT_EQ(f->package(), "zel.protocol");
        EXPECT_EQ(f->syntax(), "proto3");
        EXPECT_EQ(f->dependency_size(), 0);
        EXPECT_EQ(f->enum_type_size(), 0);
        EXPECT_EQ(f->service_size(), 0);
        EXPECT_EQ(f->extension_size(), 0);
        EXPECT_FALSE(f->has_options());
    }
    EXPECT_EQ(base.name(), "base.proto");
    EXPECT_EQ(trace.name(), "tracedata.proto");
}

// Message order counts, not just membership: the i-th message of the base file must be the i-th
// top-level base row of the table.
TEST(SchemaDescriptor, MessagesInDeclarationOrderWithOneNestedTypeAnd22Maps) {
    const FileDescriptor* f = baseFile();
    // Asserting the count first lets the loop below index expected[i] for every message without
    // going out of range.
    ASSERT_EQ(f->message_type_count(), 102);
    ASSERT_EQ(traceFile()->message_type_count(), 1);
    EXPECT_EQ(traceFile()->message_type(0)->name(), "Tracedata");

    std::vector<std::string> expected;
    for (const MessageRow& row : fieldTable()) {
        const std::string name = row.message;
        // Tracedata is skipped because it belongs to the other file, and dotted names are skipped
        // because nested types are not top-level messages of the base file. That leaves exactly
        // the 102 names compared below.
        if (name != "Tracedata" && name.find('.') == std::string::npos) expected.push_back(name);
    }
    ASSERT_EQ(expected.size(), 102u);
    int maps = 0;
    for (int i = 0; i < f->message_type_count(); ++i) {
        // Every top-level message is checked for the same things: its position, its nested types,
        // no oneofs and no message options.
        const Descriptor* m = f->message_type(i);
        EXPECT_EQ(m->name(), expected[i]) << "position " << i;
        // A nested type is either an entry message that protobuf generates for a map field, which
        // has the map_entry option set, or the one declared nested type, ApIdList. Any other
        // nested type fails the else branch.
        for (int k = 0; k < m->nested_type_count(); ++k) {
            const Descriptor* n = m->nested_type(k);
            if (n->options().map_entry()) {
                ++maps;
                // Only the compiler's map-entry marker is set.
                google::protobuf::MessageOptions marker;
                marker.set_map_entry(true);
                // Comparing serialized bytes against an options message holding only map_entry
                // shows that no other option is set on the entry.
                EXPECT_EQ(n->options().SerializeAsString(), marker.SerializeAsString());
            } else {
                EXPECT_EQ(n->full_name(), "zel.protocol.PQueryUserOnlineRes.ApIdList");
            }
        }
        // No message uses a oneof, so every field can be read and set on its own.
        EXPECT_EQ(m->oneof_decl_count(), 0) << m->name();
        // A byte size of zero means no message-level option of any kind is set.
        EXPECT_FALSE(m->options().ByteSizeLong()) << m->name();
    }
    // The 22 entries match the 22 map fields in the table, one entry per map field, all nested
    // directly in top-level messages.
    EXPECT_EQ(maps, 22);
    // Entry types are named after the field.
    EXPECT_NE(DescriptorPool::generated_pool()->FindMessageTypeByName(
                  "zel.protocol.PBAPRouteMsg.MMapExtentPropEntry"),
              nullptr);
    // The entry name is the field name camel-cased with "Entry" added: key2Exstr gives
    // Key2ExstrEntry, and m_mapExtentProp drops its underscore and capitalises the letter after
    // it, giving MMapExtentPropEntry.
    EXPECT_NE(DescriptorPool::generated_pool()->FindMessageTypeByName(
                  "zel.protocol.PApDispatcherReq.Key2ExstrEntry"),
              nullptr);
}

// Checks each table row against the generated descriptor pool, so every message must be linked
// into the test binary and registered under its full name.
TEST(SchemaDescriptor, EveryFieldHasItsNumberNameTypeAndLabel) {
    const DescriptorPool* pool = DescriptorPool::generated_pool();
    // 104 is the 102 top-level messages of the base file, plus ApIdList and Tracedata.
    ASSERT_EQ(fieldTable().size(), 104u);
    for (const MessageRow& row : fieldTable()) {
        SCOPED_TRACE(row.message);
        const Descriptor* m =
            pool->FindMessageTypeByName(std::string("zel.protocol.") + row.message);
        ASSERT_NE(m, nullptr);
        // Equal counts, together with the lookup by number below, mean the message has exactly the
        // listed numbers and no others.
        ASSERT_EQ(m->field_count(), static_cast<int>(row.fields.size()));
        for (const Field& want : row.fields) {
            // The lookup goes by number, not by name, so a field that was renumbered but kept its
            // name still fails here.
            const FieldDescriptor* f = m->FindFieldByNumber(want.number);
            ASSERT_NE(f, nullptr) << "field " << want.number;
            EXPECT_EQ(f->name(), want.name) << "field " << want.number;
            EXPECT_EQ(typeText(f), want.type) << want.name;
            // proto3 allows neither required fields nor explicit defaults, so both checks hold for
            // every field of both files.
            EXPECT_FALSE(f->is_required());
            EXPECT_FALSE(f->has_default_value());
            // proto3 scalars repeated are packed; nothing else is.
            EXPECT_EQ(f->is_packed(), f->is_repeated() && !f->is_map() &&
                                          f->cpp_type() != FieldDescriptor::CPPTYPE_STRING &&
                                          f->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE)
                << want.name;
        }
    }
}

// Counts how many top-level base messages carry each shared field name, matched exactly, so a
// spelling such as traceId would not count. The expected counts are 56 for trace_id and for
// span_id, 13 for original_uri, 24 for isTrace and 39 for context. Adding such a field to a
// message, or dropping it, changes one of them.
TEST(SchemaDescriptor, SharedTraceFieldsOccurWhereTheConventionsSay) {
    const FileDescriptor* f = baseFile();
    // Pairs a field name with the number of base messages expected to carry it.
    struct Count {
        const char* field;
        int messages;
    };
    for (const Count c : {Count{"trace_id", 56}, Count{"span_id", 56}, Count{"original_uri", 13},
                          Count{"isTrace", 24}, Count{"context", 39}}) {
        int n = 0;
        // Only the base file is searched, so Tracedata's own fields, parent_id among them, never
        // add to these counts.
        for (int i = 0; i < f->message_type_count(); ++i)
            if (f->message_type(i)->FindFieldByName(c.field)) ++n;
        EXPECT_EQ(n, c.messages) << c.field;
    }
    // parent_id is carried only in trace records.
    for (int i = 0; i < f->message_type_count(); ++i)
        EXPECT_EQ(f->message_type(i)->FindFieldByName("parent_id"), nullptr);
}

// Reading an unset embedded message from a default instance returns a reference to that message
// type's own default instance. The address comparisons show the four embedded fields are wired to
// the right types.
TEST(SchemaDescriptor, DefaultInstancesLinkEmbeddedMessagesToTheirDefaults) {
    using namespace zel::protocol;
    EXPECT_EQ(&PBroadcastCrossSyncReq::default_instance().bcreq(),
              &PBroadcastReq::default_instance());
    EXPECT_EQ(&UserInfo::default_instance().userkey(), &UserKey::default_instance());
    EXPECT_EQ(&PReliStoreBcMsgReq::default_instance().msg(),
              &PReliBroadcastMsg::default_instance());
    EXPECT_EQ(&PReliUnicastReq::default_instance().msg(), &PReliUnicastMsg::default_instance());
    // With no required fields anywhere in proto3, even an empty default instance reports itself
    // initialized.
    EXPECT_TRUE(PBAPLoginReq::default_instance().IsInitialized());
}
