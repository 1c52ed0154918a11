#pragma once
// The tasks that carry a link's events to the core thread. Each is posted
// without delay and deleted by the runner after its run. Both test the
// registry of live connection ids first: a connection closed after its event
// was queued has nothing left to say (ids are never reused).
#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/task/proto_task.h"
#include "service/linkora_api.h"

class SvcCore;
class SvcLinkBase;
class IProtoPacket;

class LINKORA_API SvcTaskBase : public IProtoTask {
public:
    explicit SvcTaskBase(SvcCore* core) : m_core(core) {}
    void setRepeat(bool repeat) override { m_repeat = repeat; }
    bool isRepeat() override { return m_repeat; }

protected:
    SvcCore* m_core;
    bool m_repeat = false;
    std::string m_name;
};

// One received packet. It owns the packet and gives it back to the core's
// pool when it goes, dispatched or not. Building it runs the packet's trace
// report, on the thread that builds it.
//
// One is made for every received packet, on the network thread, and deleted
// on the core thread: they come from the guarded pool, whose per-thread
// caches hand such objects from one thread to the other in batches.
class LINKORA_API SvcProtoTask : public SvcTaskBase {
public:
    SvcProtoTask(SvcCore* core, IProtoPacket* packet, std::uint16_t svcType);
    ~SvcProtoTask() override;
    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;
    SvcProtoTask(const SvcProtoTask&) = delete;
    SvcProtoTask& operator=(const SvcProtoTask&) = delete;
    void run() override;

private:
    IProtoPacket* m_packet;
    std::uint16_t m_svcType;
};

// A connected (0) or error (1) event of one connection of a link.
class LINKORA_API SvcNetEventTask : public SvcTaskBase {
public:
    SvcNetEventTask(SvcCore* core, SvcLinkBase* link, std::uint32_t kind, std::uint32_t connId)
        : SvcTaskBase(core), m_connId(connId), m_kind(kind), m_link(link) {}
    void run() override;

private:
    std::uint32_t m_connId;
    std::uint32_t m_kind;
    SvcLinkBase* m_link;  // not owned; valid while m_connId is live
};
