#pragma once
// A service core on virtual time with a connected access-point link over the
// recording network module, routing through the access point, with service
// type 9 open and a watcher on the transport: what the reliable paths and
// the downlink handlers deliver reaches the watcher, and what they send is
// read back from the link.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "base/datacenter/datacenter.h"
#include "protocol/common/proto_helper.h"
#include "protocol/sox/pack.h"
#include "service/core/ul_service_msg.h"
#include "service/dispatch/downlink_records.h"
#include "service/dispatch/svc_proto_handler.h"
#include "service/link/svc_link_mgr.h"
#include "service/login/svc_ap_login.h"
#include "service/reliable/reliable_records.h"
#include "service/reliable/svc_reliable_bro.h"
#include "service/reliable/svc_reliable_unicast.h"
#include "service/router/ap_router.h"
#include "service/schema/base.pb.h"
#include "service/schema/protobuf_carriage.h"
#include "service/tests/link_fixture.h"
#include "service/tests/report_test_util.h"
#include "service/transport/svc_transport.h"
#include "service/user/svc_my_info.h"

namespace svctest {

class RecordingWatcher : public protocol::service::ITransptWatcher {
public:
    void onReady() override {}
    void onStatus(std::uint16_t, int) override {}
    void onData(std::uint16_t svcType, const std::string& data) override {
        got.emplace_back(svcType, data);
    }
    void onLogout() override {}

    std::vector<std::string> payloads() const {
        std::vector<std::string> out;
        for (const auto& [type, data] : got) out.push_back(data);
        return out;
    }

    std::vector<std::pair<std::uint16_t, std::string>> got;
};

class DeliveryFixture : public LinkFixture {
protected:
    static constexpr std::uint32_t kUid = 1234;
    static constexpr std::uint16_t kType = 9;

    void SetUp() override {
        reporttest::pointReportsAt(reportHost());
        LinkFixture::SetUp();
        SvcReliableUnicast::getInstance()->resetState();
        SvcReliableBro::getInstance()->resetState();
        bindUser();
        core->viaAccessPoint = true;
        mgr->openLink(kLinkAccessPoint, 0);
        mgr->getLink(kLinkAccessPoint)->fetchProxyAddr({addr("10.2.0.2", {2})}, true);
        apConn = created().back();
        connected(apConn);
        // No login answer comes: keep the access-point login from reopening
        // the link.
        SvcApLogin::getInstance()->stop();
        core->transport()->setReady("test", true);
        ASSERT_EQ(core->transport()->openService(kType), 0);
        core->transport()->watch(&watcher);
        vt.runPending();
    }
    void TearDown() override {
        core->transport()->revoke(&watcher);
        SvcReliableUnicast::getInstance()->resetState();
        SvcReliableBro::getInstance()->resetState();
        LinkFixture::TearDown();
        m_fieldSet = nullptr;
        m_db = nullptr;
        Data::dropDatabase(kUid);
    }

    // The host's side of the login: the user's field set in the data center,
    // which the user record reads.
    void bindUser() {
        const std::string path = std::string(std::getenv("TMPDIR")) + "/delivery_uinfo.xml";
        std::ofstream(path) << R"(<tables><fieldset name="tblLoginUInfo">
  <col name="qvUid" type="dword"/><col name="strNick" type="string"/>
  <col name="strPasswd" type="string"/><col name="strSign" type="string"/>
  <col name="strKxb" type="string"/><col name="qvSex" type="dword"/>
  <col name="qvImid" type="dword"/><col name="qvIspType" type="dword"/>
  <col name="qvAreaType" type="dword"/><col name="qvWANIp" type="dword"/>
  <col name="strClientVersion" type="string"/>
  <col name="blobCookie" type="blob"/><col name="blobTicket" type="blob"/>
</fieldset></tables>)";
        m_db = Data::createDatabase(kUid);
        ASSERT_TRUE(m_db);
        const std::u16string wide(path.begin(), path.end());
        ASSERT_NE(m_db->loadDataTemplate(wide.c_str()), 0);
        m_fieldSet = m_db->getFieldSet(Data::internName(u"tblLoginUInfo"));
        ASSERT_TRUE(m_fieldSet);
        m_fieldSet->beginEdit();
        m_fieldSet->setDword(Data::internName(u"qvUid"), kUid);
        m_fieldSet->endEdit();
        SvcMyInfo::getInstance()->init(kUid);
        ASSERT_EQ(SvcMyInfo::uidSnapshot(), kUid);
    }

    // Where metrics and trace uploads go: nowhere (a closed loopback port)
    // unless a test has a server for them.
    virtual std::string reportHost() { return "127.0.0.1:9"; }

    // Moves virtual time on with the access-point link kept alive (a pong
    // before every heartbeat).
    void advance(std::uint64_t ms) {
        zel::protocol::PBCS_APPong pong;
        while (ms > 0) {
            const std::uint64_t step = ms < 5000 ? ms : 5000;
            mgr->onPBPong(pong, kLinkAccessPoint);
            vt.advance(step);
            ms -= step;
        }
    }

    // A framed downlink message of type kType whose payload names n.
    static std::string packetOf(std::uint64_t n) {
        protocol::service::PDLServiceMsgBySid m;
        m.serviceType = kType;
        m.data = text(n);
        return ProtoHelper::ProtoToString(m.kUri, m);
    }
    static std::string text(std::uint64_t n) { return "m" + std::to_string(n); }
    static std::vector<std::string> texts(std::initializer_list<std::uint64_t> ns) {
        std::vector<std::string> out;
        for (std::uint64_t n : ns) out.push_back(text(n));
        return out;
    }

    // The uplink service messages sent on the access-point link, unwrapped.
    std::vector<protocol::service::PULServiceMsgHash2> uplinks() const {
        std::vector<protocol::service::PULServiceMsgHash2> out;
        for (const std::string& s : fake_nerrit::sentOn(apConn)) {
            if (ProtoHelper::getUri(s.data(), static_cast<int>(s.size())) !=
                protocol::PAPRouter::kUri)
                continue;
            protocol::PAPRouter env;
            ProtoHelper::unpack(s.data(), static_cast<int>(s.size()), env);
            if (env.uri != protocol::service::PULServiceMsgHash2::kUri) continue;
            const std::string_view body = env.bodyBytes();
            const sox::Unpack up(body.data(), body.size());
            protocol::service::PULServiceMsgHash2 ul;
            ul.unmarshal(up);
            out.push_back(std::move(ul));
        }
        return out;
    }
    // The retrieve requests among them.
    std::vector<protocol::service::PClientRetrieveReliableMsgReq> retrieves() const {
        std::vector<protocol::service::PClientRetrieveReliableMsgReq> out;
        for (const auto& ul : uplinks()) {
            const int n = static_cast<int>(ul.msg.size());
            if (ProtoHelper::getUri(ul.msg.data(), n) !=
                protocol::service::PClientRetrieveReliableMsgReq::kUri)
                continue;
            EXPECT_EQ(ul.serviceType, 59);
            protocol::service::PClientRetrieveReliableMsgReq req;
            ProtoHelper::unpack(ul.msg.data(), n, req);
            out.push_back(req);
        }
        return out;
    }
    // The protobuf packets of a URI sent on the access-point link.
    template <class M>
    std::vector<M> sentProtobuf(std::uint32_t uri) const {
        std::vector<M> out;
        for (const std::string& s : fake_nerrit::sentOn(apConn)) {
            if (ProtoHelper::getUri(s.data(), static_cast<int>(s.size())) != uri) continue;
            M m;
            EXPECT_TRUE(ProtobufFromPacket(s.data(), s.size(), m));
            out.push_back(std::move(m));
        }
        return out;
    }

    RecordingWatcher watcher;
    std::uint32_t apConn = 0;
    comptr<Data::IDatabase> m_db;
    comptr<Data::IFieldSet> m_fieldSet;
};

}  // namespace svctest
