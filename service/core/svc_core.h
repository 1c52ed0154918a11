#pragma once
// The root of linkora's service stack. The service manager component builds
// exactly one core and destroys it with itself; the core builds and owns
// every long-lived part, keeps the two route flags, takes the link events the
// link manager reports and offers the send paths to the links.
//
// Threads: the thread that builds the core is the core thread. Its task
// runner is the window form on that thread's message loop, so link events,
// packet handlers, timer ticks and the transport's calls all run there, and
// only while that thread pumps its loop. Work that arrives on other threads
// is posted (postTask, which any thread may call); everything else is for
// the core thread only and takes no lock.
#include <cstdint>
#include <memory>
#include <string>

#include <google/protobuf/message.h>

#include "protocol/link/iproto_link.h"
#include "protocol/packet/packet_pool.h"
#include "protocol/sox/marshallable.h"
#include "protocol/task/proto_task.h"
#include "service/core/svc_trace_info.h"
#include "service/core/ul_service_msg.h"
#include "service/linkora_api.h"
#include "service/transport/itranspt.h"

class SvcModImp;
class SvcLinkMgr;
class SvcReport;
class SvcLogin;
class SvcTransport;
class SvcProtoHandler;
class SvcDBusHandler;
class SvcRliMsg;

// Link types as the core dispatches them.
enum SvcLinkType : std::uint16_t {
    kLinkServiceProxy = 1,
    kLinkAccessPoint = 2,
    kLinkApLoadBalancer = 3,
};

class LINKORA_API SvcCore {
public:
    explicit SvcCore(SvcModImp* owner);
    ~SvcCore();
    SvcCore(const SvcCore&) = delete;
    SvcCore& operator=(const SvcCore&) = delete;

    // The service route is up (an access-point or service-proxy login
    // completed since the last break); links ping only while it is set.
    // Aligned, so that the core has its cache lines to itself: the network
    // threads read its parts for every packet, and a neighbour written
    // meanwhile would cost each read a miss.
    alignas(64) bool ready = false;
    // The route: true sends service traffic over the access-point link with
    // the 32-bit uid, false over the service-proxy link with the 64-bit uid.
    bool viaAccessPoint = false;

    // Binds the user record to uid, routes through the access point and has
    // the link manager open the access-point link.
    void login(std::uint32_t uid);
    // Closes every link, drops every queued task and stops every timer of the
    // service stack. The flags keep their values.
    void shutdown();

    void onApReady();
    void onLoginedBC();
    void onLinkConnected(std::uint16_t linkType);
    void onLinkError(std::uint16_t linkType);

    std::string getLoginTicket();
    // Any thread: runs the task on the core thread, as soon as it pumps.
    void postTask(IProtoTask* task);

    // The send paths; synchronous, never failing to the caller (a missing
    // link drops what is sent to it).
    void send2(std::uint32_t uri, const google::protobuf::Message& msg, const SvcTraceInfo& trace,
               std::uint16_t linkType, int flag);
    void sendToLink(std::uint32_t uri, const sox::Marshallable& msg, std::uint16_t linkType);
    void sendRouted(std::uint32_t uri, const sox::Marshallable& msg);
    void sendULServiceMsg(std::uint16_t serviceType, std::uint32_t uri,
                          const sox::Marshallable& msg);
    // The uplink record sendULServiceMsg sends.
    protocol::service::PULServiceMsgHash2 makeULServiceMsg(std::uint16_t serviceType,
                                                           std::uint32_t uri,
                                                           const sox::Marshallable& msg);

    void setProxy(protocol::IProxy* proxy);
    protocol::service::ITranspt* getTranspt();

    SvcModImp* owner() const { return m_owner; }
    SvcLinkMgr* linkMgr() const { return m_linkMgr.get(); }
    SvcReport* report() const { return m_report.get(); }
    SvcLogin* svcLogin() const { return m_login.get(); }
    SvcTransport* transport() const { return m_transport.get(); }
    SvcProtoHandler* protoHandler() const { return m_protoHandler.get(); }
    SvcDBusHandler* dbusHandler() const { return m_dbusHandler.get(); }
    IProtoTaskThread* taskThread() const { return m_taskThread.get(); }
    ProtoPacketPool* packetPool() const { return m_packetPool.get(); }
    SvcRliMsg* rliMsg() const { return m_rliMsg.get(); }

    bool isCoreThread() const { return m_thread.checkSameThread(); }

private:
    SvcModImp* m_owner;
    std::unique_ptr<SvcLinkMgr> m_linkMgr;
    std::unique_ptr<SvcReport> m_report;
    std::unique_ptr<SvcLogin> m_login;
    std::unique_ptr<SvcTransport> m_transport;
    std::unique_ptr<SvcProtoHandler> m_protoHandler;
    std::unique_ptr<SvcDBusHandler> m_dbusHandler;
    std::unique_ptr<ProtoTaskThread> m_taskThread;
    std::unique_ptr<ProtoPacketPool> m_packetPool;
    std::unique_ptr<SvcRliMsg> m_rliMsg;
    ProtoThreadMonitor m_thread;
};
