// The bridge to the host's login daemon: its calls, the address-list query
// and its 5-second retry on virtual time, and the relayed answers.
#include "service/bus/svc_dbus_handler.h"

#include <gtest/gtest.h>

#include <thread>

#include "protocol/common/proto_helper.h"
#include "service/bus/ps_manager_query.h"
#include "service/core/svc_core.h"
#include "service/tests/wire_test_util.h"
#include "testing/fake_login_daemon.h"
#include "testing/log_capture.h"
#include "testing/virtual_time.h"

namespace {

using wiretest::toHex;

// The query as the service manager reads it: header (length 29, URI 3592,
// 200), value 0, Varstr "ServiceProxy3".
const char* const kQueryHex =
    "1d 00 00 00 08 0e 00 00 c8 00 00 00 00 00 0d 00 53 65 72 76 69 63 65 50 72 6f 78 79 33";
// The log line written on each 5-second retry of the address-list query.
const std::u16string kRetryLine =
    u"[linkora] [DBus] 5 seconds pass but still haven't got ip list from smanager, try again!";

// The fake daemon is built before the core, so the bridge finds it when the core is constructed.
struct BridgeFixture : ::testing::Test {
    orvtest::VirtualTime vt;          // first: the timers run on it
    orvtest::FakeLoginDaemon daemon;  // before the core, so the bridge connects to it
    std::unique_ptr<SvcCore> core = std::make_unique<SvcCore>(nullptr);
    SvcDBusHandler* bridge = core->dbusHandler();

    // A whole packet of the URI with a small body.
    static std::string packet(std::uint32_t uri) {
        // The body is the 32-bit value 7, so each packet is 14 bytes.
        struct Body : sox::Marshallable {
            void marshal(sox::Pack& p) const override { p << std::uint32_t{7}; }
            void unmarshal(const sox::Unpack&) override {}
        };
        return ProtoHelper::ProtoToString(uri, Body());
    }
};

TEST_F(BridgeFixture, CallsTheDaemonByItsNamesAndArguments) {
    // The client version passes through from the daemon unchanged, placeholder text included.
    daemon.clientVersion = "${real_product_version_stat}";
    EXPECT_EQ(bridge->getClientVer(), "${real_product_version_stat}");
    EXPECT_EQ(core->getLoginTicket(), "ticket-linkd");
    // The core's ticket call reaches the daemon with the one argument "linkd".
    EXPECT_EQ(daemon.ticketArgs(), std::vector<std::string>{"linkd"});
    orvtest::LogCapture log;
    // Built with length 3 so the trailing zero byte is sent and counted in the logged size.
    bridge->sendToLinkd(std::string("\x01\x02\x00", 3));
    ASSERT_EQ(daemon.sent().size(), 1u);
    EXPECT_EQ(daemon.sent()[0], std::string("\x01\x02\x00", 3));
    EXPECT_EQ(log.count(u"[linkora] [DBus] send msg to linkd, size= 3"), 1u);
    // Off the daemon's thread the bus serves nothing.
    std::string elsewhere = "unset";
    // Called off the daemon's thread, getTicket returns an empty string.
    std::thread([&] { elsewhere = bridge->getTicket(); }).join();
    EXPECT_EQ(elsewhere, "");
}

TEST_F(BridgeFixture, TheQueryRepeatsEveryFiveSecondsUntilTheAddressListComes) {
    orvtest::LogCapture log;
    bridge->fetchProxyList();
    ASSERT_EQ(daemon.sent().size(), 1u);
    // The query goes out at once; its URI 3592 is (14 << 8) | 8.
    EXPECT_EQ(toHex(daemon.sent()[0]), kQueryHex);
    vt.advance(4999);
    EXPECT_EQ(daemon.sent().size(), 1u);
    vt.advance(1);
    EXPECT_EQ(daemon.sent().size(), 2u);
    vt.advance(10000);
    // Retries at 5000, 10000 and 15000 ms make four identical queries and three retry log lines.
    ASSERT_EQ(daemon.sent().size(), 4u);
    EXPECT_EQ(daemon.sent()[3], daemon.sent()[0]);
    EXPECT_EQ(log.count(kRetryLine), 3u);

    // (16 << 8) | 8 is 4104, not the answer's URI.
    daemon.relay(packet((16u << 8) | 8));  // another URI: the retries go on
    vt.advance(5000);
    EXPECT_EQ(daemon.sent().size(), 5u);

    // (15 << 8) | 8 is 3848, the answer; it is logged with its 14-byte size.
    daemon.relay(packet((15u << 8) | 8));
    EXPECT_EQ(log.count(u"[linkora] [DBus] recv addr msg from linkd, uri/size= 3848, 14"), 1u);
    vt.advance(60000);
    EXPECT_EQ(daemon.sent().size(), 5u) << "the answer stopped the retries";
}

TEST_F(BridgeFixture, ASecondFetchRestartsTheFiveSecondPeriod) {
    bridge->fetchProxyList();
    vt.advance(1000);
    // The second query goes out at 1000 ms and moves the next retry to 6000 ms.
    bridge->fetchProxyList();
    EXPECT_EQ(daemon.sent().size(), 2u);
    vt.advance(4999);
    EXPECT_EQ(daemon.sent().size(), 2u);
    vt.advance(1);
    EXPECT_EQ(daemon.sent().size(), 3u) << "5 s after the second query";
}

TEST_F(BridgeFixture, OnlyTheExactSignalNameIsTaken) {
    bridge->fetchProxyList();
    const std::string reply = packet((15u << 8) | 8);
    // Names that only resemble the signal name are ignored. onCall returns an empty string
    // whatever it is given.
    for (const char* method : {"login_linkd_msg_recv_", "login_linkd_msg_rec", "", "x"})
        EXPECT_EQ(bridge->onCall(method, reply), "");
    // Two bytes are fewer than a header needs to name a URI.
    EXPECT_EQ(bridge->onCall("login_linkd_msg_recv", "\x08\x0f"), "") << "too short for a URI";
    vt.advance(5000);
    EXPECT_EQ(daemon.sent().size(), 2u) << "none of them stopped the retries";
    // The exact name with the 3848 reply stops the retries, though onCall still returns an empty
    // string.
    EXPECT_EQ(bridge->onCall("login_linkd_msg_recv", reply), "");
    vt.advance(5000);
    EXPECT_EQ(daemon.sent().size(), 2u);
}

TEST_F(BridgeFixture, ARelayFromTheDaemonsOwnThreadArrivesOnTheCoreThread) {
    bridge->fetchProxyList();
    orvtest::LogCapture log;
    std::thread([&] {
        // A daemon object living on a thread of its own would emit here; the
        // fake emits as the daemon, from this thread.
        daemon.relay(packet((15u << 8) | 8));
    }).join();
    // The relay from the other thread is queued rather than handled on that thread.
    EXPECT_EQ(log.countPrefix(u"[linkora] [DBus] recv addr msg"), 0u) << "not on that thread";
    ASSERT_TRUE(
        vt.runUntil([&] { return log.countPrefix(u"[linkora] [DBus] recv addr msg") == 1; }));
    vt.advance(10000);
    // Once the relayed answer is handled, 10000 ms bring no retry.
    EXPECT_EQ(daemon.sent().size(), 1u);
}

TEST(Bridge, ADaemonThatComesAfterTheCoreIsConnectedAtTheNextFetch) {
    orvtest::VirtualTime vt;
    auto core = std::make_unique<SvcCore>(nullptr);
    orvtest::FakeLoginDaemon daemon;
    // The daemon appears after the core, and this fetch is what connects the bridge to it.
    core->dbusHandler()->fetchProxyList();
    EXPECT_EQ(daemon.sent().size(), 1u);
    orvtest::LogCapture log;
    daemon.relay(BridgeFixture::packet((15u << 8) | 8));
    EXPECT_EQ(log.countPrefix(u"[linkora] [DBus] recv addr msg"), 1u);
    core.reset();
}

TEST(Bridge, QueryRecordRoundTrips) {
    protocol::session::PSManagerQuery q;
    q.value = 9;
    q.serviceName = "ServiceProxy3";
    // Packs the query under its own URI, then reads it back with the same helper.
    const std::string bytes = ProtoHelper::ProtoToString(q.kUri, q);
    protocol::session::PSManagerQuery back;
    ProtoHelper::unpack(bytes.data(), static_cast<int>(bytes.size()), back);
    EXPECT_EQ(back.value, 9u);
    EXPECT_EQ(back.serviceName, "ServiceProxy3");
}

}  // namespace
