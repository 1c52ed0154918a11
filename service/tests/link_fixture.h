#pragma once
// A service core on virtual time over the recording network module: links
// connect, fail and break when the test delivers their events. The
// access-point login is left out (it has its own tests).
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "protocol/link/proto_link_mgr.h"
#include "service/core/svc_core.h"
#include "service/core/svc_random.h"
#include "service/discovery/svc_ap_lbs.h"
#include "service/link/svc_link.h"
#include "service/link/svc_link_mgr.h"
#include "service/login/svc_ap_login.h"
#include "service/tests/log_tap.h"
#include "testing/fake_nerrit.h"
#include "testing/virtual_time.h"

namespace svctest {

inline std::uint32_t ip(const char* dotted) {
    return inet_addr(dotted);
}

inline ServerAddr addr(const char* dotted, std::vector<std::uint16_t> ports,
                       std::uint32_t group = 0) {
    return ServerAddr{group, ip(dotted), {}, std::move(ports)};
}

class LinkFixture : public ::testing::Test {
protected:
    // Virtual time starts at startMs (near 2^32 to cross the tick wrap).
    explicit LinkFixture(std::uint64_t startMs = 1'000'000) : vt(startMs) {}

    void SetUp() override {
        fake_nerrit::rec() = {};
        fake_nerrit::rec().on = true;
        ProtoLinkMgr::release();  // ids start again at 100: no stale registrations
        setSvcRandomSource({});
        SvcApLbs* lbs = SvcApLbs::getInstance();
        lbs->reset();
        lbs->setConfig({});
        lbs->setResolver({});
        core = std::make_unique<SvcCore>(nullptr);
        mgr = core->linkMgr();
        // The links on their own: a connected access-point link logs nobody in.
        SvcApLogin::getInstance()->setCore(nullptr);
    }
    void TearDown() override {
        core.reset();
        setSvcRandomSource({});
        fake_nerrit::rec().on = false;
        ProtoLinkMgr::release();
    }

    // Connections created on the fake network, TCP or UDP, in order.
    static std::vector<std::uint32_t> created(std::int32_t type = Nerrit::CONN_TCP) {
        std::vector<std::uint32_t> ids;
        for (const auto& c : fake_nerrit::rec().created)
            if (c.attr.type == type) ids.push_back(c.id);
        return ids;
    }
    static std::uint16_t remotePort(std::uint32_t id) {
        return static_cast<std::uint16_t>(fake_nerrit::find(id)->attr.remotePort);
    }
    static std::uint32_t remoteAddr(std::uint32_t id) {
        return fake_nerrit::find(id)->attr.remoteAddr;
    }
    // Delivers the event and runs the task it posts.
    void event(std::uint32_t id, std::int32_t type) {
        ASSERT_TRUE(fake_nerrit::deliver(id, type));
        vt.runPending();
    }
    void connected(std::uint32_t id) { event(id, Nerrit::CNetEvent::EV_CONNECTED); }
    // A connected link of the type on one address; its connection id.
    std::uint32_t connectedLink(std::uint16_t type) {
        mgr->openLink(type, 0);
        if (type == 1)
            mgr->getLink(1)->fetchProxyAddr({addr("10.2.0.1", {1})}, {1}, {0}, true);
        else
            mgr->getLink(type)->fetchProxyAddr({addr("10.2.0.2", {2})}, true);
        const std::uint32_t id = created().back();
        connected(id);
        return id;
    }
    void broken(std::uint32_t id) { event(id, Nerrit::CNetEvent::EV_ERROR); }

    orvtest::VirtualTime vt;  // first: everything below sets timers on it
    LogTap log;
    std::unique_ptr<SvcCore> core;
    SvcLinkMgr* mgr = nullptr;
};

}  // namespace svctest
