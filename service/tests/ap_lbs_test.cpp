// Access-point discovery on virtual time over the recording network module:
// the address stages per ISP, TCP and UDP in turn, the hard access points,
// the load balancer's query and answer, and the name lookups.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>

#include "protocol/common/proto_helper.h"
#include "service/discovery/ap_lbs_records.h"
#include "service/tests/link_fixture.h"
#include "service/user/svc_my_info.h"
#include "testing/fake_service.h"
#include "testing/frame_server.h"

namespace {

using protocol::service::PCS_GetAPInfo;
using svctest::ip;
using svctest::LinkFixture;
using Ips = std::set<std::string>;

// Each test starts from a fresh LinkFixture with its virtual clock vt, link manager mgr, core and
// log. It then configures the discovery singleton with fixed backup and hard addresses and a
// resolver that records each name it is asked. Because SvcApLbs is a singleton, a table test calls
// reset() before each case so that one case's stage and attempt count do not carry into the next.
class Discovery : public LinkFixture {
protected:
    void SetUp() override {
        LinkFixture::SetUp();
        lbs = SvcApLbs::getInstance();
        SvcApLbs::Config c;
        c.domain = "aplbs.test";
        c.backupIsp2 = {ip("10.7.2.1"), ip("10.7.2.2")};
        c.backupOther = {ip("10.7.9.1"), ip("10.7.9.2")};
        c.hardAps = {ip("10.8.0.1"), ip("10.8.0.2")};
        lbs->setConfig(c);
        dnsOk = true;
        lbs->setResolver([this](const std::string& name, std::vector<std::uint32_t>& out) {
            lookups.push_back(name);
            if (!dnsOk) return false;
            out = {ip("10.7.0.1"), ip("10.7.0.2")};
            return true;
        });
        // The uid is set here so that the query test can find 5150 in the load balancer's query.
        SvcMyInfo::getInstance()->uid = 5150;
    }
    // Starts discovery and waits for its name lookup.
    void start(std::uint32_t isp) {
        // The ISP type must be in place before start: the table test shows it picks which backup
        // list comes first (isp 2 puts the isp-2 backups ahead, any other value the other ones).
        SvcMyInfo::getInstance()->ispType = isp;
        lbs->start(core.get());
        settle();
    }
    void reconnect() {
        lbs->reconnect();
        settle();
    }
    void settle() {
        // runUntil gives false when the lookup is still running at its limit, and the assertion
        // then fails. Tests read lookups only after this wait, because the resolver writes it on
        // the worker thread.
        ASSERT_TRUE(vt.runUntil([&] { return !lbs->lookingUp(); }));
    }

    static Ips ips(const std::vector<ServerAddr>& servers) {
        // A set of dotted strings, so comparisons ignore the order and any repeats of the server
        // list.
        Ips out;
        for (const auto& s : servers) out.insert(ProtoHelper::IPToString(s.ip));
        return out;
    }
    Ips balancerList() {
        // Link 3 is the balancer link and link 2 the access-point link. When link 3 is closed an
        // empty set comes back, so a comparison with a non-empty list fails instead of
        // dereferencing null.
        SvcLink* link = mgr->getLink(3);
        return link ? ips(link->serverInfo()) : Ips{};
    }
    // The query the balancer got on a connection.
    PCS_GetAPInfo query(std::uint32_t id) {
        // Only the last frame sent on the connection is read. With nothing sent, the EXPECT fails
        // and a default record is returned, whose fields then fail the caller's checks too.
        const std::vector<std::string> sent = fake_nerrit::sentOn(id);
        EXPECT_FALSE(sent.empty());
        PCS_GetAPInfo q;
        if (!sent.empty())
            ProtoHelper::unpack(sent.back().data(), static_cast<int>(sent.back().size()), q);
        return q;
    }
    void answer(std::uint32_t id, const std::string& body, std::uint16_t res = 200) {
        ASSERT_TRUE(
            fake_nerrit::deliverData(id, orvtest::frame(PCS_GetAPInfo::kUri + 256, body, res)));
        vt.runPending();
    }

    SvcApLbs* lbs = nullptr;
    bool dnsOk = true;
    std::vector<std::string> lookups;  // on the worker thread, read once it is done
};

TEST_F(Discovery, TcpAttemptsWalkTheStagesAndUdpAttemptsReuseTheirList) {
    const Ips dns = {"10.7.0.1", "10.7.0.2"};
    const Ips isp2 = {"10.7.2.1", "10.7.2.2"};
    const Ips other = {"10.7.9.1", "10.7.9.2"};
    auto join = [](Ips a, const Ips& b) {
        a.insert(b.begin(), b.end());
        return a;
    };
    // Per case: the balancer's list at TCP attempts 1 to 3, and the list after the fourth. For
    // example, isp 2 with a working name gives the name's addresses, then those plus the isp-2
    // backups twice, then all six. With no name, isp 2 gives the isp-2 backups twice, then those
    // plus the other backups.
    const struct {
        const char* name;
        std::uint32_t isp;
        bool dns;
        std::vector<Ips> tcp;  // the balancer's list at TCP attempts 1 to 3
        Ips last;              // what the fourth one adds before the hard access points
    } cases[] = {
        {"isp 2", 2, true, {dns, join(dns, isp2), join(dns, isp2)}, join(join(dns, isp2), other)},
        {"isp 1", 1, true, {dns, join(dns, other), join(dns, other)}, join(join(dns, other), isp2)},
        {"isp 2, no name", 2, false, {isp2, isp2, join(isp2, other)}, join(isp2, other)},
        {"isp 0, no name", 0, false, {other, other, join(other, isp2)}, join(other, isp2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the reset, the previous case's stage and attempt count would leave the first
        // attempt at the wrong stage or on UDP.
        lbs->reset();
        dnsOk = c.dns;
        start(c.isp);
        // Each pass makes one TCP attempt and then one UDP attempt on the same list. The TCP link
        // has tries and no UDP link; the UDP link has a UDP link and zero TCP tries.
        for (std::size_t k = 0; k < c.tcp.size(); ++k) {
            EXPECT_TRUE(lbs->nextIsTcp());
            EXPECT_EQ(balancerList(), c.tcp[k]) << "TCP attempt " << k + 1;
            EXPECT_GT(mgr->getLink(3)->tryCount(), 0u) << "tries over TCP";
            EXPECT_EQ(mgr->getLink(3)->udpLink(), nullptr);
            reconnect();
            EXPECT_FALSE(lbs->nextIsTcp());
            EXPECT_EQ(balancerList(), c.tcp[k]) << "UDP attempt " << k + 1 << ": the same list";
            EXPECT_NE(mgr->getLink(3)->udpLink(), nullptr);
            EXPECT_EQ(mgr->getLink(3)->tryCount(), 0u);
            reconnect();
        }
        // The fourth TCP attempt: straight to the hard access points.
        EXPECT_EQ(mgr->getLink(3), nullptr);
        SvcLink* ap = mgr->getLink(2);
        ASSERT_NE(ap, nullptr);
        ASSERT_EQ(ap->serverInfo().size(), 2u);
        for (const ServerAddr& s : ap->serverInfo()) {
            EXPECT_EQ(s.groupId, 1024u);
            EXPECT_EQ(s.ports, SvcApLbs::Config::defaultHardApPorts());
        }
        EXPECT_EQ(ips(ap->serverInfo()), (Ips{"10.8.0.1", "10.8.0.2"}));
        // The stage is back at 0, yet servers() already holds the widened list, and the UDP
        // attempt after it uses that list on the balancer link again.
        EXPECT_EQ(lbs->stage(), 0u);
        EXPECT_EQ(ips(lbs->servers()), c.last);
        reconnect();
        EXPECT_EQ(balancerList(), c.last) << "the UDP attempt after it";
        EXPECT_EQ(mgr->getLink(2), nullptr);
    }
}

// The name is looked up only by start: reconnects reuse the kept lists. After reset the next
// attempt is TCP, and the next start looks up the configured domain again.
TEST_F(Discovery, TheFirstAttemptAfterResetIsTcpAndEachStartLooksTheNameUpAgain) {
    start(1);
    EXPECT_EQ(lookups.size(), 1u);
    reconnect();
    reconnect();
    EXPECT_EQ(lookups.size(), 1u) << "the lists are kept";
    lbs->reset();
    EXPECT_TRUE(lbs->nextIsTcp());
    start(1);
    EXPECT_EQ(lookups.size(), 2u);
    EXPECT_EQ(lookups[1], "aplbs.test");
    // With no ports configured, balancer addresses carry the default list, the same one the
    // settings test expects.
    EXPECT_EQ(mgr->getLink(3)->serverInfo().front().ports,
              (std::vector<std::uint16_t>{80, 4002, 5002, 6002, 23}));
}

TEST_F(Discovery, TheQueryCarriesTheUserAndTheAttemptCount) {
    start(1);
    // created().back() is the connection the attempt has just opened; connected() makes the query
    // go out on it.
    std::uint32_t tryId = created().back();
    connected(tryId);
    PCS_GetAPInfo q = query(tryId);
    EXPECT_EQ(q.uid, 5150u);
    // The attempt count is 0 on the first TCP attempt and grows by one per attempt whether it is
    // TCP or UDP: 1 on the UDP one, 2 on the next TCP one.
    EXPECT_EQ(q.apType, 260u);
    EXPECT_EQ(q.tryCount, 0u);
    EXPECT_EQ(q.word2, 0xFFFFFFFFu);
    EXPECT_EQ(remotePort(tryId), 23) << "the last balancer port first";

    reconnect();  // UDP
    const std::uint32_t udpId = created(Nerrit::CONN_UDP).back();
    connected(udpId);
    EXPECT_EQ(query(udpId).tryCount, 1u);
    reconnect();  // TCP
    tryId = created().back();
    connected(tryId);
    EXPECT_EQ(query(tryId).tryCount, 2u);
}

TEST_F(Discovery, AGoodAnswerOpensTheAccessPointLinkWithPort80AheadForTheFirstFour) {
    start(1);
    const std::uint32_t tryId = created().back();
    connected(tryId);
    std::vector<orvtest::FakeLoadBalancer::Ap> aps;
    for (int i = 1; i <= 5; ++i)
        aps.push_back({"10.6.0." + std::to_string(i), static_cast<std::uint32_t>(100 + i), {5000}});
    aps.push_back({"10.6.0.1", 200, {6000}});  // a repeat: left out
    answer(tryId, orvtest::FakeLoadBalancer::answerBody(aps, 260));
    EXPECT_EQ(mgr->getLink(3), nullptr) << "the balancer link is done";
    SvcLink* ap = mgr->getLink(2);
    ASSERT_NE(ap, nullptr);
    const std::vector<ServerAddr>& list = ap->serverInfo();
    ASSERT_EQ(list.size(), 5u);
    // The first four servers get port 80 ahead of their own port 5000; the fifth keeps its single
    // port. The group id is the answer's per-server value, 103 for the third.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(list[i].ports, (std::vector<std::uint16_t>{80, 5000}));
    EXPECT_EQ(list[4].ports, std::vector<std::uint16_t>{5000});
    EXPECT_EQ(list[2].groupId, 103u);
    EXPECT_EQ(remoteAddr(created().back()), ip("10.6.0.1")) << "its first try";
    EXPECT_EQ(remotePort(created().back()), 5000);
    // The answer stopped discovery's own wait: only the access-point link's
    // tries run now.
    const std::uint32_t tries = lbs->tryCount();
    vt.advance(5000);
    EXPECT_EQ(lbs->tryCount(), tries);
    EXPECT_NE(mgr->getLink(2), nullptr);
}

TEST_F(Discovery, BadAnswersLeadToTheNextAttempt) {
    const struct {
        const char* name;
        std::vector<orvtest::FakeLoadBalancer::Ap> aps;
        std::optional<std::uint32_t> apType;
        std::uint16_t res;
        const char* line;
        // waitMs 0 means the next attempt starts inside answer(); only the 500 result waits 5000
        // ms first. In either case it is a UDP attempt, because it follows the first TCP attempt.
        std::uint32_t waitMs;  // before the next attempt
    } cases[] = {
        {"no access point", {}, 260, 200, "SvcType/Ap Num 2, 0", 0},
        {"wrong type", {{"10.6.0.1", 1, {1}}}, 261, 200, "Error AP List,AP Type 261", 0},
        {"type missing", {{"10.6.0.1", 1, {1}}}, std::nullopt, 200, "Error AP List,AP Type 0", 0},
        {"resource code 500",
         {{"10.6.0.1", 1, {1}}},
         260,
         500,
         "[linkora] Error, Func= SvcApLbs::onGetApInfoRes resCode= 500",
         5000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lbs->reset();
        log.clear();
        start(1);
        const std::uint32_t tryId = created().back();
        connected(tryId);
        answer(tryId, orvtest::FakeLoadBalancer::answerBody(c.aps, c.apType), c.res);
        EXPECT_TRUE(log.has(c.line));
        EXPECT_EQ(mgr->getLink(2), nullptr);
        // Example: for the no-access-point case the count is already 1 here; for code 500 it stays
        // 0 until the 5000 ms pass.
        EXPECT_EQ(lbs->tryCount(), c.waitMs ? 0u : 1u);
        vt.advance(c.waitMs);
        EXPECT_EQ(lbs->tryCount(), 1u);
        EXPECT_FALSE(lbs->nextIsTcp());
    }
}

TEST_F(Discovery, UdpAttemptsTryEachAddressFiveSecondsThenGiveWay) {
    // With the lookup failing and isp 1, the UDP attempt's list is the two other-ISP backups.
    dnsOk = false;
    start(1);
    reconnect();  // UDP over the two backups
    ASSERT_EQ(created(Nerrit::CONN_UDP).size(), 1u);
    // Each UDP connection is one address on one port, given 5000 ms. After the first 5000 ms a
    // second connection exists and the attempt count is unchanged.
    vt.advance(5000);
    EXPECT_EQ(lbs->tryCount(), 1u) << "the next port";
    std::size_t udp = created(Nerrit::CONN_UDP).size();
    EXPECT_EQ(udp, 2u);
    // Five ports on each of two addresses, then the attempt is over.
    vt.advance(8 * 5000);
    EXPECT_EQ(created(Nerrit::CONN_UDP).size(), 10u);
    EXPECT_EQ(lbs->tryCount(), 1u);
    vt.advance(5000);
    EXPECT_EQ(lbs->tryCount(), 2u);
    EXPECT_TRUE(lbs->nextIsTcp());
}

TEST_F(Discovery, ASlowNameLookupEndsWithTheBackups) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    // Atomic because the resolver sets it on the worker thread while the test thread polls it.
    std::atomic<bool> answered{false};
    // The resolver blocks on the condition variable until the test releases it, so the lookup
    // outlives discovery's wait.
    lbs->setResolver([&](const std::string&, std::vector<std::uint32_t>& out) {
        std::unique_lock<std::mutex> lk(m);
        cv.wait(lk, [&] { return release; });
        out = {ip("10.7.0.1")};
        answered = true;
        return true;
    });
    SvcMyInfo::getInstance()->ispType = 2;
    lbs->start(core.get());
    EXPECT_TRUE(lbs->lookingUp());
    EXPECT_EQ(mgr->getLink(3), nullptr) << "nothing to try yet";
    // Discovery's wait for the name ends at exactly 5000 ms of virtual time: still looking at
    // 4999, done at 5000. It then uses the isp-2 backups, since the ISP type is 2.
    vt.advance(4999);
    EXPECT_TRUE(lbs->lookingUp());
    vt.advance(1);
    EXPECT_FALSE(lbs->lookingUp());
    EXPECT_EQ(balancerList(), (Ips{"10.7.2.1", "10.7.2.2"}));
    {
        std::lock_guard<std::mutex> lk(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(vt.runUntil([&] { return answered.load(); }));
    // The predicate never ends this wait early, so any work the late answer queued gets up to 50
    // ms to run before the list is checked.
    vt.runUntil([] { return false; }, std::chrono::milliseconds(50));  // room for a late answer
    EXPECT_EQ(balancerList(), (Ips{"10.7.2.1", "10.7.2.2"})) << "the late answer is dropped";
}

TEST_F(Discovery, HardAccessPointsByNameWhenOneIsConfigured) {
    SvcApLbs::Config c = lbs->config();
    c.hardApDomain = "hard.test";
    lbs->setConfig(c);
    start(1);
    // Six reconnects after start reach the fourth TCP attempt (UDP 1, TCP 2, UDP 2, TCP 3, UDP 3,
    // TCP 4), the one that switches to the hard access points.
    for (int i = 0; i < 6; ++i) reconnect();
    SvcLink* ap = mgr->getLink(2);
    ASSERT_NE(ap, nullptr);
    EXPECT_EQ(ips(ap->serverInfo()), (Ips{"10.7.0.1", "10.7.0.2"})) << "what the name gave";
    EXPECT_EQ(lookups.back(), "hard.test");

    lbs->reset();
    start(1);
    // dnsOk is turned off after start, so the balancer's name still resolved and only the
    // hard-access-point name fails.
    dnsOk = false;
    for (int i = 0; i < 6; ++i) reconnect();
    ASSERT_NE(mgr->getLink(2), nullptr);
    EXPECT_EQ(ips(mgr->getLink(2)->serverInfo()), (Ips{"10.8.0.1", "10.8.0.2"}))
        << "the configured ones when the name fails";
}

TEST_F(Discovery, WithoutHardAccessPointsTheAttemptsGoOn) {
    SvcApLbs::Config c = lbs->config();
    c.hardAps.clear();
    lbs->setConfig(c);
    start(1);
    for (int i = 0; i < 6; ++i) reconnect();
    EXPECT_TRUE(log.has("SvcApLbs::switchHardAp, get backup ap error!!"));
    EXPECT_EQ(mgr->getLink(2), nullptr);
    // With no hard addresses the fourth TCP attempt is not replaced: it logs the error and counts
    // as a normal attempt, making six.
    EXPECT_EQ(lbs->tryCount(), 6u);
    vt.advance(5000);
    EXPECT_EQ(lbs->tryCount(), 7u) << "the next attempt after the usual wait";
}

TEST_F(Discovery, TheAccessPointLinkRunningOutAsksTheBalancerAgain) {
    start(1);
    const std::uint32_t tryId = created().back();
    connected(tryId);
    // One access point on port 5000. Being among the first four, it also gets port 80, so the link
    // has two tries.
    answer(tryId, orvtest::FakeLoadBalancer::answerBody({{"10.6.0.1", 1, {5000}}}, 260));
    ASSERT_NE(mgr->getLink(2), nullptr);
    const std::uint32_t tries = lbs->tryCount();
    // The one try (port 5000, then 80) times out twice.
    vt.advance(10000);
    EXPECT_EQ(lbs->tryCount(), tries + 1);
    EXPECT_EQ(mgr->getLink(2), nullptr);
    EXPECT_NE(mgr->getLink(3), nullptr);
}

}  // namespace

namespace {

TEST(DiscoverySettings, DeploymentValuesComeFromTheLinkoraSection) {
    // Backup lists split on commas and spaces. A token that is not an address, such as
    // not-an-address, is dropped, and so is the empty item between two commas, leaving three hard
    // addresses.
    orvtest::trustLoopbackCert(
        "[linkora]\n"
        "ApLbsDomain=aplbs.example\n"
        "ApLbsBackupIps=10.1.1.1, 10.1.1.2\n"
        "ApLbsBackupIpsIsp2=10.2.2.1 not-an-address 10.2.2.2\n"
        "HardApIps=10.3.3.1,10.3.3.2,,10.3.3.3\n");
    const SvcApLbs::Config c = SvcApLbs::configFromSettings();
    EXPECT_EQ(c.domain, "aplbs.example");
    EXPECT_EQ(c.backupOther, (std::vector<std::uint32_t>{ip("10.1.1.1"), ip("10.1.1.2")}));
    EXPECT_EQ(c.backupIsp2, (std::vector<std::uint32_t>{ip("10.2.2.1"), ip("10.2.2.2")}));
    EXPECT_EQ(c.hardAps.size(), 3u);
    EXPECT_TRUE(c.hardApDomain.empty()) << "no name unless one is set";
    EXPECT_EQ(c.aplbsPorts, (std::vector<std::uint16_t>{80, 4002, 5002, 6002, 23}));
    // The default hard-access-point ports run from 5500 to 5516, which is 17 ports.
    EXPECT_EQ(c.hardApPorts.size(), 17u);
    EXPECT_EQ(c.hardApPorts.front(), 5500);
    EXPECT_EQ(c.hardApPorts.back(), 5516);

    // Ports as a deployment names them; a list without one valid port keeps
    // the designed one.
    orvtest::trustLoopbackCert(
        "[linkora]\n"
        "ApLbsPorts=4100, 0 x 4101 70000\n"
        "HardApPorts=nothing\n");
    const SvcApLbs::Config ports = SvcApLbs::configFromSettings();
    // Zero, a non-number and 70000 (above 65535) are dropped, leaving 4100 and 4101. A list with
    // no valid port keeps the default.
    EXPECT_EQ(ports.aplbsPorts, (std::vector<std::uint16_t>{4100, 4101}));
    EXPECT_EQ(ports.hardApPorts.size(), 17u);

    // With no argument, no settings are present, so every address list and the domain come back
    // empty.
    orvtest::trustLoopbackCert();  // nothing configured: no address at all
    const SvcApLbs::Config none = SvcApLbs::configFromSettings();
    EXPECT_TRUE(none.domain.empty());
    EXPECT_TRUE(none.backupOther.empty());
    EXPECT_TRUE(none.hardAps.empty());
}

}  // namespace
