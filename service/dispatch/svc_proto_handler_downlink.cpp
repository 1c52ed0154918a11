// The dispatcher's downlink, reliable-path and trace-report handlers. Not
// built yet: each is registered in the tables and does nothing.
#include "service/dispatch/svc_proto_handler.h"

void SvcProtoHandler::onPDLServiceMsgBySid(IProtoPacket*, std::uint16_t) {}
void SvcProtoHandler::onPDLServiceMsgByUid(IProtoPacket*, std::uint16_t) {}
void SvcProtoHandler::onPDLServiceMsgByUid2(IProtoPacket*, std::uint16_t) {}
void SvcProtoHandler::onPDLServiceMsgByUidTL(IProtoPacket*, std::uint16_t) {}
void SvcProtoHandler::onPDlUserGroupMsg(IProtoPacket*, std::uint16_t) {}
void SvcProtoHandler::onPBatchDLMsgBySid(IProtoPacket*, std::uint16_t) {}
void SvcProtoHandler::onPBatchDLMsgBySidZip(IProtoPacket*, std::uint16_t) {}
void SvcProtoHandler::onZQ2BroUserLogReq(IProtoPacket*, std::uint16_t) {}
void SvcProtoHandler::onPBServiceBcMsgBySid(IProtoPacket*, std::uint16_t) {}
void SvcProtoHandler::onPBServiceDownMsg(IProtoPacket*, std::uint16_t) {}
void SvcProtoHandler::onPBUserGroupBcMsg(IProtoPacket*, std::uint16_t) {}
void SvcProtoHandler::onPBBroLz4Msg(IProtoPacket*, std::uint16_t) {}
void SvcProtoHandler::onSvcReliableMsg(IProtoPacket*, std::uint16_t) {}
void SvcProtoHandler::onReliableBroMsg(IProtoPacket*, std::uint16_t) {}
void SvcProtoHandler::onReliableUnicastMsg(IProtoPacket*, std::uint16_t) {}
void SvcProtoHandler::onRecv_PBReliBroadcastMsg(IProtoPacket*, std::uint16_t) {}
void SvcProtoHandler::onRecv_PBReliUnicastMsg(IProtoPacket*, std::uint16_t) {}
void SvcProtoHandler::onRecv_PBReliRetriveBcMsgRes(IProtoPacket*, std::uint16_t) {}
void SvcProtoHandler::onRecv_PBReliRetriveUcMsgRes(IProtoPacket*, std::uint16_t) {}
void SvcProtoHandler::onRecv_PBReliGetSeqStateRes(IProtoPacket*, std::uint16_t) {}

void SvcProtoHandler::onPBAPLoginResReport(IProtoPacket*, std::uint16_t) {}
void SvcProtoHandler::onPBServiceBcMsgBySidReport(IProtoPacket*, std::uint16_t) {}
void SvcProtoHandler::onPBServiceDownMsgReport(IProtoPacket*, std::uint16_t) {}
void SvcProtoHandler::onPBSubServiceTypesResReport(IProtoPacket*, std::uint16_t) {}
void SvcProtoHandler::onPBUnsubServiceTypesResReport(IProtoPacket*, std::uint16_t) {}
void SvcProtoHandler::onPBJoinUserGroupResReport(IProtoPacket*, std::uint16_t) {}
void SvcProtoHandler::onPBLeaveUserGroupResReport(IProtoPacket*, std::uint16_t) {}
void SvcProtoHandler::onPBChangeBroCompressModeResReport(IProtoPacket*, std::uint16_t) {}
void SvcProtoHandler::onPBBroLz4MsgReport(IProtoPacket*, std::uint16_t) {}
void SvcProtoHandler::onPBBroadcastProbeCtrlReport(IProtoPacket*, std::uint16_t) {}
void SvcProtoHandler::onPBServiceMsgAckReport(IProtoPacket*, std::uint16_t) {}
void SvcProtoHandler::onPBUserGroupBcMsgReport(IProtoPacket*, std::uint16_t) {}
void SvcProtoHandler::onPBReliBroadcastMsgReport(IProtoPacket*, std::uint16_t) {}
void SvcProtoHandler::onPBReliUnicastMsgReport(IProtoPacket*, std::uint16_t) {}
void SvcProtoHandler::onPBReliRetriveBcMsgResReport(IProtoPacket*, std::uint16_t) {}
void SvcProtoHandler::onPBReliRetriveUcMsgResReport(IProtoPacket*, std::uint16_t) {}
void SvcProtoHandler::onPReliGetSeqStateResReport(IProtoPacket*, std::uint16_t) {}
