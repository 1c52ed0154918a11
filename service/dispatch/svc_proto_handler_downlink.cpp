// The dispatcher's downlink, reliable-path and trace-report handlers.
//
// Downlink handlers read their record, check the packet's resource code and
// hand service type and payload to deliverServiceData; most count the
// message and, while a file "debug.proto" sits in the current directory, log
// it. The compressed broadcast decodes its block as the next one of the
// access-point LZ4 stream and dispatches the decoded packet.
//
// The LZ4 stream must see each block once, in order, from one thread, so the
// compressed broadcast's trace report is made where the block is decoded, on
// the core thread: the inner packet goes through resReport before it is
// handled, and only when nothing was decoded does the outer message report
// itself. onPBBroLz4MsgReport, which runs on the network thread, leaves the
// stream alone.
//
// Trace reports run on the thread that builds the packet's task; they read
// the message, post to the statistics reporter's thread and log, and touch
// no other state.
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/log/zellog.h"
#include "protocol/packet/packet_pool.h"
#include "protocol/packet/proto_packet.h"
#include "protocol/task/proto_task.h"
#include "service/core/svc_core.h"
#include "service/core/svc_log.h"
#include "service/core/svc_trace_info.h"
#include "service/core/ul_service_msg.h"
#include "service/dispatch/down_msg_fields.h"
#include "service/dispatch/downlink_records.h"
#include "service/dispatch/svc_proto_handler.h"
#include "service/dispatch/zip_marshal.h"
#include "service/lz4/svc_lz4_decoder.h"
#include "service/reliable/reliable_records.h"
#include "service/reliable/svc_reliable_bro.h"
#include "service/reliable/svc_reliable_unicast.h"
#include "service/reliable/svc_rli_msg.h"
#include "service/report/svc_report.h"
#include "service/report/svc_stat_sink.h"
#include "service/schema/base.pb.h"
#include "service/schema/protobuf_carriage.h"
#include "service/schema/trace_id.h"
#include "service/user/svc_my_info.h"

using namespace protocol::service;

namespace {

constexpr std::uint32_t uri(std::uint32_t n, std::uint32_t m) {
    return (n << 8) | m;
}

using BatchZip = ZipMarshal<PBatchDLMsgBySid, (490u << 8) | 88>;

// Statistics codes of the downlink messages (key: the service type) and of
// the compressed broadcasts (key 0).
constexpr std::uint32_t kStatNone = 0;
constexpr std::uint32_t kStatDownload = 6;
constexpr std::uint32_t kStatBroadcast = 7;
constexpr std::uint32_t kStatLz4Key = 0;
constexpr std::uint32_t kStatLz4In = 24;
constexpr std::uint32_t kStatLz4Out = 25;
constexpr std::uint32_t kStatLz4Failed = 26;

constexpr std::uint32_t kChangeBroCompressModeUri = uri(5016, 6);
constexpr std::uint32_t kUserLogServiceType = 50011;

const char kDebugBroadcast[] = "[debug.proto] recv broadcast msg, service_type/len:";
const char kDebugDownload[] = "[debug.proto] recv download msg, service_type/len:";
const char kDebugDownload2[] = "[debug.proto] recv download msg2, service_type/len:";

// Whether the marker file is in the current directory; only looked for,
// never opened. Once a sweep of the core's tasks: the messages of a burst
// are handled back to back, and each look is a path lookup in the kernel,
// a fifth of a message's handling. Outside a sweep (a direct call) every
// call looks.
bool debugMarkerPresent() {
    thread_local std::uint64_t lookedIn = 0;
    thread_local bool present = false;
    const std::uint64_t sweep = ProtoTaskThread::currentSweep();
    if (sweep == 0 || sweep != lookedIn) {
        present = ::access("debug.proto", F_OK) == 0;
        lookedIn = sweep;
    }
    return present;
}

// After a delivery: the statistics count and, while the marker file exists,
// the debug line.
void countAndDebug(SvcCore* core, std::uint32_t statKey, std::uint32_t statCode,
                   const char* debugText, std::size_t length) {
    if (statCode != kStatNone && core && core->report())
        core->report()->addStat(statKey, statCode, 1);
    if (debugText && debugMarkerPresent())
        svcLog(debugText, statKey, static_cast<unsigned long long>(length));
}

// The decode step of the compressed broadcasts: the block as the next one of
// the access-point stream, decoded in place in the stream's ring and counted,
// then the decoded packet from the pool. Null when the stream is not ready
// or the block does not decode (*decoded false), or when the pool refuses
// the bytes (*decoded true, logged).
IProtoPacket* decodeBroLz4Block(SvcCore* core, const std::string& block, int connId,
                                bool* decoded) {
    *decoded = false;
    ISvcLz4Decoder* stream = svcLz4Context();
    if (!core || !stream || !stream->isReady()) return nullptr;
    const char* out = nullptr;
    const int n = stream->decode(block.data(), static_cast<std::uint32_t>(block.size()), &out);
    if (n <= 0) return nullptr;
    *decoded = true;
    core->report()->addStat(kStatLz4Key, kStatLz4In, static_cast<std::uint32_t>(block.size()));
    core->report()->addStat(kStatLz4Key, kStatLz4Out, static_cast<std::uint32_t>(n));
    IProtoPacket* packet = core->packetPool()->newPacket(out, n, connId);
    if (!packet) svcLog("SvcProtoHandler::handle, newPacket failed.");
    return packet;
}

// One compressed broadcast lost. The first of a statistics period (the
// periodic report clears the table) asks the server to stop compressing.
void onBroLz4Failure(SvcCore* core) {
    if (!core || !core->report()) return;
    SvcReport* report = core->report();
    report->addStat(kStatLz4Key, kStatLz4Failed, 1);
    if (report->stat(kStatLz4Key, kStatLz4Failed) != 1) return;
    const std::uint32_t uid = SvcMyInfo::getInstance()->uid;
    SvcStatSink::getInstance().report("StatisticType=1&Uid=" + std::to_string(uid) + "&TimeStamp=" +
                                      std::to_string(ProtoTime::currentSystemTime()));
    svcLog("onBroLz4Msg, decompress error");
    const std::string id = newTraceId();
    zel::protocol::PBChangeBroCompressMode req;
    req.set_uid(uid);
    req.set_compressmode(0);
    req.set_reason(0);
    req.set_trace_id(id);
    req.set_span_id(id);
    SvcTraceInfo trace;
    trace.isTrace = true;
    trace.traceId = id;
    trace.spanId = id;
    trace.parentId = std::to_string(kChangeBroCompressModeUri);
    trace.action = "SvcProtoHandler_onPBBroLz4Msg";
    trace.flag = true;
    trace.uid = uid;
    core->send2(kChangeBroCompressModeUri, req, trace, kLinkAccessPoint, 1);
}

// What a trace report does with one received message.
struct TraceShape {
    std::uint32_t uri;
    const char* function;   // of the log line
    const char* logPrefix;  // null: no log line
    bool logIsTrace;        // the line ends in " istrace:" and the flag
    bool answerEvent;       // the answer to one of the client's traced requests
    const char* action;
};

// The trace text, given as it is or as what makes it: a downlink message
// that is not traced has its text made for nothing otherwise.
inline const std::string& traceText(const std::string& text) {
    return text;
}
template <class MakeText, class = decltype(std::declval<const MakeText&>()())>
std::string traceText(const MakeText& make) {
    return make();
}

// The answer event, the log line and, when post is set, the trace record:
// a new span of the client whose parent is the server's span.
// The ids are read where they lie and copied only into a post that is made.
template <class Text>
void recvTrace(SvcCore* core, const TraceShape& shape, std::string_view traceId,
               std::string_view parentSpan, bool isTrace, bool post, std::uint32_t result,
               std::string_view originalUri, const Text& text) {
    SvcReport* report = core ? core->report() : nullptr;
    if (shape.answerEvent && report && report->awaitsAnswer(traceId))
        report->postTraceEvent(std::string(traceId), shape.uri);
    // An empty span id when the generator fails.
    char span[36];
    const std::size_t spanLength = newTraceId(span) ? sizeof span : 0;
    if (shape.logPrefix) {
        CZelLogStream line("Protobuf", 1, __FILE__, static_cast<unsigned short>(__LINE__),
                           shape.function);
        line << shape.logPrefix;
        line.appendAnsi(traceId.data(), traceId.size());
        line << " span_id:";
        line.appendAnsi(span, spanLength);
        line << " parent_id:";
        line.appendAnsi(parentSpan.data(), parentSpan.size());
        if (shape.logIsTrace) line << " istrace:" << (isTrace ? "true" : "false");
    }
    if (post && report)
        report->reportTrace(result, std::string(traceId), std::string(span, spanLength),
                            std::string(parentSpan), std::string(originalUri), shape.action,
                            SvcMyInfo::uidSnapshot(), traceText(text));
}

std::string num(std::uint64_t v) {
    return std::to_string(v);
}

// The report of a message whose own URI is its original URI.
template <class M, class Text>
void uriTrace(SvcCore* core, const TraceShape& shape, const M& m, bool isTrace, bool post,
              std::uint32_t result, const Text& text) {
    recvTrace(core, shape, m.trace_id(), m.span_id(), isTrace, post, result, num(shape.uri), text);
}

using ParsedDownMsg = std::unique_ptr<ReceivedMessage<zel::protocol::PBServiceDownMsg>>;

// The fields of a service downlink message: read straight from the packet in
// the plain form (null returned), else parsed by the library, whose message
// is returned to hold what the fields point into. The parse is rare, so its
// holder is allocated; the plain path keeps no room for it.
ParsedDownMsg readDownMsg(const IProtoPacket& packet, DownMsgFields* f) {
    if (readPlainDownMsg(packet, f)) return nullptr;
    auto parsed = std::make_unique<ReceivedMessage<zel::protocol::PBServiceDownMsg>>(packet);
    *f = downMsgFields(**parsed);
    return parsed;
}

// The payload of a downlink message as the text deliverServiceData takes:
// the parsed message's own when there is one, else a copy of the packet's
// bytes in a text the thread keeps, so that a stream of messages allocates
// nothing. A payload copied while the thread's text is in use (a packet
// inside a packet) or a large one gets a text of its own.
class DownPayload {
public:
    DownPayload(const std::string* parsed, std::string_view bytes) {
        if (parsed) {
            text_ = parsed;
            return;
        }
        Slot& s = slot();
        std::string* copy = &own_;
        if (!s.busy && bytes.size() <= kKeptBytes) {
            s.busy = true;
            kept_ = true;
            copy = &s.text;
        }
        copy->assign(bytes);
        text_ = copy;
    }
    ~DownPayload() {
        if (kept_) slot().busy = false;
    }
    DownPayload(const DownPayload&) = delete;
    DownPayload& operator=(const DownPayload&) = delete;
    const std::string& text() const { return *text_; }

private:
    static constexpr std::size_t kKeptBytes = 16384;
    struct Slot {
        std::string text;
        bool busy = false;
    };
    static Slot& slot() {
        thread_local Slot s;
        return s;
    }
    std::string own_;
    const std::string* text_ = nullptr;
    bool kept_ = false;
};

// The compressed broadcast's own report, for when no inner packet was
// decoded.
void reportBroLz4Outer(SvcCore* core, const zel::protocol::PBBroLz4Msg& m) {
    static constexpr TraceShape shape{
        uri(2022, 3), "SvcProtoHandler::onPBBroLz4MsgReport", "recv PBBroLz4Msg trace_id:", true,
        false,        "SvcProtoHandler_onPBBroLz4Msg"};
    recvTrace(core, shape, m.trace_id(), m.span_id(), m.istrace(), m.istrace(), 200,
              m.original_uri(), "innerMsgUri:" + num(m.innermsguri()));
}

}  // namespace

// ---- downlink messages

void SvcProtoHandler::onPDLServiceMsgBySid(IProtoPacket* packet, std::uint16_t linkType) {
    PDLServiceMsgBySid msg;
    packet->unpack(msg);
    if (!codeOk(packet, "SvcProtoHandler::onPDLServiceMsgBySid")) return;
    deliverServiceData(msg.serviceType, msg.data, packet->getConnId(), linkType);
    countAndDebug(m_core, msg.serviceType, kStatBroadcast, kDebugBroadcast, msg.data.size());
}

void SvcProtoHandler::onPDLServiceMsgByUid(IProtoPacket* packet, std::uint16_t linkType) {
    PDLServiceMsgByUid msg;
    packet->unpack(msg);
    if (!codeOk(packet, "SvcProtoHandler::onPDLServiceMsgByUid")) return;
    deliverServiceData(msg.serviceType, msg.data, packet->getConnId(), linkType);
    countAndDebug(m_core, msg.serviceType, kStatDownload, kDebugDownload, msg.data.size());
}

void SvcProtoHandler::onPDLServiceMsgByUid2(IProtoPacket* packet, std::uint16_t linkType) {
    PDLServiceMsgByUid2 msg;
    packet->unpack(msg);
    if (!codeOk(packet, "SvcProtoHandler::onPDLServiceMsgByUid2")) return;
    deliverServiceData(msg.serviceType, msg.data, packet->getConnId(), linkType);
    countAndDebug(m_core, msg.serviceType, kStatDownload, kDebugDownload2, msg.data.size());
}

void SvcProtoHandler::onPDLServiceMsgByUidTL(IProtoPacket* packet, std::uint16_t linkType) {
    PDLServiceMsgByUidTL msg;
    packet->unpack(msg);
    if (!codeOk(packet, "SvcProtoHandler::onPDLServiceMsgByUidTL")) return;
    deliverServiceData(msg.serviceType, msg.data, packet->getConnId(), linkType);
}

void SvcProtoHandler::onPDlUserGroupMsg(IProtoPacket* packet, std::uint16_t linkType) {
    PDlUserGroupMsg msg;
    packet->unpack(msg);
    if (!codeOk(packet, "SvcProtoHandler::onPDlUserGroupMsg")) return;
    // The service type travels as 16 bits; the statistics key keeps the
    // record's full value.
    deliverServiceData(static_cast<std::uint16_t>(msg.serviceType), msg.data, packet->getConnId(),
                       linkType);
    countAndDebug(m_core, msg.serviceType, kStatBroadcast, kDebugBroadcast, msg.data.size());
}

void SvcProtoHandler::onPBatchDLMsgBySid(IProtoPacket* packet, std::uint16_t linkType) {
    PBatchDLMsgBySid msg;
    packet->unpack(msg);
    if (!codeOk(packet, "SvcProtoHandler::onPBatchDLMsgBySid")) return;
    for (const std::string& item : msg.items)
        deliverServiceData(msg.serviceType, item, packet->getConnId(), linkType);
}

void SvcProtoHandler::onPBatchDLMsgBySidZip(IProtoPacket* packet, std::uint16_t linkType) {
    BatchZip msg;
    packet->unpack(msg);
    if (!codeOk(packet, "SvcProtoHandler::onPBatchDLMsgBySidZip")) return;
    for (const std::string& item : msg.items)
        deliverServiceData(msg.serviceType, item, packet->getConnId(), linkType);
}

void SvcProtoHandler::onPBServiceBcMsgBySid(IProtoPacket* packet, std::uint16_t linkType) {
    const ReceivedMessage<zel::protocol::PBServiceBcMsgBySid> body(*packet);
    const zel::protocol::PBServiceBcMsgBySid& msg = *body;  // unparsed: delivered at its defaults
    if (!codeOk(packet, "SvcProtoHandler::onPBServiceBcMsgBySid")) return;
    deliverServiceData(static_cast<std::uint16_t>(msg.appid()), msg.msg(), packet->getConnId(),
                       linkType);
    countAndDebug(m_core, msg.appid(), kStatBroadcast, kDebugBroadcast, msg.msg().size());
}

void SvcProtoHandler::onPBServiceDownMsg(IProtoPacket* packet, std::uint16_t linkType) {
    DownMsgFields f;
    const ParsedDownMsg parsed = readDownMsg(*packet, &f);
    if (!codeOk(packet, "SvcProtoHandler::onPBServiceDownMsg")) return;
    const DownPayload payload(parsed ? &(*parsed)->msg() : nullptr, f.msg);
    deliverServiceData(static_cast<std::uint16_t>(f.appid), payload.text(), packet->getConnId(),
                       linkType);
    countAndDebug(m_core, f.appid, kStatDownload, kDebugDownload2, f.msg.size());
}

void SvcProtoHandler::onPBUserGroupBcMsg(IProtoPacket* packet, std::uint16_t linkType) {
    const ReceivedMessage<zel::protocol::PBUserGroupBcMsg> body(*packet);
    const zel::protocol::PBUserGroupBcMsg& msg = *body;
    ZELLOG("ProtocolSession", 1) << "[sess] SvcProtoHandler::onPBUserGroupBcMsg: Receive svc msg, "
                                    "groupType/groupId/svcType/dataLen "
                                 << msg.usergrouptype() << ", " << msg.usergroupid() << ", "
                                 << msg.servicetype() << ", "
                                 << static_cast<unsigned long long>(msg.msgdata().size());
    if (!codeOk(packet, "SvcProtoHandler::onPBUserGroupBcMsg")) return;
    deliverServiceData(static_cast<std::uint16_t>(msg.servicetype()), msg.msgdata(),
                       packet->getConnId(), linkType);
    countAndDebug(m_core, msg.servicetype(), kStatBroadcast, kDebugBroadcast, msg.msgdata().size());
}

void SvcProtoHandler::onPBBroLz4Msg(IProtoPacket* packet, std::uint16_t linkType) {
    zel::protocol::PBBroLz4Msg msg;
    ProtobufFromPacket(*packet, msg);
    bool decoded = false;
    IProtoPacket* inner = decodeBroLz4Block(m_core, msg.cmpmsg(), packet->getConnId(), &decoded);
    if (!decoded) reportBroLz4Outer(m_core, msg);
    if (!inner) {
        onBroLz4Failure(m_core);
        return;
    }
    resReport(inner, linkType);
    const bool handled = handle(inner, linkType);
    m_core->packetPool()->freePacket(inner);
    if (!handled) onBroLz4Failure(m_core);
}

void SvcProtoHandler::onZQ2BroUserLogReq(IProtoPacket* packet, std::uint16_t) {
    PSS_Zq2BroUserLogService req;
    packet->unpack(req);
    if (!codeOk(packet, "SvcProtoHandler::onZQ2BroUserLogReq")) return;
    const std::string text = "time:" + num(req.time) + " type:" + num(req.type) +
                             " id:" + num(req.id) + " topsid:" + num(req.topsid) +
                             " subsid:" + num(req.subsid) + "seq:" + num(req.seq) +
                             " sender:" + num(req.sender) + " receiver:" + num(req.receiver);
    svcLog("SvcProtoHandler::onZQ2BroUserLogReq, ", text);
    if (!m_core) return;
    // The whole request, header included, goes to the user-log service.
    const SvcMyInfo* me = SvcMyInfo::getInstance();
    PULServiceMsgHash2 ul;
    ul.serviceType = kUserLogServiceType;
    ul.topSid = me->topSid;
    ul.uid = me->uid;
    ul.msg.assign(packet->getData(), static_cast<std::size_t>(packet->getLength()));
    ul.statType = 0;
    ul.subSid = me->subSid;
    ul.suid = me->suid;
    m_core->sendRouted(PULServiceMsgHash2::kUri, ul);
}

// ---- the reliable paths

void SvcProtoHandler::onSvcReliableMsg(IProtoPacket* packet, std::uint16_t) {
    PClientRetrieveReliableMsgAck ack;
    packet->unpack(ack);
    if (!codeOk(packet, "SvcProtoHandler::onSvcReliableMsg")) return;
    if (ack.kind == 0)
        SvcReliableBro::getInstance()->onPClientRetrieveReliableMsgAck(ack, packet->getRes());
    else if (ack.kind == 1)
        SvcReliableUnicast::getInstance()->onPClientRetrieveReliableMsgAck(ack, packet->getRes());
}

void SvcProtoHandler::onReliableBroMsg(IProtoPacket* packet, std::uint16_t) {
    SvcReliableBro::getInstance()->handle(packet);
}

void SvcProtoHandler::onReliableUnicastMsg(IProtoPacket* packet, std::uint16_t) {
    SvcReliableUnicast::getInstance()->handle(packet);
}

void SvcProtoHandler::onRecv_PBReliBroadcastMsg(IProtoPacket* packet, std::uint16_t linkType) {
    if (m_core) m_core->rliMsg()->onRecv_PBReliBroadcastMsg(packet, linkType);
}

void SvcProtoHandler::onRecv_PBReliUnicastMsg(IProtoPacket* packet, std::uint16_t linkType) {
    if (m_core) m_core->rliMsg()->onRecv_PBReliUnicastMsg(packet, linkType);
}

void SvcProtoHandler::onRecv_PBReliRetriveBcMsgRes(IProtoPacket* packet, std::uint16_t linkType) {
    if (m_core) m_core->rliMsg()->onRecv_PBReliRetriveBcMsgRes(packet, linkType);
}

void SvcProtoHandler::onRecv_PBReliRetriveUcMsgRes(IProtoPacket* packet, std::uint16_t linkType) {
    if (m_core) m_core->rliMsg()->onRecv_PBReliRetriveUcMsgRes(packet, linkType);
}

void SvcProtoHandler::onRecv_PBReliGetSeqStateRes(IProtoPacket* packet, std::uint16_t linkType) {
    if (m_core) m_core->rliMsg()->onRecv_PBReliGetSeqStateRes(packet, linkType);
}

// ---- trace reports

void SvcProtoHandler::onPBAPLoginResReport(IProtoPacket* packet, std::uint16_t) {
    zel::protocol::PBAPLoginRes m;
    ProtobufFromPacket(*packet, m);
    static constexpr TraceShape shape{uri(5002, 6),
                                    "SvcProtoHandler::onPBAPLoginResReport",
                                    "REPORT:recv PBAPLoginRes :trace_id:",
                                    false,
                                    true,
                                    "SvcProtoHandler_onPBAPLoginRes"};
    uriTrace(m_core, shape, m, false, true, m.m_urescode(),
             "clientIp:" + num(m.m_uclientip()) + "clientPort:" + num(m.m_uclientport()));
}

void SvcProtoHandler::onPBServiceBcMsgBySidReport(IProtoPacket* packet, std::uint16_t) {
    const ReceivedMessage<zel::protocol::PBServiceBcMsgBySid> body(*packet);
    const zel::protocol::PBServiceBcMsgBySid& m = *body;
    static constexpr TraceShape shape{uri(2023, 3),
                                    "SvcProtoHandler::onPBServiceBcMsgBySidReport",
                                    "recv PBServiceBcMsgBySid trace_id:",
                                    true,
                                    false,
                                    "SvcProtoHandler_onPBServiceBcMsgBySid"};
    uriTrace(m_core, shape, m, m.istrace(), m.istrace(), 200,
             [&] { return "appId:" + num(m.appid()) + "topSid:" + num(m.topsid()); });
}

void SvcProtoHandler::onPBServiceDownMsgReport(IProtoPacket* packet, std::uint16_t) {
    DownMsgFields f;
    const ParsedDownMsg parsed = readDownMsg(*packet, &f);
    static constexpr TraceShape shape{uri(5020, 6),
                                    "SvcProtoHandler::onPBServiceDownMsgReport",
                                    "recv PBServiceDownMsg trace_id:",
                                    true,
                                    true,
                                    "SvcProtoHandler_onPBServiceDownMsg"};
    recvTrace(m_core, shape, f.traceId, f.spanId, f.isTrace, f.isTrace, f.errcode, f.originalUri,
              [&] {
                  return "appId:" + num(f.appid) + "topSid:" + num(f.topsid) +
                         "suid:" + num(f.suid) + "seqId:" + num(f.seqid);
              });
}

void SvcProtoHandler::onPBSubServiceTypesResReport(IProtoPacket* packet, std::uint16_t) {
    zel::protocol::PBSubServiceTypesRes m;
    ProtobufFromPacket(*packet, m);
    static constexpr TraceShape shape{uri(5013, 6),
                                    "SvcProtoHandler::onPBSubServiceTypesResReport",
                                    "recv PBSubServiceTypesRes trace_id:",
                                    false,
                                    true,
                                    "SvcProtoHandler_onPBSubServiceTypesRes"};
    uriTrace(m_core, shape, m, false, true, 200,
             "uid:" + num(m.uid()) + "rescode:" + num(m.rescode()));
}

void SvcProtoHandler::onPBUnsubServiceTypesResReport(IProtoPacket* packet, std::uint16_t) {
    zel::protocol::PBUnsubServiceTypesRes m;
    ProtobufFromPacket(*packet, m);
    static constexpr TraceShape shape{uri(5015, 6),
                                    "SvcProtoHandler::onPBUnsubServiceTypesResReport",
                                    "recv PBUnsubServiceTypesRes trace_id:",
                                    false,
                                    true,
                                    "SvcProtoHandler_onPBUnsubServiceTypesRes"};
    uriTrace(m_core, shape, m, false, true, 200,
             "uid:" + num(m.uid()) + "rescode:" + num(m.rescode()));
}

void SvcProtoHandler::onPBJoinUserGroupResReport(IProtoPacket* packet, std::uint16_t) {
    zel::protocol::PBJoinUserGroupRes m;
    ProtobufFromPacket(*packet, m);
    static constexpr TraceShape shape{uri(5008, 6),
                                    "SvcProtoHandler::onPBJoinUserGroupResReport",
                                    "recv PBJoinUserGroupRes trace_id:",
                                    false,
                                    true,
                                    "SvcProtoHandler_onPBJoinUserGroupRes"};
    uriTrace(m_core, shape, m, false, true, 200,
             "uid:" + num(m.uid()) + "rescode:" + num(m.rescode()));
}

void SvcProtoHandler::onPBLeaveUserGroupResReport(IProtoPacket* packet, std::uint16_t) {
    zel::protocol::PBLeaveUserGroupRes m;
    ProtobufFromPacket(*packet, m);
    static constexpr TraceShape shape{uri(5011, 6),
                                    "SvcProtoHandler::onPBLeaveUserGroupResReport",
                                    "recv PBLeaveUserGroupRes trace_id:",
                                    false,
                                    true,
                                    "SvcProtoHandler_onPBLeaveUserGroupRes"};
    uriTrace(m_core, shape, m, false, true, 200,
             "uid:" + num(m.uid()) + "rescode:" + num(m.rescode()));
}

void SvcProtoHandler::onPBChangeBroCompressModeResReport(IProtoPacket* packet, std::uint16_t) {
    zel::protocol::PBChangeBroCompressModeRes m;
    ProtobufFromPacket(*packet, m);
    static constexpr TraceShape shape{uri(5017, 6),
                                    "SvcProtoHandler::onPBChangeBroCompressModeResReport",
                                    "recv PBChangeBroCompressModeRes trace_id:",
                                    false,
                                    true,
                                    "SvcProtoHandler_onPBChangeBroCompressModeRes"};
    uriTrace(m_core, shape, m, false, true, 200,
             "uid:" + num(m.uid()) + "compressMode:" + num(m.compressmode()) +
                 "reason:" + num(m.reason()));
}

void SvcProtoHandler::onPBBroLz4MsgReport(IProtoPacket*, std::uint16_t) {
    // Made by onPBBroLz4Msg on the core thread, where the block is decoded.
}

void SvcProtoHandler::onPBBroadcastProbeCtrlReport(IProtoPacket* packet, std::uint16_t) {
    zel::protocol::PBBroadcastProbeCtrl m;
    ProtobufFromPacket(*packet, m);
    static constexpr TraceShape shape{uri(5009, 6),
                                    "SvcProtoHandler::onPBBroadcastProbeCtrlReport",
                                    "recv PBBroadcastProbeCtrl trace_id:",
                                    false,
                                    false,
                                    "SvcProtoHandler_onPBBroadcastProbeCtrl"};
    uriTrace(m_core, shape, m, false, true, 200,
             "isToReportBroProbe:" + num(m.istoreportbroprobe() ? 1 : 0) +
                 "broProbeInterval:" + num(m.broprobeinterval()));
}

void SvcProtoHandler::onPBServiceMsgAckReport(IProtoPacket* packet, std::uint16_t) {
    const ReceivedMessage<zel::protocol::PBServiceMsgAck> body(*packet);
    const zel::protocol::PBServiceMsgAck& m = *body;
    static constexpr TraceShape shape{uri(5021, 6), "SvcProtoHandler::onPBServiceMsgAckReport",
                                    nullptr,      false,
                                    true,         "SvcProtoHandler_onPBServiceMsgAck"};
    uriTrace(m_core, shape, m, m.istrace(), m.istrace(), 200, [&] {
        return "appid:" + num(m.appid()) + "uid:" + num(m.uid()) + "suid:" + num(m.suid()) +
               "seqId:" + num(m.seqid());
    });
}

void SvcProtoHandler::onPBUserGroupBcMsgReport(IProtoPacket* packet, std::uint16_t) {
    const ReceivedMessage<zel::protocol::PBUserGroupBcMsg> body(*packet);
    const zel::protocol::PBUserGroupBcMsg& m = *body;
    static constexpr TraceShape shape{uri(2024, 3),
                                    "SvcProtoHandler::onPBUserGroupBcMsgReport",
                                    "recv PBUserGroupBcMsg trace_id:",
                                    true,
                                    false,
                                    "SvcProtoHandler_onPBUserGroupBcMsg"};
    uriTrace(m_core, shape, m, m.istrace(), m.istrace(), 200, [&] {
        return "userGroupType:" + num(m.usergrouptype()) + "userGroupId:" + num(m.usergroupid()) +
               "serviceType:" + num(m.servicetype()) + "seqNum:" + num(m.seqnum()) +
               "serverId:" + num(m.serverid());
    });
}

void SvcProtoHandler::onPBReliBroadcastMsgReport(IProtoPacket* packet, std::uint16_t linkType) {
    zel::protocol::PReliBroadcastMsg m;
    if (m_core)
        m_core->rliMsg()->reportRecvTrace(m, uri(5025, 6), "onPBReliBroadcastMsgReport", packet,
                                          linkType);
}

void SvcProtoHandler::onPBReliUnicastMsgReport(IProtoPacket* packet, std::uint16_t linkType) {
    zel::protocol::PReliUnicastMsg m;
    if (m_core)
        m_core->rliMsg()->reportRecvTrace(m, uri(5024, 6), "onPBReliUnicastMsgReport", packet,
                                          linkType);
}

void SvcProtoHandler::onPBReliRetriveBcMsgResReport(IProtoPacket* packet, std::uint16_t linkType) {
    zel::protocol::PReliRetriveBcMsgRes m;
    if (m_core)
        m_core->rliMsg()->reportRecvTrace(m, uri(7006, 8), "onPBReliRetriveBcMsgResReport", packet,
                                          linkType);
}

void SvcProtoHandler::onPBReliRetriveUcMsgResReport(IProtoPacket* packet, std::uint16_t linkType) {
    zel::protocol::PReliRetriveUcMsgRes m;
    if (m_core)
        m_core->rliMsg()->reportRecvTrace(m, uri(7008, 8), "onPBReliRetriveUcMsgResReport", packet,
                                          linkType);
}

void SvcProtoHandler::onPReliGetSeqStateResReport(IProtoPacket*, std::uint16_t) {
    // The sequence-state answer carries no trace of its own.
}
